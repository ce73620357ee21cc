/*
 * Turns an argument list into one command line: commandLineOf passes each argument through
 * quotedArgument, which counts backslashes and writes them out only once the next character shows
 * whether they need doubling.
 */
#include "platform/windows_command_line.h"

namespace platform {

std::u16string quotedArgument(const std::u16string& argument) {
    if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string::npos)
        return argument;
    std::u16string quoted(1, u'"');
    std::size_t backslashes = 0;
    for (const char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            quoted.append(backslashes * 2 + 1, u'\\');
        } else {
            quoted.append(backslashes, u'\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, u'\\');
    quoted.push_back(u'"');
    return quoted;
}

std::u16string commandLineOf(const std::vector<std::u16string>& arguments) {
    std::u16string line;
    for (const std::u16string& argument : arguments) {
        if (!line.empty()) line.push_back(u' ');
        line += quotedArgument(argument);
    }
    return line;
}

}  // namespace platform
