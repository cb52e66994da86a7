// INI files read and written key by key. The file is kept as its list of
// lines; a write changes, adds or removes single lines and puts the rest back
// as it was, so comments, blank lines, unknown sections and their order stay.
#include "support/ini_file.h"

#include <charconv>
#include <utility>

#include "support/atomic_file.h"
#include "support/error.h"
#include "support/list_file.h"
#include "support/name_resolver.h"
#include "support/text.h"

namespace qs {
namespace {

// How the file was stored, so that a rewrite keeps it.
enum class Stored { CodePage, Utf8Bom, Utf16LeBom, Utf16BeBom };

// A file in memory between load and save. The path is the resolved one, so a rewrite goes to the
// same file that was read. A missing file keeps the defaults: no lines, stored in the code page.
struct Document {
    std::filesystem::path path;  // resolved without regard to case
    bool exists = false;
    Stored stored = Stored::CodePage;
    std::vector<std::string> lines;
};

// The section name when `line` is a section line.
bool sectionOf(std::string_view line, std::string_view& name) {
    // The name is a view into `line` and lives only as long as that text. Anything after "]" is
    // ignored, so "[ Main ] x" gives "Main". Without a "]" the rest of the line is the name.
    std::string_view t = Trim(line);
    if (t.empty() || t[0] != '[') return false;
    size_t close = t.find(']');
    name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return true;
}

// The key and value when `line` is a key line (comments start with ';').
bool keyOf(std::string_view line, std::string_view& key, std::string_view* value = nullptr) {
    // The first "=" divides the line, so "a = b=c" gives the key "a" and the value "b=c". Lines
    // without "=" aren't keys, yet they stay in the document and are written back.
    std::string_view t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(t.substr(0, eq));
    if (value) *value = Trim(t.substr(eq + 1));
    return true;
}

bool same(std::string_view a, std::string_view b) {
    return sameNameIgnoringCase(std::string(a), std::string(b));
}

// The base of every read and write. A file that can't be read gives an empty document rather than
// an error, so reads return their defaults and a write starts a new file. Text that can't be
// decoded throws, with the path added to the message.
Document load(const std::filesystem::path& file, const std::string& codePage) {
    Document doc;
    doc.path = resolveName(file.parent_path(), file.filename().string());
    std::string bytes;
    if (!readFileBytes(doc.path, bytes)) return doc;
    doc.exists = true;
    // The mark is only noted here for save(). Comparing from position 0 is valid for files shorter
    // than the mark too, even for an empty one.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        doc.stored = Stored::Utf8Bom;
    } else if (bytes.compare(0, 2, "\xFF\xFE") == 0) {
        doc.stored = Stored::Utf16LeBom;
    } else if (bytes.compare(0, 2, "\xFE\xFF") == 0) {
        doc.stored = Stored::Utf16BeBom;
    }
    try {
        doc.lines = splitLines(decodeFileText(bytes, codePage));
    } catch (const EncodingError& e) {
        throw EncodingError("cannot read \"" + doc.path.string() + "\": " + e.what());
    }
    return doc;
}

// The text is encoded completely before the file is replaced, so a character the code page can't
// hold throws while the old file is still in place. The marks put in front must match those load()
// tests for.
void save(const Document& doc, const std::string& codePage) {
    std::string text;
    for (const auto& line : doc.lines) text += line + "\r\n";
    std::string bytes;
    try {
        switch (doc.stored) {
            case Stored::CodePage:
                bytes = encodeToCodePage(text, codePage);
                break;
            case Stored::Utf8Bom:
                bytes = "\xEF\xBB\xBF" + encodeToCodePage(text, "UTF-8");
                break;
            case Stored::Utf16LeBom:
                bytes = "\xFF\xFE" + encodeToCodePage(text, "UTF-16LE");
                break;
            case Stored::Utf16BeBom:
                bytes = "\xFE\xFF" + encodeToCodePage(text, "UTF-16BE");
                break;
        }
    } catch (const EncodingError& e) {
        throw EncodingError("cannot write \"" + doc.path.string() + "\": " + e.what());
    }
    writeFileAtomic(doc.path, bytes);
}

// Line range of the first section with that name: [header, end).
struct Range {
    size_t header = 0, end = 0;
    bool found = false;
};

// For the lines "[A]", "x=1", "", "[B]" the section A has header 0 and end 3. Any section line
// closes the range, even one that repeats the name, so a second "[A]" isn't part of it.
Range findSection(const Document& doc, std::string_view section) {
    Range r;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        std::string_view name;
        if (!sectionOf(doc.lines[i], name)) continue;
        if (r.found) {
            r.end = i;
            return r;
        }
        if (same(name, section)) {
            r.header = i;
            r.found = true;
        }
    }
    r.end = doc.lines.size();
    return r;
}

// Index of the key's line in the section, or npos.
size_t findKey(const Document& doc, const Range& r, std::string_view key, std::string_view* value = nullptr) {
    if (!r.found) return std::string::npos;
    // The first match wins. `value` is also set by key lines passed on the way, so it means
    // something only when an index is returned, and it points into the document's lines.
    for (size_t i = r.header + 1; i < r.end; ++i) {
        std::string_view k;
        if (keyOf(doc.lines[i], k, value) && same(k, key)) return i;
    }
    return std::string::npos;
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Refuses whatever would read back as something else: a "]" would cut the section name short, an
// "=" would move the end of the key, and a line break would make extra lines. It runs before the
// file is opened, so a refused write changes nothing.
void checkWritable(const std::filesystem::path& file, std::string_view section, std::string_view key,
                   std::string_view value) {
    auto refuse = [&](const std::string& why) {
        throw Error("cannot write \"" + file.string() + "\" [" + std::string(section) + "] " +
                    std::string(key) + ": " + why);
    };
    if (Trim(section).empty() || hasLineBreak(section) || section.find(']') != std::string_view::npos)
        refuse("the section name is empty or contains \"]\" or a line break");
    // The test for an empty key must come first, since the later ones look at its first character.
    if (Trim(key).empty() || hasLineBreak(key) || key.find('=') != std::string_view::npos ||
        Trim(key)[0] == ';' || Trim(key)[0] == '[')
        refuse("the key is empty, starts with \";\" or \"[\", or contains \"=\" or a line break");
    if (hasLineBreak(value)) refuse("the value contains a line break");
}

// Accepts an optional sign, then decimal digits, or hexadecimal ones after "$" or "0x": "-$10"
// gives -16 and "0x1F" gives 31. `out` is set only on success.
bool parseInteger(std::string_view s, long long& out) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 1 && s[0] == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // The sign is already taken, so a second one, as in "+-5" or "$-5", is refused.
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    unsigned long long magnitude = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    // Digits must reach the end of the text: "12a" stops at "a" and fails, as does a number too
    // large for 64 bits.
    if (ec != std::errc() || ptr != s.data() + s.size()) return false;
    // The negative side reaches one further. For -9223372036854775808 the unsigned subtraction
    // below wraps to the same bit pattern, which the cast turns into the lowest long long.
    const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    if (magnitude > limit) return false;
    out = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
    return true;
}

}  // namespace

IniFile::IniFile(std::filesystem::path file, std::string codePage)
    : file_(std::move(file)), codePage_(std::move(codePage)) {}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& def) const {
    Document doc = load(file_, codePage_);
    std::string_view value;
    if (findKey(doc, findSection(doc, section), key, &value) == std::string::npos) return def;
    // Copied, because the view points into `doc`, which ends with this call.
    return std::string(value);
}

long long IniFile::readInteger(const std::string& section, const std::string& key, long long def) const {
    long long value;
    // A missing key reads as empty text, which doesn't parse, so it gives `def` just like a
    // malformed value.
    return parseInteger(readString(section, key), value) ? value : def;
}

bool IniFile::sectionExists(const std::string& section) const {
    return findSection(load(file_, codePage_), section).found;
}

std::vector<std::string> IniFile::sections() const {
    Document doc = load(file_, codePage_);
    std::vector<std::string> names;
    for (const auto& line : doc.lines) {
        std::string_view name;
        if (!sectionOf(line, name)) continue;
        bool seen = false;
        // A section that occurs again under another letter case is listed once, in the spelling
        // met first.
        for (const auto& n : names) seen = seen || same(n, name);
        if (!seen) names.emplace_back(name);
    }
    return names;
}

std::vector<std::pair<std::string, std::string>> IniFile::entries(const std::string& section) const {
    Document doc = load(file_, codePage_);
    Range r = findSection(doc, section);
    std::vector<std::pair<std::string, std::string>> out;
    if (!r.found) return out;
    for (size_t i = r.header + 1; i < r.end; ++i) {
        std::string_view key, value;
        if (keyOf(doc.lines[i], key, &value)) out.emplace_back(key, value);
    }
    return out;
}

std::vector<std::string> IniFile::keys(const std::string& section) const {
    Document doc = load(file_, codePage_);
    // Only the first section of that name is searched, as in readString, so each key listed can
    // also be read.
    Range r = findSection(doc, section);
    std::vector<std::string> names;
    if (!r.found) return names;
    for (size_t i = r.header + 1; i < r.end; ++i) {
        std::string_view key;
        if (!keyOf(doc.lines[i], key)) continue;
        bool seen = false;
        for (const auto& n : names) seen = seen || same(n, key);
        if (!seen) names.emplace_back(key);
    }
    return names;
}

void IniFile::writeString(const std::string& section, const std::string& key, const std::string& value) {
    checkWritable(file_, section, key, value);
    Document doc = load(file_, codePage_);
    std::string line = std::string(Trim(key)) + "=" + value;
    Range r = findSection(doc, Trim(section));
    if (!r.found) {
        // A blank line sets the new section apart, unless the file is empty or already ends with
        // one.
        if (!doc.lines.empty() && !Trim(doc.lines.back()).empty()) doc.lines.emplace_back();
        doc.lines.push_back("[" + std::string(Trim(section)) + "]");
        doc.lines.push_back(line);
    } else if (size_t at = findKey(doc, r, Trim(key)); at != std::string::npos) {
        // An unchanged line saves rewriting the file.
        if (doc.lines[at] == line) return;
        doc.lines[at] = line;
    } else {
        // After the section's last non-blank line, so that a blank line
        // before the next section stays where it is.
        size_t insert = r.end;
        while (insert > r.header + 1 && Trim(doc.lines[insert - 1]).empty()) --insert;
        // With "[A]", "x=1", "", "[B]" the end is 3 and the loop steps back to 2, so the new key
        // follows "x=1" and the blank line moves to 3. The loop stops right below the header, so a
        // key never lands above its section.
        doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(insert), line);
    }
    save(doc, codePage_);
}

void IniFile::writeInteger(const std::string& section, const std::string& key, long long value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::eraseSection(const std::string& section) {
    Document doc = load(file_, codePage_);
    bool changed = false;
    // Erasing shifts the later lines, so the range is looked up afresh each time. This goes on
    // until no section of that name is left.
    for (Range r = findSection(doc, section); r.found; r = findSection(doc, section)) {
        doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(r.header),
                        doc.lines.begin() + static_cast<std::ptrdiff_t>(r.end));
        changed = true;
    }
    // Without a match nothing is saved, so a missing file isn't created.
    if (changed) save(doc, codePage_);
}

void IniFile::deleteKey(const std::string& section, const std::string& key) {
    Document doc = load(file_, codePage_);
    size_t at = findKey(doc, findSection(doc, section), key);
    if (at == std::string::npos) return;
    // Only the first line with the key goes, the one readString would have found.
    doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(at));
    save(doc, codePage_);
}

}  // namespace qs
