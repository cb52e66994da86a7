// Deskew of black-and-white pages: skew estimation by the sharpness of the
// page's row profile, then a free rotation that straightens the text lines.
#pragma once

#include "imaging/page_image.h"

namespace qs {

// What the estimation found, with the parameters it derived from the page.
struct SkewEstimate {
    double Angle = 0.0;  // degrees, two decimals; positive when text lines rise to the right
    // Rise of the lines across the page width in pixels (negative: falling
    // lines): the slanted lines' winner in the raw search, otherwise the
    // estimate's.
    int Shift = 0;
    int MaxShift = 0;  // raw search: largest offset tried
    int Step = 1;      // raw search: offsets tried are multiples of this
    int Band = 2;      // raw search: rows between two examined lines
    // How far the strips of the page agree at the best angle of the coarse
    // sweep: the edge energy their alignment adds over the strips' own
    // energy. Below kMinSkewConfidence the page has too little text to tell
    // its skew and the angle is 0. Not set by the raw search.
    double Confidence = 0.0;
};

inline constexpr double kMinSkewConfidence = 1.4;

// How the estimation counts pixels: Auto takes the vector kernel when the
// processor has one (AVX2), Portable always the plain one. Both give the
// same counts; the choice exists for tests and measurements.
enum class SkewCounting { Auto, Portable };

class TDeskewTransform {
  public:
    // Largest skew, in degrees, the estimation looks for. Setting it keeps
    // the absolute value, brought into 1 .. 45.
    double MaxSkewAngle() const { return maxSkewAngle_; }
    void SetMaxSkewAngle(double degrees);

    // Estimate on the middle half of the page's rows only.
    bool FastEstimation() const { return fastEstimation_; }
    void SetFastEstimation(bool on) { fastEstimation_ = on; }

    // Keep the enlarged canvas of the rotation instead of cutting the result
    // back to the size of the source.
    bool ImageExpansion() const { return imageExpansion_; }
    void SetImageExpansion(bool on) { imageExpansion_ = on; }

    // Colour of the area the rotation uncovers (the fourth byte of the
    // original four-byte colour is not used).
    Rgb BackgroundColor{255, 255, 255};

    void SetCounting(SkewCounting counting) { counting_ = counting; }

    // The slanted-line search instead of the profile search, for tests and
    // measurements: black borders stay in, no confidence rule; the angle is
    // arcsin(Shift / W).
    void SetRawSearch(bool on) { rawSearch_ = on; }

    // Skew of a 1-bit page in degrees (two decimals), positive when text
    // lines rise to the right. Throws qs::Error for other pixel formats.
    double EstimateSkew(const PageImage& page) const { return EstimateSkewDetail(page).Angle; }
    SkewEstimate EstimateSkewDetail(const PageImage& page) const;

    // Straightens a 1-bit page; other pixel formats and empty images are
    // left as they are.
    void Apply(PageImage& image) const;
    // As Apply(image), leaving the source unchanged.
    void Apply(const PageImage& source, PageImage& destination) const;

  private:
    void SlantedLineSearch(const PageImage& page, bool darkIsSet, int firstRow, int rows,
                           SkewEstimate& result) const;
    double ProfileSearch(const PageImage& page, bool darkIsSet, int firstRow, int rows,
                         SkewEstimate& result) const;

    double maxSkewAngle_ = 5.0;
    bool fastEstimation_ = false;
    bool imageExpansion_ = false;
    SkewCounting counting_ = SkewCounting::Auto;
    bool rawSearch_ = false;
};

}  // namespace qs
