// Whether a black-and-white page holds anything written or printed.
//
// A scanned blank sheet is never quite empty: the back of a duplex scan
// carries dust, salt noise of the sensor, the black border or band of the
// scanner's backing, punched holes through which the backing shows, a hair
// or fibre on the glass, a fold crease and the show-through of the other
// side's print. Its G4 encoding can be larger than that of a page that
// holds only a page number. Content is told apart by the shape of each
// *mark*, a connected group of dark pixels (8-neighbourhood). A mark is an
// artefact when it is
//   - border: it comes within kBorderEdgeMm of an edge (black border, a band
//     along an edge, anything merged with them);
//   - a speck: it fits in kSpeckMm both ways (dust, salt noise, the scattered
//     dots of show-through);
//   - a punched hole: a solid, round mark of hole size (kHoleMinMm ..
//     kHoleMaxMm across) whose centre lies within kHoleEdgeMm of an edge;
//   - a crease: an open (no loop), straight one-pixel line (stroke at most kCreaseStrokePx),
//     at least 4 mm long or lying on the line of such a piece (a crease is
//     broken into pieces of any length);
//   - a hair: an open, thin stroke (at most kHairStrokePx) kHairMinMm .. kHairMaxMm
//     long that runs as one smooth, visibly bent curve.
// A mark that holds a punched hole with a hair or crease piece grown onto it
// is split into its thick part (holes) and its thin remains (artefacts).
// Every other mark is content: a letter or digit (2 mm is already more than
// a speck), a box, a tick, a stroke of a signature, a stamp, a ruled line
// (straight, thicker than a crease).
//
// Stroke width and length are estimated from the runs of the mark: a
// stroke of length L crosses about L x 4/pi rows and columns together (the
// mean of |sin| + |cos|), and holds L x width pixels.
#pragma once

#include <string>

#include "imaging/geometry.h"
#include "imaging/page_image.h"

namespace qs {

inline constexpr double kBorderEdgeMm = 0.5;  // marks this close to an edge are border
inline constexpr double kSpeckMm = 1.5;       // marks smaller both ways are specks
inline constexpr double kHoleMinMm = 4.0;     // punched hole: diameter range
inline constexpr double kHoleMaxMm = 8.5;
inline constexpr double kHoleEdgeMm = 25.0;     // punched hole: centre at most this far from an edge
inline constexpr double kCreaseStrokePx = 1.7;  // crease: stroke width, pixels
inline constexpr double kHairStrokePx = 3.0;    // hair: stroke width, pixels
inline constexpr double kHairMinMm = 8.0;       // hair: length range
inline constexpr double kHairMaxMm = 60.0;

// What a mark was taken for.
enum class MarkKind { Content, Border, Speck, Hole, Crease, Hair };

const char* MarkKindName(MarkKind kind);

// One mark as the content rule measured it.
struct MarkInfo {
    MarkKind kind = MarkKind::Content;
    ImageRect box;    // pixels, right and bottom excluded
    long pixels = 0;  // dark pixels
    double widthMm = 0, heightMm = 0;
    double lengthMm = 0;              // estimated stroke length
    double strokePx = 0;              // estimated stroke width
    double bendPx = 0;                // spread of the pixels across the mark's main axis
    double fill = 0;                  // share of the box that is dark
    int loops = 0;                    // enclosed white areas
    double edgeMm = 0;                // centre's distance to the nearest page edge
    double centreX = 0, centreY = 0;  // centre of the dark pixels
    double angle = 0;                 // main axis, radians from the x axis
};

// Why the mark is or is not content, in a few words with its measures.
std::string DescribeMark(const MarkInfo& mark);

struct ContentReport {
    bool content = false;
    long marks = 0;  // marks judged
    bool hasLargest = false;
    MarkInfo largest;  // the mark with the most pixels (full analysis only)
    bool hasContentMark = false;
    MarkInfo contentMark;  // the first content mark found
};

// Reads the page (1 bit in either palette order; other pixel formats are
// judged on a black-and-white copy). With stopAtContent the reading ends at
// the first content mark, and `largest` is not filled. With `cleaned`, the
// page is read to its end and `cleaned` receives a 1-bit copy (value 1
// white) with every artefact mark erased: what is left is content only.
ContentReport AnalyzePageContent(const PageImage& page, bool stopAtContent, PageImage* cleaned = nullptr);

// True when the page holds at least one content mark.
bool HasContentMarks(const PageImage& page);

}  // namespace qs
