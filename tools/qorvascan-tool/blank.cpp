// qorvascan-tool blank: whether the scan session would drop the first page
// of an image file as blank, with the work type's default scan settings.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "imaging/barcode/barcodes.h"
#include "imaging/image_file.h"
#include "scan/scan_session.h"
#include "reference/work_params.h"
#include "settings/scan_settings.h"
#include "support/command_line.h"
#include "support/error.h"

namespace {

constexpr const char* kHelp =
    "usage: qorvascan-tool blank FILE\n"
    "\n"
    "Prints \"blank\" or \"notblank\" as the first word for the first page of FILE\n"
    "(TIFF, JPEG or PNG), decided as a scan session decides with the work type's\n"
    "default scan settings: the page is cleaned as the settings ask, a page with a\n"
    "barcode is never blank, a black-and-white page is blank when it holds no\n"
    "content mark (connected ink larger than dust, away from the black border),\n"
    "a grey or colour page when it also encodes below the blank-page limit.\n"
    "The rest of the line gives the encoded size, the limit, the barcodes read\n"
    "and whether content marks were found.\n"
    "\n"
    "Exit status: 0 done, 1 the file cannot be read, 2 usage error.\n";

// The scan settings a work type starts with: the built-in settings with the
// server's scan defaults (SCAN_* work parameters at their defaults).
qs::ScanSettings DefaultSettings() {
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
    qs::BlankVerdict v = qs::ScanSession::BlankTest(page, qs::ScanSession::PieceCompression(page), settings,
                                                         barcodes);
    v.blank = v.blank && settings.BlankDelete;
    std::printf("%s size=%zu limit=%d barcodes=%d marks=%s\n", v.blank ? "blank" : "notblank", v.encodedSize,
                settings.BlankSize, v.barcodes, v.barcodes > 0 ? "-" : v.contentMarks ? "yes" : "no");
    return 0;
}

}  // namespace

QS_TOOL_COMMAND("blank", "whether a scan would drop the first page of an image file as blank", kHelp, runBlank);
