// The scanner's slow calls beside the window: SANE's test and pnm devices
// (a private SANE_CONFIG_DIR) behind a gate that holds the probe or the
// device list until the test lets it go, as a slow network back end would.
// The window keeps answering meanwhile, a scan asked for during the probe
// waits for it instead of opening a second SANE session, the chooser gets
// the devices once the list is there, and cancelling the wait or closing the
// window gives up a waiting scan.
#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "integration/support/case_service.h"
#include "ui/control_window.h"
#include "ui/doc_tree_view.h"
#include "ui/message_boxes.h"
#include "ui/wait_panel_widget.h"

namespace fs = std::filesystem;
using qs::testing::CaseService;
using qs::testing::TempDir;

namespace {

// Holds every caller of pass() until open() (or for good after close()).
class Gate {
  public:
    void pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        opened_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    int waiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int waiting_ = 0;
};

// The SANE sources made through the window's factory: how many, how many at
// once, and the first one waits at the gate before it looks for its device.
struct Sources {
    Gate gate;
    std::atomic<int> made{0}, alive{0}, mostAlive{0};
    QElapsedTimer clock;
    std::atomic<qint64> lastMadeAt{0};  // ms on `clock`
};

class GatedScanner : public qs::Scanner {
  public:
    GatedScanner(Sources& sources, std::unique_ptr<qs::Scanner> inner, bool gated)
        : sources_(sources), inner_(std::move(inner)), gated_(gated) {
        const int now = ++sources_.alive;
        int most = sources_.mostAlive;
        while (now > most && !sources_.mostAlive.compare_exchange_weak(most, now)) {
        }
    }
    ~GatedScanner() override {
        inner_.reset();  // libsane is left here
        --sources_.alive;
    }
    std::string sourceId() const override { return inner_->sourceId(); }
    bool available() override {
        if (gated_) sources_.gate.pass();
        return inner_->available();
    }
    void setResolution(int dpi) override { inner_->setResolution(dpi); }
    void setPixelType(int type) override { inner_->setPixelType(type); }
    void setShowSourceUI(bool show) override { inner_->setShowSourceUI(show); }
    bool hasOwnDialog() const override { return inner_->hasOwnDialog(); }
    void open() override { inner_->open(); }
    bool isOpen() const override { return inner_->isOpen(); }
    bool setDuplex(bool on) override { return inner_->setDuplex(on); }
    bool setBrightness(int v) override { return inner_->setBrightness(v); }
    bool setContrast(int v) override { return inner_->setContrast(v); }
    int duplexCapability() override { return inner_->duplexCapability(); }
    void acquire(const qs::ScanPageHandler& onPage) override { inner_->acquire(onPage); }
    void cancel() override { inner_->cancel(); }
    void close() override { inner_->close(); }

  private:
    Sources& sources_;
    std::unique_ptr<qs::Scanner> inner_;
    bool gated_;
};

}  // namespace

class ScannerProbeTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowAnswersWhileTheProbeRunsAndAScanWaitsForIt();
    void chooserGetsTheDevicesWhenTheListEnds();
    void cancelOrCloseGivesUpAScanWaitingForTheProbe();

  private:
    // A started window (NSCAN, the demo work type) whose SANE sources go
    // through `sources`; the probe's source waits at the gate.
    std::unique_ptr<qs::ui::ControlWindow> startWindow(Sources& sources, qs::ControlOptions options = {});

    std::unique_ptr<TempDir> tmp_;
    CaseService service_;
    QTimer boxCloser_;
    QStringList messages_;
    int windows_ = 0;
};

void ScannerProbeTest::initTestCase() {
    tmp_ = std::make_unique<TempDir>("qs-ui-probe");
    const fs::path data = tmp_->path() / "data";
    fs::copy(fs::path(QS_SOURCE_DIR) / "tools/case-service/demo", data, fs::copy_options::recursive);
    std::string error;
    QVERIFY2(service_.start({data, {}, {}, false}, error), error.c_str());
    const fs::path sane = tmp_->path() / "sane";
    fs::create_directories(sane);
    std::ofstream(sane / "dll.conf") << "test\npnm\n";
    ::setenv("SANE_CONFIG_DIR", sane.c_str(), 1);

    qs::testing::AnswerMessageBoxes(boxCloser_, this, messages_);
}

void ScannerProbeTest::cleanupTestCase() {
    service_.stop();
    tmp_.reset();
}

std::unique_ptr<qs::ui::ControlWindow> ScannerProbeTest::startWindow(Sources& sources,
                                                                     qs::ControlOptions options) {
    options.appDataDir = tmp_->path() / ("app" + std::to_string(++windows_));
    if (options.scannerSource.empty()) options.scannerSource = "sane:test:0?source=Flatbed";
    options.scannerFactory = [&sources](const std::string& setting) {
        const bool first = sources.made++ == 0;
        sources.lastMadeAt = sources.clock.elapsed();
        return std::make_unique<GatedScanner>(sources, qs::makeScanner(setting), first);
    };
    auto window = std::make_unique<qs::ui::ControlWindow>(std::move(options));
    const std::pair<const char*, std::string> props[] = {
        {"url", service_.baseUrl()}, {"mode", "nscan"},      {"modename", "新件"},   {"work_no", "DEMO"},
        {"userunit", "U01"},         {"username", "操作員"}, {"casenolength", "16"},
    };
    for (const auto& [name, value] : props) window->assignProperty(name, value);
    window->holdStartup();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()) || !window->runStartup()) return nullptr;
    return window;
}

void ScannerProbeTest::windowAnswersWhileTheProbeRunsAndAScanWaitsForIt() {
    Sources sources;
    auto window = startWindow(sources);
    // A failed check must not leave the window's end waiting at the gate.
    const auto release = qScopeGuard([&sources] { sources.gate.open(); });
    QVERIFY(window);
    sources.clock.start();
    // The first event after the start-up is handled while the probe is held.
    qint64 firstEvent = -1;
    QTimer::singleShot(0, window.get(), [&] { firstEvent = sources.clock.elapsed(); });
    QTRY_VERIFY(firstEvent >= 0);
    QTRY_COMPARE(sources.gate.waiting(), 1);
    QVERIFY(window->scannerBusy());
    auto* sign = window->findChild<QLabel*>("ScannerSearchLb");
    QVERIFY(sign && sign->isVisible());
    QCOMPARE(sign->text(), QString("掃瞄器偵測中,請稍候"));
    QVERIFY(window->findChild<QProgressBar*>("ScannerSearchBar")->isVisible());
    // The tree answers the mouse meanwhile.
    qs::ui::DocTreeView* tree = window->treeView();
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QVERIFY(root);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(root).center());
    QCOMPARE(tree->currentItem(), root);
    QVERIFY(window->findChild<QWidget*>("Panel1")->isEnabled());

    // A new scan asked for now waits under the wait panel, makes no source
    // of its own until the probe has ended, then scans.
    int madeWhileWaiting = -1;
    bool waitShown = false;
    qint64 openedAt = -1;
    QTimer::singleShot(300, window.get(), [&] {
        madeWhileWaiting = sources.made;
        waitShown = window->waitPanel()->shownText().startsWith("掃瞄器偵測中");
        openedAt = sources.clock.elapsed();
        sources.gate.open();
    });
    QTest::mouseClick(window->findChild<QToolButton*>("NewScanBtn"), Qt::LeftButton);
    QCOMPARE(madeWhileWaiting, 1);
    QVERIFY(waitShown);
    QCOMPARE(sources.made.load(), 2);
    QCOMPARE(sources.mostAlive.load(), 1);
    QVERIFY2(window->scanStatusLabel()->text().startsWith("掃描完成:"),
             qPrintable(window->scanStatusLabel()->text() + " / " + messages_.join(" | ")));
    QVERIFY(!window->scannerBusy());
    QVERIFY(!sign->isVisible());
    QVERIFY(!window->waitPanel()->textShown());
    QVERIFY(window->findChild<QWidget*>("Panel1")->isEnabled());
    // The figure: before, the probe ran on the window's thread, so the first
    // event after the start-up came only after the whole probe.
    qInfo(
        "after the start-up: first event handled at %lld ms; the probe held until %lld ms and ended "
        "(the scan's source made) at %lld ms",
        firstEvent, openedAt, sources.lastMadeAt.load());
}

void ScannerProbeTest::chooserGetsTheDevicesWhenTheListEnds() {
    Sources sources;
    sources.gate.open();  // the probe runs through
    Gate listGate;
    qs::ControlOptions options;
    options.sourceLister = [&listGate](const std::string& current) {
        listGate.pass();
        return qs::listScanSources(current);
    };
    auto window = startWindow(sources, std::move(options));
    const auto release = qScopeGuard([&listGate] { listGate.open(); });
    QVERIFY(window);
    QTRY_VERIFY(!window->scannerBusy());

    // While the list is made the window answers and no chooser is up; once
    // it is there the chooser offers SANE's devices.
    bool chooserEarly = true, waitShown = false;
    QStringList offered;
    QTimer::singleShot(300, window.get(), [&] {
        chooserEarly = qobject_cast<QInputDialog*>(QApplication::activeModalWidget()) != nullptr;
        waitShown = window->waitPanel()->shownText().startsWith("掃瞄器偵測中") && listGate.waiting() == 1;
        listGate.open();
    });
    QTimer chooser;
    chooser.setInterval(20);
    connect(&chooser, &QTimer::timeout, window.get(), [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        offered = dialog->comboBoxItems();
        for (const QString& item : offered)
            if (item.startsWith("sane:pnm:1 ")) dialog->setTextValue(item);
        dialog->accept();
    });
    chooser.start();
    QTest::mouseClick(window->findChild<QToolButton*>("SelectScanBtn"), Qt::LeftButton);
    chooser.stop();
    QVERIFY(!chooserEarly);
    QVERIFY(waitShown);
    for (const char* id : {"sane:test:0 ", "sane:test:1 ", "sane:pnm:0 ", "sane:pnm:1 "}) {
        bool listed = false;
        for (const QString& item : offered) listed = listed || item.startsWith(id);
        QVERIFY2(listed, id);
    }
    QCOMPARE(QString::fromStdString(window->control().session().ScannerSource), QString("sane:pnm:1"));
    QVERIFY(!window->waitPanel()->textShown());
    QVERIFY(window->findChild<QWidget*>("Panel1")->isEnabled());
}

void ScannerProbeTest::cancelOrCloseGivesUpAScanWaitingForTheProbe() {
    for (const bool close : {false, true}) {
        Sources sources;
        auto window = startWindow(sources);
        const auto release = qScopeGuard([&sources] { sources.gate.open(); });
        QVERIFY(window);
        QTRY_COMPARE(sources.gate.waiting(), 1);
        // While the scan waits for the probe the operator cancels the wait,
        // or the window closes: the scan is given up, the probe goes on.
        QTimer::singleShot(200, window.get(), [&] {
            if (close)
                window->close();
            else
                QTest::mouseClick(window->findChild<QPushButton*>("WaitCancelBtn"), Qt::LeftButton);
        });
        // Should the wait not end, the probe ends after a while and the
        // scan it let through fails the test below.
        QTimer::singleShot(5000, window.get(), [&sources] { sources.gate.open(); });
        QTest::mouseClick(window->findChild<QToolButton*>("NewScanBtn"), Qt::LeftButton);
        QCOMPARE(sources.made.load(), 1);
        QVERIFY(!window->waitPanel()->textShown());
        QVERIFY(window->scannerBusy());
        if (!close) {
            sources.gate.open();
            QTRY_VERIFY(!window->scannerBusy());
            QVERIFY(window->findChild<QWidget*>("Panel1")->isEnabled());
            QCOMPARE(sources.alive.load(), 0);
            continue;
        }
        // The window goes; its end waits for the probe to finish (libsane
        // is left after it).
        QTRY_VERIFY(!window->isVisible());
        std::thread opener([&sources] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            sources.gate.open();
        });
        window.reset();
        opener.join();
        QCOMPARE(sources.alive.load(), 0);
        QCOMPARE(sources.made.load(), 1);
    }
}

QTEST_MAIN(ScannerProbeTest)
#include "scanner_probe_test.moc"
