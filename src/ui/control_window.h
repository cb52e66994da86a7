// The control's form in its own window (TVT_QORVAScanX, 950 × 618): the top
// toolbar, the scan options row, the case tree and the panels beside it, the
// viewer (thumbnail strip, page pane, zoom and tool buttons), the wait panel
// over the page-view area and the five-panel status bar.
//
// The window owns the Control and draws its state: ControlView (what is
// visible, enabled, the status texts, the applied interface texts), the
// DocTree model and the ViewerModel. Buttons forward to the Control's
// commands; after each command the window draws the models again.
//
// Life: when the window first appears it waits 500 ms, then starts the
// start-up timer (500 ms); its first tick runs the start-up. The scanner is
// then probed on a thread of its own (ScannerWorker) while the window goes
// on, with a sign in the status bar; a command that opens the scanner waits
// for the probe under the wait panel. Closing the window destroys the
// control (in modes DSCAN and ESCAN the working directory is deleted).
#pragma once

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <map>
#include <memory>
#include <string>

#include "control/control.h"
#include "scan/scan_session.h"
#include "ui/qt_operator.h"
#include "ui/qt_translations.h"
#include "ui/scanner_worker.h"
#include "viewer/viewer_model.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QVBoxLayout;
class QLineEdit;
class QMenu;
class QMimeData;
class QEventLoop;
class QProgressBar;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QToolButton;

namespace qs::ui {

// Shown when a command fails for a reason that is not one of the system's messages.
inline constexpr char kInternalErrorMessage[] = "作業發生錯誤,請重新操作;若仍無法完成請洽系統管理員";
// Shown while SANE looks for the scanners (the status bar's sign, the wait
// panel of a command that waits for it).
inline constexpr char kScannerSearchMessage[] = "掃瞄器偵測中,請稍候";

class AttachPanel;
class DocTreeView;
class PageView;
class ThumbnailStrip;
class WaitPanelWidget;

class ControlWindow : public QWidget, public ScanDisplay {
    Q_OBJECT
  public:
    static constexpr int kFormWidth = 950;
    static constexpr int kFormHeight = 618;

    explicit ControlWindow(ControlOptions options = {}, QWidget* parent = nullptr);
    ~ControlWindow() override;

    Control& control() { return *control_; }
    QtOperator& op() { return *op_; }
    // The status bar's scan count and summary.
    QLabel* scanStatusLabel() const { return scanStatus_; }
    // The viewer model; null until the start-up has opened the store.
    ViewerModel* viewer() { return viewer_.get(); }

    // A property assignment from the page.
    PropertyResult assignProperty(const std::string& name, const std::string& value);
    // Runs the start-up now (tests and the host use it instead of waiting
    // for the timer); true when the control is loaded.
    bool runStartup();
    bool startupDone() const { return startupDone_; }
    // The start-up waits for runStartup() instead of starting its timer when
    // the window appears (the host starts it once the properties are in).
    void holdStartup() { startupHeld_ = true; }

    // Draws everything again from the control's state and the models.
    void refresh();

    DocTreeView* treeView() const { return tree_; }
    ThumbnailStrip* thumbnailStrip() const { return strip_; }
    PageView* pageView() const { return isb1_; }
    WaitPanelWidget* waitPanel() const { return wait_; }
    bool diagnosticsVisible() const { return diagnosticsVisible_; }
    // The probe or the chooser's device list is running on its thread.
    bool scannerBusy() const { return scannerWork_->busy(); }

    // ScanDisplay: the scan session shows its stored pages here.
    void ClearPanes() override;
    void ShowPage(const std::filesystem::path& file, Smoothing smoothing) override;

    // The commands, as the buttons run them.
    void NewScanBtnClick();
    void SelectScanBtnClick();
    void OptionBtnClick();
    void TreeView1Click(TreeNode* node);
    void SelectThumbnail(int n, Qt::KeyboardModifiers modifiers);
    void RotateShownPage(int degreesClockwise);
    void toggleDiagnostics();

    // ---- classification, editing, import (the menus, drops, panel) ----
    QMenu* treeMenu() const { return popupMenu1_; }
    QMenu* thumbMenu() const { return popupMenu6_; }
    AttachPanel* attachPanel() const { return attachPanel_; }
    // Sets the items of the menus up as they are before they open.
    void prepareTreeMenu();
    void prepareThumbMenu();
    QString menuCaption(const QAction* item) const;
    void deleteKey(bool onTree);
    void undoKey();
    // The menu item of a command name ("PM101" ... "PM605").
    QAction* menuAction(const QString& name) const;
    // Drops as the drag and drop deliver them.
    void dropPagesOnNode(TreeNode* node);
    void dropThumbnail(int from, int to);
    // The MIME data a drag of thumbnail n carries.
    static QMimeData* PageDragData(int n);

  signals:
    // The control asks its page to close (after a successful upload in the
    // modes on a handed-over case).
    void closePageRequested();
    // A form event for the page: OnActivate, OnClick, OnCreate, OnDblClick,
    // OnDestroy, OnDeactivate, OnKeyPress (with the key), OnMouseEnter,
    // OnMouseLeave, OnPaint.
    void formEvent(const QString& name, const QString& key);
    // The start-up has run (loaded or stopped).
    void startupFinished(bool loaded);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void buildForm();
    void buildToolBar(QVBoxLayout* root);
    void buildOptionsRow(QVBoxLayout* root);
    void buildCaseColumn(QHBoxLayout* main);
    void buildDocumentArea(QHBoxLayout* main);
    void buildDiagnostics(QVBoxLayout* root);
    void buildStatusBar(QVBoxLayout* root);
    void connectCommands();
    void connectViewer();
    QToolButton* bitmapButton(const char* name, const QIcon& icon, const QString& hint, QWidget* parent);
    void applyTexts();
    void applyView();
    void drawViewer();
    void drawPane();
    void drawStrip();
    void loadVisibleThumbnails();
    void layoutViewArea();
    void afterTreeChange();
    void setBusy(bool busy);
    void runCommand(const std::function<void()>& command);
    // An error a command raised, as the operator sees it (the detail goes to the log).
    void showError(const std::exception& error);
    void showPaneMenu(const QPoint& global);
    void showTreeMenu(TreeNode* node, const QPoint& global);
    void paging(bool next, Qt::KeyboardModifiers modifiers);
    void diagnosticParams();
    void diagnosticLists();
    void ensureViewer();
    // The scanner's slow calls (scanner_worker.h).
    void startScannerProbe();
    void showScannerSearch(bool on);
    bool awaitScannerWork();

    WaitPanelWidget* wait_ = nullptr;
    std::unique_ptr<QtOperator> op_;
    std::unique_ptr<Control> control_;
    std::unique_ptr<ViewerModel> viewer_;
    std::unique_ptr<ScannerWorker> scannerWork_;
    QEventLoop* scannerWait_ = nullptr;  // a command waiting for the scanner work
    bool closing_ = false;
    QTimer startupDelay_;
    QTimer startupTimer_;
    bool shownOnce_ = false;
    bool startupDone_ = false;
    bool startupHeld_ = false;
    bool busy_ = false;
    bool commandRunning_ = false;
    bool diagnosticsVisible_ = false;
    QPointer<QWidget> balloonOwner_;
    QtTranslations qtTranslations_;

    // Form components (object names as the language file knows them).
    QFrame* panel1_ = nullptr;           // top toolbar
    QFrame* panel3_ = nullptr;           // scan options row
    QFrame* panel2_ = nullptr;           // main area
    QSplitter* mainSplitter_ = nullptr;  // the case column | the document area
    QToolButton *newScanBtn_, *addScanBtn_, *selectScanBtn_, *optionBtn_, *checkCaseBtn_, *transBtn_,
        *sampleScanBtn_, *colorMenuBtn_, *caseHelpBtn_, *memoBtn_;
    QLabel *prtLb_, *denialTimeLb_;
    QCheckBox *cb1_, *scanGrayCB_, *scanDuplexCB_, *smoothCB_;
    QAction *pm301_, *pm302_, *pm303_;
    QGroupBox *caseListGB_, *docGB_, *attFileGB_;
    QFrame *panel18_, *panel5_;
    QLabel *useOldCaseLb_, *delAttFileLB_;
    QGroupBox* addCredit1RG_;
    std::array<QRadioButton*, 2> creditItems_{};  // AddCredit1RG_0 ("是"), AddCredit1RG_1 ("否")
    DocTreeView* tree_ = nullptr;
    QMenu* popupMenu1_ = nullptr;  // the tree's context menu (items come with the editing commands)
    QToolButton *viewModeBtn_, *prePageBtn_, *nextPageBtn_;
    QAction *mode1_, *mode2_;
    std::vector<QToolButton*> fc_;     // FC0 … FC6
    QAction* fc6Action_ = nullptr;     // FC6 in the viewer's tool bar
    ThumbnailStrip* strip_ = nullptr;  // Panel14 / ScrollBox1
    QFrame* panel14_ = nullptr;
    QFrame* panel9_ = nullptr;  // the page-view area
    QFrame* imgp1_ = nullptr;
    QLabel* lb1_ = nullptr;
    PageView* isb1_ = nullptr;
    QFrame* shape1_ = nullptr;
    QMenu* popupMenu5_ = nullptr;
    std::map<std::string, QAction*> paneZoomActions_;   // PM501 … PM504
    std::map<std::string, QToolButton*> speedButtons_;  // SpeedButton3 … SpeedButton22
    QLineEdit* edit1_ = nullptr;                        // hidden: Up and Down page while it has the focus
    QFrame* statusBar_ = nullptr;
    std::array<QLabel*, 5> statusPanels_{};
    QLabel* scanStatus_ = nullptr;       // a scan's running count, then its summary
    QLabel* scannerSearchLb_ = nullptr;  // the sign of a running probe
    QProgressBar* scannerSearchBar_ = nullptr;
    QFrame* diagPanel_ = nullptr;  // hidden until the status bar is double-clicked
    QPushButton *diagParamsBtn_, *diagListsBtn_;
    QPlainTextEdit *answerMemo_, *ftpMemo_;

    // Classification, editing and import.
    void buildEditing();
    void applyEditingView();
    void startPageDrag(int n);
    void showThumbMenu(int n, const QPoint& global);
    void pickerCommand(const std::function<void(const Control::FormPickerDialog&)>& command);
    AttachPanel* attachPanel_ = nullptr;
    QMenu* popupMenu6_ = nullptr;
};

}  // namespace qs::ui
