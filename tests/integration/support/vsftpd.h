// A private vsftpd for the FTPS tests: implicit TLS on a free port of
// 127.0.0.1, a throwaway CA and server certificate, and a temporary local
// account whose home is the served folder. Everything lives in a temporary
// folder; the server is stopped by its PID and the account removed when the
// object goes away.
//
// vsftpd must run as root (it changes to the logged-in user and chroots), and
// the account needs a shell listed in /etc/shells (PAM's pam_shells). When the
// machine cannot do this, unavailableReason() says why, so tests can skip.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace qs::testing {

class VsftpdServer {
  public:
    VsftpdServer() = default;
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    // Empty when vsftpd can run here; otherwise the reason it cannot.
    static std::string unavailableReason();

    // Makes the certificates and the account and starts the server; waits
    // until it accepts connections. Returns false with `error` set on failure.
    bool start(std::string& error);
    void stop();

    // Lines added to vsftpd.conf by the next start (e.g. "local_max_rate=50000\n").
    void setExtraConfig(std::string lines) { extraConfig_ = std::move(lines); }
    // Kills (SIGKILL) the processes serving the connected clients, the
    // listener stays: every open control and data connection drops at once.
    // Returns the number of processes killed.
    int killSessions();

    int port() const { return port_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // CA certificate that signed the server certificate (CN and SAN 127.0.0.1).
    std::filesystem::path caFile() const { return dir_ / "ca.crt"; }
    // The account's home: "/" as the FTP client sees it (chrooted).
    std::filesystem::path home() const { return dir_ / "home"; }

    // The server's protocol log (every command and reply, per connection).
    std::string log() const;
    // Number of successful logins and of accepted connections so far.
    int loginCount() const;
    int connectionCount() const;

  private:
    std::filesystem::path dir_;
    std::string user_;
    std::string password_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool userCreated_ = false;
    std::string extraConfig_;
};

}  // namespace qs::testing
