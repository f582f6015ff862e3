// Paths as text on POSIX: a path is its bytes, which are UTF-8 when they are text at all.
#include "platform/platform.h"
#include "text/utf.h"

namespace ormolt::platform {

std::string path_text(const std::filesystem::path &path) {
    return utf8_replacing_invalid(path.native());
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::vector<std::uint32_t> path_code_points(const std::filesystem::path &path) {
    return utf8_code_points(path.native());
}

} // namespace ormolt::platform
