// A case's check state and the files that hold it.
//
//   NotChecked  no result: never checked, or thrown away by a change to the
//               case's pages
//   Passed      the answer of a check that found no failure shown in the list
//               (nothing is written for it: the submission checks such a case
//               again, with the same answer)
//   Failed      upload/Checkerr.ini holds failures and upload/OMRCheckOk.dat
//               is absent: the review ("?") is open for the case
//   DealtWith   upload/OMRCheckOk.dat ("Y"): the review ignored or forced
//               every failure; the case is sent without a new check
//
// ReadCaseCheckState is the one reader (the tree's icon and "?" button, the
// review and the submission use it), ResetCheckResult the one reset that
// every change to a case's pages goes through, AppendCheckFailure and
// AppendCheckMemo the check's writers, ReadCheckFailures the reader of the
// failures, MarkCheckDealtWith the review's writer.
//
// Checkerr.ini (upload folder):
//   [OMRCount] Count=<failures written>
//   [1], [2], ...  Reason, Ingnore ("1"/"0"), FileName, Site, RelaFileName,
//                  RelaSite, Anchor, RelaAnchor, Del ("0"; the review sets "1")
// CheckMemo.dat (case folder): the text of every failure of a rule not shown
// in the list, one a line. The result files survive a rebuild of the upload folder
// (printing and packing rebuild it): only a check, a reset or the removal of
// the case ends a result.
//
// Header only: the tree of the case store reads the state without linking
// the check engine.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "store/case_files.h"
#include "store/doc_tree.h"
#include "store/tree_labels.h"
#include "support/file_utils.h"
#include "support/ini_file.h"
#include "support/list_file.h"
#include "support/name_resolver.h"
#include "support/text.h"

namespace qs {

enum class CaseCheckState { NotChecked, Passed, Failed, DealtWith };

inline constexpr char kCheckErrFile[] = "Checkerr.ini";
inline constexpr char kRemoveMemoFile[] = "RemoveMemo.dat";
inline constexpr char kOMRCheckOkFile[] = "OMRCheckOk.dat";
inline constexpr char kCheckMemoFile[] = "CheckMemo.dat";
inline constexpr char kCheckCountSection[] = "OMRCount";

// The files of the upload folder that hold the check result.
inline constexpr std::array<const char*, 3> kCheckResultFiles = {kCheckErrFile, kRemoveMemoFile,
                                                                 kOMRCheckOkFile};

// True for a file of the upload folder that holds the check result (letter
// case ignored, as names match in the store).
inline bool IsCheckResultFile(const std::string& name) {
    for (const char* f : kCheckResultFiles)
        if (sameNameIgnoringCase(name, f)) return true;
    return false;
}

inline CaseCheckState ReadCaseCheckState(const std::filesystem::path& caseDir) {
    const std::filesystem::path upload = resolveName(caseDir, kUploadFolder);
    std::error_code ec;
    if (std::filesystem::is_regular_file(resolveName(upload, kOMRCheckOkFile), ec))
        return CaseCheckState::DealtWith;
    if (std::filesystem::is_regular_file(resolveName(upload, kCheckErrFile), ec))
        return CaseCheckState::Failed;
    return CaseCheckState::NotChecked;
}

// Throws the result away: Checkerr.ini, RemoveMemo.dat and OMRCheckOk.dat of
// the upload folder and CheckMemo.dat of the case folder; the case's tree
// node (when given) gets the plain icon.
inline void ResetCheckResult(const std::filesystem::path& caseDir, TreeNode* caseNode = nullptr) {
    const std::filesystem::path upload = resolveName(caseDir, kUploadFolder);
    std::error_code ec;
    for (const char* name : kCheckResultFiles) std::filesystem::remove(resolveName(upload, name), ec);
    std::filesystem::remove(resolveName(caseDir, kCheckMemoFile), ec);
    if (caseNode != nullptr) caseNode->ImageIndex = kImageDocument;
}

// The icon of a case node in that state (an unnumbered case without a
// result shows the alert icon).
inline int CheckStateIcon(CaseCheckState state) {
    switch (state) {
        case CaseCheckState::DealtWith:
            return kImageCasePassed;
        case CaseCheckState::Failed:
            return kImageCaseAlert;
        default:
            return kImageCase;
    }
}

// One section of Checkerr.ini.
struct CheckFailure {
    int index = 0;  // the section number
    std::string Reason, FileName, Site, RelaFileName, RelaSite, Anchor, RelaAnchor;
    bool Ignorable = false;
    bool Deleted = false;
};

// Adds the failure as the next section of the upload folder's Checkerr.ini
// (its keys in their fixed order, then the new Count) and returns its number.
inline int AppendCheckFailure(const std::filesystem::path& uploadDir, const CheckFailure& f) {
    IniFile ini(resolveName(uploadDir, kCheckErrFile));
    const long long count = ini.readInteger(kCheckCountSection, "Count", 0) + 1;
    const std::string section = std::to_string(count);
    ini.writeString(section, "Reason", f.Reason);
    ini.writeString(section, "Ingnore", f.Ignorable ? "1" : "0");
    ini.writeString(section, "FileName", f.FileName);
    ini.writeString(section, "Site", f.Site);
    ini.writeString(section, "RelaFileName", f.RelaFileName);
    ini.writeString(section, "RelaSite", f.RelaSite);
    ini.writeString(section, "Anchor", f.Anchor);
    ini.writeString(section, "RelaAnchor", f.RelaAnchor);
    ini.writeString(section, "Del", f.Deleted ? "1" : "0");
    ini.writeInteger(kCheckCountSection, "Count", count);
    return static_cast<int>(count);
}

// Adds the text of a failure not shown in the list to the case folder's
// CheckMemo.dat.
inline void AppendCheckMemo(const std::filesystem::path& caseDir, const std::string& text) {
    AppendLine(text, resolveName(caseDir, kCheckMemoFile));
}

// Every failure section of the upload folder's Checkerr.ini in section
// order (deleted ones included); empty when there is none.
inline std::vector<CheckFailure> ReadCheckFailures(const std::filesystem::path& uploadDir) {
    std::vector<CheckFailure> out;
    const std::filesystem::path file = resolveName(uploadDir, kCheckErrFile);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return out;
    const IniFile ini(file);
    for (const std::string& section : ini.sections()) {
        int index = 0;
        std::size_t used = 0;
        try {
            index = std::stoi(section, &used);
        } catch (const std::exception&) {
            continue;
        }
        if (used != section.size() || index <= 0) continue;
        CheckFailure f;
        f.index = index;
        f.Reason = ini.readString(section, "Reason");
        f.Ignorable = ini.readString(section, "Ingnore") == "1";
        f.FileName = ini.readString(section, "FileName");
        f.Site = ini.readString(section, "Site");
        f.RelaFileName = ini.readString(section, "RelaFileName");
        f.RelaSite = ini.readString(section, "RelaSite");
        f.Anchor = ini.readString(section, "Anchor");
        f.RelaAnchor = ini.readString(section, "RelaAnchor");
        const std::string del = AsciiUppered(ini.readString(section, "Del"));
        f.Deleted = del == "1" || del == "TRUE";
        out.push_back(std::move(f));
    }
    return out;
}

// The review removed the last open failure.
inline void MarkCheckDealtWith(const std::filesystem::path& uploadDir) {
    writeList(resolveName(uploadDir, kOMRCheckOkFile), {"Y"});
}

}  // namespace qs
