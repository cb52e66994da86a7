// Base64 (RFC 2045). Encoding works on groups of three bytes, four output
// characters each; line breaks are inserted after every 19 groups (76
// characters). Decoding keeps a 24-bit accumulator and ignores characters
// outside the alphabet, as MIME readers do.
#include "support/base64.h"

#include <array>
#include <cstdint>

namespace qs {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLineLength = 76;  // characters per line (RFC 2045)
constexpr int kNotInAlphabet = -1;

constexpr std::array<int8_t, 256> makeDecodeTable() {
    std::array<int8_t, 256> table{};
    // A zeroed table would read every foreign character as "A", whose value is 0, so all entries
    // are first marked as outside the alphabet.
    for (auto& v : table) v = kNotInAlphabet;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr auto kDecodeTable = makeDecodeTable();

}  // namespace

std::string base64Encode(std::string_view bytes) {
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, padding included.
    const std::size_t chars = (bytes.size() + 2) / 3 * 4;
    std::string out;
    out.reserve(chars + chars / kLineLength * 2);
    std::size_t lineChars = 0;
    auto put = [&](char c) {
        out.push_back(c);
        // The counter leaves out the CR LF itself and runs on through the padded last group, so
        // that group can complete a line too.
        if (++lineChars == kLineLength) {
            out += "\r\n";
            lineChars = 0;
        }
    };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts through unsigned char stop a byte of 0x80 or more from being sign-extended
        // over the other bytes of the group.
        const uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                               static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                               static_cast<unsigned char>(bytes[i + 2]);
        put(kAlphabet[group >> 18 & 63]);
        put(kAlphabet[group >> 12 & 63]);
        put(kAlphabet[group >> 6 & 63]);
        put(kAlphabet[group & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left, and the missing low bits stay zero. The single byte "M"
        // (0x4D) gives the values 19 and 16, thus "TQ==".
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        put(kAlphabet[group >> 18 & 63]);
        put(kAlphabet[group >> 12 & 63]);
        put(rest == 2 ? kAlphabet[group >> 6 & 63] : '=');
        put('=');
    }
    return out;
}

std::string base64Decode(std::string_view text) {
    std::string out;
    // The extra 2 covers an unpadded last group, which yields at most two bytes.
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') break;
        const int v = kDecodeTable[static_cast<unsigned char>(c)];
        // Skipped before counting, so a line break inside a group does not shift its bits.
        if (v == kNotInAlphabet) continue;
        group = group << 6 | static_cast<uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<char>(group >> 16 & 0xFF));
            out.push_back(static_cast<char>(group >> 8 & 0xFF));
            out.push_back(static_cast<char>(group & 0xFF));
            group = 0;
            count = 0;
        }
    }
    // Two characters hold 12 bits, of which the low 4 are filler: "TQ" gives 19 * 64 + 16 = 1232,
    // and 1232 >> 4 is 77, "M". Three characters hold 18 bits: two bytes and 2 filler bits.
    if (count == 2) {
        out.push_back(static_cast<char>(group >> 4 & 0xFF));
    } else if (count == 3) {
        out.push_back(static_cast<char>(group >> 10 & 0xFF));
        out.push_back(static_cast<char>(group >> 2 & 0xFF));
    }
    return out;
}

}  // namespace qs
