// Writes a tree of batch files for the scanner benchmark: deep and wide folders,
// ordinary batch lines, a few VM_NAME assignments in some files, and other files
// that the scanner must skip. Deterministic for a given seed.
//
// usage: pellisk_bench_tree <folder> [files=20000] [bytes-per-file=10000]

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

const char* kLines[] = {
    "@echo off\r\n",
    "setlocal enabledelayedexpansion\r\n",
    "set \"WORK_DIR=%~dp0\"\r\n",
    "if not exist \"%WORK_DIR%logs\" mkdir \"%WORK_DIR%logs\"\r\n",
    "echo [%date% %time%] starting node service >> \"%WORK_DIR%logs\\run.log\"\r\n",
    "for /f \"tokens=1,2 delims==\" %%a in (config.ini) do set \"%%a=%%b\"\r\n",
    "kestrovan list --format json > \"%TEMP%\\vms.json\" 2>&1\r\n",
    "if %errorlevel% neq 0 goto :error\r\n",
    "rem reset \"VM_SIZE=large\" is only a comment about sizes\r\n",
    "timeout /t 5 /nobreak > nul\r\n",
    "call :log \"waiting for the daemon to answer\"\r\n",
    "set VM_NAME_PREFIX=zelto\r\n",
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [files] [bytes-per-file]\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const std::size_t files = argc > 2 ? std::stoul(argv[2]) : 20000;
    const std::size_t bytesPerFile = argc > 3 ? std::stoul(argv[3]) : 10000;
    Random random{0x9E3779B97F4A7C15ull};

    std::size_t written = 0, matches = 0;
    for (std::size_t i = 0; i < files; ++i) {
        // Wide at the top, deep below: up to 40 folders a level, 1 to 8 levels.
        fs::path folder = root;
        const std::size_t depth = 1 + random.below(8);
        for (std::size_t level = 0; level < depth; ++level) {
            folder /= std::string("d").append(std::to_string(random.below(level == 0 ? 40 : 6)));
        }
        fs::create_directories(folder);
        const bool batch = random.below(10) != 0;  // one in ten is some other file
        const fs::path path =
            folder / std::string("f").append(std::to_string(i)).append(batch ? ".bat" : ".log");

        std::string text;
        text.reserve(bytesPerFile + 128);
        const bool assigns = random.below(4) == 0;
        while (text.size() < bytesPerFile) {
            if (assigns && random.below(60) == 0) {
                const std::string offset = std::to_string(text.size());
                text.append("set \"VM_NAME=node-")
                    .append(std::to_string(i))
                    .append("-")
                    .append(offset);
                text.append("\"\r\n");
                ++matches;
            } else {
                text += kLines[random.below(sizeof kLines / sizeof kLines[0])];
            }
        }
        std::ofstream(path, std::ios::binary) << text;
        written += text.size();
    }
    std::printf("%zu files, %zu bytes, about %zu assignments in %s\n", files, written, matches,
                root.string().c_str());
    return 0;
}
