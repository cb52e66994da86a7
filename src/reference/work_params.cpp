/*
 * Converts the name and content pairs of the parameter table into a WorkParams value, and lists
 * such a value again for display. ReadWorkParams goes through the rows once, starting from the
 * built-in values, and either hands a recognised content to a small converter or copies it as
 * text. The converters differ in how they treat empty or unreadable content: most fall back to a
 * fixed value, while readInt can leave the field as it was. Bad content raises no error, and no
 * state outlives a call.
 */
#include "reference/work_params.h"

#include <charconv>
#include <optional>

#include "support/text.h"

namespace qs {
namespace {

std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // A carriage return is cut at the end only, so "300\r" still reads as 300.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A whole decimal number with an optional sign; nullopt otherwise.
std::optional<int> parseInt(std::string_view text) {
    text = trimSpaces(text);
    // from_chars accepts a leading minus but not a plus, so the plus has to go first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters, so "12px" is no number; a value too large for int
    // arrives as an error in ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Nothing is trimmed: "y" and "Y" are true, but "YES", " Y" and empty content are false. An empty
// SCAN_DUPLEX row therefore turns off a setting whose built-in value is on.
bool yes(std::string_view text) {
    return AsciiUppered(text) == "Y";
}

// Integer content where an empty text gives `emptyValue`; a text that is not
// a number leaves the current value.
void readInt(std::string_view text, int emptyValue, int& target) {
    // For SCAN_DPI, called with 300: "" gives 300, "200" gives 200, and "abc" keeps what an
    // earlier row or the built-in value left.
    if (trimSpaces(text).empty()) {
        target = emptyValue;
        return;
    }
    if (auto v = parseInt(text)) target = *v;
}

// Brightness and contrast: empty or out of -255 … 255 gives 0.
int readLevel(std::string_view text) {
    auto v = parseInt(text);
    // Values out of range drop to 0 and are not clamped: "255" stays 255, "256" gives 0.
    if (!v || *v >= 256 || *v < -255) return 0;
    return *v;
}

std::string yn(bool b) {
    return b ? "Y" : "N";
}

}  // namespace

std::vector<std::string> SplitCommaList(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        // The last item has no comma after it, so the end of the text closes it and the next start
        // ends the loop. "A,,B" gives "A" at 0, nothing at 2 and "B" at 3.
        if (comma == std::string_view::npos) comma = text.size();
        if (comma > start) items.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

std::vector<std::string> WorkParams::NoSaveFormIDs() const {
    return SplitCommaList(NO_SAVE_FORM_ID);
}
std::vector<std::string> WorkParams::GuideFormIDs() const {
    return SplitCommaList(GUIDEFORMID);
}
std::vector<std::string> WorkParams::DivPageFormIDs() const {
    return SplitCommaList(DIVPAGEFORMID);
}

WorkParams ReadWorkParams(const std::vector<std::pair<std::string, std::string>>& rows) {
    WorkParams p;
    ScanParamDefaults& s = p.Scan;
    for (const auto& [name, value] : rows) {
        if (name == "SCAN_BLANKDEL_USE") {
            s.BlankDelete = yes(value);
        } else if (name == "SCAN_BLANKDEL_SIZE") {
            readInt(value, 0, s.BlankSize);
        } else if (name == "SCAN_REVERSE") {
            s.Reverse = yes(value);
        } else if (name == "SCAN_BOARDCLEAR") {
            s.BoardClear = yes(value);
        } else if (name == "SCAN_DPI") {
            readInt(value, 300, s.DPI);
        } else if (name == "SCAN_DUPLEX") {
            s.Duplex = yes(value);
        } else if (name == "SCAN_ROTATE_MODE") {
            // The content is compared untrimmed, so " 1", empty or unknown content gives 0
            // degrees.
            s.Rotate = value == "1" ? 270 : value == "2" ? 180 : value == "3" ? 90 : 0;
        } else if (name == "SCAN_DESKEW") {
            s.Deskew = yes(value);
        } else if (name == "SCAN_IMGSET_USE") {
            s.ImgSetUse = yes(value);
        } else if (name == "SCAN_BRIGHT") {
            s.Bright = readLevel(value);
        } else if (name == "SCAN_CONTRAST") {
            s.Contrast = readLevel(value);
        } else if (name == "SCAN_SHOW_MODE") {
            // The built-in 2 survives only without such a row; empty or unknown content gives 0.
            s.ShowMode = value == "1" ? 1 : value == "2" ? 2 : 0;
        } else if (name == "CASE_IN_TIME") {
            p.CASE_IN_TIME = value;
        } else if (name == "SCAN_HINT") {
            p.SCAN_HINT = value;
        } else if (name == "NO_SAVE_FORM_ID") {
            p.NO_SAVE_FORM_ID = value;
        } else if (name == "LOCAL_PATH") {
            p.LOCAL_PATH = value;
        } else {
            // Reached only when no exact name matched; "scan_dpi" ends up here too, matches
            // nothing and is ignored.
            const std::string upper = AsciiUppered(name);
            if (upper == "FILE_COMPRESSION") {
                // A quality that is not a number in 1 … 100 would make every
                // grey page unwritable: the built-in quality stays instead.
                auto v = parseInt(value);
                p.FILE_COMPRESSION = (v && *v >= 1 && *v <= 100) ? *v : kDefaultJpegQuality;
            } else if (upper == "MAX_UPLOAD_SIZE") {
                p.MAX_UPLOAD_SIZE = value;
            } else if (upper == "GUIDEFORMID") {
                p.GUIDEFORMID = value;
            } else if (upper == "DIVPAGEFORMID") {
                p.DIVPAGEFORMID = value;
            }
        }
    }
    return p;
}

// Values appear as stored, not as the table wrote them: a SCAN_ROTATE_MODE content of "1" is
// listed as 270, which ReadWorkParams would read back as 0.
std::vector<std::pair<std::string, std::string>> WorkParams::Listing() const {
    const ScanParamDefaults& s = Scan;
    return {
        {"SCAN_BLANKDEL_USE", yn(s.BlankDelete)},
        {"SCAN_BLANKDEL_SIZE", std::to_string(s.BlankSize)},
        {"SCAN_REVERSE", yn(s.Reverse)},
        {"SCAN_BOARDCLEAR", yn(s.BoardClear)},
        {"SCAN_DPI", std::to_string(s.DPI)},
        {"SCAN_DUPLEX", yn(s.Duplex)},
        {"SCAN_ROTATE_MODE", std::to_string(s.Rotate)},
        {"SCAN_DESKEW", yn(s.Deskew)},
        {"SCAN_IMGSET_USE", yn(s.ImgSetUse)},
        {"SCAN_BRIGHT", std::to_string(s.Bright)},
        {"SCAN_CONTRAST", std::to_string(s.Contrast)},
        {"SCAN_SHOW_MODE", std::to_string(s.ShowMode)},
        {"CASE_IN_TIME", CASE_IN_TIME},
        {"SCAN_HINT", SCAN_HINT},
        {"NO_SAVE_FORM_ID", NO_SAVE_FORM_ID},
        {"LOCAL_PATH", LOCAL_PATH},
        {"GUIDEFORMID", GUIDEFORMID},
        {"DIVPAGEFORMID", DIVPAGEFORMID},
        {"FILE_COMPRESSION", std::to_string(FILE_COMPRESSION)},
        {"MAX_UPLOAD_SIZE", MAX_UPLOAD_SIZE},
    };
}

}  // namespace qs
