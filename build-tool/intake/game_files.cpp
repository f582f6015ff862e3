#include "intake/game_files.h"

#include "files/entry_query.h"
#include "files/folder_tree.h"
#include "intake/disc_extraction.h"
#include "intake/safe_names.h"
#include "intake/save_folders.h"
#include "ormolt/try.h"
#include "pipeline/progress.h"
#include "platform/platform.h"
#include "records/disc_names.h"
#include "text/message.h"

#include <chrono>

namespace ormolt {

namespace fs = std::filesystem;

namespace {

using platform::EntryKind;
using platform::Links;

// Puts the completed copy in place of the old one, after the saves have moved into it.
Result<> replace_game_folder(const fs::path &installation_folder, std::string_view move_message) {
    const fs::path game = installation_folder / "game";
    const fs::path partial = installation_folder / "game.partial";
    if (auto carried = carry_saves(game, partial, carried_saves_record(installation_folder));
        !carried)
        return carried;
    if (auto removed = remove_if_present(game); !removed)
        return removed;
    // Retried for a moment: a virus scanner may still hold a file just copied.
    if (auto error = platform::rename_path(partial, game))
        return fail(message(move_message, system_error_text(error)));
    forget_carried_saves(installation_folder);
    return {};
}

Result<> copy_game_folder(const fs::path &source, const fs::path &installation_folder,
                          const SourceRecord &record, const FreeSpaceProbe &free_space) {
    const fs::path xbe = source / "default.xbe";
    auto xbe_kind = ORMOLT_TRY(examine_entry(xbe, Links::Followed));
    if (xbe_kind != EntryKind::File)
        return fail(message("{} has no default.xbe: choose the folder the game's files are in, or "
                            "the disc image",
                            path_text(source)));
    report_progress(Stage::Game, 0, 1, "");
    // Every name is checked before anything is written, so a name the installation folder's
    // system cannot hold does not stop the copy half-way.
    const std::string shown = path_text(source);
    const auto bytes = folder_tree_file_bytes(source, [&](std::string_view relative) -> Result<> {
        if (auto refusal = unsafe_name_refusal(shown, relative, host_name_rules))
            return fail(std::move(*refusal));
        return {};
    });
    if (!bytes)
        return std::unexpected(bytes.error());
    const fs::path partial = installation_folder / "game.partial";
    if (auto started = start_new_copy(installation_folder); !started)
        return started;
    if (auto room = check_free_space(installation_folder, *bytes, free_space); !room)
        return room;
    if (auto copied = copy_folder_tree(source, partial); !copied)
        return copied;
    if (auto placed =
            replace_game_folder(installation_folder, "cannot move the game folder into place: {}");
        !placed)
        return placed;
    report_progress(Stage::Game, 1, 1, "");
    return write_source_record(installation_folder / "source.json", record);
}

// The last extraction of this very image file is still in place.
Result<bool> already_extracted(const fs::path &installation_folder, const SourceRecord &record) {
    const auto stored = read_source_record(installation_folder / "source.json");
    if (!stored || stored->path != record.path || stored->size != record.size ||
        stored->mtime != record.mtime)
        return false;
    const fs::path game = installation_folder / "game";
    auto game_kind = ORMOLT_TRY(examine_entry(game, Links::NotFollowed));
    if (game_kind != EntryKind::Folder)
        return false;
    auto xbe_kind = ORMOLT_TRY(examine_entry(game / "default.xbe", Links::Followed));
    return xbe_kind == EntryKind::File;
}

Result<> extract_game_image(const fs::path &source, const fs::path &installation_folder,
                            const SourceRecord &record, const FreeSpaceProbe &free_space) {
    const fs::path source_json = installation_folder / "source.json";
    const fs::path partial = installation_folder / "game.partial";
    auto extracted_before = ORMOLT_TRY(already_extracted(installation_folder, record));
    if (extracted_before) {
        // A copy left by an interrupted run goes on every run (its saves were rescued first).
        if (auto removed = remove_if_present(partial); !removed)
            return removed;
        forget_carried_saves(installation_folder);
        report_progress(Stage::Game, 1, 1, "already extracted");
        return write_source_record(source_json, record);
    }
    if (auto started = start_new_copy(installation_folder); !started)
        return started;
    report_progress(Stage::Game, 0, 1, "");
    if (auto extracted = extract_disc_image(source, partial, free_space); !extracted)
        return extracted;
    auto xbe_kind =
        ORMOLT_TRY(examine_entry(disc_file_in_folder(partial, "default.xbe"), Links::Followed));
    if (xbe_kind != EntryKind::File) {
        if (auto removed = remove_if_present(partial); !removed)
            return removed;
        return fail(message("{} has no default.xbe: it is not a game disc", path_text(source)));
    }
    if (auto placed = replace_game_folder(installation_folder,
                                          "cannot move the extracted game into place: {}");
        !placed)
        return placed;
    return write_source_record(source_json, record);
}

} // namespace

SourceRecord describe_source(const fs::path &source, bool regular_file) {
    SourceRecord record{path_text(source), 0, 0};
    if (!regular_file)
        return record;
    std::error_code error;
    const auto size = fs::file_size(source, error);
    record.size = error ? 0 : size;
    const auto written = fs::last_write_time(source, error);
    if (!error) {
        const auto system_time = std::chrono::file_clock::to_sys(written);
        const auto seconds =
            std::chrono::floor<std::chrono::seconds>(system_time.time_since_epoch()).count();
        record.mtime = seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
    }
    return record;
}

Result<> prepare_game_files(const fs::path &source, const fs::path &installation_folder,
                            const FreeSpaceProbe &free_space) {
    if (auto rescued = rescue_saves(installation_folder); !rescued)
        return rescued;
    auto kind = platform::entry_kind(source, Links::Followed);
    // Missing, the source reads as the system says it: no such file or folder.
    if (kind == EntryKind::None)
        kind = std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    if (!kind)
        return fail(
            message("cannot open {}: {}", path_text(source), system_error_text(kind.error())));
    const bool regular_file = *kind == EntryKind::File;
    const SourceRecord record = describe_source(source, regular_file);
    if (regular_file)
        return extract_game_image(source, installation_folder, record, free_space);
    return copy_game_folder(source, installation_folder, record, free_space);
}

} // namespace ormolt
