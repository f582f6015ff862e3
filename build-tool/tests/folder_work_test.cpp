// The platform's folder work as the steps use it, on the real file system: paths beyond the
// classic 260-character limit, read-only copies, canonical paths, the system's error texts.
#include "files/entry_query.h"
#include "files/folder_tree.h"
#include "platform/platform.h"
#include "test_support.h"
#include "text/message.h"

#include <algorithm>

namespace ormolt {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

std::vector<std::pair<std::string, bool>> names_in(const fs::path &folder) {
    std::vector<std::pair<std::string, bool>> names;
    auto listing = platform::list_folder(folder);
    EXPECT_TRUE(listing.has_value()) << path_text(folder);
    if (listing)
        for (const auto &entry : *listing)
            names.emplace_back(path_text(entry.name), entry.directory);
    std::sort(names.begin(), names.end());
    return names;
}

void write_file(const fs::path &file, std::string_view text) {
    auto handle = platform::open_for_writing(file);
    ASSERT_TRUE(handle.has_value()) << path_text(file);
    EXPECT_FALSE(platform::write_all(handle->get(), text));
}

// A disc may hold names of up to 255 bytes, and players choose deep folders: every operation
// of the steps must reach such paths. (The C runtime's own listing on Windows copies the path
// into a 260-character buffer and lists the wrong folder beyond it.)
TEST(FolderWork, PathsBeyondTheClassicLimit) {
    TempFolder temp;
    const fs::path top = temp / "deep";
    fs::path deep = top;
    while (path_text(deep).size() < 330)
        deep /= "a folder with a rather long name";
    ASSERT_FALSE(platform::create_folders(deep));
    ASSERT_FALSE(platform::create_folders(deep)); // there already: fine
    EXPECT_EQ(names_in(deep), (std::vector<std::pair<std::string, bool>>{}));

    write_file(deep / "one.txt", "one");
    ASSERT_FALSE(platform::create_folders(deep / "sub"));
    EXPECT_EQ(names_in(deep),
              (std::vector<std::pair<std::string, bool>>{{"one.txt", false}, {"sub", true}}));
    EXPECT_FALSE(platform::copy_file_replacing(deep / "one.txt", deep / "sub" / "two.txt"));
    EXPECT_FALSE(platform::rename_path(deep / "sub", deep / "moved"));
    EXPECT_EQ(names_in(deep / "moved"),
              (std::vector<std::pair<std::string, bool>>{{"two.txt", false}}));
    auto canonical = platform::canonical_path(deep / "moved" / ".." / "one.txt");
    ASSERT_TRUE(canonical.has_value());
    EXPECT_EQ(path_text(*canonical), path_text(deep / "one.txt"));

    EXPECT_TRUE(remove_if_present(top).has_value());
    EXPECT_FALSE(fs::exists(top));
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::pair<std::string, bool>>{}));

    // Nothing there, or a file, is no folder to list.
    EXPECT_FALSE(platform::list_folder(top).has_value());
    test::write_text(temp / "file", "x");
    EXPECT_FALSE(platform::list_folder(temp / "file").has_value());
}

// Files copied from a disc are read-only, and a copy keeps that; in the folders the tool owns the
// next build must replace and remove them all the same, while the user's file stays as it was.
TEST(FolderWork, ReadOnlyCopiesAreReplacedAndRemoved) {
    TempFolder temp;
    const auto writable = [](const fs::path &file) {
        return (fs::status(file).permissions() & fs::perms::owner_write) != fs::perms::none;
    };
    const auto read_only = [](const fs::path &file) {
        fs::permissions(file,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    };
    test::write_text(temp / "disc" / "a.txt", "first");
    read_only(temp / "disc" / "a.txt");
    ASSERT_FALSE(platform::create_folders(temp / "game"));
    const fs::path copy = temp / "game" / "a.txt";
    EXPECT_FALSE(platform::copy_file_replacing(temp / "disc" / "a.txt", copy));
    EXPECT_TRUE(writable(copy));
    EXPECT_FALSE(writable(temp / "disc" / "a.txt"));

    // One left read-only by an earlier version of the tool.
    read_only(copy);
    test::write_text(temp / "b.txt", "second");
    EXPECT_FALSE(platform::copy_file_replacing(temp / "b.txt", copy));
    EXPECT_EQ(test::read_text(copy), "second");
    read_only(copy);
    EXPECT_FALSE(platform::remove_file(copy));
    EXPECT_FALSE(fs::exists(copy));

    test::write_text(temp / "game" / "sub" / "c.txt", "c");
    read_only(temp / "game" / "sub" / "c.txt");
    EXPECT_TRUE(remove_if_present(temp / "game").has_value());
    EXPECT_FALSE(fs::exists(temp / "game"));

    fs::permissions(temp / "disc" / "a.txt", fs::perms::owner_write, fs::perm_options::add);
}

// The overlap of source and installation folders is decided on canonical paths: where the file
// system ignores letter case, another spelling is the same folder.
TEST(FolderWork, CanonicalPathsComeFromTheFileSystem) {
    TempFolder temp;
    ASSERT_FALSE(platform::create_folders(temp / "Games" / "Sample"));
    auto actual = platform::canonical_path(temp / "Games" / "Sample");
    ASSERT_TRUE(actual.has_value());
    const fs::path other = temp / "GAMES" / "sample";
    const bool ignores_case = fs::exists(other);
    EXPECT_EQ(platform::same_component("Games", "GAMES"), ignores_case);
    EXPECT_TRUE(platform::same_component("Games", "Games"));
    EXPECT_FALSE(platform::same_component("Games", "Game"));
    if (ignores_case) {
        auto spelled = platform::canonical_path(other);
        ASSERT_TRUE(spelled.has_value());
        EXPECT_EQ(path_text(*spelled), path_text(*actual));
    }
    const auto missing = platform::canonical_path(temp / "absent");
    ASSERT_FALSE(missing.has_value());
    EXPECT_FALSE(system_error_text(missing.error()).empty());
}

// What decides removal and carrying: only a path with nothing there reads as None, also one
// below a file; a link is told apart from what it leads to; a refusal keeps the system's text.
TEST(FolderWork, EntryKindsAndRefusals) {
    using platform::EntryKind;
    using platform::Links;
    TempFolder temp;
    test::write_text(temp / "file", "x");
    ASSERT_FALSE(platform::create_folders(temp / "folder"));

    struct Case {
        fs::path path;
        Links links;
        EntryKind kind;
    };
    std::vector<Case> cases = {
        {temp / "file", Links::NotFollowed, EntryKind::File},
        {temp / "file", Links::Followed, EntryKind::File},
        {temp / "folder", Links::NotFollowed, EntryKind::Folder},
        {temp / "missing", Links::Followed, EntryKind::None},
        {temp / "missing" / "below", Links::Followed, EntryKind::None},
        {temp / "file" / "below", Links::Followed, EntryKind::None},
    };
    // Wine makes no junctions; the Windows seam test covers how their kinds are read.
    if (!platform::make_directory_link(temp / "link", temp / "folder")) {
        ASSERT_FALSE(platform::create_folders(temp / "gone"));
        ASSERT_FALSE(platform::make_directory_link(temp / "dangling", temp / "gone"));
        ASSERT_TRUE(remove_if_present(temp / "gone").has_value());
        cases.insert(cases.end(), {
                                      {temp / "link", Links::NotFollowed, EntryKind::Link},
                                      {temp / "link", Links::Followed, EntryKind::Folder},
                                      {temp / "dangling", Links::NotFollowed, EntryKind::Link},
                                      {temp / "dangling", Links::Followed, EntryKind::None},
                                  });
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(path_text(c.path) + (c.links == Links::Followed ? " followed" : ""));
        const auto kind = platform::entry_kind(c.path, c.links);
        ASSERT_TRUE(kind.has_value()) << system_error_text(kind.error());
        EXPECT_EQ(*kind, c.kind);
        const auto examined = examine_entry(c.path, c.links);
        ASSERT_TRUE(examined.has_value());
        EXPECT_EQ(*examined, c.kind);
    }
}

#ifndef _WIN32
// A name longer than the system takes is a refusal, not an absent file (Wine answers it as not
// found, so this is POSIX only; the Windows seam test covers what Windows is asked).
TEST(FolderWork, ARefusedQueryIsAnErrorWithTheSystemsText) {
    TempFolder temp;
    const fs::path too_long = temp / std::string(300, 'n');
    const auto kind = platform::entry_kind(too_long, platform::Links::Followed);
    ASSERT_FALSE(kind.has_value());
    EXPECT_EQ(kind.error(), std::errc::filename_too_long);
    const auto examined = examine_entry(too_long, platform::Links::NotFollowed);
    ASSERT_FALSE(examined.has_value());
    EXPECT_EQ(examined.error().message,
              "cannot read " + path_text(too_long) + ": " + system_error_text(kind.error()));
}
#endif

// The overlap check resolves a folder that is not made yet through the part that exists, links
// included; a hard link is a second name of the same bytes and never replaces a file.
TEST(FolderWork, WeakCanonicalPathsAbsolutePathsAndHardLinks) {
    TempFolder temp;
    ASSERT_FALSE(platform::create_folders(temp / "real" / "inside"));
    // Through a link where the system makes them (Wine makes no junctions).
    const fs::path alias = platform::make_directory_link(temp / "alias", temp / "real")
                               ? temp / "real"
                               : temp / "alias";
    const auto top = platform::canonical_path(temp.path());
    const auto real = platform::canonical_path(temp / "real");
    ASSERT_TRUE(top.has_value() && real.has_value());

    struct Case {
        fs::path path;
        fs::path expected;
    };
    const Case cases[] = {
        {temp / "real", *real},
        {alias / "inside", *real / "inside"},
        {alias / "new" / "deeper", *real / "new" / "deeper"},
        {alias / "new" / ".." / "other", *real / "other"},
        {temp / "absent" / "x", *top / "absent" / "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(path_text(c.path));
        const auto resolved = platform::weakly_canonical_path(c.path);
        ASSERT_TRUE(resolved.has_value()) << system_error_text(resolved.error());
        EXPECT_EQ(path_text(*resolved), path_text(c.expected));
    }

    const auto absolute = platform::absolute_path("some/relative");
    ASSERT_TRUE(absolute.has_value());
    EXPECT_TRUE(absolute->is_absolute());
    EXPECT_EQ(path_text(*absolute), path_text(fs::current_path() / "some" / "relative"));

    test::write_text(temp / "one", "bytes");
    test::write_text(temp / "taken", "other");
    EXPECT_FALSE(platform::create_hard_link(temp / "one", temp / "two"));
    EXPECT_EQ(test::read_text(temp / "two"), "bytes");
    EXPECT_TRUE(platform::create_hard_link(temp / "one", temp / "taken"));
    EXPECT_EQ(test::read_text(temp / "taken"), "other");
    EXPECT_TRUE(platform::create_hard_link(temp / "missing", temp / "three"));
    EXPECT_FALSE(fs::exists(temp / "three"));
}

} // namespace
} // namespace ormolt
