// The hexadecimal text cipher; see vek_encryption.h for the format.
#include "support/vek_encryption.h"

#include <memory>
#include <random>

#include "support/error.h"

namespace qs {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes exactly two digits from the low eight bits; vekDecipher relies on this fixed width to
// find its pairs.
void appendHexByte(std::string& out, unsigned value) {
    out.push_back(kHexDigits[value >> 4 & 0xF]);
    out.push_back(kHexDigits[value & 0xF]);
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Both cipher directions read key[0] for the first byte, so an empty key has to be stopped before
// their loops.
void requireKey(std::string_view key) {
    if (key.empty()) throw Error("cipher key must not be empty");
}

}  // namespace

RandomByteSource defaultRandomByteSource() {
    // Shared state so that copies of the source keep drawing from one stream.
    struct State {
        std::mt19937 engine{std::random_device{}()};
        std::uniform_int_distribution<int> byte{0, 255};
    };
    auto state = std::make_shared<State>();
    return [state] { return state->byte(state->engine); };
}

std::string vekEncipher(std::string_view bytes, std::string_view key, const RandomByteSource& random) {
    requireKey(key);
    // Comes after the key check, so an empty key throws even when there is nothing to encipher.
    if (bytes.empty()) return {};
    const int drawn = random ? random() : defaultRandomByteSource()();
    // A caller's source may return any int, but the start value has to fit the two digits written
    // for it.
    if (drawn < 0 || drawn > 255) {
        throw Error("cipher random source returned " + std::to_string(drawn) + ", expected 0..255");
    }
    unsigned offset = static_cast<unsigned>(drawn);
    std::string out;
    out.reserve(2 + 2 * bytes.size());
    appendHexByte(out, offset);
    std::size_t p = 0;
    for (const char c : bytes) {
        const unsigned k = static_cast<unsigned char>(key[p]);
        p = p + 1 == key.size() ? 0 : p + 1;
        // With start value 16, key byte 0x41 and text byte 97, the sum 113 (0x71) XOR 0x41 gives
        // 0x30, so the output is "1030". That 0x30 then becomes the offset for the next byte,
        // making each pair depend on those before it.
        const unsigned v = ((offset + static_cast<unsigned char>(c)) % 255) ^ k;
        appendHexByte(out, v);
        offset = v;
    }
    return out;
}

std::string vekDecipher(std::string_view hex, std::string_view key) {
    requireKey(key);
    // Two digits hold the start value and two the first byte. vekEncipher turns empty text into an
    // empty result, which is refused here, so DecodeParam and Execute handle empty input
    // themselves.
    if (hex.size() < 4) {
        throw Error("cannot decipher \"" + std::string(hex) +
                    "\": a cipher text has at least four hexadecimal digits");
    }
    if (hex.size() % 2 != 0) {
        throw Error("cannot decipher a text of " + std::to_string(hex.size()) +
                    " characters: a cipher text has an even number of hexadecimal digits");
    }
    // Reads the two digits at `i`; the even length checked above keeps i + 1 inside the text. The
    // position in the message counts from 1.
    auto pairAt = [&](std::size_t i) -> unsigned {
        const int hi = hexDigitValue(hex[i]);
        const int lo = hexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            throw Error("cannot decipher: \"" + std::string(hex.substr(i, 2)) + "\" at position " +
                        std::to_string(i + 1) + " is not a hexadecimal number");
        }
        return static_cast<unsigned>(hi << 4 | lo);
    };
    unsigned offset = pairAt(0);
    std::string out;
    out.reserve(hex.size() / 2 - 1);
    std::size_t p = 0;
    for (std::size_t i = 2; i < hex.size(); i += 2) {
        const unsigned c = pairAt(i);
        const unsigned k = static_cast<unsigned char>(key[p]);
        p = p + 1 == key.size() ? 0 : p + 1;
        const unsigned t = c ^ k;
        // t is (offset + byte) mod 255: undo the addition, wrapping below zero
        // by 255 (t > offset only when no wrap happened).
        const unsigned byte = t > offset ? t - offset : 255 + t - offset;
        out.push_back(static_cast<char>(byte));
        // The next byte was chained to the cipher value, not to the plain one, so `c` is carried
        // on.
        offset = c;
    }
    return out;
}

TVekEncryption::TVekEncryption(std::string defaultKey, RandomByteSource random, std::string codePage)
    : random_(std::move(random)), codePage_(std::move(codePage)) {
    // Goes through the setter so that an empty default key is refused at construction too.
    setDefaultKey(std::move(defaultKey));
}

void TVekEncryption::setDefaultKey(std::string key) {
    // Checked before the assignment, so a refused key leaves the previous default in place.
    requireKey(key);
    defaultKey_ = std::move(key);
}

void TVekEncryption::Execute() {
    // Cleared first, so that empty input or an exception leaves no result from an earlier run.
    Output.clear();
    if (Input.empty()) return;
    // A non-empty Key takes precedence over the default. The key is converted to the code page in
    // both directions, so that the same bytes are used to encipher and to decipher.
    const std::string key = encodeToCodePage(Key.empty() ? defaultKey_ : Key, codePage_);
    if (Action == TActionType::atEncryption) {
        Output = vekEncipher(encodeToCodePage(Input, codePage_), key, random_);
    } else {
        // Input is hexadecimal text here and goes in unconverted; only the deciphered bytes are in
        // the code page.
        Output = decodeFromCodePage(vekDecipher(Input, key), codePage_);
    }
}

}  // namespace qs
