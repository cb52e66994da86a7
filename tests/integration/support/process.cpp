/*
 * Runs the programs the integration tests depend on and prepares their ports, folders and
 * certificates. RunProgram() waits for a program to end and collects its output, which is how the
 * certificate steps call openssl; ChildProcess leaves its program running and polls a log file
 * instead. Its pid_ is positive while there is a child to reap: start() sets it, and running() or
 * stop() clears it once the child is collected. TestCa::issue() signs with the files of make(), so
 * make() has to succeed first.
 */
#include "integration/support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <thread>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace qs::testing {
namespace fs = std::filesystem;

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Builds the null-terminated array the exec calls expect. The pointers lead into `items`, so the
// vector must outlive the result and stay unchanged while it is used.
std::vector<char*> pointers(std::vector<std::string>& items) {
    std::vector<char*> out;
    for (auto& s : items) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    // Binding to port 0 lets the system choose; getsockname() then tells which port it was. The
    // socket is closed before returning, so the port is not reserved for the caller. 0 means
    // failure.
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(s);
    return port;
}

// Each try is a real connection that is closed at once, so the peer sees a client that sends
// nothing. A refused try is repeated after 20 ms; a zero time-out returns false without trying.
bool WaitForPort(int port, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) return false;
        sockaddr_in addr = loopback(port);
        const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(s);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Output is appended, so text already in `output` stays. A program that cannot be executed gives
// 127, one ended by a signal gives -1.
int RunProgram(const std::vector<std::string>& argv, std::string& output) {
    int out[2];
    if (pipe(out) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    if (pid == 0) {
        // With /dev/null as input, a program that asks a question reads end of file instead of
        // waiting for an answer.
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        std::vector<std::string> args = argv;
        auto ptrs = pointers(args);
        execvp(ptrs[0], ptrs.data());
        _exit(127);
    }
    // While the parent held this end open, the read loop below would never see end of file.
    close(out[1]);
    char buf[4096];
    ssize_t n;
    // The pipe is drained before waitpid(): a child with more output than the pipe holds would
    // block in its write and never exit.
    while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) output.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempDir::TempDir(const std::string& prefix) {
    // mkdtemp() replaces the six X in place, so `tmpl` holds the real name afterwards.
    std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

ChildProcess::~ChildProcess() {
    stop();
}

// Ends an earlier child first, then starts the new one. True means only that the fork worked: a
// failed execve() shows later as an ended process. execve() does not search PATH, so argv[0] has
// to be a path. Call this from a thread that outlives the child, since the death signal set below
// is tied to the thread that forked.
bool ChildProcess::start(const std::vector<std::string>& argv, const fs::path& logFile,
                         const std::vector<std::string>& env) {
    stop();
    log_ = logFile;
    std::vector<std::string> args = argv;
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    for (const auto& kv : env) {
        // The name keeps its "=": "PATH=/x" removes entries starting with "PATH=", but leaves
        // "PATHS=/y" alone.
        const auto name = kv.substr(0, kv.find('=') + 1);
        std::erase_if(environment, [&](const std::string& s) { return s.starts_with(name); });
        environment.push_back(kv);
    }
    // Taken only after the last change to both vectors, since adding an entry could move the
    // strings.
    auto argPtrs = pointers(args);
    auto envPtrs = pointers(environment);
    // O_TRUNC empties the log at each start. O_CLOEXEC closes this descriptor in the new program,
    // while the copies made by dup2() stay open.
    const int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fd);
        return false;
    }
    if (pid == 0) {
        // A peer ends with the test that started it, also when the test crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        execve(argPtrs[0], argPtrs.data(), envPtrs.data());
        _exit(127);
    }
    close(fd);
    pid_ = pid;
    return true;
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    // The child has ended and is now reaped, so its PID may be given to another process; clearing
    // pid_ keeps stop() from signalling that one.
    if (r == pid_) {
        pid_ = -1;
        return false;
    }
    return r == 0;
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // 100 polls of 20 ms give the child about 2 seconds to end by itself. SIGKILL cannot be
    // caught, so the wait after it may block.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string ChildProcess::output() const {
    std::ifstream in(log_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (output().find(text) != std::string::npos) return true;
        // The log is read once more after the end, because the process may have written the text
        // and exited between the first look and this check.
        if (!running()) return output().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Runs the openssl commands in order; false (with the failing one's output in
// `error`) at the first that fails.
static bool runOpenssl(const std::vector<std::vector<std::string>>& steps, std::string& error) {
    for (const auto& step : steps) {
        std::string output;
        const int rc = RunProgram(step, output);
        if (rc != 0) {
            // step[1] is the openssl subcommand, giving for example "openssl req failed (1): " and
            // the output.
            error = "openssl " + step[1] + " failed (" + std::to_string(rc) + "): " + output;
            return false;
        }
    }
    return true;
}

bool TestCa::make(const fs::path& dir, std::string& error) {
    caCert = dir / "ca.crt";
    caKey = dir / "ca.key";
    serverCert = dir / "server.crt";
    serverKey = dir / "server.key";
    const fs::path csr = dir / "server.csr", ext = dir / "server.ext";
    {
        // The inner block closes the file, so its text is on disk before openssl reads it.
        std::ofstream e(ext);
        e << "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:"
             "FALSE\n";
    }
    // Order matters: the self-signed CA first, then the server's key and request, then the CA's
    // signature on that request. The extensions reach the certificate through the file given in
    // the last step.
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", caCert,
         "-days", "30", "-subj", "/CN=Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"},
        {"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", serverKey, "-out", csr, "-subj",
         "/CN=127.0.0.1"},
        {"openssl", "x509", "-req", "-in", csr, "-CA", caCert, "-CAkey", caKey, "-CAcreateserial", "-out",
         serverCert, "-days", "30", "-extfile", ext},
    };
    return runOpenssl(steps, error);
}

bool TestCa::issue(const std::string& stem, const std::string& subjectAltName, int days, Issued& out,
                   std::string& error) const {
    const fs::path dir = caCert.parent_path();
    out.cert = dir / (stem + ".crt");
    out.key = dir / (stem + ".key");
    const fs::path csr = dir / (stem + ".csr"), ext = dir / (stem + ".ext");
    {
        std::ofstream e(ext);
        e << "subjectAltName=" << subjectAltName
          << "\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n";
    }
    // "DNS:other.example" gives "other.example". Without a colon, npos + 1 wraps to 0 and the
    // whole text is kept.
    const std::string cn = subjectAltName.substr(subjectAltName.find(':') + 1);
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", out.key, "-out", csr, "-subj",
         "/CN=" + cn},
        {"openssl", "x509", "-req", "-in", csr, "-CA", caCert, "-CAkey", caKey, "-CAcreateserial", "-out",
         out.cert, "-days", std::to_string(days), "-extfile", ext},
    };
    return runOpenssl(steps, error);
}

std::string BinDir() {
    const char* dir = std::getenv("QS_TEST_BIN_DIR");
    // A variable that is set but empty counts as not set.
    return dir && *dir ? std::string(dir) : std::string(QS_BIN_DIR);
}

}  // namespace qs::testing
