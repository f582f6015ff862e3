// Telling well-formed UTF-8 from other bytes: the boundaries where a decoder most often goes
// wrong (overlong forms, surrogates, the top of the code space, sequences cut short).
#include <gtest/gtest.h>

#include <string_view>

#include "lib/database/utf8_text.h"

namespace {

TEST(Utf8Text, LengthOfTheSequenceAtTheStart) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view text;
        std::size_t length;
    } cases[] = {
        {"a\xC3\xA9"sv, 1},
        {"\x7F"sv, 1},
        {"\0"sv, 1},
        {""sv, 0},
        {"\xC3\xA9z"sv, 2},        // é
        {"\xC2\x80"sv, 2},         // the first two-byte value
        {"\xC1\xBF"sv, 0},         // overlong
        {"\xC0\x80"sv, 0},         // overlong NUL
        {"\xE0\xA0\x80"sv, 3},     // the first three-byte value
        {"\xE0\x9F\xBF"sv, 0},     // overlong
        {"\xED\x9F\xBF"sv, 3},     // just below the surrogates
        {"\xED\xA0\x80"sv, 0},     // a surrogate
        {"\xEF\xBF\xBD"sv, 3},     // U+FFFD
        {"\xF0\x90\x80\x80"sv, 4}, // the first four-byte value
        {"\xF0\x8F\xBF\xBF"sv, 0}, // overlong
        {"\xF4\x8F\xBF\xBF"sv, 4}, // U+10FFFF
        {"\xF4\x90\x80\x80"sv, 0}, // beyond U+10FFFF
        {"\xF5\x80\x80\x80"sv, 0}, // no such lead byte
        {"\x80"sv, 0},             // a continuation byte alone
        {"\xE2\x82"sv, 0},         // cut short by the end
        {"\xE2\x82z"sv, 0},        // cut short by another character
        {"\xC3\xC3\xA9"sv, 0},     // a lead byte where a continuation belongs
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(test.text)));
        EXPECT_EQ(fenxi_text::utf8_length(test.text), test.length);
    }
}

} // namespace
