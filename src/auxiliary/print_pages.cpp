/*
 * Loads, stamps and draws the pages one after another, holding one page image at a time. Odd pages
 * open a job; even pages and the last page close it.
 */
#include "auxiliary/print_pages.h"

#include "imaging/image_file.h"
#include "imaging/watermark.h"
#include "support/error.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"

namespace qs {

// An image of 1000 x 2000 on an area of 800 x 1000 would come to 800 x 1600, so the height rules
// and the result is 500 x 1000. A zero or negative size gives an empty rectangle.
PlacedRect FitToPage(int imageWidth, int imageHeight, PrintArea area) {
    PlacedRect r;
    if (imageWidth <= 0 || imageHeight <= 0 || area.width <= 0 || area.height <= 0) return r;
    r.width = area.width;
    r.height = static_cast<double>(imageHeight) * area.width / imageWidth;
    if (r.height > area.height) {
        r.height = area.height;
        r.width = static_cast<double>(imageWidth) * area.height / imageHeight;
    }
    return r;
}

PrintOutcome PrintPages(const std::vector<std::string>& names, const std::filesystem::path& uploadDir,
                        const PageImage& copyStamp, const std::string& jobTitle, PrintDevice& device) {
    PrintOutcome outcome;
    const std::size_t n = names.size();
    bool open = false;
    try {
        for (std::size_t k = 1; k <= n; ++k) {
            const std::string& name = names[k - 1];
            requireSafeNameComponent(name, "page name");
            // Loading comes before the job starts, so an unreadable odd page opens no job.
            PageImage page = loadImage(resolveName(uploadDir, name));
            StampWatermark(page, copyStamp, kCopyStampOpacity, std::string());
            if (k % 2 == 1) {
                if (!device.BeginJob(jobTitle))
                    throw Error("the printer did not start: " + device.LastError());
                open = true;
                ++outcome.jobs;
            } else if (!device.NewSheet()) {
                throw Error("the printer refused a new sheet: " + device.LastError());
            }
            device.DrawPage(page, FitToPage(page.width(), page.height(), device.PrintableArea()));
            ++outcome.pages;
            if (k % 2 == 0 || k == n) {
                // Cleared first, so that the handler below does not end a failed job twice.
                open = false;
                if (!device.EndJob()) throw Error("the print job failed: " + device.LastError());
            }
        }
    } catch (...) {
        // The result is ignored here so that the first error reaches the caller.
        if (open) device.EndJob();
        throw;
    }
    return outcome;
}

}  // namespace qs
