/*
 * Checks Format against a table of patterns and expected texts, covering numbered holes, digit
 * patterns, .NET-style specifiers and brace escapes.
 */
#include <gtest/gtest.h>

#include "engine/core/Format.h"

TEST(Format, NumberedHolesAndPatterns) {
    struct Case {
        std::string got, want;
    };
    // Edge cases: 00 pads but never cuts 123, a hole without an argument stays as written, and
    // -0.2 rounds to 0 without a minus sign.
    Case cases[] = {
        {Format("Doble layer: {0}", 3), "Doble layer: 3"},
        {Format("{0:00}:{1:00}:{2:00}", 1, 5, 50), "01:05:50"},
        {Format("{0:00}", 123), "123"},
        {Format("{0:0.0}", 12.345f), "12.3"},
        {Format("{0:F2}", 1.0f), "1.00"},
        {Format("{0:N0}", 1234567), "1,234,567"},
        {Format("{0:D3}", 7), "007"},
        {Format("{0}", 1.5f), "1.5"},
        {Format("{0}", 0.1f), "0.1"},
        {Format("{1}-{0}", "a", "b"), "b-a"},
        {Format("{2} {{x}}", 1), "{2} {x}"},
        {Format("{0:0.##}", 2.5f), "2.5"},
        {Format("{0:0}", -0.2f), "0"},
    };
    for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}
