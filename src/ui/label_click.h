// Labels that act as links: a left click on the label runs a function.
#pragma once

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <functional>

namespace qs::ui {

// The label becomes the filter's QObject parent, so the filter lives exactly as long as the label
// and callers keep no pointer to it. Whatever the function captures must stay valid for that time.
class LabelClickFilter : public QObject {
  public:
    LabelClickFilter(QLabel* label, std::function<void()> onClick)
        : QObject(label), onClick_(std::move(onClick)) {
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // Returning true ends the event here, so the label itself does not handle this
            // release.
            onClick_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> onClick_;
};

inline void OnLabelClick(QLabel* label, std::function<void()> onClick) {
    new LabelClickFilter(label, std::move(onClick));
}

}  // namespace qs::ui
