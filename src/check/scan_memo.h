// The scan memo of a case: remarks the operator writes about the paper case
// (a missing signature, an urgent case, ...), kept in Case/ScanMemo.dat, one
// remark a line in the store's code page. The check rule for marks that
// demand a memo counts a case as having one when the file holds a line that
// is not blank. The memo box offers the work type's memo phrases
// (MEMO_INF_List) grouped by their type name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "reference/ref_tables.h"

namespace qs {

inline constexpr char kScanMemoFile[] = "ScanMemo.dat";

std::vector<std::string> ReadScanMemo(const std::filesystem::path& caseDir);
// Writes the lines (trailing blank lines dropped); no line left removes the file.
void WriteScanMemo(const std::filesystem::path& caseDir, std::vector<std::string> lines);
bool HasScanMemo(const std::filesystem::path& caseDir);

struct MemoPhraseGroup {
    std::string typeName;  // T2.MEMO_TYPE_NAME
    std::vector<std::string> phrases;
};
// The phrases of MEMO_INF_List by type name, groups and phrases in table order.
std::vector<MemoPhraseGroup> MemoPhrases(const RefTables& tables);

// The memo box's logic: the memo text being edited and the phrase picker.
class ScanMemoModel {
  public:
    ScanMemoModel(std::vector<MemoPhraseGroup> groups, std::vector<std::string> lines);

    const std::vector<MemoPhraseGroup>& Groups() const { return groups_; }
    const std::vector<std::string>& Lines() const { return lines_; }
    // The memo as the text box shows it (lines joined by "\n").
    std::string Text() const;
    // Replaces the memo by the text of the box (split at line breaks).
    void SetText(const std::string& text);
    // Appends phrase `index` of group `group` as a new line, unless the memo
    // already holds that line. False for an index out of range.
    bool AddPhrase(std::size_t group, std::size_t index);
    void Clear() { lines_.clear(); }

  private:
    std::vector<MemoPhraseGroup> groups_;
    std::vector<std::string> lines_;
};

}  // namespace qs
