// The propagation helper: a value goes on, an error leaves the function converted to its error
// type, and the expression that is tried is evaluated exactly once.
#include "ormolt/try.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace {

struct Failure {
    Failure(std::string t) : text(std::move(t)) {}
    std::string text;
};

std::expected<std::unique_ptr<int>, std::string> made(bool good) {
    if (!good)
        return std::unexpected("no value");
    return std::make_unique<int>(7);
}

std::expected<void, std::string> checked(bool good) {
    if (!good)
        return std::unexpected("refused");
    return {};
}

// A function whose error type is built from the tried one's, as a BuildError is from a text.
std::expected<int, Failure> sum(bool first, bool second, int &steps) {
    ++steps;
    const std::unique_ptr<int> value = ORMOLT_TRY(made(first));
    ++steps;
    ORMOLT_TRY(checked(second));
    ++steps;
    return *value + 1;
}

TEST(Try, PassesValuesOnAndReturnsTheFirstError) {
    struct Case {
        bool first, second;
        int value;         // when both succeed
        const char *error; // otherwise
        int steps;
    };
    const Case cases[] = {
        {true, true, 8, nullptr, 3},
        {false, true, 0, "no value", 1},
        {true, false, 0, "refused", 2},
    };
    for (const Case &c : cases) {
        int steps = 0;
        const auto result = sum(c.first, c.second, steps);
        EXPECT_EQ(steps, c.steps);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().text, c.error);
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, c.value);
        }
    }
}

TEST(Try, EvaluatesItsExpressionOnce) {
    int calls = 0;
    auto count = [&]() -> std::expected<int, std::string> { return ++calls; };
    auto twice = [&]() -> std::expected<int, std::string> {
        const int a = ORMOLT_TRY(count());
        const int b = ORMOLT_TRY(count());
        return a * 10 + b;
    };
    EXPECT_EQ(twice(), 12);
    EXPECT_EQ(calls, 2);
}

} // namespace
