/*
 * Turns the failure sections of an upload folder's Checkerr.ini into a list of rows and lets the
 * operator drop them one by one or all at once. Loading keeps the sections not marked deleted, and
 * selecting a row reads its details from the file again. Both ways of dropping end in one helper,
 * which writes to disk first, then shortens the list, and marks the case as dealt with once the
 * list is empty. Rows carry their section number, because list positions shift while section
 * numbers stay fixed.
 */
#include "check/check_review.h"

#include <algorithm>
#include <cctype>

#include "check/check_state.h"
#include "store/tree_labels.h"
#include "support/file_utils.h"
#include "support/ini_file.h"
#include "support/list_file.h"
#include "support/name_resolver.h"
#include "support/text.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

bool isOn(std::string_view value) {
    const std::string text = AsciiLowered(value);
    return text == "1" || text == "true" || text == "y";
}

}  // namespace

// The loop runs up to and including the text's length, so a trailing "@" yields an empty last
// piece, which is dropped: "a@@b@" gives "a" and "b".
std::vector<std::string> SplitSites(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t at = text.find('@', start);
        const std::string piece =
            text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (!piece.empty()) out.push_back(piece);
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return out;
}

std::string ReviewSites::Label() const {
    if (sites.empty()) return "0/0";
    return std::to_string(index) + "/" + std::to_string(sites.size());
}

std::string ReviewSites::Current() const {
    if (index < 1 || index > static_cast<int>(sites.size())) return {};
    return sites[index - 1];
}

bool ReviewFailure::RelatedPageExists() const {
    std::error_code ec;
    return !relaFileName.empty() && fs::is_regular_file(relaFileName, ec);
}

CheckReviewModel::CheckReviewModel(fs::path uploadDir) : uploadDir_(std::move(uploadDir)) {
    load();
}

// Sections are numbered from 1 to Count without gaps, deleted ones included. With section 2
// deleted out of three, row 0 is section 1 and row 1 is section 3.
void CheckReviewModel::load() {
    rows_.clear();
    const IniFile ini(resolveName(uploadDir_, kCheckErrFile));
    const long long count = ini.readInteger("OMRCount", "Count", 0);
    for (long long i = 1; i <= count; ++i) {
        const std::string section = std::to_string(i);
        if (isOn(ini.readString(section, "Del", "0"))) continue;
        rows_.push_back({ini.readString(section, "Reason"), static_cast<int>(i)});
    }
    immediateEnabled_ = rows_.empty();
}

void CheckReviewModel::Clear() {
    failure_ = ReviewFailure{};
}

void CheckReviewModel::Select(int row) {
    Clear();
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        selected_ = -1;
        return;
    }
    selected_ = row;
    const IniFile ini(resolveName(uploadDir_, kCheckErrFile));
    const std::string section = std::to_string(rows_[row].section);
    failure_.shown = true;
    failure_.fileName = ini.readString(section, "FileName");
    failure_.page.sites = SplitSites(ini.readString(section, "Site"));
    failure_.relaFileName = ini.readString(section, "RelaFileName");
    failure_.related.sites = SplitSites(ini.readString(section, "RelaSite"));
    failure_.ignorable = isOn(ini.readString(section, "Ingnore", "0"));
    failure_.anchor = ini.readString(section, "Anchor", "NONE");
    failure_.relaAnchor = ini.readString(section, "RelaAnchor", "NONE");
}

// A step past either end leaves the index alone; without sites every step is refused, since no
// index lies between 1 and 0.
void CheckReviewModel::step(ReviewSites& sites, int delta) {
    const int next = sites.index + delta;
    if (next < 1 || next > static_cast<int>(sites.sites.size())) return;
    sites.index = next;
}

// The caller passes a valid row. The section and reason are used before the erase, after which the
// same index means the next row. Del is set rather than the section removed, so Count and the
// other numbers stay right.
void CheckReviewModel::drop(int row) {
    const std::string section = std::to_string(rows_[row].section);
    IniFile(resolveName(uploadDir_, kCheckErrFile)).writeString(section, "Del", "1");
    AppendLine(rows_[row].reason, resolveName(uploadDir_, kRemoveMemoFile));
    rows_.erase(rows_.begin() + row);
    if (rows_.empty()) {
        immediateEnabled_ = true;
        MarkCheckDealtWith(uploadDir_);
    }
}

bool CheckReviewModel::Ignore() {
    if (!DeleteEnabled() || selected_ < 0) return false;
    // Clear resets the failure but not the selection; the row is kept because drop and Select both
    // need it. Ignoring row 1 of three shows the former row 2; ignoring the last row selects none.
    const int row = selected_;
    Clear();
    drop(row);
    // The row now at the same position is shown next.
    Select(row < static_cast<int>(rows_.size()) ? row : -1);
    return true;
}

std::vector<std::string> CheckReviewModel::ForceAfterQuestion(
    const std::function<bool(const std::string&)>& confirm,
    const std::function<std::string(const std::string&)>& lookup) {
    if (rows_.empty()) return {};
    const std::string question = lookup ? lookup(kForceQuestion) : std::string(kForceQuestion);
    // A missing confirm callback counts as a no.
    if (!confirm || !confirm(question)) return {};
    return Force(lookup);
}

std::vector<std::string> CheckReviewModel::Force(
    const std::function<std::string(const std::string&)>& lookup) {
    Clear();
    std::vector<std::string> refused;
    const IniFile ini(resolveName(uploadDir_, kCheckErrFile));
    // Going from the last row down keeps the lower indices valid while drop erases. Drop changes
    // only Del, so the Ingnore values read here are unaffected by it.
    for (int row = static_cast<int>(rows_.size()) - 1; row >= 0; --row) {
        if (isOn(ini.readString(std::to_string(rows_[row].section), "Ingnore", "0"))) {
            drop(row);
        } else {
            const std::string pattern =
                lookup ? lookup(kForceRefusedPattern) : std::string(kForceRefusedPattern);
            refused.push_back(FormatText(pattern, {std::string()}));
        }
    }
    selected_ = -1;
    return refused;
}

}  // namespace qs
