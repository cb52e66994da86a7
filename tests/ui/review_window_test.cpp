// The check review window on a hand-made upload folder (real pages, a
// Checkerr.ini as the check writes it), and the close event from the control
// through the window to the native-messaging channel.
#include <unistd.h>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

#include <filesystem>

#include "check/check_review.h"
#include "host/host_channel.h"
#include "host/native_messaging.h"
#include "imaging/image_file.h"
#include "integration/support/process.h"
#include "support/ini_file.h"
#include "support/list_file.h"
#include "ui/check_review_window.h"
#include "ui/control_window.h"

namespace fs = std::filesystem;

namespace {

// A white A4 page at 50 dpi with a black bar across its upper part.
void writeFormPage(const fs::path& file) {
    // 413 by 585 pixels at 50 dpi make 8.26 by 11.7 inches, which is A4. The resolution goes into
    // the file with the pixels, so a position given as a length can be found on the page.
    qs::PageImage page(413, 585, qs::PixelFormat::Bw1, 50, 50);
    // 1-bit: a set bit is white in a scan (see PageImage); fill white first.
    for (int y = 0; y < page.height(); ++y) {
        // Rows are filled by whole bytes over the full stride, eight pixels at a time, so the
        // padding bits at the row's end are set as well. Rows 100 to 109 form the bar, 2.0 to 2.2
        // inches from the top.
        std::uint8_t* row = page.row(y);
        for (int x = 0; x < page.stride(); ++x) row[x] = (y >= 100 && y < 110) ? 0x00 : 0xFF;
    }
    qs::saveImage(file, page);
}

}  // namespace

// QTest calls init() before each test slot, so every test starts with a fresh upload folder. The
// five window tests first write their Checkerr.ini, then build the model on that folder and the
// window on the model. The last test needs no folder of its own and goes through pipes instead.
class ReviewWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void listPanesAndSites();
    void markerKeepsThePageReadable();
    void ctrlDIgnoresAndTheLastIgnoreEnablesSending();
    void forceReportsWhatStays();
    void resizeShowsTheFailureAgainLater();
    void closeEventReachesTheChannel();

  private:
    void writeCheckErr(const std::vector<std::tuple<std::string, bool, std::string, std::string>>& rows);
    std::unique_ptr<qs::testing::TempDir> tmp_;
    fs::path up_;
};

// The new folder is made before the assignment drops the previous test's TempDir. The two page
// names are repeated in writeCheckErr, so they have to change together.
void ReviewWindowTest::init() {
    tmp_ = std::make_unique<qs::testing::TempDir>("qs-review");
    up_ = tmp_->path() / "upload";
    fs::create_directories(up_);
    writeFormPage(up_ / "001_LNAP00010100002.tif");
    writeFormPage(up_ / "002_CRDT00010100001.tif");
}

// rows: reason, ignorable, site, related site (the related page is 002).
void ReviewWindowTest::writeCheckErr(
    const std::vector<std::tuple<std::string, bool, std::string, std::string>>& rows) {
    qs::IniFile ini(up_ / "Checkerr.ini");
    // Count and the section names belong together: the sections run from 1 to Count, so rows[0] is
    // written to section "1".
    ini.writeInteger("OMRCount", "Count", static_cast<long long>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [reason, ignorable, site, relaSite] = rows[i];
        const std::string s = std::to_string(i + 1);
        ini.writeString(s, "Reason", reason);
        ini.writeString(s, "Ingnore", ignorable ? "1" : "0");
        // A row without a site also gets no file name. That is how a test describes a failure that
        // belongs to no page, such as a missing document.
        ini.writeString(s, "FileName", site.empty() ? "" : (up_ / "001_LNAP00010100002.tif").string());
        ini.writeString(s, "Site", site);
        ini.writeString(s, "RelaFileName",
                        relaSite.empty() ? "" : (up_ / "002_CRDT00010100001.tif").string());
        ini.writeString(s, "RelaSite", relaSite);
        ini.writeString(s, "Anchor", "NONE");
        ini.writeString(s, "Del", "0");
    }
}

void ReviewWindowTest::listPanesAndSites() {
    // The first row has three sites, separated by "@", and one on the related page. The second has
    // neither a site nor a page and cannot be ignored.
    writeCheckErr({{"甲 未勾選", true, "2,4,4,5@6,4,8,5@10,4,12,5", "3,3,5,5"},
                   {"缺少必要文件:身分證影本", false, "", ""}});
    qs::CheckReviewModel model(up_);
    // Select counts from 0, while the list's second column numbers the failures from 1, so the
    // item at index 1 shows "2".
    model.Select(0);
    qs::ui::CheckReviewWindow w(model, {});
    w.show();
    QCOMPARE(w.windowTitle(), QString("檢核失敗原因畫面"));
    QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(w.list()->topLevelItemCount(), 2);
    QCOMPARE(w.list()->topLevelItem(1)->text(1), QString("2"));
    QCOMPARE(w.deleteButton()->text(), QString("忽略(&D)"));
    QVERIFY(!w.immediateButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(w.pagePane()->loaded(), 3000);
    // No separate wait here: the related page has to be there as soon as the main one is.
    QVERIFY(w.relatedPane()->loaded());
    QVERIFY(w.relatedBox()->isVisible());
    QCOMPARE(w.siteLabel()->text(), QString("1/3"));
    QVERIFY(!w.pagePane()->marker().isNull());
    // Kept to show below that stepping to the third site really moves the frame and not just the
    // "1/3" text.
    const QRect first = w.pagePane()->marker();
    QVERIFY(w.siteNextButton()->isEnabled());
    QVERIFY(!w.sitePrevButton()->isEnabled());
    QTest::mouseClick(w.siteNextButton(), Qt::LeftButton);
    QTest::mouseClick(w.siteNextButton(), Qt::LeftButton);
    QCOMPARE(w.siteLabel()->text(), QString("3/3"));
    QVERIFY(!w.siteNextButton()->isEnabled());
    QVERIFY(w.pagePane()->marker() != first);

    // The page scrolls with the wheel and zooms with Ctrl and the wheel;
    // the marker follows its site.
    qs::ui::SitePane* pane = w.pagePane();
    // sendEvent delivers the event before it returns, so each check can follow its turn directly.
    // An angle of 120 is one notch; the empty pixel delta makes it an ordinary mouse wheel.
    auto wheel = [pane](int delta, Qt::KeyboardModifiers mods) {
        const QPointF at(pane->width() / 2.0, pane->height() / 2.0);
        QWheelEvent e(at, pane->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(pane, &e);
    };
    const double zoom = pane->zoom();
    const QRect marked = pane->marker();
    wheel(-120, Qt::ControlModifier);
    QVERIFY(pane->zoom() < zoom);
    QVERIFY(pane->marker().width() < marked.width());
    // Two notches in after one out end above the starting zoom, which the strict comparison needs.
    wheel(240, Qt::ControlModifier);
    QVERIFY(pane->zoom() > zoom);
    const QPoint scrolled = pane->scrollPosition();
    const QRect before = pane->marker();
    // A notch scrolls the standard lines, as in the main page pane.
    const int notch = QApplication::wheelScrollLines() * qs::ui::kWheelLinePixels;
    wheel(-120, Qt::NoModifier);
    // Scrolling down raises the scroll position and moves the frame up by the same amount. Both
    // equalities need a full notch of page left below; a scroll stopped at the end would come out
    // shorter.
    QCOMPARE(pane->scrollPosition().y(), scrolled.y() + notch);
    QCOMPARE(pane->marker().top(), before.top() - notch);

    // A failure without a page: empty panes, no related pane, no ignore.
    w.list()->setCurrentItem(w.list()->topLevelItem(1));
    // Checked without waiting: changing the current item has to empty the panes at once, so that
    // no page of the previous failure stays beside the new reason.
    QVERIFY(!w.pagePane()->loaded());
    QVERIFY(!w.relatedBox()->isVisible());
    QCOMPARE(w.siteLabel()->text(), QString("0/0"));
    QVERIFY(!w.deleteButton()->isEnabled());
}

void ReviewWindowTest::markerKeepsThePageReadable() {
    // The site has to cross the black bar that writeFormPage draws, otherwise no black pixel lies
    // inside the frame.
    writeCheckErr({{"甲", true, "1,4.5,6,6", ""}});
    qs::CheckReviewModel model(up_);
    model.Select(0);
    qs::ui::CheckReviewWindow w(model, {});
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(!w.pagePane()->marker().isNull(), 3000);
    const QImage shot = w.pagePane()->grab().toImage();
    // The marker's widget coordinates are used directly as pixels of the shot, which fits at a
    // device pixel ratio of 1.
    const QRect m = w.pagePane()->marker();
    // Inside the frame: white paper takes the marker's colour, the black bar
    // stays black (AND), so the framed text stays readable.
    bool sawTint = false, sawBlack = false;
    // QRect::bottom() is the last row inside, so this leaves out the frame's first and last rows:
    // a marker at 100 with height 30 is read from 101 to 128.
    for (int y = m.top() + 1; y < m.bottom(); ++y) {
        const QColor c = shot.pixelColor(m.center().x(), y);
        // White AND the marker colour is that colour unchanged, since 255 & 173 is 173, while 0 &
        // 173 stays 0. One exact match of each is enough, so blended pixels at the bar's edges do
        // no harm.
        if (c == QColor(173, 250, 254)) sawTint = true;
        if (c == QColor(0, 0, 0)) sawBlack = true;
    }
    QVERIFY(sawTint);
    QVERIFY(sawBlack);
}

void ReviewWindowTest::ctrlDIgnoresAndTheLastIgnoreEnablesSending() {
    writeCheckErr({{"一", true, "1,1,2,2", ""}, {"二", true, "1,1,2,2", ""}});
    qs::CheckReviewModel model(up_);
    model.Select(0);
    qs::ui::CheckReviewWindow w(model, {});
    w.show();
    // Keyboard shortcuts are matched only in the active window, so being visible is not enough
    // here.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(w.list()->topLevelItemCount(), 1);
    QCOMPARE(w.list()->topLevelItem(0)->text(0), QString("二"));
    QVERIFY(!w.immediateButton()->isEnabled());
    // Nothing is selected by hand in between: after the first ignore the selection has to move on
    // to the remaining failure.
    QTest::mouseClick(w.deleteButton(), Qt::LeftButton);
    QCOMPARE(w.list()->topLevelItemCount(), 0);
    QVERIFY(w.immediateButton()->isEnabled());
    // The last ignore, not the send button, writes the "Y"; it is read before that button is
    // pressed.
    QCOMPARE(qs::readList(up_ / "OMRCheckOk.dat"), std::vector<std::string>{"Y"});
    QSignalSpy accepted(&w, &QDialog::accepted);
    QTest::mouseClick(w.immediateButton(), Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
}

void ReviewWindowTest::forceReportsWhatStays() {
    // Two ignorable failures stand around one that is not, so forcing has to pass over the middle
    // row and still reach the third.
    writeCheckErr({{"一", true, "", ""}, {"二", false, "", ""}, {"三", true, "", ""}});
    qs::CheckReviewModel model(up_);
    qs::ui::CheckReviewWindow w(model, {});
    QSignalSpy messages(&w, &qs::ui::CheckReviewWindow::message);
    QStringList asked;
    bool answer = false;
    // The callback stands in for a modal question. It holds answer by reference, so setting the
    // variable later changes the reply to the next press.
    w.setConfirm([&](const QString& question) {
        asked << question;
        return answer;
    });
    // Declined: every failure stays.
    QTest::mouseClick(w.enforceButton(), Qt::LeftButton);
    QCOMPARE(asked, QStringList{QString(qs::kForceQuestion)});
    QCOMPARE(w.list()->topLevelItemCount(), 3);
    QCOMPARE(messages.count(), 0);
    answer = true;
    QTest::mouseClick(w.enforceButton(), Qt::LeftButton);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QString("有不可忽略項目無法強迫送件"));
    // Rows one and three are gone, 3 - 2 = 1, and the remaining one keeps sending disabled.
    QCOMPARE(w.list()->topLevelItemCount(), 1);
    QVERIFY(!w.immediateButton()->isEnabled());
}

void ReviewWindowTest::resizeShowsTheFailureAgainLater() {
    writeCheckErr({{"甲", true, "1,1,3,3", "1,1,3,3"}});
    qs::CheckReviewModel model(up_);
    model.Select(0);
    qs::ui::CheckReviewWindow w(model, {});
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(w.pagePane()->loaded(), 3000);
    w.resize(w.width() + 80, w.height());
    // Delivers the resize event. The next check has to run before the window's timer shows the
    // page again.
    QApplication::processEvents();
    QVERIFY(!w.pagePane()->loaded());  // unloaded at once ...
    QVERIFY(w.timer().isActive());
    QTRY_VERIFY_WITH_TIMEOUT(w.pagePane()->loaded(), 3000);  // ... shown again 500 ms later
    // The related box and the page pane's container share the width evenly, with 12 pixels allowed
    // for the difference.
    QVERIFY(std::abs(w.relatedBox()->width() - w.pagePane()->parentWidget()->width()) <= 12);
}

void ReviewWindowTest::closeEventReachesTheChannel() {
    // Index 0 of a pipe is its read end and index 1 its write end. The channel reads from pipeIn
    // and writes to pipeOut, and the test takes the other side.
    int pipeIn[2], pipeOut[2];
    QVERIFY(pipe(pipeIn) == 0 && pipe(pipeOut) == 0);
    {
        // The channel refers to the window, so it is declared after it and destroyed first.
        qs::ui::ControlWindow window;
        qs::host::NativeChannel channel(window, pipeIn[0], pipeOut[1]);
        QSignalSpy spy(&window, &qs::ui::ControlWindow::closePageRequested);
        QVERIFY(window.control().RaiseOnClosePage());
        QCOMPARE(spy.count(), 1);
    }
    char buffer[256];
    const ssize_t n = read(pipeOut[0], buffer, sizeof buffer);
    // A native message is a 4-byte length followed by the JSON text, so more than 4 bytes means
    // that some text has arrived. The 23 characters expected below make 27 bytes, well within the
    // buffer.
    QVERIFY(n > 4);
    qs::host::NativeMessageDecoder decoder;
    std::vector<std::string> got;
    std::string error;
    QVERIFY(decoder.feed(buffer, static_cast<size_t>(n), got, error));
    QCOMPARE(got.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(got[0]), QString(R"({"event":"OnClosePage"})"));
    for (int fd : {pipeIn[0], pipeIn[1], pipeOut[0], pipeOut[1]}) close(fd);
}

QTEST_MAIN(ReviewWindowTest)
#include "review_window_test.moc"
