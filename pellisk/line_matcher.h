#pragma once

#include <cstddef>
#include <string>

// The line matcher of the scanner: the value of the leftmost match of
// (?i)set\s+"VM_NAME=(.*?)" in each line of a batch file.
namespace pellisk {

// A line may hold this many bytes before its line feed, a carriage return included.
inline constexpr std::size_t kMaxLineBytes = 65535;

// Appends the value of the leftmost match of every line in [begin, end), a run of whole
// lines (line feeds included; the last line may lack its line feed), each value followed
// by a line feed.
void matchLines(const char* begin, const char* end, std::string& out);

// Start of the unfinished line at the end of [begin, end), after checking that no line
// before it is longer than kMaxLineBytes; null when one is.
const char* checkLineLengths(const char* pos, const char* end);

}  // namespace pellisk
