// The UTF-16 decoder keeps what cannot be paired (a logged command line shows it escaped), and
// the UTF-8 decoder agrees with the repair about what is valid.
#include "text/utf.h"

#include <gtest/gtest.h>

namespace ormolt {
namespace {

TEST(Utf, Utf16CodePointsJoinPairsAndKeepLoneSurrogates) {
    struct Case {
        const char *name;
        std::vector<std::uint16_t> units;
        std::vector<std::uint32_t> points;
    };
    const Case cases[] = {
        {"plain", {'a', 0x00E9, 0x4E2D}, {'a', 0x00E9, 0x4E2D}},
        {"pair", {0xD83D, 0xDE00}, {0x1F600}},
        {"lone high at the end", {'a', 0xD800}, {'a', 0xD800}},
        {"lone low", {0xDC00, 'b'}, {0xDC00, 'b'}},
        {"pair in the wrong order", {0xDC00, 0xD800}, {0xDC00, 0xD800}},
        {"high before a high", {0xD800, 0xD801, 0xDC01}, {0xD800, 0x10401}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(utf16_code_points(c.units), c.points) << c.name;
}

TEST(Utf, ScalarsAreDecodedWhereTheRepairKeepsTheBytes) {
    struct Case {
        std::string text;
        std::uint32_t value;
        std::size_t length; // 0: invalid there
    };
    const Case cases[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xC0\x80", 0, 0},         // overlong
        {"\xED\xA0\x80", 0, 0},     // a surrogate
        {"\xF4\x90\x80\x80", 0, 0}, // beyond U+10FFFF
        {"\xE2\x82", 0, 0},         // cut short
    };
    for (const Case &c : cases) {
        const Utf8Scalar scalar = utf8_scalar_at(c.text, 0);
        EXPECT_EQ(scalar.length, c.length) << c.text;
        EXPECT_EQ(scalar.value, c.value) << c.text;
        EXPECT_EQ(is_valid_utf8(c.text), c.length == c.text.size()) << c.text;
    }
    EXPECT_EQ(utf8_code_points("a\xFF\xC3\xA9"), (std::vector<std::uint32_t>{'a', 0xFFFD, 0xE9}));
}

} // namespace
} // namespace ormolt
