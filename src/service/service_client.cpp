// ServiceClient on libcurl. The easy handle is reset before every request and
// every option is set again, so no setting of one request leaks into the next.
#include "service/service_client.h"
#include "support/ini_file.h"
#include "support/text.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>
#include <type_traits>

namespace qs {

namespace {

// Typed long because curl_easy_setopt is variadic and reads a long for this option.
constexpr long kMaxRedirects = 10;
// A 200 answer up to this size may be a refusal instead of the file.
constexpr std::uintmax_t kShortAnswerLimit = 400;
constexpr const char* kFormContentType = "Content-Type: application/x-www-form-urlencoded;";
constexpr const char* kUserAgent = "User-Agent: qorvascan";

// libcurl's process-wide initialisation, once, before the first handle.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// A function-local static is built once, on the first call, even when several threads arrive
// together. The constructor calls this before curl_easy_init, and later clients find the work
// already done.
void ensureCurlGlobal() {
    static CurlGlobal global;
}

// Compares the whole line and is case-sensitive, so "No_File" or "NO_FILE " is not a refusal.
// HttpGetFile passes only the first line of a short body.
bool isShortRefusal(const std::string& line) {
    return line == "NO_FILE" || line == "NO_DATA" || line == "nodata" || line == "NO FILE" || line == "1";
}

// Keeps empty pieces: "a=1&&b=2" gives "a=1", "" and "b=2", and an empty text gives one empty
// piece. namedPieces drops them afterwards.
std::vector<std::string> splitAt(std::string_view text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const auto pos = text.find(sep, start);
        out.emplace_back(
            text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return out;
}

// "name=value" pieces → (name, value) pairs, split at the first "="; empty
// pieces (from a doubled or trailing separator) are skipped.
std::vector<std::pair<std::string, std::string>> namedPieces(const std::vector<std::string>& pieces) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& p : pieces) {
        if (p.empty()) continue;
        // Only the first "=" separates, so "a=b=c" becomes ("a", "b=c"). A piece without "="
        // becomes a name with an empty value.
        const auto eq = p.find('=');
        if (eq == std::string::npos)
            out.emplace_back(p, "");
        else
            out.emplace_back(p.substr(0, eq), p.substr(eq + 1));
    }
    return out;
}

std::string validUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // A length of 0 means that no valid sequence starts at i. Only that one byte is replaced
        // and skipped, so decoding picks up again at the very next byte.
        const size_t n = Utf8SequenceLength(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

// An empty std::function throws when called, so the test is what lets callers leave the lookup
// out.
std::string lookupText(const TextLookup& lookup, const std::string& text) {
    return lookup ? lookup(text) : text;
}

// Where the answer of one request goes, and what its header lines said.
struct AnswerSink {
    std::string text;          // text operations
    std::FILE* out = nullptr;  // HttpGetFile
    int outErrno = 0;          // a failed write into `out`
    // Counts the bytes already stored, in `text` or in `out`. writeBody tests it against maxBytes,
    // and HttpGetFile uses it to recognise a short answer.
    std::uintmax_t received = 0;
    std::string reason;           // reason phrase of the last status line
    std::uintmax_t maxBytes = 0;  // 0: no limit
    bool tooLarge = false;        // the answer went (or said it would go) over maxBytes
    bool stopped = false;         // the progress callback ended the request
    std::function<bool()> keepGoing;
};

// Fills the first "{0}" only; a text without the placeholder comes back unchanged. With 600, "{0}
// 秒" becomes "600 秒".
std::string withNumber(const char* text, std::uintmax_t n) {
    std::string out = text;
    const auto at = out.find("{0}");
    if (at != std::string::npos) out.replace(at, 3, std::to_string(n));
    return out;
}

// Only `text` is folded to lower case, so `prefix` must be given in lower case or it can never
// match.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<AnswerSink*>(user);
    const size_t n = size * count;
    // Tested before anything is stored, so `received` never passes the limit. With maxBytes 1000
    // and 900 received, a block of 100 is accepted and one of 101 ends the transfer.
    if (sink->maxBytes != 0 && sink->received + n > sink->maxBytes) {
        sink->tooLarge = true;
        return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
    }
    if (sink->out) {
        if (std::fwrite(data, 1, n, sink->out) != n) {
            // Send recognises a failed file write by a non-zero outErrno, so EIO stands in when
            // errno was left at 0.
            sink->outErrno = errno ? errno : EIO;
            return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
        }
    } else {
        sink->text.append(data, n);
    }
    sink->received += n;
    return n;
}

// Keeps the reason phrase of the last status line ("HTTP/1.1 404 Not Found"):
// after redirects that is the final answer's.
size_t readHeader(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<AnswerSink*>(user);
    // libcurl passes one header line at a time without a terminating zero, so the length has to
    // come from size * count.
    const std::string_view line(data, size * count);
    if (line.substr(0, 5) == "HTTP/") {
        // In "HTTP/1.1 404 Not Found" the spaces at 8 and 12 enclose the code, and the text from
        // 13 on is the reason. A status line without a second space gives an empty reason.
        const auto code = line.find(' ');
        const auto text = code == std::string_view::npos ? code : line.find(' ', code + 1);
        sink->reason = text == std::string_view::npos ? std::string()
                                                      : std::string(Trim(line.substr(text + 1), kWhiteSpace));
    } else if (sink->maxBytes != 0 && startsWithNoCase(line, "content-length:")) {
        // An answer that announces more than its limit is refused before its
        // body. (A redirect's own length does not count: its body is skipped.)
        const std::string value(Trim(line.substr(15), kWhiteSpace));
        char* end = nullptr;
        const unsigned long long announced = std::strtoull(value.c_str(), &end, 10);
        // Only a value that is a number to its last character counts; otherwise the check in
        // writeBody still applies. A number too big for the type is returned by strtoull as its
        // maximum, so it is refused as well.
        if (!value.empty() && end && *end == '\0' && announced > sink->maxBytes) {
            sink->tooLarge = true;
            return 0;
        }
    }
    return size * count;
}

// Lets the window breathe, and ends the request when the operator cancelled
// or the client was abandoned.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // libcurl calls this repeatedly during curl_easy_perform, also while no data moves, so a
    // cancel takes effect on a stalled connection too. `stopped` lets Send tell this end from
    // other failures.
    auto* sink = static_cast<AnswerSink*>(user);
    if (sink->keepGoing && !sink->keepGoing()) {
        sink->stopped = true;
        return 1;  // CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

struct SList {
    curl_slist* list = nullptr;
    ~SList() { curl_slist_free_all(list); }
    void add(const std::string& line) {
        // On failure curl_slist_append returns null and leaves the old list intact. Assigning that
        // null to `list` would lose the headers collected so far and leak them.
        if (curl_slist* next = curl_slist_append(list, line.c_str())) list = next;
    }
};

struct Mime {
    curl_mime* mime = nullptr;
    ~Mime() { curl_mime_free(mime); }
};

}  // namespace

// One request: what to send and where the answer goes.
struct ServiceClient::Request {
    enum class Kind { Get, PostForm, Multipart };
    Kind kind = Kind::Get;
    std::string url;
    std::string body;                                         // PostForm
    std::vector<std::pair<std::string, std::string>> fields;  // Multipart text parts
    std::filesystem::path file;                               // Multipart file part, when not empty
    std::string fileField;
    AnswerSink sink;
    // Stays 0 when no status line was received, for example after a failed connection.
    long status = 0;
    // 0 makes Send fill in settings_.deadlineSeconds; the file exchanges set the longer transfer
    // deadline themselves.
    long deadlineSeconds = 0;
};

// `params` is kept as a reference, so it must outlive the client. Send reads the proxy switch and
// FReWrite from it on each request, so a change applies from the next one.
ServiceClient::ServiceClient(const SessionParams& params, TransportSettings settings)
    : params_(params), settings_(std::move(settings)) {
    ensureCurlGlobal();
    // May return null. The constructor does not report that; Begin turns it into a failure of each
    // operation.
    curl_ = curl_easy_init();
}

ServiceClient::~ServiceClient() {
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

void ServiceClient::Fail(int code, std::string text) {
    error_.ErrorCode = code;
    error_.ErrorText = std::move(text);
}

// Starts an operation: empties the answer and the last error. False when a
// request is already running (a pump callback must not start another).
bool ServiceClient::Begin() {
    answer_.clear();
    // busy_ is set while curl_easy_perform runs. KeepGoing calls the pump inside that call, so an
    // event handled there can lead back here, and a libcurl handle must not be used again from its
    // own callbacks.
    if (busy_) {
        Fail(-1, "another request is still running");
        return false;
    }
    // Send writes error_ only on failure, so without this reset an old error would still show
    // after a good request.
    error_ = {};
    if (abandoned_) {
        Fail(-1, kCancelledText);
        return false;
    }
    if (!curl_) {
        Fail(-1, "the HTTP client could not be created");
        return false;
    }
    return true;
}

bool ServiceClient::KeepGoing() {
    // The pump runs first, so a cancel or an Abandon() that it handles is seen in this same call
    // and not one progress step later.
    if (pump_) pump_();
    return !abandoned_ && !(cancel_ && cancel_());
}

// Sets up the handle, blocks until the transfer ends and turns the outcome into true or a Fail. It
// relies on Begin having returned true, since it does not test curl_ itself. With a status other
// than 200 the body stays in the sink, so callers can still show it.
bool ServiceClient::Send(Request& req) {
    CURL* h = static_cast<CURL*>(curl_);
    curl_easy_reset(h);
    // Starts empty so that the failure branch can tell whether libcurl wrote a message; if not,
    // curl_easy_strerror supplies one.
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request that starts over HTTPS never follows a redirect to plain
    // HTTP: the query, the form fields and the headers would go out in clear.
    const bool secure = startsWithNoCase(req.url, "https:");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Keeps libcurl from using signals for its time-outs, which would disturb a host process with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // HTTP/1.0 without keep-alive: a fresh connection for every request and
    // redirect, never a send on a connection the server may have closed.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);

    // TLS: 1.2 or newer, certificate and host name checked, no session reuse.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    if (!settings_.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings_.caFile.c_str());

    // The socket time-out: the request fails when nothing moves for that long.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, settings_.connectTimeoutSeconds);
    // Together with the next option: the request fails when the average stays below 1 byte per
    // second for timeoutSeconds. libcurl reports this with the same code as the overall deadline,
    // so Send tells them apart later by the elapsed time.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, settings_.timeoutSeconds);
    // The overall deadline, however slowly the answer still trickles in.
    if (req.deadlineSeconds <= 0) req.deadlineSeconds = settings_.deadlineSeconds;
    // A value of 0 or less sets no overall limit. The value chosen was written back to req because
    // the failure branch compares and prints it.
    if (req.deadlineSeconds > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, req.deadlineSeconds * 1000L);

    // Without the proxy switch the proxy variables of the environment are
    // ignored; with it libcurl takes them (https_proxy, http_proxy, no_proxy).
    if (!params_.ProxyInUse) curl_easy_setopt(h, CURLOPT_PROXY, "");

    SList headers;
    headers.add(kUserAgent);
    {
        // FReWrite: one extra header per line.
        std::string_view rewrite = params_.FReWrite;
        size_t start = 0;
        // CR and LF each end a piece, so "A: 1\r\nB: 2" gives "A: 1", an empty piece that is
        // skipped, and "B: 2". The last piece sets start to size + 1, which ends the loop; an
        // empty FReWrite adds no header.
        while (start <= rewrite.size()) {
            auto end = rewrite.find_first_of("\r\n", start);
            if (end == std::string_view::npos) end = rewrite.size();
            const std::string line = std::string(Trim(rewrite.substr(start, end - start), kWhiteSpace));
            if (!line.empty()) headers.add(line);
            start = end + 1;
        }
    }
    // For multipart, libcurl writes this header itself with the boundary between the parts. A
    // fixed content type would replace it, and the receiver could not split the body.
    if (req.kind != Request::Kind::Multipart) headers.add(kFormContentType);
    // libcurl keeps the pointer and does not copy the list, so `headers` must live until the
    // transfer is over.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);

    // Declared outside the switch because the parts are read during curl_easy_perform; inside the
    // case they would be freed before sending.
    Mime mime;
    switch (req.kind) {
        case Request::Kind::Get:
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
            break;
        case Request::Kind::PostForm:
            // With an explicit size libcurl does not measure the body by its terminating zero. The
            // cast matters because the option reads a curl_off_t from the variadic arguments.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
            // This option does not copy the data, so req.body must stay unchanged until
            // curl_easy_perform returns.
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.c_str());
            break;
        case Request::Kind::Multipart: {
            mime.mime = curl_mime_init(h);
            for (const auto& [name, value] : req.fields) {
                curl_mimepart* part = curl_mime_addpart(mime.mime);
                curl_mime_name(part, name.c_str());
                curl_mime_data(part, value.data(), value.size());
            }
            if (!req.file.empty()) {
                curl_mimepart* part = curl_mime_addpart(mime.mime);
                curl_mime_name(part, req.fileField.c_str());
                // The file's content is read during the transfer and not loaded here, so a large
                // upload does not have to fit in memory. A file that cannot be read fails here,
                // before anything is sent.
                if (curl_mime_filedata(part, req.file.c_str()) != CURLE_OK) {
                    Fail(-1, "cannot read " + req.file.string());
                    return false;
                }
                curl_mime_type(part, "application/octet-stream");
            }
            curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.mime);
            break;
        }
    }

    // `progress` is a plain function that sees only the sink; this lambda gives it access to the
    // private KeepGoing of the client.
    req.sink.keepGoing = [this] { return KeepGoing(); };
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &req.sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &req.sink);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &req.sink);
    // libcurl leaves the progress callback off by default. Without this line neither the pump nor
    // a cancel would work during a transfer.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    busy_ = true;
    const auto started = std::chrono::steady_clock::now();
    const CURLcode rc = curl_easy_perform(h);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    busy_ = false;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &req.status);
    // A redirect to a protocol not allowed above: libcurl names the address
    // it refused as the redirect or as the effective address.
    bool downgrade = false;
    // The code alone does not prove a downgrade, since a redirect to another forbidden scheme
    // gives it too. Only an address that starts with "http:" counts.
    if (secure && rc == CURLE_UNSUPPORTED_PROTOCOL) {
        for (const CURLINFO info : {CURLINFO_REDIRECT_URL, CURLINFO_EFFECTIVE_URL}) {
            const char* where = nullptr;
            curl_easy_getinfo(h, info, &where);
            if (where && startsWithNoCase(where, "http:")) downgrade = true;
        }
    }
    // The handle keeps pointers to this request's buffers: drop them now.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_MIMEPOST, nullptr);

    // The order runs from specific causes to general ones: an oversized answer and a failed file
    // write both arrive as CURLE_WRITE_ERROR. A time-out counts as the deadline only if nearly all
    // of it has passed: with 600 s, from 599.95 s on, the 50 ms allowing for small clock
    // differences. A stall after 60 s gets libcurl's own message.
    if (rc != CURLE_OK) {
        if (req.sink.tooLarge) {
            req.sink.text.clear();  // nothing of an oversized answer is kept
            Fail(-1, withNumber(kAnswerTooLargeText, req.sink.maxBytes));
        } else if (rc == CURLE_ABORTED_BY_CALLBACK && req.sink.stopped)
            Fail(-1, kCancelledText);
        else if (rc == CURLE_OPERATION_TIMEDOUT && req.deadlineSeconds > 0 &&
                 elapsed >= std::chrono::seconds(req.deadlineSeconds) - std::chrono::milliseconds(50))
            Fail(-1, withNumber(kDeadlineText, static_cast<std::uintmax_t>(req.deadlineSeconds)));
        else if (downgrade)
            Fail(-1, kInsecureRedirectText);
        else if (rc == CURLE_WRITE_ERROR && req.sink.outErrno != 0)
            Fail(-1, "cannot write the received file: " + std::string(std::strerror(req.sink.outErrno)));
        else
            Fail(-1, errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
        return false;
    }
    if (req.status != 200) {
        Fail(static_cast<int>(req.status), req.sink.reason);
        return false;
    }
    return true;
}

bool ServiceClient::HttpGetText(const std::string& url, const std::string& query,
                                std::uintmax_t maxAnswerBytes) {
    if (!Begin()) return false;
    Request req;
    // Neither part is encoded here, so the caller must pass a query whose values are already
    // encoded. The "?" is added even when the query is empty.
    req.url = url + "?" + query;
    req.sink.maxBytes = maxAnswerBytes != 0 ? maxAnswerBytes : settings_.textAnswerBytes;
    const bool ok = Send(req);
    // Split after a failure too, so the body of an error page can be read. After an oversized
    // answer the text is empty, because Send cleared it.
    answer_ = SplitAnswerLines(req.sink.text);
    return ok;
}

bool ServiceClient::HttpPostForm(const std::string& url, const std::string& body) {
    if (!Begin()) return false;
    Request req;
    req.kind = Request::Kind::PostForm;
    req.url = url;
    req.body = body;
    req.sink.maxBytes = settings_.textAnswerBytes;
    const bool ok = Send(req);
    answer_ = SplitAnswerLines(req.sink.text);
    return ok;
}

bool ServiceClient::HttpPostMultipart(const std::string& url, const std::string& fields) {
    if (!Begin()) return false;
    Request req;
    req.kind = Request::Kind::Multipart;
    req.url = url;
    req.sink.maxBytes = settings_.textAnswerBytes;
    // Values go out exactly as written, with no percent-decoding, so a value that contains "&"
    // would be cut into two fields.
    req.fields = namedPieces(splitAt(fields, '&'));
    std::map<std::string, int> seen;
    for (const auto& f : req.fields) {
        // For "a=1&b=2&a=3" the count of "a" reaches 2 at the third field, and the call ends
        // before Send. Names that differ only in case count as different.
        if (++seen[f.first] > 1) {
            Fail(-1, "Duplicates not allowed");
            return false;
        }
    }
    const bool ok = Send(req);
    answer_ = SplitAnswerLines(req.sink.text);
    return ok;
}

bool ServiceClient::HttpPostFile(const std::string& base, const std::string& path, const std::string& fields,
                                 const std::filesystem::path& file, const std::string& fileField) {
    if (!Begin()) return false;
    Request req;
    req.kind = Request::Kind::Multipart;
    req.url = base + path;
    req.sink.maxBytes = settings_.textAnswerBytes;
    req.deadlineSeconds = settings_.transferDeadlineSeconds;
    const std::string text = std::string(Trim(fields, kWhiteSpace));
    // One separator is chosen for the whole text, so the others stay part of the values:
    // "u=me@x&p=1" gives u = "me@x" and p = "1". A text with none of them stays one field. Unlike
    // HttpPostMultipart, repeated names are accepted here.
    const char sep = text.find('&') != std::string::npos   ? '&'
                     : text.find('@') != std::string::npos ? '@'
                                                           : '$';
    req.fields = namedPieces(splitAt(text, sep));
    std::error_code ec;
    // The error_code overload does not throw; a missing file, a folder or an unreadable path all
    // give false.
    if (!std::filesystem::is_regular_file(file, ec)) {
        Fail(-1, "cannot read " + file.string() + ": no such file");
        return false;
    }
    req.file = file;
    req.fileField = fileField;
    const bool ok = Send(req);
    answer_ = SplitAnswerLines(req.sink.text);
    return ok;
}

bool ServiceClient::HttpGetFile(const std::string& base, const std::string& path, const std::string& query,
                                const std::filesystem::path& file, std::string& shortAnswer,
                                std::uintmax_t maxAnswerBytes) {
    // Cleared before Begin, so a call that fails at once does not leave an earlier refusal in the
    // caller's string.
    shortAnswer.clear();
    if (!Begin()) return false;
    answer_.push_back("Loading");

    // The body lands in a temporary file in the target's folder and is renamed
    // over the target only when the answer is a delivery.
    std::string tmpl = file.string() + ".part-XXXXXX";
    // mkstemp replaces the X's in place, so it needs the writable buffer and tmpl then holds the
    // real name. It creates the file for the owner only, and the rename keeps that mode on the
    // delivered file.
    const int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        Fail(-1, "cannot create " + file.string() + ": " + std::strerror(errno));
        return false;
    }
    const std::filesystem::path temp = tmpl;
    std::error_code ec;
    auto dropTemp = [&] { std::filesystem::remove(temp, ec); };

    Request req;
    req.url = base + path + "?" + query;
    req.sink.maxBytes = maxAnswerBytes != 0 ? maxAnswerBytes : settings_.caseArchiveBytes;
    req.deadlineSeconds = settings_.transferDeadlineSeconds;
    // From here the stream owns fd and fclose closes it. Only when fdopen fails does fd still have
    // to be closed by hand.
    req.sink.out = fdopen(fd, "wb");
    if (!req.sink.out) {
        ::close(fd);
        dropTemp();
        Fail(-1, "cannot create " + file.string() + ": " + std::strerror(errno));
        return false;
    }
    bool ok = Send(req);
    // Flush and sync before the rename, so a crash leaves the old file or the whole new one.
    if (ok && (std::fflush(req.sink.out) != 0 || ::fsync(fileno(req.sink.out)) != 0)) {
        Fail(-1, "cannot write " + file.string() + ": " + std::strerror(errno));
        ok = false;
    }
    // Runs after a failed request as well, and before the file is read back, renamed or removed.
    // The error texts above were built from errno before this call could change it.
    std::fclose(req.sink.out);
    req.sink.out = nullptr;

    answer_.push_back("Received " + std::to_string(ok ? req.sink.received : 0) + " bytes");
    if (!ok) {
        // Code -1 marks a transport failure. An answer with another HTTP status adds no "Failed"
        // line; its code and reason are found in HttpError().
        if (error_.ErrorCode == -1)
            answer_.push_back("Failed : " + std::to_string(req.status) + " " + error_.ErrorText);
        dropTemp();
        return false;
    }

    // An empty body also comes this way: it gives no lines, so it is no refusal and an empty file
    // is delivered. A short body that is not a refusal replaces the progress lines in answer_ and
    // goes on to the rename.
    if (req.sink.received <= kShortAnswerLimit) {
        std::string bytes;
        if (std::FILE* in = std::fopen(temp.c_str(), "rb")) {
            char buf[512];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) bytes.append(buf, n);
            std::fclose(in);
        }
        answer_ = SplitAnswerLines(bytes);
        if (!answer_.empty() && isShortRefusal(answer_.front())) {
            shortAnswer = answer_.front();
            dropTemp();
            std::filesystem::remove(file, ec);  // a failure to delete is ignored
            // A refusal still returns true because the exchange itself worked; callers must look
            // at shortAnswer or at whether the file exists.
            return true;
        }
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        // dropTemp writes to the same `ec`, so the message has to be taken before the temporary
        // file is removed.
        const std::string why = ec.message();
        dropTemp();
        Fail(-1, "cannot write " + file.string() + ": " + why);
        return false;
    }
    return true;
}

void ReadLocalTransportSettings(const std::filesystem::path& file, TransportSettings& settings) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return;
    const IniFile ini(file, "UTF-8");
    constexpr const char* kSection = "Service";
    // The fallback -1 and the test n > 0 leave the current value in place, so a limit cannot be
    // switched off with 0: "DeadlineSeconds=0" keeps the default 600. The cast adapts n to the
    // type of each field.
    auto number = [&](const char* key, auto& value) {
        const long long n = ini.readInteger(kSection, key, -1);
        if (n > 0) value = static_cast<std::remove_reference_t<decltype(value)>>(n);
    };
    number("DeadlineSeconds", settings.deadlineSeconds);
    number("TransferDeadlineSeconds", settings.transferDeadlineSeconds);
    number("TimeoutSeconds", settings.timeoutSeconds);
    number("ConnectTimeoutSeconds", settings.connectTimeoutSeconds);
    number("TextAnswerBytes", settings.textAnswerBytes);
    number("TableAnswerBytes", settings.tableAnswerBytes);
    number("LanguageFileBytes", settings.languageFileBytes);
    number("SettingsArchiveBytes", settings.settingsArchiveBytes);
    number("CaseArchiveBytes", settings.caseArchiveBytes);
    number("ArchiveMaxEntries", settings.archive.maxEntries);
    number("ArchiveMaxEntryBytes", settings.archive.maxEntryBytes);
    number("ArchiveMaxTotalBytes", settings.archive.maxTotalBytes);
    number("ArchiveMaxRatio", settings.archive.maxRatio);
    const std::string plain = ini.readString(kSection, "AllowPlainFtp");
    // A missing or empty key keeps the current value. Any text other than "Y", "y" or "1" sets
    // false, so "yes" does not allow plain FTP.
    if (!plain.empty()) settings.allowPlainFtp = plain == "Y" || plain == "y" || plain == "1";
}

std::string FormEncode(std::string_view utf8) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size() * 3);
    // Read as unsigned char so that bytes from 0x80 up give valid indexes into `hex`: 0xC3 splits
    // into 12 and 3 and becomes "%C3".
    for (unsigned char c : utf8) {
        // strchr also finds the terminating zero of its list, so without the test c != 0 a zero
        // byte would be passed through instead of becoming "%00".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr("*@._-$!'()", c) != nullptr)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::vector<std::string> SplitAnswerLines(std::string_view body) {
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    const std::string text = validUtf8(body);
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\r\n\nb" gives "a", "" and "b": CR LF is taken as one break, and the second LF ends an
    // empty line. After a final break, start equals the size and the loop stops, so no empty line
    // is added; an empty body gives no lines.
    while (start < text.size()) {
        const auto end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

ScreenedAnswer ScreenAnswer(const std::vector<std::string>& lines, LoginMarker marker) {
    ScreenedAnswer s;
    // Lines that are absent leave empty strings, so an empty answer has the status "" and matches
    // neither "0" nor "1".
    if (!lines.empty()) s.status = lines[0];
    if (lines.size() > 1) s.reason = lines[1];
    const char* script = marker == LoginMarker::CW00 ? kLoginScriptCW00 : kLoginScriptQORVA00;
    // Looks only for the script of the chosen marker, and within one line at a time. The other
    // login page would not count as expired.
    for (const auto& l : lines) {
        if (l.find(script) != std::string::npos) {
            s.expired = true;
            break;
        }
    }
    return s;
}

// Only the fixed prefix is translated. Code 404 with "Not Found" gives "錯誤代碼:404,Not Found" when
// the lookup is empty.
std::string TransportErrorMessage(const THttpError& error, const TextLookup& lookup) {
    return lookupText(lookup, "錯誤代碼:") + std::to_string(error.ErrorCode) + "," + error.ErrorText;
}

std::string ReasonErrorMessage(const std::string& reason, const TextLookup& lookup) {
    return lookupText(lookup, "錯誤原因:") + reason;
}

std::string ExpiredErrorMessage(const TextLookup& lookup) {
    // The prefix and the expiry text are looked up separately, so each needs its own entry in the
    // language file.
    return lookupText(lookup, "錯誤原因:") + lookupText(lookup, kSessionExpiredText);
}

bool CheckAnswer(AnswerRule rule, const std::vector<std::string>& lines, std::string& errMsg,
                 const TextLookup& lookup, LoginMarker marker) {
    const ScreenedAnswer a = ScreenAnswer(lines, marker);
    switch (rule) {
        case AnswerRule::StatusZero:
            // The status decides first: an answer that starts with "0" succeeds here even if the
            // login marker occurs further down. UploadStatusZero treats that case as expired.
            if (a.status == "0") return true;
            if (a.status == "1")
                errMsg = ReasonErrorMessage(a.reason, lookup);
            else if (a.expired)
                errMsg = ExpiredErrorMessage(lookup);
            return false;
        case AnswerRule::NotStatusOne:
            if (a.status == "1") {
                errMsg = ReasonErrorMessage(a.reason, lookup);
                return false;
            }
            if (a.expired) {
                errMsg = ExpiredErrorMessage(lookup);
                return false;
            }
            // Every other status passes, including that of an empty answer, so callers must check
            // themselves that the data they need is there.
            return true;
        case AnswerRule::UploadStatusZero:
            if (a.status == "0" && !a.expired) return true;
            // The marker matters only together with "0". A login page whose first line is
            // something else fails with its second line as the reason, not with the expiry text.
            errMsg = a.status == "0" ? ExpiredErrorMessage(lookup) : ReasonErrorMessage(a.reason, lookup);
            return false;
    }
    return false;
}

}  // namespace qs
