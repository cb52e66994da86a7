// The control driven from a page in a real browser: Chromium with the
// extension loaded unpacked, the host manifest installed by
// `qorvascan --install-native-host`, and test pages served by the reference
// case service on 127.0.0.1. The pages write what they hear into their
// title; the test reads the titles through Chromium's DevTools list.
//
// Everything lives below one temporary folder: HOME, the browser profile,
// the control's per-user data folder and the case service's data. The
// browser runs headless; the control's window needs a display (the CTest
// command runs the test under xvfb-run).
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imaging/image_file.h"
#include "integration/support/case_service.h"
#include "integration/support/files.h"
#include "integration/support/process.h"
#include "service/zip_archive.h"
#include "support/codepage.h"
#include "ui/control_window.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CaseService;
using testing::ChildProcess;
using testing::ReadAll;
using testing::TempDir;

const fs::path kSource = QS_SOURCE_DIR;
const fs::path kHostProgram = fs::path(QS_BIN_DIR) / "qorvascan";

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// The program's path on PATH; empty when it is not there.
fs::path onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return {};
}

// The extension's id as Chromium derives it from the manifest's "key": the
// first 32 hexadecimal digits of SHA-256 of the key, each digit 0-f written
// as a letter a-p.
std::string extensionId(const std::string& keyBase64) {
    std::string der(keyBase64.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(der.data()),
                                  reinterpret_cast<const unsigned char*>(keyBase64.data()),
                                  static_cast<int>(keyBase64.size()));
    if (n <= 0) return {};
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding's zero bytes.
    for (auto it = keyBase64.rbegin(); it != keyBase64.rend() && *it == '='; ++it) --size;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(der.data()), size, digest);
    std::string id;
    for (int i = 0; i < 16; ++i) {
        id += static_cast<char>('a' + (digest[i] >> 4));
        id += static_cast<char>('a' + (digest[i] & 0xF));
    }
    return id;
}

// Process ids of qorvascan hosts started for this test (their HOME is the
// test's): other tests may run their own qorvascan at the same time.
std::vector<int> hostProcesses(const fs::path& home) {
    std::vector<int> pids;
    std::error_code ec;
    const fs::path program = fs::canonical(kHostProgram, ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code e2;
        if (fs::read_symlink(entry.path() / "exe", e2) != program) continue;
        const std::string environment = ReadAll(entry.path() / "environ");
        if (environment.find(std::string("HOME=") + home.string() + '\0') == std::string::npos) continue;
        pids.push_back(std::stoi(name));
    }
    return pids;
}

// A case the service received earlier, so that DSCAN can download it: one
// page of a document the demo work type's check lets pass.
void deliverCase(const fs::path& serviceData, const fs::path& scratch, const std::string& caseId) {
    const fs::path pageFile = scratch / "page.tif";
    saveImage(pageFile, PageImage(160, 120, PixelFormat::Bw1, 200, 200));
    const fs::path dir = serviceData / "received" / caseId / "upload-001";
    fs::create_directories(dir);
    CreateZip(dir / "case.zip", {
                                    {"001_INCM00010100001.tif", pageFile, {}},
                                    {"Context.dat", {}, "001_INCM00010100001.tif\r\n"},
                                    {"Context_DocNo.dat", {}, "INCM0001\r\n"},
                                    {"DocDir.dat", {}, "INCM0001\r\n"},
                                    {"CaseDocNo.dat", {}, "INCM0001\r\n"},
                                    {"CaseDocNo_Copies.dat", {}, "1\r\n"},
                                });
}

// xdotool's output (trimmed), empty on failure.
std::string xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    if (testing::RunProgram(argv, output) != 0) return {};
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    return output;
}

// The visible top-level windows titled like the control's window (the
// window and its message boxes), oldest first.
std::vector<std::string> controlWindows() {
    std::vector<std::string> ids;
    std::string rest = xdotool({"search", "--onlyvisible", "--name", "^影像掃描作業$"});
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        ids.push_back(rest.substr(0, nl));
        rest = nl == std::string::npos ? "" : rest.substr(nl + 1);
    }
    return ids;
}

class Browser : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        root_ = std::make_unique<TempDir>("qs-browser");
        const fs::path root = root_->path();
        home_ = root / "home";
        www_ = root / "www";
        for (const fs::path& dir : {home_, www_, root / "data", root / "sane", root / "ext"})
            fs::create_directories(dir);
        // The browser and the hosts it starts inherit this environment.
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("SANE_CONFIG_DIR", (root / "sane").c_str(), 1);  // no scanner probing
        setenv("LANG", "C.UTF-8", 1);
        if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        writeFile(root / "sane" / "dll.conf", "");

        // The web application: the case service with the demo work type, the
        // test pages and the page script below /www/.
        fs::copy(testing::DemoDataDir(), root / "service", fs::copy_options::recursive);
        for (const char* page : {"test.html", "frame.html"})
            fs::copy_file(kSource / "tests/browser/page" / page, www_ / page);
        fs::copy_file(kSource / "packaging/extension/qorvascan-page.js", www_ / "qorvascan-page.js");
        service_ = std::make_unique<CaseService>();
        std::string error;
        if (!service_->start(
                {.dataDir = root / "service", .testRoutes = false, .extraArgs = {"--www", www_.string()}},
                error)) {
            setupError_ = "the case service did not start: " + error;
            return;
        }

        // The extension, configured for the service's origin.
        ext_ = root / "ext";
        fs::copy(kSource / "packaging/extension", ext_, fs::copy_options::recursive);
        QJsonObject manifest =
            QJsonDocument::fromJson(QByteArray::fromStdString(ReadAll(ext_ / "manifest.json"))).object();
        QJsonArray scripts = manifest["content_scripts"].toArray();
        QJsonObject script = scripts[0].toObject();
        script["matches"] =
            QJsonArray{QString::fromStdString("http://127.0.0.1:" + std::to_string(service_->port()) + "/*")};
        scripts[0] = script;
        manifest["content_scripts"] = scripts;
        writeFile(ext_ / "manifest.json", QJsonDocument(manifest).toJson().toStdString());
        const std::string id = extensionId(manifest["key"].toString().toStdString());

        // The host manifest, as an operator installs it.
        std::string output;
        if (testing::RunProgram({kHostProgram.string(), "--install-native-host", "--extension-id", id},
                                output) != 0) {
            setupError_ = "--install-native-host failed: " + output;
            return;
        }

        const fs::path chromium = onPath("chromium");
        if (chromium.empty()) {
            skipReason_ = "chromium is not installed (./run deps installs it)";
            return;
        }
        devtools_ = testing::FreePort();
        browserLog_ = root / "chromium.log";
        browser_ = std::make_unique<ChildProcess>();
        const bool started = browser_->start(
            {chromium.string(), "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--no-default-browser-check", "--user-data-dir=" + (home_ / ".config/chromium").string(),
             "--load-extension=" + ext_.string(), "--remote-debugging-port=" + std::to_string(devtools_),
             "about:blank"},
            browserLog_);
        if (!started || !testing::WaitForPort(devtools_, 60s)) {
            const std::string log = ReadAll(browserLog_);
            skipReason_ = "chromium did not start: " + log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
            return;
        }
        // The extension's service worker is up before a page may use it.
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end && targets("service_worker").empty())
            std::this_thread::sleep_for(100ms);
        if (targets("service_worker").empty())
            setupError_ = "the extension did not load: " + ReadAll(browserLog_);
    }

    static void TearDownTestSuite() {
        browser_.reset();
        service_.reset();
        root_.reset();
    }

    void SetUp() override {
        if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
        ASSERT_EQ(setupError_, "");
    }

    static std::string devtools(const std::string& method, const std::string& path) {
        httplib::Client client("127.0.0.1", devtools_);
        client.set_connection_timeout(5);
        client.set_read_timeout(10);
        auto answer = method == "PUT" ? client.Put(path) : client.Get(path);
        return answer && answer->status == 200 ? answer->body : std::string();
    }

    // The DevTools targets of one type ("page", "service_worker").
    static std::vector<QJsonObject> targets(const std::string& type) {
        std::vector<QJsonObject> out;
        const QJsonArray list =
            QJsonDocument::fromJson(QByteArray::fromStdString(devtools("GET", "/json"))).array();
        for (const QJsonValue& v : list)
            if (v["type"].toString().toStdString() == type) out.push_back(v.toObject());
        return out;
    }

    // Opens `url` in a new tab; its DevTools target id.
    static std::string openTab(const std::string& url) {
        const std::string encoded = QUrl::toPercentEncoding(QString::fromStdString(url)).toStdString();
        const QJsonObject target =
            QJsonDocument::fromJson(QByteArray::fromStdString(devtools("PUT", "/json/new?" + encoded)))
                .object();
        return target["id"].toString().toStdString();
    }

    static void closeTab(const std::string& id) { devtools("GET", "/json/close/" + id); }

    static std::string title(const std::string& id) {
        for (const QJsonObject& t : targets("page"))
            if (t["id"].toString().toStdString() == id) return t["title"].toString().toStdString();
        return {};
    }

    // Waits until the tab's title holds `text`; the last title seen.
    static std::string waitForTitle(const std::string& id, const std::string& text,
                                    std::chrono::seconds timeout = 30s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::string t;
        while (std::chrono::steady_clock::now() < end) {
            t = title(id);
            if (t.find(text) != std::string::npos) break;
            std::this_thread::sleep_for(100ms);
        }
        return t;
    }

    static bool waitForHosts(std::size_t count, std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (hostProcesses(home_).size() == count) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // The test page on `host` ("127.0.0.1" or "localhost") opening the
    // control with `properties` (a JSON object) and the query's other items.
    static std::string pageUrl(const std::string& host, const std::string& properties,
                               const std::string& query = {}) {
        const std::string props = QUrl::toPercentEncoding(QString::fromStdString(properties)).toStdString();
        return "http://" + host + ":" + std::to_string(service_->port()) + "/www/test.html?props=" + props +
               (query.empty() ? "" : "&" + query);
    }

    static std::string demoProperties(const std::string& mode, const std::string& extra = {}) {
        return R"({"url":")" + service_->baseUrl() + R"(","mode":")" + mode +
               R"(","modename":"新件","work_no":"DEMO","userid":"demo","username":"瀏覽器使用者",)"
               R"("userunit":"DEMO01","casenolength":16)" +
               extra + "}";
    }

    static fs::path controlLog() { return root_->path() / "data/ZEL/VT_QORVA/QORVACheck.log"; }

    static inline std::unique_ptr<TempDir> root_;
    static inline std::unique_ptr<CaseService> service_;
    static inline std::unique_ptr<ChildProcess> browser_;
    static inline fs::path home_, www_, ext_, browserLog_;
    static inline int devtools_ = 0;
    static inline std::string skipReason_, setupError_;
};

TEST_F(Browser, PropertiesReachTheControlBadOnesComeBackAndCloseEndsTheHost) {
    // Child frames (one of the page's own origin, one of another) try to
    // open the control first; the content script drops their requests.
    const std::string tab = openTab(pageUrl("127.0.0.1", demoProperties("nscan", R"(,"imgdpi":"abc")"),
                                            "frames=1&closeflag=close-1.txt"));
    ASSERT_FALSE(tab.empty());
    std::string t = waitForTitle(tab, "PropertyError:imgdpi");
    ASSERT_NE(t.find("frames-done | opened | PropertyError:imgdpi"), std::string::npos) << t;
    EXPECT_EQ(t.find("unexpected"), std::string::npos) << t;

    // The start-up ran with the page's properties (its log names them); the
    // refused resolution kept its default.
    const auto end = std::chrono::steady_clock::now() + 30s;
    std::string log;
    while (std::chrono::steady_clock::now() < end) {
        log = decodeFileText(ReadAll(controlLog()));  // the log is in the ANSI code page
        if (log.find("FImgDPI=") != std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    for (const char* expected : {"OCX初始化結束", "FMode=NSCAN", "FWork_no=DEMO", "FUserName=瀏覽器使用者",
                                 "FUserUnit=DEMO01", "FImgDPI=300,"})
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
    EXPECT_EQ(log.find("intruder"), std::string::npos);
    EXPECT_EQ(hostProcesses(home_).size(), 1u);

    // The page's close() ends the host, and the page hears that it ended.
    writeFile(www_ / "close-1.txt", "");
    t = waitForTitle(tab, "Closed:");
    EXPECT_NE(t.find("close-sent | Closed:"), std::string::npos) << t;
    EXPECT_TRUE(waitForHosts(0, 10s));
    closeTab(tab);
}

TEST_F(Browser, PageGoneEndsTheHost) {
    const std::string tab = openTab(pageUrl("127.0.0.1", demoProperties("NSCAN")));
    ASSERT_NE(waitForTitle(tab, "opened").find("opened"), std::string::npos);
    ASSERT_TRUE(waitForHosts(1, 20s));
    closeTab(tab);
    EXPECT_TRUE(waitForHosts(0, 10s));
}

TEST_F(Browser, OtherOriginsCannotReachTheHost) {
    // Same page, same port, another host name: not the configured origin.
    const std::string tab = openTab(pageUrl("localhost", demoProperties("NSCAN")));
    const std::string t = waitForTitle(tab, "no-extension");
    EXPECT_EQ(t, "no-extension");
    EXPECT_TRUE(hostProcesses(home_).empty());
    closeTab(tab);
}

// DSCAN: the operator uploads the handed-over case with the window's upload
// button; the control raises OnClosePage, the page closes the control, and
// the control's end removes the case from the workstation.
TEST_F(Browser, UploadInDscanRaisesOnClosePageOnThePage) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display to click in (run the test under xvfb-run)";
    if (xdotool({"version"}).empty()) GTEST_SKIP() << "xdotool is not installed (./run deps installs it)";
    const fs::path serviceData = root_->path() / "service";
    deliverCase(serviceData, root_->path(), "D0001");
    const std::string props =
        demoProperties("DSCAN", R"(,"caseid":"D0001","data":"secret data","verify":"v1")");

    // Where the upload button sits in a DSCAN window: the same window class
    // after the same start-up, on Qt's offscreen platform in this process
    // (its own per-user folder).
    QPoint button;
    {
        int argc = 3;
        char arg0[] = "browser_e2e", arg1[] = "-platform", arg2[] = "offscreen";
        char* argv[] = {arg0, arg1, arg2, nullptr};
        QApplication app(argc, argv);
        ControlOptions options;
        options.appDataDir = root_->path() / "probe";
        ui::ControlWindow probe(std::move(options));
        probe.holdStartup();
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(props)).object();
        for (auto it = object.begin(); it != object.end(); ++it)
            probe.assignProperty(it.key().toStdString(), it.value().isString()
                                                             ? it.value().toString().toStdString()
                                                             : std::to_string(it.value().toInt()));
        probe.show();
        ASSERT_TRUE(probe.runStartup());
        QApplication::processEvents();
        const QWidget* trans = probe.findChild<QWidget*>("TransBtn");
        ASSERT_TRUE(trans && trans->isVisible());
        button = trans->mapTo(&probe, trans->rect().center());
        probe.close();
    }

    const std::string tab = openTab(pageUrl("127.0.0.1", props, "closeon=OnClosePage"));
    ASSERT_NE(waitForTitle(tab, "opened").find("opened"), std::string::npos);
    std::vector<std::string> windows;
    std::string log;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        log = decodeFileText(ReadAll(controlLog()));
        windows = controlWindows();
        if (log.find("FMode=DSCAN") != std::string::npos && windows.size() == 1) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(log.find("FMode=DSCAN,"), std::string::npos) << log;
    ASSERT_EQ(windows.size(), 1u);
    const fs::path workDir = root_->path() / "data/ZEL/VT_QORVA/C/QORVAScan/Scantemp/DEMO/DEMO01/DSCAN";
    EXPECT_TRUE(fs::exists(workDir / "D0001")) << "the downloaded case";

    xdotool({"mousemove", "--window", windows[0], std::to_string(button.x()), std::to_string(button.y()),
             "click", "1"});
    // The upload ends with a message box; OnClosePage follows once it is
    // dismissed.
    std::vector<std::string> now;
    for (int i = 0; i < 300 && now.size() < 2; ++i) {
        std::this_thread::sleep_for(100ms);
        now = controlWindows();
    }
    ASSERT_EQ(now.size(), 2u) << "no message box after the click; page: " << title(tab);
    xdotool({"windowfocus", "--sync", now[1]});
    xdotool({"key", "Return"});

    const std::string t = waitForTitle(tab, "Closed:");
    EXPECT_NE(t.find("opened | OnClosePage | close-sent | Closed:"), std::string::npos) << t;
    EXPECT_TRUE(waitForHosts(0, 10s));
    EXPECT_TRUE(fs::exists(serviceData / "received/D0001/upload-002/case.zip"));
    EXPECT_FALSE(fs::exists(workDir)) << "DSCAN leaves nothing on the workstation";
    closeTab(tab);
}

}  // namespace
}  // namespace qs
