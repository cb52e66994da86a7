/*
 * Shows a scrolling column of page thumbnails and turns mouse, wheel and drag events on them into
 * signals with 1-based numbers. panels_, markers_ and images_ run in parallel, index i belonging
 * to thumbnail i + 1, and setThumbnails rebuilds all three together. A changed image leads to
 * layoutStrip, which places the whole column anew. The panels and their labels send their events
 * through eventFilter, where a left press becomes either a drag or, on release, a click. Number 0
 * means no thumbnail throughout.
 */
#include "ui/thumbnail_strip.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace qs::ui {

namespace {
constexpr int kMarkerPen = 3;
// Equal to kGap, so a frame just reaches the neighbouring panel without covering it. With the
// 3-pixel pen one clear pixel is left between the frame and its own panel.
constexpr int kMarkerOutside = 4;
constexpr int kLinePixels = 50;

// Fits the image into 150 x 250 with its proportions kept: 1000 x 2000 becomes 125 x 250, and 300
// x 200 becomes 150 x 100. A null image takes the full box.
QSize shownSize(const QImage& image) {
    if (image.isNull()) return {ThumbnailStrip::kPanelWidth, ThumbnailStrip::kPanelHeight};
    return image.size().scaled(ThumbnailStrip::kPanelWidth, ThumbnailStrip::kPanelHeight,
                               Qt::KeepAspectRatio);
}
}  // namespace

ThumbnailStrip::ThumbnailStrip(QWidget* parent) : QScrollArea(parent) {
    setObjectName("ScrollBox1");
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // layoutStrip sets the size of content_ itself; a resizable widget would be stretched to the
    // viewport instead.
    setWidgetResizable(false);
    setFocusPolicy(Qt::StrongFocus);
    content_ = new QWidget;
    content_->setObjectName("ScrollBox1Content");
    setWidget(content_);
    verticalScrollBar()->setSingleStep(kLinePixels);
}

void ThumbnailStrip::setThumbnails(int count, const std::vector<QImage>& images) {
    // deleteLater: the strip may be rebuilt from inside a click on one of
    // its own thumbnails.
    for (QWidget* w : markers_) {
        w->hide();
        w->deleteLater();
    }
    for (QWidget* w : panels_) {
        w->hide();
        // Deletion waits for the event loop, so the old widgets can still get events; without
        // their filters these no longer arrive here.
        w->removeEventFilter(this);
        for (QObject* child : w->children()) child->removeEventFilter(this);
        w->deleteLater();
    }
    markers_.clear();
    panels_.clear();
    // The number would now mean a new panel that carries no highlight.
    dropPanel_ = 0;
    // Sized before any image is stored. A negative count gives an empty strip, and thumbnails
    // beyond the end of images keep a null image.
    images_.assign(static_cast<size_t>(std::max(count, 0)), QImage());
    for (int i = 0; i < count; ++i) {
        if (static_cast<size_t>(i) < images.size())
            images_[static_cast<size_t>(i)] = images[static_cast<size_t>(i)];
        const int n = i + 1;
        auto* marker = new QFrame(content_);
        marker->setObjectName(QString("SP%1").arg(n));
        marker->setStyleSheet(QString("QFrame#SP%1 { border: %2px solid blue; }").arg(n).arg(kMarkerPen));
        marker->hide();
        auto* panel = new QFrame(content_);
        panel->setObjectName(QString("M_Pl%1").arg(n));
        panel->setFrameShape(QFrame::Box);
        auto* view = new QLabel(panel);
        view->setObjectName(QString("PreViewISB%1").arg(n));
        view->setAlignment(Qt::AlignCenter);
        // The label covers its panel and meets the mouse first, so both are watched; panelOf gives
        // the same number for either.
        view->installEventFilter(this);
        panel->installEventFilter(this);
        panel->setAcceptDrops(true);
        panel->show();  // children made after the strip was shown start hidden
        markers_.push_back(marker);
        panels_.push_back(panel);
    }
    // Runs after the vectors are filled, because setThumbnailImage checks n against count() and
    // lays out the whole strip.
    for (int n = 1; n <= count; ++n) setThumbnailImage(n, images_[static_cast<size_t>(n - 1)]);
    verticalScrollBar()->setValue(0);
    // Needed for a count of 0, when the loop above does not run and content_ would keep its old
    // height.
    layoutStrip();
}

void ThumbnailStrip::setThumbnailImage(int n, const QImage& image) {
    if (n < 1 || n > count()) return;
    images_[static_cast<size_t>(n - 1)] = image;
    auto* view = panels_[static_cast<size_t>(n - 1)]->findChild<QLabel*>();
    if (image.isNull()) {
        view->clear();
    } else {
        const QSize size = shownSize(image);
        // Smoothed unless the thumbnail is shown above its own size.
        const bool enlarge = size.width() > image.width();
        view->setPixmap(QPixmap::fromImage(image.scaled(
            size, Qt::KeepAspectRatio, enlarge ? Qt::FastTransformation : Qt::SmoothTransformation)));
    }
    // The new image may have another height, which moves every panel below it.
    layoutStrip();
}

// Stacks the panels by a running top edge. For shown heights 100 and 250 the panels start at 4 and
// 108, and the content ends at 362.
void ThumbnailStrip::layoutStrip() {
    int top = kGap;
    for (size_t i = 0; i < panels_.size(); ++i) {
        const QSize size = shownSize(images_[i]);
        QWidget* panel = panels_[i];
        panel->setGeometry(kGap, top, kPanelWidth, size.height());
        panel->findChild<QLabel*>()->setGeometry(0, 0, kPanelWidth, size.height());
        markers_[i]->setGeometry(
            panel->geometry().adjusted(-kMarkerOutside, -kMarkerOutside, kMarkerOutside, kMarkerOutside));
        // Behind the panels, so that the frame neither covers the picture nor catches its clicks.
        markers_[i]->lower();
        top += size.height() + kGap;
    }
    content_->resize(kPanelWidth + 2 * kGap + kMarkerOutside, std::max(top, 1));
}

void ThumbnailStrip::setMarkers(const std::vector<bool>& marked) {
    // A list shorter than the strip hides the remaining markers.
    for (size_t i = 0; i < markers_.size(); ++i) markers_[i]->setVisible(i < marked.size() && marked[i]);
}

bool ThumbnailStrip::marked(int n) const {
    // isHidden() tells the marker's own state; isVisible() would be false for a marked thumbnail
    // whenever the strip itself is not on screen.
    return n >= 1 && n <= count() && !markers_[static_cast<size_t>(n - 1)]->isHidden();
}

QWidget* ThumbnailStrip::panel(int n) const {
    return n >= 1 && n <= count() ? panels_[static_cast<size_t>(n - 1)] : nullptr;
}

// Scrolls only when needed. With a viewport 500 high at position 0, a panel at 600 that is 200
// high ends at 804 with its gap, so the bar goes to 600 + 200 + 8 - 500 = 308. The upper edge is
// tested first and wins when both edges are out of view.
void ThumbnailStrip::bringIntoView(int n) {
    QWidget* p = panel(n);
    if (!p) return;
    QScrollBar* bar = verticalScrollBar();
    const int visibleTop = bar->value();
    const int visibleHeight = viewport()->height();
    if (p->y() - visibleTop < kGap)
        bar->setValue(p->y() - kGap);
    else if (p->y() + p->height() + kGap > visibleTop + visibleHeight)
        bar->setValue(p->y() + p->height() + 2 * kGap - visibleHeight);
}

// Numbers outside the strip are skipped, and with none left the pixmap is null. Three pictures of
// height 106 give an offset of 16 in all and a pixmap of 98 x 124.
QPixmap ThumbnailStrip::dragPixmap(const std::vector<int>& numbers) const {
    constexpr int kShown = 3;   // thumbnails drawn
    constexpr int kOffset = 8;  // each one down and right of the one before
    constexpr int kWidth = 80;  // the drawn thumbnails' width
    std::vector<QImage> pictures;
    for (int n : numbers) {
        if (n < 1 || n > count()) continue;
        const QImage& image = images_[static_cast<size_t>(n - 1)];
        // A thumbnail without an image keeps its place in the fan and is drawn as a blank white
        // sheet.
        pictures.push_back(image.isNull() ? QImage() : image.scaledToWidth(kWidth, Qt::SmoothTransformation));
        if (static_cast<int>(pictures.size()) == kShown) break;
    }
    if (pictures.empty()) return {};
    int height = 0;
    for (const QImage& p : pictures) height = std::max(height, p.isNull() ? kWidth * 4 / 3 : p.height());
    const int extra = kOffset * (static_cast<int>(pictures.size()) - 1);
    QPixmap out(kWidth + extra + 2, height + extra + 2);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setOpacity(0.85);
    // Drawn from the last to the first, so that the first picture lies on top at the upper left.
    for (int i = static_cast<int>(pictures.size()) - 1; i >= 0; --i) {
        const QRect box(i * kOffset, i * kOffset, kWidth, height);
        painter.fillRect(box, Qt::white);
        if (!pictures[static_cast<size_t>(i)].isNull())
            painter.drawImage(box.topLeft(), pictures[static_cast<size_t>(i)]);
        painter.setPen(QPen(QColor(40, 90, 200), 2));
        // Drawn one pixel inside, so that the 2-pixel pen stays within the box.
        painter.drawRect(box.adjusted(1, 1, -1, -1));
    }
    if (numbers.size() > 1) {
        painter.setOpacity(1.0);
        const QRect badge(out.width() - 30, out.height() - 24, 28, 22);
        painter.setBrush(QColor(40, 90, 200));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(badge, 6, 6);
        painter.setPen(Qt::white);
        // Counts the numbers passed in, not the pictures drawn: five pages show three sheets and a
        // 5.
        painter.drawText(badge, Qt::AlignCenter, QString::number(numbers.size()));
    }
    return out;
}

void ThumbnailStrip::setScrollY(int y) {
    verticalScrollBar()->setValue(y);
}
int ThumbnailStrip::scrollY() const {
    return verticalScrollBar()->value();
}

void ThumbnailStrip::setDropPanel(int n) {
    if (n == dropPanel_) return;
    // Number 0 has no panel, so setDropPanel(0) only clears the old highlight.
    if (QWidget* old = panel(dropPanel_)) old->setStyleSheet({});
    dropPanel_ = n;
    if (QWidget* p = panel(n))
        p->setStyleSheet(QString("QFrame#%1 { border: 3px solid #ffb000; }").arg(p->objectName()));
}

// Accepts a panel or a direct child of one. Other watched objects, such as content_, give 0.
int ThumbnailStrip::panelOf(QObject* watched) const {
    for (size_t i = 0; i < panels_.size(); ++i)
        if (watched == panels_[i] || watched->parent() == panels_[i]) return static_cast<int>(i) + 1;
    return 0;
}

bool ThumbnailStrip::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The press reaches the filter again as it travels up to the
            // strip: only the thumbnail's own press counts.
            if (mouse->button() == Qt::LeftButton && panelOf(watched) > 0) {
                pressPanel_ = panelOf(watched);
                pressPos_ = mouse->globalPosition().toPoint();
                dragging_ = false;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The distance is the sum of both directions: with a drag distance of 10, moving 6
            // right and 5 down makes 11 and starts the drag.
            if ((mouse->buttons() & Qt::LeftButton) && pressPanel_ > 0 && !dragging_ &&
                (mouse->globalPosition().toPoint() - pressPos_).manhattanLength() >=
                    QApplication::startDragDistance()) {
                // Set before the signal, so that moves arriving while the receiver runs a nested
                // event loop do not start a second drag.
                dragging_ = true;
                emit dragStarted(pressPanel_);
                return true;
            }
            break;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            const int n = panelOf(watched);
            // A drag from elsewhere lacks the format, and text that is not a number converts to 0;
            // both fail the test for from > 0. A thumbnail over itself is refused as well.
            const int from = drag->mimeData()->hasFormat(kPageDragMime)
                                 ? QString::fromUtf8(drag->mimeData()->data(kPageDragMime)).toInt()
                                 : 0;
            const bool valid = n > 0 && from > 0 && from != n;
            setDropPanel(valid ? n : 0);
            if (valid)
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::DragLeave:
            // A leave from a thumbnail that is not the highlighted one keeps the highlight.
            if (panelOf(watched) == dropPanel_) setDropPanel(0);
            break;
        case QEvent::Drop: {
            // The highlight goes whether or not the drop is taken.
            setDropPanel(0);
            auto* drop = static_cast<QDropEvent*>(event);
            const int n = panelOf(watched);
            const int from = drop->mimeData()->hasFormat(kPageDragMime)
                                 ? QString::fromUtf8(drop->mimeData()->data(kPageDragMime)).toInt()
                                 : 0;
            if (n > 0 && from > 0 && from != n) {
                drop->acceptProposedAction();
                emit thumbnailDropped(from, n);
            } else {
                drop->ignore();
            }
            return true;
        }
        default:
            break;
    }
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (const int n = panelOf(watched)) {
            emit contextMenuRequested(n, mouse->globalPosition().toPoint());
            // Returns before the left-button state below is touched, so a right click does not end
            // a left press.
            return true;
        }
    }
    // The release that ends a drag is swallowed here and does not count as a click.
    if (event->type() == QEvent::MouseButtonRelease && dragging_) {
        dragging_ = false;
        pressPanel_ = 0;
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) pressPanel_ = 0;
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            for (size_t i = 0; i < panels_.size(); ++i) {
                if (watched == panels_[i] || watched->parent() == panels_[i]) {
                    emit thumbnailClicked(static_cast<int>(i) + 1, mouse->modifiers());
                    // Leaves at once, because the receiver may have rebuilt the strip and changed
                    // panels_ under this loop.
                    return true;
                }
            }
        }
    }
    // The scroll area follows size changes of content_ through its own filter, so events not used
    // above must go on to it.
    return QScrollArea::eventFilter(watched, event);
}

// The strip takes the keyboard focus when the pointer enters it.
void ThumbnailStrip::enterEvent(QEnterEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QScrollArea::enterEvent(event);
}

// The strip does not scroll itself: it takes the event, so that no parent scrolls either, and
// leaves the movement to the receiver of wheelStep. A turn that yields no vertical pixels sends
// nothing.
void ThumbnailStrip::wheelEvent(QWheelEvent* event) {
    event->accept();
    const int pixels = wheel_.pixels(*event).y();
    if (pixels != 0) emit wheelStep(pixels);
}

}  // namespace qs::ui
