// The dialogs on their own, with real widgets and real mouse events: the old
// case reuse window ticked with the mouse, and the language file's texts on
// every dialog (a key the file lacks keeps the dialog's own text).
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "auxiliary/old_case_info.h"
#include "auxiliary/print_selection.h"
#include "check/check_review.h"
#include "classify/doc_list_model.h"
#include "imaging/image_file.h"
#include "integration/support/process.h"
#include "settings/lookup_message.h"
#include "settings/operator.h"
#include "support/ini_file.h"
#include "support/list_file.h"
#include "ui/check_review_window.h"
#include "ui/doc_list_form.h"
#include "ui/old_case_form.h"
#include "ui/print_form.h"

namespace fs = std::filesystem;

namespace {

// Answers for the user without a window: a message is recorded, and each question gets its
// refusing answer (Cancel, false or an empty list). A model handed this object can therefore ask
// something in mid-test without blocking on a modal dialog.
class SilentOperator : public qs::Operator {
  public:
    void message(const std::string& text) override { messages.push_back(text); }
    qs::ConfirmAnswer confirm(const std::string&) override { return qs::ConfirmAnswer::Cancel; }
    bool input(const std::string&, const std::string&, std::string&) override { return false; }
    std::vector<std::string> openFiles(const std::string&, const std::string&) override { return {}; }
    void showWait(const std::string&) override {}
    void setWaitProgress(int, int) override {}
    void hideWait() override {}
    void pump() override {}
    std::vector<std::string> messages;
};

void writePage(const fs::path& file) {
    qs::PageImage page(200, 280, qs::PixelFormat::Grey8, 50, 50);
    // Rows 0 to 39 become black and the rest white, so the saved picture has visible content.
    // Grey8 takes one byte per pixel, which is why width() serves as the byte count of a row.
    for (int y = 0; y < page.height(); ++y)
        std::fill_n(page.row(y), page.width(), std::uint8_t(y < 40 ? 0 : 255));
    qs::saveImage(file, page);
}

// The encoding is named outright because the lists hold Chinese document names.
void writeUtf8(const fs::path& file, const std::vector<std::string>& lines) {
    qs::writeList(file, lines, qs::FileEncoding::Utf8);
}

// The check box of a list row, where a mouse click ticks it.
QPoint checkBoxCentre(QListWidget* list, QListWidgetItem* item) {
    QStyleOptionViewItem opt;
    // initFrom also sets opt.rect to the whole viewport, so the row's own rectangle has to be
    // assigned after it.
    opt.initFrom(list->viewport());
    opt.rect = list->visualItemRect(item);
    // The style leaves room for a check box when the option says there is one; without
    // HasCheckIndicator the rectangle asked for below would be empty.
    opt.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    opt.text = item->text();
    // visualItemRect is in viewport coordinates, so the resulting point can go unmapped into a
    // mouseClick on the viewport.
    return list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list).center();
}

}  // namespace

// QtTest runs the private slots as test functions and calls init() before each. writeLanguage
// stays outside the slots section, otherwise it would be taken for a test.
class FormsTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void oldCaseTickedWithTheMouse();
    void missingKeysKeepTheDialogsOwnTexts();
    void dialogsTakeTheirKeys();
    void pickerEnterTakesTheOnlyMatch();

  private:
    void writeLanguage(const std::string& body);
    std::unique_ptr<qs::testing::TempDir> tmp_;
    // One FormsTest object serves all the tests, so the texts loaded by one are still here in the
    // next. A test that reads them calls writeLanguage first.
    qs::LanguageTexts texts_;
};

void FormsTest::init() {
    tmp_ = std::make_unique<qs::testing::TempDir>("qs-forms");
}

// Wraps the given "key=value" lines in a file with a UTF-8 byte order mark and a [zh_tw] section,
// then loads it. The body must bring its own CRLF line ends.
void FormsTest::writeLanguage(const std::string& body) {
    const fs::path file = tmp_->path() / "Language.Lng";
    // Binary mode keeps the CRLFs as written. The stream is a temporary, closed at the end of this
    // statement, so SetFile below reads a complete file.
    std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF[zh_tw]\r\n" << body;
    texts_.SetFile(file, "");
}

void FormsTest::oldCaseTickedWithTheMouse() {
    // An old case C001 already downloaded: A0000001 with its copy
    // A0000001(2), and IDCP0001.
    const fs::path caseDir = tmp_->path() / "NEW1";
    const fs::path oldDir = caseDir / "C001";
    fs::create_directories(oldDir);
    const std::vector<std::string> pages{"001_A000000101000A1.tif", "002_A000000102000A1.tif",
                                         "003_A000000101000A1.tif", "004_IDCP00010100001.tif"};
    for (const std::string& p : pages) writePage(oldDir / p);
    writeUtf8(oldDir / "Context.dat", pages);
    // Four entries beside the four pages of Context.dat, in the same order: pages 1 and 2 belong
    // to A0000001, page 3 to its copy and page 4 to IDCP0001.
    writeUtf8(oldDir / "DocDir.dat", {"A0000001", "A0000001", "A0000001(2)", "IDCP0001"});
    writeUtf8(oldDir / "CaseDocNo.dat", {"A0000001", "A0000001(2)", "IDCP0001"});
    writeUtf8(oldDir / "CaseDocNo_Copies.dat", {"1", "1", "1"});
    writeUtf8(oldDir / "DocNo_Name.dat", {"A0000001_甲文件", "IDCP0001_身分證影本"});

    SilentOperator op;
    // The record's fields are parted by "@#,", and its first one, C001, is also the name of the
    // folder filled above. The callback reports success and writes nothing, so what the form shows
    // comes from those files.
    qs::TOldCaseInfoModel model({caseDir, "NEW1", "C001@#,2024@#,LN@#,N@#,D@#,V", {}, "N"}, op,
                                [](const fs::path&, const qs::OldCaseRecord&, std::string&) { return true; });
    qs::ui::TOldCaseInfoForm form(model);
    form.show();
    // The row rectangles used for the clicks are dependable once the window is laid out and on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTreeWidget* cases = form.caseList();
    QTest::mouseClick(cases->viewport(), Qt::LeftButton, {},
                      cases->visualItemRect(cases->topLevelItem(0)).center());
    // findChild goes by object name and gives null when there is no match, so renaming a button in
    // the form breaks this line.
    QTest::mouseClick(form.findChild<QPushButton*>("LoadBt"), Qt::LeftButton);
    QListWidget* list = form.checkList();
    // QTRY_VERIFY keeps the event loop running while it waits, which lets the list appear some
    // time after the click.
    QTRY_VERIFY(list->isVisible());
    // One row per document number, not per page: A0000001, its copy and IDCP0001.
    QCOMPARE(list->count(), 3);

    // Ticking with the mouse: the copy goes along, the pages become thumbnails.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, checkBoxCentre(list, list->item(0)));
    QCOMPARE(list->item(0)->checkState(), Qt::Checked);
    QCOMPARE(list->item(1)->checkState(), Qt::Checked);
    QCOMPARE(list->item(2)->checkState(), Qt::Unchecked);
    // Two pictures for pages 1 and 2 of the clicked A0000001; the copy's page 3 is not among them
    // although its box was ticked too.
    QCOMPARE(form.thumbnails()->findChildren<QLabel*>().size(), 2);
    // A click on the text of another item shows its pages, ticks nothing;
    // unticking the first unticks its copy.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    QCOMPARE(list->item(2)->checkState(), Qt::Unchecked);
    // A label merely waiting for deleteLater would still be counted, so the two earlier ones must
    // have left the panel by the time the click returns.
    QCOMPARE(form.thumbnails()->findChildren<QLabel*>().size(), 1);
    // This click lands on the copy's box, row 1, and row 0 loses its tick as well: the link works
    // from either side.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, checkBoxCentre(list, list->item(1)));
    QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);
    QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
    QCOMPARE(list->count(), 3);
}

void FormsTest::missingKeysKeepTheDialogsOwnTexts() {
    writeLanguage("Message.x=y\r\n");  // none of the dialogs' keys
    SilentOperator op;
    // An empty record and {} for the callback are enough here, as the test reads texts and never
    // presses LoadBt.
    qs::TOldCaseInfoModel oldModel({tmp_->path(), "NEW1", "", {}, "N"}, op, {});
    qs::ui::TOldCaseInfoForm old(oldModel);
    old.applyTexts(qs::FormTextsOf(texts_, qs::ui::OldCaseInfoFormDescription()));
    QCOMPARE(old.windowTitle(), QString("舊件引用畫面"));
    QCOMPARE(old.caseList()->headerItem()->text(0), QString("簽報書編號"));
    QCOMPARE(old.caseList()->headerItem()->text(3), QString("是否舊件"));
    // These buttons are checked for having some text, not a certain one. The name is passed as the
    // message so that a failure tells which button was blank.
    for (const char* name : {"LoadBt", "OldExitBt", "ImportBt", "ExitBt"})
        QVERIFY2(!old.findChild<QPushButton*>(name)->text().isEmpty(), name);

    qs::TPrintFormModel printModel;
    qs::ui::TPrintForm print(printModel);
    print.applyTexts(qs::FormTextsOf(texts_, qs::ui::PrintFormDescription()));
    QCOMPARE(print.windowTitle(), QString("列印畫面"));
    QCOMPARE(print.findChild<QGroupBox*>("DocGB")->title(), QString("文件影像"));
    // Its picture buttons say what they do.
    for (const char* name : {"SelecAllBt", "EraseBt", "PrtBt", "ExitBt"})
        QVERIFY2(!print.findChild<QToolButton*>(name)->toolTip().isEmpty(), name);
}

void FormsTest::dialogsTakeTheirKeys() {
    // A key is the form's name, a dot and the control's name; a number after an underscore is a
    // list column counted from 0, so DocLV_1 names the second heading. Keys for some controls are
    // left out on purpose of the checks on cancelBt, enforceButton and column 0.
    writeLanguage(
        "DocListForm.FormTitle=Classify\r\nDocListForm.OkBt=OK\r\nDocListForm.DocLV_1=Name\r\n"
        "ErrlistForm.FormTitle=Check "
        "failures\r\nErrlistForm.DeleteBt=Ignore\r\nErrlistForm.ErrListLV_0=Reason\r\n"
        "TOldCaseInfoForm.FormTitle=Old "
        "cases\r\nTOldCaseInfoForm.OldCaseLV_1=Year\r\nTOldCaseInfoForm.LoadBt=Load\r\n"
        "TPrintForm.FormTitle=Print\r\nTPrintForm.PrtBt=Print now\r\n");

    qs::TDocListModel pick;
    qs::ui::TDocListForm docList(pick, {});
    docList.applyTexts(qs::FormTextsOf(texts_, qs::ui::DocListFormDescription()));
    QCOMPARE(docList.windowTitle(), QString("Classify"));
    QCOMPARE(docList.okBt()->text(), QString("OK"));
    QCOMPARE(docList.cancelBt()->text(), QString("取消"));
    QCOMPARE(docList.docLV()->headerItem()->text(0), QString("FormID"));
    QCOMPARE(docList.docLV()->headerItem()->text(1), QString("Name"));

    const fs::path up = tmp_->path() / "upload";
    fs::create_directories(up);
    // The review model gets an existing upload folder whose error file counts no failures, so the
    // window opens on an empty list.
    qs::IniFile(up / "Checkerr.ini").writeInteger("OMRCount", "Count", 0);
    qs::CheckReviewModel review(up);
    qs::ui::CheckReviewWindow errlist(review, {});
    errlist.applyTexts(qs::FormTextsOf(texts_, qs::ui::ErrlistFormDescription()));
    QCOMPARE(errlist.windowTitle(), QString("Check failures"));
    // The form adds the "(&D)" itself, which in Qt makes Alt+D the shortcut; the text in the
    // language file is the bare word.
    QCOMPARE(errlist.deleteButton()->text(), QString("Ignore(&D)"));
    QCOMPARE(errlist.enforceButton()->text(), QString("強迫送件"));
    QCOMPARE(errlist.list()->headerItem()->text(0), QString("Reason"));

    SilentOperator op;
    qs::TOldCaseInfoModel oldModel({tmp_->path(), "NEW1", "", {}, "N"}, op, {});
    qs::ui::TOldCaseInfoForm old(oldModel);
    old.applyTexts(qs::FormTextsOf(texts_, qs::ui::OldCaseInfoFormDescription()));
    QCOMPARE(old.windowTitle(), QString("Old cases"));
    QCOMPARE(old.caseList()->headerItem()->text(1), QString("Year"));
    QCOMPARE(old.caseList()->headerItem()->text(0), QString("簽報書編號"));
    QCOMPARE(old.findChild<QPushButton*>("LoadBt")->text(), QString("Load"));

    qs::TPrintFormModel printModel;
    qs::ui::TPrintForm print(printModel);
    print.applyTexts(qs::FormTextsOf(texts_, qs::ui::PrintFormDescription()));
    QCOMPARE(print.windowTitle(), QString("Print"));
    // A picture button has no caption to translate, so its key goes to the tooltip.
    QCOMPARE(print.findChild<QToolButton*>("PrtBt")->toolTip(), QString("Print now"));
}

void FormsTest::pickerEnterTakesTheOnlyMatch() {
    qs::TDocListModel model;
    model.AddEntry("APPL00010100001", "申請書");
    model.AddEntry("IDCP00010100001", "身分證影本");
    QStringList shown;
    // The callback holds a reference to `shown`, which is declared before the form and therefore
    // outlives it.
    qs::ui::TDocListForm form(model, [&shown](const std::string& m) { shown << QString::fromStdString(m); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.edit1()->setFocus();
    // Lower-case input finds the upper-case IDCP00010100001, so the filter does not mind letter
    // case.
    QTest::keyClicks(form.edit1(), "idcp");
    QCOMPARE(form.docLV()->topLevelItemCount(), 1);
    // No row is selected before Return: a single remaining match is accepted as it stands, and the
    // model then holds its full FormID, not the four letters typed.
    QTest::keyClick(form.edit1(), Qt::Key_Return);
    QCOMPARE(shown, QStringList());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(model.PickedFormID(), std::string("IDCP00010100001"));
}

// QTEST_MAIN supplies main() with the QApplication that widgets need. The .moc include below it is
// required because a Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(FormsTest)
#include "forms_test.moc"
