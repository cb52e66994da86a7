// Content marks by connected runs: the dark runs of each row are joined to
// the runs of the row above that touch them (diagonal contact included)
// through a union-find over run labels. A group is judged as soon as a row
// passes without adding to it, so a page with text stops at its first
// letter and only empty-looking pages are read to the end.
#include "imaging/page_content.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "imaging/barcode/scan_line.h"
#include "imaging/page_ops.h"

namespace qs {
namespace {

struct Run {
    int from, to;  // columns from .. to-1
    int label;
};

struct Group {
    int parent;
    long pixels;
    bool edge;     // comes near an edge
    int lastRow;   // last row that added to it
};

class Groups {
  public:
    int Make(long pixels, bool edge, int row) {
        groups_.push_back({static_cast<int>(groups_.size()), pixels, edge, row});
        return static_cast<int>(groups_.size()) - 1;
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
        if (a == b) return a;
        Group& ga = groups_[static_cast<std::size_t>(a)];
        Group& gb = groups_[static_cast<std::size_t>(b)];
        gb.parent = a;
        ga.pixels += gb.pixels;
        ga.edge = ga.edge || gb.edge;
        ga.lastRow = std::max(ga.lastRow, gb.lastRow);
        return a;
    }
    Group& operator[](int g) { return groups_[static_cast<std::size_t>(g)]; }

  private:
    std::vector<Group> groups_;
};

}  // namespace

bool HasContentMarks(const PageImage& source) {
    if (source.empty()) return false;
    PageImage converted;
    const PageImage* page = &source;
    if (source.format() != PixelFormat::Bw1 || !source.oneIsWhite()) {
        converted = source;
        toBlackWhite(converted);  // 1 bit, 1 white
        page = &converted;
    }
    const int W = page->width(), H = page->height();
    const double xDpi = page->xDpi() > 0 ? page->xDpi() : 300, yDpi = page->yDpi() > 0 ? page->yDpi() : 300;
    const long minPixels = std::max(4L, std::lround((kContentMarkMm / 25.4 * xDpi) * (kContentMarkMm / 25.4 * yDpi)));
    const int edgeX = std::max(1, static_cast<int>(std::lround(kBorderEdgeMm / 25.4 * xDpi)));
    const int edgeY = std::max(1, static_cast<int>(std::lround(kBorderEdgeMm / 25.4 * yDpi)));

    Groups groups;
    std::vector<Run> above, here;
    auto content = [&](int g) {
        const Group& x = groups[g];
        return !x.edge && x.pixels >= minPixels;
    };
    for (int y = 0; y < H; ++y) {
        here.clear();
        const std::uint8_t* row = page->row(y);
        const bool edgeRow = y < edgeY || y >= H - edgeY;
        std::size_t k = 0;  // first run above that may touch
        for (int x = barcode::NextChange(row, 0, W, true); x < W;) {
            const int end = barcode::NextChange(row, x, W, false);
            const bool edge = edgeRow || x < edgeX || end > W - edgeX;
            int label = -1;
            while (k < above.size() && above[k].to < x) ++k;  // ends left of x-1
            for (std::size_t j = k; j < above.size() && above[j].from <= end; ++j)
                label = label < 0 ? groups.Find(above[j].label) : groups.Join(label, above[j].label);
            if (label < 0) {
                label = groups.Make(end - x, edge, y);
            } else {
                Group& g = groups[label];
                g.pixels += end - x;
                g.edge = g.edge || edge;
                g.lastRow = y;
            }
            here.push_back({x, end, label});
            x = barcode::NextChange(row, end, W, true);
        }
        // Groups of the row above that this row did not continue are complete.
        for (const Run& r : above) {
            const int g = groups.Find(r.label);
            if (groups[g].lastRow < y && content(g)) return true;
        }
        above.swap(here);
    }
    for (const Run& r : above)
        if (content(groups.Find(r.label))) return true;
    return false;
}

}  // namespace qs
