// The print log: QORVAC06/printlog tells the service that a case was printed.
//
// Data folder file written here:
//   printlog.txt        one line per request: the case number
// service.ini:
//   [printlog]
//   refuse=<reason>     answer "1" and this reason instead of recording
#include <fstream>

#include "service_app.h"

namespace qs::casesvc {
namespace {

using httplib::Request;
using httplib::Response;

void printLog(const ServiceContext& ctx, const Request& req, Response& res) {
    if (!requireSession(ctx, req, res)) return;
    const std::string refuse = ctx.setting("printlog", "refuse");
    if (!refuse.empty()) return answerFail(res, refuse);
    std::string caseNo = field(req, "case_no");
    if (caseNo.empty() || caseNo.find_first_of("\r\n") != std::string::npos)
        return answerFail(res, "case_no 錯誤");
    std::ofstream(ctx.dataDir / "printlog.txt", std::ios::app | std::ios::binary) << caseNo << "\n";
    ctx.log("print log: " + caseNo);
    answerOk(res);
}

void install(ServiceRoutes& routes) {
    ServiceContext& ctx = routes.context();
    routes.post("/service/qorvac/QORVAC06/printlog",
                [&ctx](const Request& req, Response& res) { printLog(ctx, req, res); });
}

}  // namespace

QS_SERVICE_ROUTES(install);

}  // namespace qs::casesvc
