// qorva-case-service: the reference case service. It answers every service
// path the capture control uses, over HTTP or HTTPS, from a data folder.
//
// Data folder layout:
//   Language.Lng               the interface text file, served as it is
//   tables/1.txt .. 7.txt      reference tables, one row a line, fields joined by "!@!", UTF-8
//   settings/OMRSet/, settings/KeyinSet/   files packed into the settings archives
//   samples.txt                FormIDs that already have a template sample
//   service.ini                the service's own settings (UTF-8), read anew at every request
//
// service.ini keys (sections and keys are matched without regard to case):
//   [session]
//   data=<text>       the value the request field `data` must carry; empty or missing: not checked
//   verify=<text>     the value the request field `verify` must carry; empty or missing: not checked
//   expired=1         every request that checks the session answers with the login page, as the
//                     host application does after the user's web session has ended
//   A request whose `data`/`verify` do not match (or with expired=1) is answered with the host
//   application's login page, status 200, holding the login script marker.
//   [cipher]
//   key=<text>        key of the enciphered request parameters (checktime, col, the FTPS
//                     connection line); empty or missing: the control's default key
//
// Routes live in files of their own (routes_*.cpp) that register an installer with
// QS_SERVICE_ROUTES(fn); fn receives a ServiceRoutes and adds its handlers there. Handlers run
// one at a time (the service keeps plain files), and an exception thrown by a handler becomes a
// status 500 answer with its message.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/registry.h"

namespace qs::casesvc {

// The login script markers of the host application's login page.
inline constexpr const char* kLoginMarkerCW00 =
    "<script type=\"text/javascript\" src=\"scripts/CW00/login.js\"></script>";
inline constexpr const char* kLoginMarkerQORVA00 =
    "<script type=\"text/javascript\" src=\"scripts/QORVA00/login.js\"></script>";

enum class LoginPage { CW00, QORVA00 };

struct ServiceContext {
    std::filesystem::path dataDir;
    bool testRoutes = false;  // --test-routes: routes only the tests use

    // A value of service.ini; `def` when the file, section or key is missing.
    std::string setting(const std::string& section, const std::string& key,
                        const std::string& def = "") const;
    bool settingIsOn(const std::string& section, const std::string& key) const;
    // The key of the enciphered request parameters: [cipher] key, by default
    // the control's default key.
    std::string paramKey() const;

    // One line of the request log (stdout, flushed).
    void log(const std::string& line) const;

    // Serialises the handlers: the data folder is plain files.
    std::mutex& storeMutex() const { return storeMutex_; }

  private:
    mutable std::mutex storeMutex_;
    mutable std::mutex logMutex_;
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
using ReadingHandler =
    std::function<void(const httplib::Request&, httplib::Response&, const httplib::ContentReader&)>;

// What a route file receives: the context and a way to add handlers. Paths are
// httplib patterns (regular expressions), e.g. "/service/qorvac/QORVAC01/tables".
class ServiceRoutes {
  public:
    ServiceRoutes(httplib::Server& server, ServiceContext& context) : server_(server), context_(context) {}

    ServiceContext& context() { return context_; }
    httplib::Server& server() { return server_; }

    // Handlers run under the store lock; exceptions become status 500.
    void get(const std::string& pattern, Handler handler);
    void post(const std::string& pattern, Handler handler);
    // The same handler for GET and POST (the control uses both for some paths).
    void any(const std::string& pattern, const Handler& handler);

    // Without the store lock (slow test routes must not block the others).
    void getUnlocked(const std::string& pattern, Handler handler);

    // A POST whose body the handler reads itself, part by part (multipart
    // bodies in the order sent, large files without holding the request
    // twice). Runs under the store lock; exceptions become status 500.
    void postReading(const std::string& pattern, ReadingHandler handler);

  private:
    Handler wrap(Handler handler, bool lock);
    httplib::Server& server_;
    ServiceContext& context_;
};

using RouteInstaller = void (*)(ServiceRoutes&);
// Every route installer, keyed by its file and name: installed in the order
// of the file names.
inline std::map<std::string, RouteInstaller>& routeInstallers() {
    return Registry<RouteInstaller>::all();
}

// ---- request fields -------------------------------------------------------

// The value of a field from the query, a urlencoded form body or a text part
// of a multipart body (in that order); empty when absent.
std::string field(const httplib::Request& req, const std::string& name);
bool hasField(const httplib::Request& req, const std::string& name);

// Percent-decoding ("+" becomes a space).
std::string urlDecode(std::string_view text);

// ---- answers ----------------------------------------------------------------

// A text answer: every line followed by CR LF, UTF-8, status 200.
void answerLines(httplib::Response& res, const std::vector<std::string>& lines);
// "0" and the data lines.
void answerOk(httplib::Response& res, const std::vector<std::string>& data = {});
// "1" and the reason line.
void answerFail(httplib::Response& res, const std::string& reason);
// The host application's login page with the given marker, status 200.
void answerLoginPage(httplib::Response& res, LoginPage page = LoginPage::CW00);
// File bytes as a download (application/octet-stream with a file name).
void answerFile(httplib::Response& res, std::string bytes, const std::string& fileName);

// The session check of service.ini: false (and the login page written) when
// the session has "expired" or, with `checkCredentials`, when the request's
// `data`/`verify` do not match. `data` may arrive form-encoded once more
// inside a multipart part, so its decoded form is accepted too.
bool requireSession(const ServiceContext& ctx, const httplib::Request& req, httplib::Response& res,
                    LoginPage page = LoginPage::CW00, bool checkCredentials = true);
// The same check on fields the handler has read itself.
using FieldLookup = std::function<std::string(const std::string& name)>;
bool requireSession(const ServiceContext& ctx, const FieldLookup& fieldOf, httplib::Response& res,
                    LoginPage page = LoginPage::CW00, bool checkCredentials = true);

}  // namespace qs::casesvc

#define QS_SERVICE_ROUTES(fn) QS_REGISTER(::qs::casesvc::RouteInstaller, std::string(__FILE__) + ":" #fn, fn)
