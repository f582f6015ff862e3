#pragma once
// Numbers as the formats the tools read store them (disc images, XBE and COFF files): little
// endian, at any alignment. The caller has checked that the bytes are there.
#include <cstdint>

namespace ormolt {

constexpr std::uint16_t le16(const std::uint8_t *bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

constexpr std::uint32_t le32(const std::uint8_t *bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

constexpr std::uint64_t le64(const std::uint8_t *bytes) {
    return static_cast<std::uint64_t>(le32(bytes)) | static_cast<std::uint64_t>(le32(bytes + 4))
                                                         << 32;
}

} // namespace ormolt
