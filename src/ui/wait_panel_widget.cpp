/*
 * Shows one of two panels, a line of text or a gauge, centred over an area widget while a command
 * runs. The constructor builds both panels hidden, as children of the host; wanted_ then records
 * which one should be up, and showWanted() turns wanted_ and blocked_ into what is really visible.
 * showText() and showProgress() set wanted_, and hideAll() clears it together with the cancel
 * flag. A timer moves the dots of the text panel, while an event filter on the area and the host
 * recentres the panels and follows modal dialogs. Call setProgress() after showProgress(), which
 * puts the gauge back to zero.
 */
#include "ui/wait_panel_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "control/wait_panel.h"
#include "ui/qt_convert.h"

namespace qs::ui {

WaitPanelWidget::WaitPanelWidget(QWidget* area, QWidget* host)
    : QObject(area), area_(area), host_(host ? host : area->window()) {
    textPanel_ = new QFrame(host_);
    textPanel_->setObjectName("WaitTextPanel");
    textPanel_->setFrameShape(QFrame::Panel);
    textPanel_->setFrameShadow(QFrame::Raised);
    textPanel_->setAutoFillBackground(true);
    textLabel_ = new QLabel(textPanel_);
    textLabel_->setObjectName("WaitTextLb");
    textLabel_->setFont(FormFont(16));
    auto* textLayout = new QHBoxLayout(textPanel_);
    textLayout->setContentsMargins(16, 10, 16, 10);
    textLayout->addWidget(textLabel_);
    textCancel_ = new QPushButton(QStringLiteral("取消"), textPanel_);
    textCancel_->setObjectName("WaitCancelBtn");
    textLayout->addWidget(textCancel_);
    // Without an explicit hide, a child made before its parent is shown would appear together with
    // the parent.
    textPanel_->hide();

    progressPanel_ = new QFrame(host_);
    progressPanel_->setObjectName("WaitProgressPanel");
    progressPanel_->setFrameShape(QFrame::Panel);
    progressPanel_->setFrameShadow(QFrame::Raised);
    progressPanel_->setAutoFillBackground(true);
    progressLabel_ = new QLabel(progressPanel_);
    progressLabel_->setObjectName("WaitProgressLb");
    progressLabel_->setFont(FormFont(14));
    gauge_ = new QProgressBar(progressPanel_);
    gauge_->setObjectName("WaitGauge");
    gauge_->setRange(0, kWaitProgressMax);
    gauge_->setTextVisible(false);
    gauge_->setMinimumWidth(260);
    auto* progressLayout = new QVBoxLayout(progressPanel_);
    progressLayout->setContentsMargins(16, 10, 16, 10);
    progressLayout->addWidget(progressLabel_);
    progressLayout->addWidget(gauge_);
    progressCancel_ = new QPushButton(QStringLiteral("取消"), progressPanel_);
    progressCancel_->setObjectName("WaitProgressCancelBtn");
    progressLayout->addWidget(progressCancel_, 0, Qt::AlignRight);
    progressPanel_->hide();
    for (QPushButton* button : {textCancel_, progressCancel_})
        connect(button, &QPushButton::clicked, this, [this] {
            // Set before the signal goes out, so that a slot that asks cancelRequested() already
            // gets true.
            cancelled_ = true;
            emit cancelPressed();
        });

    animation_.setInterval(kWaitAnimationMs);
    connect(&animation_, &QTimer::timeout, this, &WaitPanelWidget::animate);
    // The panels are placed by hand and not by a layout, so a move or resize of either widget has
    // to be seen here to keep them centred.
    area_->installEventFilter(this);
    if (host_ != area_) host_->installEventFilter(this);
}

void WaitPanelWidget::showText(const QString& message) {
    progressPanel_->hide();
    message_ = message;
    textLabel_->setText(message);
    textPanel_->adjustSize();
    // Room for the dots, so that the panel does not grow while it animates.
    textPanel_->resize(
        textPanel_->sizeHint().width() + textLabel_->fontMetrics().horizontalAdvance(kWaitDots),
        textPanel_->sizeHint().height());
    wanted_ = textPanel_;
    showWanted();
    animation_.start();
}

void WaitPanelWidget::showProgress(const QString& label) {
    animation_.stop();
    textPanel_->hide();
    progressLabel_->setText(label);
    gauge_->setValue(0);
    progressPanel_->adjustSize();
    wanted_ = progressPanel_;
    showWanted();
}

void WaitPanelWidget::setProgress(int done, int total) {
    if (total <= 0) {
        gauge_->setValue(0);
        return;
    }
    // The product is formed in long long because done * kWaitProgressMax could overflow an int.
    // With a maximum of 50, 3 of 8 gives 150 / 8 = 18, and 9 of 8 gives 56, which is clamped to
    // 50.
    const long long value = static_cast<long long>(done) * kWaitProgressMax / total;
    gauge_->setValue(static_cast<int>(std::clamp<long long>(value, 0, kWaitProgressMax)));
}

void WaitPanelWidget::hideAll() {
    // The flag is cleared nowhere else: switching from one panel to the other keeps an earlier
    // press.
    cancelled_ = false;
    animation_.stop();
    // Must be null as well as the panels hidden, or the next WindowUnblocked would bring the panel
    // back.
    wanted_ = nullptr;
    textPanel_->hide();
    progressPanel_->hide();
}

void WaitPanelWidget::animate() {
    // The next text follows from the message and the text now in the label, so no step counter is
    // kept; showText() restarts the cycle by writing the bare message.
    textLabel_->setText(Q(NextWaitText(S(message_), S(textLabel_->text()))));
}

void WaitPanelWidget::showWanted() {
    for (QFrame* panel : {textPanel_, progressPanel_}) {
        // While blocked_ is set the wanted panel is hidden too, but wanted_ stays, so textShown()
        // and progressShown() still answer true and unblocking shows the panel again.
        if (panel != wanted_ || blocked_) {
            panel->hide();
            continue;
        }
        centre();
        panel->show();
        panel->raise();
    }
}

void WaitPanelWidget::centre() {
    // The panels use the host's coordinates, so host_ has to be area_ itself or one of its
    // ancestors for mapTo() to work.
    const QPoint middle = area_->mapTo(host_, area_->rect().center());
    for (QFrame* panel : {textPanel_, progressPanel_})
        panel->move(middle.x() - panel->width() / 2, middle.y() - panel->height() / 2);
}

bool WaitPanelWidget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
            centre();
            break;
        // A modal dialog over the window: the panel would show through
        // behind it, so it waits until the dialog is gone.
        case QEvent::WindowBlocked:
            if (watched == host_) {
                blocked_ = true;
                showWanted();
            }
            break;
        case QEvent::WindowUnblocked:
            if (watched == host_) {
                blocked_ = false;
                showWanted();
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qs::ui
