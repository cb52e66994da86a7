// Pages as a scanner delivers them (fractional modules, print gain, noise,
// skew, borders, min-is-black, orientations, two-page sheets): barcode
// reading, skew estimation and the content test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "imaging/barcode/barcodes.h"
#include "imaging/barcode/code128.h"
#include "imaging/barcode_expectations.h"
#include "imaging/deskew.h"
#include "imaging/generator/page_generator.h"
#include "imaging/generator/scanned_page.h"
#include "imaging/page_content.h"

namespace qs {
namespace {

using testing::ExpectedAngle;
using testing::Texts;

// ---- barcodes ----

struct BarcodeCase {
    const char* name;
    int dpi;
    double moduleMm;
    double gainMm;
    double wideRatio;
    int turns;
    double skew;
    bool minIsBlack;
    bool code39;  // a case number below the form id
};

void PrintTo(const BarcodeCase& c, std::ostream* os) {
    *os << c.name;
}

class ScannedBarcodes : public ::testing::TestWithParam<BarcodeCase> {};

TEST_P(ScannedBarcodes, ReadWithTheirAngle) {
    const BarcodeCase c = GetParam();
    ScannedPageOptions o;
    o.dpi = c.dpi;
    o.moduleMm = c.moduleMm;
    o.printGainMm = c.gainMm;
    o.wideRatio = c.wideRatio;
    o.quarterTurns = c.turns;
    o.skewDegrees = c.skew;
    o.minIsBlack = c.minIsBlack;
    o.formId = "QX73920401B7K2M";
    o.caseNo = c.code39 ? "H2024110800173" : "";
    o.barHeightMm = 8.0;
    o.barcodePhase = 0.37;
    o.noise = 3e-4;
    o.dust = 20;
    o.variant = static_cast<std::uint32_t>(c.dpi * 10 + c.turns);
    const PageImage page = MakeScannedPage(o);
    BarcodeList list;
    ReadBarcodes(page, list);
    std::vector<std::string> want = {o.formId};
    if (c.code39) want.push_back(o.caseNo);
    EXPECT_THAT(Texts(list), ::testing::UnorderedElementsAreArray(want));
    for (int i = 0; i < list.count; ++i) EXPECT_EQ(list[i].angle, ExpectedAngle(c.turns)) << list[i].text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScannedBarcodes,
    ::testing::Values(
        // Both symbologies, every orientation, both resolutions.
        BarcodeCase{"both_300_upright", 300, 0.33, 0.01, 2.5, 0, 1.2, false, true},
        BarcodeCase{"both_200_quarter", 200, 0.33, 0.01, 2.5, 1, -1.5, false, true},
        BarcodeCase{"both_300_upside_down", 300, 0.30, 0.0, 2.8, 2, 2.5, false, true},
        BarcodeCase{"both_200_three_quarters", 200, 0.36, 0.02, 2.2, 3, -3.0, false, true},
        // Print gain at both ends of its range, on small and large modules.
        BarcodeCase{"thin_bars_200", 200, 0.25, -0.02, 2.2, 0, 0.8, false, true},
        BarcodeCase{"thick_bars_200", 200, 0.25, 0.04, 3.0, 2, -0.8, false, true},
        BarcodeCase{"thin_bars_300_large", 300, 0.40, -0.02, 2.4, 1, 3.8, false, true},
        BarcodeCase{"thick_bars_300_large", 300, 0.40, 0.04, 2.6, 3, -3.8, false, true},
        // A module of exactly 2 pixels at 200 dpi, and of 3 at 300 dpi.
        BarcodeCase{"module_2px_200", 200, 0.254, 0.0, 2.5, 0, 0.0, false, false},
        BarcodeCase{"module_3px_300", 300, 0.254, 0.03, 2.5, 1, 0.0, false, false},
        // A file whose pixel value 1 is black.
        BarcodeCase{"min_is_black", 300, 0.28, 0.02, 2.5, 0, -2.0, true, true}),
    [](const ::testing::TestParamInfo<BarcodeCase>& info) { return std::string(info.param.name); });

TEST(ScannedBarcodes, TwoPageSheetGivesEachPageItsFormId) {
    ScannedPageOptions left, right;
    left.dpi = right.dpi = 200;
    left.formId = "AB12345601V0001";
    right.formId = "CD76543201W0002";
    left.moduleMm = right.moduleMm = 0.30;
    left.printGainMm = right.printGainMm = 0.03;
    left.skewDegrees = 1.5;
    left.noise = 2e-4;
    left.blackBorder = 30;
    left.quarterTurns = 2;
    const PageImage sheet = MakeScannedTwoPageSheet(left, right);
    BarcodeList list;
    ReadBarcodes(sheet, list);
    EXPECT_THAT(Texts(list), ::testing::UnorderedElementsAre("AB12345601V0001", "CD76543201W0002"));
    for (int i = 0; i < list.count; ++i) EXPECT_EQ(list[i].angle, 180);
}

// Random pages across the whole parameter range, from two random start values: every
// barcode is read, and nothing is read that is not there.
TEST(ScannedBarcodes, RandomBatchesAreReadCompletelyAndCorrectly) {
    for (unsigned start : {11u, 2026u}) {
        std::mt19937 rng(start);
        int expected = 0, read = 0;
        for (int i = 0; i < 16; ++i) {
            const ScannedPageOptions o = RandomScannedPage(rng, ScannedContent::Form);
            BarcodeList list;
            ReadBarcodes(MakeScannedPage(o), list);
            std::vector<std::string> want = {o.formId};
            if (!o.caseNo.empty()) want.push_back(o.caseNo);
            expected += static_cast<int>(want.size());
            for (const std::string& text : Texts(list)) {
                EXPECT_THAT(want, ::testing::Contains(text)) << "random start " << start << " page " << i;
                read += std::count(want.begin(), want.end(), text) > 0;
            }
        }
        EXPECT_EQ(read, expected) << "random start " << start;
    }
}

// The edge classification itself, on element widths as fractions of a
// pixel would give them.
TEST(Code128Edges, FractionalModulesPrintGainAndStrayRuns) {
    // Start B, "Q", "7", check, stop.
    const std::vector<int> values = {104, 49, 23};
    auto elements = [&](double module, double gain, bool wrongCheck) {
        std::vector<int> all = values;
        long sum = values[0];
        for (std::size_t i = 1; i < values.size(); ++i) sum += static_cast<long>(i) * values[i];
        all.push_back(static_cast<int>((sum + (wrongCheck ? 1 : 0)) % 103));
        std::string pattern;
        for (int v : all) pattern += barcode::Code128Pattern(v);
        pattern += barcode::kCode128Stop;
        std::vector<double> e;
        for (std::size_t i = 0; i < pattern.size(); ++i)
            e.push_back((pattern[i] - '0') * module + (i % 2 == 0 ? gain : -gain));
        return e;
    };
    struct Case {
        double module, gain;
        bool wrongCheck;
        bool reads;
    } cases[] = {
        {2.0, 0.0, false, true},  {2.0, 0.7, false, true},  {2.0, -0.6, false, true},
        {3.37, 1.1, false, true}, {4.6, -1.4, false, true}, {2.0, 0.0, true, false},
    };
    for (const Case& c : cases) {
        std::vector<double> e = elements(c.module, c.gain, c.wrongCheck);
        barcode::Code128Reading reading;
        EXPECT_EQ(barcode::DecodeCode128Elements(e.data(), static_cast<int>(e.size()), reading), c.reads)
            << c.module << " " << c.gain;
        if (c.reads) {
            EXPECT_EQ(reading.text, "Q7");
        }
        // Dust in the quiet zone before the start: two stray runs.
        e.insert(e.begin(), {1.0, 9.0});
        EXPECT_EQ(barcode::DecodeCode128Elements(e.data(), static_cast<int>(e.size()), reading), c.reads);
    }
    // A stop without its final bar does not end a symbol.
    std::vector<double> e = elements(3.0, 0.0, false);
    e.pop_back();
    barcode::Code128Reading reading;
    EXPECT_FALSE(barcode::DecodeCode128Elements(e.data(), static_cast<int>(e.size()), reading));
}

// ---- skew ----

struct SkewCase {
    const char* name;
    ScannedContent content;
    int dpi;
    double skew;  // clockwise degrees on the glass
    int border;   // pixels
    int turns;
    double want;    // estimate
    double within;  // degrees
};

void PrintTo(const SkewCase& c, std::ostream* os) {
    *os << c.name;
}

class ScannedSkew : public ::testing::TestWithParam<SkewCase> {};

TEST_P(ScannedSkew, Estimate) {
    const SkewCase c = GetParam();
    ScannedPageOptions o;
    o.content = c.content;
    o.dpi = c.dpi;
    o.skewDegrees = c.skew;
    o.blackBorder = c.border;
    o.quarterTurns = c.turns;
    o.noise = 4e-4;
    o.dust = 30;
    o.variant = 77;
    const SkewEstimate e = TDeskewTransform().EstimateSkewDetail(MakeScannedPage(o));
    EXPECT_NEAR(e.Angle, c.want, c.within) << "confidence " << e.Confidence;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScannedSkew,
    ::testing::Values(
        // A sheet turned clockwise has text falling to the right: a negative estimate.
        SkewCase{"text_300", ScannedContent::TextPage, 300, 2.3, 0, 0, -2.3, 0.06},
        SkewCase{"form_200_upside_down", ScannedContent::Form, 200, -1.7, 0, 2, 1.7, 0.06},
        // A black band along the edges must not hold the estimate at 0.
        SkewCase{"border_20_300", ScannedContent::TextPage, 300, 1.0, 20, 0, -1.0, 0.06},
        SkewCase{"border_60_200", ScannedContent::Form, 200, -3.5, 60, 0, 3.5, 0.06},
        SkewCase{"border_45_300_upside_down", ScannedContent::TextPage, 300, 2.0, 45, 2, -2.0, 0.06},
        // Too little to go by: 0, not a guess.
        SkewCase{"page_number", ScannedContent::PageNumber, 300, 2.0, 0, 0, 0.0, 0.0},
        SkewCase{"page_number_border", ScannedContent::PageNumber, 200, -3.0, 40, 0, 0.0, 0.0},
        SkewCase{"dust_and_noise", ScannedContent::Blank, 300, 1.0, 0, 0, 0.0, 0.0},
        // Text standing on its side: the skew is the sheet's, whichever way
        // its lines run (and after the quarter turn back, next test).
        SkewCase{"vertical_text", ScannedContent::TextPage, 300, 1.5, 0, 1, -1.5, 0.06}),
    [](const ::testing::TestParamInfo<SkewCase>& info) { return std::string(info.param.name); });

TEST(ScannedSkew, VerticalTextAfterTheQuarterTurnBack) {
    ScannedPageOptions o;
    o.content = ScannedContent::TextPage;
    o.skewDegrees = 1.5;
    o.quarterTurns = 1;
    o.noise = 2e-4;
    PageImage page = MakeScannedPage(o);
    TurnPage(page, 3);
    EXPECT_NEAR(TDeskewTransform().EstimateSkew(page), -1.5, 0.06);
}

// ---- content ----

TEST(ContentMarks, BlankSheetsWithFaultsAgainstSparseContent) {
    struct Case {
        const char* name;
        ScannedContent content;
        int dpi;
        double noise;
        int dust;
        int border;
        bool minIsBlack;
        bool content_;
    } cases[] = {
        {"clean_blank", ScannedContent::Blank, 300, 0.0, 0, 0, false, false},
        {"noisy_blank", ScannedContent::Blank, 300, 5e-4, 0, 0, false, false},
        {"dusty_blank_200", ScannedContent::Blank, 200, 1e-4, 60, 0, false, false},
        {"bordered_blank", ScannedContent::Blank, 300, 5e-4, 40, 60, false, false},
        {"bordered_blank_min_is_black", ScannedContent::Blank, 200, 5e-4, 40, 25, true, false},
        {"page_number", ScannedContent::PageNumber, 300, 5e-4, 40, 0, false, true},
        {"page_number_200_border", ScannedContent::PageNumber, 200, 5e-4, 40, 60, false, true},
        {"short_line", ScannedContent::ShortLine, 300, 5e-4, 40, 30, true, true},
        {"short_line_200", ScannedContent::ShortLine, 200, 0.0, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        ScannedPageOptions o;
        o.content = c.content;
        o.dpi = c.dpi;
        o.noise = c.noise;
        o.dust = c.dust;
        o.blackBorder = c.border;
        o.minIsBlack = c.minIsBlack;
        o.skewDegrees = 1.0;
        o.variant = 5;
        EXPECT_EQ(HasContentMarks(MakeScannedPage(o)), c.content_) << c.name;
    }
}

TEST(ContentMarks, SizeOfTheSmallestMark) {
    // A square of kSpeckMm (1.5 mm) at 300 dpi counts from 18 pixels; a
    // 17 x 17 speck does not, nor does a large mark touching the edge.
    auto page = [](int side, int left) {
        PageGenerator g(600, 600, 300, 1);
        g.Fill({left, 300, left + side, 300 + side});
        return std::move(g.page());
    };
    EXPECT_TRUE(HasContentMarks(page(18, 300)));
    EXPECT_FALSE(HasContentMarks(page(17, 300)));
    EXPECT_FALSE(HasContentMarks(page(80, 0)));
    EXPECT_FALSE(HasContentMarks(PageImage()));
}

}  // namespace
}  // namespace qs
