// Case packaging: the flat, renumbered copy of a case that goes to the case
// service, the archive made from it, and the way back from a downloaded
// archive to a case folder.
//
//   WriteInWhList          Case/In_Wh.dat: the document folders kept in the warehouse
//   BuildUploadDir         Case/upload/: every page renumbered 001.. over the whole
//                          case, Context.dat, Context_DocNo.dat, DocDir.dat, copies of
//                          the case files and the PDF attachments
//   BuildCaseArchive       scanlist.dat (server order), FormCode_Name.dat and
//                          DocNo_Name.dat (UTF-8), FirstImg.zip (ESCAN, external),
//                          Img.zip (bare entry names, fixed order), and the summary
//                          texts and form lists of the upload request
//   LoadExistImgList       digests of the pages that came from the server (Download/)
//   FolderHasNoExistingImage
//   UnpackDownloadedCase   Download/ → document folders of the case (inverse of
//                          BuildUploadDir)
//
// Page images are copied byte for byte, never decoded. The upload folder is a
// derived copy rebuilt from scratch on every submission, so its lists are
// written plainly (no flush per file); the case folder's own lists keep the
// store's atomic writes. Names read from lists (document folders, pages,
// attachments) are checked before they become paths; an unsafe one is left
// out and logged through the store's log.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "service/case_download.h"
#include "service/zip_archive.h"
#include "store/store_ops.h"

namespace qs {

// Files of the upload folder (the case folder's files keep their names there).
inline constexpr char kContextDocNoFile[] = "Context_DocNo.dat";
inline constexpr char kScanListFile[] = "scanlist.dat";
// kFormCodeNameFile ("FormCode_Name.dat") comes with service/case_download.h.
inline constexpr char kDocNoNameFile[] = "DocNo_Name.dat";
inline constexpr char kInWhFile[] = "In_Wh.dat";
inline constexpr char kReSizeFile[] = "ReSize.dat";
inline constexpr char kFormIDReplaceFile[] = "FormIDReplace.dat";
inline constexpr char kAnchorErrorFile[] = "AnchorError.dat";
inline constexpr char kFirstImgZipFile[] = "FirstImg.zip";
inline constexpr char kImgZipFile[] = "Img.zip";

// How the pages are put into Img.zip. Pages are TIFF G4 or JPEG and hardly
// shrink further, so they are stored; see bench/package_bench for the figures.
inline constexpr ZipCompression kArchiveCompression = ZipCompression::Store;

// What BuildCaseArchive hands to the upload request.
struct CaseArchive {
    std::filesystem::path archive;     // uploadDir/Img.zip
    std::vector<std::string> entries;  // entry names of Img.zip in stored order
    std::string mainFormId;            // in the modes that have a main form, else empty

    // Summary texts: rows joined by CR LF (no line break after the last); all
    // empty when the case has no (or an empty) CaseDocNo.dat.
    std::string docData;              // "DocNo\tcopies\tpages\tchanged"
    std::string customDocData;        // "name\tcopies\tpages\tchanged" (ZZZZZ folders)
    std::string reusedDocData;        // "DocNo\tcopies\tfromCase"
    std::string reusedCustomDocData;  // "name\tcopies\tfromCase"
    std::string attachFlag;           // "Y" when the attachment folder has pages, else "N"
    std::string creditAnswer;         // first line of CaseIndex.dat ("" when none)

    // Form lists: one FormID per page (empty for a page without a form).
    std::string allForms;    // joined by "@#,"
    std::string addedForms;  // the same without the forms the case had when opened
    std::string scanOrder;   // FormIDs of scanlist.dat, joined by ","
};

// The case's upload folder (Case/upload, any letter case on disk).
std::filesystem::path UploadDirOf(const StoreOps& store, const std::string& caseId);

// Rewrites Case/In_Wh.dat: the folders of CaseDocNo.dat, in order, whose base
// DocNo is in IN_WH_DocNoList or starts with "ZZZZZ"; none when that list is
// empty (an empty file).
void WriteInWhList(const StoreOps& store, const std::string& caseId);

// Deletes and rebuilds Case/upload. Pages come from the folders of
// CaseDocNo.dat in order, then "Attach" and "S_Attach"; page n is named n
// (three digits, more from 1000) + the old name's suffix. A listed page whose
// file is missing is left out (logged) rather than listed without a file.
// Creates an empty Case/CaseDocNo.dat when there is none. Returns the folder.
std::filesystem::path BuildUploadDir(const StoreOps& store, const std::string& caseId);

// Writes the list files and Img.zip in `uploadDir` (replacing an old Img.zip)
// and returns the summary texts and form lists. `lastInitFormIds`: the forms
// the case had when it was downloaded (each removes its first occurrence
// from the added forms). Throws qs::Error when the archive cannot be written
// or CaseDocNo_Copies.dat is damaged.
CaseArchive BuildCaseArchive(const StoreOps& store, const std::filesystem::path& uploadDir,
                             const std::string& caseId, const std::vector<std::string>& lastInitFormIds = {});

// The main FormID of a page list: the FormID of the first page that is not a
// divider page (DIVPAGEFORMID) and whose form's T1.DIVISION holds the mode
// code; empty when none.
std::string FindMainFormId(const StoreOps& store, const std::vector<std::string>& pages);

// Fills the store's ExistImgList from Case/Download/Context.dat (the digest of
// every listed file; a missing or unreadable file is logged and skipped) and
// returns it. Logs "<file>,MD5=<digest>" per page and "ExistImgList.text"
// followed by the list as comma text.
std::vector<std::string> LoadExistImgList(StoreOps& store, const std::filesystem::path& caseDir);

// True when no page listed in the folder's Context.dat is an existing page
// (its digest in ExistImgList).
bool FolderHasNoExistingImage(const StoreOps& store, const std::filesystem::path& docFolderDir);

// Rebuilds the case folder from a download folder holding an unpacked case
// archive (Context.dat, DocDir.dat, CaseDocNo.dat, ... and the pages):
// derives DocDir.dat and CaseDocNo.dat from Context.dat when missing, copies
// the case files, creates the document folders and appends every page to its
// folder (renumbered within it), copies the attachments of AttContext.dat
// (from the download folder or its "AttFile" sub-folder), and in mode ESCAN
// loads ExistImgList. A page whose folder is not in CaseDocNo.dat gets the
// folder added there ("1" copy) instead of being dropped.
void UnpackDownloadedCase(StoreOps& store, const std::filesystem::path& downloadDir,
                          const std::filesystem::path& caseDir);

}  // namespace qs
