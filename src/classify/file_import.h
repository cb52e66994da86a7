// Importing an image file into the case store, page by page, as if the
// pages had been scanned: each page is deskewed, its barcodes are read, a
// page lying on its side is turned upright by its FormID barcode, a sheet
// with two forms side by side is cut into its right and left halves, and
// every piece is stored by the node it was imported on:
//   - a form node: every piece goes under that form, whatever it carries;
//   - a case node: each piece goes to the folder its FormID belongs in
//     (pages without a form to the attachment folder);
//   - the root: a piece whose form is a main form of the mode starts a new
//     case named by its case-number barcode (an existing local case of
//     that number is replaced, its folder moved to the recovery folder);
//     pages before the first such piece go to a new unnumbered case.
// Every piece enters the store as a scanned page does (store/page_entry.h):
// written in full before the list line that names it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/page_image.h"
#include "scan/barcode_rules.h"
#include "scan/scan_env.h"
#include "store/page_entry.h"

namespace qs {

inline constexpr char kImportFilter[] = "Image files|*.TIF;*.JPG;*.PNG";
inline constexpr char kImportWaitText[] = "檔案加入中,請稍候";
inline constexpr char kImportProgressPattern[] = "檔案加入中,請稍候(%d/%d)";
inline constexpr char kImportTooLargePattern[] = "目前檔案大小為 %.3f MB,已超過單一檔案匯入限制%1.f MB";
// JPEG quality of pages imported on the root or a case node.
inline constexpr int kImportCaseJpegQuality = 30;

enum class ImportTarget { Root, Case, Form };

// The size message when a file of `size` bytes exceeds the limit of
// `limitKB` kilobytes; empty when the file may be imported.
std::string ImportSizeRefusal(std::uintmax_t size, int limitKB, const std::string& pattern);

struct ImportReport {
    int pages = 0;                                 // pages of the file
    int stored = 0;                                // pieces written and listed
    std::string caseId;                            // the case of the last stored piece
    std::vector<std::string> newCases;             // cases begun on the root, in order
    std::vector<std::filesystem::path> recovered;  // replaced cases, where they went
};

class FileImporter {
  public:
    // `fileQuality`: FILE_COMPRESSION, the JPEG quality of pages stored on a
    // form node. `progress(p, n)` is called before page p of n.
    FileImporter(ScanEnv env, int fileQuality, std::function<void(int, int)> progress = {});

    // Imports every page of `file` on `target` (the tree's selection gives
    // the case, folder and form). Throws qs::Error when the file cannot be
    // read or a piece cannot be stored; the pieces stored before stay.
    ImportReport Import(const std::filesystem::path& file, ImportTarget target);

    // The interface text of a fixed text.
    std::string L(const std::string& text) const { return env_.L ? env_.L(text) : text; }

  private:
    void storeOnForm(PageImage image, ImportReport& report);
    void storeOnCase(PageImage image, ImportTarget target, ImportReport& report);

    ScanEnv env_;
    BarcodeRules rules_;
    PageEntry entry_;
    int fileQuality_;
    std::function<void(int, int)> progress_;
    std::string caseId_;
    int counter_ = 0;
    std::string guideFormId_;      // the form a guide sheet gave the pages after it
    bool dividerPending_ = false;  // a divider sheet was met: the next main form begins a case
    bool dividerCase_ = false;     // the current case began at a divider
};

}  // namespace qs
