/*
 * Serves texts from one section of a language file through a cache that is compared with the file
 * on each lookup. Value goes through current(), which rereads the section only when the path,
 * section, inode, size or modification time differs; LookupMessage builds on Value and falls back
 * to the text it was given. SetFile and Clear need not touch the cache, because that comparison
 * notices a new file or section. Const lookups rewrite the mutable cache without a lock, so
 * threads sharing an object must synchronise outside it.
 */
#include "settings/lookup_message.h"

#include <sys/stat.h>

#include <algorithm>

#include "support/error.h"
#include "support/ini_file.h"
#include "support/name_resolver.h"
#include "support/text.h"

namespace qs {

std::string LanguageSection(std::string_view language) {
    if (language.empty()) return "zh_tw";
    std::string section = AsciiLowered(language);
    // Only this one hyphenated name is rewritten: "ZH-TW" becomes "zh_tw", while "en-US" becomes
    // "en-us" and keeps its hyphen.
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

const LanguageTexts::Cache& LanguageTexts::current() const {
    const std::filesystem::path path = resolveName(file_.parent_path(), file_.filename().string());
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    const long long mtimeNs =
        exists ? static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec : 0;
    const unsigned long long inode = exists ? st.st_ino : 0, size = exists ? st.st_size : 0;
    if (cache_.valid && cache_.file == file_ && cache_.section == section_ && cache_.inode == inode &&
        cache_.size == size && cache_.mtimeNs == mtimeNs)
        return cache_;
    // The identity is stored before the read, so a missing or unreadable file is remembered with
    // no values and is not tried again until its identity changes. A missing file counts as all
    // zeros, which differ from the real ones once it appears.
    cache_ = Cache{true, file_, section_, inode, size, mtimeNs, {}};
    if (!exists) return cache_;
    try {
        for (auto& [key, value] : IniFile(file_).entries(section_))
            cache_.values.emplace(AsciiLowered(key), std::move(value));  // the first of a doubled key
    } catch (const Error&) {
        // An unreadable file (bad bytes in its code page) serves no texts.
        cache_.values.clear();
    }
    return cache_;
}

std::optional<std::string> LanguageTexts::Value(const std::string& key) const {
    if (file_.empty()) return std::nullopt;
    const Cache& c = current();
    const auto it = c.values.find(AsciiLowered(key));
    if (it == c.values.end()) return std::nullopt;
    // Returned as a copy, since a later lookup may replace the cache that the iterator points
    // into.
    return it->second;
}

std::string LanguageTexts::LookupMessage(const std::string& text) const {
    const std::optional<std::string> value = Value(MessageKey(text));
    if (!value) return text;
    return FirstVariant(*value);
}

}  // namespace qs
