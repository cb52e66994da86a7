// Marks by connected runs: the dark runs of each row are joined to the runs
// of the row above that touch them (diagonal contact included) through a
// union-find over run labels, and every group gathers what its judgement
// needs on the way (pixels, box, row and column runs, moments). A group is
// judged as soon as a row passes without adding to it, so a page with text
// stops at its first letter and only empty-looking pages are read to the
// end.
#include "imaging/page_content.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "imaging/barcode/scan_line.h"
#include "imaging/bit_count.h"
#include "imaging/page_ops.h"

namespace qs {
namespace {

struct Run {
    int from, to;  // columns from .. to-1
    int label;
};

struct Group {
    int parent;
    long pixels = 0;
    long rowRuns = 0;     // horizontal runs
    long columnRuns = 0;  // vertical runs: dark pixels with a white (or no) pixel above
    int left = 0, right = 0, top = 0, lastRow = 0;  // right excluded, lastRow included
    int cycles = 0;     // loops closed (enclosed white areas: a box, an o, a loop)
    bool edge = false;  // comes near an edge
    bool judged = false;
    MarkKind kind = MarkKind::Content;                 // once judged
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;  // pixel moments
};

class Groups {
  public:
    int Make(int y) {
        Group g;
        g.parent = static_cast<int>(groups_.size());
        g.top = g.lastRow = y;
        g.left = 1 << 30;
        g.right = -1;
        groups_.push_back(g);
        return g.parent;
    }
    int Find(int g) {
        while (groups_[static_cast<std::size_t>(g)].parent != g) {
            Group& x = groups_[static_cast<std::size_t>(g)];
            x.parent = groups_[static_cast<std::size_t>(x.parent)].parent;
            g = x.parent;
        }
        return g;
    }
    int Join(int a, int b) {
        a = Find(a), b = Find(b);
        if (a == b) {
            // A run that touches the same group twice closes a loop.
            ++groups_[static_cast<std::size_t>(a)].cycles;
            return a;
        }
        Group& ga = groups_[static_cast<std::size_t>(a)];
        Group& gb = groups_[static_cast<std::size_t>(b)];
        gb.parent = a;
        ga.pixels += gb.pixels;
        ga.rowRuns += gb.rowRuns;
        ga.columnRuns += gb.columnRuns;
        ga.left = std::min(ga.left, gb.left);
        ga.right = std::max(ga.right, gb.right);
        ga.top = std::min(ga.top, gb.top);
        ga.lastRow = std::max(ga.lastRow, gb.lastRow);
        ga.cycles += gb.cycles;
        ga.edge = ga.edge || gb.edge;
        ga.sx += gb.sx, ga.sy += gb.sy, ga.sxx += gb.sxx, ga.syy += gb.syy, ga.sxy += gb.sxy;
        return a;
    }
    Group& operator[](int g) { return groups_[static_cast<std::size_t>(g)]; }
    std::size_t size() const { return groups_.size(); }

  private:
    std::vector<Group> groups_;
};

// Adds the run [from, to) of row y to the group.
void AddRun(Group& g, int y, int from, int to, int whiteAbove, bool edge) {
    const double n = to - from;
    g.pixels += to - from;
    g.rowRuns += 1;
    g.columnRuns += whiteAbove;
    g.left = std::min(g.left, from);
    g.right = std::max(g.right, to);
    g.lastRow = std::max(g.lastRow, y);
    g.edge = g.edge || edge;
    // Sums of x and x^2 over from .. to-1.
    auto s1 = [](double k) { return k * (k + 1) / 2; };
    auto s2 = [](double k) { return k * (k + 1) * (2 * k + 1) / 6; };
    const double sumX = s1(to - 1) - s1(from - 1), sumXX = s2(to - 1) - s2(from - 1);
    g.sx += sumX;
    g.sxx += sumXX;
    g.sy += n * y;
    g.syy += n * y * static_cast<double>(y);
    g.sxy += sumX * y;
}

struct PageScale {
    int W, H;
    double pxPerMmX, pxPerMmY;
};

// A one-pixel straight piece shorter than kCreasePieceMm: a crease when it
// lies on the line of a longer crease piece, else content (the stroke of a
// small digit printed thin).
constexpr double kCreasePieceMm = 4.0;

MarkInfo Measure(const Group& g, const PageScale& s, bool* shortThin = nullptr, bool besideHole = false) {
    MarkInfo m;
    m.box = {g.left, g.top, g.right, g.lastRow + 1};
    m.pixels = g.pixels;
    const int w = g.right - g.left, h = g.lastRow + 1 - g.top;
    m.widthMm = w / s.pxPerMmX;
    m.heightMm = h / s.pxPerMmY;
    const double pxPerMm = (s.pxPerMmX + s.pxPerMmY) / 2;
    // A stroke of length L crosses L x (|sin| + |cos|) rows and columns,
    // 4/pi x L on average over its directions.
    const double lengthPx = static_cast<double>(g.rowRuns + g.columnRuns) * M_PI / 4;
    m.lengthMm = lengthPx / pxPerMm;
    m.strokePx = lengthPx > 0 ? static_cast<double>(g.pixels) / lengthPx : 0;
    const double n = static_cast<double>(g.pixels);
    const double mx = g.sx / n, my = g.sy / n;
    const double vxx = std::max(0.0, g.sxx / n - mx * mx), vyy = std::max(0.0, g.syy / n - my * my);
    const double vxy = g.sxy / n - mx * my;
    m.centreX = mx, m.centreY = my;
    m.angle = 0.5 * std::atan2(2 * vxy, vxx - vyy);
    const double half = (vxx + vyy) / 2,
                 root = std::sqrt(std::max(0.0, (vxx - vyy) * (vxx - vyy) / 4 + vxy * vxy));
    m.bendPx = std::sqrt(std::max(0.0, half - root));
    m.fill = n / (static_cast<double>(w) * h);
    m.loops = g.cycles;
    const double cx = (g.left + g.right) / 2.0, cy = (g.top + g.lastRow + 1) / 2.0;
    m.edgeMm = std::min(std::min(cx, s.W - cx) / s.pxPerMmX, std::min(cy, s.H - cy) / s.pxPerMmY);

    const double diagPx = std::hypot(static_cast<double>(w), static_cast<double>(h));
    const double across = (m.widthMm + m.heightMm) / 2, aspect = m.widthMm / m.heightMm;
    if (g.edge)
        m.kind = MarkKind::Border;
    else if (std::max(m.widthMm, m.heightMm) < kSpeckMm)
        m.kind = MarkKind::Speck;
    else if (m.fill >= 0.6 && aspect >= 0.75 && aspect <= 1.33 && across >= kHoleMinMm &&
             across <= kHoleMaxMm && m.edgeMm <= kHoleEdgeMm)
        m.kind = MarkKind::Hole;
    else if (g.cycles == 0 && m.strokePx <= kCreaseStrokePx && m.bendPx <= 1.5) {
        // Straight: a crease that grew onto a box or a letter is bent by it.
        m.kind = MarkKind::Crease;
        const bool isShort = m.lengthMm < kCreasePieceMm && !besideHole;
        if (shortThin) *shortThin = isShort;
        if (isShort) m.kind = MarkKind::Content;
    } else if (g.cycles == 0 && m.strokePx <= kHairStrokePx && m.lengthMm >= kHairMinMm &&
               m.lengthMm <= kHairMaxMm && lengthPx <= 1.8 * diagPx && m.bendPx > 1.5)
        m.kind = MarkKind::Hair;
    else if (besideHole && g.cycles == 0 && m.strokePx <= kHairStrokePx && lengthPx <= 1.8 * diagPx)
        m.kind = MarkKind::Hair;  // what is left of a hair or crease cut by a hole
    else
        m.kind = MarkKind::Content;
    return m;
}

struct Pass {
    int offX = 0, offY = 0;  // where the image lies on the page
    bool stopAtContent = true;
    bool besideHole = false;  // the thin remains of a mark that holds a hole
    bool split = true;        // try to split content marks into hole and thin parts
};

ContentReport Analyze(const PageImage& page, const PageScale& scale, const Pass& pass, PageImage* cleaned);

// A mark that holds a punched hole with a hair or a crease piece grown onto
// it is split by an opening with a 5 x 5 square: the thick part (what the
// square fits into) must be holes only, and what is left thin must be
// artefacts (hair and crease pieces of any length, specks). Returns whether
// the mark is such a composite.
bool HoleWithThinParts(const PageImage& page, const MarkInfo& m, const PageScale& scale) {
    constexpr int R = 2;  // half the square
    const int pad = R + 1;
    const int left = std::max(0, m.box.left - pad), top = std::max(0, m.box.top - pad);
    const int right = std::min(page.width(), m.box.right + pad),
              bottom = std::min(page.height(), m.box.bottom + pad);
    const int w = right - left, h = bottom - top;
    std::vector<std::uint8_t> dark(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = page.row(top + y);
        for (int x = 0; x < w; ++x)
            dark[static_cast<std::size_t>(y) * w + x] =
                !((row[(left + x) >> 3] >> (7 - ((left + x) & 7))) & 1u);
    }
    // Erosion then dilation, each separable: rows, then columns.
    auto filter = [&](const std::vector<std::uint8_t>& in, bool erode) {
        std::vector<std::uint8_t> mid(in.size()), out(in.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool v = erode;
                for (int d = -R; d <= R; ++d) {
                    const int xx = x + d;
                    const bool p = xx >= 0 && xx < w && in[static_cast<std::size_t>(y) * w + xx];
                    v = erode ? v && p : v || p;
                }
                mid[static_cast<std::size_t>(y) * w + x] = v;
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool v = erode;
                for (int d = -R; d <= R; ++d) {
                    const int yy = y + d;
                    const bool p = yy >= 0 && yy < h && mid[static_cast<std::size_t>(yy) * w + x];
                    v = erode ? v && p : v || p;
                }
                out[static_cast<std::size_t>(y) * w + x] = v;
            }
        return out;
    };
    const std::vector<std::uint8_t> thick = filter(filter(dark, true), false);
    PageImage thickPage(w, h, PixelFormat::Bw1, page.xDpi(), page.yDpi());
    PageImage thinPage(w, h, PixelFormat::Bw1, page.xDpi(), page.yDpi());
    std::fill(thickPage.data().begin(), thickPage.data().end(), std::uint8_t{0xFF});
    std::fill(thinPage.data().begin(), thinPage.data().end(), std::uint8_t{0xFF});
    long thickPixels = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            const auto bit = static_cast<std::uint8_t>(~(0x80u >> (x & 7)));
            if (thick[i]) {
                thickPage.row(y)[x >> 3] &= bit;
                ++thickPixels;
            } else if (dark[i]) {
                thinPage.row(y)[x >> 3] &= bit;
            }
        }
    thickPage.clearPadding();
    thinPage.clearPadding();
    if (thickPixels == 0) return false;
    Pass pass;
    pass.offX = left, pass.offY = top;
    pass.split = false;
    const ContentReport thickReport = Analyze(thickPage, scale, pass, nullptr);
    if (thickReport.content || thickReport.marks == 0) return false;
    pass.besideHole = true;
    return !Analyze(thinPage, scale, pass, nullptr).content;
}

}  // namespace

const char* MarkKindName(MarkKind kind) {
    switch (kind) {
        case MarkKind::Content:
            return "content";
        case MarkKind::Border:
            return "border";
        case MarkKind::Speck:
            return "speck";
        case MarkKind::Hole:
            return "punched hole";
        case MarkKind::Crease:
            return "crease";
        case MarkKind::Hair:
            return "hair";
    }
    return "?";
}

std::string DescribeMark(const MarkInfo& m) {
    char measures[256];
    std::snprintf(
        measures, sizeof measures,
        "%dx%d px at (%d,%d), %.1f x %.1f mm, %ld px, stroke %.1f px, length %.1f mm, bend %.1f px, "
        "fill %.2f, %d loops, %.1f mm from the edge",
        m.box.width(), m.box.height(), m.box.left, m.box.top, m.widthMm, m.heightMm, m.pixels, m.strokePx,
        m.lengthMm, m.bendPx, m.fill, m.loops, m.edgeMm);
    std::string why;
    switch (m.kind) {
        case MarkKind::Border:
            why = "not content: border (reaches the edge)";
            break;
        case MarkKind::Speck:
            why = "not content: speck (smaller than 1.5 mm both ways)";
            break;
        case MarkKind::Hole:
            why = "not content: punched hole (solid, round, hole-sized, near an edge)";
            break;
        case MarkKind::Crease:
            why = "not content: crease (one-pixel line)";
            break;
        case MarkKind::Hair:
            why = "not content: hair (thin smooth bent stroke)";
            break;
        case MarkKind::Content:
            why = "content (larger than a speck, not border, hole, crease or hair)";
            break;
    }
    return why + "; " + measures;
}

namespace {

ContentReport Analyze(const PageImage& image, const PageScale& scale, const Pass& pass, PageImage* cleaned) {
    ContentReport report;
    const PageImage* page = &image;
    const bool stopAtContent = pass.stopAtContent && !cleaned;
    const int W = page->width(), H = page->height();
    const int offX = pass.offX, offY = pass.offY;
    const int edgeX = std::max(1, static_cast<int>(std::lround(kBorderEdgeMm * scale.pxPerMmX)));
    const int edgeY = std::max(1, static_cast<int>(std::lround(kBorderEdgeMm * scale.pxPerMmY)));

    Groups groups;
    std::vector<Run> above, here;
    struct StoredRun {
        int y, from, to, label;
    };
    std::vector<StoredRun> all;  // every run, for the cleaned copy
    bool stop = false;
    std::vector<int> pending;       // short one-pixel pieces, judged at the end
    std::vector<MarkInfo> creases;  // crease pieces long enough to give a line
    auto record = [&](const MarkInfo& m) {
        if (m.kind == MarkKind::Content && !report.hasContentMark) {
            report.hasContentMark = true;
            report.contentMark = m;
            report.content = true;
            if (stopAtContent) stop = true;
        }
        if (!stopAtContent && (!report.hasLargest || m.pixels > report.largest.pixels)) {
            report.hasLargest = true;
            report.largest = m;
        }
    };
    auto judge = [&](int label) {
        Group& g = groups[label];
        if (g.judged) return;
        g.judged = true;
        ++report.marks;
        bool shortThin = false;
        MarkInfo m = Measure(g, scale, &shortThin, pass.besideHole);
        if (m.kind == MarkKind::Content && pass.split && m.widthMm >= kHoleMinMm &&
            m.heightMm >= kHoleMinMm && m.widthMm * m.heightMm <= 60.0 * 20.0 &&
            HoleWithThinParts(*page, m, scale))
            m.kind = MarkKind::Hole;
        g.kind = m.kind;
        if (shortThin) {
            pending.push_back(label);
            return;
        }
        if (m.kind == MarkKind::Crease) creases.push_back(m);
        record(m);
    };
    const std::uint8_t* previous = nullptr;
    for (int y = 0; y < H && !stop; ++y) {
        here.clear();
        const std::uint8_t* row = page->row(y);
        const int py = y + offY;
        const bool edgeRow = py < edgeY || py >= scale.H - edgeY;
        std::size_t k = 0;  // first run above that may touch
        for (int x = barcode::NextChange(row, 0, W, true); x < W;) {
            const int end = barcode::NextChange(row, x, W, false);
            const bool edge = edgeRow || x + offX < edgeX || end + offX > scale.W - edgeX;
            const int whiteAbove = previous ? CountRunPixels(previous, x, end - x) : end - x;
            int label = -1;
            while (k < above.size() && above[k].to < x) ++k;  // ends left of x-1
            for (std::size_t j = k; j < above.size() && above[j].from <= end; ++j)
                label = label < 0 ? groups.Find(above[j].label) : groups.Join(label, above[j].label);
            if (label < 0) label = groups.Make(py);
            AddRun(groups[label], py, x + offX, end + offX, whiteAbove, edge);
            here.push_back({x, end, label});
            if (cleaned) all.push_back({y, x, end, label});
            x = barcode::NextChange(row, end, W, true);
        }
        // Groups of the row above that this row did not continue are complete.
        for (const Run& r : above) {
            const int g = groups.Find(r.label);
            if (groups[g].lastRow < py) judge(g);
            if (stop) break;
        }
        above.swap(here);
        previous = row;
    }
    if (!stop)
        for (const Run& r : above) {
            judge(groups.Find(r.label));
            if (stop) break;
        }
    // A short one-pixel piece on the line of a long crease piece is part of
    // that crease; anywhere else it is content.
    if (!stop)
        for (int label : pending) {
            Group& g = groups[label];
            MarkInfo m = Measure(g, scale, nullptr, pass.besideHole);
            const double length =
                std::hypot(static_cast<double>(m.box.width()), static_cast<double>(m.box.height()));
            for (const MarkInfo& c : creases) {
                const double dx = m.centreX - c.centreX, dy = m.centreY - c.centreY;
                const double off = std::abs(-dx * std::sin(c.angle) + dy * std::cos(c.angle));
                const double along = std::abs(dx * std::cos(c.angle) + dy * std::sin(c.angle));
                // The long piece's direction is known to about a pixel over its length.
                const double reach =
                    std::hypot(static_cast<double>(c.box.width()), static_cast<double>(c.box.height()));
                double turn = std::fmod(std::abs(m.angle - c.angle), M_PI);
                turn = std::min(turn, M_PI - turn);
                if (off <= std::min(12.0, 3.0 + 2.0 * along / reach) &&
                    (length < 10 || turn <= 10 * M_PI / 180)) {
                    m.kind = MarkKind::Crease;
                    break;
                }
            }
            g.kind = m.kind;
            record(m);
            if (stop) break;
        }

    if (cleaned) {
        *cleaned = *page;
        for (const StoredRun& r : all) {
            if (groups[groups.Find(r.label)].kind == MarkKind::Content) continue;
            std::uint8_t* row = cleaned->row(r.y);
            for (int x = r.from; x < r.to; ++x) row[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
        }
    }
    return report;
}

}  // namespace

ContentReport AnalyzePageContent(const PageImage& source, bool stopAtContent, PageImage* cleaned) {
    if (source.empty()) return {};
    PageImage converted;
    const PageImage* page = &source;
    if (source.format() != PixelFormat::Bw1 || !source.oneIsWhite()) {
        converted = source;
        toBlackWhite(converted);  // 1 bit, 1 white
        page = &converted;
    }
    const double xDpi = page->xDpi() > 0 ? page->xDpi() : 300, yDpi = page->yDpi() > 0 ? page->yDpi() : 300;
    const PageScale scale{page->width(), page->height(), xDpi / 25.4, yDpi / 25.4};
    Pass pass;
    pass.stopAtContent = stopAtContent;
    return Analyze(*page, scale, pass, cleaned);
}

bool HasContentMarks(const PageImage& page) {
    return AnalyzePageContent(page, true).content;
}

}  // namespace qs
