// Printing chosen pages of a case with the true-copy stamp.
//
// Each page is loaded from the upload directory, stamped in memory with the
// copy picture (StampWatermark, opacity 70, no caption; the file is not
// changed) and printed fitted to the page: scaled to the printable width, or
// to the printable height when the scaled height would exceed it,
// proportions kept, at the top-left corner of the printable area. Pages go
// out two to a print job (five pages make three jobs: 1-2, 3-4, 5), every
// job titled with the job title.
//
// The printer itself (the platform's print dialog and driver) is behind
// PrintDevice; the window and the headless runner supply one.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/page_image.h"

namespace qs {

class TPrintFormModel;

inline constexpr int kCopyStampOpacity = 70;
// The copy picture: grey vertical text on white, this many pixels.
inline constexpr int kCopyStampWidth = 93;
inline constexpr int kCopyStampHeight = 397;
inline constexpr const char* kCopyStampText = "與正本完全相符";
inline constexpr const char* kPrintJobTitle = "影像列印";

// Sizes and places in the device's units (its pixels).
struct PrintArea {
    double width = 0, height = 0;
};
struct PlacedRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// The fit-to-page placement of an image of imageWidth x imageHeight pixels.
PlacedRect FitToPage(int imageWidth, int imageHeight, PrintArea area);

// A printer chosen by the operator. A job is a set of sheets sent together.
class PrintDevice {
  public:
    virtual ~PrintDevice() = default;
    // Starts a job with its first sheet; false (LastError set) when the
    // printer cannot start.
    virtual bool BeginJob(const std::string& title) = 0;
    // The next sheet of the open job.
    virtual bool NewSheet() = 0;
    // The printable area of a sheet, in device units.
    virtual PrintArea PrintableArea() const = 0;
    virtual void DrawPage(const PageImage& page, const PlacedRect& target) = 0;
    virtual bool EndJob() = 0;
    virtual std::string LastError() const = 0;
};

// What the host (the window, the runner) supplies for printing.
struct PrintHost {
    // The print selection window; true when it closed with OK.
    std::function<bool(TPrintFormModel& model)> selectPages;
    // The printer dialog; null when the operator cancelled it.
    std::function<std::unique_ptr<PrintDevice>()> choosePrinter;
    // Draws the copy picture (kCopyStampWidth x kCopyStampHeight, 24 bit).
    std::function<PageImage()> makeCopyStamp;
};

struct PrintOutcome {
    int pages = 0;  // pages sent to the printer
    int jobs = 0;   // print jobs
};

// Prints the named pages of `uploadDir` on `device`. Throws qs::Error when a
// page cannot be read or the printer fails; jobs already ended stay printed.
PrintOutcome PrintPages(const std::vector<std::string>& names, const std::filesystem::path& uploadDir,
                        const PageImage& copyStamp, const std::string& jobTitle, PrintDevice& device);

}  // namespace qs
