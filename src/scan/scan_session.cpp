/*
 * Takes sheet sides from a scanner and files them as page files of a case. AcquirePages sets up
 * the device, and its callback sends each side through PageArrived, which cleans it, reads its
 * barcodes and may cut it into two halves. handlePiece then drops blank pieces, turns the rest
 * upright, lets PlaceScannedPage choose case, folder and name, and has writePiece store the bytes.
 * Placing must come before writing, because the two steps meet only in state_.FScanPagePath and
 * slot_. The case, guide form and page count in state_ outlive a page, so a sheet can decide where
 * the following ones go.
 */
#include "scan/scan_session.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "imaging/image_file.h"
#include "imaging/page_cleanup.h"
#include "imaging/page_content.h"
#include "imaging/page_ops.h"
#include "settings/scan_mode.h"
#include "store/case_recovery.h"
#include "store/page_name.h"
#include "store/tree_labels.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"
#include "support/text.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

std::string lowerExtension(const fs::path& file) {
    return AsciiLowered(file.extension().string());
}

bool isGreyOrColour(const PageImage& page) {
    return page.format() == PixelFormat::Grey8 || page.format() == PixelFormat::Rgb24;
}

// The compression a copy of a page carries: G4 for 1 bit, PackBits for the rest.
TiffCompression copyCompression(const PageImage& page) {
    return page.format() == PixelFormat::Bw1 ? TiffCompression::G4 : TiffCompression::PackBits;
}

// The compression a ".tif" page file gets.
TiffCompression storageCompression(const PageImage& page) {
    // Differs from copyCompression only for grey and colour pages, which become JPEG here instead
    // of PackBits. handlePiece compares a piece's compression with this one to decide whether
    // bytes encoded earlier can be written.
    if (page.format() == PixelFormat::Bw1) return TiffCompression::G4;
    if (isGreyOrColour(page)) return TiffCompression::Jpeg;
    return TiffCompression::PackBits;
}

}  // namespace

// rules_ and entry_ are built from env_ and not from the parameter, so env_ has to be declared
// before them in the class.
ScanSession::ScanSession(ScanEnv env, ScanState& state)
    : env_(std::move(env)), state_(state), rules_(env_.store), entry_(env_.store) {}

// ---- the operator's count ----

std::string ScanProgressText(const ScanTally& tally, const std::string& caseId,
                             const std::function<std::string(const std::string&)>& L) {
    // Without a lookup function the message key itself is the text, so the keys must stay readable
    // and keep their %s places.
    const auto text = [&L](const char* t) { return L ? L(t) : std::string(t); };
    std::string line = FormatText(text("掃描中:已接收 %s 頁"), {std::to_string(tally.sides)});
    if (!caseId.empty()) line += FormatText(text(",案件 %s"), {caseId});
    return line;
}

std::string ScanSummaryText(const ScanTally& tally, const std::function<std::string(const std::string&)>& L) {
    const auto text = [&L](const char* t) { return L ? L(t) : std::string(t); };
    // Pages dropped as not saved are missing from this text and appear only in the log line of
    // AcquirePages. One double side can give two stored pages, so stored plus blank may exceed the
    // number of sides received.
    return FormatText(text("掃描完成:案件 %s 件,影像 %s 頁,刪除空白頁 %s 頁,無條碼頁 %s 頁"),
                      {std::to_string(tally.cases), std::to_string(tally.stored), std::to_string(tally.blank),
                       std::to_string(tally.noBarcode)});
}

// ---- acquisition ----

bool ScanSession::AcquirePages(Scanner& scanner) {
    // The result is false only when acquisition never began. A scan that breaks off midway still
    // returns true, because its stored pages have to be dealt with.
    if (!scanner.available()) {
        env_.op.message(L("TWAIN 掃瞄驅動尚未安裝"));
        return false;
    }
    const ScanSettings& s = env_.settings;
    try {
        // Resolution and pixel type are set before open() because the SANE source applies them
        // while opening. Duplex, brightness and contrast come after it, since that source throws
        // for them when no device is open.
        scanner.setResolution(s.DPI);
        scanner.setPixelType(s.ImageType);
        scanner.setShowSourceUI(s.ShowSourceUI);
        scanner.open();
        // A sample scan asks for one side whatever the setting says. The result is ignored, so a
        // device without duplex simply scans one-sided.
        scanner.setDuplex(s.Duplex && ModeOf(env_.params) != ScanMode::SAMPLESCAN);
        if (s.ImgSetUse) {
            scanner.setBrightness(s.Bright);
            scanner.setContrast(s.Contrast);
        }
    } catch (const std::exception& e) {
        log("scanner " + scanner.sourceId() + ": " + e.what());
        scanner.close();
        env_.op.message(L("掃瞄器發生錯誤!!") + "\n" + e.what());
        return false;
    }
    if (s.ShowSourceUI && !scanner.hasOwnDialog())
        log("scanner " + scanner.sourceId() +
            " has no dialog of its own; scanning with the current settings");

    // Both are reset together: a case left in filledCases_ from an earlier run would not be
    // counted again in this one. A failed open returns before this point and keeps the previous
    // tally.
    tally_ = {};
    filledCases_.clear();
    const auto lookup = [this](const std::string& text) { return L(text); };
    try {
        // Each side is placed and written inside the callback. With the SANE source an exception
        // from storing a page, such as a failed write, therefore ends the batch and arrives in the
        // catch below, just as a device error does.
        scanner.acquire([this, &lookup](PageImage&& page) {
            PageArrived(std::move(page));
            env_.op.scanProgress(ScanProgressText(tally_, state_.FScanCaseID, lookup));
            env_.op.pump();
        });
    } catch (const std::exception& e) {
        // The pages stored so far stay stored and listed.
        log("scan ended after " + std::to_string(tally_.stored) + " stored pages: " + e.what());
        scanner.close();
        env_.op.scanSummary(ScanSummaryText(tally_, lookup));
        env_.op.message(L("掃瞄器發生錯誤!!") + "\n" + e.what());
        return true;
    }
    scanner.close();
    log("scanned sides=" + std::to_string(tally_.sides) + ",stored=" + std::to_string(tally_.stored) +
        ",blank=" + std::to_string(tally_.blank) + ",notsaved=" + std::to_string(tally_.notSaved) +
        ",cases=" + std::to_string(tally_.cases) + ",nobarcode=" + std::to_string(tally_.noBarcode));
    env_.op.scanSummary(ScanSummaryText(tally_, lookup));
    return true;
}

// ---- one sheet side ----

void ScanSession::PageArrived(PageImage page) {
    ++tally_.sides;
    const ScanSettings& s = env_.settings;
    BarcodeList barcodes;
    bool barcodesFresh = false;  // the list describes the page exactly as it is now

    barcodesFresh = PrepareSide(page, s, barcodes);

    // Measured after PrepareSide, which may have rotated the page and so swapped width and height.
    const int width = page.width();
    if (rules_.IsDoublePage(page, barcodes)) {
        // With an odd width the extra column goes to the right half: 2481 gives 0 to 1240 for the
        // left and 1240 to 2481 for the right.
        const int half = width / 2;
        Piece right{page, copyCompression(page)};
        crop(right.image, half, 0, width, page.height());
        if (isGreyOrColour(page)) right.compression = TiffCompression::Jpeg;
        Piece left{std::move(page), TiffCompression::Auto};
        left.compression = copyCompression(left.image);
        crop(left.image, 0, 0, half, left.image.height());
        // The right half is handled first and so is placed before the left one. The barcode list
        // covers both halves, so it is passed as not fresh and each half is read again; otherwise
        // a barcode on one half would also file the other.
        if (!right.image.empty()) handlePiece(right, barcodes, false);
        if (!left.image.empty()) handlePiece(left, barcodes, false);
    } else {
        Piece piece{std::move(page), TiffCompression::Auto};
        piece.compression =
            isGreyOrColour(piece.image) ? TiffCompression::Jpeg : copyCompression(piece.image);
        if (!piece.image.empty()) handlePiece(piece, barcodes, barcodesFresh);
    }
}

// Returns true while `barcodes` still describes `page` exactly. A false result costs a second
// reading in handlePiece, while a wrong true would file the page by an outdated list.
bool ScanSession::PrepareSide(PageImage& page, const ScanSettings& s, BarcodeList& barcodes) {
    bool barcodesFresh = false;
    // Done first so that palette pages take the grey path below and are not stored as palette
    // images.
    if (page.format() == PixelFormat::Palette8) toGrey(page);
    if (page.format() == PixelFormat::Bw1) {
        ReadPageBarcodes(page, barcodes);
        if (int angle = FirstTurnedAngle(barcodes, kFormIDLength)) {
            rotate(page, angle);
            // The first list belongs to the unturned image, so it is read again before the
            // double-page test uses it.
            ReadPageBarcodes(page, barcodes);
        }
        barcodesFresh = true;
        // Cleaning changes pixels, so the list counts as outdated, but only when a step was really
        // applied.
        if (CleanUpPage(page, {s.Reverse, s.Deskew, s.BoardClear}).applied) barcodesFresh = false;
    } else {
        // Grey, colour and 4-bit pages: barcodes of a black-and-white copy;
        // only the copy is turned.
        PageImage bw = page;
        toBlackWhite(bw);
        ReadPageBarcodes(bw, barcodes);
        barcodesFresh = true;
        if (int angle = FirstTurnedAngle(barcodes, kFormIDLength)) {
            rotate(bw, angle);
            ReadPageBarcodes(bw, barcodes);
            // The list now describes the turned copy while the page itself is still unturned. It
            // serves the double-page test; handlePiece reads the real piece again and turns it
            // there.
            barcodesFresh = false;
        }
    }

    return barcodesFresh;
}

// The same choice PageArrived makes for an undivided side: JPEG for grey and colour, G4 for 1 bit,
// PackBits for the rest.
TiffCompression ScanSession::PieceCompression(const PageImage& piece) {
    return isGreyOrColour(piece) ? TiffCompression::Jpeg : copyCompression(piece);
}

// Decides whether a piece is blank. Any barcode settles it as not blank. Other than 1-bit pieces
// must encode below BlankSize and show no content marks. For 1-bit pieces the size of the cleaned
// image counts instead of the raw one: with a limit of 5000, a piece of 6200 bytes holding only
// artefacts is blank if its white copy takes 400 bytes, while a grey piece of 6200 bytes is kept
// without being examined.
BlankVerdict ScanSession::BlankTest(const PageImage& piece, TiffCompression compression,
                                    const ScanSettings& s, const BarcodeList& barcodes,
                                    std::vector<std::uint8_t>* encoded, bool fullReport) {
    BlankVerdict v;
    std::vector<std::uint8_t> bytes = encodeTiff(piece, {compression, s.JpegQuality});
    v.encodedSize = bytes.size();
    // Handed out before the barcode check, so the caller can reuse the bytes for a piece that
    // leaves the test early.
    if (encoded) *encoded = std::move(bytes);
    v.barcodes = barcodes.count;
    if (v.barcodes > 0) return v;
    // A negative setting would turn into a huge limit in the cast. At 0 no size is below the
    // limit, so no piece is ever blank.
    const std::size_t limit = static_cast<std::size_t>(std::max(0, s.BlankSize));
    if (piece.format() != PixelFormat::Bw1) {
        if (v.encodedSize >= limit) return v;
        v.marks = AnalyzePageContent(piece, !fullReport);
        v.contentMarks = v.marks.content;
        v.blank = !v.contentMarks;
        return v;
    }
    PageImage cleaned;
    v.marks = AnalyzePageContent(piece, !fullReport, fullReport ? &cleaned : nullptr);
    v.contentMarks = v.marks.content;
    if (!fullReport && !v.contentMarks) {
        // Every mark is an artefact: the cleaned piece is white.
        cleaned = PageImage(piece.width(), piece.height(), PixelFormat::Bw1, piece.xDpi(), piece.yDpi());
        std::fill(cleaned.data().begin(), cleaned.data().end(), std::uint8_t{0xFF});
        cleaned.clearPadding();
    }
    // When content was found and no full report is wanted, there is no cleaned image and its size
    // is not measured; contentMarks alone already rules out blank.
    if (!cleaned.empty()) v.cleanedSize = encodeTiff(cleaned, {compression, s.JpegQuality}).size();
    v.blank = !v.contentMarks && v.cleanedSize < limit;
    return v;
}

std::size_t ScanSession::EncodedSize(const PageImage& piece, TiffCompression compression, int jpegQuality) {
    return encodeTiff(piece, {compression, jpegQuality}).size();
}

// Takes one piece to one of three ends: counted as blank, counted as not saved, or stored. The
// blank test runs before placing, so a blank side neither reserves a page nor changes the current
// case, guide form or page count.
void ScanSession::handlePiece(Piece& piece, const BarcodeList& pageBarcodes, bool pageBarcodesFresh) {
    const ScanSettings& s = env_.settings;
    // The blank test encodes the piece with the compression it carries; the
    // bytes are kept and written as they are when nothing changes before the
    // write.
    std::vector<std::uint8_t> encoded;
    BarcodeList barcodes;
    if (pageBarcodesFresh)
        barcodes = pageBarcodes;
    else
        ReadPageBarcodes(piece.image, barcodes);

    // A sheet that carries a barcode (a divider with only its barcode) is
    // never blank, whatever its encoded size.
    if (s.BlankDelete && BlankTest(piece.image, piece.compression, s, barcodes, &encoded).blank) {
        ++tally_.blank;
        return;
    }

    // The bytes kept from the blank test show the unturned image and must go. The barcode list is
    // not read again; placing works with what was read before the turn.
    if (int angle = FirstTurnedAngle(barcodes, 0)) {
        rotate(piece.image, angle);
        encoded.clear();
    }
    // For example, a grey left half comes with PackBits but is stored as JPEG, so it has to be
    // encoded anew.
    if (piece.compression != storageCompression(piece.image)) encoded.clear();

    PlaceScannedPage(barcodes);
    // placeNewScan clears the path first and sets it only as its last step, so an empty path means
    // the page was placed but is not to be stored.
    if (state_.FScanPagePath.empty()) {
        ++tally_.notSaved;
        return;
    }
    writePiece(piece, encoded.empty() ? nullptr : &encoded);
    ++tally_.stored;
    if (barcodes.count == 0) ++tally_.noBarcode;
    // insert() reports true only for the first stored page of a case, so pages of cases A, A, B, A
    // count as 2 cases.
    if (filledCases_.insert(state_.FScanCaseID).second) ++tally_.cases;
    ShowStoredPage();
}

// The extension of the placed path picks the format. `encodedTiff`, when given, must match the
// image as it is now and carry its storage compression, because it is written unchanged; it is
// used only for ".tif".
void ScanSession::writePiece(const Piece& piece, const std::vector<std::uint8_t>* encodedTiff) {
    const fs::path& path = state_.FScanPagePath;
    const std::string ext = lowerExtension(path);
    std::vector<std::uint8_t> encoded;
    if (ext == ".tif") {
        if (encodedTiff == nullptr)
            encoded = encodeTiff(piece.image, {storageCompression(piece.image), env_.settings.JpegQuality});
    } else if (ext == ".jpg") {
        ImageSaveOptions options;
        options.jpegQuality = env_.settings.JpegQuality;
        try {
            encoded = encodeImage(piece.image, ext, options);
        } catch (const Error& e) {
            slot_.reset();
            throw Error("cannot write \"" + path.string() + "\": " + e.what());
        }
    } else {
        slot_.reset();  // no other kind of file is written
        return;
    }
    const std::vector<std::uint8_t>& bytes = encodedTiff != nullptr && ext == ".tif" ? *encodedTiff : encoded;
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!slot_) {
        writeFileAtomic(path, view);  // a sample: one file, no list
        return;
    }
    // The page file in full, then the list line that names it (a kill in
    // between leaves an unlisted page file, never a line naming a missing one).
    const PageSlot slot = *slot_;
    // Cleared before Commit, so that a Commit that throws leaves no slot behind for a later write.
    slot_.reset();
    entry_.Commit(slot, view);
}

// ---- placing ----

void ScanSession::reservePage(const std::string& formId) {
    // The case number and document folder in state_ must be final by now. Setting slot_ is what
    // makes writePiece commit the file to a list; the full path is left to the caller, which may
    // still decide not to save.
    const PageSlot slot =
        entry_.Reserve(state_.FScanCaseID, state_.FScanDocFolder, formId, env_.settings.PageExt);
    state_.FScanPageDir = slot.dir;
    state_.FScanPageName = slot.name;
    slot_ = slot;
}

void ScanSession::PlaceScannedPage(const BarcodeList& barcodes) {
    // A slot left from an earlier page would make writePiece commit a sample, which sets none, to
    // that page's place.
    slot_.reset();
    switch (state_.FScanKind) {
        case ScanKind::NewScan:
            placeNewScan(barcodes);
            break;
        case ScanKind::AddScan:
            placeAddScan(barcodes);
            break;
        case ScanKind::SampleScan:
            placeSampleScan(barcodes);
            break;
    }
}

// Files a page of a new scan in four steps: work out its form, start a new case if a divider is
// pending, choose the document folder, and reserve the name. Registration in the case list and
// tree waits for the first page that is to be saved.
void ScanSession::placeNewScan(const BarcodeList& barcodes) {
    StoreOps& store = env_.store;
    state_.FScanPageName.clear();
    state_.FScanPagePath.clear();

    std::string formId = rules_.BarcodeFormID(barcodes);
    if (rules_.IsDividerForm(formId)) state_.FDividerFormID = formId;
    if (rules_.IsGuideForm(formId)) state_.FGuideFormID = formId;
    // A page whose form does not belong to this mode is filed under the last guide form, which
    // stays in force until the next case starts.
    if (!rules_.FormInMode(formId) && !state_.FGuideFormID.empty()) formId = state_.FGuideFormID;
    const std::string docNo = store.DocNoOfForm(formId);

    // A divider form is only remembered above. The case changes with the first page whose form,
    // possibly taken from the guide, fits the mode; that can be the divider itself or a later
    // page, and the case number is read from that page.
    if (!formId.empty() && rules_.FormInMode(formId) && !state_.FDividerFormID.empty()) {
        // A divider page starts a new case.
        state_.FScanPageCount = 0;
        if (env_.display) env_.display->ClearPanes();
        env_.tree.CurPageList.clear();
        env_.tree.Panel.CreditChoiceEnabled = false;
        env_.tree.Panel.CreditChoiceText.clear();
        state_.FScanCaseID = rules_.BarcodeCaseNo(barcodes);
        // This page already took its form and document number above; clearing the guide keeps it
        // from reaching later pages of the new case.
        state_.FGuideFormID.clear();
        state_.FDividerFormID.clear();
    }
    // Reached with no number when scanning starts without a divider or when the barcodes gave no
    // case number.
    if (state_.FScanCaseID.empty()) {
        std::optional<std::string> id = store.NewUnnumberedCaseID();
        if (!id) throw Error("no free number is left for an unnumbered case");
        state_.FScanCaseID = *id;
    }
    // The number can come from a barcode and becomes a folder name, so it is checked before a path
    // is used.
    requireSafeNameComponent(state_.FScanCaseID, "case number");

    const fs::path dir = caseDir();
    std::error_code ec;
    // Only at page count 0: later pages find the folder this scan made itself, and moving it would
    // take away the pages just stored.
    if (state_.FScanPageCount == 0 && fs::is_directory(dir, ec)) {
        // A case number met again replaces the earlier local case, which
        // moves to the recovery folder rather than being destroyed.
        const fs::path kept = ReplaceLocalCase(store, state_.FScanCaseID);
        if (!kept.empty()) {
            log("case " + state_.FScanCaseID + " scanned again: the earlier local case was moved to " +
                kept.string());
            tally_.replaced.push_back(kept);
        }
    }
    ForceFolders(dir);

    state_.FScanDocFolder = store.LastDocFolder(state_.FScanCaseID, docNo);
    // A divided document may have several copies, each in its own folder. Forms of kind "01",
    // "02", "01" give two: the first opens a copy, "02" joins it, and the second "01" finds pages
    // there and opens the next.
    if (store.IsDividedDoc(docNo)) {
        if ((FormPageKind(formId) == "01" &&
             store.PageCount(state_.FScanCaseID, state_.FScanDocFolder) > 0) ||
            state_.FScanDocFolder.empty())
            state_.FScanDocFolder = store.NextCopyFolder(dir, docNo);
    } else if (!docNo.empty()) {
        state_.FScanDocFolder = docNo;
    } else {
        state_.FScanDocFolder = store.FAttachFolder();
    }
    requireSafeNameComponent(state_.FScanDocFolder, "document folder");
    if (state_.FFirstScanFolder.empty()) state_.FFirstScanFolder = state_.FScanDocFolder;
    reservePage(formId);

    // Checked after the case and folder are settled, so a page that is not saved can still start a
    // case for the pages behind it.
    if (rules_.HasNoSaveBarcode(barcodes)) {
        slot_.reset();
        return;
    }

    // The count rises only in ShowStoredPage, after the write, so this runs for the first saved
    // page of a case.
    if (state_.FScanPageCount == 0) {
        entry_.RegisterCase(state_.FScanCaseID);
        if (env_.tree.FRootNode != nullptr) {
            env_.tree.Current.FCaseNode =
                env_.tree.FRootNode->AddChild(state_.FScanCaseID, 2, state_.FScanCaseID, 0);
            env_.tree.Current.FCaseNode->ImageIndex = 2;
        }
        env_.op.pump();
    }
    // The list line follows once the file is written (writePiece).
    state_.FScanPagePath = state_.FScanPageDir / state_.FScanPageName;
}

// Adds a page to the case already in state_; unlike placeNewScan it never starts, replaces or
// registers a case.
void ScanSession::placeAddScan(const BarcodeList& barcodes) {
    StoreOps& store = env_.store;
    state_.FScanPageName.clear();
    state_.FScanPagePath.clear();

    std::string formId = rules_.BarcodeFormID(barcodes);
    if (rules_.IsGuideForm(formId)) state_.FGuideFormID = formId;
    // Once a guide form has been seen it overrides the form of every page, even one that fits the
    // mode.
    if (!state_.FGuideFormID.empty()) formId = state_.FGuideFormID;
    const std::string docNo = store.DocNoOfForm(formId);
    requireSafeNameComponent(state_.FScanCaseID, "case number");
    const fs::path dir = caseDir();

    state_.FScanDocFolder = store.LastDocFolder(state_.FScanCaseID, docNo);
    // Supplement scan: a copy that holds pages of the case as it came from
    // the server is not written into; a new copy is opened instead.
    if (IsSupplementScan(env_.params, *this) &&
        !TakesSupplementPages(store, state_.FScanCaseID, state_.FScanDocFolder))
        state_.FScanDocFolder.clear();
    // A folder cleared above matters only in this branch, where it forces a new copy; the other
    // two set the folder regardless.
    if (store.IsDividedDoc(docNo)) {
        const bool onCaseNode = env_.tree.Selected != nullptr && env_.tree.Selected->Level() == 1;
        // If the last copy holds 3 pages and a "01" form arrives, a scan started on the case node
        // opens the next copy, while one started on another node adds to the existing copy.
        const bool startsCopy = (FormPageKind(formId) == "01" &&
                                 store.PageCount(state_.FScanCaseID, state_.FScanDocFolder) > 0) ||
                                state_.FScanDocFolder.empty();
        if (onCaseNode && startsCopy) state_.FScanPageCount = 0;
        // Without a copy folder the page needs a new one wherever the scan
        // was started; an empty folder name would be the case folder itself.
        if ((onCaseNode && startsCopy) || state_.FScanDocFolder.empty())
            state_.FScanDocFolder = store.NextCopyFolder(dir, docNo);
    } else if (!docNo.empty()) {
        state_.FScanDocFolder = docNo;
    } else {
        state_.FScanDocFolder = store.FAttachFolder();
    }
    requireSafeNameComponent(state_.FScanDocFolder, "document folder");
    if (state_.FFirstScanFolder.empty()) state_.FFirstScanFolder = state_.FScanDocFolder;
    reservePage(formId);
    state_.FScanPagePath = state_.FScanPageDir / state_.FScanPageName;
}

// Uses the directory and name already in state_ and sets no slot, so writePiece writes a plain
// file without a list line. The message comes before that write and joins the barcode texts
// without a separator: "A1" and "B2" show as "A1B2".
void ScanSession::placeSampleScan(const BarcodeList& barcodes) {
    if (state_.FScanPageCount != 0) return;
    state_.FScanPagePath = state_.FScanPageDir / state_.FScanPageName;
    std::error_code ec;
    fs::remove(state_.FScanPagePath, ec);
    std::string texts;
    for (int i = 0; i < barcodes.count; ++i) texts += barcodes[i].text;
    env_.op.message(L("辨識到的BarCode:") + "\r" + texts);
}

void ScanSession::ShowStoredPage() {
    // Counted even when nothing is displayed, because the placing methods recognise the first page
    // by a count of 0.
    ++state_.FScanPageCount;
    if (env_.display == nullptr) return;
    if (state_.FScanKind == ScanKind::NewScan) {
        const int mode = env_.settings.ShowMode;
        // In a new scan any ShowMode other than 0 or 1 shows no page; the other scan kinds show
        // each stored page whatever the mode.
        if (mode == 0 || mode == 1)
            env_.display->ShowPage(state_.FScanPagePath,
                                   mode == 0 ? ScanDisplay::Smoothing::On : ScanDisplay::Smoothing::Off);
    } else {
        env_.display->ShowPage(state_.FScanPagePath, ScanDisplay::Smoothing::Unchanged);
    }
}

}  // namespace qs
