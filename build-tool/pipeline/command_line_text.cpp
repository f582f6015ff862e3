#include "pipeline/command_line_text.h"

#include "platform/platform.h"
#include "text/utf.h"

#include <cstdio>

namespace ormolt {

namespace {

void append_quoted(std::string &line, const std::vector<std::uint32_t> &points) {
    line += '"';
    for (std::uint32_t c : points) {
        switch (c) {
        case '\\':
            line += "\\\\";
            continue;
        case '"':
            line += "\\\"";
            continue;
        case '\t':
            line += "\\t";
            continue;
        case '\r':
            line += "\\r";
            continue;
        case '\n':
            line += "\\n";
            continue;
        case 0:
            line += "\\0";
            continue;
        default:
            break;
        }
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        const bool surrogate = c >= 0xD800 && c < 0xE000;
        if (control || surrogate) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
            line += escaped;
        } else {
            append_utf8(line, c);
        }
    }
    line += '"';
}

} // namespace

std::string logged_command_line(const std::filesystem::path &program,
                                const std::vector<std::string> &arguments) {
    std::string line;
    append_quoted(line, platform::path_code_points(program));
    for (const auto &argument : arguments) {
        line += ' ';
        append_quoted(line, utf8_code_points(argument));
    }
    return line;
}

std::string exit_status_text(std::uint32_t code) {
    char text[32];
    if (code & 0x80000000u)
        std::snprintf(text, sizeof text, "exit code: 0x%x", static_cast<unsigned>(code));
    else
        std::snprintf(text, sizeof text, "exit code: %u", static_cast<unsigned>(code));
    return text;
}

std::string_view first_scalars(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

} // namespace ormolt
