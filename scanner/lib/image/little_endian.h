#pragma once
// Little-endian fields of the scanner's binary formats (XBE, COFF, PE). The readers do not check
// the range themselves: every caller checks the field against its buffer first, where it can say
// which field does not fit.
#include <cstddef>
#include <cstdint>
#include <span>

inline std::uint16_t Fenxi_ReadU16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t Fenxi_ReadU32(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The field at offset `at` of `bytes`.
inline std::uint16_t Fenxi_ReadU16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return Fenxi_ReadU16(bytes.data() + at);
}

inline std::uint32_t Fenxi_ReadU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return Fenxi_ReadU32(bytes.data() + at);
}
