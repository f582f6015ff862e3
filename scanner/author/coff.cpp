// COFF objects and archives, read with every offset checked against the input.
#include "author/coff.h"

#include <charconv>
#include <cstring>

#include "author/binary_fields.h"
#include "lib/database/text_join.h"
#include "lib/image/little_endian.h"
#include "ormolt/try.h"

using fenxi_text::join;

namespace fendrel_author {
namespace {

constexpr std::size_t kBigObjectHeaderSize = 56;
constexpr std::size_t kRelocationSize = 10;
constexpr std::size_t kSymbolSize = 18;
constexpr std::size_t kBigSymbolSize = 20;
// The class id that marks an anonymous-object header as a big object.
constexpr std::uint8_t kBigObjectClassId[16] = {0xC7, 0xA1, 0xBA, 0xD1, 0xEE, 0xBA, 0xA9, 0x4B,
                                                0xAF, 0x20, 0xFA, 0xF6, 0x6A, 0xA4, 0xDC, 0xB8};
constexpr std::string_view kArchiveMagic = "!<arch>\n";
constexpr std::size_t kMemberHeaderSize = 60;

} // namespace

std::uint32_t coff_relocation_width(std::uint16_t type) {
    switch (type) {
    case 0x0001: // DIR16
    case 0x0002: // REL16
    case 0x000A: // SECTION
        return 2;
    case 0x0006: // DIR32
    case 0x0007: // DIR32NB
    case 0x000B: // SECREL
    case 0x000C: // TOKEN
    case 0x0014: // REL32
        return 4;
    case 0x000D: // SECREL7
        return 1;
    default:
        return 0;
    }
}

bool is_import_object(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && Fenxi_ReadU16(bytes, 0) == 0 && Fenxi_ReadU16(bytes, 2) == 0xFFFF;
}

ObjectKind classify_object(std::span<const std::uint8_t> bytes) {
    // LLVM bitcode, bare or in its wrapper.
    if (bytes.size() >= 4 &&
        ((bytes[0] == 'B' && bytes[1] == 'C' && bytes[2] == 0xC0 && bytes[3] == 0xDE) ||
         Fenxi_ReadU32(bytes, 0) == 0x0B17C0DE))
        return ObjectKind::LinkTimeCode;
    if (!is_import_object(bytes))
        return ObjectKind::Coff;
    if (bytes.size() < 6 || Fenxi_ReadU16(bytes, 4) == 0)
        return ObjectKind::Import; // version 0: a short import member
    if (bytes.size() >= 28 && std::memcmp(bytes.data() + 12, kBigObjectClassId, 16) == 0)
        return ObjectKind::BigObject;
    return ObjectKind::LinkTimeCode;
}

std::expected<ImportMember, std::string> read_import_member(std::span<const std::uint8_t> bytes,
                                                            std::string_view origin) {
    constexpr std::size_t kHeaderSize = 20;
    constexpr std::uint16_t kNameTypeOrdinal = 0;
    if (bytes.size() < kHeaderSize)
        return std::unexpected(join(origin, ": too short for an import header"));
    const std::uint32_t size = Fenxi_ReadU32(bytes, 12);
    if (size > bytes.size() - kHeaderSize)
        return std::unexpected(join(origin, ": the import header's ", size,
                                    " bytes of names run past the member's end"));
    const std::string_view names(reinterpret_cast<const char *>(bytes.data()) + kHeaderSize, size);
    const std::size_t first = names.find('\0');
    const std::size_t second =
        first == std::string_view::npos ? first : names.find('\0', first + 1);
    if (second == std::string_view::npos || first == 0)
        return std::unexpected(
            join(origin, ": the import header lacks its symbol or library name"));
    ImportMember member;
    member.symbol = join("__imp_", names.substr(0, first));
    member.library = std::string(names.substr(first + 1, second - first - 1));
    member.ordinal_or_hint = Fenxi_ReadU16(bytes, 16);
    member.by_ordinal = ((Fenxi_ReadU16(bytes, 18) >> 2) & 7) == kNameTypeOrdinal;
    return member;
}

namespace {

std::unexpected<std::string> object_error(std::string_view origin, std::string_view what) {
    return std::unexpected(join(origin, ": ", what));
}

// The file header's fields, from either header form, with the tables they place checked to lie
// inside the object.
struct CoffHeader {
    bool big = false;
    std::uint32_t section_count = 0;
    std::uint64_t section_table = 0;
    std::uint32_t symbol_count = 0;
    std::uint32_t symbol_table = 0;
    std::size_t symbol_size = 0;
};

std::expected<CoffHeader, std::string> read_header(std::span<const std::uint8_t> bytes,
                                                   std::string_view origin) {
    const std::size_t total = bytes.size();
    // The big-object header has the classic one's fields at other places, 32-bit section
    // counts and numbers, and 20-byte symbols.
    CoffHeader header;
    header.big = classify_object(bytes) == ObjectKind::BigObject;
    const bool big = header.big;
    const std::size_t header_size = big ? kBigObjectHeaderSize : kCoffFileHeaderSize;
    header.symbol_size = big ? kBigSymbolSize : kSymbolSize;
    if (total < header_size)
        return object_error(origin, big ? "too short for a big-object header"
                                        : "too short for a COFF file header");
    const std::uint16_t machine = Fenxi_ReadU16(bytes, big ? 6 : 0);
    if (machine != kCoffMachineI386)
        return object_error(
            origin, join("not an i386 COFF object (machine 0x", fenxi_text::Hex{machine, 4}, ")"));
    header.section_count = big ? Fenxi_ReadU32(bytes, 44) : Fenxi_ReadU16(bytes, 2);
    header.symbol_table = Fenxi_ReadU32(bytes, big ? 48 : 8);
    header.symbol_count = Fenxi_ReadU32(bytes, big ? 52 : 12);
    const std::uint16_t optional_size = big ? 0 : Fenxi_ReadU16(bytes, 16);

    header.section_table = header_size + std::uint64_t{optional_size};
    if (!fits(total, header.section_table,
              std::uint64_t{header.section_count} * kCoffSectionHeaderSize))
        return object_error(origin, "the section table runs past the end of the object");
    if ((header.symbol_count != 0 || header.symbol_table != 0) &&
        !fits(total, header.symbol_table, std::uint64_t{header.symbol_count} * header.symbol_size))
        return object_error(origin, "the symbol table runs past the end of the object");
    return header;
}

// The names too long for their field, after the symbol table. An object without one has no
// long names.
class StringTable {
  public:
    StringTable(std::span<const std::uint8_t> bytes, std::string_view origin)
        : bytes_(bytes), origin_(origin) {}

    std::expected<std::string, std::string> name(std::uint64_t offset) const {
        if (offset < 4 || offset >= bytes_.size())
            return object_error(origin_, "a name lies outside the string table");
        const auto *start = reinterpret_cast<const char *>(bytes_.data() + offset);
        const void *end = std::memchr(start, 0, bytes_.size() - offset);
        if (end == nullptr)
            return object_error(origin_, "a name in the string table has no end");
        return std::string(start, static_cast<const char *>(end));
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::string_view origin_;
};

std::expected<StringTable, std::string> read_string_table(std::span<const std::uint8_t> bytes,
                                                          const CoffHeader &header,
                                                          std::string_view origin) {
    std::span<const std::uint8_t> strings;
    if (header.symbol_count != 0 || header.symbol_table != 0) {
        // Its first u32 is its own size; a table that is not there at all is an empty one.
        const std::uint64_t string_table =
            header.symbol_table + std::uint64_t{header.symbol_count} * header.symbol_size;
        if (string_table + 4 <= bytes.size()) {
            const std::uint32_t string_size = Fenxi_ReadU32(bytes, string_table);
            if (string_size < 4 || !fits(bytes.size(), string_table, string_size))
                return object_error(origin, "the string table runs past the end of the object");
            strings = bytes.subspan(string_table, string_size);
        }
    }
    return StringTable(strings, origin);
}

// A section header's name: in the field, or "/" and the offset of a long one.
std::expected<std::string, std::string> section_name(std::span<const std::uint8_t> bytes,
                                                     std::size_t at, std::uint32_t number,
                                                     const StringTable &strings,
                                                     std::string_view origin) {
    std::string name = fixed_name(bytes.data() + at, 8);
    if (name.size() <= 1 || name[0] != '/')
        return name;
    std::uint32_t offset = 0;
    const auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), offset);
    if (error != std::errc{} || end != name.data() + name.size())
        return object_error(origin, join("section ", number, " has a malformed long name"));
    return strings.name(offset);
}

std::expected<void, std::string> read_relocations(std::span<const std::uint8_t> bytes,
                                                  std::size_t at, std::uint32_t number,
                                                  const CoffHeader &header, std::string_view origin,
                                                  CoffSection &section) {
    const std::uint32_t relocations = Fenxi_ReadU32(bytes, at + 24);
    const std::uint16_t relocation_count = Fenxi_ReadU16(bytes, at + 32);
    if (!fits(bytes.size(), relocations, std::uint64_t{relocation_count} * kRelocationSize))
        return object_error(origin,
                            join("the relocations of section ", number, " (",
                                 printable(section.name), ") run past the end of the object"));
    for (std::uint32_t r = 0; r < relocation_count; ++r) {
        const std::size_t rat = relocations + r * kRelocationSize;
        CoffRelocation relocation{Fenxi_ReadU32(bytes, rat), Fenxi_ReadU32(bytes, rat + 4),
                                  Fenxi_ReadU16(bytes, rat + 8)};
        if (relocation.symbol >= header.symbol_count)
            return object_error(origin, join("a relocation of section ", number, " (",
                                             printable(section.name), ") names symbol ",
                                             relocation.symbol, " of ", header.symbol_count));
        if (std::uint64_t{relocation.offset} + coff_relocation_width(relocation.type) >
            section.size)
            return object_error(origin,
                                join("a relocation of section ", number, " (",
                                     printable(section.name), ") lies outside the section"));
        section.relocations.push_back(relocation);
    }
    return {};
}

// Section `index`: its header, its data and its relocations.
std::expected<CoffSection, std::string> read_section(std::span<const std::uint8_t> bytes,
                                                     const CoffHeader &header,
                                                     const StringTable &strings,
                                                     std::uint32_t index, std::string_view origin) {
    const std::size_t at = header.section_table + std::size_t{index} * kCoffSectionHeaderSize;
    const std::uint32_t number = index + 1;
    CoffSection section;
    section.name = ORMOLT_TRY(section_name(bytes, at, number, strings, origin));
    section.size = Fenxi_ReadU32(bytes, at + 16);
    const std::uint32_t raw = Fenxi_ReadU32(bytes, at + 20);
    section.characteristics = Fenxi_ReadU32(bytes, at + 36);
    if ((section.characteristics & kCoffSectionUninitialized) == 0 && section.size != 0) {
        if (!fits(bytes.size(), raw, section.size))
            return object_error(origin,
                                join("the data of section ", number, " (", printable(section.name),
                                     ") runs past the end of the object"));
        section.bytes.assign(bytes.begin() + raw, bytes.begin() + raw + section.size);
    }
    ORMOLT_TRY(read_relocations(bytes, at, number, header, origin, section));
    return section;
}

// The symbol table, indexed as stored: auxiliary records stay empty symbols.
std::expected<std::vector<CoffSymbol>, std::string>
read_symbols(std::span<const std::uint8_t> bytes, const CoffHeader &header,
             const StringTable &strings, std::string_view origin) {
    std::vector<CoffSymbol> symbols(header.symbol_count);
    for (std::uint32_t i = 0; i < header.symbol_count; ++i) {
        const std::size_t at = header.symbol_table + std::size_t{i} * header.symbol_size;
        CoffSymbol &symbol = symbols[i];
        if (Fenxi_ReadU32(bytes, at) == 0) {
            symbol.name = ORMOLT_TRY(strings.name(Fenxi_ReadU32(bytes, at + 4)));
        } else {
            symbol.name = fixed_name(bytes.data() + at, 8);
        }
        symbol.value = Fenxi_ReadU32(bytes, at + 8);
        const std::size_t tail = header.big ? at + 16 : at + 14; // type, class and aux count
        symbol.section = header.big ? static_cast<std::int32_t>(Fenxi_ReadU32(bytes, at + 12))
                                    : static_cast<std::int16_t>(Fenxi_ReadU16(bytes, at + 12));
        symbol.type = Fenxi_ReadU16(bytes, tail);
        symbol.storage_class = bytes[tail + 2];
        const std::uint8_t aux = bytes[tail + 3];
        if (symbol.section > 0 && static_cast<std::uint32_t>(symbol.section) > header.section_count)
            return object_error(origin, join("symbol ", printable(symbol.name), " names section ",
                                             symbol.section, " of ", header.section_count));
        if (aux > header.symbol_count - i - 1)
            return object_error(origin, join("the auxiliary records of symbol ",
                                             printable(symbol.name), " run past the symbol table"));
        i += aux;
    }
    return symbols;
}

} // namespace

std::expected<CoffObject, std::string> read_coff_object(std::span<const std::uint8_t> bytes,
                                                        std::string_view origin) {
    const CoffHeader header = ORMOLT_TRY(read_header(bytes, origin));
    const StringTable strings = ORMOLT_TRY(read_string_table(bytes, header, origin));
    CoffObject object;
    object.origin = std::string(origin);
    for (std::uint32_t s = 0; s < header.section_count; ++s)
        object.sections.push_back(ORMOLT_TRY(read_section(bytes, header, strings, s, origin)));
    object.symbols = ORMOLT_TRY(read_symbols(bytes, header, strings, origin));
    return object;
}

bool is_archive(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kArchiveMagic.size() &&
           std::memcmp(bytes.data(), kArchiveMagic.data(), kArchiveMagic.size()) == 0;
}

std::expected<std::vector<ArchiveMember>, std::string>
read_archive(std::span<const std::uint8_t> bytes, std::string_view origin) {
    std::vector<ArchiveMember> members;
    std::span<const std::uint8_t> long_names;
    std::size_t at = kArchiveMagic.size();
    for (std::size_t index = 1; at < bytes.size(); ++index) {
        const std::string place = join(origin, ": member ", index, " at offset ", at);
        if (bytes.size() - at < kMemberHeaderSize)
            return std::unexpected(join(place, ": the member header is cut short"));
        const auto field = [&](std::size_t offset, std::size_t width) {
            std::string text(reinterpret_cast<const char *>(bytes.data() + at + offset), width);
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            return text;
        };
        const std::string raw_name = field(0, 16);
        const std::string shown = printable(raw_name);
        if (bytes[at + 58] != '`' || bytes[at + 59] != '\n')
            return std::unexpected(join(place, " (", shown, "): the member header is damaged"));
        const std::string size_text = field(48, 10);
        std::uint64_t size = 0;
        const auto [end, error] =
            std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
        if (size_text.empty() || error != std::errc{} || end != size_text.data() + size_text.size())
            return std::unexpected(join(place, " (", shown, "): the member size '",
                                        printable(size_text), "' is not a number"));
        const std::size_t data = at + kMemberHeaderSize;
        if (size > bytes.size() - data)
            return std::unexpected(
                join(place, " (", shown, "): the member runs past the end of the archive"));
        const std::span<const std::uint8_t> contents = bytes.subspan(data, size);
        at = data + size + (size & 1); // members start on even offsets

        if (raw_name == "/" || raw_name == "/SYM64/" || raw_name == "__.SYMDEF" ||
            raw_name == "__.SYMDEF SORTED")
            continue; // linker members: symbol indexes, not code
        if (raw_name == "//") {
            long_names = contents;
            continue;
        }
        std::string name;
        if (raw_name.size() > 1 && raw_name[0] == '/') {
            std::uint64_t offset = 0;
            const auto [name_end, name_error] =
                std::from_chars(raw_name.data() + 1, raw_name.data() + raw_name.size(), offset);
            if (name_error != std::errc{} || name_end != raw_name.data() + raw_name.size())
                return std::unexpected(join(place, " (", shown, "): malformed member name"));
            if (offset >= long_names.size())
                return std::unexpected(
                    join(place, " (", shown, "): the name lies outside the long-names member"));
            // GNU ends a long name with "/\n", the other style with a NUL.
            std::size_t stop = offset;
            while (stop < long_names.size() && long_names[stop] != 0 && long_names[stop] != '\n')
                ++stop;
            name.assign(reinterpret_cast<const char *>(long_names.data() + offset), stop - offset);
            if (!name.empty() && name.back() == '/')
                name.pop_back();
        } else if (raw_name.starts_with("#1/")) {
            return std::unexpected(join(place, " (", shown, "): BSD-style names are not read"));
        } else {
            name = raw_name;
            if (!name.empty() && name.back() == '/')
                name.pop_back();
        }
        members.push_back({std::move(name), contents});
    }
    return members;
}

} // namespace fendrel_author
