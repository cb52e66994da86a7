// Code 128 from run widths.
//
// Every symbol is classified by its edge-to-similar-edge distances: the
// width of a bar plus the following space and of a space plus the following
// bar, four of them per symbol, each measured in modules against the
// symbol's own width (always 11 modules). Print gain moves both edges of a
// bar by the same amount, so these sums do not change with it, and the
// symbol's own width absorbs modules that are not whole pixels and a scale
// that drifts along the line. The start symbol names the code set; the stop
// ends the line and the symbol before it is the check symbol.
//
// The texts are this system's own: code sets A and B write control symbols
// and function symbols by name ("NUL", "FNC1", "FNC 4"), code set C writes
// its values in decimal. The switching symbols CODE A, CODE B and CODE C
// change the code set of the symbols after them and SHIFT that of the next
// one; they add no text (printers switch to code set C for runs of digits,
// and a reading that kept the old set would turn those digits into other
// characters).
#include "imaging/barcode/code128.h"

#include <algorithm>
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

constexpr int kNoSymbol = -1;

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

// The text of the data symbols read in code set `set` (the start's).
std::string TextOfValues(CodeSet set, const std::vector<int>& values) {
    std::string text;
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
    return text;
}

// Edge-to-similar-edge classification. A symbol's six elements e0 .. e5
// span 11 modules; the four sums e0+e1, e1+e2, e2+e3, e3+e4 in modules
// (2 .. 7 each) name the symbol. The sums leave one degree of freedom
// (moving one module alternately between bars and spaces), which the
// symbology closes by giving every symbol an even number of bar modules,
// so the four sums alone are unique over the 106 symbols and the stop.
constexpr int kEdgeStop = 106;

struct EdgeTable {
    std::array<std::int8_t, 1296> value{};
    EdgeTable() {
        value.fill(kNoSymbol);
        for (int v = 0; v <= kEdgeStop; ++v) {
            const char* p = v < kEdgeStop ? kPatterns[static_cast<std::size_t>(v)] : "233111";
            int key = 0;
            for (int j = 0; j < 4; ++j) key = key * 6 + (p[j] - '0') + (p[j + 1] - '0') - 2;
            value[static_cast<std::size_t>(key)] = static_cast<std::int8_t>(v);
        }
    }
};

const EdgeTable& EdgeKeys() {
    static const EdgeTable table;
    return table;
}

// The symbol whose six elements start at e, or kNoSymbol; `worst` keeps the
// largest distance of a sum from its whole number of modules. The module is
// measured over `symbols` symbols of 11 modules starting at `span` (e itself
// when 1): a symbol's width in whole pixels is off by up to a pixel, which
// at 2 pixels a module moves a sum by up to a third of a module; over three
// symbols the error is a third of that, while a scale that drifts along the
// line still changes little within them.
int ClassifyByEdges(const double* e, const double* span, int symbols, double& worst, double& moduleWidth) {
    const double own = e[0] + e[1] + e[2] + e[3] + e[4] + e[5];
    double width = 0;
    for (int k = 0; k < 6 * symbols; ++k) width += span[k];
    if (!(own > 0) || !(width > 0)) return kNoSymbol;
    const double scale = 11.0 * symbols / width;
    int key = 0;
    double local = 0;
    for (int j = 0; j < 4; ++j) {
        const double t = (e[j] + e[j + 1]) * scale;
        const double r = std::nearbyint(t);
        if (r < 2 || r > 7) return kNoSymbol;
        local = std::max(local, std::fabs(t - r));
        key = key * 6 + static_cast<int>(r) - 2;
    }
    const int v = EdgeKeys().value[static_cast<std::size_t>(key)];
    if (v != kNoSymbol) worst = std::max(worst, local);
    moduleWidth = own / 11.0;
    return v;
}
}  // namespace

const char* Code128Pattern(int value) {
    if (value < 0 || value >= static_cast<int>(kPatterns.size())) return nullptr;
    return kPatterns[static_cast<std::size_t>(value)];
}

bool DecodeCode128(const int* bars, const int* spaces, int n, std::string& text) {
    if (n < 9) return false;
    std::vector<double> elements;
    elements.reserve(static_cast<std::size_t>(2 * n + 1));
    for (int i = 0; i < n; ++i) {
        elements.push_back(bars[i]);
        elements.push_back(spaces[i]);
    }
    elements.push_back(bars[n]);
    Code128Reading reading;
    if (!DecodeCode128Elements(elements.data(), static_cast<int>(elements.size()), reading)) return false;
    text = reading.text;
    return true;
}

bool DecodeCode128Elements(const double* e, int count, Code128Reading& reading) {
    std::vector<int> values;
    for (int p = 0; p + 6 <= count; p += 2) {
        double worst = 0, module = 0;
        const int start = ClassifyByEdges(e + p, e + p, 1, worst, module);
        if (start < kCode128StartA || start > kCode128StartC) continue;
        values.clear();
        for (int q = p + 6; q + 6 <= count; q += 6) {
            // The symbol with its neighbours: the one before (the start or
            // a data symbol) and the one after (a data symbol or the stop)
            // when the line holds it.
            const int v = q + 12 <= count ? ClassifyByEdges(e + q, e + q - 6, 3, worst, module)
                                          : ClassifyByEdges(e + q, e + q - 6, 2, worst, module);
            if (v == kNoSymbol || (v >= kCode128StartA && v < kEdgeStop)) break;
            if (v != kEdgeStop) {
                values.push_back(v);
                continue;
            }
            // The stop: its final bar (2 modules) must follow, and the
            // symbol before it is the check symbol.
            if (q + 6 >= count || values.empty()) break;
            const double finalBar = e[q + 6] / module;
            if (finalBar < 1.0 || finalBar > 3.5) break;
            const int check = values.back();
            values.pop_back();
            long sum = start;
            for (std::size_t j = 0; j < values.size(); ++j) sum += static_cast<long>(j + 1) * values[j];
            if (sum % 103 != check) break;
            const CodeSet set = start == kCode128StartA   ? CodeSet::A
                                : start == kCode128StartB ? CodeSet::B
                                                          : CodeSet::C;
            reading.text = TextOfValues(set, values);
            reading.worstDeviation = worst;
            return true;
        }
    }
    return false;
}

}  // namespace qs::barcode
