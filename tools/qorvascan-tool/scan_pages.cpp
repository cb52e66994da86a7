// qorvascan-tool scanpages: writes a batch of black-and-white A4 pages at
// 300 dpi for the folder scanner source, made for the demo work type: three
// cases, each opened by a divider sheet, with forms, a blank sheet, a page
// without a barcode, a page lying on its side and a two-page sheet.
#include <filesystem>
#include <iostream>

#include "command.h"
#include "imaging/generator/page_generator.h"
#include "imaging/image_file.h"

namespace {

namespace fs = std::filesystem;

struct Sheet {
    const char* formId;  // empty: no FormID barcode
    const char* caseNo;  // empty: no case-number barcode
    bool text = true;
    int quarterTurns = 0;
    bool blank = false;
    const char* rightFormId = nullptr;  // set: a two-page sheet, this form on the right half
};

// The demo batch, in feeder order.
const Sheet kDemoBatch[] = {
    {"DVDR00010100001", "DEMO000000000001", false},
    {"LNAP00010100002", ""},
    {"LNAP00010200002", ""},
    {"IDCP00010100001", ""},
    {"", "", false, 0, true},  // blank back side
    {"IDCP00010200001", "", true, 1},
    {"DVDR00010100001", "DEMO000000000002", false},
    {"LNAP00010100002", ""},
    {"LNAP00010200002", "", true, 0, false, "LNAP00010300002"},  // two pages on one sheet
    {"", ""},  // no barcode: the attachment folder
    {"CRDT00010100001", ""},
    {"DVDR00010100001", "", false},  // no case number: an unnumbered case
    {"LNAP00010100002", ""},
    {"CONT00010100001", ""},
};

int scanPages(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::cerr << "usage: qorvascan-tool scanpages DIR\n";
        return 2;
    }
    const fs::path dir = args[0];
    try {
        fs::create_directories(dir);
        int n = 0;
        for (const Sheet& sheet : kDemoBatch) {
            ++n;
            qs::PageImage page;
            if (sheet.blank) {
                page = qs::PageImage(2480, 3508, qs::PixelFormat::Bw1, 300, 300);
                std::fill(page.data().begin(), page.data().end(), std::uint8_t{0xFF});
            } else {
                qs::FormPageOptions o;
                o.formId = sheet.formId;
                o.caseNo = sheet.caseNo;
                o.text = sheet.text;
                o.anchors = sheet.text ? qs::FormAnchors::Anchor : qs::FormAnchors::None;
                o.quarterTurns = sheet.quarterTurns;
                o.variant = static_cast<std::uint32_t>(n);
                if (sheet.rightFormId) {
                    qs::FormPageOptions right = o;
                    right.formId = sheet.rightFormId;
                    right.variant = o.variant + 1000;
                    page = qs::MakeTwoPageSheet(o, right);
                } else {
                    page = qs::MakeFormPage(o);
                }
            }
            char name[32];
            std::snprintf(name, sizeof name, "page%03d.tif", n);
            qs::saveImage(dir / name, page);
        }
        std::cout << n << " pages written to " << dir.string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "scanpages: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

QS_TOOL_COMMAND(
    "scanpages", "writes the demo batch of scanned pages into a folder",
    "usage: qorvascan-tool scanpages DIR\n"
    "Writes black-and-white A4 pages at 300 dpi (page001.tif, ...) for the folder scanner source\n"
    "(--source folder:DIR): three cases of the demo work type behind their divider sheets.\n",
    scanPages);
