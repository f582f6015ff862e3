#pragma once
// What the COFF object reader and the linked-image reader share: the sizes of the headers a COFF
// object and a PE image have in common, the one range check that guards every offset read from
// the input, and fixed-width names.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fendrel_author {

inline constexpr std::size_t kCoffFileHeaderSize = 20;
inline constexpr std::size_t kCoffSectionHeaderSize = 40;

// True when `length` bytes at `offset` lie inside `total` bytes. The arguments are 64-bit so
// that an offset or a count times a size from the input cannot wrap.
inline bool fits(std::size_t total, std::uint64_t offset, std::uint64_t length) {
    return offset <= total && length <= total - offset;
}

// A name stored in a fixed-width field: up to its first NUL, or the whole field.
inline std::string fixed_name(const std::uint8_t *at, std::size_t width) {
    std::size_t length = 0;
    while (length < width && at[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char *>(at), length);
}

} // namespace fendrel_author
