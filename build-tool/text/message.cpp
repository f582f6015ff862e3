#include "text/message.h"

#include "platform/platform.h"

#include <cstdint>

namespace ormolt {

std::string fill_message(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(pattern.size() + 64);
    auto next = values.begin();
    std::size_t i = 0;
    while (i < pattern.size()) {
        if (next != values.end() && pattern[i] == '{' && i + 1 < pattern.size() &&
            pattern[i + 1] == '}') {
            out += *next++;
            i += 2;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

std::size_t control_character_at(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == 0x7F)
        return 1;
    // U+0080 to U+009F in UTF-8: C2 80 to C2 9F.
    if (c == 0xC2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9F)
            return 2;
    }
    return 0;
}

std::string name_from_outside(std::string_view text) {
    static constexpr std::string_view direction_controls[] = {
        "\u061C", "\u200E", "\u200F", "\u202A", "\u202B", "\u202C",
        "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069"};
    std::string out = control_characters_replaced(utf8_replacing_invalid(text));
    for (const std::string_view control : direction_controls)
        for (std::size_t at = out.find(control); at != std::string::npos;
             at = out.find(control, at + replacement_character.size()))
            out.replace(at, control.size(), replacement_character);
    return out;
}

std::string control_characters_replaced(std::string_view text, bool keep_lines) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t length = control_character_at(text, i);
        if (length == 0 || (keep_lines && (text[i] == '\n' || text[i] == '\t'))) {
            out += text[i];
        } else {
            out += replacement_character;
            i += length - 1;
        }
    }
    return out;
}

std::string system_error_text(const std::error_code &error) {
    // The system's own text, which on Windows ends in a line break and a full stop.
    std::string text = platform::error_description(error);
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return utf8_replacing_invalid(text);
}

} // namespace ormolt
