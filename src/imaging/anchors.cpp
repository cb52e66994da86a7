// Anchors: each corner is searched in one square inch (kSearchInches),
// kept kInsetMm away from the page edges; the top-left and bottom-left
// corners are searched again four inches wide when nothing was found (a form
// printed with a wide left margin). A black pixel passes as an ANCHOR when
// it lies inside the crossing of a cross-shaped mark: black for b - 1
// pixels straight up, down, left and right, white at the four diagonal
// points kDiagonal pixels away. It passes as a FRAME corner when the two
// frame lines run from it into the page for kFrameArm pixels (a few holes
// allowed) and at least three diagonal points are white. Of the first
// kMaxHits passing pixels the one nearest the page corner wins.
#include "imaging/anchors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "imaging/page_ops.h"
#include "support/error.h"
#include "support/string_utils.h"

namespace qs {
namespace {

constexpr double kInsetMm = 1.5;
constexpr int kDiagonal = 10;  // pixels to the diagonal test points
constexpr int kFrameArm = 79;  // pixels of each frame line tested
constexpr int kFrameHolesAllowed = 4;
constexpr int kMaxHits = 100;
constexpr int kWideSearchInches = 4;  // second try for the left corners

// A pixel outside the page, in row 0 or in column 0 counts as white.
bool Black(const PageImage& p, int x, int y) {
    if (x <= 0 || y <= 0 || x >= p.width() || y >= p.height()) return false;
    return !((p.row(y)[x >> 3] >> (7 - (x & 7))) & 1u);
}

bool PassesAnchor(const PageImage& p, int x, int y, int inset) {
    for (int n = 1; n < inset; ++n)
        if (!Black(p, x, y - n) || !Black(p, x, y + n) || !Black(p, x - n, y) || !Black(p, x + n, y))
            return false;
    return !Black(p, x - kDiagonal, y - kDiagonal) && !Black(p, x + kDiagonal, y - kDiagonal) &&
           !Black(p, x - kDiagonal, y + kDiagonal) && !Black(p, x + kDiagonal, y + kDiagonal);
}

bool PassesFrame(const PageImage& p, int x, int y, PageCorner corner) {
    const int dx = (corner == PageCorner::TopLeft || corner == PageCorner::BottomLeft) ? 1 : -1;
    const int dy = (corner == PageCorner::TopLeft || corner == PageCorner::TopRight) ? 1 : -1;
    int holes = 0;
    for (int n = 1; n <= kFrameArm; ++n) {
        holes += !Black(p, x + dx * n, y) + !Black(p, x, y + dy * n);
        if (holes > kFrameHolesAllowed) return false;
    }
    const int whiteDiagonals =
        !Black(p, x - kDiagonal, y - kDiagonal) + !Black(p, x + kDiagonal, y - kDiagonal) +
        !Black(p, x - kDiagonal, y + kDiagonal) + !Black(p, x + kDiagonal, y + kDiagonal);
    return whiteDiagonals >= 3;
}

ImagePoint CornerPoint(const PageImage& p, PageCorner corner) {
    switch (corner) {
        case PageCorner::TopLeft:
            return {0, 0};
        case PageCorner::TopRight:
            return {p.width(), 0};
        case PageCorner::BottomLeft:
            return {0, p.height()};
        default:
            return {p.width(), p.height()};
    }
}

std::optional<double> ParseNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

long long RoundHalfEven(double v) {
    return static_cast<long long>(std::nearbyint(v));
}

}  // namespace

std::optional<AnchorType> ParseAnchorType(std::string_view text) {
    if (text == "NONE") return AnchorType::None;
    if (text == "ANCHOR") return AnchorType::Anchor;
    if (text == "FRAME") return AnchorType::Frame;
    return std::nullopt;
}

const char* AnchorTypeName(AnchorType type) {
    switch (type) {
        case AnchorType::Anchor:
            return "ANCHOR";
        case AnchorType::Frame:
            return "FRAME";
        default:
            return "NONE";
    }
}

ImagePoint SearchCorner(const PageImage& page, PageCorner corner, AnchorType type, int inset, int rowFrom,
                        int rowTo, int colFrom, int colTo) {
    const ImagePoint c = CornerPoint(page, corner);
    // Rows run from the top or bottom edge inward, columns from the left or
    // right edge inward; a range given the other way round is empty. Only
    // rows and columns 1 .. size-1 can hold a black pixel, so the ranges are
    // cut to those.
    const bool top = corner == PageCorner::TopLeft || corner == PageCorner::TopRight;
    const bool left = corner == PageCorner::TopLeft || corner == PageCorner::BottomLeft;
    const int rowStep = top ? 1 : -1, colStep = left ? 1 : -1;
    auto cut = [](int& from, int& to, int step, int size) {
        if (step > 0) {
            from = std::max(from, 1);
            to = std::min(to, size - 1);
            return from <= to;
        }
        from = std::min(from, size - 1);
        to = std::max(to, 1);
        return from >= to;
    };
    if (!cut(rowFrom, rowTo, rowStep, page.height()) || !cut(colFrom, colTo, colStep, page.width())) return c;

    int hits = 0;
    ImagePoint best = c;
    long bestDistance = -1;
    for (int y = rowFrom; hits < kMaxHits; y += rowStep) {
        for (int x = colFrom; hits < kMaxHits; x += colStep) {
            if (Black(page, x, y) && (type == AnchorType::Anchor ? PassesAnchor(page, x, y, inset)
                                                                 : PassesFrame(page, x, y, corner))) {
                ++hits;
                const long distance =
                    std::labs(static_cast<long>(x) - c.x) + std::labs(static_cast<long>(y) - c.y);
                if (bestDistance < 0 || distance < bestDistance) {
                    bestDistance = distance;
                    best = {x, y};
                }
            }
            if (x == colTo) break;
        }
        if (y == rowTo) break;
    }
    return best;
}

void FindPageAnchors(const PageImage& input, AnchorType type, PageAnchors& anchors) {
    const PageImage* page = &input;
    PageImage bw;
    if (input.format() != PixelFormat::Bw1 || !input.oneIsWhite()) {
        bw = input;
        toBlackWhite(bw);
        page = &bw;
    }
    const int w = page->width(), h = page->height();
    if (type == AnchorType::None) {
        anchors.topLeft = {0, 0};
        anchors.width = w;
        anchors.height = h;
        return;
    }
    const int r = page->xDpi();
    const int b = static_cast<int>(RoundHalfEven(r * kInsetMm / 25.4));
    const int wide = kWideSearchInches * r - b;

    ImagePoint tl = SearchCorner(*page, PageCorner::TopLeft, type, b, 1 + b, r - b, 1 + b, r - b);
    if (tl == ImagePoint{0, 0})
        tl = SearchCorner(*page, PageCorner::TopLeft, type, b, 1 + b, r - b, 1 + b, wide);
    ImagePoint bl = SearchCorner(*page, PageCorner::BottomLeft, type, b, h - 1 - b, h - r + b, 1 + b, r - b);
    if (bl == ImagePoint{0, h})
        bl = SearchCorner(*page, PageCorner::BottomLeft, type, b, h - 1 - b, h - r + b, 1 + b, wide);
    const ImagePoint tr =
        SearchCorner(*page, PageCorner::TopRight, type, b, 1 + b, r - b, w - 1 - b, w - r + b);

    anchors.topLeft = tl;
    anchors.topRight = tr;
    anchors.bottomLeft = bl;
    anchors.width = tr.x - tl.x;
    anchors.height = bl.y - tl.y;
}

std::string FitPageToForm(PageImage& page, ImagePoint tl, ImagePoint tr, ImagePoint bl,
                          std::string_view formHeightCm, std::string_view formWidthCm) {
    const int r = page.xDpi();
    const int w = page.width(), h = page.height();
    const auto formWidth = ParseNumber(formWidthCm), formHeight = ParseNumber(formHeightCm);
    if (!formWidth || !formHeight || page.empty()) return {};
    const long long wf = RoundHalfEven(*formWidth / 2.54 * r);
    const long long hf = RoundHalfEven(*formHeight / 2.54 * r);
    if (wf <= 0 || hf <= 0) return {};

    // Anchors on one row or one column leave the angle undefined.
    if (bl.y == tl.y || tr.x == tl.x) return {};
    const float leftEdge = static_cast<float>(std::atan(static_cast<double>(tl.x - bl.x) / (bl.y - tl.y)) *
                                              180.0 / std::numbers::pi);
    const float topEdge = static_cast<float>(std::atan(static_cast<double>(tl.y - tr.y) / (tr.x - tl.x)) *
                                             180.0 / std::numbers::pi);
    const double angle = 90.0 + leftEdge + topEdge;
    if (!(angle > 89.0 && angle < 91.0)) return {};

    const long long spanX = tr.x - tl.x, spanY = bl.y - tl.y;
    // Spans pointing the wrong way are no anchors of this page.
    if (spanX <= 0 || spanY <= 0) return {};
    if (w == spanX || h == spanY || (wf == spanX && hf == spanY)) return {};
    const long long newW = RoundHalfEven(static_cast<double>(w) * wf / spanX);
    const long long newH = RoundHalfEven(static_cast<double>(h) * hf / spanY);
    if (newW < 1 || newH < 1 || newW > 1000000 || newH > 1000000) return {};
    resize(page, static_cast<int>(newW), static_cast<int>(newH));
    return "原長" + std::to_string(h) + ",原寬" + std::to_string(w) + ",長變動" + std::to_string(newH) +
           ",寬變動" + std::to_string(newW);
}

SiteZoom ZoomToSite(int viewWidth, int viewHeight, int xDpi, int yDpi, std::string_view site,
                    ImagePoint topLeft) {
    const double r = xDpi, rv = yDpi;
    const PixelRect s = CmRectToPixels(site, r, topLeft.x, topLeft.y);
    // Each term is the zoom that fits the site and its margin along one axis.
    auto fit = [](double room, double need) { return need > 0 ? room / need * 100.0 : 100.0; };
    double z = 100.0;
    z = std::min(z, fit(viewWidth - 20.0, 0.3 * r + static_cast<double>(s.right - s.left)));
    z = std::min(z, fit(viewHeight - 20.0, 0.3 * rv + static_cast<double>(s.bottom - s.top)));
    SiteZoom out;
    out.zoom = z;
    out.smoothed = z < 100.0;
    auto at = [&](double v) { return static_cast<long long>(std::trunc(v * z / 100.0)); };
    const long long scrollX = at(static_cast<double>(s.left)) - at(0.3 * r);
    const long long scrollY = at(static_cast<double>(s.top)) - at(0.2 * rv);
    out.scrollX = static_cast<int>(scrollX);
    out.scrollY = static_cast<int>(scrollY);
    const long long left = at(static_cast<double>(s.left)) - scrollX,
                    top = at(static_cast<double>(s.top)) - scrollY;
    const long long width = at(static_cast<double>(s.right)) - at(static_cast<double>(s.left));
    const long long height = at(static_cast<double>(s.bottom)) - at(static_cast<double>(s.top));
    out.marker = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(left + width),
                  static_cast<int>(top + height)};
    return out;
}

}  // namespace qs
