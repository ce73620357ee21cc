#pragma once

#include <cstdio>
#include <cstdlib>

// A broken promise of the reader under test: printed and turned into a crash, so that
// libFuzzer keeps the input and the replay run fails.
#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "%s:%d: promise broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (false)
