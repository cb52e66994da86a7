// The wait panel over the page-view area: the text panel (one line in a
// 16-pixel font whose dots are animated every 500 ms) or the progress panel
// (a label and a gauge with maximum 50). Both are centred in the area they
// cover and follow its size.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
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
};

}  // namespace qs::ui
