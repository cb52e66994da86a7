// The scan memo of a case and the memo box's logic. See scan_memo.h.
#include "check/scan_memo.h"

#include <algorithm>

#include "support/list_file.h"
#include "support/name_resolver.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// An empty line is blank too, as all_of is true for an empty range.
bool blank(const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

}  // namespace

std::vector<std::string> ReadScanMemo(const fs::path& caseDir) {
    return readList(caseDir / kScanMemoFile);
}

// The lines are a copy, so trimming leaves the caller's list as it was. Only blank lines at the
// end go; those between texts stay.
void WriteScanMemo(const fs::path& caseDir, std::vector<std::string> lines) {
    while (!lines.empty() && blank(lines.back())) lines.pop_back();
    writeListOrRemove(resolveName(caseDir, kScanMemoFile), lines);
}

bool HasScanMemo(const fs::path& caseDir) {
    const std::vector<std::string> lines = ReadScanMemo(caseDir);
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return !blank(l); });
}

// Groups keep the order in which their type first appears, and rows count from 1. Without the
// content column there are no groups; without the type column all phrases share one group with an
// empty name.
std::vector<MemoPhraseGroup> MemoPhrases(const RefTables& tables) {
    std::vector<MemoPhraseGroup> groups;
    const RefTable& t = tables.MEMO_INF_List;
    const int content = t.ColumnIndex("T1.MEMO_CONTENT");
    const int typeName = t.ColumnIndex("T2.MEMO_TYPE_NAME");
    if (content < 0) return groups;
    for (std::size_t row = 1; row <= t.RowCount(); ++row) {
        const std::string phrase(t.FieldAt(content, row));
        if (phrase.empty()) continue;
        const std::string name = typeName < 0 ? std::string() : std::string(t.FieldAt(typeName, row));
        auto it =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.typeName == name; });
        // Insert returns the new group's position, so the iterator is valid even if the vector
        // moved its elements.
        if (it == groups.end()) it = groups.insert(groups.end(), MemoPhraseGroup{name, {}});
        it->phrases.push_back(phrase);
    }
    return groups;
}

ScanMemoModel::ScanMemoModel(std::vector<MemoPhraseGroup> groups, std::vector<std::string> lines)
    : groups_(std::move(groups)), lines_(std::move(lines)) {}

std::string ScanMemoModel::Text() const {
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i) text += "\n";
        text += lines_[i];
    }
    return text;
}

// The carriage return of a CR LF ending is cut so that AddPhrase, which compares whole lines,
// still recognises a phrase already there.
void ScanMemoModel::SetText(const std::string& text) {
    lines_ = splitLines(text);
    for (std::string& l : lines_)
        if (!l.empty() && l.back() == '\r') l.pop_back();
}

// False means only an index out of range; a phrase already present as a line gives true and
// changes nothing. Trailing blank lines go before the phrase is added: "A", "", "" plus "B"
// becomes "A", "B".
bool ScanMemoModel::AddPhrase(std::size_t group, std::size_t index) {
    if (group >= groups_.size() || index >= groups_[group].phrases.size()) return false;
    const std::string& phrase = groups_[group].phrases[index];
    if (std::find(lines_.begin(), lines_.end(), phrase) == lines_.end()) {
        while (!lines_.empty() && blank(lines_.back())) lines_.pop_back();
        lines_.push_back(phrase);
    }
    return true;
}

}  // namespace qs
