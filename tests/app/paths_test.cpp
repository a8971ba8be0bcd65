/*
 * Checks that trimStr strips blanks, tabs, CR and LF from both ends and keeps blanks between
 * characters.
 */
#include <gtest/gtest.h>

#include "app/paths.h"

TEST(TrimStr, StripsBlanksTabsAndLineEnds) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"", ""},   {"   ", ""},         {" \t\r\n", ""},
        {"a", "a"}, {"  a b \t", "a b"}, {"\r\nkey\r\n", "key"},
    };
    for (const auto &c : cases) EXPECT_EQ(trimStr(c.in), c.out) << "input '" << c.in << "'";
}
