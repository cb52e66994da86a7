// The window against the reference case service (demo work type) and the
// folder scanner source with the demo batch: start-up, a new scan, the tree
// and its mouse, thumbnails and the page pane, Shift and Ctrl selection, a
// rotation written to the file, the settings dialog and the wait panel.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "imaging/image_file.h"
#include "integration/support/case_service.h"
#include "ui/control_window.h"
#include "ui/doc_tree_view.h"
#include "ui/page_view.h"
#include "ui/patch_dlg.h"
#include "ui/thumbnail_strip.h"
#include "ui/wait_panel_widget.h"

namespace fs = std::filesystem;
using qs::testing::CaseService;
using qs::testing::TempDir;

class WindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void startupShowsTheForm();
    void newScanBuildsCasesFromBarcodes();
    void treeMouseSelectsAndArmsTheMenu();
    void thumbnailClickShowsItsPage();
    void shiftAndCtrlSelection();
    void rotationWritesTheFile();
    void settingsDialogRoundTrip();
    void waitPanelAnimatesAndDisables();
    void balloonTipsAndLanguageChange();
    void diagnosticsToggleAndMaskCredentials();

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

void WindowTest::initTestCase() {
    tmp_ = std::make_unique<TempDir>("qs-ui");
    const fs::path data = tmp_->path() / "data";
    fs::copy(fs::path(QS_SOURCE_DIR) / "tools/case-service/demo", data, fs::copy_options::recursive);
    std::string error;
    QVERIFY2(service_.start({data, {}, {}, false}, error), error.c_str());

    pages_ = tmp_->path() / "pages";
    std::string output;
    const int rc = qs::testing::RunProgram(
        {std::string(QS_BIN_DIR) + "/qorvascan-tool", "scanpages", pages_.string()}, output);
    QVERIFY2(rc == 0, output.c_str());

    // Message boxes are answered (OK) and recorded, so that nothing waits for a person.
    boxCloser_.setInterval(50);
    connect(&boxCloser_, &QTimer::timeout, this, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            messages_ << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    boxCloser_.start();

    qs::ControlOptions options;
    options.appDataDir = tmp_->path() / "app";
    options.scannerSource = "folder:" + pages_.string();
    window_ = std::make_unique<qs::ui::ControlWindow>(std::move(options));
    const std::pair<const char*, std::string> props[] = {
        {"url", service_.baseUrl()}, {"mode", "nscan"},      {"modename", "新件"},   {"work_no", "DEMO"},
        {"userunit", "U01"},         {"username", "王小明"}, {"casenolength", "16"},
    };
    for (const auto& [name, value] : props) QVERIFY(window_->assignProperty(name, value).ok);
}

void WindowTest::cleanupTestCase() {
    window_.reset();
    service_.stop();
    tmp_.reset();
}

QStringList WindowTest::takeMessages() {
    QStringList out = messages_;
    messages_.clear();
    return out;
}

QTreeWidgetItem* WindowTest::caseItem(const QString& caseId) {
    QTreeWidgetItem* root = window_->treeView()->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
        if (root->child(i)->text(0).startsWith(caseId + "-")) return root->child(i);
    return nullptr;
}

void WindowTest::clickItem(QTreeWidgetItem* item, Qt::MouseButton button) {
    qs::ui::DocTreeView* tree = window_->treeView();
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), button, Qt::NoModifier, tree->visualItemRect(item).center());
}

void WindowTest::startupShowsTheForm() {
    QCOMPARE(window_->size(), QSize(950, 618));
    QCOMPARE(window_->objectName(), QString("VT_QORVAScanX"));
    QSignalSpy finished(window_.get(), &qs::ui::ControlWindow::startupFinished);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // The start-up runs from its timer about a second after the window appears.
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(takeMessages(), QStringList());

    auto* status2 = window_->findChild<QLabel*>("StatusPanel2");
    QCOMPARE(status2->text(), QString("登入人員:王小明"));
    QVERIFY(window_->findChild<QLabel*>("StatusPanel1")->text().startsWith("Ver"));
    QCOMPARE(status2->width(), 180);
    auto* denial = window_->findChild<QLabel*>("DenialTimeLb");
    QVERIFY(denial->isVisible());
    QCOMPARE(denial->text(), QString("15:30:00 以後上傳之案件,以次一營業日收件"));
    // Bitmap buttons take their hints from the language file.
    auto* newScan = window_->findChild<QToolButton*>("NewScanBtn");
    QCOMPARE(newScan->property("hint").toString(), QString("新掃描"));
    QCOMPARE(window_->findChild<QCheckBox*>("ScanGrayCB")->text(), QString("灰階掃描"));
    // NSCAN shows the old-case row and the PDF box.
    QVERIFY(window_->findChild<QWidget*>("Panel18")->isVisible());
    QVERIFY(window_->findChild<QWidget*>("AttFileGB")->isVisible());
    QVERIFY(!window_->findChild<QWidget*>("SampleScanBtn")->isVisible());
    // The tree shows the root of an empty store.
    QCOMPARE(window_->treeView()->topLevelItemCount(), 1);
    QCOMPARE(window_->treeView()->topLevelItem(0)->text(0), QString("新件-共0筆共0頁"));
    QVERIFY(window_->findChild<QWidget*>("Panel1")->isEnabled());
    QVERIFY(window_->viewer() != nullptr);
}

void WindowTest::newScanBuildsCasesFromBarcodes() {
    QTest::mouseClick(window_->findChild<QToolButton*>("NewScanBtn"), Qt::LeftButton);
    QCOMPARE(takeMessages(), QStringList());
    QTreeWidgetItem* root = window_->treeView()->topLevelItem(0);
    QVERIFY(root);
    QVERIFY2(root->text(0).startsWith("新件-共5筆"), qPrintable(root->text(0)));
    QVERIFY(caseItem("DEMO000000000001"));
    QVERIFY(caseItem("DEMO000000000002"));
    QVERIFY(caseItem("未配號0001"));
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
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mousePress(tree->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QVERIFY(tree->menuArmed());
    QCOMPARE(tree->currentItem(), item);
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QVERIFY(!tree->menuArmed());
    // The release opens the tree's menu for the case.
    QTRY_VERIFY(window_->treeMenu()->isVisible());
    window_->treeMenu()->close();
    const qs::DocTree& model = *window_->control().session().tree;
    QCOMPARE(QString::fromStdString(model.Current.FCurCaseID), QString("DEMO000000000002"));
    // Selecting a case expands it with its documents.
    item = caseItem("DEMO000000000002");
    QVERIFY(item->isExpanded());
    QVERIFY(item->childCount() >= 1);
    // The pointer entering the tree gives it the focus.
    window_->findChild<QWidget*>("NewScanBtn")->setFocus();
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
    const int pages = static_cast<int>(viewer->Thumbs.size());
    QVERIFY2(pages >= 4, qPrintable(QString::number(pages)));
    QCOMPARE(strip->count(), pages);
    // The first page is shown at once.
    QCOMPARE(window_->pageView()->file().toStdString(), viewer->Thumbs[0].File.string());
    QVERIFY(window_->pageView()->hasPage());
    QVERIFY(strip->marked(1));

    QTest::mouseClick(strip->panel(2), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QCOMPARE(window_->pageView()->file().toStdString(), viewer->Thumbs[1].File.string());
    QVERIFY(strip->marked(2));
    QVERIFY(!strip->marked(1));
    QCOMPARE(viewer->FCurThumb, 2);
}

void WindowTest::shiftAndCtrlSelection() {
    qs::ui::ThumbnailStrip* strip = window_->thumbnailStrip();
    QVERIFY(strip->count() >= 4);
    QTest::mouseClick(strip->panel(1), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseClick(strip->panel(3), Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 20));
    QVERIFY(strip->marked(1) && strip->marked(2) && strip->marked(3));
    QVERIFY(!strip->marked(4));
    QCOMPARE(window_->viewer()->FSelectedPages.size(), std::size_t{3});
    QCOMPARE(window_->viewer()->FCurThumb, 3);
    QTest::mouseClick(strip->panel(2), Qt::LeftButton, Qt::ControlModifier, QPoint(20, 20));
    QVERIFY(!strip->marked(2));
    QVERIFY(strip->marked(1) && strip->marked(3));
    QCOMPARE(window_->viewer()->FSelectedPages.size(), std::size_t{2});
    // Next from the last-clicked thumbnail moves on by one.
    QTest::mouseClick(window_->findChild<QToolButton*>("NextPageBtn"), Qt::LeftButton);
    QCOMPARE(window_->viewer()->FCurThumb, 3);
}

void WindowTest::rotationWritesTheFile() {
    qs::ui::ThumbnailStrip* strip = window_->thumbnailStrip();
    QTest::mouseClick(strip->panel(1), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    const fs::path file = window_->pageView()->file().toStdString();
    const qs::PageImage before = qs::loadImage(file);
    QTest::mouseClick(window_->findChild<QToolButton*>("SpeedButton16"), Qt::LeftButton);
    QCOMPARE(takeMessages(), QStringList());
    const qs::PageImage after = qs::loadImage(file);
    QCOMPARE(after.width(), before.height());
    QCOMPARE(after.height(), before.width());
    QCOMPARE(after.format(), before.format());
    // The pane and the thumbnail show the turned page.
    QCOMPARE(window_->pageView()->image().width(), before.height());
    const qs::Thumbnail& thumb = window_->viewer()->Thumbs[0];
    QVERIFY(thumb.Image.width() > thumb.Image.height());
}

void WindowTest::settingsDialogRoundTrip() {
    qs::Session& s = window_->control().session();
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
    QVERIFY(sawDialog);
    QVERIFY(!s.scan.BlankDelete);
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
        QVERIFY(!dialog->findChild<QCheckBox*>("BlankuseCB")->isChecked());
        QTest::mouseClick(dialog->findChild<QCheckBox*>("BlankuseCB"), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>("CancelBt"), Qt::LeftButton);
    });
    QTest::mouseClick(window_->findChild<QToolButton*>("OptionBtn"), Qt::LeftButton);
    QVERIFY(sawDialog);
    QVERIFY(!s.scan.BlankDelete);
    QCOMPARE(takeMessages(), QStringList());
}

void WindowTest::waitPanelAnimatesAndDisables() {
    qs::ui::WaitPanelWidget* wait = window_->waitPanel();
    const QString message = "資料載入中,請稍候";
    window_->op().showWait(message.toStdString());
    QVERIFY(wait->textShown());
    QVERIFY(!window_->findChild<QWidget*>("Panel1")->isEnabled());
    QVERIFY(!window_->findChild<QWidget*>("Panel2")->isEnabled());
    // Centred in the page-view area.
    QWidget* area = window_->findChild<QWidget*>("Panel9");
    const QRect shown = wait->textPanel()->geometry();
    const QRect panel(area->mapFrom(wait->textPanel()->parentWidget(), shown.topLeft()), shown.size());
    QVERIFY(qAbs(panel.center().x() - area->width() / 2) <= 1);
    QVERIFY(qAbs(panel.center().y() - area->height() / 2) <= 1);
    QTRY_COMPARE_WITH_TIMEOUT(wait->shownText(), message + ".", 2000);
    QTRY_COMPARE_WITH_TIMEOUT(wait->shownText(), message + "......", 5000);
    QTRY_COMPARE_WITH_TIMEOUT(wait->shownText(), message, 2000);
    // The cancel button stays usable over the disabled area; a press is
    // seen by the transfer until the panel goes.
    auto* cancel = window_->findChild<QPushButton*>("WaitCancelBtn");
    QVERIFY(cancel && cancel->isEnabled() && cancel->isVisibleTo(window_.get()));
    QVERIFY(!window_->op().cancelRequested());
    cancel->click();
    QVERIFY(window_->op().cancelRequested());

    window_->op().showProgress("影像匯入中");
    QVERIFY(wait->progressShown() && !wait->textShown());
    window_->op().setWaitProgress(3, 6);
    QCOMPARE(wait->progressValue(), 25);
    window_->op().hideWait();
    QVERIFY(!wait->progressShown());
    QVERIFY(!window_->op().cancelRequested());
    QVERIFY(window_->findChild<QWidget*>("Panel1")->isEnabled());
    QVERIFY(window_->findChild<QWidget*>("Panel2")->isEnabled());
}

void WindowTest::balloonTipsAndLanguageChange() {
    auto* newScan = window_->findChild<QToolButton*>("NewScanBtn");
    auto* option = window_->findChild<QToolButton*>("OptionBtn");
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(newScan, &enter);
    QTRY_COMPARE(QToolTip::text(), QString("新掃描"));
    // Moving to another bitmap button replaces the tip.
    QApplication::sendEvent(option, &enter);
    QTRY_COMPARE(QToolTip::text(), QString("掃描設定"));

    // A language assigned after the start-up applies the texts again.
    QVERIFY(window_->assignProperty("language", "EN").ok);
    QCOMPARE(newScan->property("hint").toString(), QString("New scan"));
    QCOMPARE(window_->findChild<QCheckBox*>("ScanGrayCB")->text(), QString("Grey scan"));
    QVERIFY(window_->assignProperty("language", "zh-TW").ok);
    QCOMPARE(newScan->property("hint").toString(), QString("新掃描"));
}

void WindowTest::diagnosticsToggleAndMaskCredentials() {
    QVERIFY(window_->assignProperty("data", "s3cret-data").ok);
    QVERIFY(window_->assignProperty("verify", "s3cret-verify").ok);
    auto* answer = window_->findChild<QWidget*>("AnswerMemo");
    QVERIFY(!answer->isVisible());
    QTest::mouseDClick(window_->findChild<QLabel*>("StatusPanel3"), Qt::LeftButton);
    QVERIFY(window_->diagnosticsVisible());
    QVERIFY(answer->isVisible());
    takeMessages();
    QTest::mouseClick(window_->findChild<QPushButton*>("ParamsBtn"), Qt::LeftButton);
    const QStringList boxes = takeMessages();
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes[0].contains("FData=*****"));
    QVERIFY(boxes[0].contains("FVerify=*****"));
    QVERIFY(!boxes.join("").contains("s3cret"));
    // The tree is rebuilt and still shows the cases.
    QVERIFY(caseItem("DEMO000000000001"));
    QTest::mouseDClick(window_->findChild<QLabel*>("StatusPanel3"), Qt::LeftButton);
    QVERIFY(!window_->diagnosticsVisible());
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
