#include "platform/clean_start.h"

#include <array>
#include <string_view>

namespace platform {

std::vector<char*> withoutQtLoadOptions(int count, char** arguments) {
    // Qt takes "-name value", "--name value" and, for the style, "-name=value".
    static constexpr std::array<const char*, 5> kLoadOptions = {"platform", "platformpluginpath",
                                                                "platformtheme", "plugin", "style"};
    std::vector<char*> kept;
    for (int i = 0; i < count; ++i) {
        const char* word = arguments[i];
        if (i > 0 && word[0] == '-') {
            const std::string_view option(word + (word[1] == '-' ? 2 : 1));
            const size_t equals = option.find('=');
            const std::string_view name = option.substr(0, equals);
            bool load = false;
            for (const char* loading : kLoadOptions) load = load || name == loading;
            if (load) {
                if (equals == std::string_view::npos) ++i;  // and its value
                continue;
            }
        }
        kept.push_back(arguments[i]);
    }
    kept.push_back(nullptr);  // argv ends with a null pointer
    return kept;
}

}  // namespace platform
