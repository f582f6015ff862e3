// Paths as text on Windows: a path is UTF-16 units, which need not pair up.
#include "platform/platform.h"
#include "text/utf.h"

namespace ormolt::platform {

namespace {

std::vector<std::uint16_t> units_of(const std::wstring &wide) {
    return std::vector<std::uint16_t>(wide.begin(), wide.end());
}

} // namespace

std::string path_text(const std::filesystem::path &path) {
    return utf8_from_utf16(units_of(path.native()));
}

std::filesystem::path path_from_utf8(std::string_view text) {
    const std::string valid = utf8_replacing_invalid(text);
    return std::filesystem::path(std::u8string(valid.begin(), valid.end()));
}

std::vector<std::uint32_t> path_code_points(const std::filesystem::path &path) {
    return utf16_code_points(units_of(path.native()));
}

} // namespace ormolt::platform
