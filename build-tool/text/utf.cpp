#include "text/utf.h"

namespace ormolt {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is invalid. On 0, *bad is the
// length of the maximal invalid prefix to replace with one U+FFFD.
std::size_t utf8_sequence(std::string_view text, std::size_t i, std::size_t *bad) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    *bad = 1;
    if (lead < 0x80)
        return 1;
    std::size_t length;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size())
            return 0;
        const std::uint8_t b = byte(i + k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF))
            return 0;
        *bad = k + 1;
    }
    return length;
}

} // namespace

void append_utf8(std::string &out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0, bad = 0;
    while (i < text.size()) {
        const std::size_t n = utf8_sequence(text, i, &bad);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string utf8_replacing_invalid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0, bad = 0;
    while (i < text.size()) {
        const std::size_t n = utf8_sequence(text, i, &bad);
        if (n == 0) {
            out += replacement_character;
            i += bad;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

Utf8Scalar utf8_scalar_at(std::string_view text, std::size_t at) {
    std::size_t bad = 0;
    const std::size_t length = utf8_sequence(text, at, &bad);
    if (length == 0)
        return {};
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[at + k]); };
    if (length == 1)
        return {byte(0), 1};
    std::uint32_t value = byte(0) & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        value = (value << 6) | (byte(k) & 0x3F);
    return {value, length};
}

std::vector<std::uint32_t> utf8_code_points(std::string_view text) {
    const std::string valid = utf8_replacing_invalid(text);
    std::vector<std::uint32_t> points;
    for (std::size_t i = 0; i < valid.size();) {
        const Utf8Scalar scalar = utf8_scalar_at(valid, i);
        points.push_back(scalar.value);
        i += scalar.length;
    }
    return points;
}

std::vector<std::uint32_t> utf16_code_points(std::span<const std::uint16_t> units) {
    std::vector<std::uint32_t> points;
    points.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            points.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            points.push_back(unit);
        }
    }
    return points;
}

std::string utf8_from_utf16(std::span<const std::uint16_t> units) {
    std::string out;
    out.reserve(units.size());
    for (const std::uint32_t point : utf16_code_points(units)) {
        if (point >= 0xD800 && point <= 0xDFFF)
            out += replacement_character;
        else
            append_utf8(out, point);
    }
    return out;
}

} // namespace ormolt
