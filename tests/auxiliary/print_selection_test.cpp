// The print selection window's rows and the fit-to-page placement.
#include <gtest/gtest.h>

#include <filesystem>

#include "auxiliary/print_pages.h"
#include "auxiliary/print_selection.h"
#include "reference/ref_tables.h"
#include "store/case_files.h"
#include "support/test_dir.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

// Writes a small upload directory and a form table to a temporary folder, loads the selection
// model from them and compares its rows and checked names with expected ones. SetUp must run first
// because load() reads both the directory and the tables it fills. IsPrintableForm takes part
// twice: load() passes it to the model to decide the starting checks, and a test of its own calls
// it directly. FitToPage is tested apart from the fixture, with plain numbers.
class PrintSelectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = tmp.path();
        tables.FORM_INF_List = RefTable::FromLines({
            "T1.FORM_ID,T1.DOC_NO,T1.IS_PRINT",
            "AAAA00010100001!@!AAAA0001!@!Y",
            "BBBB00010100001!@!BBBB0001!@!N",
            "CCCC00010100001!@!CCCC0001!@!Y",
        });
        // Upload directory: five pages of three documents (the second has two copies).
        WritePageList(dir, {"001_AAAA00010100001.tif", "002_BBBB00010100001.tif", "003_CCCC00010100001.tif",
                            "004_CCCC00010100001.jpg", "005_AAAA00010100001.tif"});
        // One entry for each page, in the page list's order: page 003 belongs to CCCC0001 and page
        // 004 to CCCC0001(2).
        WriteDocDirList(dir, {"AAAA0001", "BBBB0001", "CCCC0001", "CCCC0001(2)", "AAAA0001(2)"});
    }

    // An empty `offered` hides nothing, so load({}) gives all five rows.
    TPrintFormModel load(const std::function<bool(const std::string&)>& offered) {
        TPrintFormModel m;
        m.Load(dir, offered, [this](const std::string& f) { return IsPrintableForm(tables, f); });
        return m;
    }

    test::TempDir tmp;
    fs::path dir;
    RefTables tables;
};

TEST_F(PrintSelectionTest, HiddenDocumentsLeaveGapsInTheNumbersAndPrintableFormsStartChecked) {
    // Pages 3 and 4 (both copies of CCCC0001) are hidden by the visibility rule.
    TPrintFormModel m = load([](const std::string& docNo) { return docNo != "CCCC0001"; });
    ASSERT_EQ(m.Rows().size(), 3u);
    EXPECT_EQ(m.Rows()[0].number, "001");
    EXPECT_EQ(m.Rows()[1].number, "002");
    EXPECT_EQ(m.Rows()[2].number, "005");
    EXPECT_EQ(m.Rows()[2].pageName, "005_AAAA00010100001.tif");
    EXPECT_TRUE(m.Rows()[0].checked);
    // A form marked N is still listed; it just starts unchecked.
    EXPECT_FALSE(m.Rows()[1].checked);
    EXPECT_TRUE(m.Rows()[2].checked);
    EXPECT_EQ(m.CheckedNames(),
              (std::vector<std::string>{"001_AAAA00010100001.tif", "005_AAAA00010100001.tif"}));

    m.Erase();
    EXPECT_TRUE(m.CheckedNames().empty());
    // Erase cleared the checks but kept the rows, so all three can be checked again, including
    // 002, which did not start checked.
    m.SelecAll();
    EXPECT_EQ(m.CheckedNames().size(), 3u);
}

TEST_F(PrintSelectionTest, CheckOnlyTakesRowNumbersAndRefusesOutOfRange) {
    TPrintFormModel m = load({});
    ASSERT_EQ(m.Rows().size(), 5u);
    // The given numbers replace the starting checks: 001, 003, 004 and 005 were checked, and only
    // 002 and 004 are afterwards.
    EXPECT_TRUE(m.CheckOnly({2, 4}));
    EXPECT_EQ(m.CheckedNames(),
              (std::vector<std::string>{"002_BBBB00010100001.tif", "004_CCCC00010100001.jpg"}));
    // Row 1 exists but 6 is past the five rows, so the whole call is refused and row 1 stays
    // unchecked.
    EXPECT_FALSE(m.CheckOnly({1, 6}));
    EXPECT_FALSE(m.CheckOnly({0}));
    EXPECT_EQ(m.CheckedNames().size(), 2u);  // unchanged by a refused call
}

TEST(IsPrintableForm, OnlyAFormRowWithY) {
    RefTables t;
    // IS_PRINT is the second column here and the third in the fixture, so the column has to be
    // found by its heading.
    t.FORM_INF_List = RefTable::FromLines(
        {"T1.FORM_ID,T1.IS_PRINT", "AAAA00010100001!@!Y", "BBBB00010100001!@!N", "DDDD00010100001!@!y"});
    const struct {
        const char* form;
        bool printable;
    } cases[] = {{"AAAA00010100001", true},
                 {"BBBB00010100001", false},
                 {"DDDD00010100001", false},
                 {"ZZZZ00010100001", false},
                 {"", false}};
    for (const auto& c : cases) EXPECT_EQ(IsPrintableForm(t, c.form), c.printable) << c.form;
}

TEST(FitToPage, WidthFirstThenHeightProportionsKeptAtTheTopLeft) {
    const struct {
        int w, h;
        PrintArea area;
        PlacedRect want;
    } cases[] = {
        {1000, 1400, {500, 800}, {0, 0, 500, 700}},                  // portrait page: fills the width
        {1400, 1000, {500, 800}, {0, 0, 500, 500.0 * 1000 / 1400}},  // landscape on portrait: still the width
        {1000, 2000, {500, 800}, {0, 0, 400, 800}},                  // too tall: fills the height
        {10, 10, {500, 800}, {0, 0, 500, 500}},                      // small images grow
    };
    for (const auto& c : cases) {
        // A 1000 x 2000 page scaled to the width 500 would be 1000 high, more than 800, so the
        // factor becomes 800 / 2000 = 0.4 and the width 400.
        const PlacedRect r = FitToPage(c.w, c.h, c.area);
        EXPECT_DOUBLE_EQ(r.x, 0);
        EXPECT_DOUBLE_EQ(r.y, 0);
        EXPECT_DOUBLE_EQ(r.width, c.want.width) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(r.height, c.want.height) << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace qs
