#pragma once
// Error propagation for std::expected at the call site, so that the success path reads as one
// line: ORMOLT_TRY(expression) is the value of an expected that holds one (nothing for
// expected<void>), and otherwise returns its error from the calling function as
// std::unexpected, converted to that function's error type as a hand-written return would be.
//
//     const Release release = ORMOLT_TRY(read_release(folder));
//     ORMOLT_TRY(remove_if_present(folder / "tmp"));
//
// It is a statement expression (g++ and clang both have them): the one way for an expression to
// return from the function it is in.
#include <expected>
#include <utility>

#define ORMOLT_TRY(...)                                                                            \
    ({                                                                                             \
        auto &&ormolt_try_result = (__VA_ARGS__);                                                  \
        if (!ormolt_try_result)                                                                    \
            return std::unexpected(                                                                \
                std::forward<decltype(ormolt_try_result)>(ormolt_try_result).error());             \
        *std::forward<decltype(ormolt_try_result)>(ormolt_try_result);                             \
    })
