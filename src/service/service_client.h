// ServiceClient: the exchanges between the control and the case service,
// over HTTP or HTTPS, one request at a time, on one libcurl easy handle.
//
// Every request: HTTP/1.0, redirects followed (at most 10, HTTP and HTTPS
// only, never from HTTPS to HTTP), an overall deadline, an answer size
// limit per route, TLS 1.2 or newer with the server certificate checked against the
// system store or the CA file of TransportSettings, server name indication on,
// TLS session resumption off, a 60 s socket time-out, the extra header lines
// of FReWrite, and, on every request that is not multipart, the content type
// "application/x-www-form-urlencoded;". The proxy comes from the standard
// https_proxy/http_proxy/no_proxy variables while the session's proxy switch
// is on; otherwise the environment is ignored and no proxy is used.
//
// An answer with status 200 is a success. Any other status sets HttpError()
// to the status and its reason phrase; an error while sending or receiving
// (connection, time-out, TLS) sets it to -1 and the error's message. The
// answer body of the text operations becomes AnswerLines() either way.
// Nothing is ever logged: queries and fields carry the session's credentials.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "service/zip_archive.h"
#include "settings/session_params.h"

namespace qs {

// The last transport failure: the HTTP status of an answer other than 200, or
// -1 when the request raised an error; ErrorText is the reason phrase or the
// error's message. {0, ""} after a request that succeeded.
struct THttpError {
    int ErrorCode = 0;
    std::string ErrorText;
};

struct TransportSettings {
    // PEM file of trusted CA certificates used instead of the system store;
    // empty: the system store.
    std::string caFile;
    // A request fails when no byte moves for this long (the socket time-out),
    // and when the connection is not made within connectTimeoutSeconds.
    long timeoutSeconds = 60;
    long connectTimeoutSeconds = 60;
    // Every exchange ends after this long, however slowly the bytes still
    // come (a service that trickles a byte a second never meets the socket
    // time-out): text exchanges after deadlineSeconds, the exchanges that
    // move a file (archives, the language file, uploads) after
    // transferDeadlineSeconds. A real table answer takes seconds and a case
    // archive of a gigabyte some minutes even on a slow branch line.
    long deadlineSeconds = 600;
    long transferDeadlineSeconds = 7200;

    // The most bytes an answer may have, per route; a longer answer is cut
    // off as it arrives (nothing of it is kept). Each is far above real data,
    // so that only a broken or hostile service meets it:
    // status and upload answers are a few lines (or the login page);
    std::uintmax_t textAnswerBytes = std::uintmax_t{16} << 20;
    // reference tables are some thousand rows of a few hundred bytes;
    std::uintmax_t tableAnswerBytes = std::uintmax_t{256} << 20;
    // the language file holds some thousand short texts;
    std::uintmax_t languageFileBytes = std::uintmax_t{64} << 20;
    // a settings archive holds some hundred form templates;
    std::uintmax_t settingsArchiveBytes = std::uintmax_t{1} << 30;
    // a case archive (also an old case's) holds its pages, some thousand at most.
    std::uintmax_t caseArchiveBytes = std::uintmax_t{16} << 30;
    // What an archive from the service may unpack to.
    ZipLimits archive;

    // A transfer answer that names a plain FTP file server is refused (the
    // password and the case would cross the network in clear) unless this
    // is set.
    bool allowPlainFtp = false;
};

// The transport settings from the workstation's local settings file, an INI
// file of section [Service] (UTF-8): DeadlineSeconds, TransferDeadlineSeconds,
// TimeoutSeconds, ConnectTimeoutSeconds, TextAnswerBytes, TableAnswerBytes,
// LanguageFileBytes, SettingsArchiveBytes, CaseArchiveBytes,
// ArchiveMaxEntries, ArchiveMaxEntryBytes, ArchiveMaxTotalBytes,
// ArchiveMaxRatio, AllowPlainFtp (Y/N). A key that is missing or not a
// positive whole number keeps the value in `settings`; a missing file
// changes nothing.
inline constexpr const char* kLocalSettingsFileName = "qorvascan.ini";
void ReadLocalTransportSettings(const std::filesystem::path& file, TransportSettings& settings);

// The operator-facing texts of the transport's own failures.
inline constexpr const char* kAnswerTooLargeText = "伺服器回應超過上限 {0} 位元組,傳輸已中止";
inline constexpr const char* kDeadlineText = "伺服器回應逾時(超過 {0} 秒),傳輸已中止";
inline constexpr const char* kCancelledText = "作業已取消";
inline constexpr const char* kInsecureRedirectText = "拒絕由 HTTPS 轉向未加密的 HTTP 位址,傳輸已中止";

class ServiceClient {
  public:
    explicit ServiceClient(const SessionParams& params, TransportSettings settings = {});
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    TransportSettings& Settings() { return settings_; }
    const TransportSettings& Settings() const { return settings_; }
    // Called from the transfer's progress so that the window stays alive.
    void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }
    // Asked from the transfer's progress: true ends the running request (the
    // operator pressed cancel), which fails with kCancelledText.
    void SetCancel(std::function<bool()> cancel) { cancel_ = std::move(cancel); }
    // Ends the running request and fails every later one at once (the host
    // is closing: nothing more is to be waited for).
    void Abandon() { abandoned_ = true; }
    bool Abandoned() const { return abandoned_; }

    // GET url + "?" + query; the body becomes AnswerLines. An answer longer
    // than maxAnswerBytes (0: Settings().textAnswerBytes) fails with
    // kAnswerTooLargeText as soon as it is seen to be.
    bool HttpGetText(const std::string& url, const std::string& query, std::uintmax_t maxAnswerBytes = 0);

    // GET base + path + "?" + query into `file`. The body goes to a temporary
    // file beside it and replaces `file` only after a 200 answer, so a failed
    // request leaves no partial file and keeps an existing one.
    // A 200 answer of at most 400 bytes becomes AnswerLines; when its first
    // line is "NO_FILE", "NO_DATA", "nodata", "NO FILE" or "1" the service has
    // refused: `shortAnswer` receives that line and no file is left (an older
    // one of that name is removed, so callers can tell a delivery by the
    // file's existence). Otherwise AnswerLines holds the progress lines.
    // An answer longer than maxAnswerBytes (0: Settings().caseArchiveBytes)
    // is cut off as it arrives and fails like a lost connection.
    bool HttpGetFile(const std::string& base, const std::string& path, const std::string& query,
                     const std::filesystem::path& file, std::string& shortAnswer,
                     std::uintmax_t maxAnswerBytes = 0);

    // POST of an already assembled form body.
    bool HttpPostForm(const std::string& url, const std::string& body);

    // POST multipart/form-data, one text part per field of "n1=v1&n2=v2".
    // A name given twice fails with "Duplicates not allowed" without sending.
    bool HttpPostMultipart(const std::string& url, const std::string& fields);

    // POST multipart/form-data: the fields as text parts (split at "&" when
    // the text holds one, else at "@", else at "$"), then the file as the part
    // `fileField` with the type "application/octet-stream".
    bool HttpPostFile(const std::string& base, const std::string& path, const std::string& fields,
                      const std::filesystem::path& file, const std::string& fileField);

    const THttpError& HttpError() const { return error_; }
    // The answer of the last exchange, line by line (also the trace pane's text).
    const std::vector<std::string>& AnswerLines() const { return answer_; }

  private:
    struct Request;
    bool Send(Request& request);
    bool KeepGoing();
    bool Begin();
    void Fail(int code, std::string text);

    const SessionParams& params_;
    TransportSettings settings_;
    std::function<void()> pump_;
    std::function<bool()> cancel_;
    bool abandoned_ = false;
    void* curl_ = nullptr;
    bool busy_ = false;
    THttpError error_;
    std::vector<std::string> answer_;
};

// The form encoding of a field value: UTF-8 bytes; A-Z a-z 0-9 and
// * @ . _ - $ ! ' ( ) unchanged, space as "+", every other byte as "%XX"
// with upper-case hexadecimal digits.
std::string FormEncode(std::string_view utf8);

// Answer text → lines: CR LF, LF or CR end a line; a final line break adds no
// empty line; a leading UTF-8 byte-order mark is dropped and bytes that are
// not UTF-8 become U+FFFD.
std::vector<std::string> SplitAnswerLines(std::string_view body);

// ---- reading a text answer ------------------------------------------------

// The host application's login page: its script marker in an answer means
// the user's web session has ended.
enum class LoginMarker { CW00, QORVA00 };
inline constexpr const char* kLoginScriptCW00 =
    "<script type=\"text/javascript\" src=\"scripts/CW00/login.js\"></script>";
inline constexpr const char* kLoginScriptQORVA00 =
    "<script type=\"text/javascript\" src=\"scripts/QORVA00/login.js\"></script>";
inline constexpr const char* kSessionExpiredText = "閒置過久或被登出,請重新登入";

struct ScreenedAnswer {
    std::string status;    // line 1
    std::string reason;    // line 2
    bool expired = false;  // the login marker occurs anywhere in the answer
};
ScreenedAnswer ScreenAnswer(const std::vector<std::string>& lines, LoginMarker marker = LoginMarker::CW00);

// Interface text lookup (the language file); identity when empty.
using TextLookup = std::function<std::string(const std::string&)>;

// The FErrMsg texts: "錯誤代碼:" + code + "," + text; "錯誤原因:" + reason;
// "錯誤原因:" + the session-expiry text. Fixed parts pass through `lookup`.
std::string TransportErrorMessage(const THttpError& error, const TextLookup& lookup = {});
std::string ReasonErrorMessage(const std::string& reason, const TextLookup& lookup = {});
std::string ExpiredErrorMessage(const TextLookup& lookup = {});

// The status conventions of the exchanges.
enum class AnswerRule {
    // "0" is success (data from line 2 on); "1" fails with the reason line;
    // any other status fails, with the expiry text when the marker is present
    // and otherwise leaving errMsg as it was.
    StatusZero,
    // Success unless status "1" (reason line) or the marker (expiry text).
    NotStatusOne,
    // "0" without the marker is success; "0" with it fails with the expiry
    // text; any other status fails with the reason line.
    UploadStatusZero,
};
// Screens `lines` by `rule`; on failure sets errMsg as described and returns false.
bool CheckAnswer(AnswerRule rule, const std::vector<std::string>& lines, std::string& errMsg,
                 const TextLookup& lookup = {}, LoginMarker marker = LoginMarker::CW00);

}  // namespace qs
