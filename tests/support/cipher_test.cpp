// Base64, the hexadecimal text cipher and the parameter cipher built on them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/base64.h"
#include "support/codepage.h"
#include "support/error.h"
#include "support/param_cipher.h"
#include "support/vek_encryption.h"

namespace qs {
namespace {

// Makes the offset predictable. The value is passed on unchecked, so a test can also feed in
// numbers outside 0 to 255.
RandomByteSource fixed(int value) {
    return [value] { return value; };
}

// ADD_FAILURE records the failure without ending the test, so a valid byte still has to be
// returned.
RandomByteSource mustNotDraw() {
    return [] {
        ADD_FAILURE() << "random source called";
        return 0;
    };
}

// The index equals the byte value, which callers rely on: substr(1, 254) is exactly the bytes 1 to
// 254. The counter is an int because an unsigned char could never reach 256.
std::string allBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
}

TEST(Base64, EncodesTheStandardVectors) {
    // The last row passes its length, since a string built from the bare literal would end before
    // the zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFF\xFE\0", 3), "//4A"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64Encode(plain), encoded) << plain;
        EXPECT_EQ(base64Decode(encoded), plain) << encoded;
    }
}

TEST(Base64, BreaksLinesAfterEvery76CharactersIncludingAFullLastLine) {
    // 57 bytes are 19 groups of three, and 19 times 4 gives 76 characters; the break follows even
    // though nothing comes after it.
    const std::string full(57, 'x');  // exactly one 76-character line
    const std::string line = base64Encode(full);
    ASSERT_EQ(line.size(), 78u);
    EXPECT_EQ(line.substr(76), "\r\n");

    const std::string more = base64Encode(std::string(58, 'x'));
    // The 58th byte opens a second line of one padded group, 4 characters, and such a short line
    // gets no break of its own.
    ASSERT_EQ(more.size(), 76u + 2 + 4);
    EXPECT_EQ(more.substr(76, 2), "\r\n");
    EXPECT_EQ(more.find('\r', 78), std::string::npos);

    const std::string two = base64Encode(std::string(114, 'x'));
    EXPECT_EQ(two.size(), 2u * 78);
    EXPECT_EQ(two.substr(76, 2), "\r\n");
    // The second line starts at 78, after the first break, so its own break is at 78 + 76 = 154.
    EXPECT_EQ(two.substr(154, 2), "\r\n");
}

TEST(Base64, DecodingSkipsCharactersOutsideTheAlphabetAndStopsAtPadding) {
    EXPECT_EQ(base64Decode("Zm9v\r\nYmFy"), "foobar");
    EXPECT_EQ(base64Decode(" Zm9v*Ym\tFy\n"), "foobar");
    EXPECT_EQ(base64Decode("Zg==Zm9v"), "f");
    EXPECT_EQ(base64Decode("Zm9vY"), "foo");  // a lone sixth of a group carries no byte
    // 512 bytes fill eight full lines and part of a ninth, so the decoder has to skip the breaks
    // the encoder wrote.
    const std::string bytes = allBytes() + allBytes();
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
}

// Worked by hand from the cipher's definition: key "Rax Tuv", offset 0x10.
//   'A' (65): (16 + 65) mod 255 = 81, 81 xor 'R' (82) = 0x03
//   'B' (66): (3 + 66) mod 255 = 69, 69 xor 'a' (97) = 0x24
TEST(VekCipher, KnownAnswerWithFixedOffset) {
    EXPECT_EQ(vekEncipher("AB", kDefaultVekKey, fixed(0x10)), "100324");
    EXPECT_EQ(vekDecipher("100324", kDefaultVekKey), "AB");
    EXPECT_EQ(vekDecipher("100324", "Rax Tuv"), "AB");
    // The first key letter is the same, so 'A' survives. Then 0x24 xor 'b' (98) = 70, less the
    // previous cipher byte 3, gives 67, which is 'C'.
    EXPECT_EQ(vekDecipher("100324", "Rbx"), "AC") << "a different key gives other bytes";
}

TEST(VekCipher, OutputIsUpperCaseHexOfTwoPlusTwoDigitsPerByte) {
    const std::string out = vekEncipher("hello, world", "k", fixed(0xAB));
    // The first pair of digits is the offset itself; the 12 bytes of text take 24 more.
    EXPECT_EQ(out.size(), 2u + 2 * 12);
    EXPECT_EQ(out.substr(0, 2), "AB");
    EXPECT_EQ(out.find_first_not_of("0123456789ABCDEF"), std::string::npos) << out;
    std::string lower = out;
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(vekDecipher(lower, "k"), "hello, world") << "lower-case digits are read too";
}

TEST(VekCipher, RoundTripsBytes1To254ForEveryOffsetAndKeyLength) {
    // Bytes 0 and 255 are left out because the sum modulo 255 cannot tell them apart; the next
    // test covers them. At 254 bytes the text is longer than any of the keys, so the key has to
    // repeat.
    const std::string bytes = allBytes().substr(1, 254);
    for (const std::string key : {"k", "kowd", "Rax Tuv", "\xFF\x01\x80"}) {
        for (int offset = 0; offset < 256; ++offset) {
            const std::string hex = vekEncipher(bytes, key, fixed(offset));
            ASSERT_EQ(vekDecipher(hex, key), bytes) << "key " << key << " offset " << offset;
        }
    }
}

TEST(VekCipher, ByteZeroAndByte255EncipherAlikeAndComeBackAs255) {
    // Adding 0 or 255 to offset 7 gives 7 modulo 255 either way. On the way back the difference to
    // the offset is 0, which is read as 255.
    for (const int offset : {0, 7, 254}) {
        const std::string zero = vekEncipher(std::string(1, '\0'), "kowd", fixed(offset));
        EXPECT_EQ(zero, vekEncipher("\xFF", "kowd", fixed(offset)));
        EXPECT_EQ(vekDecipher(zero, "kowd"), "\xFF");
    }
    // After an offset of 255 both come back as 0 instead.
    EXPECT_EQ(vekDecipher(vekEncipher("\xFF", "kowd", fixed(255)), "kowd"), std::string(1, '\0'));
}

TEST(VekCipher, EmptyInputGivesEmptyOutputWithoutDrawing) {
    EXPECT_EQ(vekEncipher("", "kowd", mustNotDraw()), "");
    TVekEncryption cipher(kDefaultVekKey, mustNotDraw());
    // Input is never set, so Execute has nothing to work on and must still clear the old result.
    // In the decryption below, empty input is accepted too, whereas vekDecipher throws on an empty
    // text.
    cipher.Output = "stale";
    cipher.Execute();
    EXPECT_EQ(cipher.Output, "");
    cipher.Action = TActionType::atDecryption;
    cipher.Execute();
    EXPECT_EQ(cipher.Output, "");
}

TEST(VekCipher, RejectsTextsThatAreNotCipherTexts) {
    // A cipher text needs the offset pair and at least one byte pair, so "AB" is too short, and an
    // odd length is refused. The space in "00 1" is not a digit, even though common number parsers
    // would skip it.
    for (const std::string bad : {"", "AB", "ABC", "ABCDE", "00ZZ", "0G12", "00 1", "+1234"}) {
        EXPECT_THROW(vekDecipher(bad, "kowd"), Error) << '"' << bad << '"';
    }
    try {
        vekDecipher("0012XY", "kowd");
        FAIL();
    } catch (const Error& e) {
        // Positions count characters from 1: in "0012XY" the bad pair starts at the fifth.
        EXPECT_THAT(e.what(), testing::HasSubstr("\"XY\" at position 5"));
    }
}

TEST(VekCipher, RejectsAnEmptyKeyAndAnOutOfRangeRandomValue) {
    // The key is repeated along the text, and an empty one has nothing to repeat.
    EXPECT_THROW(vekEncipher("a", "", fixed(0)), Error);
    EXPECT_THROW(vekDecipher("0011", ""), Error);
    EXPECT_THROW(TVekEncryption("", {}), Error);
    // 256 and -1 lie just outside what the two digits of the offset can hold.
    EXPECT_THROW(vekEncipher("a", "k", fixed(256)), Error);
    EXPECT_THROW(vekEncipher("a", "k", fixed(-1)), Error);
}

TEST(VekCipher, DefaultRandomSourceSpreadsOverAllOffsets) {
    RandomByteSource random = defaultRandomByteSource();
    std::set<int> seen;
    for (int i = 0; i < 5000; ++i) {
        const int v = random();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 255);
        seen.insert(v);
    }
    EXPECT_GT(seen.size(), 240u);  // 5000 uniform draws miss a value with probability ~1e-7
    std::set<std::string> outputs;
    // The offset is drawn anew at each call. Eight calls make it practically impossible that all
    // of them draw the same one.
    for (int i = 0; i < 8; ++i) outputs.insert(vekEncipher("same text", "kowd"));
    EXPECT_GT(outputs.size(), 1u) << "the same input gives a different output at each call";
}

TEST(VekEncryption, ExecuteUsesTheDefaultKeySettingWhenKeyIsEmpty) {
    TVekEncryption cipher(kDefaultVekKey, fixed(0x10));
    cipher.Input = "AB";
    cipher.Execute();
    EXPECT_EQ(cipher.Output, "100324");

    // Naming the default key outright must give the same result as leaving Key empty.
    cipher.Key = "Rax Tuv";
    cipher.Execute();
    EXPECT_EQ(cipher.Output, "100324");

    TVekEncryption other("Other", fixed(0x10));
    other.Input = "AB";
    other.Execute();
    EXPECT_NE(other.Output, "100324");
    other.Input = other.Output;
    other.Action = TActionType::atDecryption;
    other.Execute();
    EXPECT_EQ(other.Output, "AB");
}

TEST(VekEncryption, WorksOnTheCodePageBytesOfTexts) {
    const std::string text = "資料載入中,請稍候";
    TVekEncryption cipher(kDefaultVekKey, fixed(3));
    cipher.Key = "金鑰";
    cipher.Input = text;
    cipher.Execute();
    // The comma takes one byte and the eight Chinese characters two each, so 17 bytes become 36
    // digits. Counting UTF-8 bytes would give 25 and 52.
    EXPECT_EQ(cipher.Output.size(), 2 + 2 * encodeToCodePage(text).size());
    // The class converts both text and key to the code page, while vekEncipher takes bytes as they
    // are.
    EXPECT_EQ(cipher.Output, vekEncipher(encodeToCodePage(text), encodeToCodePage("金鑰"), fixed(3)));

    cipher.Input = cipher.Output;
    cipher.Action = TActionType::atDecryption;
    cipher.Execute();
    EXPECT_EQ(cipher.Output, text);
}

TEST(VekEncryption, FailureLeavesNoOldOutput) {
    TVekEncryption cipher;
    cipher.Action = TActionType::atDecryption;
    cipher.Input = "not hex";
    cipher.Output = "old result";
    EXPECT_THROW(cipher.Execute(), Error);
    // Output must be emptied before the input is checked, or a caller that catches the error could
    // take the old result for a new one.
    EXPECT_EQ(cipher.Output, "");
}

// "A" → Base64 "QQ==" → cipher with "kowd" at offset 0:
//   'Q' 81: 81 xor 'k' 107 = 0x3A;  'Q': (58 + 81) = 139 xor 'o' 111 = 0xE4
//   '=' 61: (228 + 61) mod 255 = 34 xor 'w' 119 = 0x55;  '=': (85 + 61) = 146 xor 'd' 100 = 0xF6
TEST(ParamCipher, KnownAnswer) {
    EXPECT_EQ(EncodeParam("A", kDefaultParamKey, fixed(0)), "003AE455F6");
    EXPECT_EQ(DecodeParam("003AE455F6"), "A");
    EXPECT_EQ(DecodeParam("003ae455f6", "kowd"), "A");
}

TEST(ParamCipher, RoundTripsAnyText) {
    // The empty text has to come back as well, although vekDecipher refuses one. "们" and the emoji
    // have no place in CP950, so this path must carry UTF-8 and not the code page.
    const std::string texts[] = {
        "",
        "2024/03/05 10:11:12",
        "CASE_NO,FORM_ID,DOC_NO",
        "ftps://user:pa ss@127.0.0.1:990/upload!@!line two\r\nthree",
        "資料載入中,請稍候 们 😀 é",
        std::string(200, 'z') + "尾",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(DecodeParam(EncodeParam(text)), text) << text;
        EXPECT_EQ(DecodeParam(EncodeParam(text, "other key"), "other key"), text) << text;
    }
}

TEST(ParamCipher, LongTextsCarryTheBase64LineBreakThroughTheCipher) {
    const std::string text(58, 'p');  // more than 57 bytes: two Base64 lines
    const std::string hex = EncodeParam(text, kDefaultParamKey, fixed(9));
    const std::string base64 = vekDecipher(hex, kDefaultParamKey);
    EXPECT_EQ(base64.substr(76, 2), "\r\n");
    // The 58 bytes become 76 + 2 + 4 = 82 Base64 characters, line break included, and so 166
    // digits.
    EXPECT_EQ(hex.size(), 2 + 2 * base64.size());
    EXPECT_EQ(DecodeParam(hex), text);
}

TEST(ParamCipher, WrongKeyOrDamagedTextNeverPassesAsTheOriginal) {
    const std::string text = "ftps://127.0.0.1:990 使用者";
    for (int offset : {0, 100, 255}) {
        const std::string hex = EncodeParam(text, "kowd", fixed(offset));
        for (const std::string key : {"kowe", "Rax Tuv", "k"}) {
            try {
                // A wrong key has two permitted outcomes, a different text or an EncodingError;
                // another exception type would fail the test.
                EXPECT_NE(DecodeParam(hex, key), text);
            } catch (const EncodingError&) {
                // reported as not UTF-8: fine
            }
        }
    }
    EXPECT_THROW(DecodeParam("00"), Error);
    EXPECT_THROW(DecodeParam("00ZZ"), Error);
    // Hex of bytes that decode to Base64 of invalid UTF-8 ("\xFF\xFE" = "//4=").
    EXPECT_THROW(DecodeParam(vekEncipher("//4=", "kowd", fixed(1))), EncodingError);
    // 0xC3 announces a second byte and "(" is not a continuation byte, so encoding checks its
    // input too.
    EXPECT_THROW(EncodeParam("\xC3("), EncodingError);
}

TEST(ParamCipher, Utf8Validation) {
    // The refused rows are two overlong forms of "/", a surrogate (U+D800), a value above
    // U+10FFFF, a character cut short, a lone continuation byte, and a byte that UTF-8 does not
    // use.
    const std::pair<std::string, bool> cases[] = {
        {"", true},          {"abc", true},           {"中文", true},          {"\xF0\x9F\x98\x80", true},
        {"\xC0\xAF", false}, {"\xE0\x80\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
        {"\xE4\xB8", false}, {"\x80", false},         {"\xFF", false},
    };
    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ(isValidUtf8(bytes), valid) << testing::PrintToString(bytes);
}

}  // namespace
}  // namespace qs
