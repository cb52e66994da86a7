// Locating a printed form on a page: anchor marks or frame corners, the
// scaling of a page to the form's printed size, and the zoom of a page view
// onto a site of the form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "imaging/geometry.h"
#include "imaging/page_image.h"

namespace qs {

// How a form is positioned: "NONE", "ANCHOR" (cross-shaped marks near the
// corners) or "FRAME" (the corners of a printed frame).
enum class AnchorType { None, Anchor, Frame };

// "NONE", "ANCHOR", "FRAME" (exact); nothing for any other text.
std::optional<AnchorType> ParseAnchorType(std::string_view text);
const char* AnchorTypeName(AnchorType type);

// Anchor points in pixels and the spans between them:
// width = topRight.x - topLeft.x, height = bottomLeft.y - topLeft.y.
struct PageAnchors {
    ImagePoint topLeft, topRight, bottomLeft;
    int width = 0, height = 0;
};

enum class PageCorner { TopLeft, TopRight, BottomLeft, BottomRight };

// The corner search: visits rows rowFrom .. rowTo and within them columns
// colFrom .. colTo, each walked from the page corner inward (a range given
// the other way round is empty), tests every black pixel as an anchor or frame corner for
// `corner`, keeps the first 100 that pass and returns the one nearest the
// page corner (sum of the horizontal and vertical distances; the earlier
// wins a tie); the page corner itself ((0,0), (W,0), (0,H) or (W,H)) when
// none passes. `inset` is the depth b the anchor test needs.
ImagePoint SearchCorner(const PageImage& page, PageCorner corner, AnchorType type, int inset, int rowFrom,
                        int rowTo, int colFrom, int colTo);

// Finds the anchors of a black-and-white page (other pages are reduced to
// black and white first). With AnchorType::None only topLeft (0, 0), width
// and height (the page size) are set; topRight and bottomLeft keep what the
// caller had in them. A corner without anchor gives the page corner.
void FindPageAnchors(const PageImage& page, AnchorType type, PageAnchors& anchors);

// Scales the page so that the spans between its anchors match the form's
// printed size (decimal centimetre texts, both at the horizontal
// resolution). Returns "原長<H>,原寬<W>,長變動<H'>,寬變動<W'>" when it
// resized, the empty text when it left the page alone: a size that is not a
// positive number, anchors skewed by a degree or more (or lying on one line,
// so that the angle is undefined), anchors that fell back to the page
// corners, or spans that already fit.
std::string FitPageToForm(PageImage& page, ImagePoint topLeft, ImagePoint topRight, ImagePoint bottomLeft,
                          std::string_view formHeightCm, std::string_view formWidthCm);

// How a page view shows a site: zoom in percent, smoothed display below
// 100 %, scroll positions, and the marker frame in view coordinates.
struct SiteZoom {
    double zoom = 100;
    bool smoothed = false;
    int scrollX = 0, scrollY = 0;
    ImageRect marker;  // left, top, left + width, top + height
    // The marker is drawn with this brush and pen colour (0x00BBGGRR: red
    // 173, green 250, blue 254), a solid 1-pixel pen combined by AND.
    static constexpr std::uint32_t kMarkerColour = 16710317;
};

// The zoom of a view of viewWidth x viewHeight pixels onto the site
// ("x1,y1,x2,y2" in cm from topLeft) of a page at xDpi x yDpi, with margins
// of 0.3 inch left of the site and 0.2 inch above it. Throws qs::Error for
// a site text that is not four numbers.
SiteZoom ZoomToSite(int viewWidth, int viewHeight, int xDpi, int yDpi, std::string_view site,
                    ImagePoint topLeft);

}  // namespace qs
