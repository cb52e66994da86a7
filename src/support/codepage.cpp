// Conversion between UTF-8 (every text in memory) and the code page of the
// store's files, through glibc iconv. iconv stops at the first character it
// cannot convert (EILSEQ) and leaves its input pointer on it, which lets the
// error name that character instead of writing a silent "?".
#include "support/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "support/error.h"
#include "support/text.h"

namespace qs {
namespace {

// iconv descriptors carry conversion state and are not safe to share between
// threads, so each thread keeps its own, one per direction and code page.
// Opening a descriptor costs far more than a short conversion.
class IconvCache {
  public:
    ~IconvCache() {
        for (auto& [key, cd] : handles_) iconv_close(cd);
    }

    iconv_t get(const std::string& to, const std::string& from) {
        auto key = std::make_pair(to, from);
        auto it = handles_.find(key);
        if (it != handles_.end()) {
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
            return it->second;
        }
        iconv_t cd = iconv_open(to.c_str(), from.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            throw EncodingError("the code page conversion from " + from + " to " + to +
                                " is not available on this system");
        }
        handles_.emplace(std::move(key), cd);
        return cd;
    }

  private:
    std::map<std::pair<std::string, std::string>, iconv_t> handles_;
};

iconv_t converter(const std::string& to, const std::string& from) {
    thread_local IconvCache cache;
    return cache.get(to, from);
}

std::string hexByte(unsigned char b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}

// Runs one whole conversion. On failure calls `fail(offset, errno)` with the
// offset of the input byte where iconv stopped; `fail` throws.
template <typename Fail>
std::string convert(std::string_view in, const std::string& to, const std::string& from, Fail fail) {
    std::string out;
    if (in.empty()) return out;
    iconv_t cd = converter(to, from);
    out.resize(in.size() * 2 + 16);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    size_t used = 0;
    for (;;) {
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft;
        if (rc != static_cast<size_t>(-1)) {
            // Flush any pending shift state (none for the code pages used here).
            outPtr = out.data() + used;
            outLeft = out.size() - used;
            if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
                fail(in.size(), errno);
            }
            used = out.size() - outLeft;
            break;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        fail(static_cast<size_t>(inPtr - in.data()), errno);
    }
    out.resize(used);
    return out;
}

[[noreturn]] void failUtf8Input(std::string_view utf8, size_t offset, const std::string& target) {
    char32_t cp = 0;
    size_t len = Utf8SequenceLength(utf8, offset, &cp);
    if (len == 0) {
        throw EncodingError("the text is not valid UTF-8: byte " +
                            hexByte(static_cast<unsigned char>(utf8[offset])) + " at offset " +
                            std::to_string(offset));
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    std::string shown = cp >= 0x20 && cp != 0x7F ? " \"" + std::string(utf8.substr(offset, len)) + "\"" : "";
    throw EncodingError("the character " + std::string(buf) + shown + " cannot be written in code page " +
                        target);
}

[[noreturn]] void failCodePageInput(std::string_view bytes, size_t offset, int err,
                                    const std::string& source) {
    if (offset >= bytes.size() || err == EINVAL) {
        size_t at = offset < bytes.size() ? offset : bytes.size() - 1;
        throw EncodingError("the text in code page " + source + " ends in the middle of a character (byte " +
                            hexByte(static_cast<unsigned char>(bytes[at])) + " at offset " +
                            std::to_string(at) + ")");
    }
    std::string seq = hexByte(static_cast<unsigned char>(bytes[offset]));
    if (offset + 1 < bytes.size()) seq += " " + hexByte(static_cast<unsigned char>(bytes[offset + 1]));
    throw EncodingError("the bytes " + seq + " at offset " + std::to_string(offset) +
                        " are not a valid character in code page " + source);
}

bool isUtf8Name(const std::string& codePage) {
    return strcasecmp(codePage.c_str(), "UTF-8") == 0 || strcasecmp(codePage.c_str(), "UTF8") == 0;
}

void checkUtf8(std::string_view utf8) {
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp;
        size_t len = Utf8SequenceLength(utf8, i, &cp);
        if (len == 0) failUtf8Input(utf8, i, "UTF-8");
        i += len;
    }
}

}  // namespace

std::string encodeToCodePage(std::string_view utf8, const std::string& codePage) {
    if (isUtf8Name(codePage)) {
        checkUtf8(utf8);
        return std::string(utf8);
    }
    return convert(utf8, codePage, "UTF-8",
                   [&](size_t offset, int) { failUtf8Input(utf8, offset, codePage); });
}

std::string decodeFromCodePage(std::string_view bytes, const std::string& codePage) {
    if (isUtf8Name(codePage)) {
        checkUtf8(bytes);
        return std::string(bytes);
    }
    return convert(bytes, "UTF-8", codePage,
                   [&](size_t offset, int err) { failCodePageInput(bytes, offset, err, codePage); });
}

std::string decodeFileText(std::string_view bytes, const std::string& codePage) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        return decodeFromCodePage(bytes.substr(3), "UTF-8");
    }
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
        return decodeFromCodePage(bytes.substr(2), "UTF-16LE");
    }
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
        return decodeFromCodePage(bytes.substr(2), "UTF-16BE");
    }
    return decodeFromCodePage(bytes, codePage);
}

std::string encodeFileText(std::string_view utf8, FileEncoding encoding, const std::string& codePage) {
    switch (encoding) {
        case FileEncoding::Utf8:
            return encodeToCodePage(utf8, "UTF-8");
        case FileEncoding::CodePage:
            break;
    }
    return encodeToCodePage(utf8, codePage);
}

}  // namespace qs
