// The transfer information: how the archive of one case travels.
//
// service.ini:
//   [transfer]
//   default=https        the channel of every case without a line of its own
//   <case number>=ftps   the channel of one case
//     https   through this service ("0", "", "N")
//     ftps    to the FTPS server of [ftps] ("0", "", "Y", folder, enciphered connection line)
//     nodata  nothing to transfer ("1", "nodata")
//     any other text refuses the request with that text as the reason ("1", text)
//   [ftps]
//   protocol=ftps        "ftps" (implicit TLS) or "ftp"
//   host=127.0.0.1
//   port=990
//   user=<account>
//   password=<password>
//   folder=cases/{case_no}   remote folder of the archive; {case_no} becomes the case number
//   connection=0         answer only "0", "", "Y" (the control keeps the server it knows)
//   line=<text>          send this text as the connection line instead (a peer that garbles it)
//   root=<local folder>  the folder the FTPS server serves as "/": a download over FTPS
//                        finds the case's archive at root/folder/<case_no>.zip
//
// The connection line protocol!@!host!@!port!@!user!@!password is enciphered
// with the parameter key, as the control deciphers it. The request carries no
// credentials of the user's session; only an ended session is answered with
// the login page.
#include "delivered_cases.h"
#include "service_app.h"
#include "support/param_cipher.h"

namespace qs::casesvc {
namespace {

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
    return text;
}

void transferInfo(const ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    if (!requireSession(ctx, req, res, LoginPage::CW00, false)) return;
    const std::string caseNo = field(req, "case_no");
    const std::string action = field(req, "action");
    if (caseNo.empty()) return answerFail(res, "案件編號不可空白");
    if (action != "upload" && action != "download") return answerFail(res, "動作錯誤: " + action);

    std::string channel = ctx.setting("transfer", caseNo);
    if (channel.empty()) channel = ctx.setting("transfer", "default", "https");
    ctx.log("transfer " + action + " case_no=" + caseNo + " -> " + channel);

    if (channel == "nodata") return answerLines(res, {"1", "nodata"});
    if (channel == "https") return answerOk(res, {"", "N"});
    if (channel != "ftps") return answerFail(res, channel);

    if (ctx.setting("ftps", "connection", "1") == "0") return answerOk(res, {"", "Y"});
    const std::string folder = replaceAll(ctx.setting("ftps", "folder"), "{case_no}", caseNo);
    // A download finds the case's archive on the file server.
    if (action == "download") PlaceCaseForFtps(ctx, caseNo, folder);
    const std::string line = ctx.setting("ftps", "protocol", "ftps") + "!@!" + ctx.setting("ftps", "host") +
                             "!@!" + ctx.setting("ftps", "port", "990") + "!@!" +
                             ctx.setting("ftps", "user") + "!@!" + ctx.setting("ftps", "password");
    const std::string raw = ctx.setting("ftps", "line");
    answerOk(res, {"", "Y", folder, raw.empty() ? EncodeParam(line, ctx.paramKey()) : raw});
}

void installFtps(ServiceRoutes& routes) {
    const ServiceContext& ctx = routes.context();
    routes.any("/service/qorvac/QORVAC02/ftps",
               [&ctx](const httplib::Request& req, httplib::Response& res) { transferInfo(ctx, req, res); });
}

}  // namespace
QS_SERVICE_ROUTES(installFtps);
}  // namespace qs::casesvc
