/*
 * Runs a real vsftpd with implicit TLS on a loopback port, using its own certificates and a
 * temporary system account. start() checks the requirements, makes folder, certificates, account
 * and configuration in that order, then forks the server and waits until it accepts connections. A
 * step that fails returns at once and leaves its traces to stop(), which looks at pid_,
 * userCreated_ and dir_ to see what there is to undo. The counting methods search the server's
 * log, so they work only while the folder exists.
 */
#include "integration/support/vsftpd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace qs::testing {
namespace fs = std::filesystem;

namespace {

// An absolute path, as execl() does not search PATH.
constexpr const char* kVsftpd = "/usr/sbin/vsftpd";

// Runs a program (found on PATH) without a shell, feeding `input` to its
// standard input; its output goes to `output`. Returns the exit status, or -1.
int runProgram(const std::vector<std::string>& argv, const std::string& input, std::string& output) {
    int in[2], out[2];
    if (pipe(in) != 0) return -1;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent drops the child's ends; with its own copy of out[1] open, the read loop below
    // would never reach end of file.
    close(in[0]);
    close(out[1]);
    // Inputs are tiny (a password line), far below the pipe buffer.
    if (!input.empty()) (void)!write(in[1], input.data(), input.size());
    // Closing the pipe is what tells a program that reads its input to the end, such as chpasswd,
    // that no more lines follow.
    close(in[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Turns any exit status but 0 into a message such as "useradd failed (1): " followed by the
// program's output. On success `error` is left as it was.
bool run(const std::vector<std::string>& argv, std::string& error, const std::string& input = {}) {
    std::string output;
    int rc = runProgram(argv, input, output);
    if (rc == 0) return true;
    error = argv[0] + " failed (" + std::to_string(rc) + "): " + output;
    return false;
}

int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(s);
    return port;
}

bool acceptsConnections(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

// Reads to the end of the stream instead of asking for a size, which also suits /proc files, whose
// reported size is 0. A file that cannot be opened gives an empty string.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa". `what` must not be empty, or
// the search position would never move on.
int countOccurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}

std::string randomAlnum(size_t length) {
    static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::random_device rd;
    // sizeof counts the closing NUL as well: 57 characters give 58, so the highest index is 56.
    // The set has no colon or line break, which would split the line given to chpasswd.
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string s;
    for (size_t i = 0; i < length; ++i) s += kChars[pick(rd)];
    return s;
}

}  // namespace

VsftpdServer::~VsftpdServer() {
    stop();
}

// Returns the first requirement that is not met, or an empty string when the server can be
// started. openssl is run rather than looked up by path, because the later steps find it on PATH
// too.
std::string VsftpdServer::unavailableReason() {
    if (geteuid() != 0) return "vsftpd needs root (it switches to the logged-in user and chroots)";
    if (access(kVsftpd, X_OK) != 0) return std::string(kVsftpd) + " is not installed";
    std::string out;
    if (runProgram({"openssl", "version"}, {}, out) != 0) return "openssl is not available";
    if (access("/usr/sbin/useradd", X_OK) != 0) return "useradd is not available";
    return {};
}

bool VsftpdServer::start(std::string& error) {
    if (std::string why = unavailableReason(); !why.empty()) {
        error = why;
        return false;
    }
    // A writable array, since mkdtemp() puts the real name in place of the X characters.
    char templ[] = "/tmp/qs-vsftpd-XXXXXX";
    if (!mkdtemp(templ)) {
        error = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    dir_ = templ;
    // The logged-in user must be able to reach its home below this folder.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // "empty" becomes vsftpd's secure_chroot_dir, and "home" the account's home, handed over to it
    // further down.
    fs::create_directories(dir_ / "empty");
    fs::create_directories(dir_ / "home");

    // Throwaway CA and a server certificate for 127.0.0.1 signed by it.
    const std::string d = dir_.string() + "/";
    {
        // The block ends the stream, so the extensions are written out before the signing step
        // reads them.
        std::ofstream ext(dir_ / "ext.cnf");
        ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n"
               "basicConstraints=CA:FALSE\n";
    }
    if (!run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "ca.key", "-out",
              d + "ca.crt", "-days", "2", "-subj", "/C=TW/O=Qorva Test/L=Taipei/CN=Qorva Test CA", "-addext",
              "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
             error) ||
        !run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "server.key", "-out",
              d + "server.csr", "-subj", "/C=TW/O=Qorva Files/L=Taichung/CN=127.0.0.1"},
             error) ||
        !run({"openssl", "x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.crt", "-CAkey", d + "ca.key",
              "-CAcreateserial", "-out", d + "server.crt", "-days", "2", "-extfile", d + "ext.cnf"},
             error))
        return false;

    // Temporary local account; the name is unique per process and server.
    static std::atomic<int> serial{0};
    // The second server of process 4321 gets "qsftp4321x1". The "x" keeps the numbers apart:
    // process 12 with serial 3 and process 1 with serial 23 would otherwise share a name.
    user_ = "qsftp" + std::to_string(getpid()) + "x" + std::to_string(serial++);
    password_ = randomAlnum(16);
    if (!run({"useradd", "-M", "-d", (dir_ / "home").string(), "-s", "/bin/bash", user_}, error))
        return false;
    // Set right after useradd succeeds and before the next steps, so stop() removes the account
    // even if one of them fails, and never one that useradd refused to create.
    userCreated_ = true;
    // The password goes through standard input, because command lines can be read in the process
    // list.
    if (!run({"chpasswd"}, error, user_ + ":" + password_ + "\n")) return false;
    // The folder was created by root. The colon with no group after it also sets the account's
    // login group.
    if (!run({"chown", user_ + ":", (dir_ / "home").string()}, error)) return false;

    port_ = freePort();
    if (port_ == 0) {
        error = "no free port";
        return false;
    }
    {
        std::ofstream conf(dir_ / "vsftpd.conf");
        // background=NO keeps the listener as the direct child, so pid_ and waitpid() refer to it.
        // The log settings select vsftpd's own log format in the file that log() reads.
        // extraConfig_ follows the fixed settings.
        conf << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port_
             << "\nbackground=NO\n"
                "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
                "chroot_local_user=YES\nallow_writeable_chroot=YES\n"
                "pam_service_name=vsftpd\nsecure_chroot_dir="
             << d
             << "empty\n"
                "pasv_enable=YES\npasv_address=127.0.0.1\nconnect_from_port_20=NO\n"
                "ssl_enable=YES\nimplicit_ssl=YES\nrsa_cert_file="
             << d << "server.crt\nrsa_private_key_file=" << d
             << "server.key\n"
                "force_local_logins_ssl=YES\nforce_local_data_ssl=YES\nssl_request_cert=NO\n"
                "require_ssl_reuse=YES\n"
                "xferlog_enable=YES\nxferlog_std_format=NO\nvsftpd_log_file="
             << d << "vsftpd.log\nlog_ftp_protocol=YES\ndebug_ssl=YES\n"
             << extraConfig_;
    }

    pid_ = fork();
    if (pid_ < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid_ == 0) {
        // Own process group, so that stop() reaches the session processes too,
        // and the server ends with the test that started it.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // vsftpd reports start-up errors on fd 0, hence read-write.
        int fd = open((d + "startup.log").c_str(), O_RDWR | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            if (fd > 2) close(fd);
        }
        execl(kVsftpd, "vsftpd", (d + "vsftpd.conf").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Also set in the child: whichever process runs first, the group exists before the parent can
    // signal it through -pid_.
    setpgid(pid_, pid_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Looking for an exit before each probe reports a rejected configuration at once, with the
        // start-up log, instead of after the full 10 seconds. The child is reaped here, so pid_ is
        // cleared.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error = "vsftpd exited at start-up: " + readFile(dir_ / "startup.log");
            return false;
        }
        if (acceptsConnections(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // pid_ stays set, so stop() still ends a server that is running but does not answer.
    error = "vsftpd did not accept connections on port " + std::to_string(port_);
    return false;
}

// Can be called repeatedly and after a failed start(), as each part clears its own mark. The
// server goes first, because it uses the account and the folder.
void VsftpdServer::stop() {
    if (pid_ > 0) {
        // A negative PID signals the whole process group. The loop then allows 250 waits of 20 ms,
        // about 5 seconds, before SIGKILL.
        kill(-pid_, SIGTERM);
        int status = 0;
        bool gone = false;
        for (int i = 0; i < 250 && !gone; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                gone = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!gone) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (userCreated_) {
        std::string ignored;
        // A failure is ignored, so the folder is removed in any case.
        run({"userdel", "-f", user_}, ignored);
        userCreated_ = false;
    }
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        dir_.clear();
    }
}

// Read this before stop(), which deletes the folder with the log in it.
std::string VsftpdServer::log() const {
    return readFile(dir_ / "vsftpd.log");
}

int VsftpdServer::loginCount() const {
    // Counts over the whole log since the server started, so a test about one step compares the
    // values before and after it.
    return countOccurrences(log(), "OK LOGIN");
}

int VsftpdServer::connectionCount() const {
    // Whatever the server logs for the connection probes of start() is counted here too.
    return countOccurrences(log(), "CONNECT: Client");
}

// Kills all descendants of the listener but not the listener itself, which can go on taking
// connections. The result is the number of processes found, not of sessions; it is 0 when no
// server runs.
int VsftpdServer::killSessions() {
    if (pid_ <= 0) return 0;
    // Parent of every process, from /proc/<pid>/stat (the field after the
    // command name in parentheses).
    std::map<pid_t, pid_t> parentOf;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only folders with a purely numeric name are processes; "self" or "meminfo" is skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readFile(entry.path() / "stat");
        // The command name may itself contain ")", so the last one is the end of the name: "812
        // (a) b) S 700" leaves " S 700", state S and parent 700. A process that ended meanwhile
        // reads as empty and is skipped.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        parentOf[static_cast<pid_t>(std::stoi(name))] = parent;
    }
    std::set<pid_t> serving;
    bool grew = true;
    // Repeats until a pass adds nothing, as a child can have a lower PID than its parent. With
    // listener 100, its child 250 and that one's child 240, the first pass adds 250, the second
    // 240, and the third ends the loop.
    while (grew) {
        grew = false;
        for (const auto& [pid, parent] : parentOf)
            if ((parent == pid_ || serving.count(parent)) && serving.insert(pid).second) grew = true;
    }
    for (pid_t pid : serving) kill(pid, SIGKILL);
    return static_cast<int>(serving.size());
}

}  // namespace qs::testing
