// Test helpers for peers the integration tests start: free ports, child
// processes stopped by their PID, temporary folders and a throwaway CA with a
// server certificate for 127.0.0.1 (made with the openssl command).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qs::testing {

// A TCP port of 127.0.0.1 that nothing listens on right now.
int FreePort();
// True once something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, std::chrono::milliseconds timeout);

// Runs a program (looked up on PATH) without a shell; standard output and
// error go to `output`. Returns its exit status, -1 when it did not exit normally.
int RunProgram(const std::vector<std::string>& argv, std::string& output);

// A temporary folder removed with everything in it when the object goes away.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "qs-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A child process whose standard output and error go to a log file. stop()
// (and the destructor) send SIGTERM to its PID, then SIGKILL after a grace time.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // `env` entries "NAME=value" are added to the inherited environment.
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& logFile,
               const std::vector<std::string>& env = {});
    void stop();
    bool running();
    pid_t pid() const { return pid_; }

    std::string output() const;
    // Waits until the output holds `text`; false on time-out or when the process ended.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    std::filesystem::path log_;
};

// A throwaway CA and a server certificate signed by it for 127.0.0.1 and localhost.
// The folder of the built programs: QS_TEST_BIN_DIR when set (a long fault
// series runs copies of them while the build goes on), else the build's.
std::string BinDir();

struct TestCa {
    std::filesystem::path caCert, caKey, serverCert, serverKey;
    // Makes the files in `dir`; false with `error` set when openssl fails.
    bool make(const std::filesystem::path& dir, std::string& error);

    // One more server certificate signed by the CA, beside the others as
    // <stem>.crt and <stem>.key: for the names of `subjectAltName` (e.g.
    // "DNS:other.example"), valid for `days` days from now; -1 gives one
    // that expired a day before it became valid.
    struct Issued {
        std::filesystem::path cert, key;
    };
    bool issue(const std::string& stem, const std::string& subjectAltName, int days, Issued& out,
               std::string& error) const;
};

}  // namespace qs::testing
