#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Cuts one fuzz input into the parts a target needs: each part ends at the next 0 byte,
// the last one takes the rest. A missing part is empty.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : _rest(reinterpret_cast<const char*>(data), size) {}

    std::string_view next() {
        const std::size_t cut = _rest.find('\0');
        const std::string_view part = _rest.substr(0, cut);
        _rest = cut == std::string_view::npos ? std::string_view() : _rest.substr(cut + 1);
        return part;
    }
    std::string_view rest() const { return _rest; }
    // One byte as a small choice, 0 when nothing is left.
    unsigned char choice() {
        if (_rest.empty()) return 0;
        const unsigned char c = static_cast<unsigned char>(_rest.front());
        _rest.remove_prefix(1);
        return c;
    }

private:
    std::string_view _rest;
};
