#include "files/entry_query.h"

#include "text/message.h"

namespace ormolt {

BuildError cannot_read(const std::filesystem::path &path, const std::error_code &error) {
    return BuildError{message("cannot read {}: {}", path_text(path), system_error_text(error))};
}

Result<platform::EntryKind> examine_entry(const std::filesystem::path &path,
                                          platform::Links links) {
    const auto kind = platform::entry_kind(path, links);
    if (!kind)
        return std::unexpected(cannot_read(path, kind.error()));
    return *kind;
}

} // namespace ormolt
