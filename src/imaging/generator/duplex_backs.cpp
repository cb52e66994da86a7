// Duplex backs: the sheet drawn upright (content, holes), turned by the
// skew, then what the glass and the sensor add (crease line, show-through
// dots, hair, dust, band, noise, border), the feed turn and the polarity.
#include "imaging/generator/duplex_backs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "imaging/generator/page_generator.h"
#include "imaging/generator/scanned_page.h"

namespace qs {
namespace {

// Drawing helper over a borrowed PageGenerator, which must outlive it. The draws made here come
// from the generator's one random engine, so adding, dropping or reordering a draw changes
// everything drawn after it.
struct Canvas {
    PageGenerator& g;
    double pxPerMm;

    // Rounds to whole pixels, so thin strokes can shrink to 1 or 0: at 100 dpi 0.25 mm is 0.98
    // pixels and becomes 1. Callers that need a visible stroke put a floor of 2 on the result.
    int Mm(double mm) const { return static_cast<int>(std::lround(mm * pxPerMm)); }
    void Set(int x, int y) {
        PageImage& p = g.page();
        // Shapes may run over the edge of the sheet; their outside pixels are dropped here, so
        // callers need not clip.
        if (x < 0 || y < 0 || x >= p.width() || y >= p.height()) return;
        // Ink is a cleared bit while the page is being drawn, leftmost pixel in the highest bit: x
        // = 10 clears 0x20 in byte 1. MakeDuplexBack inverts the finished page when the other
        // polarity is wanted.
        p.row(y)[x >> 3] &= static_cast<std::uint8_t>(~(0x80u >> (x & 7)));
    }
    // Every pixel whose centre lies within r of (cx, cy).
    void Disc(double cx, double cy, double r) {
        // The box is rounded outwards so that no candidate pixel is missed. A radius below about
        // 0.71 can cover no centre at all: around a pixel corner the nearest centres are 0.707
        // away. Pens of 2 pixels or more have a radius of at least 1 and leave a mark wherever
        // they are on the page.
        for (int y = static_cast<int>(std::floor(cy - r)); y <= static_cast<int>(std::ceil(cy + r)); ++y)
            for (int x = static_cast<int>(std::floor(cx - r)); x <= static_cast<int>(std::ceil(cx + r));
                 ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                if (dx * dx + dy * dy <= r * r) Set(x, y);
            }
    }
    // A pen line of width `pen` pixels from (x0, y0) to (x1, y1).
    void Line(double x0, double y0, double x1, double y1, double pen) {
        const double length = std::hypot(x1 - x0, y1 - y0);
        // Three discs per pixel of length overlap into an unbroken line: 10 pixels give 30 steps
        // and 31 discs. The minimum of 1 keeps t defined for a line of zero length, which becomes
        // a dot.
        const int steps = std::max(1, static_cast<int>(length * 3));
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            Disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, pen / 2);
        }
    }
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g.rng()); }
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g.rng()); }
};

// One line of word-like letters from x to at most right on baseline `base`,
// letters h pixels high. Returns where it ended.
int Words(Canvas& c, int x, int right, int base, int h) {
    PageGenerator& g = c.g;
    // For h = 20 the letters are 12 wide with a stroke of 2 and follow each other every 15 pixels;
    // a word is followed by 20 more.
    const int stroke = std::max(2, h / 7), lw = h * 3 / 5;
    const int start = x;
    while (true) {
        int count = c.Int(2, 8);
        // Only the first word is cut to the room there is; a later one that does not fit ends the
        // line. With h = 20 and 100 pixels of room, a first word of 8 letters needs 120 and is cut
        // to 6.
        if (x + count * (h * 3 / 4) > right) {
            count = (right - x) / (h * 3 / 4);
            if (count < 1 || x > start) break;  // at least one letter on the line
        }
        for (int i = 0; i < count; ++i) {
            DrawLetterShape(g, c.Int(0, 3), x, base, h, lw, stroke);
            x += h * 3 / 4;
        }
        x += h;
    }
    // The gap after the last word is included, so this can lie beyond `right`.
    return x;
}

// Seven-segment digits h pixels high centred on cx, bottom at `base`.
void Digits(Canvas& c, int number, int cx, int base, int h, int t) {
    // The characters index the segment table directly, so the number must not be negative: a minus
    // sign would index before its start.
    const std::string digits = std::to_string(number);
    const int w = h / 2;
    static const int kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    // Each digit takes its width plus a gap of 2t: with h = 20 and t = 3 that is 16 pixels, so
    // three digits start 24 left of cx. The gap after the last digit counts too, which puts the
    // visible number t pixels left of the centre.
    int x = cx - static_cast<int>(digits.size()) * (w + t * 2) / 2;
    const int top = base - h, mid = base - h / 2;
    for (char ch : digits) {
        const int s = kSegments[ch - '0'];
        if (s & 0x01) c.g.Fill({x, top, x + w, top + t});
        if (s & 0x02) c.g.Fill({x + w - t, top, x + w, mid});
        if (s & 0x04) c.g.Fill({x + w - t, mid, x + w, base});
        if (s & 0x08) c.g.Fill({x, base - t, x + w, base});
        if (s & 0x10) c.g.Fill({x, mid, x + t, base});
        if (s & 0x20) c.g.Fill({x, top, x + t, mid});
        if (s & 0x40) c.g.Fill({x, mid - t / 2, x + w, mid - t / 2 + t});
        x += w + t * 2;
    }
}

// Cursive strokes: looping trochoids with uneven loop heights.
void Signature(Canvas& c, double left, double middle, double width, double height, double pen) {
    const int strokes = c.Int(1, 3);
    double x = left;
    for (int s = 0; s < strokes; ++s) {
        const double part = width / strokes * c.Uniform(0.8, 1.0);
        const double cycle = c.Mm(c.Uniform(3.0, 6.0));
        // The smallest factor, 0.22, is above 1 / 2 pi (0.159), so the pen runs backwards once per
        // cycle and every stroke has loops.
        const double a = cycle * c.Uniform(0.22, 0.4);  // loops when a > cycle / 2 pi
        const double omega = 2 * M_PI / cycle;
        double prevX = x, prevY = middle, amp = height / 2 * c.Uniform(0.4, 1.0);
        double drift = 0;
        for (double u = 0; u <= part; u += 0.5) {
            const double phase = omega * u;
            // True for the first half-pixel step of each cycle, so a new loop height is drawn once
            // per loop and not at every point. The height jumps where the cosine is near 1, and
            // the next line segment bridges the jump.
            if (std::fmod(phase, 2 * M_PI) < omega * 0.5) amp = height / 2 * c.Uniform(0.3, 1.0);
            drift += c.Uniform(-0.05, 0.05);
            const double px = x + u - a * std::sin(phase), py = middle - amp * std::cos(phase) + drift;
            if (u > 0) c.Line(prevX, prevY, px, py, pen);
            prevX = px, prevY = py;
        }
        // The gaps come on top of `width`: three strokes can reach 10 mm further, which the 25 mm
        // margin kept by DrawContent absorbs.
        x += part + c.Mm(c.Uniform(2.0, 5.0));
    }
}

// Draws on the upright sheet, before the skew. The random positions need a lower bound not above
// the upper one, so the sheet must be large enough: a 60 mm signature between two 25 mm margins
// takes at least 110 mm of width.
void DrawContent(Canvas& c, const DuplexBackOptions& o) {
    PageGenerator& g = c.g;
    const int w = g.page().width(), h = g.page().height();
    switch (o.content) {
        case SparseContent::None:
            break;
        case SparseContent::PageNumber: {
            const int height = c.Mm(c.Uniform(1.8, 2.4)), stroke = std::max(2, c.Mm(c.Uniform(0.25, 0.35)));
            const int number = c.Int(1, 250);
            // One number in three goes to the top right corner, the others to the middle of the
            // foot.
            if (c.Int(0, 2) == 0)
                Digits(c, number, w - c.Mm(c.Uniform(15, 25)), c.Mm(c.Uniform(10, 18)), height, stroke);
            else
                Digits(c, number, w / 2 + c.Mm(c.Uniform(-5, 5)), h - c.Mm(c.Uniform(8, 18)), height, stroke);
            break;
        }
        case SparseContent::Tick: {
            const int side = c.Mm(c.Uniform(3.5, 6.0)), line = std::max(2, c.Mm(c.Uniform(0.2, 0.35)));
            const int x = c.Int(c.Mm(25), w - c.Mm(25) - side), y = c.Int(c.Mm(30), h - c.Mm(30) - side);
            g.Box({x, y, x + side, y + side}, line);
            const double pen = std::max(2.0, c.Uniform(0.35, 0.6) * c.pxPerMm);
            // A short stroke down to 85% of the box height, then a long one up that may leave the
            // box by a tenth of its side. For a side of 40 the low point is at (16.8, 34).
            c.Line(x + 0.15 * side, y + 0.55 * side, x + 0.42 * side, y + 0.85 * side, pen);
            c.Line(x + 0.42 * side, y + 0.85 * side, x + c.Uniform(0.85, 1.1) * side,
                   y + c.Uniform(-0.1, 0.15) * side, pen);
            break;
        }
        case SparseContent::Signature: {
            const double width = c.Mm(c.Uniform(30, 60)), height = c.Mm(c.Uniform(8, 15));
            const double pen = std::max(2.0, c.Uniform(0.3, 0.6) * c.pxPerMm);
            Signature(c, c.Uniform(c.Mm(25), w - c.Mm(25) - width), c.Uniform(h * 0.5, h - c.Mm(40)), width,
                      height, pen);
            break;
        }
        case SparseContent::TypedLine: {
            const int letter = c.Mm(c.Uniform(2.0, 3.0)), left = c.Mm(c.Uniform(20, 40));
            Words(c, left, left + c.Mm(c.Uniform(25, 80)), c.Int(h / 5, h * 4 / 5), letter);
            break;
        }
        case SparseContent::Stamp: {
            const int line = std::max(2, c.Mm(c.Uniform(0.4, 0.7)));
            const int letter = c.Mm(c.Uniform(2.0, 2.5));
            if (c.Int(0, 1) == 0) {
                const int sw = c.Mm(c.Uniform(18, 30)), sh = c.Mm(c.Uniform(10, 16));
                const int x = c.Int(c.Mm(25), w - c.Mm(25) - sw), y = c.Int(c.Mm(30), h - c.Mm(30) - sh);
                g.Box({x, y, x + sw, y + sh}, line);
                // Half a letter below the middle of the frame, the baseline centres the text
                // vertically; the sides keep 1.5 mm clear of the frame.
                Words(c, x + line + c.Mm(1.5), x + sw - line - c.Mm(1.5), y + sh / 2 + letter / 2, letter);
            } else {
                const double r = c.Mm(c.Uniform(7.5, 12.5));
                const double cx = c.Uniform(c.Mm(25) + r, w - c.Mm(25) - r),
                             cy = c.Uniform(c.Mm(30) + r, h - c.Mm(30) - r);
                // An angle of 0.5 / r moves half a pixel along the circle whatever its size, so
                // the discs join into a closed ring: r = 100 takes about 1257 of them.
                for (double a = 0; a < 2 * M_PI; a += 0.5 / r)
                    c.Disc(cx + r * std::cos(a), cy + r * std::sin(a), line / 2.0);
                Words(c, static_cast<int>(cx - r * 0.6), static_cast<int>(cx + r * 0.6),
                      static_cast<int>(cy + letter / 2), letter);
            }
            break;
        }
        case SparseContent::TopLine: {
            const int letter = c.Mm(c.Uniform(2.5, 4.0)), left = c.Mm(c.Uniform(20, 30));
            Words(c, left, std::min(w - c.Mm(20), left + c.Mm(c.Uniform(40, 170))), c.Mm(c.Uniform(12, 30)),
                  letter);
            break;
        }
    }
}

// Two or four holes along one edge of the upright sheet.
void Holes(Canvas& c, int count) {
    const int w = c.g.page().width(), h = c.g.page().height();
    const int edge = c.Int(0, 3);
    const double inset = c.Mm(c.Uniform(10, 15));
    const double length = edge < 2 ? h : w;  // 0, 1: left, right; 2, 3: top, bottom
    // Holes are 80 mm apart unless the edge is too short. Four holes on a 210 mm edge get (210 -
    // 30) / 3 = 60 mm, leaving the outer centres 15 mm from the corners; on 297 mm the 80 mm
    // stand. The inner maximum avoids a division by zero for a single hole, which lands in the
    // middle.
    const double spacing =
        std::min(static_cast<double>(c.Mm(80)), (length - c.Mm(30)) / std::max(1, count - 1));
    for (int i = 0; i < count; ++i) {
        const double along = length / 2 + (i - (count - 1) / 2.0) * spacing;
        const double r = c.Mm(c.Uniform(5.5, 6.5)) / 2.0;
        const double x = edge == 0 ? inset : edge == 1 ? w - inset : along;
        const double y = edge == 2 ? inset : edge == 3 ? h - inset : along;
        c.Disc(x, y, r);
    }
}

// A broken one-pixel line across the page, near where a sheet is folded.
void Crease(Canvas& c, double skewDegrees) {
    const int w = c.g.page().width(), h = c.g.page().height();
    const bool across = c.Int(0, 1) == 0;  // horizontal fold line
    const double share = std::array<double, 3>{1.0 / 3, 0.5, 2.0 / 3}[static_cast<std::size_t>(c.Int(0, 2))];
    // The crease is drawn after the page has been skewed, so it must take up the sheet's angle
    // itself, give or take half a degree.
    const double slope = std::tan((skewDegrees + c.Uniform(-0.5, 0.5)) * M_PI / 180);
    const int length = across ? w : h;
    const double at = (across ? h : w) * share + c.Mm(c.Uniform(-10, 10));
    int i = c.Int(0, c.Mm(10));
    while (i < length) {
        const int piece = c.Mm(c.Uniform(3, 60));
        for (int k = i; k < std::min(length, i + piece); ++k) {
            const double d = at + (k - length / 2.0) * (across ? slope : -slope);
            if (across)
                c.Set(k, static_cast<int>(std::lround(d)));
            else
                c.Set(static_cast<int>(std::lround(d)), k);
        }
        i += piece + c.Mm(c.Uniform(0.5, 15));
    }
}

// Rows of tiny scattered dots where the other side's text lines are.
void ShowThrough(Canvas& c) {
    const int w = c.g.page().width(), h = c.g.page().height();
    const double pitch = c.Mm(c.Uniform(5, 8)), letter = c.Mm(c.Uniform(2, 3));
    const double density = c.Uniform(0.002, 0.006);  // dots per pixel of a line's band
    const int top = c.Mm(c.Uniform(20, 40)), bottom = h - c.Mm(c.Uniform(20, 120));
    for (double y = top; y + letter < bottom; y += pitch) {
        // The right ends vary by 10 mm and the left ends by far more, as left-aligned text looks
        // when seen mirrored through the paper.
        const int right = w - c.Mm(c.Uniform(20, 30));
        const int left = right - c.Mm(c.Uniform(40, 165));
        // The number of dots follows the area of the band: 1000 by 20 pixels at 0.004 gives 80.
        const long dots = std::lround((right - left) * letter * density);
        for (long d = 0; d < dots; ++d) {
            const int x = c.Int(left, right), yy = static_cast<int>(y + c.Uniform(0, letter));
            c.Set(x, yy);
            // Half of the dots grow one pixel to the right and a third one pixel down, so they are
            // not all single pixels.
            if (c.Int(0, 1)) c.Set(x + 1, yy);
            if (c.Int(0, 2) == 0) c.Set(x, yy + 1);
        }
    }
}

// A hair or fibre on the glass: 2 px wide, bent once or twice.
void Hair(Canvas& c) {
    const int w = c.g.page().width(), h = c.g.page().height();
    const double length = c.Mm(c.Uniform(15, 40));
    const double turn = c.Uniform(35, 160) * M_PI / 180 * (c.Int(0, 1) ? 1 : -1);
    const bool sCurve = c.Int(0, 2) == 0;
    double heading = c.Uniform(0, 2 * M_PI), x = 0, y = 0;
    std::vector<std::pair<double, double>> path;
    for (double s = 0; s <= length; s += 0.25) {
        path.emplace_back(x, y);
        // The bend is spread evenly over the length, so a plain hair turns by `turn` in total. An
        // S-curve reverses it halfway and ends in about the direction it started.
        const double k = turn / length * (sCurve && s > length / 2 ? -1 : 1);
        heading += k * 0.25;
        x += 0.25 * std::cos(heading), y += 0.25 * std::sin(heading);
    }
    const double cx = c.Uniform(c.Mm(15), w - c.Mm(15)), cy = c.Uniform(c.Mm(15), h - c.Mm(15));
    // The path was walked from (0, 0); its middle point is moved to (cx, cy). That point stays 15
    // mm inside the page, while the ends of a long hair may cross the edge and are cut by Set.
    const auto [mx, my] = path[path.size() / 2];
    for (const auto& [px, py] : path) {
        // Subtracting 0.5 before the floor centres the 2 by 2 block on the point to within half a
        // pixel: 10.2 gives pixels 9 and 10.
        const int ix = static_cast<int>(std::floor(cx + px - mx - 0.5)),
                  iy = static_cast<int>(std::floor(cy + py - my - 0.5));
        c.Set(ix, iy), c.Set(ix + 1, iy), c.Set(ix, iy + 1), c.Set(ix + 1, iy + 1);
    }
}

void Dust(Canvas& c) {
    const int w = c.g.page().width(), h = c.g.page().height();
    const int count = c.Int(8, 14);
    for (int i = 0; i < count; ++i) {
        const double d = c.Uniform(0.4, 1.2) * c.pxPerMm, r = d / 2;
        const double x = c.Uniform(r + 2, w - r - 2), y = c.Uniform(r + 2, h - r - 2);
        // The body may shrink to 0.6 r while the lobes below still reach out to r, which makes the
        // speck irregular: with r = 6 the body can be 3.6, and a lobe of radius 3 centred 3 away
        // reaches 6. The floor of 0.6 keeps tiny lobes from vanishing at low resolutions.
        c.Disc(x, y, std::max(0.6, r * c.Uniform(0.6, 1.0)));
        for (int lobe = c.Int(0, 2); lobe > 0; --lobe) {
            const double lr = r * c.Uniform(0.3, 0.5), a = c.Uniform(0, 2 * M_PI), off = r - lr;
            c.Disc(x + off * std::cos(a), y + off * std::sin(a), std::max(0.6, lr));
        }
    }
}

// A black band along one edge, of uneven depth.
void Band(Canvas& c) {
    const int w = c.g.page().width(), h = c.g.page().height();
    const int edge = c.Int(0, 3);
    const double depth = c.Mm(c.Uniform(2, 8));
    const int length = edge < 2 ? h : w;
    double d = depth;
    for (int i = 0; i < length; ++i) {
        // The depth wanders by at most one pixel per row or column, held within 30% of its start:
        // 40 pixels stay between 28 and 52.
        d = std::clamp(d + c.Int(-1, 1), depth * 0.7, depth * 1.3);
        const int n = static_cast<int>(d);
        switch (edge) {
            case 0:
                c.g.Fill({0, i, n, i + 1});
                break;
            case 1:
                c.g.Fill({w - n, i, w, i + 1});
                break;
            case 2:
                c.g.Fill({i, 0, i + 1, n});
                break;
            default:
                c.g.Fill({i, h - n, i + 1, h});
                break;
        }
    }
}

}  // namespace

// The order of steps matters: content and holes belong to the paper and must be drawn before
// SkewPage to turn with it, whereas the later faults lie straight in the scanned image. The fault
// functions read the page size when called, so they work on the page as the skew left it.
PageImage MakeDuplexBack(const DuplexBackOptions& o) {
    const int dpi = o.dpi;
    PageGenerator g(static_cast<int>(std::lround(o.widthCm / 2.54 * dpi)),
                    static_cast<int>(std::lround(o.heightCm / 2.54 * dpi)), dpi, o.variant);
    Canvas c{g, dpi / 25.4};
    DrawContent(c, o);
    if (o.faults & kFaultHoles) Holes(c, o.holes);
    SkewPage(g.page(), o.skewDegrees);
    if (o.faults & kFaultCrease) Crease(c, o.skewDegrees);
    if (o.faults & kFaultShowThrough) ShowThrough(c);
    if (o.faults & kFaultHair) Hair(c);
    if (o.faults & kFaultDust) Dust(c);
    if (o.faults & kFaultBand) Band(c);
    if (o.faults & kFaultSalt) g.Noise(o.salt);
    g.BlackBorder(o.blackBorder);
    // The generator's page is moved out here, so neither `g` nor `c` may draw after this line.
    PageImage page = std::move(g.page());
    TurnPage(page, o.quarterTurns);
    if (o.minIsBlack) {
        // Ink becomes a set bit, and the palette is replaced to match, so the page looks the same.
        // Inverting whole bytes also flips the unused bits at the row ends (2 of them for a width
        // of 1654), which is why the padding is cleared last.
        for (std::uint8_t& byte : page.data()) byte = static_cast<std::uint8_t>(~byte);
        page.palette() = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
        page.clearPadding();
    }
    return page;
}

// Built on first use and kept until the program ends, so references to it stay valid. The flags,
// not the names, say what is drawn: crease_show_through also has dust and holes_hair_crease also
// has salt.
const std::vector<DuplexPageClass>& BlankBackClasses() {
    static const std::vector<DuplexPageClass> classes = {
        {"holes", SparseContent::None, kFaultHoles},
        {"hair", SparseContent::None, kFaultHair},
        {"dust", SparseContent::None, kFaultDust},
        {"crease", SparseContent::None, kFaultCrease},
        {"show_through", SparseContent::None, kFaultShowThrough},
        {"band", SparseContent::None, kFaultBand},
        {"salt", SparseContent::None, kFaultSalt},
        {"holes_band_salt", SparseContent::None, kFaultHoles | kFaultBand | kFaultSalt},
        {"hair_dust_salt", SparseContent::None, kFaultHair | kFaultDust | kFaultSalt},
        {"crease_show_through", SparseContent::None, kFaultCrease | kFaultShowThrough | kFaultDust},
        {"holes_hair_crease", SparseContent::None, kFaultHoles | kFaultHair | kFaultCrease | kFaultSalt},
        {"everything", SparseContent::None,
         kFaultHoles | kFaultHair | kFaultDust | kFaultCrease | kFaultShowThrough | kFaultBand | kFaultSalt},
    };
    return classes;
}

// The faults listed here are only the minimum; RandomDuplexBack may add others to these classes.
const std::vector<DuplexPageClass>& SparseContentClasses() {
    static const std::vector<DuplexPageClass> classes = {
        {"page_number", SparseContent::PageNumber, kFaultDust},
        {"tick_in_box", SparseContent::Tick, kFaultDust},
        {"signature", SparseContent::Signature, 0},
        {"typed_line", SparseContent::TypedLine, 0},
        {"stamp", SparseContent::Stamp, 0},
        {"top_line", SparseContent::TopLine, kFaultHoles},
    };
    return classes;
}

DuplexBackOptions RandomDuplexBack(std::mt19937& rng, const DuplexPageClass& pageClass) {
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    DuplexBackOptions o;
    o.content = pageClass.content;
    o.faults = pageClass.faults;
    // Blank classes keep exactly their own faults, so a result can be traced to them. Pages with
    // content get each of the seven faults with a chance of one in four on top of those of the
    // class.
    if (o.content != SparseContent::None)
        for (unsigned f :
             {kFaultHoles, kFaultHair, kFaultDust, kFaultCrease, kFaultShowThrough, kFaultBand, kFaultSalt})
            if (chance(0.25)) o.faults |= f;
    o.dpi = chance(0.5) ? 300 : 200;
    o.holes = chance(0.5) ? 2 : 4;
    // The salt rate and the hole count are drawn for every page but take effect only when their
    // fault flag is set.
    o.salt = uniform(1e-4, 5e-4);
    o.skewDegrees = uniform(-3, 3);
    o.blackBorder = chance(0.3) ? std::uniform_int_distribution<int>(20, 60)(rng) : 0;
    o.minIsBlack = chance(0.2);
    o.quarterTurns = std::uniform_int_distribution<int>(0, 3)(rng);
    // Seeds the page's own generator, so shapes and positions vary even between pages whose other
    // options are equal.
    o.variant = static_cast<std::uint32_t>(rng());
    return o;
}

}  // namespace qs
