// Whether a black-and-white page holds anything written or printed.
//
// A scanned blank sheet is never quite empty: dust specks, salt-and-pepper
// noise of the sensor and the black border around the sheet all leave ink,
// and a G4 encoding of such a page can be larger than that of a page that
// holds only a page number. Content is told apart by its shape instead: a
// *content mark* is a connected group of dark pixels (8-neighbourhood) of
// at least kContentMarkMm x kContentMarkMm worth of pixels, i.e. larger
// than any speck of dust or noise, that keeps away from the page's edges
// (a mark reaching within kBorderEdgeMm of an edge belongs to the black
// border a scanner leaves around a sheet).
#pragma once

#include "imaging/page_image.h"

namespace qs {

// Side of the square whose area in pixels a mark must reach, millimetres.
inline constexpr double kContentMarkMm = 0.5;
// Marks that come this close to an edge are border, millimetres.
inline constexpr double kBorderEdgeMm = 0.5;

// True when the 1-bit page (either palette order) holds at least one
// content mark. Other pixel formats are judged on a black-and-white copy.
bool HasContentMarks(const PageImage& page);

}  // namespace qs
