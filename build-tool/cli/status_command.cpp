#include "cli/status_command.h"

#include "files/entry_query.h"
#include "ormolt/try.h"
#include "platform/platform.h"

#include "events/event_stream.h"
#include "records/build_folders.h"
#include "records/disc_names.h"
#include "records/state_records.h"
#include "text/message.h"

namespace ormolt {

namespace fs = std::filesystem;
namespace entries = installation_entries;

namespace {

fs::path installed_program(const fs::path &folder, const Release &release) {
    fs::path program = folder / path_from_utf8(release.exe);
    program += entries::installed_program_suffix;
    return program;
}

using platform::EntryKind;
using platform::Links;

// Every direct entry of the game folder can be examined through its links; a link whose target
// has gone means the game files moved. The folder holds the game's XBE by now, so a listing that
// fails is the system's refusal.
Result<bool> game_entries_reachable(const fs::path &game) {
    const auto listing = platform::list_folder(game);
    if (!listing)
        return std::unexpected(cannot_read(game, listing.error()));
    for (const platform::FolderEntry &entry : *listing) {
        auto kind = ORMOLT_TRY(examine_entry(game / entry.name, Links::Followed));
        if (kind == EntryKind::None)
            return false;
    }
    return true;
}

struct Records {
    std::optional<SourceRecord> source;
    std::optional<Stamp> stamp;
};

Result<std::string_view> decide_state(const fs::path &folder, const Release &release,
                                      const Records &records) {
    if (!records.stamp)
        return records.source ? "unbuilt" : "no-source";
    if (records.stamp->release_version != release.version)
        return "stale";
    auto program = ORMOLT_TRY(examine_entry(installed_program(folder, release), Links::Followed));
    if (program != EntryKind::File)
        return "stale";
    const fs::path game = folder / entries::game_dir;
    auto xbe =
        ORMOLT_TRY(examine_entry(disc_file_in_folder(game, entries::default_xbe), Links::Followed));
    if (xbe != EntryKind::File)
        return "moved";
    auto reachable = ORMOLT_TRY(game_entries_reachable(game));
    if (!reachable)
        return "moved";
    return "ready";
}

// A folder holding another game's build (one that shares the title id) holds nothing of this
// release: neither its build nor the source it came from.
Records read_records(const fs::path &folder, const Release &release) {
    Records records{read_source_record(folder / entries::source_record),
                    read_stamp(folder / entries::stamp)};
    if (records.stamp && !is_build_of(*records.stamp, release))
        return {};
    return records;
}

} // namespace

Result<std::string_view> installation_state(const fs::path &folder, const Release &release) {
    return decide_state(folder, release, read_records(folder, release));
}

Result<void> run_status(const CommandOptions &, const Release &release) {
    auto folder = ORMOLT_TRY(installation_folder(release.title_id));
    const Records records = read_records(folder, release);
    auto state = ORMOLT_TRY(decide_state(folder, release, records));

    Event event;
    event["event"] = "status";
    event["state"] = state;
    event["user_dir"] = path_text(folder);
    event["source"] = records.source ? Event(records.source->path) : Event(nullptr);
    if (records.stamp) {
        event["built_version"] = records.stamp->release_version;
        event["exe"] = path_text(installed_program(folder, release));
    } else {
        event["built_version"] = nullptr;
        event["exe"] = nullptr;
    }
    emit_event(event);
    return {};
}

} // namespace ormolt
