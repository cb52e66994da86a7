/*
 * Reads property assignments from a UTF-8 file and applies them to the session in two passes.
 * readPropertiesText decodes the file, ParsePropertiesText splits and checks every line, and only
 * then does LoadPropertiesFile assign anything. ExposedCredentialsWarning runs the same reading
 * and parsing for its own check, but turns their errors into an empty result and assigns nothing.
 */
#include "settings/properties_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/codepage.h"
#include "support/error.h"
#include "support/text.h"

namespace qs {

namespace {

[[noreturn]] void fail(const std::string& source, int line, const std::string& reason) {
    throw Error(source + ":" + std::to_string(line) + ": " + reason);
}

}  // namespace

std::vector<PropertyAssignment> ParsePropertiesText(std::string_view text, const std::string& source) {
    std::vector<PropertyAssignment> out;
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // On a last line without LF, end is text.size(), so pos moves past the end and the loop
        // stops. A final LF adds no extra line.
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so an error names the line as an
        // editor numbers it.
        ++lineNo;
        // Only one CR is removed; other trailing blanks belong to the value and stay.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::string_view content = Trim(line);
        if (content.empty() || content.front() == '#') continue;

        // Splits the untrimmed line at its first "=", so "url = a=b" gives the name "url" and the
        // value " a=b", leading space included.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            fail(source, lineNo, "expected name=value, found \"" + std::string(content) + "\"");
        std::string name(Trim(line.substr(0, eq)));
        std::string value(line.substr(eq + 1));
        if (name.empty()) fail(source, lineNo, "a property name is missing before \"=\"");
        // The first bad line throws, so callers get either the complete list or nothing.
        PropertyResult check = CheckProperty(name, value);
        if (!check) fail(source, lineNo, check.error);
        out.push_back({lineNo, std::move(name), std::move(value)});
    }
    return out;
}

namespace {

// Binary mode hands the bytes to decodeFileText unchanged. A decoding failure is rethrown as Error
// with the file's name, the type that ExposedCredentialsWarning catches.
std::string readPropertiesText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("cannot read properties file " + file.string() + ": " + std::strerror(errno));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw Error("cannot read properties file " + file.string());

    std::string text;
    try {
        text = decodeFileText(bytes.str(), "UTF-8");
    } catch (const EncodingError& e) {
        throw Error("properties file " + file.string() + " is not valid UTF-8: " + e.what());
    }
    return text;
}

}  // namespace

std::string ExposedCredentialsWarning(const std::filesystem::path& file) {
    struct stat st {};
    // The mode is tested before the file is opened: 0600 ends here with no warning, while 0640 or
    // 0644 goes on to the contents.
    if (::stat(file.c_str(), &st) != 0 || (st.st_mode & (S_IRGRP | S_IROTH)) == 0) return {};
    std::vector<PropertyAssignment> assignments;
    try {
        assignments = ParsePropertiesText(readPropertiesText(file), file.string());
    } catch (const Error&) {
        return {};
    }
    for (const PropertyAssignment& a : assignments) {
        // The parser keeps a name's letter case, so "Verify" must be lowered before it is
        // compared.
        const std::string name = AsciiLowered(Trim(a.name, kWhiteSpace));
        if ((name == "data" || name == "verify") && !a.value.empty())
            return "warning: the properties file " + file.string() +
                   " holds credentials and other users of this machine can read it (chmod 600 " +
                   file.string() + ")";
    }
    return {};
}

void LoadPropertiesFile(const std::filesystem::path& file, SessionParams& params, ScanSettings& scan) {
    const std::string text = readPropertiesText(file);

    // Every line is checked before the first assignment, so a bad file changes nothing.
    std::vector<PropertyAssignment> assignments = ParsePropertiesText(text, file.string());
    // A name that occurs twice is assigned twice, in file order, because the parser keeps both
    // entries.
    for (const PropertyAssignment& a : assignments) {
        PropertyResult r = params.SetProperty(a.name, a.value, scan);
        if (!r) fail(file.string(), a.line, r.error);  // not reached: the lines were checked
    }
}

}  // namespace qs
