/*
 * Draws one page image in a scroll area and turns mouse and wheel events into signals or
 * scrolling. The image and the zoom settings feed scale(), which sets the scroll bar ranges and
 * origin(). Painting and the mapping from viewport to page both rest on origin(), so they agree. A
 * change of image or zoom has to refresh the ranges before the repaint.
 */
#include "ui/page_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace qs::ui {

PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent) {
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // The viewport is the widget that gets the mouse events, so it needs tracking itself for moved
    // to be emitted with no button held.
    viewport()->setMouseTracking(true);
}

void PageView::setPage(const QImage& image, const QString& file) {
    image_ = image;
    file_ = file;
    updateScrollBars();
    viewport()->update();
}

void PageView::clearPage() {
    setPage(QImage(), QString());
}

void PageView::setZoom(ZoomMode mode, double percent) {
    mode_ = mode;
    percent_ = percent;
    updateScrollBars();
    viewport()->update();
}

void PageView::setSmoothing(bool on) {
    smooth_ = on;
    viewport()->update();
}

double PageView::scale() const {
    // A scale of 1.0 without a page keeps the division in pagePointAt defined.
    if (image_.isNull()) return 1.0;
    // This is the viewport's size as if no scroll bars were shown. With the current size, a bar
    // that appears could change the scale, and the scale would change the ranges again.
    const QSize area = maximumViewportSize();
    return ZoomScale(mode_, percent_, image_.width(), image_.height(), area.width(), area.height());
}

void PageView::updateScrollBars() {
    const QSize shown = image_.isNull() ? QSize() : (QSizeF(image_.size()) * scale()).toSize();
    const QSize area = viewport()->size();
    // An image 1000 pixels wide at scale 1.5 is shown 1500 wide; in a 600 pixel viewport the range
    // is 0 to 900. A page that fits gets the range 0 to 0.
    horizontalScrollBar()->setRange(0, std::max(0, shown.width() - area.width()));
    verticalScrollBar()->setRange(0, std::max(0, shown.height() - area.height()));
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setPageStep(area.height());
    verticalScrollBar()->setSingleStep(kWheelLinePixels);
    horizontalScrollBar()->setSingleStep(kWheelLinePixels);
}

void PageView::setScroll(int x, int y) {
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
}

QPoint PageView::scrollPosition() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

// Decides each axis on its own: 400 shown pixels in a 600 pixel viewport start at 100, while a
// wider page scrolled to 200 starts at -200.
QPointF PageView::origin() const {
    const QSizeF shown = QSizeF(image_.size()) * scale();
    const QSize area = viewport()->size();
    const double x =
        shown.width() < area.width() ? (area.width() - shown.width()) / 2 : -horizontalScrollBar()->value();
    const double y =
        shown.height() < area.height() ? (area.height() - shown.height()) / 2 : -verticalScrollBar()->value();
    return {x, y};
}

QPointF PageView::pagePointAt(QPointF at) const {
    return (at - origin()) / scale();
}

// Call it after setZoom: it reads the current scale, and the bars clamp the values to the ranges
// setZoom has computed.
void PageView::keepPagePoint(QPointF pagePoint, QPointF at) {
    const QPoint scroll = ScrollKeeping(pagePoint, at, scale()).toPoint();
    setScroll(scroll.x(), scroll.y());
}

void PageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
    p.drawImage(QRectF(origin(), QSizeF(image_.size()) * scale()), image_);
}

void PageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void PageView::mousePressEvent(QMouseEvent* event) {
    emit pressed(event->button());
    QAbstractScrollArea::mousePressEvent(event);
}

void PageView::mouseReleaseEvent(QMouseEvent* event) {
    emit released(event->button());
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void PageView::mouseMoveEvent(QMouseEvent* event) {
    emit moved(event->buttons());
    QAbstractScrollArea::mouseMoveEvent(event);
}

// A turn while a mouse button is held (a page being dragged) moves nothing.
void PageView::wheelEvent(QWheelEvent* event) {
    // Accepted before the checks, so that a turn ignored below does not travel on to the parent
    // widget.
    event->accept();
    if (event->buttons() != Qt::NoButton) return;
    if (WheelScroll::zooms(*event)) {
        emit wheelZoom(WheelScroll::notches(*event), event->position());
        return;
    }
    const QPoint step = wheel_.pixels(*event);
    setScroll(horizontalScrollBar()->value() + step.x(), verticalScrollBar()->value() + step.y());
}

}  // namespace qs::ui
