// The window's classification and editing: the form picker, both context
// menus, dragging thumbnails onto a form node and onto each other, and the
// attachment panel, against the reference case service with the demo batch.
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "classify/doc_list_model.h"
#include "integration/support/case_service.h"
#include "integration/support/files.h"
#include "store/att_context.h"
#include "store/case_files.h"
#include "store/page_name.h"
#include "ui/attach_panel.h"
#include "ui/control_window.h"
#include "ui/doc_list_form.h"
#include "ui/doc_tree_view.h"
#include "ui/thumbnail_strip.h"

namespace fs = std::filesystem;
using qs::testing::CaseService;
using qs::testing::TempDir;

// One service, one window and one demo batch serve all the tests. QtTest runs the slots in the
// order they are declared, and the tests change files on disk, so each one starts from what the
// earlier ones left. A new or moved test can therefore change the page counts that later ones
// expect.
class EditingTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void pickerFiltersSortsAndKeepsItsOkRule();
    void treeMenuFollowsTheSelectedNode();
    void thumbnailMenuClassifiesThroughThePicker();
    void pagesDroppedOnAFormNodeMoveThere();
    void aThumbnailDroppedOnAnotherReordersTheDocument();
    void attachmentPanelAddsOpensAndRemoves();
    void deleteKeyRunsTheDeleteCommands();

  private:
    QTreeWidgetItem* itemWith(const QString& text, QTreeWidgetItem* from = nullptr);
    void clickItem(QTreeWidgetItem* item);
    // The last folders correspond to the work_no, userunit and mode properties set in
    // initTestCase, so the two have to change together.
    fs::path caseDir(const std::string& id) const {
        return tmp_->path() / "app/C/QORVAScan/Scantemp/DEMO/U01/NSCAN" / id;
    }
    void sendDrop(QWidget* widget, const QPoint& at, int thumbnail, bool& accepted);

    // Declared before the service and the window, so that it is destroyed after them even if
    // cleanupTestCase did not run.
    std::unique_ptr<TempDir> tmp_;
    CaseService service_;
    std::unique_ptr<qs::ui::ControlWindow> window_;
    QTimer boxCloser_;
    // Texts of the message boxes closed by boxCloser_, in order of appearance. A test clears the
    // list just before the step whose messages it checks.
    QStringList messages_;
    std::function<bool()> onModal_;           // true when it handled the modal window
    QTreeWidgetItem* highlighted_ = nullptr;  // the tree's drop target during the last drag
    int stripHighlighted_ = 0;                // the strip's drop target during the last drag
};

// If a check in here fails, QtTest skips the test slots, so they can rely on a running service, a
// visible window and a scanned batch.
void EditingTest::initTestCase() {
    tmp_ = std::make_unique<TempDir>("qs-ui-edit");
    const fs::path data = tmp_->path() / "data";
    // The service works on a copy, so what the tests upload or change does not reach the source
    // tree.
    fs::copy(fs::path(QS_SOURCE_DIR) / "tools/case-service/demo", data, fs::copy_options::recursive);
    std::string error;
    QVERIFY2(service_.start({data, {}, {}, false}, error), error.c_str());
    const fs::path pages = tmp_->path() / "pages";
    std::string output;
    // Writes the page images that the window later "scans" through its folder: scanner source.
    QVERIFY2(qs::testing::RunProgram(
                 {std::string(QS_BIN_DIR) + "/qorvascan-tool", "scanpages", pages.string()}, output) == 0,
             output.c_str());

    // Message boxes are recorded and answered Yes (questions) or OK; other
    // modal windows go to onModal_.
    boxCloser_.setInterval(50);
    // A modal window runs its own event loop inside the call that opened it, so the test's next
    // statement waits until it closes. A timer still fires in that loop and can answer the window.
    connect(&boxCloser_, &QTimer::timeout, this, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages_ << box->text();
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->done(QMessageBox::Ok);
        } else if (modal && onModal_) {
            // Taken out while it runs (it may spin the event loop); put back
            // when the modal window was not yet the one it waits for.
            auto handler = std::move(onModal_);
            onModal_ = nullptr;
            // The second condition keeps a handler that was newly installed while this one ran
            // from being overwritten.
            if (!handler() && !onModal_) onModal_ = std::move(handler);
        }
    });
    boxCloser_.start();

    qs::ControlOptions options;
    options.appDataDir = tmp_->path() / "app";
    options.scannerSource = "folder:" + pages.string();
    window_ = std::make_unique<qs::ui::ControlWindow>(std::move(options));
    // The service has to be running by now, because its address is one of the properties. The
    // length 16 fits case numbers such as DEMO000000000002.
    const std::pair<const char*, std::string> props[] = {
        {"url", service_.baseUrl()}, {"mode", "nscan"},   {"modename", "新件"},
        {"work_no", "DEMO"},         {"userunit", "U01"}, {"casenolength", "16"},
    };
    for (const auto& [name, value] : props) QVERIFY(window_->assignProperty(name, value).ok);
    window_->show();
    // The tests click at positions taken from the layout, so the window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QVERIFY(window_->runStartup());
    // Starts the scan that fills the tree; the next line proves that its cases have arrived.
    // Messages shown up to this point are then dropped, so the first test starts with an empty
    // list.
    QTest::mouseClick(window_->findChild<QToolButton*>("NewScanBtn"), Qt::LeftButton);
    QVERIFY(itemWith("DEMO000000000002-"));
    messages_.clear();
}

// The window uses both the service and the folder, so it goes first, and the folder goes last.
void EditingTest::cleanupTestCase() {
    window_.reset();
    service_.stop();
    tmp_.reset();
}

// Depth-first search for the first item whose text contains the given one, starting at the first
// top-level item unless another start is passed. Case nodes read like "未配號0001-3頁", so a search
// text ending in "-" matches the full number whatever the page count. The tree may be rebuilt by a
// command, so the tests look items up again after a change instead of keeping old pointers.
QTreeWidgetItem* EditingTest::itemWith(const QString& text, QTreeWidgetItem* from) {
    QTreeWidgetItem* start = from ? from : window_->treeView()->topLevelItem(0);
    if (!start) return nullptr;
    if (start->text(0).contains(text)) return start;
    for (int i = 0; i < start->childCount(); ++i)
        if (QTreeWidgetItem* found = itemWith(text, start->child(i))) return found;
    return nullptr;
}

// Clicks with the mouse instead of setting the current item, so the window reacts as it would for
// an operator. The item must be expanded and scrolled into view first, because a hidden item has
// no usable rectangle.
void EditingTest::clickItem(QTreeWidgetItem* item) {
    qs::ui::DocTreeView* tree = window_->treeView();
    tree->expandAll();
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(item).center());
}

// Plays a drag by sending its events straight to the widget, since a real drag would block in its
// own loop. The thumbnail number counts from 1. The result comes back in accepted, and the drop
// targets marked during the drag are kept in highlighted_ and stripHighlighted_.
void EditingTest::sendDrop(QWidget* widget, const QPoint& at, int thumbnail, bool& accepted) {
    std::unique_ptr<QMimeData> data(qs::ui::ControlWindow::PageDragData(thumbnail));
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    accepted = move.isAccepted();
    // Read between move and drop, because the mark is gone once the drop has been handled.
    highlighted_ = window_->treeView()->dropHighlight();
    stripHighlighted_ = window_->thumbnailStrip()->dropPanel();
    // As in a real drag, a widget that refused the move receives no drop.
    if (!accepted) return;
    QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
}

void EditingTest::pickerFiltersSortsAndKeepsItsOkRule() {
    // The entries are chosen so that "A01" matches one by its ID (ZZZ0A010) and one by its name (含
    // A01), while ABD00001 matches by neither.
    qs::TDocListModel model;
    model.AddEntry("ZZZ0A010", "z");
    model.AddEntry("abc00001", "含 A01");
    model.AddEntry("ABD00001", "無");
    QStringList shown;
    qs::ui::TDocListForm form(model, [&shown](const std::string& m) { shown << QString::fromStdString(m); });
    QCOMPARE(form.windowTitle(), QString("歸類畫面"));
    QVERIFY(form.windowFlags() & Qt::WindowStaysOnTopHint);
    // isVisibleTo tells whether the box would show once the form does; isVisible would be false
    // for any child at this point.
    QVERIFY(!form.checkBox1()->isVisibleTo(&form));
    form.show();
    QTest::keyClicks(form.edit1(), "a01");
    // Typed letters are turned into capitals.
    QCOMPARE(form.edit1()->text(), QString("A01"));
    QCOMPARE(form.docLV()->topLevelItemCount(), 2);
    // The order ignores case: by plain character codes "ZZZ0A010" would come before "abc00001".
    QCOMPARE(form.docLV()->topLevelItem(0)->text(0), QString("abc00001"));
    // OK without a row: the message, and the picker stays open.
    QTest::mouseClick(form.okBt(), Qt::LeftButton);
    QCOMPARE(shown, QStringList{"尚未選擇歸檔文件"});
    QVERIFY(form.isVisible());
    // A header click sorts by that column.
    form.edit1()->selectAll();
    QTest::keyClick(form.edit1(), Qt::Key_Backspace);
    QCOMPARE(form.docLV()->topLevelItemCount(), 3);
    // By ID the entry named "z" would be last, so finding it first shows that the second column
    // now decides the order.
    form.docLV()->header()->sectionClicked(1);
    QCOMPARE(form.docLV()->topLevelItem(0)->text(1), QString("z"));
    // A double click on a row confirms.
    QTreeWidget* list = form.docLV();
    const QRect rect = list->visualItemRect(list->topLevelItem(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(model.PickedFormID(), list->topLevelItem(2)->text(0).toStdString());
}

void EditingTest::treeMenuFollowsTheSelectedNode() {
    clickItem(itemWith("DEMO000000000002-"));
    // Called directly in place of a right click, because an open popup menu would block the test.
    // It sets which actions show for the selected node.
    window_->prepareTreeMenu();
    QVERIFY(window_->menuAction("PM101")->isVisible());
    QVERIFY(window_->menuAction("PM102")->isVisible());
    QVERIFY(window_->menuAction("PM104")->isVisible());
    QVERIFY(!window_->menuAction("PM108")->isVisible());
    QCOMPARE(window_->menuAction("PM104")->text(), QString("從檔案加入影像(File)"));
    // Searched below its case node, because the same form may also occur in another case.
    QTreeWidgetItem* form = itemWith("{CRDT00010100001}", itemWith("DEMO000000000002-"));
    QVERIFY(form);
    clickItem(form);
    window_->prepareTreeMenu();
    QVERIFY(window_->menuAction("PM108")->isVisible());
    QVERIFY(window_->menuAction("PM108")->isEnabled());
    QVERIFY(!window_->menuAction("PM111")->isVisible());
}

void EditingTest::thumbnailMenuClassifiesThroughThePicker() {
    QTreeWidgetItem* attach = itemWith("{S_Attach}", itemWith("DEMO000000000002-"));
    QVERIFY(attach);
    clickItem(attach);
    QCOMPARE(window_->thumbnailStrip()->count(), 1);
    // Selecting the thumbnail puts its page into the viewer's FSelectedPages, the selection the
    // menu is then prepared for.
    window_->SelectThumbnail(1, Qt::NoModifier);
    QCOMPARE(window_->viewer()->FSelectedPages.size(), size_t(1));
    window_->prepareThumbMenu();
    QVERIFY(window_->menuAction("PM601")->isVisible());
    QVERIFY(window_->menuAction("PM604")->isVisible());  // deskew on the attachment folder
    QVERIFY(!window_->menuAction("PM603")->isVisible());

    bool pickerSeen = false;
    int itemsShown = -1;
    // Installed before the trigger below, which does not return until the picker has closed.
    // Returning false for some other modal window keeps the handler waiting for the picker.
    onModal_ = [&pickerSeen, &itemsShown] {
        auto* form = qobject_cast<qs::ui::TDocListForm*>(QApplication::activeModalWidget());
        if (!form) return false;
        pickerSeen = true;
        QTest::keyClicks(form->edit1(), "othr");
        QTreeWidget* list = form->docLV();
        itemsShown = list->topLevelItemCount();
        if (itemsShown > 0) list->topLevelItem(0)->setSelected(true);
        QTest::mouseClick(form->okBt(), Qt::LeftButton);
        return true;
    };
    // Opens the picker; the handler above filters it to one form, selects that row and presses OK.
    window_->menuAction("PM601")->trigger();
    QVERIFY(pickerSeen);
    QCOMPARE(itemsShown, 1);
    QCOMPARE(messages_, QStringList());
    const fs::path dir = caseDir("DEMO000000000002");
    // A divided document: the page opens its first copy.
    QCOMPARE(qs::ReadPageList(dir / "OTHR0001(1)"), std::vector<std::string>{"001_OTHR00010100001.tif"});
    // The page was moved and not copied, so the attachment folder is empty afterwards.
    QVERIFY(qs::ReadPageList(dir / "S_Attach").empty());
    QVERIFY(itemWith("{OTHR00010100001}", itemWith("DEMO000000000002-")));
}

void EditingTest::pagesDroppedOnAFormNodeMoveThere() {
    clickItem(itemWith("{IDCP0001(1)}", itemWith("DEMO000000000001-")));
    QCOMPARE(window_->thumbnailStrip()->count(), 2);
    window_->SelectThumbnail(2, Qt::NoModifier);
    // Path and content are noted before the move, because the page gets another name in the target
    // form. The bytes are what identifies it there.
    const fs::path moved = window_->viewer()->FSelectedPages.at(0);
    const std::string bytes = qs::testing::ReadAll(moved);

    qs::ui::DocTreeView* tree = window_->treeView();
    tree->expandAll();
    // Lets the tree finish its layout after expanding, before positions are read from it.
    QCoreApplication::processEvents();
    // A case node takes no pages.
    QTreeWidgetItem* caseNode = itemWith("未配號0001-");
    tree->scrollToItem(caseNode);
    // Starts as true, so that the refusal has to come from the drag itself.
    bool accepted = true;
    sendDrop(tree->viewport(), tree->visualItemRect(caseNode).center(), 2, accepted);
    QVERIFY(!accepted);
    QCOMPARE(highlighted_, nullptr);  // refused: nothing lights up

    QTreeWidgetItem* target = itemWith("{CONT00010100001}", itemWith("未配號0001-"));
    QVERIFY(target);
    tree->scrollToItem(target);
    // The dragged thumbnails travel as a picture, not a dot.
    const QPixmap picture = window_->thumbnailStrip()->dragPixmap({2});
    QVERIFY(picture.width() >= 60 && picture.height() >= 60);
    // Two dragged pages give a wider picture than one.
    QVERIFY(window_->thumbnailStrip()->dragPixmap({1, 2}).width() > picture.width());
    sendDrop(tree->viewport(), tree->visualItemRect(target).center(), 2, accepted);
    QVERIFY(accepted);
    QCOMPARE(highlighted_, target);  // the valid target lit up while the drag was over it
    QCOMPARE(tree->dropHighlight(), nullptr);
    const fs::path cont = caseDir("未配號0001") / "CONT0001";
    // The form held one page, so the dropped one goes behind it as number 002 and takes over the
    // form ID in its name.
    QCOMPARE(qs::ReadPageList(cont).size(), size_t(2));
    QCOMPARE(qs::testing::ReadAll(cont / "002_CONT00010100001.tif"), bytes);
    QCOMPARE(qs::ReadPageList(caseDir("DEMO000000000001") / "IDCP0001(1)").size(), size_t(1));
    QVERIFY(itemWith("未配號0001-3頁"));
    // Ctrl+Z puts the page back in its case, form and place; once.
    const fs::path idcp = caseDir("DEMO000000000001") / "IDCP0001(1)";
    // An undo that works shows no message, so the list is emptied to prove that nothing came up.
    messages_.clear();
    QTest::keyClick(tree, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(messages_, QStringList());
    QCOMPARE(qs::ReadPageList(cont).size(), size_t(1));
    const std::vector<std::string> back = qs::ReadPageList(idcp);
    QCOMPARE(back.size(), size_t(2));
    // The page gets its old file name back, not merely its old position.
    QCOMPARE(back[1], moved.filename().string());
    QCOMPARE(qs::testing::ReadAll(idcp / back[1]), bytes);
    QVERIFY(itemWith("未配號0001-2頁"));
    // One move can be undone; the second Ctrl+Z finds nothing and says so.
    QTest::keyClick(tree, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(messages_, QStringList{"沒有可復原的頁面移動"});

    // A moved page changed since cannot go back: Ctrl+Z says so.
    clickItem(itemWith("{IDCP0001(1)}", itemWith("DEMO000000000001-")));
    window_->SelectThumbnail(2, Qt::NoModifier);
    tree->expandAll();
    // Looked up again, because the move and its undo have updated the tree since the first search.
    target = itemWith("{CONT00010100001}", itemWith("未配號0001-"));
    QVERIFY(target);
    tree->scrollToItem(target);
    sendDrop(tree->viewport(), tree->visualItemRect(target).center(), 2, accepted);
    QVERIFY(accepted);
    QCOMPARE(qs::ReadPageList(cont).size(), size_t(2));
    // One extra byte makes the file differ from the page that was moved. The temporary stream
    // closes at the end of the statement, so the change is on disk before Ctrl+Z.
    std::ofstream(cont / "002_CONT00010100001.tif", std::ios::app) << "x";
    messages_.clear();
    QTest::keyClick(tree, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(messages_, QStringList{"頁面已有其他異動,無法復原上一次的頁面移動"});
    // The refused undo leaves both forms as they were. The page therefore stays in 未配號0001 for the
    // tests that follow.
    QCOMPARE(qs::ReadPageList(cont).size(), size_t(2));
    QCOMPARE(qs::ReadPageList(idcp).size(), size_t(1));
}

void EditingTest::aThumbnailDroppedOnAnotherReordersTheDocument() {
    // Dragging starts once the pointer moves far enough with the button down.
    qs::ui::ThumbnailStrip strip;
    strip.setThumbnails(2, {});
    strip.show();
    QSignalSpy started(&strip, &qs::ui::ThumbnailStrip::dragStarted);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), strip.panel(2)->mapToGlobal(QPointF(20, 20)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip.panel(2), &press);
    // From (20, 20) to (60, 60) is 80 pixels across and down together, well above Qt's default
    // start distance of 10.
    QMouseEvent moveEvent(QEvent::MouseMove, QPointF(60, 60), strip.panel(2)->mapToGlobal(QPointF(60, 60)),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip.panel(2), &moveEvent);
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.first().first().toInt(), 2);

    clickItem(itemWith("{LNAP0001}", itemWith("DEMO000000000002-")));
    const fs::path dir = caseDir("DEMO000000000002") / "LNAP0001";
    const std::vector<std::string> before = qs::ReadPageList(dir);
    QCOMPARE(before.size(), size_t(3));
    const std::string last = qs::testing::ReadAll(dir / before[2]);
    bool accepted = false;
    QWidget* first = window_->thumbnailStrip()->panel(1);
    // Drops page 3 on panel 1, so the order 1, 2, 3 becomes 3, 1, 2.
    sendDrop(first, first->rect().center(), 3, accepted);
    QVERIFY(accepted);
    QCOMPARE(stripHighlighted_, 1);
    const std::vector<std::string> after = qs::ReadPageList(dir);
    QCOMPARE(qs::testing::ReadAll(dir / after[0]), last);
    QCOMPARE(qs::FormIDOfPage(after[1]), qs::FormIDOfPage(before[0]));
    // The files are renumbered to fit the new order, so the last one carries number 3 again.
    QCOMPARE(qs::PageNoOfPage(after[2]), std::optional<int>(3));

    // Ctrl+Z puts the page back; a second one has nothing left to undo.
    messages_.clear();
    // The key goes to the strip here and to the tree in the drop test above; Ctrl+Z has to work
    // from both.
    QTest::keyClick(window_->thumbnailStrip(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(messages_, QStringList());
    const std::vector<std::string> undone = qs::ReadPageList(dir);
    // Names alone could match even with the contents in the wrong order, so the bytes of the last
    // page are compared as well.
    QCOMPARE(undone, before);
    QCOMPARE(qs::testing::ReadAll(dir / undone[2]), last);
    QTest::keyClick(window_->thumbnailStrip(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(messages_, QStringList{"沒有可復原的頁面移動"});
}

void EditingTest::attachmentPanelAddsOpensAndRemoves() {
    // The name has a space and Chinese characters, so the test also covers encoding it for the
    // disk and showing it unchanged in the list.
    const fs::path pdf = tmp_->path() / "合約 掃描.pdf";
    std::ofstream(pdf) << "%PDF-1.4\n";
    clickItem(itemWith("DEMO000000000002-"));
    qs::ui::AttachPanel* panel = window_->attachPanel();
    QVERIFY(panel->addLink()->isEnabled());
    // Removing needs a selected attachment, while adding is possible as soon as a case node is
    // selected.
    QVERIFY(!panel->removeLink()->isEnabled());

    // The file dialog is answered through the operator's chooser: a real
    // QFileDialog under the offscreen platform can pass over an early accept
    // and then wait for ever.
    QString askedFilter;
    window_->op().setFileChooser([&pdf, &askedFilter](const QString&, const QString& filter) {
        askedFilter = filter;
        return QStringList{QString::fromStdString(pdf.string())};
    });
    // Stands for a click on the link. The chooser is taken away right afterwards, because it
    // refers to local variables of this test.
    emit panel->addLink()->linkActivated("AddAttFileLB");
    window_->op().setFileChooser(nullptr);
    QCOMPARE(askedFilter, QString("PDF files (*.pdf)"));
    QCOMPARE(panel->list()->count(), 1);
    QCOMPARE(panel->list()->item(0)->text(), QString("合約 掃描.pdf"));
    QVERIFY(fs::exists(caseDir("DEMO000000000002") / qs::EncodeAttachName("合約 掃描.pdf")));

    std::vector<std::string> opened;
    // Records the file instead of starting a program for it.
    window_->op().setOpener([&opened](const std::string& file) {
        opened.push_back(file);
        return true;
    });
    QListWidget* list = panel->list();
    const QRect rect = list->visualItemRect(list->item(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QVERIFY(panel->removeLink()->isEnabled());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    // One call in all: the single click selected the row without opening it, and the double click
    // opened it once.
    QCOMPARE(opened.size(), size_t(1));

    messages_.clear();
    list->item(0)->setSelected(true);
    emit panel->removeLink()->linkActivated("DelAttFileLB");
    // The timer answered the question with Yes; the second box reports the result.
    QCOMPARE(messages_, (QStringList{"是否刪除這1筆??", "刪除完成"}));
    QCOMPARE(panel->list()->count(), 0);
    QVERIFY(!fs::exists(caseDir("DEMO000000000002") / qs::EncodeAttachName("合約 掃描.pdf")));
}

void EditingTest::deleteKeyRunsTheDeleteCommands() {
    window_->activateWindow();
    // Delete on a picked thumbnail: the page delete command with its question.
    clickItem(itemWith("{LNAP0001}", itemWith("DEMO000000000002-")));
    const fs::path dir = caseDir("DEMO000000000002") / "LNAP0001";
    // Counted here and not written as a number, so the test does not depend on how many pages
    // earlier tests left.
    const std::size_t pages = qs::ReadPageList(dir).size();
    qs::ui::ThumbnailStrip* strip = window_->thumbnailStrip();
    QTest::mouseClick(strip->panel(1), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    strip->setFocus();
    messages_.clear();
    QTest::keyClick(strip, Qt::Key_Delete);
    // value(0) gives an empty text when no box appeared, so the comparison fails cleanly where an
    // index would stop the program.
    QCOMPARE(messages_.value(0), QString("是否確定刪除??"));
    QCOMPARE(qs::ReadPageList(dir).size(), pages - 1);

    // Delete on a case node: the node delete command with its question.
    QTreeWidgetItem* unnumbered = itemWith("未配號0001-");
    QVERIFY(unnumbered);
    clickItem(unnumbered);
    window_->treeView()->setFocus();
    messages_.clear();
    QTest::keyClick(window_->treeView(), Qt::Key_Delete);
    QCOMPARE(messages_.value(0), QString("編號(未配號0001)是否刪除?"));
    QVERIFY(!itemWith("未配號0001-"));
    // Deleting the case node removes the folder of the case too, not just its item in the tree.
    QVERIFY(!fs::exists(caseDir("未配號0001")));

    // Up and Down move the tree's selection.
    QTreeWidgetItem* first = itemWith("DEMO000000000001-");
    clickItem(first);
    window_->treeView()->setFocus();
    QTest::keyClick(window_->treeView(), Qt::Key_Down);
    QVERIFY(window_->treeView()->currentItem() != first);
    // The control keeps its own selected node, which commands work on, so it has to follow the
    // keyboard as it follows a click.
    QCOMPARE(window_->control().session().tree->Selected,
             window_->treeView()->nodeOf(window_->treeView()->currentItem()));
}

// Supplies main with a QApplication. The class is declared in a .cpp file, so its moc output has
// to be included below.
QTEST_MAIN(EditingTest)
#include "editing_test.moc"
