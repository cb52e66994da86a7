/*
 * Pins down what the string helpers return for ordinary and boundary input. Most tests walk a
 * table of cases and attach the input or a label to the assertion, so a failure names its row.
 * Positions count bytes from 1, and 0 stands for no match. A malformed rectangle or a repeated
 * field key must end in Error, not in a default value.
 */
#include "support/string_utils.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/error.h"

namespace qs {
namespace {

using Pieces = std::vector<std::string>;

TEST(StringUtils, SplitText) {
    struct Case {
        const char* sep;
        const char* text;
        Pieces pieces;
    };
    // Separators at the end or in a row produce empty pieces, so "," gives two of them. Empty text
    // gives no pieces at all, and an empty separator leaves the text whole.
    const Case cases[] = {
        {"!@!", "A12!@!資料!@!x", {"A12", "資料", "x"}},
        {"!@!", "", {}},
        {"!@!", "whole", {"whole"}},
        {",", "a,", {"a", ""}},
        {",", ",", {"", ""}},
        {",", ",,b", {"", "", "b"}},
        {"", "abc", {"abc"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitText(c.sep, c.text), c.pieces) << c.sep << " " << c.text;
}

TEST(StringUtils, Positions) {
    struct Case {
        const char* what;
        size_t got, expected;
    };
    // The start position is inclusive: from 3, the slash at 3 in "/a/b" is still found. Matches
    // may overlap, so "aa" occurs in "aaa" at 1 and 2. Each Chinese character here takes three
    // UTF-8 bytes, which puts the second one at 4.
    const Case cases[] = {
        {"PosFrom first", PosFrom("/", "/a/b", 1), 1},
        {"PosFrom after first", PosFrom("/", "/a/b", 2), 3},
        {"PosFrom start at hit", PosFrom("/", "/a/b", 3), 3},
        {"PosFrom past end", PosFrom("/", "/a/b", 5), 0},
        {"PosFrom start 0 counts as 1", PosFrom("/", "/a/b", 0), 1},
        {"PosFrom none", PosFrom("x", "/a/b", 1), 0},
        {"PosFrom empty sub", PosFrom("", "/a/b", 1), 0},
        {"PosFrom multibyte", PosFrom("料", "資料", 1), 4},
        {"LastPos", LastPos("/", "/a/b"), 3},
        {"LastPos none", LastPos("x", "/a/b"), 0},
        {"LastPos empty text", LastPos("/", ""), 0},
        {"NthPos second slash", NthPos("/", "/a/b", 2), 3},
        {"NthPos too few", NthPos("/", "/a/b", 3), 0},
        {"NthPos zero", NthPos("/", "/a/b", 0), 0},
        {"NthPos overlapping", NthPos("aa", "aaa", 2), 2},
        {"CountOf", CountOf("!@!", "a!@!b!@!"), 2},
        {"CountOf overlapping", CountOf("aa", "aaa"), 2},
        {"CountOf none", CountOf("x", "aaa"), 0},
        {"CountOf empty sub", CountOf("", "aaa"), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(StringUtils, ContainsAndJoin) {
    EXPECT_TRUE(Contains("新件-未配號-1", "未配號"));
    EXPECT_FALSE(Contains("新件", "未配號"));
    EXPECT_FALSE(Contains("abc", ""));  // an empty part is never found
    EXPECT_TRUE(Contains(Pieces{"A", "B"}, "B"));
    EXPECT_FALSE(Contains(Pieces{"AB"}, "A"));  // whole items only
    EXPECT_FALSE(Contains(Pieces{}, ""));

    struct Case {
        Pieces items;
        const char* joined;
        const char* lines;
    };
    // Join puts its separator between items, while JoinLines ends every item with it. A list
    // holding one empty string therefore joins to the same text as an empty list, but still gives
    // one line ending.
    const Case cases[] = {
        {{}, "", ""},
        {{""}, "", "\r\n"},
        {{"a"}, "a", "a\r\n"},
        {{"a", "", "資料"}, "a@#,@#,資料", "a\r\n\r\n資料\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Join(c.items, "@#,"), c.joined) << c.joined;
        EXPECT_EQ(JoinLines(c.items, "\r\n"), c.lines) << c.joined;
    }
}

TEST(StringUtils, ZeroPad) {
    EXPECT_EQ(ZeroPad(7, 3), "007");
    EXPECT_EQ(ZeroPad(1234, 3), "1234");
    EXPECT_EQ(ZeroPad(123, 3), "123");
    EXPECT_EQ(ZeroPad(0, 3), "000");
    // A negative number is printed as it is, even where it is shorter than the width.
    EXPECT_EQ(ZeroPad(-5, 3), "-5");
    EXPECT_EQ(ZeroPad(5, 0), "5");
}

TEST(StringUtils, DateAndTimeTextsAreLocal) {
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 29 February 2024, a leap day.
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 1;
    tm.tm_mday = 29;
    tm.tm_hour = 13;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    // A negative value lets mktime work out itself whether daylight saving applies to this local
    // time.
    tm.tm_isdst = -1;
    auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(7);
    EXPECT_EQ(DateText(when), "20240229");
    EXPECT_EQ(TimeText(when), "13:05:09:007");
    EXPECT_EQ(TimedLine("scan done", when), "13:05:09:007 scan done");
    // No time is passed, so just the width can be checked: 8 digits for the date, 12 characters
    // for hours to milliseconds.
    EXPECT_EQ(DateText().size(), 8u);
    EXPECT_EQ(TimeText().size(), 12u);
}

TEST(StringUtils, CmRectToPixels) {
    // 1 cm at 300 dpi is 300 / 2.54 = 118.11, rounded to 118, and 2 cm gives 236. The offset 10 is
    // added to both x values and 20 to both y values.
    EXPECT_EQ(CmRectToPixels("1,1,2,2", 300, 10, 20), (PixelRect{128, 138, 246, 256}));
    EXPECT_EQ(CmRectToPixels(" 0.5, 1.25 ,2,2.54", 200), (PixelRect{39, 98, 157, 200}));
    // 1.27 cm at 1, 3, 5 and 7 dpi is 0.5, 1.5, 2.5 and 3.5 pixels: halves go to the even neighbour.
    EXPECT_EQ(CmRectToPixels("1.27,1.27,1.27,1.27", 1), (PixelRect{0, 0, 0, 0}));
    EXPECT_EQ(CmRectToPixels("1.27,1.27,1.27,1.27", 3), (PixelRect{2, 2, 2, 2}));
    EXPECT_EQ(CmRectToPixels("1.27,1.27,1.27,1.27", 5), (PixelRect{2, 2, 2, 2}));
    EXPECT_EQ(CmRectToPixels("1.27,1.27,1.27,1.27", 7), (PixelRect{4, 4, 4, 4}));
    // "1e400" has the right shape but exceeds the range of a double, so it is refused like the
    // wrong counts and non-numbers.
    for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "a,b,c,d", "1,,3,4", "1;2;3;4", "1e400,1,1,1"})
        EXPECT_THROW(CmRectToPixels(bad, 300), Error) << bad;
}

TEST(StringUtils, ParseFields) {
    using Fields = std::map<std::string, std::string>;
    // A field is cut at its first "=", so the url value keeps its own "x=1". A part without "="
    // becomes a key with an empty value.
    EXPECT_EQ(ParseFields("caseNo=A123&url=http://h/p?x=1&flag"),
              (Fields{{"caseNo", "A123"}, {"url", "http://h/p?x=1"}, {"flag", ""}}));
    EXPECT_EQ(ParseFields(""), Fields{});
    EXPECT_EQ(ParseFields("A=1&a=2"), (Fields{{"A", "1"}, {"a", "2"}}));
    // The text is compared too, which EXPECT_THROW alone would not do. FAIL is reached when
    // nothing was thrown.
    try {
        ParseFields("a=1&b=2&a=3");
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Duplicates not allowed");
    }
}

}  // namespace
}  // namespace qs
