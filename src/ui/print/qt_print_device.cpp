/*
 * Carries out print jobs as QPainter sessions on a QPrinter and draws the copy stamp picture.
 * BeginJob opens a session, DrawPage and NewSheet work inside it, and EndJob closes it for a
 * printer queue. For a file the session stays open across jobs until Finish or the destructor ends
 * it. A failing step returns false and leaves its message in error_.
 */
#include "ui/print/qt_print_device.h"

#include <QFontMetrics>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <cstring>

#include "ui/qt_convert.h"

namespace qs::ui {

QtPrintDevice::QtPrintDevice(std::unique_ptr<QPrinter> printer) : printer_(std::move(printer)) {
    // Positions are taken inside the printable area; the orientation is the
    // one chosen in the dialog (QPrinter never turns pages on its own).
    printer_->setFullPage(false);
}

// The result of Finish is lost here, so a caller that wants to know whether the file was written
// has to call Finish itself first.
QtPrintDevice::~QtPrintDevice() {
    Finish();
}

bool QtPrintDevice::BeginJob(const std::string& title) {
    if (painter_.isActive()) {
        // A file holds every job: the job goes on as the file's next sheet.
        if (toFile()) return NewSheet();
        painter_.end();
    }
    printer_->setDocName(Q(title));
    if (!painter_.begin(printer_.get())) {
        error_ = toFile() ? "cannot write " + S(printer_->outputFileName())
                          : "cannot open the printer " + S(printer_->printerName());
        return false;
    }
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    return true;
}

bool QtPrintDevice::NewSheet() {
    if (!painter_.isActive() || !printer_->newPage()) {
        error_ = "cannot start a new sheet";
        return false;
    }
    return true;
}

// Sizes are in device pixels inside the margins, the same units and origin in which DrawPage takes
// its target.
PrintArea QtPrintDevice::PrintableArea() const {
    return {static_cast<double>(printer_->width()), static_cast<double>(printer_->height())};
}

void QtPrintDevice::DrawPage(const PageImage& page, const PlacedRect& target) {
    if (!painter_.isActive()) return;
    painter_.drawImage(QRectF(target.x, target.y, target.width, target.height), ToQImage(page));
}

bool QtPrintDevice::EndJob() {
    if (toFile()) return true;  // the file's document ends with Finish
    if (painter_.isActive() && !painter_.end()) {
        error_ = "the printer did not accept the job";
        return false;
    }
    return true;
}

// May be called again: with no active session it returns true.
bool QtPrintDevice::Finish() {
    if (painter_.isActive() && !painter_.end()) {
        error_ = "cannot write " + S(printer_->outputFileName());
        return false;
    }
    return true;
}

std::unique_ptr<QPrinter> MakePdfPrinter(const QString& file) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    // The non-empty name is also what makes toFile() true for this printer.
    printer->setOutputFileName(file);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Portrait);
    return printer;
}

PageImage RenderCopyStamp() {
    const QString text = QString::fromUtf8(kCopyStampText);
    QImage image(kCopyStampWidth, kCopyStampHeight, QImage::Format_RGB888);
    image.fill(Qt::white);
    {
        // The painter lives in its own block, so that it has ended before the pixels are read
        // below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        // Each character gets an equal cell, and the rest of the division is split above and
        // below. With a height of 200 and 7 characters a cell is 28, the text takes 196, and
        // drawing starts at 2.
        const int cell = kCopyStampHeight / static_cast<int>(text.size());
        QFont font = FormFont(cell - 6);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(128, 128, 128));
        for (int i = 0; i < text.size(); ++i)
            painter.drawText(
                QRect(0, i * cell + (kCopyStampHeight - cell * static_cast<int>(text.size())) / 2,
                      kCopyStampWidth, cell),
                Qt::AlignCenter, text.mid(i, 1));
    }
    PageImage stamp(kCopyStampWidth, kCopyStampHeight, PixelFormat::Rgb24, 96, 96);
    // Copied row by row, since QImage aligns its lines to four bytes and the stamp may use another
    // row length.
    for (int y = 0; y < kCopyStampHeight; ++y)
        std::memcpy(stamp.row(y), image.constScanLine(y), static_cast<std::size_t>(stamp.rowBytes()));
    return stamp;
}

}  // namespace qs::ui
