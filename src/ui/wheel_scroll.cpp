#include "ui/wheel_scroll.h"

#include <QApplication>
#include <QWheelEvent>
#include <cmath>

namespace qs::ui {

namespace {
constexpr double kNotch = 120.0;  // angle delta of one notch (1/8 degree units)
}  // namespace

QPoint WheelScroll::pixels(const QWheelEvent& event) {
    QPointF step;
    if (!event.pixelDelta().isNull()) {
        step = QPointF(event.pixelDelta());
    } else {
        const double perNotch = QApplication::wheelScrollLines() * kWheelLinePixels;
        step = QPointF(event.angleDelta()) * perNotch / kNotch;
    }
    if (event.modifiers() & Qt::ShiftModifier) step = QPointF(step.y(), step.x());
    // The wheel turned away from the user shows what lies above: the
    // scroll position goes down.
    step = -step + rest_;
    const QPoint whole(static_cast<int>(std::trunc(step.x())), static_cast<int>(std::trunc(step.y())));
    rest_ = step - QPointF(whole);
    return whole;
}

double WheelScroll::notches(const QWheelEvent& event) {
    const QPoint a = event.angleDelta();
    return (a.y() != 0 ? a.y() : a.x()) / kNotch;
}

bool WheelScroll::zooms(const QWheelEvent& event) {
    return (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

}  // namespace qs::ui
