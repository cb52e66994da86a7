// INI files with the behaviour of the Windows profile functions: sections and
// keys are found without regard to letter case; every read opens the file,
// every write reads it, changes one key and replaces the file atomically, so
// comments, other sections and the order of lines are kept.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/codepage.h"

namespace qs {

class IniFile {
  public:
    explicit IniFile(std::filesystem::path file, std::string codePage = kDefaultCodePage);

    const std::filesystem::path& path() const { return file_; }

    std::string readString(const std::string& section, const std::string& key,
                           const std::string& def = "") const;
    // Integer value; `def` when missing or not a whole number.
    long long readInteger(const std::string& section, const std::string& key, long long def = 0) const;
    bool sectionExists(const std::string& section) const;
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(const std::string& section) const;
    // Every key line of the section, key and value, in file order (a key
    // given twice appears twice; readString takes the first), with one read
    // of the file.
    std::vector<std::pair<std::string, std::string>> entries(const std::string& section) const;

    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, long long value);
    void eraseSection(const std::string& section);
    void deleteKey(const std::string& section, const std::string& key);

  private:
    std::filesystem::path file_;
    std::string codePage_;
};

}  // namespace qs
