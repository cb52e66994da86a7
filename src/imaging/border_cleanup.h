// Removal of the black border a scanner leaves around a black-and-white
// page.
#pragma once

#include "imaging/page_image.h"

namespace qs {

class TNBCleanupBorderTransform {
  public:
    // Depth of the border area in inches, from each edge.
    double BorderDepth = 1.0;
    // A background whose blue byte is 255 makes pixel value 1 the
    // background, any other colour pixel value 0.
    Rgb BackgroundColor{255, 255, 255};

    // Clears every border line from the edge inward up to its first stretch
    // of six background pixels. Only 1-bit pages change.
    void Apply(PageImage& image) const;
    // As Apply(image), leaving the source unchanged.
    void Apply(const PageImage& source, PageImage& destination) const;
};

}  // namespace qs
