// POSIX side of the platform seam: links.
#include "platform/platform.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace ormolt::platform {

namespace fs = std::filesystem;

std::error_code remove_link(const fs::path &path) {
    if (::unlink(path.c_str()) != 0)
        return std::error_code(errno, std::generic_category());
    return {};
}

std::error_code make_directory_link(const fs::path &link, const fs::path &target) {
    if (::symlink(target.c_str(), link.c_str()) != 0)
        return std::error_code(errno, std::generic_category());
    return {};
}

std::optional<fs::path> read_directory_link(const fs::path &link) {
    std::error_code error;
    fs::path target = fs::read_symlink(link, error);
    if (error)
        return std::nullopt;
    return target;
}

std::error_code create_hard_link(const fs::path &target, const fs::path &link) {
    if (::link(target.c_str(), link.c_str()) != 0)
        return std::error_code(errno, std::generic_category());
    return {};
}

} // namespace ormolt::platform
