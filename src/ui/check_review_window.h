// The check review window "檢核失敗原因畫面" (TErrlistForm): the list of open
// failures, the page of the selected failure with its mark sites framed, the
// related page beside it for a relation failure, and the buttons "忽略",
// "強迫送件", "立即傳送" and "離開". It draws a CheckReviewModel and forwards
// the buttons to it.
//
// Ctrl+D runs "忽略" while the window has the focus (a window shortcut; a
// hot key for the whole desktop is not needed here). After the panes were
// resized (the window or the splitter between the panes) the failure is
// shown again 500 ms later.
#pragma once

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <memory>

#include "check/check_review.h"
#include "imaging/anchors.h"
#include "settings/apply_texts.h"
#include "ui/wheel_scroll.h"

class QLabel;
class QPushButton;
class QSplitter;
class QTreeWidget;

namespace qs::ui {

// One pane: a page shown at the zoom of a site, the site framed by a marker
// drawn with AND so the framed area stays readable.
class SitePane : public QWidget {
    Q_OBJECT
  public:
    explicit SitePane(QWidget* parent = nullptr);
    // Loads the page and finds its anchor points; false when it cannot be read.
    bool load(const std::filesystem::path& file, const std::string& anchorType);
    void unload();
    bool loaded() const { return !image_.isNull(); }
    // Zooms onto the site ("x1,y1,x2,y2" cm from the anchor point) and
    // frames it; an empty or malformed site shows the whole page.
    void showSite(const std::string& site);
    // The marker in widget coordinates (empty when none is shown).
    QRect marker() const { return marker_; }
    const PageAnchors& anchors() const { return anchors_; }
    // The scale the page is drawn at and the scroll position in screen pixels.
    double zoom() const { return scale_; }
    QPoint scrollPosition() const { return scroll_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    // The wheel scrolls the page 1:1 (Shift: sideways); Ctrl with the wheel
    // zooms about the pointer (wheel_scroll.h). The marker stays on its site.
    void wheelEvent(QWheelEvent* event) override;

  private:
    QImage image_;
    int xDpi_ = 200, yDpi_ = 200;
    PageAnchors anchors_;
    double scale_ = 1.0;
    QPoint scroll_;
    QRect marker_;
    bool smooth_ = false;
    WheelScroll wheel_;
};

const FormDescription& ErrlistFormDescription();

class CheckReviewWindow : public QDialog {
    Q_OBJECT
  public:
    // `lookup` translates the window's fixed texts (the interface texts).
    CheckReviewWindow(CheckReviewModel& model, std::function<std::string(const std::string&)> lookup,
                      QWidget* parent = nullptr);

    // The language file's texts; "忽略" keeps its "(&D)".
    void applyTexts(const FormTexts& texts);

    // The result: Accepted for "立即傳送", Rejected otherwise.
    QTreeWidget* list() const { return list_; }
    SitePane* pagePane() const { return page_; }
    SitePane* relatedPane() const { return related_; }
    QWidget* relatedBox() const { return relatedBox_; }
    QPushButton* deleteButton() const { return deleteBt_; }
    QPushButton* enforceButton() const { return enforceBt_; }
    QPushButton* immediateButton() const { return immediateBt_; }
    QPushButton* exitButton() const { return exitBt_; }
    QLabel* siteLabel() const { return label3_; }
    QLabel* relaLabel() const { return label4_; }
    QPushButton* siteNextButton() const { return siteNextBt_; }
    QPushButton* sitePrevButton() const { return sitePreBt_; }
    const QTimer& timer() const { return timer1_; }

    // The buttons, as clicks run them.
    void ignore();
    void force();
    // Answers force's question instead of a message box (null: the box).
    void setConfirm(std::function<bool(const QString&)> confirm) { confirm_ = std::move(confirm); }
    // Shows the selected row's failure (the list's click, the timer).
    void showSelected();

  signals:
    // A message for the operator (force's refusals); the window shows a
    // message box unless something is connected.
    void message(const QString& text);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fillList();
    void clearShown();
    void drawState();
    // The panes changed size: shown again after 500 ms; a resized window
    // gives the related pane half of the width.
    void paneResized(bool halve);
    QString tr2(const char* text) const;

    CheckReviewModel& model_;
    std::function<std::string(const std::string&)> lookup_;
    std::function<bool(const QString&)> confirm_;
    QTreeWidget* list_ = nullptr;
    QSplitter* splitter_ = nullptr;
    SitePane* page_ = nullptr;
    SitePane* related_ = nullptr;
    QWidget* relatedBox_ = nullptr;
    QPushButton *sitePreBt_, *siteNextBt_, *relaPreBt_, *relaNextBt_;
    QLabel *label3_, *label4_;
    QPushButton *deleteBt_, *enforceBt_, *immediateBt_, *exitBt_;
    QTimer timer1_;
};

}  // namespace qs::ui
