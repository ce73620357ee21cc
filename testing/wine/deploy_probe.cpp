// A program of the Windows build that needs the MinGW-w64 runtime DLLs (the C++ library,
// its unwinder and the threads library): it starts under Wine only when the deploy step has
// laid them out beside it, as the desktop programs need theirs on a clean Windows.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

int main() {
    std::string caught;
    std::thread worker([&caught] {
        try {
            throw std::runtime_error("thrown across the runtime");
        } catch (const std::exception& error) {
            caught = error.what();
        }
    });
    worker.join();
    std::printf("%s\n", caught.c_str());
    return caught == "thrown across the runtime" ? 0 : 1;
}
