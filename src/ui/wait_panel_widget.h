// The wait panel over the page-view area: the text panel (one line in a
// 16-pixel font whose dots are animated every 500 ms) or the progress panel
// (a label and a gauge with maximum 50). Both are centred in the area they
// cover and follow its size. Each has a cancel button that ends a wait on
// the service. They belong to the window, not to the area, so that they
// stay bright (and the cancel buttons usable) while the area is disabled
// during a command, and they step aside while a dialog of the window is open.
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
    // The panels are children of `host` (the area's window when null) and
    // stay centred over `area`.
    explicit WaitPanelWidget(QWidget* area, QWidget* host = nullptr);

    void showText(const QString& message);
    void showProgress(const QString& label);
    void setProgress(int done, int total);
    void hideAll();
    // The operator pressed a panel's cancel button since the panels were
    // last hidden.
    bool cancelRequested() const { return cancelled_; }

    // Whether a panel is up (also while a dialog hides it for the moment).
    bool textShown() const { return wanted_ == textPanel_; }
    bool progressShown() const { return wanted_ == progressPanel_; }
    QString shownText() const { return textLabel_->text(); }
    int progressValue() const { return gauge_->value(); }
    QFrame* textPanel() const { return textPanel_; }
    QFrame* progressPanel() const { return progressPanel_; }

  signals:
    // A panel's cancel button was pressed.
    void cancelPressed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void animate();
    void centre();
    void showWanted();

    QWidget* area_;
    QWidget* host_;
    QFrame* wanted_ = nullptr;  // the panel that is up, or null
    bool blocked_ = false;      // a modal dialog covers the window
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
