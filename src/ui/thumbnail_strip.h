// The thumbnail strip (ScrollBox1): for n = 1, 2, … a panel "M_Pl"n, 150
// pixels wide, holding the image view "PreViewISB"n; a marked thumbnail
// carries a blue frame "SP"n 4 pixels outside its panel. Panels are stacked
// from the top, 4 pixels apart, each as high as its image is shown.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QScrollArea>
#include <vector>

#include "ui/wheel_scroll.h"

namespace qs::ui {

class ThumbnailStrip : public QScrollArea {
    Q_OBJECT
  public:
    static constexpr int kPanelWidth = 150;
    static constexpr int kPanelHeight = 250;
    static constexpr int kGap = 4;

    explicit ThumbnailStrip(QWidget* parent = nullptr);

    // Frees every earlier thumbnail and makes `count` new ones; images[i]
    // (when present and not null) is shown in thumbnail i + 1.
    void setThumbnails(int count, const std::vector<QImage>& images);
    // Replaces the image of thumbnail n (1-based) and lays the strip out again.
    void setThumbnailImage(int n, const QImage& image);
    int count() const { return static_cast<int>(panels_.size()); }
    // Markers of thumbnails 1 … count (index 0 is thumbnail 1).
    void setMarkers(const std::vector<bool>& marked);
    bool marked(int n) const;
    QWidget* panel(int n) const;
    // The thumbnail a drag over the strip would land on (0: none).
    int dropPanel() const { return dropPanel_; }
    // Scrolls so that thumbnail n is in view: 4 pixels below the top when it
    // lies above, 8 pixels above the lower edge when it lies below.
    void bringIntoView(int n);
    void setScrollY(int y);
    int scrollY() const;

    // The picture a drag of thumbnails carries under the pointer: the first
    // few of them fanned out at a reduced size, with their count when more
    // than one.
    QPixmap dragPixmap(const std::vector<int>& numbers) const;

    // Drag and drop of pages: the MIME type of a dragged thumbnail, whose
    // data is its number n as text.
    static constexpr const char* kPageDragMime = "application/x-qorvascan-thumbnail";

  signals:
    void thumbnailClicked(int n, Qt::KeyboardModifiers modifiers);
    // The wheel turned over the strip: `pixels` to scroll (1:1, wheel_scroll.h).
    void wheelStep(int pixels);
    // The left button moved far enough over thumbnail n to start a drag.
    void dragStarted(int n);
    // Thumbnail `from` dropped on thumbnail `to`.
    void thumbnailDropped(int from, int to);
    // The right button released over thumbnail n.
    void contextMenuRequested(int n, const QPoint& globalPos);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void layoutStrip();

    QWidget* content_;
    std::vector<QWidget*> panels_;
    std::vector<QWidget*> markers_;
    std::vector<QImage> images_;
    int panelOf(QObject* watched) const;
    void setDropPanel(int n);
    QPoint pressPos_;
    int pressPanel_ = 0;
    bool dragging_ = false;
    int dropPanel_ = 0;  // the thumbnail highlighted as a drop target
    WheelScroll wheel_;
};

}  // namespace qs::ui
