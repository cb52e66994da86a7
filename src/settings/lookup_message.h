// The interface texts: every fixed text the operator sees can be replaced
// from the language file "Language.Lng" that the case service publishes.
//
// The file is an INI file (sections and keys without regard to letter case;
// ANSI code page unless it starts with a UTF-8 or UTF-16 byte-order mark).
// The section is the session's language; an empty language means "zh_tw".
// A message is replaced through the key "Message." + the program's text;
// its value may hold several variants separated by "||", of which the first
// is used.
//
// The section is read once and kept; a lookup only looks at the file's
// identity (inode, size, modification time), so a file replaced while the
// control runs still takes effect at its next lookup. Until the start-up has
// set the file, every lookup returns its text unchanged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qs {

// The section name of a language: empty gives "zh_tw"; otherwise the text in
// lower case with "zh-tw" written "zh_tw" (as the language property stores it).
std::string LanguageSection(std::string_view language);

// The key of a message text.
inline std::string MessageKey(std::string_view text) {
    return "Message." + std::string(text);
}

// The first of the "||"-separated variants of a value; empty for an empty value.
std::string FirstVariant(std::string_view value);

class LanguageTexts {
  public:
    LanguageTexts() = default;

    // Remembers the file and the section (LanguageSection of `language`).
    void SetFile(std::filesystem::path file, std::string_view language);
    // Forgets the file: lookups return their texts unchanged again.
    void Clear();
    bool IsSet() const { return !file_.empty(); }
    const std::filesystem::path& File() const { return file_; }
    const std::string& Section() const { return section_; }

    // The replacement of a message text; the text itself when the file is
    // not set, missing or unreadable, or has no entry for it.
    std::string LookupMessage(const std::string& text) const;

    // The value of a key of the section; nullopt when the file is not set,
    // missing or unreadable, or lacks the key.
    std::optional<std::string> Value(const std::string& key) const;

  private:
    // The section as last read, and which version of the file it came from.
    struct Cache {
        bool valid = false;
        std::filesystem::path file;
        std::string section;
        unsigned long long inode = 0, size = 0;
        long long mtimeNs = 0;
        std::unordered_map<std::string, std::string> values;  // by ASCII-lowered key
    };
    const Cache& current() const;

    std::filesystem::path file_;
    std::string section_ = "zh_tw";
    mutable Cache cache_;
};

}  // namespace qs
