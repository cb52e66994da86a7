/*
 * Checks the ASCII case helpers, trimming and the UTF-8 decoder at the edges of their ranges; a
 * sequence length of 0 means that no valid character starts at that offset.
 */
#include "support/text.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

TEST(Text, AsciiCaseLeavesOtherBytesAlone) {
    // "@", "[", "`" and "{" are the direct neighbours of A-Z and a-z, so a range that is off by
    // one would change them.
    EXPECT_EQ(AsciiLowered("AbZ@[`{9 申請書Ä"), "abz@[`{9 申請書Ä");
    EXPECT_EQ(AsciiUppered("abz@[`{9 申請書ä"), "ABZ@[`{9 申請書ä");
    EXPECT_TRUE(EqualsIgnoringAsciiCase("Page_001.TIF", "page_001.tif"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("Ä", "ä"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("ab", "abc"));
}

TEST(Text, TrimRemovesOnlyTheGivenCharacters) {
    EXPECT_EQ(Trim(" \tkey = v \t"), "key = v");
    // The default set is space and tab; line ends go only when kWhiteSpace is passed.
    EXPECT_EQ(Trim(" \r\nline\r\n"), "\r\nline\r\n");
    EXPECT_EQ(Trim(" \r\nline\r\n", kWhiteSpace), "line");
    EXPECT_EQ(Trim("  name\t ", " "), "name\t");
    EXPECT_EQ(Trim(" \t "), "");
    EXPECT_EQ(Trim(""), "");
}

TEST(Text, Utf8SequenceLength) {
    struct Case {
        const char* bytes;
        std::size_t length;
        char32_t codePoint;
    };
    const Case cases[] = {
        {"A", 1, U'A'},
        {"\xC3\xA4", 2, U'ä'},
        {"\xE7\x94\xB3", 3, U'申'},
        {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
        {"\x80", 0, 0},              // a continuation byte
        {"\xC0\xAF", 0, 0},          // overlong "/"
        {"\xE0\x80\xAF", 0, 0},      // overlong, three bytes
        {"\xED\xA0\x80", 0, 0},      // a surrogate
        {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
        {"\xE7\x94", 0, 0},          // cut off
        {"\xF8\x88\x80\x80\x80", 0, 0},
    };
    for (const Case& c : cases) {
        char32_t cp = 0;
        EXPECT_EQ(Utf8SequenceLength(c.bytes, 0, &cp), c.length) << c.bytes;
        // The code point is compared for valid sequences only.
        if (c.length) {
            EXPECT_EQ(cp, c.codePoint) << c.bytes;
        }
    }
    // The second argument is a byte offset, and an offset at the end of the text gives 0.
    EXPECT_EQ(Utf8SequenceLength("a申", 1), 3u);
    EXPECT_EQ(Utf8SequenceLength("a", 1), 0u);
    EXPECT_TRUE(isValidUtf8("申請書 A"));
    EXPECT_FALSE(isValidUtf8("申\xE7\x94"));
}

}  // namespace
}  // namespace qs
