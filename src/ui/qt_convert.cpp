/*
 * Turns the core's page images into QImages and builds the font for forms. A conversion picks the
 * Qt format, copies or unpacks the pixels, and then adds the colour table and the resolution. An
 * empty page or a failed allocation gives a null QImage.
 */
#include "ui/qt_convert.h"

#include <QStringList>
#include <cstring>

namespace qs::ui {

QImage ToQImage(const PageImage& page) {
    if (page.empty()) return {};
    const int w = page.width(), h = page.height();
    QImage image;
    switch (page.format()) {
        case PixelFormat::Bw1:
            image = QImage(w, h, QImage::Format_Mono);
            break;
        case PixelFormat::Grey8:
            image = QImage(w, h, QImage::Format_Grayscale8);
            break;
        case PixelFormat::Rgb24:
            image = QImage(w, h, QImage::Format_RGB888);
            break;
        case PixelFormat::Palette8:
        case PixelFormat::Grey4:
        case PixelFormat::Palette4:
            image = QImage(w, h, QImage::Format_Indexed8);
            break;
    }
    if (image.isNull()) return {};
    const int rowBytes = page.rowBytes();
    if (page.format() == PixelFormat::Grey4 || page.format() == PixelFormat::Palette4) {
        // Two pixels a byte, high nibble first: one index a byte for Qt.
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src = page.row(y);
            uchar* dst = image.scanLine(y);
            // A byte 0xA3 gives index 10 for the even x and index 3 for the odd x after it.
            for (int x = 0; x < w; ++x) dst[x] = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
        }
    } else {
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(y), page.row(y), static_cast<size_t>(rowBytes));
    }
    QList<QRgb> colours;
    if (page.format() == PixelFormat::Grey4) {
        // The factor 17 spreads 0 to 15 evenly over 0 to 255, as 15 * 17 = 255.
        for (int i = 0; i < 16; ++i) colours.push_back(qRgb(i * 17, i * 17, i * 17));
    } else if (page.format() == PixelFormat::Bw1 && page.palette().size() < 2) {
        // Without a full palette, bit 0 is black and bit 1 is white.
        colours = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    } else {
        for (const Rgb& c : page.palette()) colours.push_back(qRgb(c.r, c.g, c.b));
    }
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_Indexed8) {
        // Fills the table up with black so that every possible index has a colour: a 16-colour
        // palette gets 240 more entries.
        const int needed = image.format() == QImage::Format_Mono ? 2 : 256;
        while (colours.size() < needed) colours.push_back(qRgb(0, 0, 0));
        image.setColorTable(colours);
    }
    // Converts dots per inch to dots per metre, with 0.5 for rounding: 300 / 0.0254 is about
    // 11811.02 and gives 11811. An unset resolution leaves Qt's default.
    if (page.xDpi() > 0) image.setDotsPerMeterX(static_cast<int>(page.xDpi() / 0.0254 + 0.5));
    if (page.yDpi() > 0) image.setDotsPerMeterY(static_cast<int>(page.yDpi() / 0.0254 + 0.5));
    return image;
}

// Sized in pixels rather than points, so that the size does not follow the screen's DPI. Qt tries
// the families in the order given.
QFont FormFont(int pixelSize) {
    QFont font;
    font.setFamilies(QStringList{"新細明體", "PMingLiU", "AR PL UMing TW", "Noto Sans CJK TC",
                                 "Noto Serif CJK TC", "WenQuanYi Micro Hei", "Noto Sans CJK JP"});
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace qs::ui
