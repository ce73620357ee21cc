#pragma once

// The command line of a Windows program as one text, built from its arguments so that
// the program's start-up code (CommandLineToArgvW, the C runtime) splits it back into
// exactly those arguments. Plain logic: the shell start uses it on Windows, the tests
// run it anywhere.

#include <string>
#include <vector>

namespace platform {

// One argument: as it is when it holds no blank, tab, line break or double quote and is
// not empty; otherwise in double quotes, with each quote escaped and the backslashes in
// front of a quote (or of the closing quote) doubled.
std::u16string quotedArgument(const std::u16string& argument);

// The arguments quoted and joined by single blanks.
std::u16string commandLineOf(const std::vector<std::u16string>& arguments);

}  // namespace platform
