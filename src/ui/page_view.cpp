#include "ui/page_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace qs::ui {

namespace {
constexpr int kLinePixels = 50;
}  // namespace

PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent) {
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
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
    if (image_.isNull()) return 1.0;
    const QSize area = maximumViewportSize();
    return ZoomScale(mode_, percent_, image_.width(), image_.height(), area.width(), area.height());
}

void PageView::updateScrollBars() {
    const QSize shown = image_.isNull() ? QSize() : (QSizeF(image_.size()) * scale()).toSize();
    const QSize area = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, shown.width() - area.width()));
    verticalScrollBar()->setRange(0, std::max(0, shown.height() - area.height()));
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setPageStep(area.height());
    verticalScrollBar()->setSingleStep(kLinePixels);
    horizontalScrollBar()->setSingleStep(kLinePixels);
}

void PageView::setScroll(int x, int y) {
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
}

QPoint PageView::scrollPosition() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void PageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter p(viewport());
    const double s = scale();
    const QSizeF shown = QSizeF(image_.size()) * s;
    const QSize area = viewport()->size();
    const double x =
        shown.width() < area.width() ? (area.width() - shown.width()) / 2 : -horizontalScrollBar()->value();
    const double y =
        shown.height() < area.height() ? (area.height() - shown.height()) / 2 : -verticalScrollBar()->value();
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
    p.drawImage(QRectF(QPointF(x, y), shown), image_);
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

void PageView::wheelEvent(QWheelEvent* event) {
    emit wheelStep(event->angleDelta().y(), event->buttons(), event->modifiers());
    event->accept();
}

}  // namespace qs::ui
