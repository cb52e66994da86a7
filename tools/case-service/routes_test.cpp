// Routes for the transport tests only (--test-routes): an echo of the request,
// redirect chains, a redirect to any address, answers of an exact size, any
// status and a slow answer.
#include <chrono>
#include <cstdio>
#include <thread>

#include "service_app.h"

namespace qs::casesvc {
namespace {

std::string fnv1a(const std::string& bytes) {
    unsigned long long h = 1469598103934665603ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", h);
    return buf;
}

// "0", then method, version, every header, every query/form field and every
// multipart part (name, file name, content type, size, FNV-1a digest).
void echo(const httplib::Request& req, httplib::Response& res) {
    std::vector<std::string> lines{"method=" + req.method, "version=" + req.version};
    for (const auto& [name, value] : req.headers) lines.push_back("header:" + name + "=" + value);
    for (const auto& [name, value] : req.params) lines.push_back("param:" + name + "=" + value);
    for (const auto& [name, part] : req.files) {
        lines.push_back("part:" + name + "=" + part.filename + "|" + part.content_type + "|" +
                        std::to_string(part.content.size()) + "|" + fnv1a(part.content));
        if (part.filename.empty()) lines.push_back("text:" + name + "=" + part.content);
    }
    if (!req.is_multipart_form_data() && !req.body.empty()) lines.push_back("body=" + req.body);
    answerOk(res, lines);
}

void installTestRoutes(ServiceRoutes& routes) {
    if (!routes.context().testRoutes) return;
    routes.any("/test/echo", echo);
    routes.get(R"(/test/redirect/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const int left = std::stoi(req.matches[1]);
        if (left <= 0) return answerOk(res, {"redirected"});
        res.set_redirect("/test/redirect/" + std::to_string(left - 1));
    });
    // 307 (the method and body are sent again) to the address in "to".
    routes.any("/test/goto", [](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(req.get_param_value("to"), 307);
    });
    // Exactly N bytes: the line given by `first`, CR LF, then filler.
    routes.get(R"(/test/size/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const size_t size = std::stoul(req.matches[1]);
        std::string body = req.get_param_value("first") + "\r\n";
        body.resize(size, 'x');
        res.set_content(body, "text/plain; charset=utf-8");
    });
    routes.get(R"(/test/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("status " + std::string(req.matches[1]) + "\r\n", "text/plain");
    });
    routes.getUnlocked(R"(/test/slow/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(req.matches[1])));
        answerOk(res, {"slow"});
    });
    // The session check of service.ini, as the case routes use it.
    ServiceContext& ctx = routes.context();
    routes.any("/test/session", [&ctx](const httplib::Request& req, httplib::Response& res) {
        if (requireSession(ctx, req, res)) answerOk(res, {"session ok"});
    });
    routes.get("/test/login", [](const httplib::Request&, httplib::Response& res) { answerLoginPage(res); });
}

}  // namespace
QS_SERVICE_ROUTES(installTestRoutes);
}  // namespace qs::casesvc
