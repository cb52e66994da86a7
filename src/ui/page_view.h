// A page pane (ISB1 …): shows one page image with the zoom modes of the
// viewer, optional smoothing (display only), scroll bars when the page is
// larger than the pane, and remembers the file the page came from.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QString>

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

  signals:
    void pressed(Qt::MouseButton button);
    void released(Qt::MouseButton button);
    void moved(Qt::MouseButtons buttons);
    void wheelStep(int delta, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void updateScrollBars();
    QImage image_;
    QString file_;
    ZoomMode mode_ = ZoomMode::zmFullPage;
    double percent_ = 100;
    bool smooth_ = false;
};

}  // namespace qs::ui
