// The clean-up a scan session gives each side it keeps: the negative, the
// straightening and the removal of a black border, in that order.
#pragma once

#include "imaging/page_image.h"

namespace qs {

// How deep from each edge a black border is looked for, in inches: wide
// enough for the shadow a feeder leaves along a skewed sheet.
inline constexpr double kPageBorderDepthInches = 5.0;

struct PageCleanupSteps {
    bool invert = false;  // every pixel replaced by its negative
    bool deskew = false;  // straightened (black-and-white pages only)
    bool border = false;  // black border removed (black-and-white pages only)
};

struct PageCleanupResult {
    bool applied = false;        // at least one step ran on the page
    bool deskewSkipped = false;  // asked for, but the page is not black and white
    bool borderSkipped = false;
};

PageCleanupResult CleanUpPage(PageImage& page, const PageCleanupSteps& steps);

}  // namespace qs
