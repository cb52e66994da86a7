// qorvascan-tool blank: whether the scan session would drop the first page
// of an image file as blank, with the work type's default scan settings.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "imaging/barcode/barcodes.h"
#include "imaging/image_file.h"
#include "imaging/page_content.h"
#include "reference/work_params.h"
#include "scan/barcode_rules.h"
#include "scan/scan_session.h"
#include "settings/scan_settings.h"
#include "support/command_line.h"
#include "support/error.h"

namespace {

// The three output lines described here are built at the end of runBlank, where the third appears
// only under the condition given.
constexpr const char* kHelp =
    "usage: qorvascan-tool blank FILE\n"
    "\n"
    "Prints \"blank\" or \"notblank\" as the first word for the first page of FILE\n"
    "(TIFF, JPEG or PNG), decided as a scan session decides with the work type's\n"
    "default scan settings: the page is cleaned as the settings ask, and a page\n"
    "with a barcode is never blank. A black-and-white page is judged by its marks\n"
    "(connected ink): border, specks, punched holes, a crease and a hair are\n"
    "artefacts, every other mark is content. The page without its artefacts is\n"
    "the cleaned page; a page whose cleaned size reaches the blank-page limit is\n"
    "kept, one below it is dropped unless it holds a content mark. A grey or\n"
    "colour page is blank when it encodes below the limit and holds no content\n"
    "mark.\n"
    "\n"
    "Line 1: the verdict, the encoded size, the cleaned size (0: not measured),\n"
    "the limit, the barcodes read and whether content marks were found.\n"
    "Line 2: the largest mark, what it was taken for and its measures.\n"
    "Line 3, when the page holds content and its largest mark is not content:\n"
    "the first content mark found.\n"
    "\n"
    "Exit status: 0 done, 1 the file cannot be read, 2 usage error.\n";

// The scan settings a work type starts with: the built-in settings with the
// server's scan defaults (SCAN_* work parameters at their defaults).
qs::ScanSettings DefaultSettings() {
    // Only the seven fields below take the server defaults; every other field keeps the value a
    // newly made ScanSettings has. A further scan default matters to this command only once it is
    // copied here.
    const qs::ScanParamDefaults d;
    qs::ScanSettings s;
    s.BlankDelete = d.BlankDelete;
    s.BlankSize = d.BlankSize;
    s.Reverse = d.Reverse;
    s.BoardClear = d.BoardClear;
    s.Deskew = d.Deskew;
    s.DPI = d.DPI;
    return s;
}

// Loads the page, prepares it as a scanned side, makes sure its barcodes are known, runs the
// session's own blank test and prints the verdict with its measures. Using the session's functions
// keeps the answer in step with a real scan, so the order of these calls should follow the
// session's.
int runBlank(const std::vector<std::string>& args) {
    const std::vector<std::string> files = qs::CommandLine().parse(args);
    if (files.size() != 1) throw qs::UsageError("expected one image file");
    qs::PageImage page;
    try {
        page = qs::loadImage(files[0], 0);
    } catch (const qs::Error& e) {
        std::cerr << "qorvascan-tool blank: " << e.what() << "\n";
        return 1;
    }
    const qs::ScanSettings settings = DefaultSettings();
    qs::BarcodeList barcodes;
    // As the session: the side's barcodes serve when they still describe
    // it, else the piece is read again.
    if (!qs::ScanSession::PrepareSide(page, settings, barcodes)) qs::ReadPageBarcodes(page, barcodes);
    // The test gets the page as PrepareSide left it, together with the barcode list filled by one
    // of the two calls above, so neither step can be moved below this one.
    qs::BlankVerdict v = qs::ScanSession::BlankTest(page, qs::ScanSession::PieceCompression(page), settings,
                                                    barcodes, nullptr, true);
    // A session drops blank pages only when BlankDelete is on. With it off the verdict becomes
    // "notblank", while the sizes and marks still show what was measured.
    v.blank = v.blank && settings.BlankDelete;
    // The barcode count is tested before the marks: with a barcode on the page the marks column
    // shows "-", since "no" would claim a search for content marks.
    std::printf("%s size=%zu cleaned=%zu limit=%d barcodes=%d marks=%s\n", v.blank ? "blank" : "notblank",
                v.encodedSize, v.cleanedSize, settings.BlankSize, v.barcodes,
                v.barcodes > 0   ? "-"
                : v.contentMarks ? "yes"
                                 : "no");
    // The order of the cases matters: with a barcode the marks were not measured, so `hasLargest`
    // says nothing about the page and must not be consulted first.
    if (v.barcodes > 0) {
        std::printf("largest mark: not measured (a page with a barcode is kept)\n");
    } else if (!v.marks.hasLargest) {
        std::printf("largest mark: none\n");
    } else {
        std::printf("largest mark: %s\n", qs::DescribeMark(v.marks.largest).c_str());
        // When the largest mark is itself content, the line above has already shown it. If the
        // largest is, say, a crease and a smaller mark is content, both are printed, which
        // explains why the page was kept.
        if (v.marks.hasContentMark && v.marks.largest.kind != qs::MarkKind::Content)
            std::printf("content mark: %s\n", qs::DescribeMark(v.marks.contentMark).c_str());
    }
    return 0;
}

}  // namespace

QS_TOOL_COMMAND("blank", "whether a scan would drop the first page of an image file as blank", kHelp,
                runBlank);
