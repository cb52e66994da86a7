// The scan session: turns the sheets a scanner delivers into page files of
// the case store.
//
// For every delivered sheet side (PageArrived): barcodes are read on a
// black-and-white view of the page and a page whose FormID barcode lies on
// its side is turned upright; black-and-white pages are inverted, deskewed
// and cleaned of their black border as the settings ask; a sheet wider than
// four inches that carries exactly two valid FormIDs is split into its right
// and left halves; each piece is tested for blankness (BlankTest),
// turned by its own barcodes, placed (PlaceScannedPage: which case, which
// document folder, which file name) and written, then shown.
//
// Where a piece goes depends on the kind of session: a new scan starts a
// case at every divider page and names it by the case-number barcode (or
// "未配號nnnn"); an add scan puts pages into the selected case; a sample
// scan writes one template file. Pages stored before a failure stay stored
// and listed: every page is written and recorded before the next one is
// taken, and its file is complete on disk before the list line that names
// it is written.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imaging/barcode/barcodes.h"
#include "imaging/page_content.h"
#include "imaging/page_image.h"
#include "imaging/tiff_codec.h"
#include "reference/ref_tables.h"
#include "scan/barcode_rules.h"
#include "scan/scan_env.h"
#include "scan/scan_settings_file.h"
#include "scan/scanner.h"
#include "settings/operator.h"
#include "settings/scan_settings.h"
#include "settings/session_params.h"
#include "store/doc_tree.h"
#include "store/page_entry.h"
#include "store/store_ops.h"

namespace qs {

enum class ScanKind { NewScan, AddScan, SampleScan };

// The session fields; they live as long as the control.
struct ScanState {
    ScanKind FScanKind = ScanKind::NewScan;
    int FScanPageCount = 0;
    std::string FScanCaseID;
    std::string FScanDocFolder;
    std::filesystem::path FScanPageDir;
    std::string FScanPageName;
    std::filesystem::path FScanPagePath;  // empty: the current piece is not stored
    std::string FGuideFormID;
    std::string FDividerFormID;
    std::string FFirstScanFolder;
};

// The counts of one acquisition, for logs and the runner.
struct ScanTally {
    int sides = 0;      // sheet sides delivered
    int stored = 0;     // pieces written
    int blank = 0;      // pieces dropped as blank
    int notSaved = 0;   // pieces with a no-save barcode
    int cases = 0;      // cases that received a stored piece
    int noBarcode = 0;  // stored pieces without any barcode
    // Earlier local cases whose number was met again, where they went (the
    // recovery folder).
    std::vector<std::filesystem::path> replaced;
};

// The operator's texts of a scan: the running count and the summary.
std::string ScanProgressText(const ScanTally& tally, const std::string& caseId,
                             const std::function<std::string(const std::string&)>& L);
std::string ScanSummaryText(const ScanTally& tally, const std::function<std::string(const std::string&)>& L);

// The blank test of one piece. A piece with a barcode is never blank.
//
// A black-and-white piece is judged by its marks (imaging/page_content.h):
// the *cleaned* piece is the piece with every artefact mark erased (border
// and band, specks, punched holes, crease, hair), and its encoded size the
// cleaned size. A piece whose cleaned size reaches BlankSize is kept; one
// below it is dropped unless it carries a content mark. A piece without a
// content mark cleans to a white page, so BlankSize decides only whether
// such pieces are dropped at all (a limit at or below the size of a white
// page keeps them), and raising it never keeps more pieces.
//
// A grey or colour piece is blank when its encoded size is below BlankSize
// and its black-and-white copy holds no content mark.
struct BlankVerdict {
    bool blank = false;
    std::size_t encodedSize = 0;  // bytes, with the piece's compression
    // Bytes of the cleaned black-and-white piece; 0 when not measured (a
    // piece with a content mark is kept whatever its size, and its cleaned
    // size is measured only for a full report).
    std::size_t cleanedSize = 0;
    bool contentMarks = false;
    int barcodes = 0;
    ContentReport marks;  // what the content rule measured (full report: every mark)
};

class ScanSession {
  public:
    ScanSession(ScanEnv env, ScanState& state);

    // One acquisition with the current settings. Shows "TWAIN 掃瞄驅動尚未安裝"
    // when the source cannot be loaded and "掃瞄器發生錯誤!!" (with the
    // reason) when it cannot be opened or configured, or when the
    // acquisition breaks off; returns normally in every case. False when
    // no acquisition ran.
    bool AcquirePages(Scanner& scanner);

    // The page handler: one sheet side with the resolution the source reported.
    void PageArrived(PageImage page);

    // Sets FScanPageDir, FScanPageName and FScanPagePath for the current
    // piece from its barcodes and records it in the case files.
    void PlaceScannedPage(const BarcodeList& barcodes);
    // Counts a stored page and shows it.
    void ShowStoredPage();

    // The clean-up of one delivered side before it is split and placed:
    // barcodes read (and the side turned upright by its FormID), then
    // inversion, deskew and border cleaning as the settings ask. Returns
    // whether `barcodes` still describes the side exactly as it is now.
    static bool PrepareSide(PageImage& page, const ScanSettings& settings, BarcodeList& barcodes);
    // The compression a piece carries into the blank test.
    static TiffCompression PieceCompression(const PageImage& piece);
    // The blank test of a piece with the compression it carries (BlankDelete
    // is the caller's); `encoded`, when given, receives the encoded bytes.
    // With fullReport every mark of a black-and-white piece is judged and its
    // cleaned size measured even when it holds content (the tool's report);
    // the verdict is the same either way.
    static BlankVerdict BlankTest(const PageImage& piece, TiffCompression compression,
                                  const ScanSettings& settings, const BarcodeList& barcodes,
                                  std::vector<std::uint8_t>* encoded = nullptr, bool fullReport = false);

    // ---- tests ----
    // The encoded length of the piece with `compression` (G4, PackBits or JPEG).
    static std::size_t EncodedSize(const PageImage& piece, TiffCompression compression, int jpegQuality);

    const ScanTally& Tally() const { return tally_; }
    // The interface text of a fixed text.
    std::string L(const std::string& text) const { return env_.L ? env_.L(text) : text; }

  private:
    struct Piece {
        PageImage image;
        TiffCompression compression = TiffCompression::Auto;
    };
    void handlePiece(Piece& piece, const BarcodeList& pageBarcodes, bool pageBarcodesFresh);
    void placeNewScan(const BarcodeList& barcodes);
    void placeAddScan(const BarcodeList& barcodes);
    void placeSampleScan(const BarcodeList& barcodes);
    void writePiece(const Piece& piece, const std::vector<std::uint8_t>* encodedTiff);
    // Makes the document folder FScanDocFolder and names the page in it.
    void reservePage(const std::string& formId);
    void log(const std::string& text) const {
        if (env_.log) env_.log(text);
    }
    std::filesystem::path caseDir() const { return env_.store.CaseDir(state_.FScanCaseID); }

    ScanEnv env_;
    ScanState& state_;
    BarcodeRules rules_;
    PageEntry entry_;
    ScanTally tally_;
    std::set<std::string> filledCases_;  // the cases counted in tally_.cases
    // The place of the placed page; it is written there and listed
    // (writePiece). Empty for a sample scan, whose file is no store page.
    std::optional<PageSlot> slot_;
};

}  // namespace qs
