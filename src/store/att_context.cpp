/*
 * Turns attachment names into plain ASCII file names and back, and reads and writes the list of
 * names in a case folder. Encoding works byte by byte; decoding first undoes the escapes and then
 * replaces invalid UTF-8. The list functions do no encoding themselves, so callers pass names
 * already encoded.
 */
#include "store/att_context.h"

#include <cstdint>

#include "support/list_file.h"
#include "support/text.h"

namespace qs {

namespace {

// "+" and "%" are absent on purpose: they must become "%2b" and "%25", or decoding would take them
// for a space or an escape.
bool staysAsIs(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '$':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '-':
        case '.':
        case '@':
        case '_':
            return true;
        default:
            return false;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string EncodeAttachName(std::string_view fileName) {
    size_t slash = fileName.find_last_of('/');
    if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(fileName.size() * 3);
    for (char ch : fileName) {
        // Without the cast, a signed char above 0x7F would be negative and give a negative index
        // into kHex.
        auto c = static_cast<unsigned char>(ch);
        if (staysAsIs(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string DecodeAttachName(std::string_view encoded) {
    std::string bytes;
    bytes.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        // An escape needs both digits within the text, so "100%" stays as it is.
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 &&
                   hexValue(encoded[i + 2]) >= 0) {
            bytes += static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    // UTF-8 is checked only now, because a character such as "%e4%b8%ad" is complete only once all
    // its bytes are decoded.
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t len = Utf8SequenceLength(bytes, i);
        if (len == 0) {
            text += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
        } else {
            text.append(bytes, i, len);
            i += len;
        }
    }
    return text;
}

std::vector<std::string> ReadAttachList(const std::filesystem::path& caseDir) {
    return readList(caseDir / kAttachListFile);
}

void WriteAttachList(const std::filesystem::path& caseDir, const std::vector<std::string>& encodedNames) {
    writeListOrRemove(caseDir / kAttachListFile, encodedNames);
}

}  // namespace qs
