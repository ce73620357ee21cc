#include "platform/code_signature.h"

#include <elf.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace platform {
namespace {

// Whether `offset + count * entrySize` lies within `size`, without overflow.
bool tableFits(std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize,
               std::uint64_t size) {
    if (offset > size) return false;
    return count == 0 || entrySize <= (size - offset) / count;
}

// A complete image: its header, its program and section header tables and every
// segment's bytes all lie within the file. A download cut short loses the section
// headers, which the linker puts at the end.
template <class Header, class ProgramHeader>
bool isCompleteImage(std::ifstream& in, std::uint64_t size, std::string& error) {
    Header header{};
    in.seekg(0);
    if (size < sizeof(header) || !in.read(reinterpret_cast<char*>(&header), sizeof(header))) {
        error = "the program is cut short";
        return false;
    }
    if (header.e_type != ET_EXEC && header.e_type != ET_DYN) {
        error = "the file is no program";
        return false;
    }
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(ProgramHeader) ||
        !tableFits(header.e_phoff, header.e_phnum, header.e_phentsize, size) ||
        !tableFits(header.e_shoff, header.e_shnum, header.e_shentsize, size)) {
        error = "the program is cut short";
        return false;
    }
    std::vector<ProgramHeader> segments(header.e_phnum);
    in.seekg(static_cast<std::streamoff>(header.e_phoff));
    if (!in.read(reinterpret_cast<char*>(segments.data()),
                 static_cast<std::streamsize>(segments.size() * sizeof(ProgramHeader)))) {
        error = "the program is cut short";
        return false;
    }
    for (const ProgramHeader& segment : segments) {
        if (!tableFits(segment.p_offset, 1, segment.p_filesz, size)) {
            error = "the program is cut short";
            return false;
        }
    }
    return true;
}

// Read through the held descriptor, so that what is checked is what the hold keeps.
bool isCompleteProgram(const NativeHold& program, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code failure;
    const fs::path byHandle = "/proc/self/fd/" + std::to_string(program.native());
    if (!program.isOpen() || !fs::is_regular_file(byHandle, failure)) {
        error = "the program is missing";
        return false;
    }
    const std::uint64_t size = fs::file_size(byHandle, failure);
    std::ifstream in(byHandle, std::ios::binary);
    if (failure || !in) {
        error = "the program cannot be read";
        return false;
    }
    unsigned char ident[EI_NIDENT] = {};
    if (!in.read(reinterpret_cast<char*>(ident), EI_NIDENT) ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        error = "the file is no program";
        return false;
    }
    const bool complete =
        ident[EI_CLASS] == ELFCLASS64   ? isCompleteImage<Elf64_Ehdr, Elf64_Phdr>(in, size, error)
        : ident[EI_CLASS] == ELFCLASS32 ? isCompleteImage<Elf32_Ehdr, Elf32_Phdr>(in, size, error)
                                        : (error = "the file is no program", false);
    if (!complete) return false;
    struct stat status {};
    if (::fstat(static_cast<int>(program.native()), &status) != 0 ||
        ::fchmod(static_cast<int>(program.native()), status.st_mode | S_IXUSR) != 0) {
        error = "the program cannot be made executable";
        return false;
    }
    return true;
}

}  // namespace

// Programs here carry no signature, so no publisher can be expected of them.
ProgramAdmission admitDownloadedProgram(const std::filesystem::path&, const NativeHold& program,
                                        const std::vector<std::string>&) {
    ProgramAdmission admission;
    admission.admitted = isCompleteProgram(program, admission.error);
    return admission;
}

}  // namespace platform
