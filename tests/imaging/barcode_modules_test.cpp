// Barcodes printed with any module from 0.17 mm to about 0.9 mm, clean and
// as a scanner delivers them, at 200 and 300 dpi in all four orientations;
// the bridging of wide spaces in the candidate search; and narrow Code 128
// forms at 200 dpi.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "imaging/barcode/barcodes.h"
#include "imaging/barcode/scan_line.h"
#include "imaging/barcode_expectations.h"
#include "imaging/generator/barcode_pages.h"
#include "imaging/generator/page_generator.h"
#include "imaging/generator/scanned_page.h"

namespace qs {
namespace {

using testing::ExpectedAngle;
using testing::Texts;

struct ModuleCase {
    double moduleMm;
    int dpi;
};

class ModuleWidths : public ::testing::TestWithParam<ModuleCase> {};

// Each width: both symbologies, clean and scanner-like, the orientation
// turning with the case so that every width meets every turn across the table.
TEST_P(ModuleWidths, ReadWithTheRightTextAndAngle) {
    const ModuleCase c = GetParam();
    std::mt19937 rng(static_cast<unsigned>(c.moduleMm * 1000) + static_cast<unsigned>(c.dpi));
    int turn = static_cast<int>(c.moduleMm * 100 + c.dpi / 100);
    for (Symbology symbology : {Symbology::Code128, Symbology::Code39}) {
        const std::string text = symbology == Symbology::Code128 ? "DEMO000000000009" : "A000000101001A";
        for (bool scanned : {false, true}) {
            BarcodePageOptions o = RandomBarcodePage(rng, symbology, text, c.dpi, c.moduleMm, c.moduleMm);
            o.scanned = scanned;
            o.quarterTurns = turn++ % 4;
            if (!scanned) o.wideRatio = 3.0;
            BarcodeList list;
            ReadBarcodes(MakeBarcodePage(o), list);
            ASSERT_EQ(Texts(list), std::vector<std::string>{text})
                << (scanned ? "scanned" : "clean") << " turns " << o.quarterTurns << " gain " << o.printGainMm
                << " skew " << o.skewDegrees << " ratio " << o.wideRatio;
            EXPECT_EQ(list[0].angle, ExpectedAngle(o.quarterTurns));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ModuleWidths,
                         ::testing::Values(ModuleCase{0.17, 200}, ModuleCase{0.17, 300},
                                           ModuleCase{0.25, 200}, ModuleCase{0.25, 300},
                                           ModuleCase{0.34, 200}, ModuleCase{0.42, 300},
                                           ModuleCase{0.51, 200}, ModuleCase{0.51, 300},
                                           ModuleCase{0.64, 200}, ModuleCase{0.68, 300},
                                           ModuleCase{0.76, 200}, ModuleCase{0.85, 300},
                                           ModuleCase{0.89, 200}),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) {
                             return "module_0" +
                                    std::to_string(static_cast<int>(info.param.moduleMm * 100 + 0.5)) +
                                    "mm_" + std::to_string(info.param.dpi) + "dpi";
                         });

TEST(QuietZones, WideSpacesInsideABarcodeAreBridged) {
    // Runs, bar first: a barcode of 7-point modules with a 4-module space
    // (28) and a quiet zone (70) before a second one; floor 10, cap 40.
    const std::vector<int> runs = {14, 7, 7, 7, 14, 28, 7, 7, 21, 14, 14, 70, 7, 7, 14, 7, 7};
    const int n = static_cast<int>(runs.size());
    EXPECT_FALSE(barcode::IsQuietZone(runs.data(), n, 5, 0, 10, 40));  // inside: bridged
    EXPECT_TRUE(barcode::IsQuietZone(runs.data(), n, 11, 0, 10, 40));  // 70 >= cap
    EXPECT_FALSE(barcode::IsQuietZone(runs.data(), n, 1, 0, 10, 40));  // below the floor
    // Without a cap above the floor every gap of the floor parts.
    EXPECT_TRUE(barcode::IsQuietZone(runs.data(), n, 5, 0, 10, 10));
    // A 28-point gap between narrow runs (3 points) is a quiet zone, and so
    // is one with nothing on one side.
    const std::vector<int> narrow = {6, 3, 3, 3, 6, 28, 3, 3, 6, 3, 3};
    EXPECT_TRUE(barcode::IsQuietZone(narrow.data(), static_cast<int>(narrow.size()), 5, 0, 10, 40));
    EXPECT_TRUE(barcode::IsQuietZone(runs.data(), n, 5, 5, 10, 40));
}

TEST(QuietZones, FinderKeepsAWideModuleBarcodeWhole) {
    // Code 128 with 7-pixel modules at 200 dpi: its 4-module spaces (28
    // pixels) are longer than the 0.05-inch minimum gap (10 pixels).
    PageGenerator g(2200, 400, 200, 1);
    const ImageRect bars = g.DrawBarcode(Symbology::Code128, "DEMO000000000009", 300, 100, 7, 94);
    TBarcodesFinder finder;
    finder.SetMinGapFactor(0.05);
    // Cut into pieces by the minimum gap alone.
    ASSERT_TRUE(finder.FindHorizontal(g.page(), 0.3));
    for (int i = 0; i < finder.Count(); ++i) EXPECT_LT(finder.Candidate(i).width(), bars.width() / 2);
    finder.SetMaxGapFactor(0.2);
    ASSERT_TRUE(finder.FindHorizontal(g.page(), 0.3));
    ASSERT_EQ(finder.Count(), 1);
    EXPECT_EQ(finder.Candidate(0).left, bars.left - 1);
    EXPECT_EQ(finder.Candidate(0).right, bars.right);
}

// Narrow Code 128 at 200 dpi (2.0 .. 2.2 pixels a module), read upright and
// at 270 degrees: every form id of a random batch, nothing else.
TEST(NarrowCode128, RandomFormsAreReadCompletely) {
    std::mt19937 rng(24);
    int missed = 0;
    for (int i = 0; i < 12; ++i) {
        const ScannedPageOptions o = RandomNarrowCode128Page(rng);
        BarcodeList list;
        ReadBarcodes(MakeScannedPage(o), list);
        std::vector<std::string> want = {o.formId};
        if (!o.caseNo.empty()) want.push_back(o.caseNo);
        for (const std::string& text : Texts(list))
            EXPECT_THAT(want, ::testing::Contains(text)) << "page " << i;
        missed += !::testing::Value(Texts(list), ::testing::Contains(o.formId));
    }
    EXPECT_EQ(missed, 0);
}

}  // namespace
}  // namespace qs
