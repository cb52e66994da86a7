/*
 * Wraps route handlers for the HTTP server and gives them the shared means to read a request and
 * shape an answer. A handler registered through the route methods runs inside a wrapper that takes
 * the store mutex, except for unlocked routes, and turns an escaping exception into a 500 answer.
 * Inside it, a handler usually calls the session check first and returns at once when that is
 * false, because the login page is then already in the response. Settings come from service.ini in
 * the data folder, so they steer requests without a restart.
 */
#include "service_app.h"

#include "support/ini_file.h"
#include "support/param_cipher.h"
#include "support/text.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <iostream>
#include <sstream>

namespace qs::casesvc {

namespace {

// Gives 0 to 15 for a hex digit of either case and -1 for anything else, which urlDecode uses to
// tell a real escape from a plain percent sign.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string ServiceContext::setting(const std::string& section, const std::string& key,
                                    const std::string& def) const {
    // Read anew at every call, so that a test can change the service's
    // behaviour between two requests.
    return IniFile(dataDir / "service.ini", "UTF-8").readString(section, key, def);
}

bool ServiceContext::settingIsOn(const std::string& section, const std::string& key) const {
    const std::string v = AsciiLowered(setting(section, key));
    return v == "1" || v == "y" || v == "yes" || v == "true" || v == "on";
}

// An empty key in service.ini counts as unset, so the default key can't be switched off by
// blanking the entry.
std::string ServiceContext::paramKey() const {
    const std::string key = setting("cipher", "key");
    return key.empty() ? kDefaultParamKey : key;
}

// Has its own mutex, apart from the store mutex, so handlers may log while holding the store lock
// and unlocked routes still write whole lines.
void ServiceContext::log(const std::string& line) const {
    std::lock_guard<std::mutex> lock(logMutex_);
    std::cout << line << std::endl;
}

Handler ServiceRoutes::wrap(Handler handler, bool lock) {
    ServiceContext* ctx = &context_;
    return [ctx, lock, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        // Declared outside the try block so that a locked route still holds the mutex while the
        // catch branch builds its answer and logs.
        std::unique_lock<std::mutex> guard(ctx->storeMutex(), std::defer_lock);
        if (lock) guard.lock();
        try {
            handler(req, res);
        } catch (const std::exception& e) {
            // Starts from a fresh response so that headers or content set before the throw don't
            // leak into the error answer.
            res = httplib::Response();
            res.status = 500;
            res.set_content(std::string("internal error: ") + e.what() + "\r\n", "text/plain; charset=utf-8");
            ctx->log("  handler failed: " + std::string(e.what()));
        }
    };
}

void ServiceRoutes::get(const std::string& pattern, Handler handler) {
    server_.Get(pattern, wrap(std::move(handler), true));
}

void ServiceRoutes::post(const std::string& pattern, Handler handler) {
    server_.Post(pattern, wrap(std::move(handler), true));
}

void ServiceRoutes::any(const std::string& pattern, const Handler& handler) {
    get(pattern, handler);
    post(pattern, handler);
}

void ServiceRoutes::postReading(const std::string& pattern, ReadingHandler handler) {
    ServiceContext* ctx = &context_;
    server_.Post(pattern, [ctx, handler = std::move(handler)](const httplib::Request& req,
                                                              httplib::Response& res,
                                                              const httplib::ContentReader& reader) {
        // Held while the handler pulls the body through the reader, so other locked routes wait
        // until the upload has been received and handled.
        std::lock_guard<std::mutex> guard(ctx->storeMutex());
        try {
            handler(req, res, reader);
        } catch (const std::exception& e) {
            res = httplib::Response();
            res.status = 500;
            res.set_content(std::string("internal error: ") + e.what() + "\r\n", "text/plain; charset=utf-8");
            ctx->log("  handler failed: " + std::string(e.what()));
        }
    });
}

void ServiceRoutes::getUnlocked(const std::string& pattern, Handler handler) {
    server_.Get(pattern, wrap(std::move(handler), false));
}

// Malformed or cut-off escapes are kept as they stand: "%4G" stays "%4G", while "a%2Bb+c" becomes
// "a+b c".
std::string urlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // For "%2B" this is 2 * 16 + 11 = 43, the plus sign; it goes straight to the output,
            // so it isn't turned into a space afterwards.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

bool hasField(const httplib::Request& req, const std::string& name) {
    return req.has_param(name) || req.has_file(name);
}

// A parameter wins over a multipart part of the same name. A missing field and an empty one both
// give an empty string; hasField tells them apart.
std::string field(const httplib::Request& req, const std::string& name) {
    if (req.has_param(name)) return req.get_param_value(name);
    if (req.has_file(name)) return req.get_file_value(name).content;
    return {};
}

void answerLines(httplib::Response& res, const std::vector<std::string>& lines) {
    std::string body;
    for (const auto& l : lines) body += l + "\r\n";
    res.status = 200;
    res.set_content(body, "text/plain; charset=utf-8");
}

// The leading "0" says the request itself worked; data follows on its own lines. A refused case
// number in isnew thus answers "0" and then "1".
void answerOk(httplib::Response& res, const std::vector<std::string>& data) {
    std::vector<std::string> lines{"0"};
    lines.insert(lines.end(), data.begin(), data.end());
    answerLines(res, lines);
}

// The HTTP status stays 200, so a client has to read the first line to notice the failure.
void answerFail(httplib::Response& res, const std::string& reason) {
    answerLines(res, {"1", reason});
}

void answerLoginPage(httplib::Response& res, LoginPage page) {
    std::ostringstream html;
    html << "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>登入</title>\r\n"
         << (page == LoginPage::CW00 ? kLoginMarkerCW00 : kLoginMarkerQORVA00) << "\r\n"
         << "</head>\r\n<body>\r\n<form method=\"post\" "
            "action=\"login\">請重新登入</form>\r\n</body>\r\n</html>\r\n";
    res.status = 200;
    res.set_content(html.str(), "text/html; charset=utf-8");
}

void answerFile(httplib::Response& res, std::string bytes, const std::string& fileName) {
    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename=\"" + fileName + "\"");
    res.set_content(std::move(bytes), "application/octet-stream");
}

bool requireSession(const ServiceContext& ctx, const httplib::Request& req, httplib::Response& res,
                    LoginPage page, bool checkCredentials) {
    return requireSession(
        ctx, [&req](const std::string& name) { return field(req, name); }, res, page, checkCredentials);
}

// Both overloads end here; the lookup lets caseupload check fields it has parsed from the body
// itself.
bool requireSession(const ServiceContext& ctx, const FieldLookup& fieldOf, httplib::Response& res,
                    LoginPage page, bool checkCredentials) {
    bool ok = !ctx.settingIsOn("session", "expired");
    if (ok && checkCredentials) {
        for (const char* name : {"data", "verify"}) {
            const std::string want = ctx.setting("session", name);
            // An unset credential is not compared, so a service.ini without these entries accepts
            // whatever value the request carries.
            if (want.empty()) continue;
            const std::string got = fieldOf(name);
            // Accepts the value as sent or percent-encoded: a setting of "a b" matches "a b",
            // "a+b" and "a%20b".
            if (got != want && urlDecode(got) != want) ok = false;
        }
    }
    if (!ok) answerLoginPage(res, page);
    return ok;
}

}  // namespace qs::casesvc
