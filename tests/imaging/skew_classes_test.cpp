// Skew estimation on the page layouts whose text lines are harder to find
// than a full block's: two columns whose lines do not line up, a text block
// over the top third only, a few lines beside boxes. Tilted, they must come
// out near their tilt; near-empty pages must stay at 0.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "imaging/deskew.h"
#include "imaging/generator/scanned_page.h"

namespace qs {
namespace {

struct ClassCase {
    const char* name;
    ScannedContent content;
    int dpi;
    double skew;  // clockwise degrees on the glass; the estimate is its negative
    int border;   // pixels
    int turns;    // quarter turns: 0 upright, 2 upside down
    bool minIsBlack;
};

void PrintTo(const ClassCase& c, std::ostream* os) {
    *os << c.name;
}

ScannedPageOptions Options(const ClassCase& c, std::uint32_t variant) {
    ScannedPageOptions o;
    o.content = c.content;
    o.dpi = c.dpi;
    o.skewDegrees = c.skew;
    o.blackBorder = c.border;
    o.quarterTurns = c.turns;
    o.minIsBlack = c.minIsBlack;
    o.noise = 4e-4;
    o.dust = 30;
    o.variant = variant;
    return o;
}

class TiltedClasses : public ::testing::TestWithParam<ClassCase> {};

TEST_P(TiltedClasses, EstimateNearTheTilt) {
    const ClassCase c = GetParam();
    for (std::uint32_t variant : {5u, 91u}) {
        const SkewEstimate e = TDeskewTransform().EstimateSkewDetail(MakeScannedPage(Options(c, variant)));
        EXPECT_NEAR(e.Angle, -c.skew, 0.2) << "variant " << variant << ", confidence " << e.Confidence;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TiltedClasses,
    ::testing::Values(
        ClassCase{"two_columns_300", ScannedContent::TwoColumnText, 300, 1.2, 0, 0, false},
        ClassCase{"two_columns_200_border_upside_down", ScannedContent::TwoColumnText, 200, -3.6, 40, 2,
                  false},
        ClassCase{"two_columns_half_degree", ScannedContent::TwoColumnText, 300, 0.5, 0, 2, true},
        ClassCase{"top_third_300", ScannedContent::FormTopThird, 300, 2.7, 0, 0, false},
        ClassCase{"top_third_200_border_upside_down", ScannedContent::FormTopThird, 200, -0.6, 50, 2, false},
        ClassCase{"boxes_300_min_is_black", ScannedContent::FormBoxes, 300, -1.4, 0, 0, true},
        ClassCase{"boxes_200_border_upside_down", ScannedContent::FormBoxes, 200, 3.9, 30, 2, false}),
    [](const ::testing::TestParamInfo<ClassCase>& info) { return std::string(info.param.name); });

// Too little to go by, whatever the faults: 0, not a guess.
TEST(NearEmptyPages, StayAtZero) {
    const ClassCase cases[] = {
        {"page_number_300_border", ScannedContent::PageNumber, 300, 2.5, 45, 0, false},
        {"page_number_200_upside_down", ScannedContent::PageNumber, 200, -3.2, 0, 2, true},
        {"blank_300_border", ScannedContent::Blank, 300, 1.7, 60, 0, false},
        {"blank_200", ScannedContent::Blank, 200, -0.8, 0, 0, true},
    };
    for (const ClassCase& c : cases)
        for (std::uint32_t variant : {5u, 91u}) {
            ScannedPageOptions o = Options(c, variant);
            o.noise = 5e-4;
            o.dust = 40;
            const SkewEstimate e = TDeskewTransform().EstimateSkewDetail(MakeScannedPage(o));
            EXPECT_EQ(e.Angle, 0.0) << c.name << ", variant " << variant << ", confidence " << e.Confidence;
        }
}

// The top-third form leaves the lower part of the page empty but for the
// anchor crosses in its corners.
TEST(SkewClassPages, TopThirdFormLeavesTheRestEmpty) {
    ScannedPageOptions o;
    o.content = ScannedContent::FormTopThird;
    o.variant = 12;
    const PageImage page = MakeScannedPage(o);
    const int corner = static_cast<int>(2.0 / 2.54 * o.dpi);
    int darkAbove = 0, darkBelow = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = corner; x < page.width() - corner; ++x) {
            const bool dark = !((page.row(y)[x >> 3] >> (7 - (x & 7))) & 1);
            if (!dark) continue;
            if (y < page.height() * 0.4)
                ++darkAbove;
            else
                ++darkBelow;
        }
    EXPECT_GT(darkAbove, 10000);
    EXPECT_EQ(darkBelow, 0);
}

}  // namespace
}  // namespace qs
