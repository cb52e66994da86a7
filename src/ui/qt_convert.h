// Small bridges between the core's types and Qt's: texts, page images and
// the form's fonts.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <string>

#include "imaging/page_image.h"

namespace qs::ui {

inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
inline std::string S(const QString& text) {
    return text.toStdString();
}

// A page as a QImage for display and printing: 1-bit and palette pages
// become indexed images with their palette, grey pages Grayscale8, colour
// RGB888. The pixels are copied.
QImage ToQImage(const PageImage& page);

// The form's font at a pixel size. The family is named (a Ming face first,
// then the installed Traditional Chinese faces) so that Chinese text renders
// with Traditional glyph forms whatever the locale is.
QFont FormFont(int pixelSize);

}  // namespace qs::ui
