#include "platform/set_aside_name.h"

#include <cstdio>
#include <random>

namespace platform {

std::string setAsideSuffix() {
    // The system's random source (Windows: RtlGenRandom; here /dev/urandom or getrandom).
    std::random_device source;
    const unsigned long long part = (static_cast<unsigned long long>(source()) << 32) ^
                                    static_cast<unsigned long long>(source());
    char text[11 + 16 + 1];
    std::snprintf(text, sizeof text, ".set-aside-%016llx", part);
    return text;
}

}  // namespace platform
