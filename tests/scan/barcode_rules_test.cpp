// What a page's barcodes mean: its FormID, a divider's case number, sheets
// not to be stored, main forms of the mode, two pages side by side.
#include "scan/barcode_rules.h"

#include <gtest/gtest.h>

#include "store/store_fixture.h"

namespace qs {
namespace {

using test::Lines;

// Keeps the order of the texts, which matters because the first suitable barcode decides. The
// count serves as the next free index and ends as the number of entries.
BarcodeList Codes(const Lines& texts) {
    BarcodeList list;
    for (const std::string& t : texts) list.entries[static_cast<std::size_t>(list.count++)].text = t;
    return list;
}

// Supplies form and work tables small enough that every expected answer can be read off them. The
// tests change only params, and do so before they ask for the rules.
class BarcodeRulesTest : public test::StoreTest {
  protected:
    BarcodeRulesTest() {
        auto form = [](const std::string& id, const std::string& doc, const std::string& division) {
            return "W!@!" + id + "!@!" + doc + "!@!00001!@!" + division;
        };
        // The division column is a comma list of modes. "ESCAN,NSCANX" is there to catch a match
        // on part of a name, and the guide form has no mode at all.
        tables.FORM_INF_List = RefTable::FromLines({
            "T1.WORK_NO,T1.FORM_ID,T1.DOC_NO,T1.DOC_VERSION,T1.DIVISION",
            form("APPL00010100001", "APPL0001", "NSCAN"),
            form("APPL00010200001", "APPL0001", "ESCAN,NSCANX"),
            form("DVDR00010100001", "DVDR0001", "ESCAN,NSCAN"),
            form("GIDE00010100001", "GIDE0001", ""),
            form("WHDC00010100001", "WHDC0001", "NSCAN"),
        });
        // DVDR00010100001 is both a divider and a no-save form, whereas XNOSAVE is in the no-save
        // list without being a form.
        tables.WORK_INF_List = RefTable::FromLines({
            "WORK_NO,PARA_NO,PARA_CONTENT",
            "W!@!DIVPAGEFORMID!@!DVDR00010100001",
            "W!@!GUIDEFORMID!@!GIDE00010100001",
            "W!@!NO_SAVE_FORM_ID!@!DVDR00010100001,XNOSAVE",
        });
        // Both builds read the tables filled above, so they have to come after them.
        tables.BuildFormIndex();
        tables.BuildWorkParams();
        params.FCaseIDLen = 16;
    }
    // Builds a new object for each call, so the rules are made after a test row has set its mode,
    // warehouse flag or case length.
    BarcodeRules Rules() { return BarcodeRules(Ops()); }
};

TEST_F(BarcodeRulesTest, APageGivesTheFirstAssignableKnownFormAndASafeCaseNumberOfTheSetLength) {
    struct Row {
        const char* what;
        Lines codes;
        std::string warehouse;  // FIs_In_Wh
        int caseLength;
        std::string formId, caseNo;
        bool noSave;
    };
    // FormIDs here have 15 characters and the case numbers 16, so with a length of 16 no FormID
    // can pass as a case number. "../../0000000001" also has 16 and is refused for its path parts
    // alone; the search then goes on to the next barcode. A length of 0 turns case numbers off.
    const std::vector<Row> rows = {
        {"no barcode", {}, "N", 16, "", "", false},
        {"divider with its case number",
         {"CASE000000000001", "DVDR00010100001"},
         "N",
         16,
         "DVDR00010100001",
         "CASE000000000001",
         true},
        {"a form unknown to the tables is passed over",
         {"NOTAFORM0100001", "APPL00010200001"},
         "N",
         16,
         "APPL00010200001",
         "",
         false},
        {"a warehouse form is not assigned outside the warehouse",
         {"WHDC00010100001", "APPL00010100001"},
         "N",
         16,
         "APPL00010100001",
         "",
         false},
        {"in the warehouse it is",
         {"WHDC00010100001", "APPL00010100001"},
         "Y",
         16,
         "WHDC00010100001",
         "",
         false},
        {"a case number that would leave its folder",
         {"../../0000000001", "CASE000000000002"},
         "N",
         16,
         "",
         "CASE000000000002",
         false},
        {"another length of case number",
         {"CASE000000000001", "C123456789"},
         "N",
         10,
         "",
         "C123456789",
         false},
        {"no case-number length: no case number", {"CASE000000000001"}, "N", 0, "", "", false},
        {"a no-save item that is no form", {"XNOSAVE"}, "N", 16, "", "", true},
    };
    for (const Row& r : rows) {
        params.FIs_In_Wh = r.warehouse;
        params.FCaseIDLen = r.caseLength;
        const BarcodeList codes = Codes(r.codes);
        EXPECT_EQ(Rules().BarcodeFormID(codes), r.formId) << r.what;
        EXPECT_EQ(Rules().BarcodeCaseNo(codes), r.caseNo) << r.what;
        // The no-save test compares barcode texts with the list and needs no known form, so
        // XNOSAVE counts although its FormID result is empty.
        EXPECT_EQ(Rules().HasNoSaveBarcode(codes), r.noSave) << r.what;
    }
}

// Each item of the division list must equal the mode, so NSCAN does not match NSCANX. Being a
// divider or guide comes from the work parameters instead: the guide form is recognised although
// its empty division puts it in no mode. Unknown and empty FormIDs answer false throughout.
TEST_F(BarcodeRulesTest, AFormIsInTheModeWhenItsDivisionNamesTheModeExactly) {
    struct Row {
        std::string mode, formId;
        bool inMode, divider, guide;
    };
    const std::vector<Row> rows = {
        {"NSCAN", "APPL00010100001", true, false, false},  {"NSCAN", "APPL00010200001", false, false, false},
        {"ESCAN", "APPL00010200001", true, false, false},  {"ESCAN", "APPL00010100001", false, false, false},
        {"NSCAN", "DVDR00010100001", true, true, false},   {"NSCAN", "GIDE00010100001", false, false, true},
        {"NSCAN", "NOTAFORM0100001", false, false, false}, {"NSCAN", "", false, false, false},
    };
    for (const Row& r : rows) {
        params.FMode = r.mode;
        EXPECT_EQ(Rules().FormInMode(r.formId), r.inMode) << r.mode << " " << r.formId;
        EXPECT_EQ(Rules().IsDividerForm(r.formId), r.divider) << r.formId;
        EXPECT_EQ(Rules().IsGuideForm(r.formId), r.guide) << r.formId;
    }
}

// The width limit is exclusive and measured in inches: 1200 pixels at 300 dpi are exactly 4 and
// fail, 1201 pass. Two barcodes are not enough if one is unknown, and a third known form rules the
// split out too.
TEST_F(BarcodeRulesTest, ASheetIsTwoPagesWhenWiderThanFourInchesWithExactlyTwoKnownForms) {
    struct Row {
        int width;
        Lines codes;
        bool twoPages;
    };
    const std::vector<Row> rows = {
        {2480, {"APPL00010100001", "APPL00010200001"}, true},
        {1200, {"APPL00010100001", "APPL00010200001"}, false},  // exactly four inches at 300 dpi
        {1201, {"APPL00010100001", "WHDC00010100001"}, true},   // known, assignable or not
        {2480, {"APPL00010100001", "NOTAFORM0100001"}, false},
        {2480, {"APPL00010100001", "APPL00010200001", "DVDR00010100001"}, false},
    };
    for (const Row& r : rows) {
        // Only size and resolution matter here; the barcodes are handed over separately, so
        // nothing is drawn on the sheet.
        const PageImage sheet(r.width, 100, PixelFormat::Bw1, 300, 300);
        EXPECT_EQ(Rules().IsDoublePage(sheet, Codes(r.codes)), r.twoPages)
            << r.width << " " << r.codes.size();
    }
}

}  // namespace
}  // namespace qs
