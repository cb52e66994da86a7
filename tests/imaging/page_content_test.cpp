// The content rule: what each kind of mark is taken for, the cleaned copy,
// and the duplex-back page classes (blank backs without content, near-empty
// pages with it) on pages drawn at random.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "imaging/generator/duplex_backs.h"
#include "imaging/generator/page_generator.h"
#include "imaging/page_content.h"

namespace qs {
namespace {

constexpr int kDpi = 300;
constexpr double kPx = kDpi / 25.4;  // pixels per millimetre

void Set(PageImage& p, int x, int y) {
    if (x < 0 || y < 0 || x >= p.width() || y >= p.height()) return;
    p.row(y)[x >> 3] &= static_cast<std::uint8_t>(~(0x80u >> (x & 7)));
}

void Disc(PageImage& p, double cx, double cy, double r) {
    for (int y = static_cast<int>(cy - r) - 1; y <= cy + r + 1; ++y)
        for (int x = static_cast<int>(cx - r) - 1; x <= cx + r + 1; ++x)
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r) Set(p, x, y);
}

// An arc of `degrees` turning, `lengthMm` long, `pen` pixels wide (square
// pen), starting at (x, y) heading right; with sBend the turn reverses
// halfway.
void Arc(PageImage& p, double x, double y, double lengthMm, double degrees, int pen, bool sBend = false) {
    const double length = lengthMm * kPx, turn = degrees * M_PI / 180 / length;
    double heading = 0;
    for (double s = 0; s <= length; s += 0.25) {
        for (int i = 0; i < pen; ++i)
            for (int j = 0; j < pen; ++j) Set(p, static_cast<int>(x) + i, static_cast<int>(y) + j);
        heading += (sBend && s > length / 2 ? -turn : turn) * 0.25;
        x += 0.25 * std::cos(heading), y += 0.25 * std::sin(heading);
    }
}

// A one-pixel line along row y from x0 to x1, broken at the given gaps.
void BrokenLine(PageImage& p, int y, int x0, int x1, int pieceMm, int gapPx) {
    const int piece = static_cast<int>(pieceMm * kPx);
    for (int x = x0; x < x1; x += piece + gapPx)
        for (int k = x; k < std::min(x1, x + piece); ++k) Set(p, k, y + (k - x0) / 400);  // slight slope
}

PageImage A5() {
    return WhitePage(static_cast<int>(148 * kPx), static_cast<int>(210 * kPx), kDpi);
}

MarkKind LargestKind(const PageImage& page) {
    const ContentReport r = AnalyzePageContent(page, false);
    EXPECT_TRUE(r.hasLargest);
    return r.largest.kind;
}

TEST(ContentRule, WhatEachMarkIsTakenFor) {
    struct Case {
        const char* name;
        void (*draw)(PageImage&);
        MarkKind kind;
    } cases[] = {
        {"hole_12mm_from_the_left", [](PageImage& p) { Disc(p, 12 * kPx, 80 * kPx, 3 * kPx); },
         MarkKind::Hole},
        {"hole_15mm_from_the_top", [](PageImage& p) { Disc(p, 70 * kPx, 15 * kPx, 3.2 * kPx); },
         MarkKind::Hole},
        // The same solid dot far from every edge is not a hole.
        {"round_blot_in_the_middle", [](PageImage& p) { Disc(p, 74 * kPx, 105 * kPx, 3 * kPx); },
         MarkKind::Content},
        // A ring of hole size near the edge (a stamp's circle) is not solid.
        {"ring_near_the_edge",
         [](PageImage& p) {
             Disc(p, 12 * kPx, 80 * kPx, 3 * kPx);
             for (int y = 0; y < p.height(); ++y)
                 for (int x = 0; x < p.width(); ++x)
                     if (std::hypot(x + 0.5 - 12 * kPx, y + 0.5 - 80 * kPx) < 2.4 * kPx)
                         p.row(y)[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
         },
         MarkKind::Content},
        {"dust_1_2mm", [](PageImage& p) { Disc(p, 60 * kPx, 60 * kPx, 0.6 * kPx); }, MarkKind::Speck},
        {"digit_one_2mm",
         [](PageImage& p) {
             for (int y = 0; y < static_cast<int>(2 * kPx); ++y)
                 for (int x = 0; x < 3; ++x) Set(p, 700 + x, 1500 + y);
         },
         MarkKind::Content},
        {"hair_2px_25mm_bent", [](PageImage& p) { Arc(p, 300, 900, 25, 70, 2); }, MarkKind::Hair},
        {"hair_2px_15mm_s_bend", [](PageImage& p) { Arc(p, 300, 900, 15, 100, 2, true); }, MarkKind::Hair},
        // A ruled line: straight and thicker than a crease.
        {"ruled_line_3px_40mm", [](PageImage& p) { Arc(p, 300, 400, 40, 0, 3); }, MarkKind::Content},
        {"ruled_line_2px_40mm", [](PageImage& p) { Arc(p, 300, 400, 40, 0, 2); }, MarkKind::Content},
        // A thick bent stroke (a pen) is content.
        {"pen_stroke_5px_25mm_bent", [](PageImage& p) { Arc(p, 300, 900, 25, 70, 5); }, MarkKind::Content},
        {"crease_broken_1px", [](PageImage& p) { BrokenLine(p, 1200, 100, p.width() - 100, 30, 40); },
         MarkKind::Crease},
        {"band_along_the_left_edge",
         [](PageImage& p) {
             for (int y = 0; y < p.height(); ++y)
                 for (int x = 0; x < 50 + (y / 97) % 7; ++x) Set(p, x, y);
         },
         MarkKind::Border},
    };
    for (const Case& c : cases) {
        PageImage page = A5();
        c.draw(page);
        EXPECT_EQ(MarkKindName(LargestKind(page)), std::string(MarkKindName(c.kind))) << c.name;
        EXPECT_EQ(HasContentMarks(page), c.kind == MarkKind::Content) << c.name;
    }
}

TEST(ContentRule, AShortOnePixelPieceIsACreaseOnlyOnACreaseLine) {
    // Alone, a 2 mm one-pixel stroke may be a thin digit: content.
    PageImage alone = A5();
    for (int x = 0; x < static_cast<int>(2 * kPx); ++x) Set(alone, 800 + x, 1200);
    EXPECT_TRUE(HasContentMarks(alone));
    // In line with long crease pieces it is one more piece of the crease.
    PageImage crease = alone;
    for (int x = 100; x < 700; ++x) Set(crease, x, 1200);
    for (int x = 900; x < 1600; ++x) Set(crease, x, 1200);
    EXPECT_FALSE(HasContentMarks(crease));
    // Off the line it stays content.
    for (int x = 0; x < static_cast<int>(2 * kPx); ++x) Set(crease, 800 + x, 1400);
    EXPECT_TRUE(HasContentMarks(crease));
}

TEST(ContentRule, TheCleanedCopyKeepsContentOnly) {
    PageImage page = A5();
    Disc(page, 12 * kPx, 80 * kPx, 3 * kPx);    // hole
    Disc(page, 60 * kPx, 60 * kPx, 0.5 * kPx);  // speck
    for (int y = 1500; y < 1500 + static_cast<int>(2 * kPx); ++y)
        for (int x = 700; x < 703; ++x) Set(page, x, y);  // a digit one
    PageImage cleaned;
    const ContentReport r = AnalyzePageContent(page, true, &cleaned);
    EXPECT_TRUE(r.content);
    ASSERT_TRUE(r.hasLargest);
    EXPECT_EQ(r.largest.kind, MarkKind::Hole);
    ASSERT_TRUE(r.hasContentMark);
    EXPECT_EQ(r.contentMark.box, (ImageRect{700, 1500, 703, 1500 + static_cast<int>(2 * kPx)}));
    EXPECT_EQ(r.marks, 3);
    long dark = 0;
    for (int y = 0; y < cleaned.height(); ++y)
        for (int x = 0; x < cleaned.width(); ++x) dark += !((cleaned.row(y)[x >> 3] >> (7 - (x & 7))) & 1u);
    EXPECT_EQ(dark, r.contentMark.pixels);
    EXPECT_EQ(dark, 3 * static_cast<int>(2 * kPx));

    // A min-is-black file is read by its palette.
    PageImage inverted = page;
    for (std::uint8_t& b : inverted.data()) b = static_cast<std::uint8_t>(~b);
    inverted.palette() = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
    inverted.clearPadding();
    EXPECT_TRUE(HasContentMarks(inverted));
    EXPECT_FALSE(HasContentMarks(PageImage()));
}

// Every blank back class loses all its marks as artefacts; every sparse
// content class keeps a content mark. Two random pages per class.
TEST(ContentRule, DuplexBackClasses) {
    for (unsigned start : {101u, 202u}) {
        std::mt19937 rng(start);
        for (const DuplexPageClass& c : BlankBackClasses()) {
            const ContentReport r = AnalyzePageContent(MakeDuplexBack(RandomDuplexBack(rng, c)), true);
            EXPECT_FALSE(r.content) << c.name << " random start " << start << ": "
                                    << DescribeMark(r.contentMark);
        }
        for (const DuplexPageClass& c : SparseContentClasses())
            EXPECT_TRUE(HasContentMarks(MakeDuplexBack(RandomDuplexBack(rng, c))))
                << c.name << " random start " << start;
    }
}

}  // namespace
}  // namespace qs
