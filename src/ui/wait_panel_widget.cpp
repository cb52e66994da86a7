#include "ui/wait_panel_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "control/wait_panel.h"
#include "ui/qt_convert.h"

namespace qs::ui {

WaitPanelWidget::WaitPanelWidget(QWidget* area) : QObject(area), area_(area) {
    // The panels belong to the window, not to the area: the area is disabled
    // while a command runs, and the cancel buttons must stay usable.
    QWidget* host = area->window();
    textPanel_ = new QFrame(host);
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
    textPanel_->hide();

    progressPanel_ = new QFrame(host);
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
        connect(button, &QPushButton::clicked, this, [this] { cancelled_ = true; });

    animation_.setInterval(kWaitAnimationMs);
    connect(&animation_, &QTimer::timeout, this, &WaitPanelWidget::animate);
    area_->installEventFilter(this);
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
    centre();
    textPanel_->show();
    textPanel_->raise();
    animation_.start();
}

void WaitPanelWidget::showProgress(const QString& label) {
    animation_.stop();
    textPanel_->hide();
    progressLabel_->setText(label);
    gauge_->setValue(0);
    progressPanel_->adjustSize();
    centre();
    progressPanel_->show();
    progressPanel_->raise();
}

void WaitPanelWidget::setProgress(int done, int total) {
    if (total <= 0) {
        gauge_->setValue(0);
        return;
    }
    const long long value = static_cast<long long>(done) * kWaitProgressMax / total;
    gauge_->setValue(static_cast<int>(std::clamp<long long>(value, 0, kWaitProgressMax)));
}

void WaitPanelWidget::hideAll() {
    cancelled_ = false;
    animation_.stop();
    textPanel_->hide();
    progressPanel_->hide();
}

void WaitPanelWidget::animate() {
    textLabel_->setText(Q(NextWaitText(S(message_), S(textLabel_->text()))));
}

void WaitPanelWidget::centre() {
    for (QFrame* panel : {textPanel_, progressPanel_})
        panel->move(area_->mapTo(panel->parentWidget(), QPoint(area_->width() / 2 - panel->width() / 2,
                                                                area_->height() / 2 - panel->height() / 2)));
}

bool WaitPanelWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) centre();
    return QObject::eventFilter(watched, event);
}

}  // namespace qs::ui
