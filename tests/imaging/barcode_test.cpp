// Barcode reading: generated pages in every orientation and resolution, the
// Code 128 and Code 39 decoders on drawn and on hand-made runs, the
// acceptance and duplicate rules, the list cap and the search limits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/barcode/barcodes.h"
#include "imaging/barcode/code128.h"
#include "imaging/barcode/code39.h"
#include "imaging/barcode_expectations.h"
#include "imaging/generator/page_generator.h"
#include "imaging/page_ops.h"
#include "support/error.h"

namespace qs {
namespace {

using testing::ExpectedAngle;
using testing::Texts;

// A white page with one barcode drawn by `draw` at (300, 200).
template <typename Draw>
BarcodeList ReadOne(int dpi, int quarterTurns, Draw draw) {
    PageGenerator g(dpi * 6, dpi * 3, dpi, 5);
    draw(g);
    PageImage page = std::move(g.page());
    TurnPage(page, quarterTurns);
    BarcodeList list;
    ReadBarcodes(page, list);
    return list;
}

struct PageCase {
    int dpi;
    int turns;
    double skew;
    int border;
    double noise;
};

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.dpi << " dpi, " << c.turns << " turns, skew " << c.skew << ", border " << c.border << ", noise "
        << c.noise;
}

class FormPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(FormPages, FormIdAndCaseNumberReadWithTheirAngle) {
    const PageCase c = GetParam();
    FormPageOptions o;
    o.dpi = c.dpi;
    o.formId = "AB12345601V0001";
    o.caseNo = "L20240517001";
    o.marks = {true, false};
    o.quarterTurns = c.turns;
    o.skewDegrees = c.skew;
    o.blackBorder = c.border;
    o.noise = c.noise;
    o.variant = static_cast<std::uint32_t>(c.dpi + c.turns);
    const PageImage page = MakeFormPage(o);
    BarcodeList list;
    ASSERT_EQ(ReadBarcodes(page, list), 2) << ::testing::PrintToString(Texts(list));
    // The order follows the candidate search, so it depends on the turn.
    EXPECT_THAT(Texts(list), ::testing::UnorderedElementsAre("AB12345601V0001", "L20240517001"));
    for (int i = 0; i < list.count; ++i) {
        EXPECT_EQ(list[i].angle, ExpectedAngle(c.turns)) << list[i].text;
        EXPECT_LT(list[i].rect.left, list[i].rect.right);
        EXPECT_LT(list[i].rect.top, list[i].rect.bottom);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllTurns, FormPages,
    ::testing::Values(PageCase{300, 0, 0, 0, 0}, PageCase{300, 1, 0, 0, 0}, PageCase{300, 2, 0, 0, 0},
                      PageCase{300, 3, 0, 0, 0}, PageCase{200, 0, 0, 0, 0}, PageCase{200, 1, 0, 0, 0},
                      PageCase{200, 2, 0, 0, 0}, PageCase{200, 3, 0, 0, 0},
                      // what a scan leaves after clean-up: slight skew, edges, stray dots
                      PageCase{300, 0, 0.3, 40, 0.002}, PageCase{200, 1, -0.3, 30, 0.002},
                      PageCase{300, 2, 0.2, 0, 0.004}, PageCase{200, 3, 0.2, 25, 0.001}));

TEST(ReadBarcodes, TwoPageSheetGivesBothPagesBarcodes) {
    FormPageOptions left, right;
    left.formId = "AB12345601V0001";
    right.formId = "AB12345602V0001";
    right.variant = 2;
    for (int turns : {0, 1}) {
        left.quarterTurns = turns;
        BarcodeList list;
        ReadBarcodes(MakeTwoPageSheet(left, right), list);
        EXPECT_EQ(Texts(list), (std::vector<std::string>{"AB12345601V0001", "AB12345602V0001"}))
            << "turns " << turns;
    }
}

TEST(ReadBarcodes, Code39UprightAndUpsideDown) {
    for (int turns = 0; turns < 4; ++turns) {
        const BarcodeList list = ReadOne(300, turns, [](PageGenerator& g) {
            g.DrawBarcode(Symbology::Code39, "AB-12", 300, 200, 3, 120);
        });
        ASSERT_EQ(list.count, 1) << "turns " << turns;
        EXPECT_EQ(list[0].text, "AB-12");
        EXPECT_EQ(list[0].angle, ExpectedAngle(turns));
    }
}

TEST(ReadBarcodes, Code128TextsThroughTheEncoder) {
    // Code sets B and C as the encoder picks them; every printable character
    // and every pair of digits passes through the symbol table.
    std::string printable;
    for (char c = '!'; c <= '~'; ++c)
        if (std::string_view("?%$/\\:*\"<>|").find(c) == std::string_view::npos) printable += c;
    std::vector<std::string> texts = {"0512", "ABC-123", "x", printable.substr(0, 40), printable.substr(40)};
    std::string digits;
    for (int i = 0; i < 100; ++i) digits += (i < 10 ? "0" : "") + std::to_string(i);
    for (int part = 0; part < 4; ++part) texts.push_back(digits.substr(part * 50, 50));
    for (const std::string& text : texts) {
        const BarcodeList list = ReadOne(
            300, 0, [&](PageGenerator& g) { g.DrawBarcode(Symbology::Code128, text, 100, 200, 3, 120); });
        ASSERT_EQ(list.count, 1) << text;
        EXPECT_EQ(list[0].text, text);
    }
}

TEST(ReadBarcodes, Code128QuarterTurnClockwiseReadsTopToBottom) {
    const BarcodeList list = ReadOne(
        300, 1, [](PageGenerator& g) { g.DrawBarcode(Symbology::Code128, "QX-2024", 300, 200, 3, 120); });
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list[0].text, "QX-2024");
    EXPECT_EQ(list[0].angle, 270);
}

TEST(ReadBarcodes, Code128SymbolTexts) {
    struct Case {
        std::vector<int> values;
        const char* text;
    };
    const Case cases[] = {
        {{105, 5, 12}, "0512"},                         // code set C, two digits a symbol
        {{105, 12, 102, 7}, "1210207"},                 // code set C writes FNC1 as its number
        {{104, 33, 102, 34}, "AFNC1B"},                 // FNC1 in code set B is named
        {{104, 65, 95, 96, 97}, "adelFNC3FNC2"},        // code set B names
        {{103, 33, 64, 77, 95, 101}, "ANULCRUSFNC 4"},  // code set A names
        {{104, 33, 0, 34}, "AB"},                       // value 0 has no text
        // switching symbols change the code set and add no text
        {{104, 33, 99, 34, 100, 34}, "A34B"},
        {{103, 33, 100, 65}, "Aa"},
        {{105, 12, 101, 64}, "12NUL"},
        {{104, 33, 98, 77, 34}, "ACRB"},  // SHIFT: one symbol in code set A
    };
    for (const Case& c : cases) {
        const BarcodeList list =
            ReadOne(300, 0, [&](PageGenerator& g) { g.DrawCode128Values(c.values, 300, 200, 3, 120); });
        ASSERT_EQ(list.count, 1) << c.text;
        EXPECT_EQ(list[0].text, c.text);
    }
}

TEST(ReadBarcodes, Code128WithWrongCheckSymbolIsNotRead) {
    for (int turns : {0, 2}) {
        const BarcodeList list = ReadOne(300, turns, [](PageGenerator& g) {
            g.DrawCode128Values({104, 33, 34, 35}, 300, 200, 3, 120, 0, true);
        });
        EXPECT_EQ(list.count, 0);
    }
}

TEST(ReadBarcodes, RejectedCharactersAndAcceptedPlus) {
    for (const char* text : {"A$B", "A/B", "A%B"}) {
        const BarcodeList list = ReadOne(
            300, 0, [&](PageGenerator& g) { g.DrawBarcode(Symbology::Code39, text, 300, 200, 3, 120); });
        EXPECT_EQ(list.count, 0) << text;
    }
    // "+" has no wide bar: only the threshold judgement reads it.
    const BarcodeList list =
        ReadOne(300, 0, [](PageGenerator& g) { g.DrawBarcode(Symbology::Code39, "A+B", 300, 200, 3, 120); });
    EXPECT_EQ(Texts(list), std::vector<std::string>{"A+B"});
}

TEST(ReadBarcodes, Code39WideRatiosAndResolutions) {
    for (double ratio : {2.0, 2.5, 3.0}) {
        for (int dpi : {200, 300}) {
            const int module = dpi / 100;
            const BarcodeList list = ReadOne(dpi, 0, [&](PageGenerator& g) {
                g.DrawBarcode(Symbology::Code39, "K7 Q.9", dpi, dpi / 2, module, dpi / 3, 0, ratio);
            });
            EXPECT_EQ(Texts(list), std::vector<std::string>{"K7 Q.9"}) << ratio << " at " << dpi;
        }
    }
}

TEST(ReadBarcodes, NotBlackAndWhiteGivesNothing) {
    FormPageOptions o;
    PageImage page = MakeFormPage(o);
    BarcodeList list;
    ASSERT_EQ(ReadBarcodes(page, list), 1);
    toTrueColour(page);
    EXPECT_EQ(ReadBarcodes(page, list), 0);
    EXPECT_EQ(list.count, 0);
    PageImage empty;
    EXPECT_EQ(ReadBarcodes(empty, list), 0);
}

TEST(ReadBarcodes, InvertedPaletteIsReadAsItLooks) {
    FormPageOptions o;
    PageImage page = MakeFormPage(o);
    for (auto& b : page.data()) b = static_cast<std::uint8_t>(~b);
    page.palette() = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};  // 0 white, 1 black
    BarcodeList list;
    EXPECT_EQ(ReadBarcodes(page, list), 1);
}

TEST(ReadBarcodes, BlankAndTextOnlyPagesGiveNothing) {
    FormPageOptions o;
    o.formId.clear();
    o.anchors = FormAnchors::Frame;
    o.marks = {true, true, false};
    BarcodeList list;
    list.count = 3;  // a reading starts from an empty list
    EXPECT_EQ(ReadBarcodes(MakeFormPage(o), list), 0);
    PageGenerator blank(800, 600, 300, 1);
    EXPECT_EQ(ReadBarcodes(blank.page(), list), 0);
}

TEST(ReadBarcodes, ListHoldsAtMostFortyEntries) {
    PageGenerator g(2400, 3600, 300, 3);
    for (int i = 0; i < 45; ++i) {
        const int col = i % 3, row = i / 3;
        g.DrawBarcode(Symbology::Code128, "N" + std::to_string(100 + i), 100 + col * 780, 60 + row * 230, 3,
                      90);
    }
    BarcodeList list;
    EXPECT_EQ(ReadBarcodes(g.page(), list), 40);
    EXPECT_EQ(list[0].text, "N100");
    EXPECT_EQ(list[39].text, "N139");
}

TEST(ReadBarcodes, SameTextNearbyIsListedOnce) {
    // One barcode cut in two by a white stripe gives two regions with the
    // same left edge and tops 130 pixels apart (within 300 div 2).
    PageGenerator g(1600, 900, 300, 4);
    g.DrawBarcode(Symbology::Code128, "SPLIT-1", 200, 200, 3, 250);
    g.Fill({150, 320, 1400, 335}, false);
    // The same text farther away is listed again.
    g.DrawBarcode(Symbology::Code128, "SPLIT-1", 200, 600, 3, 100);
    TBarcodesFinder finder;
    finder.SetMinGapFactor(0.05);
    ASSERT_TRUE(finder.FindHorizontal(g.page(), 0.3));
    ASSERT_EQ(finder.Count(), 3);
    BarcodeList list;
    EXPECT_EQ(ReadBarcodes(g.page(), list), 2);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"SPLIT-1", "SPLIT-1"}));
}

TEST(AcceptBarcode, RejectsBadCharactersAndNearDuplicates) {
    BarcodeList list;
    list.count = 1;
    list.entries[0] = {"AB1", {1000, 1000, 1500, 1100}, 0};
    struct Case {
        const char* text;
        int left, top;
        bool accepted;
    };
    const Case cases[] = {
        {"", 0, 0, false},         {"A?B", 0, 0, false},      {"A\\B", 0, 0, false},     {"A:B", 0, 0, false},
        {"A\"B", 0, 0, false},     {"A<B", 0, 0, false},      {"A>B", 0, 0, false},      {"A|B", 0, 0, false},
        {"A*B", 0, 0, false},      {"A+B", 0, 0, true},       {"ab1", 1000, 1000, true},  // case counts
        {"AB1", 1150, 850, false}, {"AB1", 850, 1150, false},  // 300 div 2 = 150, bounds included
        {"AB1", 1151, 1000, true}, {"AB1", 1000, 849, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AcceptBarcode(list, c.text, {c.left, c.top, c.left + 400, c.top + 50}, 300), c.accepted)
            << c.text << " at " << c.left << "," << c.top;
}

TEST(TBarcodesFinder, ErrorsAndLimits) {
    TBarcodesFinder finder;
    EXPECT_EQ(finder.MinGapFactor(), 0.2);
    PageImage grey(100, 100, PixelFormat::Grey8);
    try {
        finder.FindHorizontal(grey, 0.3);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "No monochrome image !");
    }
    EXPECT_THROW(finder.FindVertical(grey, 0.3), Error);
    try {
        finder.Candidate(0);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Index out of bounds (0)");
    }

    // Striped blocks of 32 columns (16 solid) between 10-column gaps on one
    // band of a 100-dpi page: each block is a region of its own (a gap of
    // five 2-column elements is no space inside a barcode).
    auto stripes = [](int blocks) {
        PageGenerator g(blocks * 42 + 20, 12, 100, 1);
        for (int b = 0; b < blocks; ++b)
            for (int x = 0; x < 32; x += 4) g.Fill({10 + b * 42 + x, 0, 10 + b * 42 + x + 2, 12});
        return std::move(g.page());
    };
    finder.SetMinGapFactor(0.05);
    ASSERT_TRUE(finder.FindHorizontal(stripes(1024), 0.3));
    EXPECT_EQ(finder.Count(), 1024);
    EXPECT_EQ(finder.Candidate(1023).left, 10 + 1023 * 42 - 1);
    EXPECT_THROW(finder.Candidate(1024), Error);
    try {
        finder.FindHorizontal(stripes(1025), 0.3);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Too many barcodes in a page !");
    }
    BarcodeList list;
    EXPECT_THROW(ReadBarcodes(stripes(1025), list), Error);
}

TEST(TBarcodesFinder, CandidateBoundsAndMerging) {
    // A 0.4-inch-high Code 128 drawn upright: one region spanning the bars
    // between its quiet zones, bands merged over the bar height.
    PageGenerator g(1200, 600, 300, 1);
    const ImageRect bars = g.DrawBarcode(Symbology::Code128, "MERGE", 300, 200, 3, 120);
    TBarcodesFinder finder;
    finder.SetMinGapFactor(0.05);
    ASSERT_TRUE(finder.FindHorizontal(g.page(), 0.3));
    ASSERT_EQ(finder.Count(), 1);
    const ImageRect c = finder.Candidate(0);
    EXPECT_EQ(c.left, bars.left - 1);  // last column of the left quiet zone
    EXPECT_EQ(c.right, bars.right);    // first column of the right quiet zone
    EXPECT_GE(c.top, bars.top);
    EXPECT_LE(c.bottom, bars.bottom);
    EXPECT_GT(c.height(), 90);
    EXPECT_FALSE(finder.FindVertical(g.page(), 0.3));  // the search empties the list first
    EXPECT_EQ(finder.Count(), 0);
    // Narrower than 0.3 inch: no region.
    PageGenerator small(1200, 600, 300, 1);
    small.DrawBarcode(Symbology::Code128, "1", 300, 200, 1, 120);
    EXPECT_FALSE(finder.FindHorizontal(small.page(), 0.3));
}

// Runs of a Code 39 line built from keys: narrow `n`, wide `w`, gaps `n`.
struct Code39Runs {
    std::vector<int> bars, spaces;
};
Code39Runs MakeCode39Runs(const std::string& chars, int n, int w) {
    Code39Runs r;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const int key = barcode::Code39Key(chars[i]);
        for (int j = 0; j < 5; ++j) {
            r.bars.push_back((key >> (8 - j)) & 1 ? w : n);
            if (j < 4) r.spaces.push_back((key >> (3 - j)) & 1 ? w : n);
        }
        if (i + 1 < chars.size()) r.spaces.push_back(n);
    }
    return r;
}

TEST(Code39, TableKeysAndBothWaysOfJudgingWidths) {
    EXPECT_EQ(barcode::Code39Key('1'), 0b100010100);
    EXPECT_EQ(barcode::Code39Key('*'), 0b001101000);
    EXPECT_EQ(barcode::Code39Key('a'), -1);
    using barcode::Code39Widths;
    std::string text;
    // Even widths: both ways read.
    Code39Runs r = MakeCode39Runs("*AB-12*", 3, 8);
    const int n = static_cast<int>(r.spaces.size());
    for (auto how : {Code39Widths::ByGroup, Code39Widths::ByThreshold}) {
        ASSERT_TRUE(barcode::DecodeCode39(r.bars.data(), r.spaces.data(), n, how, text));
        EXPECT_EQ(text, "AB-12");
    }
    // Print that widens towards the end: one limit for the whole line fails,
    // the judgement per character still reads.
    Code39Runs grown = r;
    for (std::size_t i = 0; i < grown.bars.size(); ++i) grown.bars[i] += static_cast<int>(i) / 8;
    EXPECT_FALSE(
        barcode::DecodeCode39(grown.bars.data(), grown.spaces.data(), n, Code39Widths::ByThreshold, text));
    EXPECT_TRUE(
        barcode::DecodeCode39(grown.bars.data(), grown.spaces.data(), n, Code39Widths::ByGroup, text));
    EXPECT_EQ(text, "AB-12");
    // "+" (three wide spaces, no wide bar): only the threshold reads it.
    Code39Runs plus = MakeCode39Runs("*+*", 3, 8);
    const int np = static_cast<int>(plus.spaces.size());
    EXPECT_FALSE(
        barcode::DecodeCode39(plus.bars.data(), plus.spaces.data(), np, Code39Widths::ByGroup, text));
    EXPECT_TRUE(
        barcode::DecodeCode39(plus.bars.data(), plus.spaces.data(), np, Code39Widths::ByThreshold, text));
    EXPECT_EQ(text, "+");
    // Spaces at the ends are dropped; the asterisks must frame the text.
    Code39Runs spaced = MakeCode39Runs(" *7* ", 3, 8);
    EXPECT_TRUE(barcode::DecodeCode39(spaced.bars.data(), spaced.spaces.data(),
                                      static_cast<int>(spaced.spaces.size()), Code39Widths::ByGroup, text));
    EXPECT_EQ(text, "7");
    Code39Runs open = MakeCode39Runs("*AB", 3, 8);
    EXPECT_FALSE(barcode::DecodeCode39(open.bars.data(), open.spaces.data(),
                                       static_cast<int>(open.spaces.size()), Code39Widths::ByGroup, text));
}

TEST(Code128, RunsWithStartCAndPrintGain) {
    // Start C, 05, 12, check 31, stop; bars one pixel wider and spaces one
    // narrower than 3-pixel modules, as a dark print gives.
    std::vector<int> values = {105, 5, 12, 31};
    std::vector<int> bars, spaces;
    for (int v : values) {
        const char* p = barcode::Code128Pattern(v);
        for (int i = 0; i < 6; ++i) (i % 2 ? spaces : bars).push_back((p[i] - '0') * 3 + (i % 2 ? -1 : 1));
    }
    for (int i = 0; i < 7; ++i)
        (i % 2 ? spaces : bars).push_back((barcode::kCode128Stop[i] - '0') * 3 + (i % 2 ? -1 : 1));
    std::string text;
    ASSERT_TRUE(barcode::DecodeCode128(bars.data(), spaces.data(), static_cast<int>(spaces.size()), text));
    EXPECT_EQ(text, "0512");
    // Without the stop the line does not decode.
    EXPECT_FALSE(barcode::DecodeCode128(bars.data(), spaces.data(), 12, text));
}

}  // namespace
}  // namespace qs
