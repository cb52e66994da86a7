// Back sides of a duplex scan, for the blank test: blank backs with the
// artefacts real sheets and scanners leave, and near-empty pages that carry
// a little content and must be kept.
//
// Artefacts of the sheet (drawn on the upright sheet, turned with it):
// punched holes (two or four, 5.5 .. 6.5 mm across, centres 10 .. 15 mm from
// one edge, black where the scanner's backing shows through), a fold crease
// (a broken one-pixel line across the sheet) and the show-through of the
// other side's print (rows of tiny scattered dots). Artefacts of the glass
// and the sensor (drawn on the delivered image): a hair or fibre (2 px wide,
// 15 .. 40 mm long, curved), 8 .. 14 dust specks of 0.4 .. 1.2 mm, a black
// band along one edge, salt noise, the black border around the sheet.
//
// Sparse content: a lone page number (about 2 mm tall), one tick in one box,
// a signature, one short typed line, a small stamp, a single line of text
// near the top.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/page_image.h"

namespace qs {

// Artefacts, as bits.
enum BackFault : unsigned {
    kFaultHoles = 1u << 0,
    kFaultHair = 1u << 1,
    kFaultDust = 1u << 2,
    kFaultCrease = 1u << 3,
    kFaultShowThrough = 1u << 4,
    kFaultBand = 1u << 5,
    kFaultSalt = 1u << 6,
};

enum class SparseContent { None, PageNumber, Tick, Signature, TypedLine, Stamp, TopLine };

struct DuplexBackOptions {
    SparseContent content = SparseContent::None;
    unsigned faults = 0;  // BackFault bits
    int dpi = 300;
    double widthCm = 21.0, heightCm = 29.7;
    int holes = 2;              // 2 or 4, with kFaultHoles
    double salt = 3e-4;         // share of flipped pixels, with kFaultSalt
    double skewDegrees = 0.0;   // clockwise turn of the sheet on the glass
    int blackBorder = 0;        // depth in pixels of the uneven black border; 0: none
    bool minIsBlack = false;    // pixel value 1 is black (the palette says so)
    int quarterTurns = 0;       // the sheet fed turned clockwise by this many quarter turns
    std::uint32_t variant = 1;  // positions and shapes
};

PageImage MakeDuplexBack(const DuplexBackOptions& options);

// A class of pages: what they carry and which artefacts they always have.
struct DuplexPageClass {
    const char* name;
    SparseContent content;  // None: a blank back that must be dropped
    unsigned faults;
};

// Blank backs: each artefact alone and in combinations.
const std::vector<DuplexPageClass>& BlankBackClasses();
// Near-empty content pages, each also with artefacts drawn at random.
const std::vector<DuplexPageClass>& SparseContentClasses();

// A page of the class with everything else drawn from `rng`: 200 or 300
// dpi, skew up to 3 degrees, any orientation and polarity, a black border
// on some; content pages get some artefacts at random besides.
DuplexBackOptions RandomDuplexBack(std::mt19937& rng, const DuplexPageClass& pageClass);

}  // namespace qs
