/*
 * Checks conversion between UTF-8 and CP950, and the choice of encoding for file contents. Plain
 * conversion is strict both ways: what cannot be mapped raises EncodingError and is not replaced.
 * decodeFileText looks for a byte order mark first and falls back to the code page without one.
 */
#include "support/codepage.h"

#include <gtest/gtest.h>

#include "support/error.h"

namespace qs {
namespace {

const std::string kLoading = "資料載入中,請稍候";
const std::string kLoadingCp950 = "\xB8\xEA\xAE\xC6\xB8\xFC\xA4\x4A\xA4\xA4\x2C\xBD\xD0\xB5\x79\xAD\xD4";

TEST(CodePage, RoundTripsCp950IncludingEtenExtensionsAndEuro) {
    EXPECT_EQ(encodeToCodePage(kLoading), kLoadingCp950);
    EXPECT_EQ(decodeFromCodePage(kLoadingCp950), kLoading);
    // Plain Big5 lacks these three characters, so a converter for Big5 instead of CP950 would fail
    // here.
    EXPECT_EQ(encodeToCodePage("碁銹€"), "\xF9\xD6\xF9\xD7\xA3\xE1");
    EXPECT_EQ(decodeFromCodePage("\xF9\xD6\xF9\xD7\xA3\xE1"), "碁銹€");
    EXPECT_EQ(encodeToCodePage(""), "");
    EXPECT_EQ(encodeToCodePage("plain ASCII\r\n"), "plain ASCII\r\n");
}

TEST(CodePage, UnmappableCharacterIsNamedNeverReplaced) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // In the first row "我" converts, so the error must name the character that failed and not the
    // first one.
    const Case cases[] = {
        {"我们", "U+4EEC \"们\""},  // simplified form after a mappable character
        {"ok😀", "U+1F600 \"😀\""},
        {"café", "U+00E9 \"é\""},
    };
    for (const auto& c : cases) {
        try {
            encodeToCodePage(c.text);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EncodingError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("CP950"), std::string::npos) << e.what();
        }
    }
}

TEST(CodePage, InvalidInputBytesAreErrors) {
    // 0xFF, a lone lead byte at the end, a user-defined area code, and
    // malformed UTF-8 on the way out.
    EXPECT_THROW(decodeFromCodePage("ab\xFF"), EncodingError);
    EXPECT_THROW(decodeFromCodePage("ab\xA4"), EncodingError);
    EXPECT_THROW(decodeFromCodePage("\x81\x40"), EncodingError);
    EXPECT_THROW(encodeToCodePage("ab\xC3"), EncodingError);
    EXPECT_THROW(encodeToCodePage("\xE8\xB3"), EncodingError);
    try {
        decodeFromCodePage("ab\xA4");
        FAIL();
    } catch (const EncodingError& e) {
        // Offsets count bytes from 0, so the lone lead byte after "ab" is at 2.
        EXPECT_NE(std::string(e.what()).find("offset 2"), std::string::npos) << e.what();
    }
}

TEST(CodePage, ByteOrderMarkSelectsEncoding) {
    EXPECT_EQ(decodeFileText("\xEF\xBB\xBF" + kLoading), kLoading);
    // The length keeps the zero byte, and the literal is split because "\x8C" would otherwise take
    // the following "A" as another hex digit.
    EXPECT_EQ(decodeFileText(std::string("\xFF\xFE\xC7\x8C"
                                         "A\0",
                                         6)),
              "資A");
    EXPECT_EQ(decodeFileText(std::string("\xFE\xFF\x8C\xC7\0A", 6)), "資A");
    EXPECT_EQ(decodeFileText(kLoadingCp950), kLoading);
    EXPECT_EQ(decodeFileText(""), "");
    // Once the mark has chosen UTF-8, bad bytes are an error; there is no second try with the code
    // page.
    EXPECT_THROW(decodeFileText("\xEF\xBB\xBF\xFF"), EncodingError);
}

TEST(CodePage, EncodesFileTextPerEncoding) {
    EXPECT_EQ(encodeFileText(kLoading, FileEncoding::CodePage), kLoadingCp950);
    // No mark is written, and decodeFileText would read these bytes as CP950, so a caller who
    // wants them recognised must put the mark in front.
    EXPECT_EQ(encodeFileText("们", FileEncoding::Utf8), "们");
    EXPECT_THROW(encodeFileText("们", FileEncoding::CodePage), EncodingError);
    EXPECT_THROW(encodeFileText("\xFF", FileEncoding::Utf8), EncodingError);
}

}  // namespace
}  // namespace qs
