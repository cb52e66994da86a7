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
// every change to a case's pages goes through, MarkCheckDealtWith the
// review's writer. The result files survive a rebuild of the upload folder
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

#include "store/case_files.h"
#include "store/doc_tree.h"
#include "store/tree_labels.h"
#include "support/list_file.h"
#include "support/name_resolver.h"

namespace qs {

enum class CaseCheckState { NotChecked, Passed, Failed, DealtWith };

inline constexpr char kCheckErrFile[] = "Checkerr.ini";
inline constexpr char kRemoveMemoFile[] = "RemoveMemo.dat";
inline constexpr char kOMRCheckOkFile[] = "OMRCheckOk.dat";
inline constexpr char kCheckMemoFile[] = "CheckMemo.dat";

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

// The review removed the last open failure.
inline void MarkCheckDealtWith(const std::filesystem::path& uploadDir) {
    writeList(resolveName(uploadDir, kOMRCheckOkFile), {"Y"});
}

}  // namespace qs
