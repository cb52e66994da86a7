// How the page views follow the mouse wheel, the same in the main page pane,
// the thumbnail strip and the check review's panes.
//
// The wheel scrolls 1:1: a device that reports pixels (a touchpad, a smooth
// wheel) moves the page by exactly those pixels; a wheel with notches moves
// it by the system's lines per notch (QApplication::wheelScrollLines) of
// kWheelLinePixels each, as a QScrollArea does, and the fractions of a line
// that a high-resolution wheel sends are kept for its next event. Shift turns
// a vertical turn sideways. Ctrl with the wheel zooms about the pointer: the
// page point under it stays under it.
#pragma once

#include <QPoint>
#include <QPointF>

class QWheelEvent;

namespace qs::ui {

inline constexpr int kWheelLinePixels = 20;  // a line of the wheel, as in a QScrollArea

class WheelScroll {
  public:
    // How far the event moves the scroll position, in screen pixels
    // (positive: towards the page's end, as the scroll bars count).
    QPoint pixels(const QWheelEvent& event);
    // The notches of a turn (a fraction for a high-resolution wheel);
    // positive away from the user, which zooms in.
    static double notches(const QWheelEvent& event);
    // True for Ctrl alone with the wheel: the turn zooms.
    static bool zooms(const QWheelEvent& event);

  private:
    QPointF rest_;  // fractions of a pixel carried to the next event
};

// The scroll position that puts `pagePoint` (in page pixels) under `at`
// (in the view) at `scale` screen pixels per page pixel.
inline QPointF ScrollKeeping(QPointF pagePoint, QPointF at, double scale) {
    return pagePoint * scale - at;
}

}  // namespace qs::ui
