// The window against the reference case service (demo work type) and the
// folder scanner source with the demo batch: start-up, a new scan, the tree
// and its mouse, thumbnails and the page pane, Shift and Ctrl selection, a
// rotation written to the file, the settings dialog and the wait panel.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "imaging/image_file.h"
#include "integration/support/case_service.h"
#include "integration/support/files.h"
#include "integration/support/vsftpd.h"
#include "service/wob_ftp.h"
#include "store/case_files.h"
#include "store/page_name.h"
#include "ui/control_window.h"
#include "ui/doc_tree_view.h"
#include "ui/message_boxes.h"
#include "ui/page_view.h"
#include "ui/patch_dlg.h"
#include "ui/thumbnail_strip.h"
#include "ui/wait_panel_widget.h"

namespace fs = std::filesystem;
using qs::testing::CaseService;
using qs::testing::TempDir;

// All tests share one window, and QTest runs the slots in the order declared here. Later tests
// build on what earlier ones leave: newScanBuildsCasesFromBarcodes makes the cases that the others
// select, thumbnailClickShowsItsPage opens the page that the wheel and selection tests use. A test
// moved forward or run alone may therefore find no case or page. Tests that change the size,
// language, resolution or diagnostics view put them back at their end.
class WindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void startupShowsTheForm();
    void newScanBuildsCasesFromBarcodes();
    void treeMouseSelectsAndArmsTheMenu();
    void thumbnailClickShowsItsPage();
    void wheelScrollsThePageOneToOneAndCtrlZoomsAboutThePointer();
    void shiftAndCtrlSelection();
    void rotationWritesTheFile();
    void settingsDialogRoundTrip();
    void lateImgdpiIsTheDefaultOfTheBlackWhiteItemAndTheDefaultButton();
    void ftpsTracePaneShowsTheLastSessionWithThePasswordMasked();
    void waitPanelAnimatesAndDisables();
    void balloonTipsAndLanguageChange();
    void diagnosticsToggleAndMaskCredentials();
    void layoutAtNarrowWidthKeepsEveryCommand();
    void refusedUploadSaysOneThingInChinese();
    void checkButtonChecksTheSelectedCase();
    void largeCaseShowsEveryPageAsItScrollsIntoView();

  private:
    QTreeWidgetItem* caseItem(const QString& caseId);
    void clickItem(QTreeWidgetItem* item, Qt::MouseButton button = Qt::LeftButton);
    QStringList takeMessages();

    std::unique_ptr<TempDir> tmp_;
    CaseService service_;
    fs::path pages_;
    std::unique_ptr<qs::ui::ControlWindow> window_;
    QTimer boxCloser_;
    QStringList messages_;
};

// Sets up, in order, the case service, the pages to scan, the answering of message boxes and the
// window. A failure here makes QTest skip all the tests, so they need not check for the window
// themselves.
void WindowTest::initTestCase() {
    tmp_ = std::make_unique<TempDir>("qs-ui");
    const fs::path data = tmp_->path() / "data";
    // The service works on a copy, so cases and uploads of a run do not change the demo data in
    // the source tree.
    fs::copy(fs::path(QS_SOURCE_DIR) / "tools/case-service/demo", data, fs::copy_options::recursive);
    std::string error;
    QVERIFY2(service_.start({data, {}, {}, false}, error), error.c_str());

    pages_ = tmp_->path() / "pages";
    std::string output;
    // The tool writes the demo batch into pages_, which the folder scanner source reads later. Its
    // output is kept only to explain a failing exit code.
    const int rc = qs::testing::RunProgram(
        {std::string(QS_BIN_DIR) + "/qorvascan-tool", "scanpages", pages_.string()}, output);
    QVERIFY2(rc == 0, output.c_str());

    // Has to be in place before the window can show a box: a modal box blocks the test until
    // someone answers it. The texts are collected in messages_, where takeMessages() gets them.
    qs::testing::AnswerMessageBoxes(boxCloser_, this, messages_);

    qs::ControlOptions options;
    // An own data folder under the temporary one gives the window an empty store, which the first
    // test's "共0筆共0頁" relies on. largeCaseShowsEveryPageAsItScrollsIntoView builds its case path
    // from this same folder.
    options.appDataDir = tmp_->path() / "app";
    options.scannerSource = "folder:" + pages_.string();
    window_ = std::make_unique<qs::ui::ControlWindow>(std::move(options));
    const std::pair<const char*, std::string> props[] = {
        {"url", service_.baseUrl()}, {"mode", "nscan"},      {"modename", "新件"},   {"work_no", "DEMO"},
        {"userunit", "U01"},         {"username", "王小明"}, {"casenolength", "16"},
    };
    // The properties are assigned before the window is shown, as the start-up works with them.
    // Checking each result names a refused property here instead of leaving a start-up that fails
    // later.
    for (const auto& [name, value] : props) QVERIFY(window_->assignProperty(name, value).ok);
}

// The window goes first, while its service still answers, and the folder last, as both keep their
// files in it.
void WindowTest::cleanupTestCase() {
    window_.reset();
    service_.stop();
    tmp_.reset();
}

// Hands over the collected box texts and empties the list. Called before an action it drops what
// came earlier; called after it, it returns just what the action showed. A test that expects no
// box compares with an empty list.
QStringList WindowTest::takeMessages() {
    QStringList out = messages_;
    messages_.clear();
    return out;
}

// Finds a case by the start of its label. The "-" after the number is part of the comparison, so
// an id does not match a longer one that begins with it. Returns null without a root or a matching
// case. Tests ask again after a selection or rebuild instead of keeping the old item.
QTreeWidgetItem* WindowTest::caseItem(const QString& caseId) {
    QTreeWidgetItem* root = window_->treeView()->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
        if (root->child(i)->text(0).startsWith(caseId + "-")) return root->child(i);
    return nullptr;
}

// The item is scrolled into view first, because visualItemRect gives viewport coordinates and the
// centre of an item out of view would lie outside the area that takes the click.
void WindowTest::clickItem(QTreeWidgetItem* item, Qt::MouseButton button) {
    qs::ui::DocTreeView* tree = window_->treeView();
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), button, Qt::NoModifier, tree->visualItemRect(item).center());
}

void WindowTest::startupShowsTheForm() {
    // The layout test returns to this same size at its end.
    QCOMPARE(window_->size(), QSize(950, 618));
    QCOMPARE(window_->objectName(), QString("VT_QORVAScanX"));
    // The spy is connected before show(), so the signal cannot be missed however early the
    // start-up ends.
    QSignalSpy finished(window_.get(), &qs::ui::ControlWindow::startupFinished);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // The start-up runs from its timer about a second after the window appears.
    QVERIFY(finished.wait(20000));
    // The first argument of the first signal tells whether the start-up succeeded; its mere
    // arrival would not.
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(takeMessages(), QStringList());

    auto* status2 = window_->findChild<QLabel*>("StatusPanel2");
    QCOMPARE(status2->text(), QString("登入人員:王小明"));
    auto* version = window_->findChild<QLabel*>("StatusPanel1");
    QVERIFY(version->text().startsWith("Ver"));
    // The whole version shows, however long its build description.
    QTRY_VERIFY(version->contentsRect().width() >= version->fontMetrics().horizontalAdvance(version->text()));
    // The version label beside it grows with its text, and this panel must not give up width for
    // it.
    QCOMPARE(status2->width(), 180);
    auto* denial = window_->findChild<QLabel*>("DenialTimeLb");
    QVERIFY(denial->isVisible());
    QCOMPARE(denial->text(), QString("15:30:00 以後上傳之案件,以次一營業日收件"));
    // Bitmap buttons take their hints from the language file.
    auto* newScan = window_->findChild<QToolButton*>("NewScanBtn");
    // The hint is a property of its own, not the button's toolTip; balloonTipsAndLanguageChange
    // checks how it is shown.
    QCOMPARE(newScan->property("hint").toString(), QString("新掃描"));
    QCOMPARE(window_->findChild<QCheckBox*>("ScanGrayCB")->text(), QString("灰階掃描"));
    // NSCAN shows the old-case row and the PDF box.
    QVERIFY(window_->findChild<QWidget*>("Panel18")->isVisible());
    QVERIFY(window_->findChild<QWidget*>("AttFileGB")->isVisible());
    QVERIFY(!window_->findChild<QWidget*>("SampleScanBtn")->isVisible());
    // The tree shows the root of an empty store.
    QCOMPARE(window_->treeView()->topLevelItemCount(), 1);
    QCOMPARE(window_->treeView()->topLevelItem(0)->text(0), QString("新件-共0筆共0頁"));
    // Panel1 is disabled while the window is busy, so this also shows that the start-up has let it
    // go again.
    QVERIFY(window_->findChild<QWidget*>("Panel1")->isEnabled());
    QVERIFY(window_->viewer() != nullptr);
}

void WindowTest::newScanBuildsCasesFromBarcodes() {
    // The whole scan runs inside this click. The results can be checked on the next lines without
    // waiting.
    QTest::mouseClick(window_->findChild<QToolButton*>("NewScanBtn"), Qt::LeftButton);
    QCOMPARE(takeMessages(), QStringList());
    QTreeWidgetItem* root = window_->treeView()->topLevelItem(0);
    QVERIFY(root);
    QVERIFY2(root->text(0).startsWith("新件-共5筆"), qPrintable(root->text(0)));
    QVERIFY(caseItem("DEMO000000000001"));
    QVERIFY(caseItem("DEMO000000000002"));
    // A case without a number of its own gets a running one. refusedUploadSaysOneThingInChinese
    // needs this case to stay in the store.
    QVERIFY(caseItem("未配號0001"));
    // The status bar ends with the scan's summary.
    QVERIFY2(window_->scanStatusLabel()->text().startsWith("掃描完成:案件 5 件,影像 31 頁"),
             qPrintable(window_->scanStatusLabel()->text()));
    // The case image of a new case and the root's image.
    QCOMPARE(root->data(0, Qt::UserRole + 2).toInt(), 0);
    QVERIFY(!root->icon(0).isNull());
    QVERIFY(window_->findChild<QWidget*>("Panel1")->isEnabled());
}

void WindowTest::treeMouseSelectsAndArmsTheMenu() {
    qs::ui::DocTreeView* tree = window_->treeView();
    QTreeWidgetItem* item = caseItem("DEMO000000000002");
    QVERIFY(item);
    tree->scrollToItem(item);
    // Taken after the scrolling, as scrolling changes the item's rectangle.
    const QPoint at = tree->visualItemRect(item).center();
    // Press and release are sent apart because the armed state exists only between them. The press
    // alone already has to make the item current, so the menu acts on the case under the pointer
    // and not on the one selected before.
    QTest::mousePress(tree->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QVERIFY(tree->menuArmed());
    QCOMPARE(tree->currentItem(), item);
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QVERIFY(!tree->menuArmed());
    // The release opens the tree's menu for the case.
    QTRY_VERIFY(window_->treeMenu()->isVisible());
    // An open menu is a popup and would catch the mouse events of the steps that follow.
    window_->treeMenu()->close();
    const qs::DocTree& model = *window_->control().session().tree;
    // The selection has to reach the document tree model as well, since the commands work on the
    // model's current case and not on the widget's item.
    QCOMPARE(QString::fromStdString(model.Current.FCurCaseID), QString("DEMO000000000002"));
    // Selecting a case expands it with its documents.
    item = caseItem("DEMO000000000002");
    // The item was looked up again just before, so this reads the tree as it is after the
    // selection.
    QVERIFY(item->isExpanded());
    QVERIFY(item->childCount() >= 1);
    // The pointer entering the tree gives it the focus.
    window_->findChild<QWidget*>("NewScanBtn")->setFocus();
    // The focus was put on a button first; otherwise the tree might have had it already and the
    // check would prove nothing. The event is sent directly, without moving the real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(tree, &enter);
    QVERIFY(tree->hasFocus());
}

void WindowTest::thumbnailClickShowsItsPage() {
    QTreeWidgetItem* item = caseItem("DEMO000000000001");
    QVERIFY(item);
    clickItem(item);
    qs::ViewerModel* viewer = window_->viewer();
    QVERIFY(viewer);
    qs::ui::ThumbnailStrip* strip = window_->thumbnailStrip();
    // Thumbs counts from 0, while the strip's panels and FCurThumb count from 1: a click on
    // panel(2) shows Thumbs[1] and sets FCurThumb to 2.
    const int pages = static_cast<int>(viewer->Thumbs.size());
    // At least four pages are needed here because shiftAndCtrlSelection checks that panel 4 stays
    // unmarked.
    QVERIFY2(pages >= 4, qPrintable(QString::number(pages)));
    QCOMPARE(strip->count(), pages);
    // The first page is shown at once.
    QCOMPARE(window_->pageView()->file().toStdString(), viewer->Thumbs[0].File.string());
    QVERIFY(window_->pageView()->hasPage());
    QVERIFY(strip->marked(1));

    // The point only has to lie inside the panel; panels are clicked at this same point
    // throughout.
    QTest::mouseClick(strip->panel(2), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QCOMPARE(window_->pageView()->file().toStdString(), viewer->Thumbs[1].File.string());
    QVERIFY(strip->marked(2));
    QVERIFY(!strip->marked(1));
    QCOMPARE(viewer->FCurThumb, 2);
}

void WindowTest::wheelScrollsThePageOneToOneAndCtrlZoomsAboutThePointer() {
    qs::ui::PageView* pane = window_->pageView();
    QVERIFY(pane->hasPage());
    QTest::mouseClick(window_->findChild<QToolButton*>("SpeedButton19"), Qt::LeftButton);  // 1:1
    QCOMPARE(pane->scale(), 1.0);
    // The steps below go four notches down. Without enough page below the viewport the scroll
    // would stop at the end, and the positions would be wrong for a reason that has nothing to do
    // with the wheel.
    QVERIFY(pane->image().height() > pane->viewport()->height() + 500);
    pane->setScroll(0, 0);
    const QPointF at(pane->viewport()->width() / 2.0, pane->viewport()->height() / 2.0);
    // A device may report pixels, an angle or both. The two are separate arguments so that the
    // table below can send a pixel step together with its angle and see that only the pixels
    // count.
    auto wheel = [&](QPoint pixels, QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWheelEvent e(at, pane->viewport()->mapToGlobal(at), pixels, angle, Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(pane->viewport(), &e);
    };
    const int notch = QApplication::wheelScrollLines() * qs::ui::kWheelLinePixels;
    // A notch scrolls the standard lines, a fast wheel two notches' worth, a
    // device that reports pixels exactly those, fractions of a notch add up.
    const std::tuple<QPoint, QPoint, Qt::KeyboardModifiers, QPoint> steps[] = {
        {{}, {0, -120}, Qt::NoModifier, {0, notch}},
        {{}, {0, -240}, Qt::NoModifier, {0, 3 * notch}},
        {{0, -7}, {0, -15}, Qt::NoModifier, {0, 3 * notch + 7}},
        {{0, 7}, {0, 15}, Qt::NoModifier, {0, 3 * notch}},
        {{}, {0, -60}, Qt::NoModifier, {0, 3 * notch + notch / 2}},
        {{}, {0, -60}, Qt::NoModifier, {0, 4 * notch}},
        {{}, {0, -120}, Qt::ShiftModifier, {notch, 4 * notch}},
    };
    // The expected values are absolute positions, so each step builds on the one before: 1 notch,
    // then 2 more make 3, 7 pixels down and 7 back stay at 3, two half notches make 4. With a
    // notch of 75 pixels the first half gives 37 and the second has to bring it to exactly 75, so
    // the lost fraction must be carried over. The Shift step then moves one notch sideways and
    // leaves the vertical position alone.
    for (const auto& [pixels, angle, mods, expected] : steps) {
        wheel(pixels, angle, mods);
        QCOMPARE(pane->scrollPosition(), expected);
    }

    // Ctrl zooms out about the pointer: the page point under it stays.
    const QPointF under = pane->pagePointAt(at);
    wheel({}, {0, -120}, Qt::ControlModifier);
    QCOMPARE(window_->viewer()->ISB1().Zoom, qs::ZoomMode::zmPercent);
    // One notch takes 10 off the percentage, from 100 to 90, and the zoom mode changes to a
    // percentage with it.
    QCOMPARE(window_->viewer()->ISB1().ZoomPercent, 90.0);
    QCOMPARE(pane->scale(), 0.9);
    // The scroll position is in whole pixels, so the point cannot stay exactly. One screen pixel
    // at 0.9 is about 1.11 page pixels; off by one on both axes makes 2.22, just under the limit.
    QVERIFY2((pane->pagePointAt(at) - under).manhattanLength() < 2.5,
             qPrintable(QString("%1,%2").arg(pane->pagePointAt(at).x()).arg(pane->pagePointAt(at).y())));
    // 1:1 is the largest zoom.
    wheel({}, {0, 240}, Qt::ControlModifier);
    // Two notches in from 90 would give 110; the zoom is held at 100.
    QCOMPARE(window_->viewer()->ISB1().ZoomPercent, 100.0);

    // The strip follows the wheel the same way.
    qs::ui::ThumbnailStrip* strip = window_->thumbnailStrip();
    strip->setScrollY(0);
    // The strip needs more than one notch of travel, or the position checked below could be its
    // end and not the wheel's step.
    QVERIFY(strip->verticalScrollBar()->maximum() > notch);
    const QPointF inStrip(20, 20);
    QWheelEvent turn(inStrip, strip->viewport()->mapToGlobal(inStrip), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->viewport(), &turn);
    QCOMPARE(strip->scrollY(), notch);
    // The model keeps the strip's position too and has to follow a scroll that starts in the
    // widget.
    QCOMPARE(window_->viewer()->StripScrollY, notch);
    QTest::mouseClick(window_->findChild<QToolButton*>("SpeedButton20"), Qt::LeftButton);
}

void WindowTest::shiftAndCtrlSelection() {
    qs::ui::ThumbnailStrip* strip = window_->thumbnailStrip();
    QVERIFY(strip->count() >= 4);
    // The plain click sets the start of the range and clears earlier marks; the Shift click then
    // marks everything from 1 to 3.
    QTest::mouseClick(strip->panel(1), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseClick(strip->panel(3), Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 20));
    QVERIFY(strip->marked(1) && strip->marked(2) && strip->marked(3));
    QVERIFY(!strip->marked(4));
    QCOMPARE(window_->viewer()->FSelectedPages.size(), std::size_t{3});
    // The current page is the one clicked last, here the end of the range.
    QCOMPARE(window_->viewer()->FCurThumb, 3);
    // Ctrl toggles a single page. Page 2 loses its mark, so two of the three stay selected, yet it
    // still counts as the page clicked last.
    QTest::mouseClick(strip->panel(2), Qt::LeftButton, Qt::ControlModifier, QPoint(20, 20));
    QVERIFY(!strip->marked(2));
    QVERIFY(strip->marked(1) && strip->marked(3));
    QCOMPARE(window_->viewer()->FSelectedPages.size(), std::size_t{2});
    // Next from the last-clicked thumbnail moves on by one.
    QTest::mouseClick(window_->findChild<QToolButton*>("NextPageBtn"), Qt::LeftButton);
    // Although 3 was the value before, it is a new result: the Ctrl click moved to 2, and 2 + 1 is
    // 3. Counting on from the end of the range would have given 4.
    QCOMPARE(window_->viewer()->FCurThumb, 3);
}

void WindowTest::rotationWritesTheFile() {
    qs::ui::ThumbnailStrip* strip = window_->thumbnailStrip();
    QTest::mouseClick(strip->panel(1), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    // The path comes from the pane, so the test reads exactly the file whose page is shown.
    const fs::path file = window_->pageView()->file().toStdString();
    // Loaded before the click, because the rotation overwrites this file.
    const qs::PageImage before = qs::loadImage(file);
    QTest::mouseClick(window_->findChild<QToolButton*>("SpeedButton16"), Qt::LeftButton);
    QCOMPARE(takeMessages(), QStringList());
    const qs::PageImage after = qs::loadImage(file);
    // Width and height change places only with a quarter turn; a half turn or an unchanged file
    // would fail for any page that is not square. The file stays turned for the tests that follow.
    QCOMPARE(after.width(), before.height());
    QCOMPARE(after.height(), before.width());
    QCOMPARE(after.format(), before.format());
    // The pane and the thumbnail show the turned page.
    QCOMPARE(window_->pageView()->image().width(), before.height());
    const qs::Thumbnail& thumb = window_->viewer()->Thumbs[0];
    // Wider than high proves a new thumbnail, given that the page stood upright before. Thumbs[0]
    // belongs to panel(1), which was clicked above.
    QVERIFY(thumb.Image.width() > thumb.Image.height());
}

// The dialog is modal, so the click that opens it returns only after it has closed. Whatever is to
// happen inside is set up before that click, on a timer that fires in the dialog's own event loop.
void WindowTest::settingsDialogRoundTrip() {
    qs::Session& s = window_->control().session();
    // The test starts from the switched-on state; the click in the dialog toggles the box and
    // would otherwise turn it on.
    QVERIFY(s.scan.BlankDelete);
    bool sawDialog = false;
    QTimer::singleShot(300, this, [&] {
        auto* dialog = window_->findChild<qs::ui::TPatchDlg*>("PatchDlg");
        if (!dialog) return;
        sawDialog = true;
        QCOMPARE(dialog->windowTitle(), QString("空白頁設定"));
        auto* blank = dialog->findChild<QCheckBox*>("BlankuseCB");
        QVERIFY(blank->isChecked());
        QTest::mouseClick(blank, Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>("OkBt"), Qt::LeftButton);
    });
    QTest::mouseClick(window_->findChild<QToolButton*>("OptionBtn"), Qt::LeftButton);
    // Without this flag a dialog that did not appear would go unnoticed, since the timer's
    // function then just returns.
    QVERIFY(sawDialog);
    QVERIFY(!s.scan.BlankDelete);
    // The setting has to reach the file as well as the session, so that it is still there after
    // the next start.
    std::ifstream in(s.folders.UnitFolder / "FBScan.ini", std::ios::binary);
    const std::string ini((std::istreambuf_iterator<char>(in)), {});
    QVERIFY2(ini.find("[DeviceDelete]") != std::string::npos && ini.find("Mode=0") != std::string::npos,
             ini.c_str());

    // Cancel takes nothing over.
    sawDialog = false;
    QTimer::singleShot(300, this, [&] {
        auto* dialog = window_->findChild<qs::ui::TPatchDlg*>("PatchDlg");
        if (!dialog) return;
        sawDialog = true;
        // The dialog opened for the second time has to show the value saved the first time. The
        // box is then ticked and the dialog cancelled, so a value taken over by mistake would show
        // as true below.
        QVERIFY(!dialog->findChild<QCheckBox*>("BlankuseCB")->isChecked());
        QTest::mouseClick(dialog->findChild<QCheckBox*>("BlankuseCB"), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>("CancelBt"), Qt::LeftButton);
    });
    QTest::mouseClick(window_->findChild<QToolButton*>("OptionBtn"), Qt::LeftButton);
    QVERIFY(sawDialog);
    QVERIFY(!s.scan.BlankDelete);
    QCOMPARE(takeMessages(), QStringList());
}

void WindowTest::lateImgdpiIsTheDefaultOfTheBlackWhiteItemAndTheDefaultButton() {
    qs::Session& s = window_->control().session();
    // Kept because the window is shared; the end of the test assigns it again.
    const int before = s.params.FImgDPI;
    // Assigned long after the start-up, so a value that was read only once at the start would not
    // follow.
    QVERIFY(window_->assignProperty("imgdpi", "400").ok);
    window_->findChild<QAction*>("PM302")->trigger();  // grey: 200 dpi
    // The grey item comes first to move the resolution to another value. The 400 that follows can
    // then only come from the black-and-white item.
    QCOMPARE(s.scan.DPI, 200);
    window_->findChild<QAction*>("PM301")->trigger();
    QCOMPARE(s.scan.DPI, 400);

    // The settings dialog's default button puts it into the DPI box.
    QString shown;
    QTimer::singleShot(300, this, [&] {
        auto* dialog = window_->findChild<qs::ui::TPatchDlg*>("PatchDlg");
        if (!dialog) return;
        auto* dpi = dialog->findChild<QComboBox*>("ComboBox1");
        // The box is set to another value first, so the 400 read afterwards is the default
        // button's doing.
        dpi->setCurrentIndex(dpi->findText("300"));
        QTest::mouseClick(dialog->findChild<QPushButton*>("DefaultBt"), Qt::LeftButton);
        shown = dpi->currentText();
        QTest::mouseClick(dialog->findChild<QPushButton*>("CancelBt"), Qt::LeftButton);
    });
    QTest::mouseClick(window_->findChild<QToolButton*>("OptionBtn"), Qt::LeftButton);
    QCOMPARE(shown, QString("400"));

    // Giving back the property is not enough: the scan resolution changes only when the menu item
    // is triggered again.
    QVERIFY(window_->assignProperty("imgdpi", std::to_string(before)).ok);
    window_->findChild<QAction*>("PM301")->trigger();
    QCOMPARE(s.scan.DPI, before);
    QCOMPARE(takeMessages(), QStringList());
}

void WindowTest::ftpsTracePaneShowsTheLastSessionWithThePasswordMasked() {
    // The test needs a local vsftpd. Where it cannot run, the test is skipped with the reason and
    // does not count as a failure.
    if (const std::string why = qs::testing::VsftpdServer::unavailableReason(); !why.empty())
        QSKIP(why.c_str());
    qs::testing::VsftpdServer server;
    std::string error;
    QVERIFY2(server.start(error), error.c_str());
    // The window's own FTP object is used, because its trace is what the pane shows.
    qs::WobFtp& ftp = window_->control().Ftp();
    // The client needs the test server's CA file to accept its certificate. The setting is taken
    // back at the end, since the window outlives this server.
    ftp.setCaFile(server.caFile());
    qs::FtpSessionSettings settings;
    settings.host = "127.0.0.1";
    settings.port = server.port();
    settings.user = server.user();
    settings.password = server.password();
    ftp.FtpPrepare(settings);
    const fs::path file = tmp_->path() / "trace.zip";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the first upload.
    std::ofstream(file, std::ios::binary) << "PK trace";
    auto* memo = window_->findChild<QPlainTextEdit*>("FtpMemo");
    // Two sessions with different names make the last one recognisable: the pane has to hold
    // second.zip and no longer first.zip.
    for (const char* name : {"first.zip", "second.zip"}) {
        QVERIFY(ftp.FtpConnect());
        QVERIFY2(ftp.FtpPut(name, file), ftp.FFtpError().c_str());
        ftp.FtpDisconnect();
        // The uploaded bytes are read from the server's folder, independently of what the client
        // reports.
        QCOMPARE(qs::testing::ReadAll(server.home() / name), std::string("PK trace"));
    }
    // The pane shows the last session as it went, the password masked.
    const QString trace = memo->toPlainText();
    QVERIFY2(trace.contains("PASS *****"), qPrintable(trace));
    QVERIFY(trace.contains("second.zip"));
    QVERIFY(!trace.contains("first.zip"));
    // The masked line alone would not do; the password must not appear anywhere else in the trace
    // either.
    QVERIFY(!trace.contains(QString::fromStdString(server.password())));
    ftp.setCaFile({});
}

// Goes through the panel's life in one run: text, message box over it, running dots, cancel,
// progress and hiding. Each part starts from the state the one before it left, so the order
// matters.
void WindowTest::waitPanelAnimatesAndDisables() {
    qs::ui::WaitPanelWidget* wait = window_->waitPanel();
    const QString message = "資料載入中,請稍候";
    window_->op().showWait(message.toStdString());
    QVERIFY(wait->textShown());
    QVERIFY(!window_->findChild<QWidget*>("Panel1")->isEnabled());
    QVERIFY(!window_->findChild<QWidget*>("Panel2")->isEnabled());
    // Centred over the page-view area, and drawn bright while the area is disabled.
    QWidget* area = window_->findChild<QWidget*>("Panel9");
    const QRect panel = wait->textPanel()->geometry();
    // The area sits deeper in the window, so its centre is mapped to window coordinates before it
    // is compared with the panel's geometry.
    const QPoint middle = area->mapTo(window_.get(), area->rect().center());
    // One pixel is allowed, because the centre of an even size falls between two pixels and is
    // rounded.
    QVERIFY(qAbs(panel.center().x() - middle.x()) <= 1);
    QVERIFY(qAbs(panel.center().y() - middle.y()) <= 1);
    QVERIFY(wait->textPanel()->isVisible() && wait->textPanel()->isEnabled());
    // A message box over the window: the panel steps aside until it is gone.
    bool hiddenBehindBox = false;
    // message() returns only after the box has been answered, so the look at the hidden panel has
    // to happen from a timer inside the box's event loop.
    QTimer::singleShot(0, this, [&] {
        hiddenBehindBox = QApplication::activeModalWidget() != nullptr && !wait->textPanel()->isVisible();
    });
    window_->op().message("訊息");
    QVERIFY(hiddenBehindBox);
    QVERIFY(wait->textPanel()->isVisible());
    // Drops the text of the box shown on purpose, which the next test would otherwise find.
    takeMessages();
    // The dots grow from one to six and then start again from none. Each state is waited for in
    // this order, so the third line shows that the cycle restarts and not merely the text as first
    // set.
    QTRY_COMPARE_WITH_TIMEOUT(wait->shownText(), message + ".", 2000);
    QTRY_COMPARE_WITH_TIMEOUT(wait->shownText(), message + "......", 5000);
    QTRY_COMPARE_WITH_TIMEOUT(wait->shownText(), message, 2000);
    // The cancel button stays usable over the disabled area; a press is
    // seen by the transfer until the panel goes.
    auto* cancel = window_->findChild<QPushButton*>("WaitCancelBtn");
    QVERIFY(cancel && cancel->isEnabled() && cancel->isVisibleTo(window_.get()));
    QVERIFY(!window_->op().cancelRequested());
    cancel->click();
    // The press only sets a request that a running transfer asks for; the panel stays up until the
    // work itself ends.
    QVERIFY(window_->op().cancelRequested());

    window_->op().showProgress("影像匯入中");
    // Text and progress replace each other, they are not shown together.
    QVERIFY(wait->progressShown() && !wait->textShown());
    window_->op().setWaitProgress(3, 6);
    // Fixes the scale of the bar: step 3 of 6 stands at 25, not at 50.
    QCOMPARE(wait->progressValue(), 25);
    window_->op().hideWait();
    QVERIFY(!wait->progressShown());
    // Hiding the panel also clears the request, otherwise the next transfer would begin already
    // cancelled.
    QVERIFY(!window_->op().cancelRequested());
    QVERIFY(window_->findChild<QWidget*>("Panel1")->isEnabled());
    QVERIFY(window_->findChild<QWidget*>("Panel2")->isEnabled());
}

void WindowTest::balloonTipsAndLanguageChange() {
    auto* newScan = window_->findChild<QToolButton*>("NewScanBtn");
    auto* option = window_->findChild<QToolButton*>("OptionBtn");
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(newScan, &enter);
    // The tip does not have to be there at once, so its text is waited for. QToolTip holds one
    // text for the whole application, which is why the second button's tip replaces the first.
    QTRY_COMPARE(QToolTip::text(), QString("新掃描"));
    // Moving to another bitmap button replaces the tip.
    QApplication::sendEvent(option, &enter);
    QTRY_COMPARE(QToolTip::text(), QString("掃描設定"));

    // A language assigned after the start-up applies the texts again.
    QVERIFY(window_->assignProperty("language", "EN").ok);
    // Both kinds of text are checked, the hint of a bitmap button and the caption of a check box,
    // as they are stored in different places.
    QCOMPARE(newScan->property("hint").toString(), QString("New scan"));
    QCOMPARE(window_->findChild<QCheckBox*>("ScanGrayCB")->text(), QString("Grey scan"));
    // The tests that follow compare Chinese texts, so the language has to go back.
    QVERIFY(window_->assignProperty("language", "zh-TW").ok);
    QCOMPARE(newScan->property("hint").toString(), QString("新掃描"));
}

void WindowTest::diagnosticsToggleAndMaskCredentials() {
    // The two values share a marker text that appears nowhere else, so a single search finds
    // either of them in the boxes.
    QVERIFY(window_->assignProperty("data", "s3cret-data").ok);
    QVERIFY(window_->assignProperty("verify", "s3cret-verify").ok);
    auto* answer = window_->findChild<QWidget*>("AnswerMemo");
    QVERIFY(!answer->isVisible());
    // The double click switches the view on, and the same double click at the end switches it off
    // again.
    QTest::mouseDClick(window_->findChild<QLabel*>("StatusPanel3"), Qt::LeftButton);
    QVERIFY(window_->diagnosticsVisible());
    QVERIFY(answer->isVisible());
    takeMessages();
    QTest::mouseClick(window_->findChild<QPushButton*>("ParamsBtn"), Qt::LeftButton);
    const QStringList boxes = takeMessages();
    // The parameters come in two boxes. The masks are looked for in the first, the secret text in
    // both joined together.
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes[0].contains("FData=*****"));
    QVERIFY(boxes[0].contains("FVerify=*****"));
    QVERIFY(!boxes.join("").contains("s3cret"));
    // The tree is rebuilt and still shows the cases.
    QVERIFY(caseItem("DEMO000000000001"));
    QTest::mouseDClick(window_->findChild<QLabel*>("StatusPanel3"), Qt::LeftButton);
    QVERIFY(!window_->diagnosticsVisible());
}

void WindowTest::layoutAtNarrowWidthKeepsEveryCommand() {
    window_->resize(1024, 700);
    // The new size reaches the children only when the layout has run, so events are processed
    // before any position is read.
    QApplication::processEvents();
    // Every zoom button and mouse tool is on screen, none folded away.
    const char* names[] = {"SpeedButton3",  "SpeedButton14", "SpeedButton15", "SpeedButton16",
                           "SpeedButton17", "SpeedButton18", "SpeedButton19", "SpeedButton20",
                           "SpeedButton21", "SpeedButton22", "FC0",           "FC1",
                           "FC2",           "FC3",           "FC4",           "FC5"};
    for (const char* name : names) {
        auto* b = window_->findChild<QToolButton*>(name);
        QVERIFY2(b && b->isVisible(), name);
        // The button's right edge is mapped to the window: a button can be visible in Qt's sense
        // and still lie beyond the window's edge.
        QVERIFY2(b->mapTo(window_.get(), QPoint(b->width(), 0)).x() <= window_->width(), name);
    }
    // The case column is in a splitter (in a wider window, the document
    // area keeps room for its tool bars); a node's tooltip holds its whole label.
    window_->resize(1400, 700);
    QApplication::processEvents();
    auto* splitter = window_->findChild<QSplitter*>("MainSplitter");
    QVERIFY(splitter);
    const int before = window_->treeView()->width();
    // Moves 150 pixels from the document area to the tree. The splitter may give less because of
    // minimum widths, so the check asks for more than 100.
    splitter->setSizes({before + 150, splitter->sizes().at(1) - 150});
    QApplication::processEvents();
    QVERIFY2(window_->treeView()->width() > before + 100,
             qPrintable(QString("%1 -> %2, doc area min %3")
                            .arg(before)
                            .arg(window_->treeView()->width())
                            .arg(splitter->widget(1)->minimumSizeHint().width())));
    QTreeWidgetItem* item = caseItem("DEMO000000000001");
    QVERIFY(item);
    QCOMPARE(item->toolTip(0), item->text(0));

    // The "?" button keeps its place: what follows it does not move when it appears.
    auto* help = window_->findChild<QToolButton*>("CaseHelpBtn");
    auto* print = window_->findChild<QLabel*>("PrtLb");
    // Both states are kept and set again below, since they depend on the case and on earlier
    // tests.
    const bool helpShown = help->isVisible(), printShown = print->isVisible();
    // A hidden label takes no part in the layout, so it has to be shown for its position to mean
    // anything.
    print->show();
    help->hide();
    QApplication::processEvents();
    // The position is taken with the button hidden and compared with the button shown; they agree
    // only if the hidden button keeps its space.
    const int printX = print->x();
    help->show();
    QApplication::processEvents();
    QCOMPARE(print->x(), printX);
    help->setVisible(helpShown);
    print->setVisible(printShown);

    // The selected node stays dark on light-blue-free ground when the tree
    // loses the focus: most of its row is the selection colour.
    clickItem(item);
    window_->findChild<QToolButton*>("NewScanBtn")->setFocus();
    QApplication::processEvents();
    QVERIFY(!window_->treeView()->hasFocus());
    // Looked up again, as the click above may have rebuilt the tree.
    item = caseItem("DEMO000000000001");
    const QRect rect = window_->treeView()->visualItemRect(item);
    // Only the row's rectangle is grabbed, so the shot's coordinates start at 0 and its size is
    // the row's.
    const QImage shot = window_->treeView()->viewport()->grab(rect).toImage();
    int selectionColoured = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // A range instead of one exact colour lets the blue of different styles and shades
            // pass, while white ground and dark text stay out.
            if (c.blue() > 150 && c.red() < 110 && c.green() < 130) ++selectionColoured;
        }
    // Passes above one third of the row, which leaves room for text and icon: a row of 200 by 20
    // has 4000 pixels and needs at least 1334, as 1334 * 3 is 4002.
    QVERIFY2(selectionColoured * 3 > shot.width() * shot.height(),
             qPrintable(QString("%1 of %2").arg(selectionColoured).arg(shot.width() * shot.height())));
    window_->resize(950, 618);
}

void WindowTest::refusedUploadSaysOneThingInChinese() {
    // Qt's own texts (the message boxes' buttons) are in the interface language.
    QVERIFY(QCoreApplication::translate("QPlatformTheme", "OK") != QString("OK"));
    QTreeWidgetItem* item = caseItem("DEMO000000000001");
    clickItem(item);
    // Taken before the upload, to show below that the refusal leaves the operator's thumbnails
    // alone.
    const int thumbnails = window_->thumbnailStrip()->count();
    QVERIFY(thumbnails > 0);
    takeMessages();
    // An unnumbered case refuses the upload: that one message, and the
    // operator's view stays as it was.
    QTest::mouseClick(window_->findChild<QToolButton*>("TransBtn"), Qt::LeftButton);
    // Comparing the whole list checks the text and also that no second box followed. The
    // unnumbered case from the scan is what causes the refusal, although another case is selected.
    QCOMPARE(takeMessages(), QStringList{"尚有「無案件編號」之案件，無法上傳"});
    QCOMPARE(window_->thumbnailStrip()->count(), thumbnails);
    QVERIFY(window_->pageView()->hasPage());
}

// Accepts either outcome of the check, but the box, the case's image and the "?" button have to
// agree on it.
void WindowTest::checkButtonChecksTheSelectedCase() {
    auto* check = window_->findChild<QToolButton*>("CheckCaseBtn");
    QVERIFY(check->isVisible() && check->isEnabled());
    clickItem(caseItem("DEMO000000000002"));
    takeMessages();
    QTest::mouseClick(check, Qt::LeftButton);
    const QStringList shown = takeMessages();
    QCOMPARE(shown.size(), 1);
    // Looked up after the check, so that the node carries the image index the check has set.
    const qs::TreeNode* node = window_->control().session().tree->FindCaseNode("DEMO000000000002");
    QVERIFY(node);
    const bool passed = shown[0] == "DEMO000000000002檢核完成,無錯誤";
    QVERIFY2(passed || shown[0] == "DEMO000000000002檢核失敗,請按「?」查看原因", qPrintable(shown[0]));
    // 7 is the image of a case that passed and 5 of one that failed; the message decides which of
    // them is expected.
    QCOMPARE(node->ImageIndex, passed ? 7 : 5);
    QCOMPARE(window_->findChild<QToolButton*>("CaseHelpBtn")->isVisible(), !passed);
    // Without a selected case it says so.
    window_->TreeView1Click(window_->treeView()->nodeOf(window_->treeView()->topLevelItem(0)));
    QTest::mouseClick(check, Qt::LeftButton);
    // With the root selected the check has no case to work on, and this one message has to be the
    // whole result.
    QCOMPARE(takeMessages(), QStringList{"請先選擇案件"});
}

void WindowTest::largeCaseShowsEveryPageAsItScrollsIntoView() {
    // Case DEMO000000000001 grows to over 30 pages: 40 more pages in its
    // first document.
    const fs::path caseDir = tmp_->path() / "app/C/QORVAScan/Scantemp/DEMO/U01/NSCAN/DEMO000000000001";
    const std::vector<qs::CaseDocEntry> docs = qs::ReadCaseDocList(caseDir);
    fs::path doc;
    std::vector<std::string> pages;
    for (const qs::CaseDocEntry& entry : docs) {
        pages = qs::ReadPageList(caseDir / entry.folder);
        // An underscore at index 3 marks a page name that starts with a three-digit number, as in
        // 001_LNAP00010100002.tif. The first document with such pages is taken, so that the form
        // id can be cut out of the name.
        if (!pages.empty() && pages.front().find('_') == 3) {
            doc = caseDir / entry.folder;
            break;
        }
    }
    // Checked before pages is used: if no document fits, pages still holds the list of the last
    // one read.
    QVERIFY(!doc.empty());
    const std::string first = pages.front();
    // The form id lies between the underscore and the dot. In 001_LNAP00010100002.tif the dot is
    // at 19, so 15 characters are taken from position 4.
    const std::string formId = first.substr(4, first.find('.') - 4);
    for (int i = 0; i < 40; ++i) {
        // pages grows with each turn, so the numbers run on: after 3 pages the copies become 4, 5
        // and so on. The number must not be in use yet, as copy_file does not overwrite a file.
        const std::string name = qs::MakePageName(static_cast<int>(pages.size()) + 1, formId, ".tif");
        fs::copy_file(doc / first, doc / name);
        pages.push_back(name);
    }
    // The list is written before the tree is built, because the pages are read from the list;
    // files that are only in the folder would not be counted.
    qs::WritePageList(doc, pages);
    window_->control().session().tree->BuildTree();
    window_->refresh();
    clickItem(caseItem("DEMO000000000001"));
    qs::ui::ThumbnailStrip* strip = window_->thumbnailStrip();
    const int total = strip->count();
    // 40 copies and at least one page from before. The number also has to exceed what the strip
    // can show at once, or the last page would be decoded from the beginning.
    QVERIFY2(total > 40, qPrintable(QString::number(total)));
    auto picture = [strip](int n) { return strip->panel(n)->findChild<QLabel*>()->pixmap(); };
    QVERIFY(!picture(1).isNull());
    QVERIFY(picture(total).isNull());  // not decoded until it is in view
    // Scrolling to the end brings the last panel into view. Its picture may come a moment later,
    // so the next line waits for it.
    strip->setScrollY(strip->verticalScrollBar()->maximum());
    QTRY_VERIFY(!picture(total).isNull());
    QVERIFY(!window_->viewer()->Thumbs.back().File.empty());
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
