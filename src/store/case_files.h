// The list files of the case store, each read and written whole through the
// list layer (one item a line, CR LF after every line, the store's code page):
//
//   WorkDir/CaseList.dat                  case numbers; deleted with its last line
//   Case/CaseDocNo.dat                    document folders of the case, tree order
//   Case/CaseDocNo_Copies.dat             parallel: paper copies of each folder
//                                         (both always written, also when empty)
//   Case/<folder>/Context.dat             page file names in page order; deleted
//                                         with its last line (no file: no pages)
//   Case/Context.dat                      case-level page list, created empty
//   Case/EditedDocDir.dat                 set of changed folders; deleted when empty
//   Case/CaseIndex.dat                    answer to the new-credit-volume question
//   Dir/DocDir.dat                        flat page lists: document of each page
//
// File names are matched without regard to letter case; item comparisons
// are exact.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

inline constexpr char kCaseListFile[] = "CaseList.dat";
inline constexpr char kCaseDocNoFile[] = "CaseDocNo.dat";
inline constexpr char kCaseDocCopiesFile[] = "CaseDocNo_Copies.dat";
inline constexpr char kPageListFile[] = "Context.dat";
inline constexpr char kEditedDocDirFile[] = "EditedDocDir.dat";
inline constexpr char kCaseIndexFile[] = "CaseIndex.dat";
inline constexpr char kDocDirFile[] = "DocDir.dat";
inline constexpr char kDownloadFolder[] = "Download";
inline constexpr char kUploadFolder[] = "upload";

// ---- CaseList.dat ----
std::vector<std::string> ReadCaseList(const std::filesystem::path& workDir);
void WriteCaseList(const std::filesystem::path& workDir, const std::vector<std::string>& caseIds);

// ---- CaseDocNo.dat + CaseDocNo_Copies.dat ----
struct CaseDocEntry {
    std::string folder;
    int copies = 1;
    bool operator==(const CaseDocEntry&) const = default;
};

// The document folders with their copies. Without a copies file every folder
// counts 1 copy. A copies line that is not a whole number, or fewer copies
// lines than folder lines, throws qs::Error naming the file and line.
std::vector<CaseDocEntry> ReadCaseDocList(const std::filesystem::path& caseDir);
bool HasCaseDocCopies(const std::filesystem::path& caseDir);
// Writes both files, also when the list is empty.
void WriteCaseDocList(const std::filesystem::path& caseDir, const std::vector<CaseDocEntry>& entries);

// The folder lines alone (the copies file is not read).
std::vector<std::string> ReadCaseDocFolders(const std::filesystem::path& caseDir);
// Writes an empty folder list when the case has none; the copies file stays as it is.
void EnsureCaseDocList(const std::filesystem::path& caseDir);

// Both files line by line, unchecked: for lists taken over as they came (a
// downloaded case), where a copies line need not be a number.
struct CaseDocLines {
    std::vector<std::string> folders, copies;
};
CaseDocLines ReadCaseDocLines(const std::filesystem::path& caseDir);
// Writes both files in the same safe order as WriteCaseDocList.
void WriteCaseDocLines(const std::filesystem::path& caseDir, const CaseDocLines& lines);

// ---- Context.dat ----
std::vector<std::string> ReadPageList(const std::filesystem::path& folder);
void WritePageList(const std::filesystem::path& folder, const std::vector<std::string>& pages);
// The case-level page list, written empty when a session case is created.
void CreateEmptyPageList(const std::filesystem::path& caseDir);

// ---- EditedDocDir.dat ----
std::vector<std::string> ReadEditedDocDirs(const std::filesystem::path& caseDir);
// Adds the folder unless present; false when it was already listed.
bool AddEditedDocDir(const std::filesystem::path& caseDir, const std::string& docFolder);
// Removes the folder; the file goes with its last name. False when not listed.
bool RemoveEditedDocDir(const std::filesystem::path& caseDir, const std::string& docFolder);

// ---- CaseIndex.dat ----
// The first line ("Y", "N" or empty); nullopt when the case has no file.
std::optional<std::string> ReadCaseIndex(const std::filesystem::path& caseDir);
void WriteCaseIndex(const std::filesystem::path& caseDir, const std::string& answer);

// ---- flat page lists (download and upload folders) ----
std::vector<std::string> ReadDocDirList(const std::filesystem::path& dir);
void WriteDocDirList(const std::filesystem::path& dir, const std::vector<std::string>& docs);

// DocNo of a FormID as the reference tables give it (first eight characters
// when the form is unknown).
using DocNoOfFormFn = std::function<std::string(std::string_view formId)>;

// From dir/Context.dat writes dir/DocDir.dat (the DocNo of each page),
// dir/CaseDocNo.dat (each DocNo once, in order of first appearance) and
// dir/CaseDocNo_Copies.dat ("1" each). False, writing nothing, when the page
// list is missing.
bool BuildDocLists(const std::filesystem::path& dir, const DocNoOfFormFn& docNoOfForm);

}  // namespace qs
