// The printer behind the print command, on Qt's QPrinter: CUPS queues and
// PDF files alike. A job is a QPainter session on the printer (the job title
// is the document name, as the print queue shows it). When the printer
// writes to a file (Qt's "Print to File (PDF)", the runner's --pdf) all jobs
// of one command go into that one file, as its pages in order: a second
// job would otherwise overwrite the first.
//
// Also the copy picture: the grey vertical text 與正本完全相符 on white.
#pragma once

#include <QPainter>
#include <QPrinter>
#include <memory>
#include <string>

#include "auxiliary/print_pages.h"

namespace qs::ui {

class QtPrintDevice : public PrintDevice {
  public:
    explicit QtPrintDevice(std::unique_ptr<QPrinter> printer);
    // Ends a file's document.
    ~QtPrintDevice() override;

    bool BeginJob(const std::string& title) override;
    bool NewSheet() override;
    PrintArea PrintableArea() const override;
    void DrawPage(const PageImage& page, const PlacedRect& target) override;
    bool EndJob() override;
    std::string LastError() const override { return error_; }

    // Ends the file's document (nothing for a printer queue); false when it
    // could not be written.
    bool Finish();
    QPrinter& printer() { return *printer_; }

  private:
    bool toFile() const { return !printer_->outputFileName().isEmpty(); }

    std::unique_ptr<QPrinter> printer_;
    QPainter painter_;
    std::string error_;
};

// A printer writing a PDF file: A4 portrait, high resolution.
std::unique_ptr<QPrinter> MakePdfPrinter(const QString& file);

// Draws the copy picture (kCopyStampWidth x kCopyStampHeight, 24 bit): the
// text 與正本完全相符 top to bottom, one character under the other, in mid
// grey on white. Needs a QGuiApplication (fonts).
PageImage RenderCopyStamp();

}  // namespace qs::ui
