/*
 * Reads a whole image file into memory, decodes it page by page, straightens and if need be halves
 * each page, and passes the pieces to one of two ways of storing. On a form node the tree's
 * selection fixes the destination; otherwise the barcodes choose form and folder, and on the root
 * also the case. The current case, its count of stored pieces and the guide and divider state live
 * in the importer and pass from one piece to the next, so pieces must be handled in page order.
 */
#include "classify/file_import.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "imaging/deskew.h"
#include "imaging/image_file.h"
#include "imaging/page_ops.h"
#include "settings/scan_mode.h"
#include "store/case_files.h"
#include "store/case_recovery.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/safe_name.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// Turns the page by its first turned barcode (of `length` characters, 0:
// any) and reads the barcodes again.
void turnUpright(PageImage& image, BarcodeList& barcodes, std::size_t length) {
    // Angle 0 means there is nothing to turn. After a turn the old readings no longer fit the
    // picture, so the list is read anew for the callers that go on using it.
    if (int angle = FirstTurnedAngle(barcodes, length)) {
        rotate(image, angle);
        ReadPageBarcodes(image, barcodes);
    }
}

// The view borrows the vector's memory, so the vector must outlive each use of the result.
std::string_view asBytes(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool hasNoPaletteOrFull(const PageImage& image) {
    switch (image.format()) {
        case PixelFormat::Grey8:
        case PixelFormat::Rgb24:
            return true;
        case PixelFormat::Palette8:
            return image.palette().size() == 256;
        default:
            return false;
    }
}

// Palette pages cannot carry JPEG: grey when the palette is grey, else colour.
void dropPalette(PageImage& image) {
    if (image.format() != PixelFormat::Palette8 && image.format() != PixelFormat::Palette4) return;
    if (paletteIsGrey(image))
        toGrey(image);
    else
        toTrueColour(image);
}

}  // namespace

std::string ImportSizeRefusal(std::uintmax_t size, int limitKB, const std::string& pattern) {
    // A file of exactly the limit passes: with 5120 KB, 5242880 bytes are accepted and one more is
    // refused.
    if (size <= static_cast<std::uintmax_t>(limitKB) * 1024u) return {};
    // The pattern takes the size in megabytes to three decimals and the limit.
    const std::string sizeText = [&] {
        char b[64];
        std::snprintf(b, sizeof b, "%.3f", static_cast<double>(size) / 1048576.0);
        return std::string(b);
    }();
    const std::string limitText = [&] {
        char b[64];
        // Precision 0 gives whole megabytes: 5120 KB prints as "5".
        std::snprintf(b, sizeof b, "%1.f", limitKB / 1024.0);
        return std::string(b);
    }();
    std::string out = pattern;
    // The pattern is filled by text replacement and not handed to snprintf, so a pattern lacking a
    // placeholder just comes out without that number.
    auto put = [&out](const std::string& placeholder, const std::string& value) {
        const std::size_t at = out.find(placeholder);
        if (at != std::string::npos) out.replace(at, placeholder.size(), value);
    };
    put("%.3f", sizeText);
    put("%1.f", limitText);
    return out;
}

// rules_ and entry_ are built from env_.store, so env_ must stay declared ahead of them in the
// class.
FileImporter::FileImporter(ScanEnv env, int fileQuality, std::function<void(int, int)> progress)
    : env_(env),
      rules_(env_.store),
      entry_(env_.store),
      fileQuality_(fileQuality),
      progress_(std::move(progress)) {}

ImportReport FileImporter::Import(const fs::path& file, ImportTarget target) {
    ImportReport report;
    std::string bytes;
    if (!readFileBytes(file, bytes)) throw Error("\"" + file.string() + "\" cannot be read");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::string name = file.filename().string();
    // The type is told from the bytes; the file's extension plays no part.
    const ImageFileType type = detectImageType(data, bytes.size());
    if (type == ImageFileType::Unknown) throw Error("\"" + name + "\" is not a TIFF, JPEG or PNG file");
    const int pages = type == ImageFileType::Tiff ? tiffPageCount(data, bytes.size(), name) : 1;
    report.pages = pages;
    // On the root no case is current yet; storeOnCase finds or makes one at the first piece.
    caseId_ = target == ImportTarget::Root ? std::string() : env_.tree.Current.FCurCaseID;
    counter_ = 0;
    for (int p = 1; p <= pages; ++p) {
        if (progress_) progress_(p, pages);
        PageImage page = decodeImage(data, bytes.size(), p - 1, name);
        TDeskewTransform().Apply(page);
        BarcodeList barcodes;
        ReadPageBarcodes(page, barcodes);
        turnUpright(page, barcodes, kFormIDLength);
        std::vector<PageImage> pieces;
        if (rules_.IsDoublePage(page, barcodes)) {
            const int half = page.width() / 2;
            // The right half is cut from a copy, because cropping the left half changes the page
            // itself. The right half is stored first; an odd width gives it the extra column, 101
            // pixels splitting into 50 on the left and 51 on the right.
            PageImage right = page;
            crop(right, half, 0, page.width(), page.height());
            crop(page, 0, 0, half, page.height());
            pieces.push_back(std::move(right));
            pieces.push_back(std::move(page));
        } else {
            pieces.push_back(std::move(page));
        }
        for (PageImage& piece : pieces) {
            if (piece.empty()) continue;
            if (target == ImportTarget::Form)
                storeOnForm(std::move(piece), report);
            else
                storeOnCase(std::move(piece), target, report);
        }
    }
    return report;
}

void FileImporter::storeOnForm(PageImage image, ImportReport& report) {
    const DocTree& tree = env_.tree;
    const std::string caseId = tree.Current.FCurCaseID;
    const std::string folder = tree.Current.FCurDocFolder;
    requireSafeNameComponent(caseId, "case number");
    requireSafeNameComponent(folder, "document folder");
    const std::string ext = env_.settings.PageExt;
    // The slot is reserved with the extension the page is later encoded in, so ext must not change
    // before Commit.
    const PageSlot slot = entry_.Reserve(caseId, folder, tree.Current.FCurFormID, ext);
    BarcodeList barcodes;
    ReadPageBarcodes(image, barcodes);
    turnUpright(image, barcodes, 0);
    ImageSaveOptions options;
    options.jpegQuality = fileQuality_;
    if (hasNoPaletteOrFull(image)) {
        dropPalette(image);
        options.tiffCompression = TiffCompression::Jpeg;
    }
    // Reaches the palette pages the test above left alone, such as 4-bit ones, because a .jpg
    // needs grey or colour.
    if (ext == ".jpg") dropPalette(image);
    entry_.Commit(slot, asBytes(encodeImage(image, ext, options)));
    ++report.stored;
    report.caseId = caseId;
}

void FileImporter::storeOnCase(PageImage image, ImportTarget target, ImportReport& report) {
    StoreOps& store = env_.store;
    DocTree& tree = env_.tree;
    const bool onRoot = target == ImportTarget::Root;

    BarcodeList barcodes;
    ReadPageBarcodes(image, barcodes);
    turnUpright(image, barcodes, kFormIDLength);
    // Divider, guide and no-save sheets as the scan treats them: a guide
    // sheet gives its form to the pages without one of the mode that follow
    // it, a sheet with a no-save barcode (a divider) is not stored.
    std::string formId = rules_.BarcodeFormID(barcodes);
    if (rules_.IsGuideForm(formId)) guideFormId_ = formId;
    if (rules_.IsDividerForm(formId)) dividerPending_ = true;

    // A main form of the mode begins a case; after a divider sheet only the
    // next divider does (the forms behind a divider belong to its case).
    if (onRoot && !formId.empty() && rules_.FormInMode(formId) && (dividerPending_ || !dividerCase_)) {
        dividerCase_ = dividerPending_;
        dividerPending_ = false;
        counter_ = 0;
        // The earlier case's guide form must not reach the new case, unless this very sheet is the
        // guide and has just set it.
        if (!rules_.IsGuideForm(formId)) guideFormId_.clear();
        if (env_.display) env_.display->ClearPanes();
        tree.CurPageList.clear();
        caseId_ = rules_.BarcodeCaseNo(barcodes);
        if (!caseId_.empty()) {
            requireSafeNameComponent(caseId_, "case number");
            std::error_code ec;
            if (fs::is_directory(store.CaseDir(caseId_), ec)) {
                const fs::path kept = ReplaceLocalCase(store, caseId_);
                if (!kept.empty()) {
                    if (env_.log)
                        env_.log("檔案加入 案件 " + caseId_ + " 已存在,原案件移至 " + kept.string());
                    report.recovered.push_back(kept);
                }
            }
        }
    }
    // Met by pieces before the first main form and by a new case whose sheet gave no case number.
    // counter_ is 0 in both, so the next stored piece is treated as the first of its case.
    if (onRoot && caseId_.empty()) {
        std::optional<std::string> id = store.NewUnnumberedCaseID();
        if (!id) throw Error("no free number is left for an unnumbered case");
        caseId_ = *id;
        tree.CurPageList.clear();
    }
    requireSafeNameComponent(caseId_, "case number");
    // Tested only after the case and guide state is updated, so a sheet that is not stored can
    // still open a case or set the guide form.
    if (rules_.HasNoSaveBarcode(barcodes)) return;
    if (!rules_.FormInMode(formId) && !guideFormId_.empty()) formId = guideFormId_;

    const fs::path caseDir = ForceFolders(store.CaseDir(caseId_));
    const std::string docNo = store.DocNoOfForm(formId);
    std::string candidate = store.LastDocFolder(caseId_, docNo);
    // Supplement: a copy holding pages that came with the case is not written into.
    if (IsSupplementScan(env_.params, *this) && !TakesSupplementPages(store, caseId_, candidate))
        candidate.clear();
    const std::string folder = store.TargetDocFolder(caseId_, formId, candidate);
    requireSafeNameComponent(folder, "document folder");
    store.SaveCaseIndex(caseDir);

    turnUpright(image, barcodes, kFormIDLength);
    std::string ext = env_.settings.PageExt;
    ImageSaveOptions options;
    options.jpegQuality = kImportCaseJpegQuality;
    // Only 4-bit pages follow PageExt; the other formats set their own extension.
    switch (image.format()) {
        case PixelFormat::Bw1:
            ext = ".tif";
            options.tiffCompression = TiffCompression::G4;
            break;
        case PixelFormat::Palette8:
            toGrey(image);
            ext = ".jpg";
            break;
        case PixelFormat::Grey8:
        case PixelFormat::Rgb24:
            ext = ".jpg";
            break;
        case PixelFormat::Grey4:
        case PixelFormat::Palette4:
            if (ext == ".tif")
                options.tiffCompression = TiffCompression::Lzw;
            else
                dropPalette(image);
            break;
    }
    const std::vector<std::uint8_t> bytes = encodeImage(image, ext, options);
    // Taken before counter_ rises at the end. A no-save sheet leaves the count at 0, so the first
    // piece really stored registers the case.
    const bool firstOfCase = onRoot && counter_ == 0;
    // A case begun on the root is listed before its first page is written.
    if (firstOfCase) entry_.RegisterCase(caseId_);
    entry_.Enter(caseId_, folder, formId, ext, asBytes(bytes));
    ++report.stored;
    report.caseId = caseId_;

    if (firstOfCase) {
        report.newCases.push_back(caseId_);
        if (tree.FRootNode != nullptr) tree.FRootNode->AddChild(caseId_, 2, caseId_, 0);
        env_.op.pump();
    }
    ++counter_;
}

}  // namespace qs
