/*
 * Builds the scan form in code and stands between the operator's input and the Control, which
 * holds the session. Most commands go through runCommand, which lets one run at a time, reports
 * its exceptions and then redraws from the control's view. The page viewer is a model of its own,
 * made by ensureViewer once the store is ready; until then viewer_ is null and handlers that need
 * it return early. Start-up runs from two timers after the first show. Slow scanner queries run on
 * scannerWork_, and a command that needs the scanner waits for them in awaitScannerWork.
 */
#include "ui/control_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "control/check_commands.h"
#include "control/control_form.h"
#include "control/old_case_commands.h"
#include "control/print_commands.h"
#include "control/sample_commands.h"
#include "control/scan_commands.h"
#include "control/upload_commands.h"
#include "settings/scan_mode.h"
#include "settings/session_params.h"
#include "support/error.h"
#include "ui/attach_panel.h"
#include "ui/check_review_window.h"
#include "ui/doc_tree_view.h"
#include "ui/form_texts.h"
#include "ui/label_click.h"
#include "ui/old_case_form.h"
#include "ui/page_view.h"
#include "ui/patch_dlg.h"
#include "ui/print_form.h"
#include "ui/qt_convert.h"
#include "ui/thumbnail_strip.h"
#include "ui/wait_panel_widget.h"

namespace qs::ui {

namespace {

constexpr int kStartupDelayMs = 500;
constexpr int kStartupTimerMs = 500;
constexpr int kTreeColumnWidth = 280;     // the case column's width at first
constexpr int kTreeColumnMinWidth = 160;  // the narrowest the splitter makes it

// Names the widget and returns it with its own type, so that it can be made, named and assigned in
// one expression. Names are also used for look-up: the style sheet of Shape1 selects by it.
template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

QFrame* panel(const char* name, QWidget* parent) {
    auto* f = named(new QFrame(parent), name);
    f->setFrameShape(QFrame::NoFrame);
    return f;
}

// Carries over Shift and Ctrl alone; Alt, Meta and the keypad flag are dropped before the viewer
// model sees them.
KeyMods modsOf(Qt::KeyboardModifiers m) {
    KeyMods k;
    k.Shift = m.testFlag(Qt::ShiftModifier);
    k.Ctrl = m.testFlag(Qt::ControlModifier);
    return k;
}

QString joined(const std::vector<std::string>& lines) {
    QStringList out;
    for (const std::string& l : lines) out << Q(l);
    return out.join('\n');
}

}  // namespace

ControlWindow::ControlWindow(ControlOptions options, QWidget* parent) : QWidget(parent) {
    setObjectName(kControlFormName);
    setWindowTitle("影像掃描作業");
    setFont(FormFont(13));
    resize(kFormWidth, kFormHeight);
    // The order matters: buildForm makes wait_, which the operator is given, and the control is
    // built on the operator.
    buildForm();
    op_ = std::make_unique<QtOperator>(this, wait_);
    // setBusy reads control_->view(), so the operator must not report busy before control_ is set
    // a few lines below.
    op_->setBusyCallback([this](bool busy) { setBusy(busy); });
    op_->setScanStatusCallback([this](const QString& text) {
        scanStatus_->setText(text);
        scanStatus_->setToolTip(text);
    });
    control_ = std::make_unique<Control>(*op_, std::move(options));
    scannerWork_ = std::make_unique<ScannerWorker>();
    connect(scannerWork_.get(), &ScannerWorker::busyChanged, this, &ControlWindow::showScannerSearch);
    // The control calls this before it opens the scanner; a false result tells it that the wait
    // was cancelled or the window is closing.
    control_->AwaitScannerIdle = [this] { return awaitScannerWork(); };
    control_->SetOnClosePage([this] { emit closePageRequested(); });
    // The FTPS trace pane follows the last transfer's trace as it is written
    // (the client masks the password of the PASS command).
    control_->Ftp().setTraceListener([this] { ftpMemo_->setPlainText(joined(control_->Ftp().trace())); });
    control_->ClearViewer = [this] {
        if (!viewer_) return;
        viewer_->ClearFrom(1);
        drawViewer();
    };

    // The two timers run one after the other: 500 ms after the first show startupDelay_ starts
    // startupTimer_, which fires 500 ms later. startupTimer_ is not single-shot, so its handler
    // stops it before the start-up, which may process events for a long time.
    startupDelay_.setSingleShot(true);
    startupDelay_.setInterval(kStartupDelayMs);
    connect(&startupDelay_, &QTimer::timeout, this, [this] { startupTimer_.start(); });
    startupTimer_.setInterval(kStartupTimerMs);
    connect(&startupTimer_, &QTimer::timeout, this, [this] {
        startupTimer_.stop();
        runStartup();
    });
    emit formEvent("OnCreate", {});
    refresh();
}

ControlWindow::~ControlWindow() {
    // A probe still running ends first (libsane is left after it).
    scannerWork_.reset();
    // These three lead back into this window. They are cleared while the control still exists, so
    // that its own end cannot call into a window that is already being taken apart.
    control_->AwaitScannerIdle = nullptr;
    control_->session().scanDisplay = nullptr;
    control_->Ftp().setTraceListener({});
    // The viewer was made from the session's store and scan settings, so it goes before the
    // control that holds the session.
    viewer_.reset();
    control_.reset();  // the control's destruction: DSCAN and ESCAN delete the working directory
}

QToolButton* ControlWindow::bitmapButton(const char* name, const QIcon& icon, const QString& hint,
                                         QWidget* parent) {
    auto* b = named(new QToolButton(parent), name);
    b->setIcon(icon);
    b->setIconSize(QSize(24, 24));
    b->setAutoRaise(true);
    // The hint is kept as a property besides the tool tip because eventFilter reads it from there:
    // it shows the tip itself on entering the button and swallows Qt's own tool tip event. The
    // filter installed below is what makes this work.
    b->setProperty("hint", hint);
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->installEventFilter(this);
    return b;
}

void ControlWindow::buildForm() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    buildToolBar(root);
    buildOptionsRow(root);
    // The main area: the case column and the document area.
    panel2_ = panel("Panel2", this);
    auto* main = new QHBoxLayout(panel2_);
    main->setContentsMargins(2, 2, 2, 2);
    // The case column and the document area share the width through a
    // splitter: long labels and counts can be given room.
    mainSplitter_ = named(new QSplitter(Qt::Horizontal, panel2_), "MainSplitter");
    mainSplitter_->setChildrenCollapsible(false);
    main->addWidget(mainSplitter_);

    buildCaseColumn(main);
    buildDocumentArea(main);
    // Extra width goes to the document area: with a factor of 0 the case column keeps its width
    // when the window grows.
    mainSplitter_->setStretchFactor(0, 0);
    mainSplitter_->setStretchFactor(1, 1);
    mainSplitter_->setSizes({kTreeColumnWidth, kFormWidth - kTreeColumnWidth});
    root->addWidget(panel2_, 1);
    // Placed after buildDocumentArea, because the wait panel is given panel9_, which is made
    // there.
    wait_ = new WaitPanelWidget(panel9_, this);
    buildDiagnostics(root);
    buildStatusBar(root);

    // Connecting comes after building: connect takes the widget pointers as they are now, and
    // connectViewer looks buttons and menu items up with at(), which throws for a name that was
    // not entered.
    connectCommands();
    buildEditing();
    connectViewer();
}

// The tool bar: scanning, check, memo, upload, sample scan, review, print.
void ControlWindow::buildToolBar(QVBoxLayout* root) {
    QStyle* st = style();
    panel1_ = panel("Panel1", this);
    panel1_->setFrameShape(QFrame::StyledPanel);
    auto* bar = new QHBoxLayout(panel1_);
    bar->setContentsMargins(4, 2, 4, 2);
    newScanBtn_ = bitmapButton("NewScanBtn", st->standardIcon(QStyle::SP_FileIcon), "新掃描", panel1_);
    addScanBtn_ =
        bitmapButton("AddScanBtn", st->standardIcon(QStyle::SP_FileDialogNewFolder), "加掃", panel1_);
    addScanBtn_->hide();  // its command runs from the new-scan button and the tree's menu
    selectScanBtn_ =
        bitmapButton("SelectScanBtn", st->standardIcon(QStyle::SP_ComputerIcon), "選擇掃描器", panel1_);
    optionBtn_ =
        bitmapButton("OptionBtn", st->standardIcon(QStyle::SP_FileDialogDetailedView), "掃描設定", panel1_);
    colorMenuBtn_ = bitmapButton("ColorMenuBtn", st->standardIcon(QStyle::SP_DesktopIcon), "色彩", panel1_);
    auto* colorMenu = named(new QMenu(colorMenuBtn_), "PopupMenu3");
    pm301_ = colorMenu->addAction("黑白");
    pm302_ = colorMenu->addAction("灰階");
    pm303_ = colorMenu->addAction("彩色");
    for (auto [action, name] : {std::pair{pm301_, "PM301"}, {pm302_, "PM302"}, {pm303_, "PM303"}}) {
        action->setObjectName(name);
        action->setCheckable(true);
    }
    // An action group is exclusive by default, so choosing one colour mode unticks the other two.
    auto* colorGroup = new QActionGroup(colorMenu);
    for (QAction* a : {pm301_, pm302_, pm303_}) colorGroup->addAction(a);
    colorMenuBtn_->setMenu(colorMenu);
    colorMenuBtn_->setPopupMode(QToolButton::InstantPopup);
    colorMenuBtn_->hide();  // the form keeps the colour menu button hidden
    checkCaseBtn_ =
        bitmapButton("CheckCaseBtn", st->standardIcon(QStyle::SP_DialogApplyButton), "案件檢核", panel1_);
    memoBtn_ = bitmapButton("MemoBtn", st->standardIcon(QStyle::SP_FileDialogInfoView), "備註", panel1_);
    transBtn_ = bitmapButton("TransBtn", st->standardIcon(QStyle::SP_ArrowUp), "上傳", panel1_);
    sampleScanBtn_ = bitmapButton("SampleScanBtn", st->standardIcon(QStyle::SP_FileDialogContentsView),
                                  "範本掃描", panel1_);
    caseHelpBtn_ = bitmapButton("CaseHelpBtn", st->standardIcon(QStyle::SP_MessageBoxQuestion), "?", panel1_);
    // Its place is kept while it is hidden: the buttons after it must not
    // move under the pointer when it appears.
    QSizePolicy keepPlace = caseHelpBtn_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    caseHelpBtn_->setSizePolicy(keepPlace);
    prtLb_ = named(new QLabel("列印", panel1_), "PrtLb");
    prtLb_->hide();
    denialTimeLb_ = named(new QLabel("可掃描上傳時間：", panel1_), "DenialTimeLb");
    denialTimeLb_->setStyleSheet("color: red;");
    denialTimeLb_->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{newScanBtn_, addScanBtn_, selectScanBtn_, optionBtn_,
                                                      colorMenuBtn_, checkCaseBtn_, memoBtn_, transBtn_,
                                                      sampleScanBtn_, caseHelpBtn_, prtLb_})
        bar->addWidget(w);
    bar->addStretch();
    bar->addWidget(denialTimeLb_);
    root->addWidget(panel1_);
}

// The scan options row.
void ControlWindow::buildOptionsRow(QVBoxLayout* root) {
    panel3_ = panel("Panel3", this);
    auto* options = new QHBoxLayout(panel3_);
    options->setContentsMargins(6, 2, 6, 2);
    cb1_ = named(new QCheckBox("掃瞄對話窗", panel3_), "CB1");
    scanGrayCB_ = named(new QCheckBox("灰階掃描", panel3_), "ScanGrayCB");
    scanDuplexCB_ = named(new QCheckBox("雙面掃描", panel3_), "ScanDuplexCB");
    smoothCB_ = named(new QCheckBox("灰階平滑顯示", panel3_), "SmoothCB");
    for (QWidget* w : std::initializer_list<QWidget*>{cb1_, scanGrayCB_, scanDuplexCB_, smoothCB_})
        options->addWidget(w);
    options->addStretch();
    root->addWidget(panel3_);
}

// The case column: old case reuse, the tree, the credit choice, attachments.
void ControlWindow::buildCaseColumn(QHBoxLayout*) {
    auto* left = new QWidget(panel2_);
    left->setMinimumWidth(kTreeColumnMinWidth);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    panel18_ = panel("Panel18", left);
    auto* oldCaseRow = new QHBoxLayout(panel18_);
    oldCaseRow->setContentsMargins(2, 0, 2, 0);
    useOldCaseLb_ = named(new QLabel("舊案引入", panel18_), "UseOldCaseLb");
    useOldCaseLb_->setStyleSheet("color: blue; text-decoration: underline;");
    oldCaseRow->addWidget(useOldCaseLb_);
    oldCaseRow->addStretch();
    panel18_->hide();
    leftLayout->addWidget(panel18_);
    caseListGB_ = named(new QGroupBox("案件清單", left), "CaseListGB");
    auto* treeBox = new QVBoxLayout(caseListGB_);
    treeBox->setContentsMargins(2, 2, 2, 2);
    tree_ = new DocTreeView(caseListGB_);
    treeBox->addWidget(tree_);
    leftLayout->addWidget(caseListGB_, 1);
    popupMenu1_ = named(new QMenu(tree_), "PopupMenu1");
    panel5_ = panel("Panel5", left);
    auto* creditRow = new QHBoxLayout(panel5_);
    creditRow->setContentsMargins(0, 0, 0, 0);
    addCredit1RG_ = named(new QGroupBox("是否新增授信卷", panel5_), "AddCredit1RG");
    auto* creditItems = new QHBoxLayout(addCredit1RG_);
    for (int i = 0; i < 2; ++i) {
        auto* r = new QRadioButton(i == 0 ? "是" : "否", addCredit1RG_);
        r->setObjectName(QString("AddCredit1RG_%1").arg(i));
        creditItems->addWidget(r);
        creditItems_[static_cast<size_t>(i)] = r;
    }
    // Stays disabled until applyView finds the choice enabled, either in the tree's panel state or
    // in the session parameters.
    addCredit1RG_->setEnabled(false);
    creditRow->addWidget(addCredit1RG_);
    leftLayout->addWidget(panel5_);
    attachPanel_ = new AttachPanel(left);
    // Both pointers name the same widget; attFileGB_ is the one applyView shows and hides.
    attFileGB_ = attachPanel_;
    delAttFileLB_ = attachPanel_->removeLink();
    attFileGB_->hide();
    leftLayout->addWidget(attFileGB_);
    // The case column must be added to the splitter before the document area: buildForm sets
    // stretch factors and sizes by position, with 0 for this column and 1 for the document.
    mainSplitter_->addWidget(left);
}

// The document area: the viewer's tool bar, the thumbnail strip and the page
// pane.
void ControlWindow::buildDocumentArea(QHBoxLayout*) {
    QStyle* st = style();
    docGB_ = named(new QGroupBox("文件影像", panel2_), "DocGB");
    auto* docLayout = new QVBoxLayout(docGB_);
    docLayout->setContentsMargins(2, 2, 2, 2);
    // The viewer's commands in one tool bar; what does not fit goes into
    // its overflow menu, so the form keeps its width.
    auto* viewBar = named(new QToolBar(docGB_), "ViewToolBar");
    viewBar->setIconSize(QSize(18, 18));
    viewBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    viewModeBtn_ =
        bitmapButton("ViewModeBtn", st->standardIcon(QStyle::SP_FileDialogListView), "單頁/雙頁", docGB_);
    auto* viewMenu = named(new QMenu(viewModeBtn_), "PopupMenu2");
    mode1_ = named(viewMenu->addAction("1"), "mode1");
    mode2_ = named(viewMenu->addAction("2"), "mode2");
    viewModeBtn_->setMenu(viewMenu);
    viewModeBtn_->setPopupMode(QToolButton::InstantPopup);
    prePageBtn_ = bitmapButton("PrePageBtn", st->standardIcon(QStyle::SP_ArrowUp), "上一頁", docGB_);
    nextPageBtn_ = bitmapButton("NextPageBtn", st->standardIcon(QStyle::SP_ArrowDown), "下一頁", docGB_);
    for (QToolButton* b : {viewModeBtn_, prePageBtn_, nextPageBtn_}) {
        b->setIconSize(QSize(18, 18));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        viewBar->addWidget(b);
    }
    viewBar->addSeparator();
    struct SpeedButton {
        const char* name;
        const char* text;
    };
    const SpeedButton speed[] = {{"SpeedButton3", "全部恢復全圖"}, {"SpeedButton14", "左轉90度"},
                                 {"SpeedButton15", "轉180度"},     {"SpeedButton16", "右轉90度"},
                                 {"SpeedButton17", "畫面同高"},    {"SpeedButton18", "畫面同寬"},
                                 {"SpeedButton19", "1:1"},         {"SpeedButton20", "鳥瞰"},
                                 {"SpeedButton21", "50%"},         {"SpeedButton22", "25%"}};
    for (const SpeedButton& s : speed) {
        auto* b = named(new QToolButton(docGB_), s.name);
        // connectViewer finds the buttons again by these names, so a name changed here has to be
        // changed there too.
        speedButtons_[s.name] = b;
        b->setText(s.text);
        b->setToolTip(s.text);
        b->setAutoRaise(true);
        viewBar->addWidget(b);
    }
    // The mouse tools on a second row, so that every command of the viewer
    // stays on screen in a narrow window.
    auto* toolBar = named(new QToolBar(docGB_), "MouseToolBar");
    toolBar->setIconSize(QSize(18, 18));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const char* toolNames[] = {"FC0", "FC1", "FC2", "FC3", "FC4", "FC5", "FC6"};
    const char* toolTexts[] = {"放大鏡", "區域放大", "移動", "左轉", "轉180", "右轉", "刪除"};
    // fc_ is filled in index order, so fc_[i] is the button of mouse tool i; connectViewer and
    // drawViewer rely on that. Buttons from kMouseToolCount on are not tools that stay switched on
    // and are therefore not checkable.
    for (int i = 0; i < 7; ++i) {
        auto* b = named(new QToolButton(docGB_), toolNames[i]);
        b->setText(toolTexts[i]);
        b->setToolTip(toolTexts[i]);
        b->setCheckable(i < kMouseToolCount);
        b->setAutoRaise(true);
        fc_.push_back(b);
        QAction* action = toolBar->addWidget(b);
        // A widget in a QToolBar is shown and hidden through the action that addWidget returns,
        // not through the widget, so the last button's action is kept.
        if (i == 6) fc6Action_ = action;
    }
    fc6Action_->setVisible(false);  // the page delete command arrives with page editing
    docLayout->addWidget(viewBar);
    docLayout->addWidget(toolBar);
    // The tool bars never fold into their overflow button: the splitter
    // leaves the document area at least their width.
    for (QToolBar* b : {viewBar, toolBar}) b->setMinimumWidth(b->sizeHint().width());

    auto* viewRow = new QHBoxLayout;
    viewRow->setSpacing(2);
    panel14_ = panel("Panel14", docGB_);
    panel14_->setFixedWidth(ThumbnailStrip::kPanelWidth + 3 * ThumbnailStrip::kGap + 16 + 4);
    auto* stripLayout = new QVBoxLayout(panel14_);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    strip_ = new ThumbnailStrip(panel14_);
    stripLayout->addWidget(strip_);
    viewRow->addWidget(panel14_);
    panel9_ = panel("Panel9", docGB_);
    panel9_->setFrameShape(QFrame::StyledPanel);
    // Through this filter a resize of the panel reaches layoutViewArea, which has the panes laid
    // out anew.
    panel9_->installEventFilter(this);
    // panel9_ has no layout on purpose: the frame and the page panel are placed with setGeometry
    // from the viewer model's numbers, and a layout would move them back.
    shape1_ = panel("Shape1", panel9_);
    shape1_->setStyleSheet("QFrame#Shape1 { border: 1px solid #3060c0; }");
    imgp1_ = panel("imgp1", panel9_);
    auto* paneLayout = new QVBoxLayout(imgp1_);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);
    lb1_ = named(new QLabel(imgp1_), "lb1");
    lb1_->hide();
    isb1_ = named(new PageView(imgp1_), "ISB1");
    paneLayout->addWidget(lb1_);
    paneLayout->addWidget(isb1_);
    popupMenu5_ = named(new QMenu(isb1_), "PopupMenu5");
    const char* paneItems[][2] = {
        {"PM501", "同寬"}, {"PM502", "同高"}, {"PM503", "全圖"}, {"PM504", "原比例"}};
    for (auto& item : paneItems) paneZoomActions_[item[0]] = named(popupMenu5_->addAction(item[1]), item[0]);
    // With this policy the view emits a signal in place of opening a menu, so showPaneMenu can
    // first ask the model whether a menu is wanted.
    isb1_->setContextMenuPolicy(Qt::CustomContextMenu);
    viewRow->addWidget(panel9_, 1);
    docLayout->addLayout(viewRow, 1);
    edit1_ = named(new QLineEdit(docGB_), "Edit1");
    // This box exists to hold the keyboard focus for paging. A hidden widget cannot take the
    // focus, so it is shown, but one pixel in size and outside the visible area.
    edit1_->setFixedSize(1, 1);
    edit1_->move(-10, -10);
    edit1_->installEventFilter(this);
    mainSplitter_->addWidget(docGB_);
}

// The diagnostics row (hidden until the status bar is double-clicked).
void ControlWindow::buildDiagnostics(QVBoxLayout* root) {
    auto* diag = diagPanel_ = panel("DiagPanel", this);
    auto* diagLayout = new QHBoxLayout(diag);
    diagLayout->setContentsMargins(2, 0, 2, 0);
    auto* diagButtons = new QVBoxLayout;
    diagParamsBtn_ = named(new QPushButton("參數", diag), "ParamsBtn");
    diagListsBtn_ = named(new QPushButton("清單", diag), "ListsBtn");
    diagButtons->addWidget(diagParamsBtn_);
    diagButtons->addWidget(diagListsBtn_);
    // The recovery folder: its entries, one restored into the store.
    auto* diagRecoveryBtn = named(new QPushButton("復原", diag), "RecoveryBtn");
    diagButtons->addWidget(diagRecoveryBtn);
    connect(diagRecoveryBtn, &QPushButton::clicked, this,
            [this] { runCommand([this] { control_->RecoveryRestoreClick(); }); });
    diagLayout->addLayout(diagButtons);
    answerMemo_ = named(new QPlainTextEdit(diag), "AnswerMemo");
    ftpMemo_ = named(new QPlainTextEdit(diag), "FtpMemo");
    for (QPlainTextEdit* memo : {answerMemo_, ftpMemo_}) {
        memo->setReadOnly(true);
        memo->setMaximumHeight(90);
        diagLayout->addWidget(memo, 1);
    }
    diag->hide();
    root->addWidget(diag);
}

// The status bar: five panels.
void ControlWindow::buildStatusBar(QVBoxLayout* root) {
    statusBar_ = panel("StatusBar1", this);
    statusBar_->setFrameShape(QFrame::StyledPanel);
    statusBar_->installEventFilter(this);
    auto* status = new QHBoxLayout(statusBar_);
    status->setContentsMargins(2, 1, 2, 1);
    status->setSpacing(2);
    // Each label gets the event filter as well as the bar, because a double click lands on the
    // label that covers the bar at that point.
    for (size_t i = 0; i < statusPanels_.size(); ++i) {
        auto* l = new QLabel(statusBar_);
        l->setObjectName(QString("StatusPanel%1").arg(i + 1));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setFixedWidth(ControlView::kStatusWidths[i]);
        l->installEventFilter(this);
        statusPanels_[i] = l;
        status->addWidget(l);
    }
    scanStatus_ = new QLabel(statusBar_);
    scanStatus_->setObjectName("ScanStatusLabel");
    scanStatus_->setMinimumWidth(0);
    // The Ignored policy keeps a long scan message from widening the window. What does not fit is
    // cut off, and the tool tip set in the constructor's callback holds the whole text.
    scanStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status->addWidget(scanStatus_, 1);
    scannerSearchLb_ = new QLabel(statusBar_);
    scannerSearchLb_->setObjectName("ScannerSearchLb");
    scannerSearchLb_->hide();
    status->addWidget(scannerSearchLb_);
    scannerSearchBar_ = new QProgressBar(statusBar_);
    scannerSearchBar_->setObjectName("ScannerSearchBar");
    scannerSearchBar_->setRange(0, 0);  // no end known: the bar runs to and fro
    scannerSearchBar_->setTextVisible(false);
    scannerSearchBar_->setFixedSize(80, 12);
    scannerSearchBar_->hide();
    status->addWidget(scannerSearchBar_);
    root->addWidget(statusBar_);
}

// The tool bar's, options' and tree's commands, printing and old case reuse.
void ControlWindow::connectCommands() {
    connect(newScanBtn_, &QToolButton::clicked, this, &ControlWindow::NewScanBtnClick);
    connect(selectScanBtn_, &QToolButton::clicked, this, &ControlWindow::SelectScanBtnClick);
    connect(optionBtn_, &QToolButton::clicked, this, &ControlWindow::OptionBtnClick);
    connect(memoBtn_, &QToolButton::clicked, this, [this] {
        qs::ScanMemoClick(*control_);
        tree_->mirror(control_->session().tree.get());
    });
    // Submission: the upload button and the check review ("?").
    connect(transBtn_, &QToolButton::clicked, this, [this] {
        // The usual shape of a command: the work and afterTreeChange run inside runCommand, so an
        // exception from either is reported there, and the refresh at its end draws the result.
        runCommand([this] {
            qs::TransBtnClick(*control_);
            afterTreeChange();
        });
    });
    // "案件檢核": the selected case's check, as the upload runs it.
    connect(checkCaseBtn_, &QToolButton::clicked, this, [this] {
        runCommand([this] {
            qs::CheckCaseBtnClick(*control_);
            tree_->mirror(control_->session().tree.get());
        });
    });
    connect(caseHelpBtn_, &QToolButton::clicked, this, [this] {
        runCommand([this] {
            // The command makes the model and calls this back to show it. The window lives on the
            // stack while exec() runs, so it never outlives the model. Accepted alone means send
            // now; every other way of closing it leaves the case.
            qs::CaseHelpBtnClick(*control_, [this](CheckReviewModel& model) {
                CheckReviewWindow review(model, control_->session().Lookup(), this);
                const Session& s = control_->session();
                // Without loaded texts the captions set in the window's constructor stay.
                if (s.texts.IsSet()) review.applyTexts(FormTextsOf(s.texts, ErrlistFormDescription()));
                return review.exec() == QDialog::Accepted ? ReviewOutcome::SendNow : ReviewOutcome::Leave;
            });
            afterTreeChange();
        });
    });
    // clicked is used and not toggled, because applyView sets the boxes with setChecked. That
    // emits toggled but not clicked, so a redraw does not write the settings back. The colour
    // actions use triggered for the same reason.
    connect(cb1_, &QCheckBox::clicked, this, [this](bool on) { qs::CB1Click(*control_, on); });
    connect(scanDuplexCB_, &QCheckBox::clicked, this,
            [this](bool on) { qs::ScanDuplexCBClick(*control_, on); });
    connect(scanGrayCB_, &QCheckBox::clicked, this, [this](bool on) { qs::ScanGrayCBClick(*control_, on); });
    connect(pm301_, &QAction::triggered, this, [this] { qs::PM301Click(*control_); });
    connect(pm302_, &QAction::triggered, this, [this] { qs::PM302Click(*control_); });
    connect(pm303_, &QAction::triggered, this, [this] { qs::PM303Click(*control_); });
    connect(smoothCB_, &QCheckBox::clicked, this, [this](bool on) {
        if (!viewer_) return;
        viewer_->SmoothCBClick(on);
        drawPane();
    });
    connect(tree_, &DocTreeView::nodeClicked, this, &ControlWindow::TreeView1Click);
    connect(tree_, &DocTreeView::contextMenuRequested, this, &ControlWindow::showTreeMenu);
    connect(tree_, &DocTreeView::clearViewerRequested, this, [this] {
        if (!viewer_) return;
        viewer_->ClearFrom(1);
        drawViewer();
    });
    connect(diagParamsBtn_, &QPushButton::clicked, this, &ControlWindow::diagnosticParams);
    connect(diagListsBtn_, &QPushButton::clicked, this, &ControlWindow::diagnosticLists);
    connect(strip_, &ThumbnailStrip::thumbnailClicked, this, &ControlWindow::SelectThumbnail);
    // Printing and the template sample scan.
    OnLabelClick(prtLb_, [this] {
        runCommand([this] {
            PrintHost& host = control_->session().printHost;
            // The print host is made at the first print and kept in the session; one that is
            // already set is used as it is.
            if (!host.selectPages) host = MakeWindowPrintHost(this, &control_->session().texts);
            qs::PrtLbClick(*control_);
        });
    });
    connect(sampleScanBtn_, &QToolButton::clicked, this,
            [this] { runCommand([this] { qs::SampleScanBtnClick(*control_); }); });
    // Old case reuse.
    OnLabelClick(useOldCaseLb_, [this] {
        runCommand([this] {
            qs::UseOldCaseLbClick(*control_, [this](TOldCaseInfoModel& model) {
                // As with the review window, the form is modal and local to this call; the command
                // learns only whether it was accepted.
                TOldCaseInfoForm form(model, this);
                const Session& s = control_->session();
                if (s.texts.IsSet()) form.applyTexts(FormTextsOf(s.texts, OldCaseInfoFormDescription()));
                return form.exec() == QDialog::Accepted;
            });
            afterTreeChange();
        });
    });
}

// The viewer: strip, page pane, zoom, paging, rotation and mouse tools.
void ControlWindow::connectViewer() {
    // Thumbnails are decoded as they scroll into view (once the scrolling
    // has settled for this turn of the event loop).
    auto* lazyLoad = new QTimer(this);
    lazyLoad->setSingleShot(true);
    // An interval of 0 fires when the waiting events have been handled. Starting the timer again
    // before that only restarts it, so ten scroll steps in one burst lead to one round of
    // decoding.
    lazyLoad->setInterval(0);
    connect(lazyLoad, &QTimer::timeout, this, &ControlWindow::loadVisibleThumbnails);
    // start() also has an overload taking an interval; the one without arguments is picked so that
    // the scroll value is not taken for milliseconds.
    connect(strip_->verticalScrollBar(), &QScrollBar::valueChanged, lazyLoad, qOverload<>(&QTimer::start));
    connect(strip_, &ThumbnailStrip::wheelStep, this, [this](int pixels) {
        if (!viewer_) return;
        // The model works on its own copy of the scroll position, which is out of date once the
        // operator has used the scroll bar. It is refreshed first and written back when StripWheel
        // returns true.
        viewer_->StripScrollY = strip_->scrollY();
        if (viewer_->StripWheel(pixels)) strip_->setScrollY(viewer_->StripScrollY);
    });
    // Ctrl with the wheel: the model's zoom, then the page point that was
    // under the pointer is put back under it.
    connect(isb1_, &PageView::wheelZoom, this, [this](double notches, QPointF at) {
        if (!viewer_ || !isb1_->hasPage()) return;
        // Three steps in fixed order: the page point is read under the old zoom, drawPane gives
        // the view the new zoom, and only then can keepPagePoint scroll the point back under the
        // pointer.
        const QPointF onPage = isb1_->pagePointAt(at);
        if (!viewer_->PaneWheelZoom(0, notches)) return;
        drawPane();
        isb1_->keepPagePoint(onPage, at);
    });
    connect(isb1_, &PageView::pressed, this, [this](Qt::MouseButton button) {
        if (!viewer_ || button != Qt::LeftButton) return;
        viewer_->PaneMouseDown(0);
        drawPane();
    });
    connect(isb1_, &PageView::released, this, [this](Qt::MouseButton button) {
        // Without a mouse tool a release has nothing to carry out, and the redraw is saved.
        if (!viewer_ || button != Qt::LeftButton || viewer_->FMouseTool == kToolNone) return;
        // This handler does not run inside runCommand, so it has to catch and report a failure of
        // the tool's action itself.
        try {
            viewer_->PaneMouseUp(0);
        } catch (const std::exception& e) {
            showError(e);
        }
        drawViewer();
    });
    connect(isb1_, &PageView::moved, this, [this](Qt::MouseButtons) {
        if (viewer_) viewer_->PaneMouseMove(0);
    });
    connect(isb1_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showPaneMenu(isb1_->mapToGlobal(pos)); });
    const std::pair<const char*, ZoomMode> paneZoom[] = {{"PM501", ZoomMode::zmFitWidth},
                                                         {"PM502", ZoomMode::zmFitHeight},
                                                         {"PM503", ZoomMode::zmFitToPage},
                                                         {"PM504", ZoomMode::zmOriginalSize}};
    for (auto [name, mode] : paneZoom) {
        // mode = mode makes a plain copy, since C++17 does not allow a lambda to capture a
        // structured binding directly.
        connect(paneZoomActions_.at(name), &QAction::triggered, this, [this, mode = mode] {
            if (!viewer_) return;
            viewer_->PaneMenuZoom(mode);
            drawPane();
        });
    }
    connect(mode1_, &QAction::triggered, this, [this] {
        if (!viewer_) return;
        viewer_->mode1Click();
        drawViewer();
    });
    connect(mode2_, &QAction::triggered, this, [this] {
        if (!viewer_) return;
        viewer_->mode2Click();
        drawViewer();
    });
    // clicked() carries no modifier keys, so they are asked for at the moment of the click.
    connect(prePageBtn_, &QToolButton::clicked, this,
            [this] { paging(false, QApplication::keyboardModifiers()); });
    connect(nextPageBtn_, &QToolButton::clicked, this,
            [this] { paging(true, QApplication::keyboardModifiers()); });
    // run is captured by copy: the helper and its argument are long gone when the button is
    // clicked. These commands change the zoom, so the page pane alone is drawn again.
    auto zoom = [this](const char* name, std::function<void(ViewerModel&)> run) {
        connect(speedButtons_.at(name), &QToolButton::clicked, this, [this, run] {
            if (!viewer_) return;
            run(*viewer_);
            drawPane();
        });
    };
    zoom("SpeedButton3", [](ViewerModel& v) { v.SpeedButton3Click(); });
    zoom("SpeedButton17", [](ViewerModel& v) { v.SpeedButton17Click(); });
    zoom("SpeedButton18", [](ViewerModel& v) { v.SpeedButton18Click(); });
    zoom("SpeedButton19", [](ViewerModel& v) { v.SpeedButton19Click(); });
    zoom("SpeedButton20", [](ViewerModel& v) { v.SpeedButton20Click(); });
    zoom("SpeedButton21", [](ViewerModel& v) { v.SpeedButton21Click(); });
    zoom("SpeedButton22", [](ViewerModel& v) { v.SpeedButton22Click(); });
    // Angles count clockwise, so a left turn of 90 degrees is passed as 270.
    connect(speedButtons_.at("SpeedButton14"), &QToolButton::clicked, this, [this] { RotateShownPage(270); });
    connect(speedButtons_.at("SpeedButton15"), &QToolButton::clicked, this, [this] { RotateShownPage(180); });
    connect(speedButtons_.at("SpeedButton16"), &QToolButton::clicked, this, [this] { RotateShownPage(90); });
    for (int i = 0; i < kMouseToolCount; ++i) {
        connect(fc_[static_cast<size_t>(i)], &QToolButton::clicked, this, [this, i] {
            if (!viewer_) return;
            viewer_->FCClick(i);
            drawViewer();
        });
    }
}

// ---- start-up and drawing ----

bool ControlWindow::runStartup() {
    // Both timers are stopped because the start-up can also be asked for directly, before they
    // have fired.
    startupDelay_.stop();
    startupTimer_.stop();
    // A second call does not start again; it only reports whether the control is loaded.
    if (startupDone_) return control_->state() == StartupState::Loaded;
    // Set before Startup(), so that a call arriving while Startup() still runs takes the early
    // return above.
    startupDone_ = true;
    bool loaded = false;
    // A failed start-up is shown and then goes on: the window is drawn and startupFinished(false)
    // is emitted, so a listener gets its answer in both cases.
    try {
        loaded = control_->Startup();
    } catch (const std::exception& e) {
        showError(e);
    }
    ensureViewer();
    refresh();
    // The duplex box needs the source's answer: asked on the worker thread
    // while the window goes on.
    if (loaded) startScannerProbe();
    emit startupFinished(loaded);
    return loaded;
}

void ControlWindow::startScannerProbe() {
    Control::ScannerProbe probe = control_->TakeScannerProbe();
    // An empty function means that there is nothing to ask the scanner.
    if (!probe) return;
    // The work has two halves. probe() talks to the scanner on the worker thread; the function it
    // returns touches the control and a widget and so belongs to the window's thread.
    scannerWork_->post([this, probe] {
        // The result is held by a shared pointer, so copies of the returned function all refer to
        // the same answer.
        auto result = std::make_shared<ScannerProbeResult>(probe());
        return std::function<void()>([this, result] {
            control_->FinishScannerProbe(*result);
            // Only the duplex box: a command may be running (its end draws the rest).
            scanDuplexCB_->setEnabled(control_->view().duplexEnabled);
        });
    });
}

void ControlWindow::showScannerSearch(bool on) {
    scannerSearchLb_->setText(Q(control_->L(kScannerSearchMessage)));
    scannerSearchLb_->setVisible(on);
    scannerSearchBar_->setVisible(on);
    if (on)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

// A command about to open the scanner waits, under the wait panel, until no
// probe or device list runs; the window's events go on meanwhile. False when
// the operator cancels the wait or the window is closing (the probe goes on
// to its end on its own).
bool ControlWindow::awaitScannerWork() {
    // Nothing to wait for: true when the worker is idle, false whenever the window is closing,
    // even if the worker is idle.
    if (!scannerWork_->busy() || closing_) return !closing_;
    op_->showWait(control_->L(kScannerSearchMessage));
    QEventLoop loop;
    bool cancelled = false;
    // The loop is the context object of both connections, so they end with it and cannot write to
    // locals that no longer exist.
    connect(scannerWork_.get(), &ScannerWorker::busyChanged, &loop, [&loop](bool busy) {
        if (!busy) loop.quit();
    });
    connect(wait_, &WaitPanelWidget::cancelPressed, &loop, [&loop, &cancelled] {
        cancelled = true;
        loop.quit();
    });
    // Lets closeEvent end the wait; it is null whenever no wait is running.
    scannerWait_ = &loop;
    // Tested again because the worker may have finished since the first test. Its signal would
    // then be past, and exec() would wait for one that does not come.
    if (scannerWork_->busy() && !closing_) loop.exec();
    scannerWait_ = nullptr;
    op_->hideWait();
    return !closing_ && !cancelled;
}

void ControlWindow::ensureViewer() {
    Session& s = control_->session();
    // Called after the start-up, after each command and before a page is shown; the viewer is made
    // at the first of these calls that finds the store ready, and kept.
    if (viewer_ || !s.StoreReady()) return;
    viewer_ = std::make_unique<ViewerModel>(*s.store, s.scan, op_.get());
    // The session is read when the callback runs, not when it is set. A result is reset only if a
    // tree, a current case node and a store exist at that moment.
    viewer_->OnResetCheckResult = [this] {
        Session& session = control_->session();
        if (session.tree && session.tree->Current.FCaseNode && session.store)
            ResetCheckResult(session.store->CaseDir(session.tree->Current.FCurCaseID),
                             session.tree->Current.FCaseNode);
    };
    // A new model knows no sizes, and no resize event comes just because it was made, so the
    // layout is run by hand before a page is shown.
    layoutViewArea();
    // From here on the session can call ClearPanes and ShowPage on this window; the destructor
    // takes the pointer back.
    control_->session().scanDisplay = this;
    // A selection made by the start-up (the first case in RSCAN, ESCAN, FSCAN).
    if (s.tree && s.tree->Selected) viewer_->ShowTreeSelection(*s.tree);
}

PropertyResult ControlWindow::assignProperty(const std::string& name, const std::string& value) {
    PropertyResult r = control_->SetProperty(name, value);
    // Drawn again after every assignment, whatever the result, since a property can change texts,
    // visibility and enabled states.
    refresh();
    return r;
}

void ControlWindow::refresh() {
    applyView();
    tree_->mirror(control_->session().tree.get());
    drawViewer();
}

void ControlWindow::applyTexts() {
    ApplyFormTexts(this, control_->view().texts);
}

void ControlWindow::applyView() {
    const ControlView& v = control_->view();
    const CommandVisibility& c = v.commands;
    qtTranslations_.use(control_->session().texts.Section());
    // The fixed captions go first, so that the live texts set further down, such as the denial
    // time and the status panels, are the ones that stay.
    applyTexts();
    panel1_->setVisible(c.TopToolbar);
    panel3_->setVisible(c.ScanOptionsRow);
    scanDuplexCB_->setVisible(c.ScanDuplexCB);
    panel18_->setVisible(c.Panel18);
    attFileGB_->setVisible(c.AttFileGB);
    sampleScanBtn_->setVisible(c.SampleScanBtn);
    memoBtn_->setVisible(c.MemoBtn);
    // Offered only in the modes whose upload checks the case.
    checkCaseBtn_->setVisible(c.CheckCaseBtn && RulesOf(control_->session().params).uploadChecksCase);
    newScanBtn_->setVisible(c.NewScanBtn);
    transBtn_->setVisible(c.TransBtn);
    fc6Action_->setVisible(false);
    prtLb_->setVisible(c.PrtLb);
    // The denial-time label shows the hint text in place of its caption.
    denialTimeLb_->setVisible(v.denialTimeVisible);
    if (v.denialTimeVisible) denialTimeLb_->setText(Q(v.denialTimeText));
    for (size_t i = 0; i < statusPanels_.size(); ++i) {
        // The panel's own width, wider when its text needs it (the version
        // with its build description, a long operator name).
        QLabel* l = statusPanels_[i];
        l->setText(Q(v.status[i]));
        // The width is taken anew each time: with a set width of 100 a text needing 130 gets 130,
        // and a later short text brings the panel back to 100.
        l->setFixedWidth(std::max(ControlView::kStatusWidths[i], l->sizeHint().width()));
    }
    scanDuplexCB_->setEnabled(v.duplexEnabled);
    scanDuplexCB_->setChecked(v.duplexChecked);
    scanGrayCB_->setChecked(v.greyChecked);
    cb1_->setChecked(control_->session().scan.ShowSourceUI);
    const ScanSettings& scan = control_->session().scan;
    // Image type and file extension must both match. Grey with ".tif", for example, matches none
    // of the three entries.
    pm301_->setChecked(scan.ImageType == kImageTypeBlackWhite && scan.PageExt == ".tif");
    pm302_->setChecked(scan.ImageType == kImageTypeGrey && scan.PageExt == ".jpg");
    pm303_->setChecked(scan.ImageType == kImageTypeColour && scan.PageExt == ".jpg");
    const SessionParams& p = control_->params();
    panel5_->setVisible(!p.CreditChoiceHidden);
    // The same condition as in setBusy; the two must stay alike, or a refresh during a command
    // would switch the panels on again.
    const bool enabled = !busy_ && !commandRunning_ && !v.disabledForGood;
    panel1_->setEnabled(enabled && v.toolbarEnabled);
    panel2_->setEnabled(enabled && v.mainAreaEnabled);
    // The review button: only for a selected case with an open check result.
    const DocTree* reviewTree = control_->session().tree.get();
    caseHelpBtn_->setVisible(reviewTree && reviewTree->Panel.CheckReviewVisible);
    if (const DocTree* tree = control_->session().tree.get()) {
        const TreePanelState& panel = tree->Panel;
        // The tree's text replaces the third panel's. An empty one does so only with a node
        // selected; without a selection the text from the control's view stays.
        if (!panel.StatusText3.empty() || tree->Selected) statusPanels_[2]->setText(Q(panel.StatusText3));
        // Either source is enough to enable the choice.
        addCredit1RG_->setEnabled(panel.CreditChoiceEnabled || p.CreditChoiceEnabled);
        useOldCaseLb_->setVisible(panel.OldCaseLinkVisible);
        applyEditingView();
    }
    answerMemo_->setPlainText(joined(control_->session().client.AnswerLines()));
}

void ControlWindow::layoutViewArea() {
    // This method and drawViewer call each other: drawViewer comes here without a viewer, and this
    // method goes there with one. The null test on both sides keeps that from running in a circle,
    // so neither may be dropped.
    if (!viewer_) {
        imgp1_->setGeometry(kPaneGap, kPaneGap, panel9_->width() - 2 * kPaneGap,
                            panel9_->height() - 2 * kPaneGap);
        shape1_->hide();
        return;
    }
    // The model turns the panel's size into pane rectangles, and drawViewer reads them back and
    // moves the widgets.
    viewer_->LayoutPanes(panel9_->width(), panel9_->height());
    viewer_->StripViewHeight = strip_->viewport()->height();
    drawViewer();
}

void ControlWindow::drawViewer() {
    if (!viewer_) {
        strip_->setThumbnails(0, {});
        isb1_->clearPage();
        layoutViewArea();
        return;
    }
    panel14_->setVisible(viewer_->StripVisible());
    const PagePane& pane = viewer_->ISB1();
    imgp1_->setGeometry(pane.Panel.Left, pane.Panel.Top, pane.Panel.Width, pane.Panel.Height);
    imgp1_->setVisible(pane.Visible || true);
    const ViewRect& s = viewer_->Shape1;
    shape1_->setGeometry(s.Left, s.Top, s.Width, s.Height);
    shape1_->setVisible(viewer_->Shape1Visible);
    // The frame and the page panel are siblings; lowering the frame keeps it from covering the
    // page.
    shape1_->lower();
    // Qt flips a checkable button by itself when it is clicked. The model decides which tool is
    // active, so all the buttons are set from it.
    for (int i = 0; i < kMouseToolCount; ++i)
        fc_[static_cast<size_t>(i)]->setChecked(viewer_->FMouseTool == i);
    smoothCB_->setChecked(viewer_->SmoothChecked);
    drawStrip();
    drawPane();
}

void ControlWindow::drawStrip() {
    const auto& thumbs = viewer_->Thumbs;
    // Rebuild the strip's widgets only when its thumbnails changed.
    std::vector<QImage> images;
    images.reserve(thumbs.size());
    bool same = strip_->count() == static_cast<int>(thumbs.size());
    std::vector<std::string> files;
    // Each thumbnail is described by its file and picture size, such as "a.tif#120x160". Decoding
    // a picture changes the size part and so the description.
    for (const Thumbnail& t : thumbs)
        files.push_back(t.File.string() + "#" + std::to_string(t.Image.width()) + "x" +
                        std::to_string(t.Image.height()));
    if (same && strip_->property("files").toStringList().size() == static_cast<int>(files.size())) {
        const QStringList old = strip_->property("files").toStringList();
        for (size_t i = 0; i < files.size() && same; ++i) same = old[static_cast<int>(i)] == Q(files[i]);
    } else {
        same = false;
    }
    // The decode count catches what the description misses: a page turned by 180 degrees keeps its
    // name and size. RotateShownPage sets the stored count to -1 to force this branch.
    if (!same || strip_->property("generation").toInt() != viewer_->ThumbnailDecodes()) {
        for (const Thumbnail& t : thumbs) images.push_back(ToQImage(t.Image));
        strip_->setThumbnails(static_cast<int>(thumbs.size()), images);
        QStringList list;
        for (const std::string& f : files) list << Q(f);
        strip_->setProperty("files", list);
        strip_->setProperty("generation", viewer_->ThumbnailDecodes());
    }
    std::vector<bool> marked;
    for (const Thumbnail& t : thumbs) marked.push_back(t.Marked);
    // Markers are set on every call because they are not part of the comparison above; a new
    // selection must show without a rebuild.
    strip_->setMarkers(marked);
    viewer_->StripViewHeight = strip_->viewport()->height();
    if (strip_->scrollY() != viewer_->StripScrollY) strip_->setScrollY(viewer_->StripScrollY);
    loadVisibleThumbnails();
}

// The thumbnails that have come into view get their pictures; each is drawn
// into its panel alone, the rest of the strip stays as it is.
void ControlWindow::loadVisibleThumbnails() {
    // Thumbnail numbers mean the same to strip and model only while both hold equally many. Until
    // drawStrip has brought them in line, nothing is loaded.
    if (!viewer_ || strip_->count() != static_cast<int>(viewer_->Thumbs.size())) return;
    QStringList files = strip_->property("files").toStringList();
    bool changed = false;
    for (int n : viewer_->ThumbnailsInView(strip_->scrollY(), strip_->viewport()->height())) {
        if (!viewer_->LoadThumbnail(n)) continue;
        // Thumbnail numbers start at 1, the lists at 0: number 3 is Thumbs[2] and files[2].
        const Thumbnail& t = viewer_->Thumbs[static_cast<std::size_t>(n - 1)];
        strip_->setThumbnailImage(n, ToQImage(t.Image));
        if (n - 1 < files.size())
            files[n - 1] = Q(t.File.string() + "#" + std::to_string(t.Image.width()) + "x" +
                             std::to_string(t.Image.height()));
        changed = true;
    }
    if (!changed) return;
    // The descriptions and the count are stored just as drawStrip builds them. Otherwise its next
    // comparison would see a difference and rebuild the whole strip for pictures that are already
    // drawn.
    strip_->setProperty("files", files);
    strip_->setProperty("generation", viewer_->ThumbnailDecodes());
}

void ControlWindow::drawPane() {
    if (!viewer_) return;
    const PagePane& pane = viewer_->ISB1();
    const QString file = Q(pane.File.string());
    // The page is converted and handed over only when the path, the size or the address of the
    // pixel data differs from what the view last got. A change of zoom or label therefore does not
    // copy the picture again.
    if (!pane.HasPage()) {
        if (isb1_->hasPage()) isb1_->clearPage();
    } else if (isb1_->file() != file ||
               isb1_->image().size() != QSize(pane.Image.width(), pane.Image.height()) ||
               isb1_->property("version").toULongLong() !=
                   reinterpret_cast<quintptr>(pane.Image.data().data())) {
        isb1_->setPage(ToQImage(pane.Image), file);
        isb1_->setProperty(
            "version", QVariant::fromValue<qulonglong>(reinterpret_cast<quintptr>(pane.Image.data().data())));
    }
    // Zoom, smoothing, label and cursor are not covered by that comparison, so they are set on
    // every call.
    isb1_->setZoom(pane.Zoom, pane.ZoomPercent);
    isb1_->setSmoothing(pane.Smooth);
    lb1_->setText(Q(pane.Label));
    lb1_->setVisible(!pane.Label.empty());
    isb1_->setCursor(pane.MouseTool == kToolNone  ? Qt::ArrowCursor
                     : pane.MouseTool == kToolPan ? Qt::OpenHandCursor
                                                  : Qt::CrossCursor);
}

void ControlWindow::setBusy(bool busy) {
    busy_ = busy;
    const ControlView& v = control_->view();
    // A command can go busy and idle several times. commandRunning_ keeps the panels disabled in
    // between, until runCommand has finished.
    const bool enabled = !busy_ && !commandRunning_ && !v.disabledForGood;
    panel1_->setEnabled(enabled && v.toolbarEnabled);
    panel2_->setEnabled(enabled && v.mainAreaEnabled);
}

// One command at a time: the toolbar and the main area are disabled while it
// runs (pumped window events cannot start another), and any exception ends
// the command with its message after the clean-up.
void ControlWindow::showError(const std::exception& error) {
    const std::string detail = error.what();
    // Logged before anything is shown, so the full text is kept even when the operator sees only
    // the general message.
    control_->session().Log("操作錯誤:" + detail);
    // A message of the system's own (Chinese, no Latin letters) is shown as
    // it is; anything else is internal detail, which only the log keeps.
    const bool own = !detail.empty() && std::none_of(detail.begin(), detail.end(), [](char c) {
        // Compares bytes with the two ASCII ranges. The UTF-8 bytes of Chinese text lie outside
        // both, whether char is signed or not. A text such as "stoi" is therefore internal, and so
        // is an empty one.
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    op_->message(own ? detail : control_->L(kInternalErrorMessage));
}

void ControlWindow::runCommand(const std::function<void()>& command) {
    // A command asked for while another runs is dropped, not kept for later.
    if (commandRunning_) return;
    commandRunning_ = true;
    // Passes the present value on purpose: the call works out the enabled state again, now that
    // commandRunning_ is set.
    setBusy(busy_);
    try {
        command();
    } catch (const std::exception& e) {
        // The command may have failed with the wait panel up; it is taken down before the message
        // appears.
        control_->WaitPanel(false, false);
        showError(e);
    }
    // Cleared before refresh(), because applyView reads it; the other way round the panels would
    // stay disabled after the command.
    commandRunning_ = false;
    // The command may have made the store ready, and then the viewer can be made before the
    // redraw.
    ensureViewer();
    refresh();
}

// ---- commands ----

void ControlWindow::NewScanBtnClick() {
    runCommand([this] {
        qs::NewScanBtnClick(*control_);
        afterTreeChange();
    });
}

void ControlWindow::SelectScanBtnClick() {
    runCommand([this] {
        // The device list is made on the worker thread (after a probe still
        // running); the chooser opens when it is there.
        if (!awaitScannerWork()) return;
        // Shared with the worker: if the operator cancels the wait, this method returns while the
        // task may still be writing the list.
        auto sources = std::make_shared<std::vector<ScanSource>>();
        // The task is fetched here, on the window's thread, and only carried out on the worker.
        scannerWork_->post([task = control_->ScanSourceListTask(), sources] {
            *sources = task();
            // Nothing is left to do for the window; the second wait below notices that the list is
            // finished.
            return std::function<void()>();
        });
        // A false result means cancelled or closing, and the list may then be incomplete, so it is
        // not read.
        if (!awaitScannerWork()) return;
        qs::ChooseScanSource(*control_, *sources);
    });
}

void ControlWindow::OptionBtnClick() {
    runCommand([this] { qs::OptionBtnClick(*control_); });
}

void ControlWindow::TreeView1Click(TreeNode* node) {
    if (commandRunning_) return;
    runCommand([this, node] {
        control_->TreeView1Click(node);
        afterTreeChange();
    });
}

void ControlWindow::afterTreeChange() {
    // The viewer comes first, since the change may have made the store ready; then the tree widget
    // follows the session's tree, and the viewer shows what is selected there.
    ensureViewer();
    Session& s = control_->session();
    tree_->mirror(s.tree.get());
    if (viewer_ && s.tree) viewer_->ShowTreeSelection(*s.tree);
}

void ControlWindow::SelectThumbnail(int n, Qt::KeyboardModifiers modifiers) {
    if (!viewer_) return;
    viewer_->SelectThumbnail(n, modsOf(modifiers));
    drawViewer();
    // Up and Down page through the strip while the hidden edit box has the focus.
    edit1_->setFocus(Qt::OtherFocusReason);
}

void ControlWindow::paging(bool next, Qt::KeyboardModifiers modifiers) {
    if (!viewer_) return;
    // The operator may have scrolled or resized the strip since the last draw. The model pages
    // from its own copies, so they are refreshed first; drawViewer then puts the model's new
    // position back into the strip.
    viewer_->StripScrollY = strip_->scrollY();
    viewer_->StripViewHeight = strip_->viewport()->height();
    if (next)
        viewer_->NextPageBtnClick(modsOf(modifiers));
    else
        viewer_->PrePageBtnClick(modsOf(modifiers));
    drawViewer();
}

void ControlWindow::RotateShownPage(int degreesClockwise) {
    if (!viewer_) return;
    // Rotating may fail, for example on writing the file. The error is shown and the viewer is
    // still drawn again, so the screen matches the model.
    try {
        viewer_->RotateShownPage(degreesClockwise);
    } catch (const std::exception& e) {
        showError(e);
    }
    strip_->setProperty("generation", -1);  // the rotated thumbnail is drawn again
    drawViewer();
}

void ControlWindow::showPaneMenu(const QPoint& global) {
    // The model decides whether the pane has a menu; without one the right click does nothing.
    if (!viewer_ || !viewer_->PaneMenuVisible()) return;
    popupMenu5_->popup(global);
}

void ControlWindow::showTreeMenu(TreeNode*, const QPoint& global) {
    prepareTreeMenu();
    // A menu without a visible item shows nothing.
    for (QAction* a : popupMenu1_->actions())
        if (a->isVisible() && !a->isSeparator()) {
            popupMenu1_->popup(global);
            return;
        }
}

// ---- ScanDisplay ----

void ControlWindow::ClearPanes() {
    if (!viewer_) return;
    viewer_->ClearFrom(1);
    drawViewer();
}

void ControlWindow::ShowPage(const std::filesystem::path& file, Smoothing smoothing) {
    // A page can arrive before any command has ended, so the viewer is made here if the store
    // allows it; without a store the page is not shown.
    ensureViewer();
    if (!viewer_) return;
    const int pane = viewer_->ViewPageBox();
    if (viewer_->LoadPane(pane, file)) {
        viewer_->SetZoom(pane, ZoomMode::zmFitToPage);
        // Unchanged leaves the pane with the smoothing it had before.
        if (smoothing != Smoothing::Unchanged)
            viewer_->Panes[static_cast<size_t>(pane)].Smooth = smoothing == Smoothing::On;
    }
    drawPane();
    // Pages arrive while a command is running. repaint() draws at once, whereas update() would
    // wait for the event loop and the page might not be seen.
    isb1_->viewport()->repaint();
}

// ---- diagnostics ----

void ControlWindow::toggleDiagnostics() {
    diagnosticsVisible_ = !diagnosticsVisible_;
    diagPanel_->setVisible(diagnosticsVisible_);
    answerMemo_->setPlainText(joined(control_->session().client.AnswerLines()));
}

void ControlWindow::diagnosticParams() {
    const SessionParams& p = control_->params();
    op_->message(PropertiesDiagnosticText(p));
    op_->message(SettingsDiagnosticText(p));
    Session& s = control_->session();
    if (s.tree) {
        // Besides showing the two texts, the button builds the tree anew. The tree widget and the
        // viewer still stand on the old state and have to follow.
        s.tree->BuildTree();
        afterTreeChange();
        refresh();
    }
}

void ControlWindow::diagnosticLists() {
    const RefTables& t = control_->session().tables;
    std::string rules = "OMRErrInfo=";
    // One line per rule in the form "True,False,message,modes", where the two flags are shown in
    // list and ignorable.
    for (const OMRRule& r : t.OMRErrInfo)
        rules += std::string(r.ShowInList ? "True" : "False") + "," + (r.Ignorable ? "True" : "False") + "," +
                 r.Message + "," + r.Modes + "\n\r";
    op_->message(rules);
    auto lines = [](const std::vector<std::string>& l) {
        std::string out;
        for (const std::string& line : l) out += line + "\n";
        return out;
    };
    op_->message("Doc_Inf_List=" + lines(t.Doc_Inf_List.Lines()));
    op_->message("DM_FORM_INF_List=" + lines(t.DM_FORM_INF_List.Lines()));
    op_->message("FORM_INF_List=" + lines(t.FORM_INF_List.Lines()));
    op_->message("CHECK_RULE_INF_List=" + lines(t.CHECK_RULE_INF_List.Lines()));
    op_->message("MEMO_INF_List=" + lines(t.MEMO_INF_List.Lines()));
    op_->message("WORK_INF_List=" + lines(t.WORK_INF_List.Lines()));
    op_->message("LASTEST_FORM_INF_List=" + lines(t.LASTEST_FORM_INF_List.Lines()));
    op_->message("SampleFormIDList=" + lines(t.SampleFormIDList));
    // Without a store the heading is shown with an empty list.
    op_->message("ExistImgList=" + lines(control_->session().store ? control_->session().store->ExistImgList()
                                                                   : std::vector<std::string>{}));
    op_->message("LastInitFormidList=" + lines(control_->session().LastInitFormidList));
    op_->message("IN_WH_DocNoList=" + lines(t.IN_WH_DocNoList));
}

// ---- events ----

void ControlWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again when the window is hidden and shown, but the activation and the
    // start-up belong to the first one.
    if (!shownOnce_) {
        shownOnce_ = true;
        // Click activation, then the start-up about a second later: the page
        // has assigned its properties by then.
        activateWindow();
        // Skipped when runStartup has already been called directly or the start-up is being held.
        if (!startupDone_ && !startupHeld_) startupDelay_.start();
    }
}

void ControlWindow::closeEvent(QCloseEvent* event) {
    // Nothing the control still waits for from the service is wanted now.
    control_->Abandon();
    if (commandRunning_) {
        // A command is still running in the pumped loop: the control goes
        // when it has finished. One waiting for the scanner gives up.
        closing_ = true;
        if (scannerWait_ != nullptr) scannerWait_->quit();
        event->ignore();
        // Closing is tried again every 200 ms until the command has ended. With this window as the
        // context, the call is dropped if the window is destroyed first.
        QTimer::singleShot(200, this, &QWidget::close);
        return;
    }
    // The operator closing the window himself is asked first when cases
    // holding pages nobody delivered would go to the recovery folder; he may
    // go back. A close from the page or the browser is not asked: the cases
    // go to the recovery folder as the control ends.
    if (event->spontaneous() && !control_->ConfirmEnd()) {
        event->ignore();
        return;
    }
    // Emitted after both early returns, so it is not sent for a close that was put off or taken
    // back.
    emit formEvent("OnDestroy", {});
    QWidget::closeEvent(event);
}

bool ControlWindow::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowActivate:
            emit formEvent("OnActivate", {});
            break;
        case QEvent::WindowDeactivate:
            emit formEvent("OnDeactivate", {});
            break;
        case QEvent::Enter:
            emit formEvent("OnMouseEnter", {});
            break;
        case QEvent::Leave:
            emit formEvent("OnMouseLeave", {});
            break;
        default:
            break;
    }
    // The switch only reports. Every event still goes on to QWidget, which calls the handlers such
    // as closeEvent and keyPressEvent.
    return QWidget::event(event);
}

// One chain serves all the watched widgets, and the first branch that fits is taken. The order
// counts for the strip: Delete and Undo have to be tested before the general key branch, which
// would otherwise take them. Returning true stops the event; falling through to the end lets the
// widget handle it as well.
bool ControlWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter) {
        // Balloon tip of a bitmap button: one at a time, replaced when the
        // pointer moves to another button, and shown again on the same
        // button once the earlier tip has faded.
        auto* w = qobject_cast<QWidget*>(watched);
        // Watched widgets without a hint, such as the status bar, give an invalid value and are
        // passed over.
        const QVariant hint = w ? w->property("hint") : QVariant();
        if (w && hint.isValid() && (balloonOwner_ != w || !QToolTip::isVisible())) {
            QToolTip::hideText();
            balloonOwner_ = w;
            if (!hint.toString().isEmpty())
                QToolTip::showText(w->mapToGlobal(QPoint(w->width() / 2, w->height())), hint.toString(), w);
        }
    } else if (event->type() == QEvent::Leave && watched == balloonOwner_) {
        QToolTip::hideText();
        balloonOwner_ = nullptr;
    } else if (event->type() == QEvent::ToolTip && watched->property("hint").isValid()) {
        return true;  // the balloon tip above is the button's tip
    } else if (event->type() == QEvent::MouseButtonDblClick &&
               (watched == statusBar_ || watched->parent() == statusBar_)) {
        toggleDiagnostics();
        return true;
    } else if (event->type() == QEvent::Resize && watched == panel9_) {
        // Does not return true, so the panel still handles its own resize.
        layoutViewArea();
    } else if (event->type() == QEvent::KeyPress && (watched == tree_ || watched == strip_) &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        deleteKey(watched == tree_);
        return true;
    } else if (event->type() == QEvent::KeyPress && (watched == tree_ || watched == strip_) &&
               static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo)) {
        undoKey();
        return true;
    } else if (event->type() == QEvent::KeyPress && (watched == edit1_ || watched == strip_)) {
        // Up and Down page through the thumbnails, from the hidden edit box
        // as from the strip itself.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            if (viewer_) {
                viewer_->StripScrollY = strip_->scrollY();
                viewer_->ArrowKey(key->key() == Qt::Key_Up, true, modsOf(key->modifiers()));
                drawViewer();
            }
            // The arrows are taken even without a viewer, so that the strip does not scroll by
            // itself.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Ctrl+Z: the last reorder of pages undone, through the control.
void ControlWindow::undoKey() {
    // Run as a command, so the key does nothing while another command is at work.
    runCommand([this] {
        control_->UndoLastPageChange();
        afterTreeChange();
    });
}

void ControlWindow::keyPressEvent(QKeyEvent* event) {
    QString key = event->text();
    // Keys that produce no text, such as the arrows or F1, send an empty string.
    emit formEvent("OnKeyPress", key.left(1));
    // Undo pressed in the tree or the strip is taken by eventFilter; this serves the keys that
    // reach the window itself.
    if (event->matches(QKeySequence::Undo)) {
        undoKey();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ControlWindow::mousePressEvent(QMouseEvent* event) {
    // A child widget that accepts a press keeps it, so this reports presses on places that let
    // them through.
    emit formEvent("OnClick", {});
    QWidget::mousePressEvent(event);
}

void ControlWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    emit formEvent("OnDblClick", {});
    QWidget::mouseDoubleClickEvent(event);
}

void ControlWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Connected slots run inside the paint event, so they must not call repaint() on this window,
    // which would start painting again from within.
    emit formEvent("OnPaint", {});
}

}  // namespace qs::ui
