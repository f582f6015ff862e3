#pragma once
// UTF-8 and UTF-16: the one decoder and encoder of each that the tool's text goes through
// (paths, the XBE's title, logged command lines, case mapping).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ormolt {

// U+FFFD, what every unrepresentable character becomes.
inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Appends one Unicode scalar value as UTF-8.
void append_utf8(std::string &out, std::uint32_t scalar);

bool is_valid_utf8(std::string_view text);

// The text with each maximal invalid sequence as one U+FFFD.
std::string utf8_replacing_invalid(std::string_view text);

// The valid UTF-8 sequence that starts at text[at]: its scalar value and its length in bytes;
// the length is 0 when the bytes there are not valid UTF-8.
struct Utf8Scalar {
    std::uint32_t value = 0;
    std::size_t length = 0;
};
Utf8Scalar utf8_scalar_at(std::string_view text, std::size_t at);

// The scalar values of a text, invalid sequences as U+FFFD.
std::vector<std::uint32_t> utf8_code_points(std::string_view text);

// The code points of UTF-16 units: surrogate pairs joined, an unpaired surrogate kept as its own
// value (so that it can be shown escaped).
std::vector<std::uint32_t> utf16_code_points(std::span<const std::uint16_t> units);

// UTF-16 units as UTF-8, an unpaired surrogate as U+FFFD.
std::string utf8_from_utf16(std::span<const std::uint16_t> units);

} // namespace ormolt
