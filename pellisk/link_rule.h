#pragma once

// Which Windows entries pellisk takes for links (listed, never entered, a batch file behind
// one read through its target): those the file system marks as a reparse point that stands
// for another name, a symbolic link or a directory junction (a mount point). With the
// Microsoft library a junction is no symbolic link to std::filesystem, and MinGW's library
// sees no links at all, so the mark decides. Reparse points of other kinds hold the entry's
// own data (cloud placeholders of synced folders, deduplicated files) and are read and
// entered as what they are.

#include <cstdint>

namespace pellisk {

constexpr std::uint32_t kReparsePointAttribute = 0x400;     // FILE_ATTRIBUTE_REPARSE_POINT
constexpr std::uint32_t kNameSurrogateTagBit = 0x20000000;  // IsReparseTagNameSurrogate

constexpr bool reparsePointIsLink(std::uint32_t attributes, std::uint32_t reparseTag) {
    return (attributes & kReparsePointAttribute) != 0 && (reparseTag & kNameSurrogateTagBit) != 0;
}

}  // namespace pellisk
