// Network faults during an upload, against real sockets on 127.0.0.1: after
// a normal start-up the control is pointed at a faulty peer (nothing
// listening, a server that accepts and stays silent, one that answers 500,
// one that cuts its answer short, one that resets the connection, an HTTPS
// server with a certificate nobody vouches for). Each fault gives one
// message and keeps the case; nothing reaches the service.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "control/control.h"
#include "control/scripted_operator.h"
#include "control/upload_commands.h"
#include "imaging/image_file.h"
#include "integration/support/case_service.h"
#include "integration/support/files.h"
#include "integration/support/process.h"
#include "store/case_files.h"
#include "support/list_file.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

enum class Fault { Refused, Silent, Status500, Truncated, Reset };

// A peer on 127.0.0.1 that misbehaves the same way on every connection.
class FaultyPeer {
  public:
    explicit FaultyPeer(Fault fault) : fault_(fault) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (fault == Fault::Refused) {
            ::close(fd_);  // the port is free again: nothing listens
            fd_ = -1;
            return;
        }
        ::listen(fd_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    ~FaultyPeer() {
        stop_ = true;
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        for (int c : open_) ::close(c);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    void serve() {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            (void)::recv(c, buf, sizeof buf, 0);  // the request's head
            std::string answer;
            switch (fault_) {
                case Fault::Status500:
                    answer = "HTTP/1.0 500 Internal Server Error\r\nContent-Length: 5\r\n\r\nerror";
                    break;
                case Fault::Truncated:
                    answer = "HTTP/1.0 200 OK\r\nContent-Length: 200\r\n\r\n0\r\nOK";
                    break;
                case Fault::Reset: {
                    linger l{1, 0};
                    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                    break;
                }
                default:
                    break;
            }
            if (fault_ == Fault::Silent) {
                open_.push_back(c);  // keeps the connection open, says nothing
                continue;
            }
            if (!answer.empty()) (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    Fault fault_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<int> open_;
};

void writeCase(const fs::path& workDir, const std::string& caseId) {
    const fs::path folder = workDir / caseId / "INCM0001";
    fs::create_directories(folder);
    saveImage(folder / "001_INCM00010100001.tif", PageImage(160, 120, PixelFormat::Bw1, 200, 200));
    WritePageList(folder, {"001_INCM00010100001.tif"});
    WriteCaseDocList(workDir / caseId, {{"INCM0001", 1}});
    writeList(workDir / caseId / "Context.dat", {});
    WriteCaseList(workDir, {caseId});
}

TEST(NetworkFaults, EachFaultGivesOneMessageAndKeepsTheCase) {
    testing::TempDir tmp("qs-netfaults");
    const fs::path data = tmp.path() / "data";
    fs::copy(testing::DemoDataDir(), data, fs::copy_options::recursive);
    {
        const fs::path table = data / "tables/6.txt";
        std::istringstream in(testing::ReadAll(table));
        std::string out;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("DEMO!@!CASE_IN_TIME!@!", 0) != 0) out += line + "\n";
        std::ofstream(table, std::ios::binary | std::ios::trunc) << out;
    }
    testing::CaseService service;
    std::string error;
    ASSERT_TRUE(service.start({data, {}, {}, false, {}}, error)) << error;
    // An HTTPS service whose certificate the control has no authority for.
    testing::TestCa ca;
    fs::create_directories(tmp.path() / "ca");
    ASSERT_TRUE(ca.make(tmp.path() / "ca", error)) << error;
    testing::CaseService untrusted;
    ASSERT_TRUE(untrusted.start({data, ca.serverCert, ca.serverKey, false, {}}, error)) << error;

    struct Row {
        const char* name;
        Fault fault;
        bool https = false;
    };
    const Row rows[] = {
        {"connection refused", Fault::Refused}, {"silent server", Fault::Silent},
        {"HTTP 500", Fault::Status500},         {"truncated answer", Fault::Truncated},
        {"connection reset", Fault::Reset},     {"untrusted certificate", Fault::Refused, true},
    };
    int tried = 0, lost = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path appData = tmp.path() / ("appdata-" + std::to_string(tried));
        fs::create_directories(tmp.path() / "nopages");
        ScriptedOperator op;
        op.setYesToAll(true);
        ControlOptions options;
        options.appDataDir = appData;
        options.scannerSource = "folder:" + (tmp.path() / "nopages").string();
        options.transport.timeoutSeconds = 3;  // the silent server ends the wait quickly
        options.transport.connectTimeoutSeconds = 3;
        Control control(op, std::move(options));
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"url", service.baseUrl()}, {"mode", "NSCAN"}, {"work_no", "DEMO"}, {"userunit", "U01"}})
            ASSERT_TRUE(control.SetProperty(name, value));
        ASSERT_TRUE(control.Startup());
        const std::string caseId = "NF" + std::to_string(1000 + tried);
        writeCase(control.session().WorkDir(), caseId);
        control.session().tree->BuildTree();

        FaultyPeer peer(row.fault);
        ASSERT_TRUE(control.SetProperty("url", row.https ? untrusted.baseUrl() : peer.url()));
        const auto t0 = std::chrono::steady_clock::now();
        TransBtnClick(control);
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0).count();
        ++tried;
        EXPECT_LT(seconds, 30) << "the time-outs end the wait";
        ASSERT_EQ(op.messages().size(), 1u) << ::testing::PrintToString(op.transcript());
        EXPECT_FALSE(op.messages()[0].empty());
        std::cout << row.name << " (" << seconds << " s): " << op.messages()[0] << "\n";
        const fs::path work = control.session().WorkDir();
        const bool kept = fs::exists(work / caseId / "INCM0001" / "001_INCM00010100001.tif") &&
                          ReadCaseList(work) == std::vector<std::string>{caseId};
        EXPECT_TRUE(kept) << op.messages()[0];
        EXPECT_FALSE(fs::exists(data / "received" / caseId));
        lost += !kept;
    }
    std::cout << "network faults tried: " << tried << ", cases lost: " << lost << "\n";
}

}  // namespace
}  // namespace qs
