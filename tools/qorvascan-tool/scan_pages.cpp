// qorvascan-tool scanpages: writes a batch of black-and-white A4 pages at
// 300 dpi for the folder scanner source, made for the demo work type: five
// cases, each opened by a divider sheet. The first three hold forms, a blank
// sheet, a page without a barcode, a page lying on its side and a two-page
// sheet; the last two are complete loan cases whose marks pass and fail the
// case check. Forms with a
// mark template carry mark boxes at the template's sites.
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "imaging/generator/page_generator.h"
#include "imaging/image_file.h"
#include "support/string_utils.h"

namespace {

namespace fs = std::filesystem;

struct Sheet {
    const char* formId;  // empty: no FormID barcode
    const char* caseNo;  // empty: no case-number barcode
    bool text = true;
    int quarterTurns = 0;
    bool blank = false;
    const char* rightFormId = nullptr;  // set: a two-page sheet, this form on the right half
    const char* filledMarks = "";       // names of the template marks filled in (see kFormMarks)
};

// The mark boxes of the demo forms, at the sites of their templates in the
// demo's OMR settings (tools/case-service/demo/settings/OMRSet/DEMO).
struct TemplateMark {
    const char* name;
    const char* site;
};
const std::map<std::string, std::vector<TemplateMark>> kFormMarks = {
    {"LNAP00010100002",
     {{"house", "2.00,4.00,2.60,4.60"},
      {"car", "5.00,4.00,5.60,4.60"},
      {"personal", "8.00,4.00,8.60,4.60"},
      {"purpose_buy", "2.00,8.00,2.60,8.60"},
      {"purpose_cash", "5.00,8.00,5.60,8.60"},
      {"purpose_other", "8.00,8.00,8.60,8.60"},
      {"single", "2.00,10.00,2.60,10.60"},
      {"has_guarantor", "2.00,12.00,2.60,12.60"},
      {"unsecured", "2.00,14.00,2.60,14.60"},
      {"special_case", "2.00,16.00,2.60,16.60"},
      {"agree_credit", "2.00,20.00,2.60,20.60"}}},
    {"CRDT00010100001", {{"auth_agree", "3.00,18.00,3.60,18.60"}, {"auth_sign", "3.00,20.00,3.60,20.60"}}},
    {"GRNT00010100001",
     {{"spouse", "2.00,6.00,2.60,6.60"},
      {"parent", "5.00,6.00,5.60,6.60"},
      {"friend", "8.00,6.00,8.60,6.60"}}},
};
// Forms positioned by a printed frame; the other forms with text carry anchor crosses.
const std::set<std::string> kFramedForms = {"CRDT00010100001", "GRNT00010100001"};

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
    {"", ""},                                                    // no barcode: the attachment folder
    {"CRDT00010100001", ""},
    {"DVDR00010100001", "", false},  // no case number: an unnumbered case
    {"LNAP00010100002", ""},
    {"CONT00010100001", ""},
    // Two complete loan cases for the case check: the first passes, the
    // second leaves the required loan type unmarked.
    {"DVDR00010100001", "DEMO000000000003", false},
    {"LNAP00010100002", "", true, 0, false, nullptr, "house,purpose_buy,agree_credit"},
    {"LNAP00010200002", ""},
    {"LNAP00010300002", ""},
    {"IDCP00010100001", ""},
    {"IDCP00010200001", ""},
    {"CRDT00010100001", "", true, 0, false, nullptr, "auth_agree,auth_sign"},
    {"CONT00010100001", ""},
    {"CONT00010200001", ""},
    {"CONT00010300001", ""},
    {"CONT00010400001", ""},
    {"DVDR00010100001", "DEMO000000000004", false},
    {"LNAP00010100002", "", true, 0, false, nullptr, "purpose_cash,agree_credit"},
    {"LNAP00010200002", ""},
    {"LNAP00010300002", ""},
    {"IDCP00010100001", ""},
    {"IDCP00010200001", ""},
    {"CRDT00010100001", "", true, 0, false, nullptr, "auth_agree,auth_sign"},
    {"CONT00010100001", ""},
    {"CONT00010200001", ""},
    {"CONT00010300001", ""},
    {"CONT00010400001", ""},
};

// The options of a sheet's form: its anchors, and its template marks with
// those named in `filled` filled in.
void applyFormLayout(qs::FormPageOptions& o, const std::string& formId, const std::string& filled) {
    if (o.anchors != qs::FormAnchors::None && kFramedForms.count(formId)) o.anchors = qs::FormAnchors::Frame;
    const auto it = kFormMarks.find(formId);
    if (it == kFormMarks.end()) return;
    const std::string list = "," + filled + ",";
    for (const TemplateMark& m : it->second)
        o.siteMarks.push_back({m.site, list.find("," + std::string(m.name) + ",") != std::string::npos});
}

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
                applyFormLayout(o, sheet.formId, sheet.filledMarks);
                if (sheet.rightFormId) {
                    qs::FormPageOptions right = o;
                    right.formId = sheet.rightFormId;
                    right.variant = o.variant + 1000;
                    page = qs::MakeTwoPageSheet(o, right);
                } else {
                    page = qs::MakeFormPage(o);
                }
            }
            qs::saveImage(dir / ("page" + qs::ZeroPad(n, 3) + ".tif"), page);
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
    "(--source folder:DIR): five cases of the demo work type behind their divider sheets.\n",
    scanPages);
