// Code 128 from run widths.
//
// Module sizes come from the start and stop symbols, whose widths are known:
// the bar module u from the first two bars and the last four (3 + 8 = 11
// modules), the space module v from the first three spaces and the last
// three. The stop's spaces are 5 modules; the start's are 7 for code sets A
// and B and 5 for code set C, so v is the sum over 12 modules, or over 10
// once the start has been recognised as code set C (over 12 a 3-module space
// of a code set C line would come out as 4 and the line would never read).
// Every symbol is then six module counts looked up in the symbol table; the
// stop ends the line and the symbol before it is the check symbol.
//
// The texts are this system's own: code sets A and B write control symbols
// and function symbols by name ("NUL", "FNC1", "FNC 4"), code set C writes
// its values in decimal. The switching symbols CODE A, CODE B and CODE C
// change the code set of the symbols after them and SHIFT that of the next
// one; they add no text (printers switch to code set C for runs of digits,
// and a reading that kept the old set would turn those digits into other
// characters).
#include "imaging/barcode/code128.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qs::barcode {
namespace {

// Module widths of symbol values 0 .. 105 (103 .. 105 are the starts).
constexpr std::array<const char*, 106> kPatterns = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232"};

constexpr int kSymbolCount = 103;  // data and function symbols 0 .. 102
constexpr int kNoSymbol = -1;
constexpr int kStopKey = -2;

// A pattern of six counts 1..4 as a 12-bit key, two bits per count.
constexpr int PatternKey(const int* m) {
    int key = 0;
    for (int i = 0; i < 6; ++i) {
        if (m[i] < 1 || m[i] > 4) return -1;
        key = (key << 2) | (m[i] - 1);
    }
    return key;
}

struct KeyTable {
    std::array<std::int16_t, 4096> value{};
    KeyTable() {
        value.fill(kNoSymbol);
        for (int v = 0; v < kSymbolCount; ++v)
            value[static_cast<std::size_t>(KeyFor(kPatterns[v]))] = static_cast<std::int16_t>(v);
        value[static_cast<std::size_t>(KeyFor("233111"))] = kStopKey;
    }
    static int KeyFor(const char* p) {
        int m[6];
        for (int i = 0; i < 6; ++i) m[i] = p[i] - '0';
        return PatternKey(m);
    }
};

const KeyTable& Keys() {
    static const KeyTable table;
    return table;
}

constexpr std::array<const char*, 32> kControlNames = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                                       "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                                       "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                                       "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

enum class CodeSet { A, B, C };

void AppendSymbolText(CodeSet set, int v, std::string& out) {
    if (set == CodeSet::C) {
        if (v < 10) out += '0';
        out += std::to_string(v);
        return;
    }
    if (v == 0) return;  // no character
    if (v <= 63) {
        out += static_cast<char>(v + 32);
        return;
    }
    if (v <= 95) {
        if (set == CodeSet::A)
            out += kControlNames[static_cast<std::size_t>(v - 64)];
        else if (v == 95)
            out += "del";
        else
            out += static_cast<char>(v + 32);
        return;
    }
    switch (v) {
        case 96:
            out += "FNC3";
            return;
        case 97:
            out += "FNC2";
            return;
        case 98:
            out += "SHIFT";
            return;
        case 99:
            out += "CODE C";
            return;
        case 100:
            out += set == CodeSet::A ? "CODE B" : "FNC 4";
            return;
        case 101:
            out += set == CodeSet::A ? "FNC 4" : "CODE A";
            return;
        default:
            out += "FNC1";
            return;
    }
}

enum class SymbolRole { Text, ToA, ToB, ToC, Shift };

SymbolRole RoleOf(CodeSet set, int v) {
    if (set == CodeSet::C) return v == 100 ? SymbolRole::ToB : v == 101 ? SymbolRole::ToA : SymbolRole::Text;
    if (v == 98) return SymbolRole::Shift;
    if (v == 99) return SymbolRole::ToC;
    if (v == 100 && set == CodeSet::A) return SymbolRole::ToB;
    if (v == 101 && set == CodeSet::B) return SymbolRole::ToA;
    return SymbolRole::Text;
}

int SpaceModules(int width, double v) {
    int m = static_cast<int>(std::nearbyint(width / v));
    if (m == 0 && width > 0) m = 1;
    return m > 4 ? 4 : m;
}

}  // namespace

const char* Code128Pattern(int value) {
    if (value < 0 || value >= static_cast<int>(kPatterns.size())) return nullptr;
    return kPatterns[static_cast<std::size_t>(value)];
}

bool DecodeCode128(const int* bars, const int* spaces, int n, std::string& text) {
    if (n < 9 || n % 3 != 0) return false;
    const double barSum =
        static_cast<double>(bars[0]) + bars[1] + bars[n - 3] + bars[n - 2] + bars[n - 1] + bars[n];
    const double spaceSum = static_cast<double>(spaces[0]) + spaces[1] + spaces[2] + spaces[n - 3] +
                            spaces[n - 2] + spaces[n - 1];
    if (barSum <= 0 || spaceSum <= 0) return false;
    const double u = barSum / 11.0;
    double v = spaceSum / 12.0;

    auto barModules = [&](int i) { return static_cast<int>(std::nearbyint(bars[i] / u)); };

    int start[6] = {barModules(0), SpaceModules(spaces[0], v), barModules(1), SpaceModules(spaces[1], v),
                    barModules(2), SpaceModules(spaces[2], v)};
    CodeSet set;
    int startValue;
    const int startKey = PatternKey(start);
    if (startKey == KeyTable::KeyFor(kPatterns[kCode128StartA])) {
        set = CodeSet::A;
        startValue = kCode128StartA;
    } else if (startKey == KeyTable::KeyFor(kPatterns[kCode128StartB])) {
        set = CodeSet::B;
        startValue = kCode128StartB;
    } else if (startKey == KeyTable::KeyFor(kPatterns[kCode128StartC])) {
        set = CodeSet::C;
        startValue = kCode128StartC;
        v = spaceSum / 10.0;  // start C holds 5 space modules, not 7
    } else {
        return false;
    }

    const KeyTable& keys = Keys();
    std::vector<int> values;
    values.reserve(static_cast<std::size_t>(n / 3));
    for (int i = 3; i < n; i += 3) {
        const int m[6] = {barModules(i),     SpaceModules(spaces[i], v),
                          barModules(i + 1), SpaceModules(spaces[i + 1], v),
                          barModules(i + 2), SpaceModules(spaces[i + 2], v)};
        const int key = PatternKey(m);
        if (key < 0) return false;
        const int value = keys.value[static_cast<std::size_t>(key)];
        if (value == kNoSymbol) return false;
        if (value == kStopKey) {
            if (values.empty()) return false;  // no check symbol
            const int check = values.back();
            values.pop_back();
            long sum = startValue;
            for (std::size_t j = 0; j < values.size(); ++j) sum += static_cast<long>(j + 1) * values[j];
            if (sum % 103 != check) return false;
            text.clear();
            CodeSet current = set;
            bool shifted = false;
            for (int val : values) {
                const CodeSet now = shifted ? (current == CodeSet::A ? CodeSet::B : CodeSet::A) : current;
                shifted = false;
                const SymbolRole role = RoleOf(now, val);
                if (role == SymbolRole::ToA)
                    current = CodeSet::A;
                else if (role == SymbolRole::ToB)
                    current = CodeSet::B;
                else if (role == SymbolRole::ToC)
                    current = CodeSet::C;
                else if (role == SymbolRole::Shift)
                    shifted = true;
                else
                    AppendSymbolText(now, val, text);
            }
            return true;
        }
        values.push_back(value);
    }
    return false;  // no stop
}

}  // namespace qs::barcode
