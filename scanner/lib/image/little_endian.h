#pragma once
// Little-endian fields of the scanner's binary formats (XBE, COFF, PE). The readers do not check
// the range themselves: every caller checks the field against its buffer first, where it can say
// which field does not fit. The scanner's names for the reader both programs share.
#include "ormolt/little_endian.h"

#include <cstddef>
#include <cstdint>
#include <span>

inline std::uint16_t Fenxi_ReadU16(const std::uint8_t *p) {
    return ormolt::le16(p);
}

inline std::uint32_t Fenxi_ReadU32(const std::uint8_t *p) {
    return ormolt::le32(p);
}

// The field at offset `at` of `bytes`.
inline std::uint16_t Fenxi_ReadU16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return Fenxi_ReadU16(bytes.data() + at);
}

inline std::uint32_t Fenxi_ReadU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return Fenxi_ReadU32(bytes.data() + at);
}
