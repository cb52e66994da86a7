/*
 * Moves files to and from an FTP or FTPS server through one libcurl easy handle. FtpPrepare copies
 * the settings, FtpConnect builds the handle and logs in, and each later request goes through
 * perform, which turns a failure into error_. CWD and MKD travel as quoted commands of a request
 * without a body; their replies are collected from libcurl's debug stream, which also feeds the
 * trace. The current folder is kept locally in cwd_, because file transfers name absolute paths.
 * FtpUploadFile and FtpDownloadFile chain these steps and compose report_ when one fails.
 */
#include "service/wob_ftp.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "service/service_client.h"
#include "support/text.h"

namespace qs {
namespace fs = std::filesystem;

namespace {

// Transfer buffer of the session, both directions.
constexpr long kBufferSize = 262144;

const char* const kTlsHint =
    "If you are getting error 75778, this can mean that the remote server doesn't support specified SSL/TLS "
    "version";

CURL* handle(void* p) {
    return static_cast<CURL*>(p);
}

// Replaces each "%s" of the pattern, in order, by the next value; "%%" is a
// percent sign; anything else stays as written. The pattern may come from the
// language file, so it is never handed to printf.
std::string formatText(const std::string& pattern, const std::vector<std::string>& values) {
    // With the value "a", "100%% %s" becomes "100% a". A "%s" without a value left vanishes, and
    // inserted values are not scanned again, so a percent sign in a server reply stays as it is.
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == 's') {
                if (next < values.size()) out += values[next++];
                ++i;
                continue;
            }
            if (pattern[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

// Percent-encodes one path component for the URL (UTF-8 bytes as %XX).
std::string encodeComponent(const std::string& s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: byte 0xE6 must index kHex with 14 and 6 to give "%E6", where a
    // signed char could yield a negative index.
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// URL path of an absolute remote folder or file. The leading "%2F" makes
// the path absolute on the server (a plain "/" would be relative to the login
// folder); with libcurl's no-CWD method the whole path goes into the command.
std::string urlPathOf(const std::string& absolute, const std::string& file = {}) {
    // The folder "/a/b c" with the file "x.zip" gives "/%2Fa/b%20c/x.zip", and "/" alone gives
    // "/%2F". The scan starts behind the leading slash, so the path must have one; empty parts are
    // dropped.
    std::string out = "/%2F";
    size_t start = 1;
    while (start < absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos) end = absolute.size();
        if (end > start) out += encodeComponent(absolute.substr(start, end - start)) + "/";
        start = end + 1;
    }
    return out + encodeComponent(file);
}

// A CR or LF inside a path would end the FTP command and start another one. Bytes from 0x80 up
// pass, so UTF-8 names are accepted.
bool hasControlCharacter(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// Selects the failures for which perform adds the TLS lines to the trace; other codes get the
// plain message alone.
bool isTlsError(CURLcode rc) {
    switch (rc) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return true;
        default:
            return false;
    }
}

}  // namespace

WobFtp::WobFtp(Lookup lookup) : lookup_(std::move(lookup)) {}

WobFtp::~WobFtp() {
    // The trace pane may already be gone; the closing dialogue is not shown.
    traceListener_ = nullptr;
    FtpDisconnect();
}

// The values reach libcurl only in FtpConnect, so a change made during a session counts from the
// next connect.
void WobFtp::setTimeouts(long connectSeconds, long replySeconds, long stalledSeconds) {
    connectTimeout_ = connectSeconds;
    replyTimeout_ = replySeconds;
    stalledTimeout_ = stalledSeconds;
}

// Call this before FtpConnect. User, password and the permitted protocol are given to the handle
// there, while host, port and scheme are read again for each request's URL.
void WobFtp::FtpPrepare(const TransferInfo& info) {
    settings_.host = info.FFtpHost;
    settings_.port = info.FFtpPort;
    settings_.user = info.FFtpUser;
    settings_.password = info.FFtpPassword;
    settings_.baseDir = info.FFtpBaseDir;
    settings_.useTls = info.FFtpUseTLS;
}

void WobFtp::addTrace(const std::string& line) {
    trace_.push_back(line);
    if (traceListener_) traceListener_();
}

// Returns false in every case, so that callers can record the error and leave in one statement.
bool WobFtp::fail(const std::string& message) {
    error_ = message;
    // A refused command's message is the reply just traced: not twice.
    if (trace_.empty() || trace_.back() != message) addTrace(message);
    return false;
}

// True means that the caller must stop. The trace gets a fixed English line, while error_ takes
// its wording from text().
bool WobFtp::notConnected() {
    if (connected()) return false;
    error_ = text("Ftps未連線");
    addTrace("You are not connected. Use Connect command first.");
    return true;
}

std::string WobFtp::url(const std::string& encodedPath) const {
    std::string host = settings_.host;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    return std::string(settings_.useTls ? "ftps" : "ftp") + "://" + host + ":" +
           std::to_string(settings_.port) + encodedPath;
}

bool WobFtp::FtpConnect() {
    // Closing comes before the trace is cleared, so that the old session's farewell does not end
    // up in the new trace.
    FtpDisconnect();
    trace_.clear();
    if (traceListener_) traceListener_();
    addTrace("Connecting to " + settings_.host + ":" + std::to_string(settings_.port));

    // The host goes into a URL: refuse anything that could change its meaning.
    const std::string& host = settings_.host;
    // In a URL, "a@b" would mean user a on host b, and "a/b" would end the host at a.
    if (host.empty() || host.find_first_of("/?#@\\ ") != std::string::npos || hasControlCharacter(host))
        return fail("Invalid FTP host name \"" + host + "\"");
    if (settings_.port < 1 || settings_.port > 65535)
        return fail("Invalid FTP port " + std::to_string(settings_.port));

    CURL* c = curl_easy_init();
    if (!c) return fail("Cannot create the FTP client");
    curl_ = c;
    // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);  // feeds the trace; never printed
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &WobFtp::debugCallback);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, settings_.useTls ? "ftps" : "ftp");
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // file servers are reached directly
    curl_easy_setopt(c, CURLOPT_USERNAME, settings_.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password.c_str());
    // Exactly TLS 1.2: older versions are unsafe, and FTPS servers that
    // predate TLS 1.3 (vsftpd 3.0.x) break data connections under it after
    // the first command of a session (426 "Failure reading network stream",
    // 522 on session reuse, broken pipes).
    curl_easy_setopt(
        c, CURLOPT_SSLVERSION,
        static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile_.c_str());
    // Makes libcurl collect the certificate chain, without which traceCertificates finds nothing
    // to show.
    curl_easy_setopt(c, CURLOPT_CERTINFO, 1L);
    // Folders are handled by our own CWD/MKD with absolute paths.
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS, 0L);
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
    // The data connection goes to the host of the control connection, whatever address a PASV
    // reply names; behind address translation that one is often unreachable.
    curl_easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connectTimeout_);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, replyTimeout_);
    // Below one byte per second for stalledTimeout_ seconds the transfer is given up. A slow one
    // that keeps moving is not cut off by this.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stalledTimeout_);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &WobFtp::readCallback);
    curl_easy_setopt(c, CURLOPT_READDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WobFtp::writeCallback);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &WobFtp::progressCallback);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);

    // Log in without a transfer; libcurl asks PWD for the login folder.
    cwd_ = "/";
    if (!perform(urlPathOf("/"), Request::Info, {})) {
        // A failed login leaves no handle behind, so curl_ is non-null only after a successful
        // one, apart from the login attempt itself.
        curl_easy_cleanup(c);
        curl_ = nullptr;
        return false;
    }
    for (const Reply& r : replies_) {
        if (r.command == "PWD" && r.code == 257) {
            // 257 "<folder>" ...: inner quotes are doubled.
            size_t open = r.line.find('"');
            std::string dir;
            // The reply 257 "/a""b" yields the folder /a"b. Without an opening quote the loop
            // starts at the end and dir stays empty.
            for (size_t i = open == std::string::npos ? r.line.size() : open + 1; i < r.line.size(); ++i) {
                if (r.line[i] == '"') {
                    if (i + 1 < r.line.size() && r.line[i + 1] == '"') {
                        dir += '"';
                        ++i;
                        continue;
                    }
                    break;
                }
                dir += r.line[i];
            }
            if (!dir.empty() && dir[0] == '/') cwd_ = resolvePath("/", dir);
        }
    }
    return true;
}

void WobFtp::FtpDisconnect() {
    if (!curl_) return;
    // Closing the handle closes its cached connection (with QUIT).
    CURL* c = handle(curl_);
    // Cleared first because the cleanup can still call debugCallback while it sends QUIT.
    curl_ = nullptr;
    curl_easy_cleanup(c);
}

// Runs one request on the shared handle, which lets libcurl reuse the logged-in connection. Reply
// state is emptied at the start, so afterwards replies_ holds just what this request brought,
// which command and FtpConnect rely on.
bool WobFtp::perform(const std::string& urlPath, Request kind, const std::vector<std::string>& quote) {
    CURL* c = handle(curl_);
    replies_.clear();
    pendingCommand_.clear();
    partialIn_.clear();
    errorBuffer_[0] = '\0';
    certificatesTraced_ = false;

    const std::string address = url(urlPath);
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    // The handle remembers its options between requests, so both flags are set each time;
    // otherwise a folder command after an upload would still count as an upload.
    curl_easy_setopt(c, CURLOPT_NOBODY, kind == Request::Info ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, kind == Request::Upload ? 1L : 0L);
    // Zero switches the progress callback on. It also carries cancellation, so a cancel function
    // needs it even for plain commands, whereas a progress function alone needs it only for file
    // transfers.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, cancel_ || (progress_ && kind != Request::Info) ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, deadlineSeconds_ > 0 ? deadlineSeconds_ * 1000L : 0L);
    cancelled_ = false;
    curl_slist* commands = nullptr;
    for (const auto& q : quote) commands = curl_slist_append(commands, q.c_str());
    curl_easy_setopt(c, CURLOPT_QUOTE, commands);

    // Own clock for telling the overall deadline from the other time-outs, as libcurl uses one
    // code for them. The 50 ms allow for its timer firing slightly early: with a deadline of 30
    // seconds, a time-out from 29.95 seconds on counts as the deadline.
    const auto started = std::chrono::steady_clock::now();
    CURLcode rc = curl_easy_perform(c);

    // libcurl keeps only a pointer to the list, so it is detached before being freed; the next
    // request would otherwise read released memory.
    curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(commands);
    if (rc == CURLE_OK) return true;
    // The flag is needed because readCallback's abort on a local read error ends with the same
    // code.
    if (rc == CURLE_ABORTED_BY_CALLBACK && cancelled_) return fail(kCancelledText);
    // A time-out at the overall deadline (not the stall or reply time-out).
    if (rc == CURLE_OPERATION_TIMEDOUT && deadlineSeconds_ > 0 &&
        std::chrono::steady_clock::now() - started >=
            std::chrono::seconds(deadlineSeconds_) - std::chrono::milliseconds(50)) {
        std::string text = kDeadlineText;
        // kDeadlineText must contain "{0}", since replace throws when find returns npos.
        text.replace(text.find("{0}"), 3, std::to_string(deadlineSeconds_));
        return fail(text);
    }

    // The buffer was emptied before the request, so text in it belongs to this failure. If libcurl
    // wrote none, its general text for the code serves instead.
    std::string message = errorBuffer_[0] ? std::string(errorBuffer_) : std::string(curl_easy_strerror(rc));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    if (isTlsError(rc)) {
        if (rc == CURLE_PEER_FAILED_VERIFICATION) addTrace("Warning: certificate is not valid!");
        traceTlsError(static_cast<int>(rc));
    }
    return fail(message);
}

// Reads errorBuffer_ of the failed request, so it has to run before the next perform empties it.
void WobFtp::traceTlsError(int curlCode) {
    // "Remote" when the server ended the handshake with an alert.
    const bool remote = std::strstr(errorBuffer_, "alert") != nullptr;
    addTrace(std::string("Fatal ") + (remote ? "Remote " : "Local ") + "Error " + std::to_string(curlCode));
    addTrace(kTlsHint);
}

// Writes issuer and subject of each certificate in the chain to the trace. The list belongs to
// libcurl and is not freed here; if it is empty, the closing "OK" line is left out too.
void WobFtp::traceCertificates() {
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(handle(curl_), CURLINFO_CERTINFO, &info) != CURLE_OK || !info ||
        info->num_of_certs <= 0)
        return;
    // Indexing the map adds a missing key with an empty value, so a name without a country shows
    // "C=" and nothing after it.
    auto describe = [](const std::string& name) {
        auto f = parseCertName(name);
        return "CN=" + f["CN"] + ", C=" + f["C"] + ", O=" + f["O"] + ", L=" + f["L"];
    };
    for (int i = 0; i < info->num_of_certs; ++i) {
        std::string subject, issuer;
        for (curl_slist* s = info->certinfo[i]; s; s = s->next) {
            std::string field = s->data;
            // Each entry is a "name:value" string; 8 and 7 are the lengths of the two prefixes.
            if (field.starts_with("Subject:")) subject = field.substr(8);
            if (field.starts_with("Issuer:")) issuer = field.substr(7);
        }
        addTrace("Certificate received");
        addTrace("Issuer: " + describe(issuer));
        addTrace("Subject: " + describe(subject));
    }
    // The handshake only completes once libcurl has verified the chain.
    addTrace("Certificate is OK");
}

int WobFtp::debugCallback(void*, int type, char* data, size_t size, void* self) {
    static_cast<WobFtp*>(self)->onDebug(type, data, size);
    return 0;
}

// Rebuilds the FTP dialogue from libcurl's debug stream: outgoing headers are commands, incoming
// ones are reply bytes. Each finished reply is stored with the command sent last, and other kinds
// of debug data are ignored.
void WobFtp::onDebug(int type, const char* data, size_t size) {
    if (type == CURLINFO_HEADER_OUT) {
        std::string cmd(data, size);
        while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r')) cmd.pop_back();
        // Masked before it is stored, because the same string goes to the trace and into replies_.
        pendingCommand_ = maskCommand(cmd, settings_.password);
        addTrace(pendingCommand_);
        return;
    }
    if (type != CURLINFO_HEADER_IN) return;
    // A reply line can arrive in pieces, so an unfinished rest waits here for its newline.
    partialIn_.append(data, size);
    size_t eol;
    while ((eol = partialIn_.find('\n')) != std::string::npos) {
        std::string line = partialIn_.substr(0, eol);
        partialIn_.erase(0, eol + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The greeting comes before any command of a (re)opened connection,
        // right after the TLS handshake: show the server's certificate first.
        if (pendingCommand_.empty() && settings_.useTls && !certificatesTraced_) {
            // On a reused connection a command is sent before any reply comes in, so
            // pendingCommand_ is set and the certificates are not shown again.
            certificatesTraced_ = true;
            traceCertificates();
        }
        addTrace(line);
        // A space after the code marks the last line of a reply: "230-Welcome" is traced only,
        // while "230 Done" is also recorded. A bare three-character line that starts with a digit
        // counts as final too.
        const bool isFinal = line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                             std::isdigit(static_cast<unsigned char>(line[1])) &&
                             std::isdigit(static_cast<unsigned char>(line[2])) && line[3] == ' ';
        if (isFinal || (line.size() == 3 && std::isdigit(static_cast<unsigned char>(line[0])))) {
            lastReply_ = line;
            replies_.push_back({pendingCommand_, std::stoi(line.substr(0, 3)), line});
            // Gives replies that arrive before the first command a non-empty label from the second
            // one on.
            if (pendingCommand_.empty()) pendingCommand_ = "(greeting)";
        }
    }
}

size_t WobFtp::readCallback(char* buffer, size_t size, size_t count, void* self) {
    auto* me = static_cast<WobFtp*>(self);
    if (!me->transferFile_) return 0;
    size_t n = std::fread(buffer, 1, size * count, me->transferFile_);
    // Returning 0 would mean end of file, and a failed read would pass for a complete but shorter
    // file.
    if (n == 0 && std::ferror(me->transferFile_)) return CURL_READFUNC_ABORT;
    return n;
}

size_t WobFtp::writeCallback(char* buffer, size_t size, size_t count, void* self) {
    auto* me = static_cast<WobFtp*>(self);
    // Claims all bytes as taken, so data outside a download is discarded without an error. In a
    // download, a short count from fwrite makes libcurl stop with a write error, for instance on a
    // full disk.
    if (!me->transferFile_) return size * count;
    return std::fwrite(buffer, 1, size * count, me->transferFile_);
}

int WobFtp::progressCallback(void* self, std::int64_t dlTotal, std::int64_t dlNow, std::int64_t ulTotal,
                             std::int64_t ulNow) {
    auto* me = static_cast<WobFtp*>(self);
    if (me->cancel_ && me->cancel_()) {
        // The non-zero result makes libcurl abort, and the flag tells perform that it was a
        // cancellation.
        me->cancelled_ = true;
        return 1;
    }
    if (me->progress_) {
        // The numbers of the unused direction are zero, so any upload figure above zero identifies
        // an upload.
        if (ulTotal > 0 || ulNow > 0)
            me->progress_(ulNow, ulTotal);
        else
            me->progress_(dlNow, dlTotal);
    }
    return 0;
}

// "PASS secret" becomes "PASS *****". Another command containing "PASS" has each occurrence of the
// password replaced, and the rest come back unchanged. The search resumes five characters on, the
// length of the mask, so a password of "*" does not match its own mask forever.
std::string WobFtp::maskCommand(const std::string& command, const std::string& password) {
    if (AsciiUppered(command).find("PASS") == std::string::npos) return command;
    std::string out = command;
    if (AsciiUppered(out.substr(0, 5)) == "PASS ") return out.substr(0, 5) + "*****";
    if (!password.empty())
        for (size_t pos = out.find(password); pos != std::string::npos; pos = out.find(password, pos + 5))
            out.replace(pos, password.size(), "*****");
    return out;
}

// Joins and normalises without asking the server: "/a/b" with "../c" gives "/a/c". An absolute
// path ignores the current folder, ".." at the root has no effect, and the result has no trailing
// slash unless it is "/" itself.
std::string WobFtp::resolvePath(const std::string& current, const std::string& path) {
    std::vector<std::string> parts;
    auto add = [&parts](const std::string& p) {
        size_t start = 0;
        while (start <= p.size()) {
            size_t end = p.find('/', start);
            if (end == std::string::npos) end = p.size();
            std::string part = p.substr(start, end - start);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            start = end + 1;
        }
    };
    if (path.empty() || path[0] != '/') add(current);
    add(path);
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::map<std::string, std::string> WobFtp::parseCertName(const std::string& oneLine) {
    // Fields "KEY = value" separated by ", " or ","; a value may be quoted or
    // carry backslash escapes (\, \+ \" \\ and \XX for a byte).
    std::map<std::string, std::string> fields;
    size_t i = 0;
    const size_t n = oneLine.size();
    auto isHex = [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; };
    // Each round reads one field. O = "Foo, Inc", CN = a\, b gives O as Foo, Inc and CN as a, b,
    // because neither a quoted nor an escaped comma ends a value.
    while (i < n) {
        while (i < n && (oneLine[i] == ' ' || oneLine[i] == ',' || oneLine[i] == '+')) ++i;
        size_t eq = oneLine.find('=', i);
        if (eq == std::string::npos) break;
        std::string key = oneLine.substr(i, eq - i);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        i = eq + 1;
        while (i < n && oneLine[i] == ' ') ++i;
        std::string value;
        bool quoted = i < n && oneLine[i] == '"';
        if (quoted) ++i;
        while (i < n) {
            char ch = oneLine[i];
            if (ch == '\\' && i + 1 < n) {
                // Tried before the single-character escape, so \C3\A9 becomes two bytes, the UTF-8
                // form of é, and not the letters C3A9.
                if (i + 2 < n && isHex(oneLine[i + 1]) && isHex(oneLine[i + 2])) {
                    value += static_cast<char>(std::stoi(oneLine.substr(i + 1, 2), nullptr, 16));
                    i += 3;
                } else {
                    value += oneLine[i + 1];
                    i += 2;
                }
                continue;
            }
            if (quoted && ch == '"') {
                ++i;
                quoted = false;
                continue;
            }
            if (!quoted && (ch == ',' || ch == '+')) break;
            value += ch;
            ++i;
        }
        while (!value.empty() && value.back() == ' ') value.pop_back();
        // When a key occurs more than once, its first value is kept.
        if (!fields.count(key)) fields[key] = value;
    }
    return fields;
}

bool WobFtp::checkRemoteName(const std::string& name) {
    // One file of the current folder: no folder parts, no command injection.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        hasControlCharacter(name))
        return fail("Invalid remote file name \"" + name + "\"");
    return true;
}

// Sends one command and judges it by the server's reply. The "*" tells libcurl to carry on after a
// refusal, so the code is checked here and error_ becomes the server's own line, such as a 550.
// The verb must be in capitals, as it is compared with the upper-cased command.
bool WobFtp::command(const std::string& verb, const std::string& absolutePath) {
    if (hasControlCharacter(absolutePath)) return fail("Invalid remote path \"" + absolutePath + "\"");
    if (!perform(urlPathOf("/"), Request::Info, {"*" + verb + " " + absolutePath})) return false;
    for (const Reply& r : replies_) {
        if (!AsciiUppered(r.command).starts_with(verb + " ")) continue;
        if (r.code >= 200 && r.code < 300) return true;
        return fail(r.line);
    }
    return fail("No reply to " + verb);
}

bool WobFtp::FtpChangeDir(const std::string& path) {
    if (notConnected()) return false;
    // From "/a" the path "b" becomes "/a/b"; the root is treated apart to avoid "//b".
    std::string target = !path.empty() && path[0] == '/' ? path : (cwd_ == "/" ? "/" : cwd_ + "/") + path;
    if (!command("CWD", target)) return false;
    // Updated only after the server has accepted the folder, so a refused change leaves later
    // transfers where they were.
    cwd_ = resolvePath("/", target);
    return true;
}

// Creates the folder but does not enter it, so cwd_ stays unchanged.
bool WobFtp::FtpMakeDir(const std::string& path) {
    if (notConnected()) return false;
    std::string target = !path.empty() && path[0] == '/' ? path : (cwd_ == "/" ? "/" : cwd_ + "/") + path;
    return command("MKD", target);
}

bool WobFtp::FtpPut(const std::string& remoteName, const fs::path& localFile) {
    if (notConnected()) return false;
    const std::string name = std::string(Trim(remoteName, " "));
    if (!checkRemoteName(name)) return false;
    std::error_code ec;
    const auto size = fs::file_size(localFile, ec);
    // If the size cannot be read the file is not opened, and the message then comes from ec
    // instead of errno.
    std::FILE* f = ec ? nullptr : std::fopen(localFile.c_str(), "rb");
    if (!f)
        return fail("Cannot read local file " + localFile.string() + ": " +
                    (ec ? ec.message() : std::string(std::strerror(errno))));
    curl_easy_setopt(handle(curl_), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    // readCallback takes its data from here. The pointer is set only while the request runs, so
    // the file can be closed right afterwards.
    transferFile_ = f;
    bool ok = perform(urlPathOf(cwd_, name), Request::Upload, {});
    transferFile_ = nullptr;
    std::fclose(f);
    // Back to "unknown", since the handle would otherwise carry this size into later requests.
    curl_easy_setopt(handle(curl_), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
    return ok;
}

bool WobFtp::FtpGet(const std::string& remoteName, const fs::path& localFile) {
    if (notConnected()) return false;
    if (!checkRemoteName(remoteName)) return false;
    // Receive into a temporary file beside the target, renamed when complete.
    std::string temp = localFile.string() + ".partXXXXXX";
    // mkstemp replaces the six X in temp with the name it really used, which the rename and the
    // unlink below need.
    int fd = mkstemp(temp.data());
    std::FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!f) {
        // Saved at once, because close and unlink can overwrite errno.
        std::string reason = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
            unlink(temp.c_str());
        }
        return fail("Cannot create local file " + localFile.string() + ": " + reason);
    }
    transferFile_ = f;
    bool ok = perform(urlPathOf(cwd_, remoteName), Request::Download, {});
    transferFile_ = nullptr;
    std::string localError;
    // The data has to be on disk before the rename gives it the final name. Lying in the same
    // folder, the temporary file can replace the target in one step, so a failed download leaves
    // an existing target as it was.
    if (ok && (std::fflush(f) != 0 || fsync(fileno(f)) != 0)) localError = std::strerror(errno);
    // The file is closed in every case, but an error here counts only if nothing failed before.
    if (std::fclose(f) != 0 && ok && localError.empty()) localError = std::strerror(errno);
    if (ok && localError.empty() && std::rename(temp.c_str(), localFile.c_str()) != 0)
        localError = std::strerror(errno);
    if (ok && localError.empty()) return true;
    unlink(temp.c_str());
    // perform has already recorded this error, and a second message would hide it.
    if (!ok) return false;
    return fail("Cannot write local file " + localFile.string() + ": " + localError);
}

// Makes the folder exist below the base folder and leaves it as the current one, where FtpPut then
// stores the file. The base itself must exist already, as the first change of folder fails without
// it.
bool WobFtp::EnsureRemoteDir(const std::string& baseDir, const std::string& folder) {
    std::string base = baseDir;
    if (base.empty()) {
        base = "/";
    } else {
        if (base.front() != '/') base = "/" + base;
        if (base.back() != '/') base += "/";
    }
    if (!FtpChangeDir(base)) return false;
    if (folder.empty()) return true;
    const std::string full = base + (folder.back() == '/' ? folder : folder + "/");
    // Base "/data" and folder "x/y" give "/", "/data/", "/data/x/" and "/data/x/y/" in turn. Each
    // is entered if possible and created only when that is refused, so existing folders cause no
    // failure.
    for (size_t pos = full.find('/'); pos != std::string::npos; pos = full.find('/', pos + 1)) {
        const std::string prefix = full.substr(0, pos + 1);
        if (!FtpChangeDir(prefix) && !FtpMakeDir(prefix)) return false;
    }
    return FtpChangeDir(full);
}

bool WobFtp::FtpUploadFile(const std::string& folder, const std::string& remoteName,
                           const fs::path& localFile) {
    const std::string tail = "\r\n%s\r\n%s";
    if (!EnsureRemoteDir(settings_.baseDir, folder)) {
        // The values fill the placeholders in order, so a translated text must keep exactly one
        // "%s" for the error to stay ahead of folder and reply. report_ is written only on
        // failure; a success leaves the earlier text in it.
        report_ = formatText(text("Ftp無法建立路徑:%s") + tail, {error_, folder, lastReply_});
        return false;
    }
    if (!FtpPut(remoteName, localFile)) {
        report_ = formatText(text("Ftp無法上傳檔案:%s") + tail, {error_, remoteName, lastReply_});
        return false;
    }
    return true;
}

bool WobFtp::FtpDownloadFile(const std::string& folder, const std::string& remoteName,
                             const fs::path& localFile) {
    const std::string tail = "\r\n%s\r\n%s";
    const std::string base = settings_.baseDir.empty() ? "/" : settings_.baseDir;
    if (!FtpChangeDir(base)) {
        report_ = formatText(text("FTP無法切換路徑:%s") + tail, {error_, base, lastReply_});
        return false;
    }
    // A relative folder is resolved against the base entered just before, while an absolute one
    // replaces it. Unlike the upload, nothing is created here, so a missing folder ends the
    // download.
    if (!FtpChangeDir(folder)) {
        report_ = formatText(text("FTP無法切換路徑:%s") + tail, {error_, folder, lastReply_});
        return false;
    }
    if (!FtpGet(remoteName, localFile)) {
        report_ = formatText(text("Ftp無法下載檔案:%s") + tail, {error_, remoteName, lastReply_});
        return false;
    }
    return true;
}

}  // namespace qs
