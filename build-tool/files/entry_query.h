#pragma once
// What is at a path, as a step that decides on it asks: a query the system refuses (access
// denied, a path too long) is the step's error with the system's reason, never "nothing there".
#include "platform/platform.h"
#include "records/build_error.h"

#include <filesystem>
#include <system_error>

namespace ormolt {

// "cannot read <path>: <the system's reason>".
BuildError cannot_read(const std::filesystem::path &path, const std::error_code &error);

// platform::entry_kind, a failure as cannot_read.
Result<platform::EntryKind> examine_entry(const std::filesystem::path &path, platform::Links links);

} // namespace ormolt
