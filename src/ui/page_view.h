// A page pane (ISB1 …): shows one page image with the zoom modes of the
// viewer, optional smoothing (display only), scroll bars when the page is
// larger than the pane, and remembers the file the page came from. The wheel
// scrolls it 1:1 (wheel_scroll.h); Ctrl with the wheel asks for a zoom
// (wheelZoom), which the window answers through the viewer's model and then
// keeps the page point under the pointer in place (keepPagePoint).
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QString>

#include "ui/wheel_scroll.h"
#include "viewer/view_geometry.h"

namespace qs::ui {

class PageView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit PageView(QWidget* parent = nullptr);

    void setPage(const QImage& image, const QString& file);
    void clearPage();
    bool hasPage() const { return !image_.isNull(); }
    const QImage& image() const { return image_; }
    const QString& file() const { return file_; }

    void setZoom(ZoomMode mode, double percent = 100);
    ZoomMode zoomMode() const { return mode_; }
    double zoomPercent() const { return percent_; }
    // The scale the view draws at (1.0 = one image pixel a screen pixel).
    double scale() const;
    void setSmoothing(bool on);
    bool smoothing() const { return smooth_; }
    // Scroll position in screen pixels.
    void setScroll(int x, int y);
    QPoint scrollPosition() const;
    // The page point (in page pixels) shown at `at` in the viewport.
    QPointF pagePointAt(QPointF at) const;
    // Scrolls so that `pagePoint` lies under `at` again (as far as the
    // scroll bars reach; a page smaller than the pane stays centred).
    void keepPagePoint(QPointF pagePoint, QPointF at);

  signals:
    void pressed(Qt::MouseButton button);
    void released(Qt::MouseButton button);
    void moved(Qt::MouseButtons buttons);
    // Ctrl with the wheel at `at` (viewport pixels): `notches` turns,
    // positive away from the user.
    void wheelZoom(double notches, QPointF at);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void updateScrollBars();
    QPointF origin() const;  // where the page's top left corner is drawn
    WheelScroll wheel_;
    QImage image_;
    QString file_;
    ZoomMode mode_ = ZoomMode::zmFullPage;
    double percent_ = 100;
    bool smooth_ = false;
};

}  // namespace qs::ui
