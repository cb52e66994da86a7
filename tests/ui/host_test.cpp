// The host's property sources and native-messaging channel, and the window's
// small conversions (file filters, page images).
#include <gtest/gtest.h>

#include <cstring>

#include "host/host_messages.h"
#include "host/native_messaging.h"
#include "support/error.h"
#include "ui/qt_convert.h"
#include "ui/qt_operator.h"

namespace qs {
namespace {

using host::FrameNativeMessage;
using host::NativeMessageDecoder;

// Builds a frame whose length field need not agree with its body, which FrameNativeMessage cannot
// do. With 0xFFFFFFF0 and an empty body the result is just the four length bytes. It also has no
// size cap, so the larger messages to the host are made with it.
std::string frame(std::uint32_t length, const std::string& body) {
    std::string out(4, '\0');
    std::memcpy(out.data(), &length, 4);
    return out + body;
}

TEST(NativeMessaging, MessagesArriveWholeWhateverThePieces) {
    const std::string stream = FrameNativeMessage(R"({"set":{"url":"a"}})") + FrameNativeMessage("{}") +
                               FrameNativeMessage(R"({"close":true})");
    // Every split of the stream into two pieces, and byte by byte.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        // A new decoder for each cut, so bytes left over from one split cannot complete a message
        // in the next.
        NativeMessageDecoder d;
        std::vector<std::string> got;
        std::string error;
        ASSERT_TRUE(d.feed(stream.data(), cut, got, error));
        ASSERT_TRUE(d.feed(stream.data() + cut, stream.size() - cut, got, error));
        ASSERT_EQ(got, (std::vector<std::string>{R"({"set":{"url":"a"}})", "{}", R"({"close":true})"}))
            << cut;
        // Nothing may stay buffered once the last message is out; a remainder would be read as the
        // start of the next length.
        EXPECT_EQ(d.pending(), 0u);
    }
    NativeMessageDecoder d;
    std::vector<std::string> got;
    std::string error;
    // Fed this way, a length field arrives over four calls, and the decoder has to carry both it
    // and the unfinished body from call to call.
    for (char c : stream) ASSERT_TRUE(d.feed(&c, 1, got, error));
    EXPECT_EQ(got.size(), 3u);
}

TEST(NativeMessaging, LengthIsInNativeByteOrderAndTooLongBreaksTheStream) {
    const std::string framed = FrameNativeMessage("{\"a\":1}");
    std::uint32_t length = 0;
    // memcpy reads the four bytes in this machine's own order, the same way frame() writes them.
    // The text {"a":1} is 7 bytes long, and the length does not count its own four bytes.
    std::memcpy(&length, framed.data(), 4);
    EXPECT_EQ(length, 7u);

    NativeMessageDecoder d;
    std::vector<std::string> got;
    std::string error;
    // One over the limit, with a single byte of body: the refusal must come from the length alone,
    // without waiting for a body that size.
    const std::string bad = frame(host::kMaxIncomingMessage + 1, "x");
    EXPECT_FALSE(d.feed(bad.data(), bad.size(), got, error));
    EXPECT_NE(error.find("limit"), std::string::npos);
    EXPECT_TRUE(d.broken());
    // Nothing is accepted after a broken length, not even a good message.
    const std::string good = FrameNativeMessage("{}");
    EXPECT_FALSE(d.feed(good.data(), good.size(), got, error));
    EXPECT_TRUE(got.empty());

    // The outgoing direction has its own cap, and going over it throws. A caller with a long
    // message has to shorten it before framing.
    EXPECT_THROW(FrameNativeMessage(std::string(host::kMaxOutgoingMessage + 1, 'x')), std::length_error);
}

TEST(PageMessages, AssignmentsEventsAndClose) {
    // The values cover the accepted JSON kinds: a string stays as it is, the number 300 becomes
    // the text "300" and null becomes an empty text.
    const host::PageMessage m = host::ParsePageMessage(
        R"({"set":{"url":"https://cases.example/app","imgdpi":300,"caseid":null,"username":"王小明"},)"
        R"("events":["OnKeyPress","OnClick"],"close":true})");
    // Copied into a map so that the checks do not depend on the order in which the parser lists
    // the properties.
    std::map<std::string, std::string> set;
    for (const auto& p : m.properties) set[p.name] = p.value;
    EXPECT_EQ(set.at("url"), "https://cases.example/app");
    EXPECT_EQ(set.at("imgdpi"), "300");
    EXPECT_EQ(set.at("caseid"), "");
    EXPECT_EQ(set.at("username"), "王小明");
    EXPECT_TRUE(m.hasEvents);
    EXPECT_EQ(m.events, (std::vector<std::string>{"OnKeyPress", "OnClick"}));
    EXPECT_TRUE(m.close);
}

TEST(PageMessages, BadMessagesSayWhy) {
    // Each bad message is paired with a fragment of the reason expected. Matching a fragment lets
    // the wording around it change.
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "not JSON"},
        {"[1,2]", "not a JSON object"},
        {R"({"set":[1]})", "\"set\" must be an object"},
        {R"({"set":{"url":true}})", "a value must be"},
        {R"({"events":["OnFire"]})", "unknown form event"},
        {R"({"close":"yes"})", "\"close\" must be"},
        {R"({"run":"rm"})", "unknown member"},
    };
    for (const auto& [json, reason] : cases) {
        try {
            host::ParsePageMessage(json);
            // Reached when the parser accepted the message. An exception of a type other than
            // Error is not caught here and fails the test on its own.
            ADD_FAILURE() << json;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << json << ": " << e.what();
        }
    }
}

TEST(PageMessages, EventsOut) {
    EXPECT_EQ(host::EventMessage("OnClosePage"), R"({"event":"OnClosePage"})");
    EXPECT_EQ(host::EventMessage("OnKeyPress", "a"), R"({"event":"OnKeyPress","key":"a"})");
    // The whole string is compared, so member order counts: the arguments are name then text, but
    // the members come out alphabetically as event, message, name.
    EXPECT_EQ(host::PropertyErrorMessage("imgdpi", "bad"),
              R"({"event":"PropertyError","message":"bad","name":"imgdpi"})");
}

TEST(SetArguments, NameValueAndNoCredentials) {
    // The split is at the first "=": the name is "rewrite", and the second "=" stays inside the
    // value "X-A: b=c".
    const host::PropertyPut p = host::ParseSetArgument("rewrite=X-A: b=c");
    EXPECT_EQ(p.name, "rewrite");
    EXPECT_EQ(p.value, "X-A: b=c");
    // An empty value is allowed, while the empty name in "=x" below is not.
    EXPECT_EQ(host::ParseSetArgument("mode=").value, "");
    // In turn: no "=" at all, an empty name, and three names that the command line does not take,
    // the last of them in capitals.
    for (const char* bad : {"mode", "=x", "colour=1", "data=secret", "VERIFY=x"}) {
        EXPECT_THROW(host::ParseSetArgument(bad), Error) << bad;
    }
    // A call that did not throw would slip through this block unnoticed; the loop above has
    // already established that this argument throws.
    try {
        host::ParseSetArgument("data=secret");
    } catch (const Error& e) {
        // The refusal does not repeat the secret.
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
    }
}

TEST(FileFilters, FormNotationBecomesQtNotation) {
    const std::pair<const char*, const char*> cases[] = {
        {"Images|*.tif;*.jpg|All|*.*", "Images (*.tif *.jpg);;All (*.*)"},
        {"PDF (*.pdf)|*.pdf", "PDF (*.pdf)"},
        {"Images (*.png)", "Images (*.png)"},
        {"", ""},
    };
    // Label and pattern alternate between the bars. A label that already ends in its pattern, as
    // "PDF (*.pdf)" does, does not get it twice, and a text without bars passes unchanged.
    for (const auto& [in, out] : cases) EXPECT_EQ(ui::QtOperator::QtFilter(in).toStdString(), out) << in;
}

TEST(PageImages, ConvertedWithTheirPalettes) {
    // 1 bit with 1 = white: a black pixel at (0,0), the rest white.
    PageImage bw(9, 2, PixelFormat::Bw1, 300, 200);
    std::fill(bw.data().begin(), bw.data().end(), std::uint8_t{0xFF});
    // 0x7F is 0111 1111: clearing the highest bit blackens pixel 0, since the leftmost pixel sits
    // in the top bit of its byte.
    bw.row(0)[0] = 0x7F;
    QImage q = ui::ToQImage(bw);
    EXPECT_EQ(q.size(), QSize(9, 2));
    EXPECT_EQ(q.pixel(0, 0), qRgb(0, 0, 0));
    // Pixel 8 is the first bit of the second byte, and row 1 begins at a new row offset, so a
    // wrong stride or bit order would show here.
    EXPECT_EQ(q.pixel(8, 1), qRgb(255, 255, 255));
    // Qt keeps whole dots per metre: 300 dpi is 11811.02 and is stored as 11811, hence the
    // tolerance. The two directions differ so that swapping them would be noticed.
    EXPECT_NEAR(q.dotsPerMeterX() * 0.0254, 300, 0.5);
    EXPECT_NEAR(q.dotsPerMeterY() * 0.0254, 200, 0.5);

    // 4-bit grey: two pixels a byte, high nibble first.
    PageImage g4(3, 1, PixelFormat::Grey4);
    g4.row(0)[0] = 0x0F;
    // The high nibble 8 is pixel 2 and comes out as 8 * 17 = 136, the factor that takes 15 to 255.
    // With a width of 3 the low nibble belongs to no pixel.
    g4.row(0)[1] = 0x80;
    q = ui::ToQImage(g4);
    EXPECT_EQ(q.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(q.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(q.pixel(2, 0), qRgb(136, 136, 136));

    PageImage rgb(2, 1, PixelFormat::Rgb24);
    // Bytes 3 to 5 are the second pixel, in the order red, green, blue; three different values
    // reveal a red and blue swap.
    rgb.row(0)[3] = 10;
    rgb.row(0)[4] = 20;
    rgb.row(0)[5] = 30;
    EXPECT_EQ(ui::ToQImage(rgb).pixel(1, 0), qRgb(10, 20, 30));
    EXPECT_TRUE(ui::ToQImage(PageImage()).isNull());
}

}  // namespace
}  // namespace qs

// ---- the qorvascan executable on the native-messaging channel ----

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "integration/support/case_service.h"
#include "integration/support/files.h"
#include "integration/support/hostile_peer.h"
#include "integration/support/process.h"
#include "support/codepage.h"

namespace qs {
namespace {

// qorvascan started as a browser starts a host: messages on its standard
// input, answers read from its standard output.
class HostProcess {
  public:
    // `args` after the origin the browser passes; `env` entries "NAME=value".
    bool start(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {}) {
        // `in` carries the test's messages to the host and `out` brings its answers back; index 0
        // is the reading end and index 1 the writing end of each.
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            // The child must drop its copy of the writing end of its own input. While it held one,
            // it would never see the end of the stream after closeInput().
            close(in[1]);
            close(out[0]);
            // The offscreen platform lets the windows open without a display. It is set before the
            // entries of `env`, so a test could still override it.
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            // putenv keeps the pointer instead of copying the text. That works because `env` stays
            // alive until execv replaces the process.
            for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
            const std::string exe = std::string(QS_BIN_DIR) + "/qorvascan";
            std::vector<std::string> all{exe, "chrome-extension://abcdefghijklmnop/"};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            // The pointers lead into the strings of `all`, so that vector must not change between
            // here and execv.
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            // Reached when execv failed. _exit skips the exit handlers inherited from the test
            // program, and the failure appears to the test as status 127 from wait(), since
            // start() has reported success by then.
            _exit(127);
        }
        // The parent gives up the child's ends. If it kept out[1] open, receive() would not see
        // the end of the stream after the host exits and would run into its timeout.
        close(in[0]);
        close(out[1]);
        toHost_ = in[1];
        fromHost_ = out[0];
        return pid_ > 0;
    }
    ~HostProcess() {
        if (toHost_ >= 0) close(toHost_);
        if (fromHost_ >= 0) close(fromHost_);
        // A test that stops early leaves the host running, so it is killed and then reaped.
        // exited_ guards against signalling a process id that wait() has already released.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void send(const std::string& json) {
        const std::string bytes = FrameNativeMessage(json);
        // A failed ASSERT in this void helper leaves the helper, not the test that called it; the
        // test goes on with the failure recorded.
        ASSERT_EQ(write(toHost_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The browser's end of the channel goes away.
    void closeInput() {
        close(toHost_);
        // With -1 the destructor does not close the descriptor a second time, when the number
        // might already belong to something else.
        toHost_ = -1;
    }
    // Writes without waiting for the host; false when the pipe is full.
    bool trySend(const std::string& json) {
        const std::string bytes = FrameNativeMessage(json);
        pollfd p{toHost_, POLLOUT, 0};
        // The pipe gets two seconds to show room; if it still has none, the result is false.
        if (poll(&p, 1, 2000) <= 0) return false;
        return write(toHost_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Sends bytes as they are, for frames that are too long for FrameNativeMessage or that carry a
    // false length.
    void sendRaw(const std::string& bytes) {
        ASSERT_EQ(write(toHost_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The next message, or empty after `seconds` (or at the end of the stream).
    std::string receive(int seconds = 20) {
        std::vector<std::string> got;
        std::string error;
        // The deadline is fixed once and the poll below gets what remains of it, so a host that
        // sends a few bytes at a time cannot stretch the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // One read can bring several messages or part of one. Complete ones queue in pending_ and
        // are handed out in order by later calls, which return without touching the pipe; an
        // unfinished one waits in decoder_.
        while (pending_.empty()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{fromHost_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
            char buffer[4096];
            const ssize_t n = read(fromHost_, buffer, sizeof buffer);
            if (n <= 0) return {};
            // Bytes the decoder refuses come back as a text starting with "broken: ", so a test
            // that expects silence or an event shows the reason when it fails.
            if (!decoder_.feed(buffer, static_cast<size_t>(n), got, error)) return "broken: " + error;
            for (auto& m : got) pending_.push_back(m);
            got.clear();
        }
        std::string m = pending_.front();
        pending_.erase(pending_.begin());
        return m;
    }
    // The exit status, -1 when it has not ended within `seconds`.
    int wait(int seconds) {
        // Ten looks a second, each followed by a sleep of 100 ms, so wait(20) gives up after about
        // 20 seconds.
        for (int i = 0; i < seconds * 10; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // A host killed by a signal also gives -1, so an expected status of 0 rules out a
                // crash as well as a hang.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(100000);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int toHost_ = -1, fromHost_ = -1;
    bool exited_ = false;
    NativeMessageDecoder decoder_;
    std::vector<std::string> pending_;
};

TEST(HostChannel, PropertiesInErrorsOutAndCloseEndsTheControl) {
    HostProcess host;
    ASSERT_TRUE(host.start());
    // Two properties in one message, one good and one bad: the answer names imgdpi, so the
    // accepted mode causes no event before it.
    host.send(R"({"set":{"mode":"nscan","imgdpi":"abc"}})");
    const std::string error = host.receive();
    EXPECT_NE(error.find(R"("event":"PropertyError")"), std::string::npos) << error;
    EXPECT_NE(error.find(R"("name":"imgdpi")"), std::string::npos) << error;
    // The frame is correct and its content is not, so the stream remains in step and the next
    // message is still understood.
    host.send("{not json");
    EXPECT_NE(host.receive().find(R"("event":"MessageError")"), std::string::npos);
    host.send(R"({"set":{"nosuch":"1"}})");
    EXPECT_NE(host.receive().find(R"("name":"nosuch")"), std::string::npos);
    // Only framed messages come out: a close ends the process cleanly and
    // nothing else was written to the channel.
    host.send(R"({"close":true})");
    EXPECT_EQ(host.wait(20), 0);
    // The process has ended, so its end of the pipe is closed and this returns without using up
    // its second. Anything still unread in the pipe would turn up here.
    EXPECT_EQ(host.receive(1), "");
}

// The page may be slow: the start-up waits for its first "set" message and
// then runs with those properties (it does not start on a timer with none).
TEST(HostChannel, StartupRunsWithTheFirstPropertiesHoweverLateTheyCome) {
    testing::TempDir dir("qs-host");
    std::filesystem::create_directories(dir.path() / "sane");
    // SANE's dll.conf lists the scanner backends to load. An empty one in a private folder keeps
    // the scanners of the machine out of the test.
    std::ofstream(dir.path() / "sane/dll.conf") << "";
    testing::CaseService service;
    std::string error;
    // The service runs on a copy, so whatever it or the test changes stays in the temporary
    // folder.
    std::filesystem::copy(testing::DemoDataDir(), dir.path() / "service",
                          std::filesystem::copy_options::recursive);
    ASSERT_TRUE(service.start({.dataDir = dir.path() / "service", .testRoutes = false}, error)) << error;

    // Declared after the folder and the service, so it is destroyed first: the host is gone before
    // what it uses is taken away.
    HostProcess host;
    // XDG_DATA_HOME moves the host's data folder under the temporary one, where the log and the
    // stores are then looked up below ZEL/VT_QORVA.
    ASSERT_TRUE(host.start({}, {"XDG_DATA_HOME=" + (dir.path() / "data").string(),
                                "SANE_CONFIG_DIR=" + (dir.path() / "sane").string()}));
    // The page stays silent for 1.5 seconds after the launch, which is the lateness under test.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    host.send(
        R"({"set":{"url":")" + service.baseUrl() +
        R"(","mode":"nscan","work_no":"DEMO","userunit":"DEMO01","username":"慢頁","casenolength":"16"}})");
    const std::filesystem::path log = dir.path() / "data/ZEL/VT_QORVA/QORVACheck.log";
    std::string text;
    // At most 300 rounds of 100 ms, about 30 seconds. The loop stops at "FImgDPI=", so the checks
    // below count on the lines they look for being in the log by the time that one is.
    for (int i = 0; i < 300 && text.find("FImgDPI=") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        text = decodeFileText(testing::ReadAll(log));  // the log is in the ANSI code page
    }
    EXPECT_NE(text.find("OCX初始化結束"), std::string::npos) << text;
    EXPECT_NE(text.find("FWork_no=DEMO"), std::string::npos) << text;
    // The Chinese name has gone through JSON, the host and the log's code page and must come back
    // unchanged.
    EXPECT_NE(text.find("FUserName=慢頁"), std::string::npos) << text;
    host.send(R"({"close":true})");
    EXPECT_EQ(host.wait(20), 0);
}

// The parameter key is a setting: a service enciphering with another key
// than the default is reached with --param-key, as with the headless runner.
TEST(HostChannel, StartupUsesTheParameterKeyGiven) {
    testing::TempDir dir("qs-host-key");
    std::filesystem::create_directories(dir.path() / "sane");
    std::ofstream(dir.path() / "sane/dll.conf") << "";
    std::filesystem::copy(testing::DemoDataDir(), dir.path() / "service",
                          std::filesystem::copy_options::recursive);
    // Appended, so the demo settings stay in force, and written before the service starts. The
    // stream is closed at the end of the statement. The key must equal the one passed to
    // --param-key below.
    std::ofstream(dir.path() / "service/service.ini", std::ios::app) << "[cipher]\nkey=s3cret\n";
    testing::CaseService service;
    std::string error;
    ASSERT_TRUE(service.start({.dataDir = dir.path() / "service", .testRoutes = false}, error)) << error;

    HostProcess host;
    ASSERT_TRUE(host.start({"--param-key", "s3cret"}, {"XDG_DATA_HOME=" + (dir.path() / "data").string(),
                                                       "SANE_CONFIG_DIR=" + (dir.path() / "sane").string()}));
    host.send(
        R"({"set":{"url":")" + service.baseUrl() +
        R"(","mode":"nscan","work_no":"DEMO","userunit":"DEMO01","username":"op","casenolength":"16"}})");
    const std::filesystem::path log = dir.path() / "data/ZEL/VT_QORVA/QORVACheck.log";
    std::string text;
    for (int i = 0; i < 300 && text.find("FImgDPI=") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        text = decodeFileText(testing::ReadAll(log));
    }
    // The reference tables came: their requests carry parameters the
    // service deciphers with its own key.
    EXPECT_NE(text.find("OCX初始化結束"), std::string::npos) << text;
    host.send(R"({"close":true})");
    EXPECT_EQ(host.wait(20), 0);
}

// The page changes its mind after the start-up: the session's mode chose the
// working directory and the rules of its end, so the change is refused and
// the close keeps the NSCAN store (made by the start-up) that the ESCAN rule
// would delete.
TEST(HostChannel, AModeChangeAfterTheStartUpIsRefusedAndTheStoreStays) {
    testing::TempDir dir("qs-host-mode");
    std::filesystem::create_directories(dir.path() / "sane");
    std::ofstream(dir.path() / "sane/dll.conf") << "";
    std::filesystem::copy(testing::DemoDataDir(), dir.path() / "service",
                          std::filesystem::copy_options::recursive);
    testing::CaseService service;
    std::string error;
    ASSERT_TRUE(service.start({.dataDir = dir.path() / "service", .testRoutes = false}, error)) << error;
    // The path is made of work_no, userunit and the mode in capitals, taken from the "set" message
    // below.
    const std::filesystem::path work =
        dir.path() / "data/ZEL/VT_QORVA/C/QORVAScan/Scantemp/DEMO/DEMO01/NSCAN";

    HostProcess host;
    ASSERT_TRUE(host.start({}, {"XDG_DATA_HOME=" + (dir.path() / "data").string(),
                                "SANE_CONFIG_DIR=" + (dir.path() / "sane").string()}));
    host.send(
        R"({"set":{"url":")" + service.baseUrl() +
        R"(","mode":"nscan","work_no":"DEMO","userunit":"DEMO01","username":"op","casenolength":"16"}})");
    const std::filesystem::path log = dir.path() / "data/ZEL/VT_QORVA/QORVACheck.log";
    std::string text;
    // The mode is open to change until the start-up has run, so the test must see it finished in
    // the log before it sends the second mode.
    for (int i = 0; i < 300 && text.find("FImgDPI=") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        text = decodeFileText(testing::ReadAll(log));
    }
    ASSERT_NE(text.find("OCX初始化結束"), std::string::npos) << text;
    // The language travels in the same message to show that refusing the mode does not refuse its
    // neighbour; the check for silence at the end relies on that.
    host.send(R"({"set":{"mode":"ESCAN","language":"zh_tw"}})");
    const std::string refused = host.receive();
    EXPECT_NE(refused.find(R"("event":"PropertyError")"), std::string::npos) << refused;
    EXPECT_NE(refused.find(R"("name":"mode")"), std::string::npos) << refused;
    EXPECT_NE(refused.find("fixed by the start-up"), std::string::npos) << refused;
    host.send(R"({"close":true})");
    EXPECT_EQ(host.wait(20), 0);
    // Checked after the exit, when no further message can be written. A second PropertyError,
    // about the language, would be found here.
    EXPECT_EQ(host.receive(1), "") << "only the mode was refused";
    EXPECT_TRUE(std::filesystem::is_directory(work)) << "the NSCAN store stays";
}

// An ESCAN case holding a page nobody delivered, ended by the page's close
// or by the browser going away: the case moves whole to the recovery folder
// and the store of the existing case is gone.
TEST(HostChannel, AnUndeliveredSupplementGoesToTheRecoveryFolderHoweverThePageEnds) {
    // Each pass has its own folder, service and host, because the first ending has already emptied
    // the store that the second one needs.
    for (const bool pageCloses : {true, false}) {
        SCOPED_TRACE(pageCloses ? "the page's close" : "the browser gone");
        testing::TempDir dir("qs-host-escan");
        std::filesystem::create_directories(dir.path() / "sane");
        std::ofstream(dir.path() / "sane/dll.conf") << "";
        std::filesystem::copy(testing::DemoDataDir(), dir.path() / "service",
                              std::filesystem::copy_options::recursive);
        testing::CaseService service;
        std::string error;
        ASSERT_TRUE(service.start({.dataDir = dir.path() / "service", .testRoutes = false}, error)) << error;
        const std::filesystem::path app = dir.path() / "data/ZEL/VT_QORVA";
        const std::filesystem::path work = app / "C/QORVAScan/Scantemp/DEMO/DEMO01/ESCAN";

        HostProcess host;
        ASSERT_TRUE(host.start({}, {"XDG_DATA_HOME=" + (dir.path() / "data").string(),
                                    "SANE_CONFIG_DIR=" + (dir.path() / "sane").string()}));
        host.send(R"({"set":{"url":")" + service.baseUrl() +
                  R"(","mode":"escan","caseid":"C7","work_no":"DEMO","userunit":"DEMO01","username":"op"}})");
        std::string text;
        for (int i = 0; i < 300 && text.find("FImgDPI=") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            text = decodeFileText(testing::ReadAll(app / "QORVACheck.log"));
        }
        ASSERT_NE(text.find("OCX初始化結束"), std::string::npos) << text;
        // A supplement page, as a scan stores it.
        std::filesystem::create_directories(work / "C7" / "S_Attach");
        // Put there after the start-up, which has set up the working folder by then. The content
        // is not a real TIFF: the test is about moving the file, and the bytes are compared at the
        // end.
        std::ofstream(work / "C7" / "S_Attach" / "001.tif") << "a supplement page";
        if (pageCloses)
            host.send(R"({"close":true})");
        else
            host.sendRaw(frame(0xFFFFFFF0u, ""));
        // Both endings give status 0. The folders may be looked at from here on, as the host does
        // its moving before it exits.
        EXPECT_EQ(host.wait(20), 0);
        EXPECT_FALSE(std::filesystem::exists(work));
        std::vector<std::filesystem::path> kept;
        // The name of the recovery folder is not assumed; the folder is listed instead. If
        // "Recovery" does not exist, the iterator throws and the test fails.
        for (const auto& e : std::filesystem::directory_iterator(app / "Recovery")) kept.push_back(e.path());
        ASSERT_EQ(kept.size(), 1u);
        // The path below the case folder is kept, so S_Attach/001.tif is found under the recovery
        // folder with its content intact.
        EXPECT_EQ(testing::ReadAll(kept[0] / "S_Attach" / "001.tif"), "a supplement page");
        EXPECT_NE(testing::ReadAll(kept[0] / "Recovery.ini").find("Reason=session-ended"), std::string::npos);
    }
}

TEST(HostChannel, SilentPageGetsAMessageAndTheHostEnds) {
    HostProcess host;
    ASSERT_TRUE(host.start({"--page-timeout", "1"}));
    // The host allows the page one second; the 15 given here leave room for the process to start.
    const std::string message = host.receive(15);
    EXPECT_NE(message.find(R"("event":"MessageError")"), std::string::npos) << message;
    EXPECT_NE(message.find("no properties arrived from the page within 1 seconds"), std::string::npos)
        << message;
    // Status 3 sets a page that never spoke apart from a normal close, which gives 0.
    EXPECT_EQ(host.wait(15), 3);
}

TEST(HostChannel, BrowserGoneClosesTheWindow) {
    HostProcess host;
    ASSERT_TRUE(host.start());
    // A length far beyond the limit: the stream is not a channel any more.
    host.sendRaw(frame(0xFFFFFFF0u, ""));
    // The host still explains itself before it ends: the reason is sent although its input can no
    // longer be read.
    EXPECT_NE(host.receive().find("limit"), std::string::npos);
    EXPECT_EQ(host.wait(20), 0);
}

// A service that keeps the start-up waiting (it trickles a byte at a time)
// does not keep the host: the page's close, or the end of its channel, ends
// it at once.
TEST(HostChannel, CloseOrTheChannelsEndStopsTheHostWhileARequestRuns) {
    for (const bool byClose : {true, false}) {
        SCOPED_TRACE(byClose ? "close" : "end of input");
        testing::TempDir dir("qs-host-trickle");
        testing::HostilePeer peer({.behaviour = testing::HostilePeer::Behaviour::Trickle});
        HostProcess host;
        ASSERT_TRUE(host.start({}, {"XDG_DATA_HOME=" + (dir.path() / "data").string()}));
        host.send(R"({"set":{"url":")" + peer.url() + R"(","mode":"nscan","work_no":"DEMO"}})");
        // Waits up to ten seconds for the request to reach the peer. Closing earlier would test a
        // host that is idle and not one held up by a service.
        for (int i = 0; i < 100 && peer.requests() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(peer.requests(), 1) << "the start-up waits on the service";
        const auto start = std::chrono::steady_clock::now();
        if (byClose)
            host.send(R"({"close":true})");
        else
            host.closeInput();
        // The 15 seconds here exceed the 10 allowed below, so a slow ending is reported as too
        // slow and not as a host that never ended.
        EXPECT_EQ(host.wait(15), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        // The count is still 1, so the interrupted request was neither repeated nor followed by
        // the next step of the start-up.
        EXPECT_EQ(peer.requests(), 1) << "nothing more is asked of the service";
    }
}

// A page that never reads its messages does not block the host, and what
// the host says about an oversized message still reaches a page that reads.
TEST(HostChannel, APageThatNeverReadsOrSendsTooMuchDoesNotStopTheHost) {
    HostProcess host;
    ASSERT_TRUE(host.start());
    // Each refused name comes back in a PropertyError of some 100 KB: far
    // more than a pipe holds, none of it read.
    const std::string longName(50000, 'n');
    // About 5 MB go in and some 10 MB of answers wait unread. A host that blocked while writing
    // them would stop reading, its input pipe would fill up and trySend would return false; `i`
    // tells how far it got.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(host.trySend(R"({"set":{")" + longName + R"(":"1"}})")) << i;
    ASSERT_TRUE(host.trySend(R"({"close":true})"));
    // Ending must not wait for the unread answers to drain either, as this test never reads them.
    EXPECT_EQ(host.wait(20), 0);

    HostProcess reading;
    ASSERT_TRUE(reading.start());
    // An error about a name of 700 000 bytes would exceed what the browser
    // takes: it comes shortened instead of not at all.
    const std::string hugeName = R"({"set":{")" + std::string(700000, 'x') + R"(":"1"}})";
    // frame() is used because the message goes towards the host; the cap in FrameNativeMessage
    // belongs to the other direction.
    reading.sendRaw(frame(static_cast<std::uint32_t>(hugeName.size()), hugeName));
    std::string reply = reading.receive();
    EXPECT_NE(reply.find(R"("event":"PropertyError")"), std::string::npos) << reply.substr(0, 200);
    // The reply gives the length of the name in place of its full text, so it stays recognisable
    // while being shorter than the name itself.
    EXPECT_NE(reply.find("(700000 bytes)"), std::string::npos) << reply.substr(0, 200);
    EXPECT_LT(reply.size(), 300000u);
    // A property value over the cap, and a message over the parse limit,
    // are refused with a message; the channel goes on.
    const std::string tooLong = R"({"set":{"oldcaseinfo":")" + std::string(2 << 20, 'v') + R"("}})";
    // 2 << 20 is 2 097 152 bytes, twice the cap of 1 048 576 for a value, yet small enough for the
    // message to be parsed: the refusal speaks of the value.
    reading.sendRaw(frame(static_cast<std::uint32_t>(tooLong.size()), tooLong));
    reply = reading.receive();
    EXPECT_NE(reply.find("is longer than the limit of 1048576 bytes"), std::string::npos)
        << reply.substr(0, 300);
    const std::string overParse = R"({"set":{"oldcaseinfo":")" + std::string(5 << 20, 'v') + R"("}})";
    // With 5 << 20, or 5 242 880 bytes, the message is refused as a whole before its properties
    // are looked at, so the answer is a MessageError and not a PropertyError.
    reading.sendRaw(frame(static_cast<std::uint32_t>(overParse.size()), overParse));
    reply = reading.receive();
    EXPECT_NE(reply.find(R"("event":"MessageError")"), std::string::npos) << reply.substr(0, 300);
    // An ordinary mistake gets its ordinary answer, which shows that the refused bodies were
    // consumed to their last byte and the stream is still in step.
    reading.send(R"({"set":{"imgdpi":"abc"}})");
    EXPECT_NE(reading.receive().find(R"("name":"imgdpi")"), std::string::npos);
    reading.send(R"({"close":true})");
    EXPECT_EQ(reading.wait(20), 0);
}

// ---- qorvascan --install-native-host / --uninstall-native-host ----

struct Installed {
    int status = 0;
    std::string output;
};

// qorvascan with HOME (and XDG_CONFIG_HOME unless empty) set to `home`.
Installed runInstaller(const std::filesystem::path& home, const std::string& xdgConfig,
                       std::vector<std::string> args) {
    // Going through env changes the variables for this one run and leaves the test program's own
    // environment alone. "-u" removes XDG_CONFIG_HOME altogether, which makes the installer fall
    // back to .config under HOME.
    std::vector<std::string> argv{"env"};
    if (xdgConfig.empty())
        argv.insert(argv.end(), {"-u", "XDG_CONFIG_HOME"});
    else
        argv.push_back("XDG_CONFIG_HOME=" + xdgConfig);
    argv.push_back("HOME=" + home.string());
    argv.push_back(std::string(QS_BIN_DIR) + "/qorvascan");
    argv.insert(argv.end(), args.begin(), args.end());
    Installed r;
    r.status = testing::RunProgram(argv, r.output);
    return r;
}

// Text that does not parse gives an empty object, so a bad manifest fails on the comparisons and
// needs no separate check.
QJsonObject readJson(const std::filesystem::path& file) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(testing::ReadAll(file))).object();
}

TEST(NativeHostManifest, WrittenToEachBrowsersFolderForThatExtensionAlone) {
    testing::TempDir dir("qs-install");
    const std::filesystem::path home = dir.path();
    const std::string config = (home / "cfg").string();
    // The manifest is expected to hold the program's absolute path with links resolved, so
    // QS_BIN_DIR is resolved the same way before comparing.
    const std::string program = std::filesystem::canonical(std::string(QS_BIN_DIR) + "/qorvascan").string();
    const std::string chromeId = "bccpjfcibbhnofoipmimiflchnglnebl";
    struct Case {
        std::string browser;  // empty: the default (chromium)
        std::string xdgConfig;
        std::string id;
        std::filesystem::path file;
        const char* allowKey;
        std::string allowed;
    };
    // The three rows cover the default browser with XDG_CONFIG_HOME, chrome without it, and
    // firefox, whose folder lies under HOME although XDG_CONFIG_HOME is set. Firefox also lists
    // bare ids under its own key, where the other two list origins with a closing slash.
    const Case cases[] = {
        {"", config, chromeId, config + "/chromium/NativeMessagingHosts/com.qorva.scan.json",
         "allowed_origins", "chrome-extension://" + chromeId + "/"},
        {"chrome", "", chromeId, home / ".config/google-chrome/NativeMessagingHosts/com.qorva.scan.json",
         "allowed_origins", "chrome-extension://" + chromeId + "/"},
        {"firefox", config, "scan@qorva.example",
         home / ".mozilla/native-messaging-hosts/com.qorva.scan.json", "allowed_extensions",
         "scan@qorva.example"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--install-native-host", "--extension-id", c.id};
        if (!c.browser.empty()) args.insert(args.end(), {"--browser", c.browser});
        const Installed r = runInstaller(home, c.xdgConfig, args);
        ASSERT_EQ(r.status, 0) << c.browser << ": " << r.output;
        const QJsonObject m = readJson(c.file);
        EXPECT_EQ(m["name"].toString(), "com.qorva.scan") << c.browser;
        EXPECT_EQ(m["type"].toString(), "stdio");
        EXPECT_EQ(m["path"].toString().toStdString(), program);
        // Comparing with an array of one element rules out further ids beside the one given.
        EXPECT_EQ(m[c.allowKey].toArray(), QJsonArray{QString::fromStdString(c.allowed)}) << c.browser;
        EXPECT_EQ(m.size(), 5) << c.browser;  // nothing else is allowed

        args[0] = "--uninstall-native-host";
        // Erases elements 1 and 2, the option and its id. A "--browser" pair behind them stays, so
        // the removal aims at the same browser as the installation.
        args.erase(args.begin() + 1, args.begin() + 3);  // no --extension-id
        EXPECT_EQ(runInstaller(home, c.xdgConfig, args).status, 0);
        EXPECT_FALSE(std::filesystem::exists(c.file)) << c.browser;
        // Removing twice is no error: the status stays 0 and the text says that there was nothing
        // to remove.
        const Installed again = runInstaller(home, c.xdgConfig, args);
        EXPECT_EQ(again.status, 0);
        EXPECT_NE(again.output.find("no host manifest"), std::string::npos) << again.output;
    }
}

TEST(NativeHostManifest, RefusesWhatCouldWidenTheAllowedOrigins) {
    testing::TempDir dir("qs-install");
    // Most rows are one step from a valid call, such as an id one letter short or one with a "z"
    // at the end. The others try a wildcard, a path, a quote mark, an unknown browser and an id
    // without its command.
    const std::vector<std::vector<std::string>> refused = {
        {"--install-native-host"},                                                        // no id
        {"--install-native-host", "--extension-id", "bccpjfcibbhnofoipmimiflchnglneb"},   // 31 letters
        {"--install-native-host", "--extension-id", "bccpjfcibbhnofoipmimiflchnglnebz"},  // not a-p
        {"--install-native-host", "--extension-id", "*"},
        {"--install-native-host", "--extension-id", "x/../../y", "--browser", "firefox"},
        {"--install-native-host", "--extension-id", "a\"b@c", "--browser", "firefox"},
        {"--install-native-host", "--extension-id", "bccpjfcibbhnofoipmimiflchnglnebl", "--browser", "opera"},
        {"--extension-id", "bccpjfcibbhnofoipmimiflchnglnebl"},  // without the command
    };
    for (const auto& args : refused) {
        // Both HOME and XDG_CONFIG_HOME point into the temporary folder, so a manifest written in
        // spite of a refusal would be found by the emptiness check at the end.
        const Installed r = runInstaller(dir.path(), (dir.path() / "cfg").string(), args);
        // Status 2 marks a refused command line, and the output must say something about it.
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.output;
        EXPECT_FALSE(r.output.empty());
    }
    // Nothing was written anywhere.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace qs
