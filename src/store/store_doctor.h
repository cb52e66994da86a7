// The store doctor: finds what a crash, a failed disk or a hand edit left
// wrong in the case store, and repairs what it can without deleting a page.
//
// Examined, one finding each:
//   - page lists ("Context.dat") with lines naming no file, or a file twice;
//   - page files in a page folder that no line names;
//   - "@" names left by a reorder, rename journals ("Context.renaming") of a
//     batch a crash interrupted;
//   - temporary files of atomic writes;
//   - case folders that "CaseList.dat" does not name, lines naming no folder;
//   - "CaseDocNo.dat" against the document folders, and its copies lines;
//   - files and folders a removal renamed aside (".removing~..."), delivered
//     cases whose removal was cut short (".removed-CASEID");
//   - cases whose last upload never had its answer (the record
//     "UploadSent.dat", store/upload_marker.h). Only the case service can
//     tell whether such an upload arrived: the repair leaves the record to
//     the control's start-up, which asks the service.
//
// The repair lists an unlisted page at the end of its folder, unlists a
// listed missing page (and reports it), finishes interrupted renames and
// removals (a delivered case goes as the submission removes it), puts "@" pages back under their names,
// deletes temporary files and rewrites "CaseList.dat" and the "CaseDocNo.dat" pair to match the folders. It
// never deletes a page file.
//
// The doctor works on the files alone (no reference tables, no session).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qs {

enum class StoreIssue {
    ListedPageMissing,      // a page list line names no file
    PageListedTwice,        // two lines name the same file
    UnlistedPage,           // a page file that no line names
    ReorderName,            // a page file still under an "@" name
    RenameJournal,          // a rename batch that a crash interrupted
    TempFile,               // a temporary file of an atomic write
    CaseFolderUnlisted,     // a case folder missing from CaseList.dat
    CaseLineWithoutFolder,  // a CaseList.dat line naming no folder
    CaseListedTwice,        // a case number twice in CaseList.dat
    DocFolderUnlisted,      // a document folder with pages missing from CaseDocNo.dat
    DocLineWithoutFolder,   // a CaseDocNo.dat line naming no folder
    CopiesLines,            // CaseDocNo_Copies.dat short or not numeric
    RemovalLeftover,        // a file or folder a removal renamed aside
    DeliveredLeftover,      // a delivered case whose removal a crash cut short (".removed-...")
    UploadUnanswered,       // a case whose last upload never had its answer ("UploadSent.dat")
};

struct StoreFinding {
    StoreIssue issue;
    std::filesystem::path path;  // the file or folder concerned
    std::string detail;          // e.g. the list line
    bool repaired = false;
    std::string note;  // what the repair did, or why it could not

    // Listed missing pages, a page listed twice, a case line without folder
    // and unreadable copies lines damage the store; the others are
    // leftovers that lose nothing.
    bool IsDamage() const;
    // One line: "<what>: <path> [detail]" and, after a repair, its outcome.
    std::string Line() const;
};

struct StoreDoctorReport {
    std::vector<StoreFinding> findings;
    int Damage() const;
    bool Clean() const { return findings.empty(); }
    int Count(StoreIssue issue) const;
};

// Examines the store below `workDir` without changing anything.
StoreDoctorReport ExamineStore(const std::filesystem::path& workDir);

// Examines and repairs; the findings carry what was done. Failures to
// repair one finding are noted on it and the repair goes on.
StoreDoctorReport RepairStore(const std::filesystem::path& workDir);

// The label of an issue ("listed page missing", ...).
std::string IssueName(StoreIssue issue);

}  // namespace qs
