// The wait panel over the page-view area: the text panel (one line in a
// 16-pixel font whose dots are animated every 500 ms) or the progress panel
// (a label and a gauge with maximum 50). Both are centred in the area they
// cover and follow its size. Each has a cancel button that ends a wait on
// the service.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace qs::ui {

class WaitPanelWidget : public QObject {
    Q_OBJECT
  public:
    // The panels are children of `area` and stay centred in it.
    explicit WaitPanelWidget(QWidget* area);

    void showText(const QString& message);
    void showProgress(const QString& label);
    void setProgress(int done, int total);
    void hideAll();
    // The operator pressed a panel's cancel button since the panels were
    // last hidden.
    bool cancelRequested() const { return cancelled_; }

    bool textShown() const { return textPanel_->isVisible(); }
    bool progressShown() const { return progressPanel_->isVisible(); }
    QString shownText() const { return textLabel_->text(); }
    int progressValue() const { return gauge_->value(); }
    QFrame* textPanel() const { return textPanel_; }
    QFrame* progressPanel() const { return progressPanel_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void animate();
    void centre();

    QWidget* area_;
    QFrame* textPanel_;
    QLabel* textLabel_;
    QFrame* progressPanel_;
    QLabel* progressLabel_;
    QProgressBar* gauge_;
    QTimer animation_;
    QString message_;
    QPushButton* textCancel_;
    QPushButton* progressCancel_;
    bool cancelled_ = false;
};

}  // namespace qs::ui
