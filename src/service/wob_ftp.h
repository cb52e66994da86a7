// WobFtp: the FTPS helper. One session with the file server that the case
// service names: connect and log in, change into or create remote folders,
// put or get one file, and keep a trace of the dialogue for the FTPS trace
// pane. Every operation returns false on failure and leaves the reason in
// FFtpError(); the compound upload and download operations also format a
// three-line report in FFtpReport() for the operator.
//
// Built on one libcurl easy handle kept for the whole session, so that every
// command runs over the same logged-in control connection:
// - implicit TLS ("ftps://", TLS from the first byte), TLS 1.2 or newer, the
//   server certificate checked against the system store or a CA file;
// - passive data connections (EPSV, then PASV) to the control connection's
//   address, data channel encrypted and resuming the control TLS session;
// - credentials given to libcurl as options, never placed in a URL; a PASS
//   command is traced with "*****" in place of the password.
// CWD and MKD are sent as quote commands of a request without a transfer;
// they always carry absolute paths (the helper tracks the current folder), so
// libcurl's own folder walking never gets out of step with the server.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "service/transfer_info.h"

namespace qs {

// Settings of one FTPS session (copied from the transfer information).
struct FtpSessionSettings {
    std::string host;
    int port = 990;
    std::string user;
    std::string password;
    std::string baseDir;  // empty means "/"
    bool useTls = true;   // implicit TLS; false is plain FTP
};

class WobFtp {
  public:
    // Message lookup for operator texts (the interface-text translation).
    using Lookup = std::function<std::string(const std::string&)>;
    // Called after every change of the trace (a line added or the trace cleared).
    using TraceListener = std::function<void()>;
    // Bytes done and total of the running transfer (total 0 when unknown).
    using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

    explicit WobFtp(Lookup lookup = {});
    ~WobFtp();
    WobFtp(const WobFtp&) = delete;
    WobFtp& operator=(const WobFtp&) = delete;

    // Platform settings. An empty CA file means the system's trusted roots.
    void setCaFile(const std::filesystem::path& caFile) { caFile_ = caFile; }
    // Seconds for connecting, for each server reply, and without any data
    // moving during a transfer.
    void setTimeouts(long connectSeconds, long replySeconds, long stalledSeconds);
    // Every command or transfer ends after this many seconds however slowly
    // its bytes still come (0: no overall deadline), failing with the
    // transport's deadline text.
    void setDeadline(long seconds) { deadlineSeconds_ = seconds; }
    void setTraceListener(TraceListener listener) { traceListener_ = std::move(listener); }
    void setProgress(Progress progress) { progress_ = std::move(progress); }
    // Asked while a command or transfer runs: true ends it (the operator
    // pressed cancel, or the host is closing); it fails with kCancelledText.
    void setCancel(std::function<bool()> cancel) { cancel_ = std::move(cancel); }

    // Takes host, port, account, base folder and TLS switch for the next
    // connection.
    void FtpPrepare(const TransferInfo& info);
    void FtpPrepare(const FtpSessionSettings& settings) { settings_ = settings; }

    // Closes an open connection, clears the trace, connects and logs in.
    bool FtpConnect();
    void FtpDisconnect();
    bool connected() const { return curl_ != nullptr; }

    // CWD: a path starting with "/" is absolute, others are relative to the
    // current folder.
    bool FtpChangeDir(const std::string& path);
    bool FtpMakeDir(const std::string& path);
    // Stores the local file under the remote name (surrounding spaces
    // removed) in the current folder.
    bool FtpPut(const std::string& remoteName, const std::filesystem::path& localFile);
    // Retrieves the remote name of the current folder into the local file.
    // The file is written under a temporary name and renamed when complete:
    // a failed download leaves the previous file (or none), never a partial one.
    bool FtpGet(const std::string& remoteName, const std::filesystem::path& localFile);

    // Changes into base + folder, creating each missing level on the way.
    bool EnsureRemoteDir(const std::string& base, const std::string& folder);
    bool FtpUploadFile(const std::string& folder, const std::string& remoteName,
                       const std::filesystem::path& localFile);
    bool FtpDownloadFile(const std::string& folder, const std::string& remoteName,
                         const std::filesystem::path& localFile);

    const std::string& FFtpError() const { return error_; }
    const std::string& FFtpReport() const { return report_; }
    // The server's last reply line ("550 Failed to change directory.").
    const std::string& lastReply() const { return lastReply_; }
    // The current remote folder as an absolute path ("/" after login to a
    // chrooted account).
    const std::string& currentDir() const { return cwd_; }
    // The trace pane's lines.
    const std::vector<std::string>& trace() const { return trace_; }

    // Helpers exposed for tests.
    // Joins a path to the current folder and removes ".", ".." and empty
    // components: "/a/b" + "../c/" gives "/a/c".
    static std::string resolvePath(const std::string& current, const std::string& path);
    // Splits a certificate name as libcurl reports it ("C = TW, O = Org, CN = x",
    // values possibly quoted or with backslash escapes) into its fields.
    static std::map<std::string, std::string> parseCertName(const std::string& oneLine);
    // The trace form of a command: a command that contains "PASS" shows
    // "*****" in place of the password.
    static std::string maskCommand(const std::string& command, const std::string& password);

  private:
    struct Reply {
        std::string command;
        int code = 0;
        std::string line;
    };
    enum class Request { Info, Upload, Download };

    // Runs one libcurl request on the kept handle. `quote` commands are sent
    // first; their replies are in replies_ afterwards.
    bool perform(const std::string& urlPath, Request kind, const std::vector<std::string>& quote);
    // Sends one command (CWD or MKD) with an absolute path; true on a 2xx reply.
    bool command(const std::string& verb, const std::string& absolutePath);
    bool notConnected();
    bool fail(const std::string& message);
    bool checkRemoteName(const std::string& name);
    std::string url(const std::string& encodedPath) const;
    std::string text(const std::string& message) const { return lookup_ ? lookup_(message) : message; }
    void addTrace(const std::string& line);
    void traceCertificates();
    void traceTlsError(int curlCode);
    void onDebug(int type, const char* data, size_t size);

    static int debugCallback(void* handle, int type, char* data, size_t size, void* self);
    static size_t readCallback(char* buffer, size_t size, size_t count, void* self);
    static size_t writeCallback(char* buffer, size_t size, size_t count, void* self);
    static int progressCallback(void* self, std::int64_t dlTotal, std::int64_t dlNow, std::int64_t ulTotal,
                                std::int64_t ulNow);

    Lookup lookup_;
    TraceListener traceListener_;
    Progress progress_;
    std::function<bool()> cancel_;
    bool cancelled_ = false;
    long deadlineSeconds_ = 0;
    std::filesystem::path caFile_;
    long connectTimeout_ = 30;
    long replyTimeout_ = 60;
    long stalledTimeout_ = 120;

    FtpSessionSettings settings_;
    void* curl_ = nullptr;  // CURL*, kept between commands
    char errorBuffer_[256] = {};
    std::string cwd_ = "/";
    std::string error_;
    std::string report_;
    std::string lastReply_;
    std::vector<std::string> trace_;

    // Dialogue state of the running request.
    std::string pendingCommand_;
    std::string partialIn_;
    std::vector<Reply> replies_;
    bool certificatesTraced_ = false;
    std::FILE* transferFile_ = nullptr;
};

}  // namespace qs
