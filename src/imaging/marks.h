// Optical marks: erasing the printed lines of a form and counting the black
// pixels left inside a mark's site.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "imaging/geometry.h"
#include "imaging/page_image.h"

namespace qs {

// Erases printed form lines from a black-and-white page in place: long
// straight runs, and shorter ones that are thin and turn into the sides of
// a box at both ends (at most `sensitivity` open rows in the 25 next to each
// end). Filled marks, short dashes and writing stay. Pages that are not
// black and white are left alone.
void RemoveFormLines(PageImage& page, int sensitivity);

// Counts the marks of one page after another. The cleaned black-and-white
// copy of the page (RemoveFormLines applied) is made once when a different
// page file is given and reused for every mark of that page.
class MarkCounter {
  public:
    // The black pixels of the cleaned copy inside `site` ("x1,y1,x2,y2" in
    // cm from topLeft, both axes at the horizontal resolution), the site
    // clamped to the page. An empty pageFile keeps the page already loaded;
    // with none loaded the count is 0. `diagnostic`, when given, receives
    // "UpLPoint=(x,y);<site>;x1,y1,x2,y2" with the site in pixels before
    // clamping. Throws qs::Error for a page file that cannot be read (no page
    // is then held) and for a site that is not four numbers.
    long CountMarkPixels(const std::filesystem::path& pageFile, std::string_view site, int sensitivity,
                         ImagePoint topLeft, std::string* diagnostic = nullptr);

    // Uses an already loaded page as if read from `name`.
    void SetPage(const std::filesystem::path& name, const PageImage& page, int sensitivity);
    bool HasPage() const { return !file_.empty(); }
    const std::filesystem::path& PageFile() const { return file_; }
    const PageImage& Cleaned() const { return cleaned_; }
    void Clear();

  private:
    std::filesystem::path file_;
    PageImage cleaned_;
};

}  // namespace qs
