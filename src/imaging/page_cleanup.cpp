/*
 * Runs the requested steps in place on the caller's page, each working on the pixels the previous
 * one left, and reports whether anything ran and which steps the pixel format ruled out.
 */
#include "imaging/page_cleanup.h"

#include "imaging/border_cleanup.h"
#include "imaging/deskew.h"
#include "imaging/page_ops.h"

namespace qs {

PageCleanupResult CleanUpPage(PageImage& page, const PageCleanupSteps& steps) {
    PageCleanupResult result;
    // Inversion has no format condition, so a colour page can return with both applied and
    // deskewSkipped set.
    if (steps.invert) {
        invert(page);
        result.applied = true;
    }
    if (steps.deskew) {
        if (page.format() == PixelFormat::Bw1) {
            TDeskewTransform().Apply(page);
            result.applied = true;
        } else {
            result.deskewSkipped = true;
        }
    }
    if (steps.border) {
        if (page.format() == PixelFormat::Bw1) {
            TNBCleanupBorderTransform border;
            border.BorderDepth = kPageBorderDepthInches;
            border.Apply(page);
            result.applied = true;
        } else {
            result.borderSkipped = true;
        }
    }
    return result;
}

}  // namespace qs
