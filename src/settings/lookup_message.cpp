#include "settings/lookup_message.h"

#include <algorithm>

#include "support/error.h"
#include "support/ini_file.h"
#include "support/text.h"

namespace qs {

std::string LanguageSection(std::string_view language) {
    if (language.empty()) return "zh_tw";
    std::string section = AsciiLowered(language);
    if (section == "zh-tw") section = "zh_tw";
    return section;
}

std::string FirstVariant(std::string_view value) {
    const std::size_t at = value.find("||");
    return std::string(at == std::string_view::npos ? value : value.substr(0, at));
}

void LanguageTexts::SetFile(std::filesystem::path file, std::string_view language) {
    file_ = std::move(file);
    section_ = LanguageSection(language);
}

void LanguageTexts::Clear() {
    file_.clear();
    section_ = "zh_tw";
}

std::optional<std::string> LanguageTexts::Value(const std::string& key) const {
    if (file_.empty()) return std::nullopt;
    // A marker that no value of a text file can hold tells a missing key
    // from an empty value with one read of the file.
    static const std::string kMissing("\x01missing\x01");
    try {
        std::string value = IniFile(file_).readString(section_, key, kMissing);
        if (value == kMissing) return std::nullopt;
        return value;
    } catch (const Error&) {
        // An unreadable file (bad bytes in its code page) serves no texts.
        return std::nullopt;
    }
}

std::string LanguageTexts::LookupMessage(const std::string& text) const {
    const std::optional<std::string> value = Value(MessageKey(text));
    if (!value) return text;
    return FirstVariant(*value);
}

}  // namespace qs
