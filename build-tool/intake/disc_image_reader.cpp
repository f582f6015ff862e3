#include "intake/disc_image_reader.h"

#include "intake/windows_1252.h"
#include "ormolt/little_endian.h"
#include "ormolt/try.h"
#include "platform/platform.h"
#include "text/message.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

namespace ormolt {

namespace {

constexpr std::size_t entry_header_size = 14;
constexpr std::uint16_t no_child = 0xFFFF;

class EndOfImageCategory : public std::error_category {
  public:
    const char *name() const noexcept override { return "disc image"; }
    std::string message(int) const override { return "unexpected end of file"; }
};

std::uint64_t sector_offset(std::uint32_t sector) {
    return static_cast<std::uint64_t>(sector) * disc_sector_size;
}

bool all_bytes_are(const unsigned char *bytes, std::size_t count, unsigned char value) {
    return std::all_of(bytes, bytes + count, [value](unsigned char b) { return b == value; });
}

DiscImageError io_error(std::error_code error) {
    DiscImageError result;
    result.kind = DiscImageError::Kind::IOError;
    result.io = error;
    return result;
}

DiscImageError table_error(DiscImageError::Kind kind, const std::string &path) {
    DiscImageError result;
    result.kind = kind;
    result.directory = path.empty() ? "/" : path;
    return result;
}

DiscImageError limit_error(DiscImageError::Kind kind, std::uint64_t limit) {
    DiscImageError result;
    result.kind = kind;
    result.limit = limit;
    return result;
}

struct PendingTable {
    std::uint32_t folder;
    SectorRange range;
};

// Heap bytes of a string beyond the object itself (none while it fits in the object).
std::size_t heap_bytes(const std::string &text) {
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

} // namespace

std::error_code end_of_image_error() {
    static const EndOfImageCategory category;
    return std::error_code(1, category);
}

std::string DiscImageError::text() const {
    switch (kind) {
    case Kind::IOError:
        return "IOError(" + system_error_text(io) + ")";
    case Kind::SizeOutOfBounds:
        return "SizeOutOfBounds(" + std::to_string(offset) + ", " + std::to_string(table_size) +
               ")";
    case Kind::InvalidVolume:
        return "InvalidVolume";
    case Kind::LinkCycle:
        return message("directory table of {} links back into itself", directory);
    case Kind::OverlappingTable:
        return message("directory table of {} overlaps another directory table", directory);
    case Kind::TooManyEntries:
        return message("more than {} entries", std::to_string(limit));
    case Kind::TooDeep:
        return message("folders nested more than {} deep", std::to_string(limit));
    case Kind::PathsTooLong:
        return message("paths adding up to more than {} bytes", std::to_string(limit));
    case Kind::FilesTooLarge:
        return message("its files add up to {} bytes, more than the {} bytes it holds",
                       std::to_string(amount), std::to_string(limit));
    }
    return "InvalidVolume";
}

std::uint64_t file_size_allowance(std::uint64_t room) {
    return 1024 * 1024 + room / 64;
}

std::string DiscListing::folder_path(std::uint32_t folder) const {
    std::vector<std::uint32_t> chain;
    for (std::uint32_t at = folder; at != 0; at = folders[at].parent)
        chain.push_back(at);
    std::string path;
    path.reserve(folders[folder].path_bytes);
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        path += '/';
        path += decode_name(entries[folders[*at].entry].entry);
    }
    return path;
}

std::size_t DiscListing::footprint() const {
    std::size_t bytes =
        folders.capacity() * sizeof(DiscFolder) + entries.capacity() * sizeof(DiscListingEntry);
    for (const auto &item : entries)
        bytes += heap_bytes(item.entry.name);
    return bytes;
}

std::expected<DiscImageReader, std::error_code>
DiscImageReader::open(const std::filesystem::path &image) {
    auto handle = ORMOLT_TRY(platform::open_for_reading(image));
    return DiscImageReader(std::move(handle));
}

std::error_code DiscImageReader::read_exact(std::uint64_t offset, std::span<char> buffer) const {
    if (buffer.size() > std::numeric_limits<std::uint64_t>::max() - offset)
        return end_of_image_error();
    auto read = platform::read_at(handle_.get(), offset, buffer.data(), buffer.size());
    if (!read)
        return read.error();
    if (*read != buffer.size())
        return end_of_image_error();
    return {};
}

std::expected<std::uint64_t, std::error_code> DiscImageReader::size() const {
    return platform::file_size(handle_.get());
}

std::expected<DiscVolume, DiscImageError> DiscImageReader::locate_volume() const {
    std::array<unsigned char, volume_descriptor_size> bytes;
    const std::span<char> buffer(reinterpret_cast<char *>(bytes.data()), bytes.size());
    for (std::uint64_t base : partition_bases) {
        // A base the image is too short for, or cannot be read at, simply does not qualify.
        if (read_exact(base + volume_descriptor_offset, buffer))
            continue;
        const std::string_view first(reinterpret_cast<const char *>(bytes.data()),
                                     disc_magic.size());
        const std::string_view second(reinterpret_cast<const char *>(bytes.data()) + 0x7EC,
                                      disc_magic.size());
        if (first != disc_magic || second != disc_magic)
            continue;
        DiscVolume volume;
        volume.base = base;
        volume.descriptor.root = {le32(&bytes[0x14]), le32(&bytes[0x18])};
        volume.descriptor.creation_time = le64(&bytes[0x1C]);
        return volume;
    }
    return std::unexpected(DiscImageError{});
}

namespace {

// One listing in the making: walks the directory tables from the root, refuses links that reach
// an entry twice, keeps to the limits and counts the memory it holds as it grows.
class ListingWalk {
  public:
    ListingWalk(const DiscImageReader &reader, const DiscVolume &volume,
                const DiscListingLimits &limits)
        : reader_(reader), volume_(volume), limits_(limits) {
        listing_.folders.push_back({});
        work_.push_back({0, volume.descriptor.root});
    }

    std::expected<DiscListing, DiscImageError> run() {
        while (!work_.empty()) {
            const PendingTable table = work_.back();
            work_.pop_back();
            if (table.range.size == 0)
                continue;
            ++table_number_;
            ORMOLT_TRY(read_table(table));
            ORMOLT_TRY(add_table_entries(table));
            account();
        }
        ORMOLT_TRY(check_room());
        return std::move(listing_);
    }

    // The most all of this held at once.
    std::size_t peak() const { return peak_; }

  private:
    using Step = std::expected<void, DiscImageError>;

    // The table's entries into table_entries_, walking its tree: per entry, the right subtree
    // before the left.
    Step read_table(const PendingTable &table) {
        const DiscFolder folder = listing_.folders[table.folder];
        const std::uint64_t table_start = volume_.base + sector_offset(table.range.sector);
        table_entries_.clear();
        offsets_.assign(1, 0);
        while (!offsets_.empty()) {
            const std::uint32_t offset = offsets_.back();
            offsets_.pop_back();
            if (offset >= table.range.size) {
                DiscImageError error;
                error.kind = DiscImageError::Kind::SizeOutOfBounds;
                error.offset = offset;
                error.table_size = table.range.size;
                return std::unexpected(error);
            }
            if (auto read = read_entry(table, folder, table_start + offset); !read)
                return read;
        }
        return {};
    }

    Step read_entry(const PendingTable &table, const DiscFolder &folder, std::uint64_t position) {
        std::array<unsigned char, entry_header_size> header;
        if (auto error = reader_.read_exact(
                position, {reinterpret_cast<char *>(header.data()), header.size()}))
            return std::unexpected(io_error(error));
        // Padding where a table's tree has no entry.
        if (all_bytes_are(header.data(), header.size(), 0x00) ||
            all_bytes_are(header.data(), header.size(), 0xFF))
            return {};
        if (auto first = take_position(table, position); !first)
            return first;
        if (listing_.entries.size() + table_entries_.size() >= limits_.max_entries)
            return std::unexpected(
                limit_error(DiscImageError::Kind::TooManyEntries, limits_.max_entries));
        DirEntryRecord entry;
        entry.left = le16(&header[0]);
        entry.right = le16(&header[2]);
        entry.data = {le32(&header[4]), le32(&header[8])};
        entry.attributes = header[12];
        entry.name.resize(header[13]);
        if (!entry.name.empty())
            if (auto error = reader_.read_exact(position + entry_header_size, entry.name))
                return std::unexpected(io_error(error));
        path_bytes_ += folder.path_bytes + 1 + decoded_windows_1252_size(entry.name);
        if (path_bytes_ > limits_.max_path_bytes)
            return std::unexpected(
                limit_error(DiscImageError::Kind::PathsTooLong, limits_.max_path_bytes));
        if (!entry.is_directory())
            file_bytes_ += entry.data.size;
        // Right is pushed last so that it is walked first.
        if (entry.left != 0 && entry.left != no_child)
            offsets_.push_back(static_cast<std::uint32_t>(entry.left) * 4);
        if (entry.right != 0 && entry.right != no_child)
            offsets_.push_back(static_cast<std::uint32_t>(entry.right) * 4);
        name_bytes_ += heap_bytes(entry.name);
        table_entries_.push_back(std::move(entry));
        account();
        return {};
    }

    // Reaching an image position again means a loop within a table, or tables that share
    // entries. Each position is taken once, so the work is bounded by the image's size whatever
    // its links say.
    Step take_position(const PendingTable &table, std::uint64_t position) {
        const auto [seen, first_time] = listed_at_.try_emplace(position, table_number_);
        if (first_time)
            return {};
        return std::unexpected(table_error(seen->second == table_number_
                                               ? DiscImageError::Kind::LinkCycle
                                               : DiscImageError::Kind::OverlappingTable,
                                           listing_.folder_path(table.folder)));
    }

    // The table's entries into the listing; its folders are walked next, the last found first.
    Step add_table_entries(const PendingTable &table) {
        const DiscFolder folder = listing_.folders[table.folder];
        for (auto &entry : table_entries_) {
            if (entry.is_directory()) {
                if (folder.depth >= limits_.max_depth)
                    return std::unexpected(
                        limit_error(DiscImageError::Kind::TooDeep, limits_.max_depth));
                const auto index = static_cast<std::uint32_t>(listing_.folders.size());
                listing_.folders.push_back(
                    {table.folder, static_cast<std::uint32_t>(listing_.entries.size()),
                     folder.depth + 1,
                     folder.path_bytes + 1 + decoded_windows_1252_size(entry.name)});
                work_.push_back({index, entry.data});
            }
            listing_.entries.push_back({table.folder, std::move(entry)});
        }
        return {};
    }

    // Entries may share data, so without this a small image could fill a disk.
    Step check_room() const {
        auto image_size = reader_.size();
        if (!image_size)
            return std::unexpected(io_error(image_size.error()));
        const std::uint64_t room = *image_size > volume_.base ? *image_size - volume_.base : 0;
        if (file_bytes_ > room + file_size_allowance(room)) {
            DiscImageError error = limit_error(DiscImageError::Kind::FilesTooLarge, room);
            error.amount = file_bytes_;
            return std::unexpected(error);
        }
        return {};
    }

    // What all of this holds now (names counted once, where they are made).
    void account() {
        const std::size_t held =
            name_bytes_ + listing_.folders.capacity() * sizeof(DiscFolder) +
            listing_.entries.capacity() * sizeof(DiscListingEntry) +
            table_entries_.capacity() * sizeof(DirEntryRecord) +
            offsets_.capacity() * sizeof(std::uint32_t) + work_.capacity() * sizeof(PendingTable) +
            listed_at_.bucket_count() * sizeof(void *) +
            listed_at_.size() *
                (sizeof(std::pair<std::uint64_t, std::size_t>) + 2 * sizeof(void *));
        peak_ = std::max(peak_, held);
    }

    const DiscImageReader &reader_;
    const DiscVolume &volume_;
    const DiscListingLimits &limits_;
    DiscListing listing_;
    // Image position of every entry listed so far, with the number of the table it came from.
    std::unordered_map<std::uint64_t, std::size_t> listed_at_;
    std::size_t table_number_ = 0;
    std::vector<PendingTable> work_;
    std::vector<DirEntryRecord> table_entries_;
    std::vector<std::uint32_t> offsets_;
    std::uint64_t path_bytes_ = 0; // every listed entry's path, decoded, added up
    std::uint64_t file_bytes_ = 0;
    std::size_t name_bytes_ = 0, peak_ = 0;
};

} // namespace

std::expected<DiscListing, DiscImageError> DiscImageReader::list(const DiscVolume &volume,
                                                                 const DiscListingLimits &limits,
                                                                 DiscListingStats *stats) const {
    ListingWalk walk(*this, volume, limits);
    auto listing = walk.run();
    if (stats)
        stats->peak_bytes = walk.peak();
    return listing;
}

std::error_code DiscImageReader::read_data(const DiscVolume &volume, std::uint32_t sector,
                                           std::uint64_t position, std::span<char> buffer) const {
    const std::uint64_t start = volume.base + sector_offset(sector);
    if (position > std::numeric_limits<std::uint64_t>::max() - start)
        return end_of_image_error();
    return read_exact(start + position, buffer);
}

std::expected<std::uint64_t, std::error_code>
DiscImageReader::copy_data(const DiscVolume &volume, std::uint32_t sector, std::uint64_t position,
                           std::uint64_t length, platform::NativeHandle output) const {
    const std::uint64_t start = volume.base + sector_offset(sector);
    if (position > std::numeric_limits<std::uint64_t>::max() - start)
        return 0;
    return platform::copy_file_data(handle_.get(), start + position, output, length);
}

std::string decode_name(const DirEntryRecord &entry) {
    return decode_windows_1252(entry.name);
}

} // namespace ormolt
