// The download of a case the service has received (delivered_cases.h).
//
//   QORVAC04/case   fields data, verify, case_no, file: the case's archive
//                   (<case_no>.zip). A case never received gets the short
//                   answer "NO_FILE"; a refused one "1" and the reason. The
//                   session check answers with the QORVA00 login page.
//   TARN04/case     the same for an old case that is reused in a new one.
//                   The session check answers with the CW00 login page.
//
// A case never received may have a prepared archive, archives/<case_no>.zip
// in the data folder (a case made elsewhere, or a damaged or hostile archive
// for a test): both routes serve it as it is.
//
// FTPS download: when the transfer information sends a case over FTPS
// ([transfer] in service.ini), its answer to action=download first writes
// the case's archive to [ftps] root + the case's folder + "/<case_no>.zip",
// where root is the local folder the FTPS server serves as "/" (see
// routes_ftps.cpp).

#include "delivered_cases.h"
#include "service_app.h"
#include "support/atomic_file.h"
#include "support/safe_name.h"

namespace qs::casesvc {
namespace {

namespace fs = std::filesystem;

void serveCase(const ServiceContext& ctx, const httplib::Request& req, httplib::Response& res, bool oldCase) {
    if (!requireSession(ctx, req, res, oldCase ? LoginPage::CW00 : LoginPage::QORVA00)) return;
    const std::string caseNo = field(req, "case_no");
    ScratchDir scratch;
    const fs::path archive = scratch.path() / "case.zip";
    std::string reason;
    const DeliveredCase result = BuildDeliveredCaseArchive(ctx, caseNo, archive, reason);
    ctx.log(std::string(oldCase ? "old case" : "case") + " download case_no=" + caseNo + " -> " +
            (result == DeliveredCase::Built     ? "archive"
             : result == DeliveredCase::Refused ? "refused"
                                                : "unknown"));
    if (result == DeliveredCase::Refused) return answerFail(res, reason);
    std::string bytes;
    if (result == DeliveredCase::Built) {
        readFileBytes(archive, bytes);
        return answerFile(res, std::move(bytes), caseNo + ".zip");
    }
    if (isSafeNameComponent(caseNo)) {
        const fs::path prepared = ctx.dataDir / "archives" / (caseNo + ".zip");
        std::error_code ec;
        if (fs::is_regular_file(prepared, ec) && readFileBytes(prepared, bytes))
            return answerFile(res, std::move(bytes), caseNo + ".zip");
    }
    answerLines(res, {"NO_FILE"});
}

void installCase(ServiceRoutes& routes) {
    const ServiceContext& ctx = routes.context();
    routes.any("/service/qorvac/QORVAC04/case", [&ctx](const httplib::Request& req, httplib::Response& res) {
        serveCase(ctx, req, res, false);
    });
    routes.any("/service/tarn/TARN04/case", [&ctx](const httplib::Request& req, httplib::Response& res) {
        serveCase(ctx, req, res, true);
    });
}

}  // namespace

bool PlaceCaseForFtps(const ServiceContext& ctx, const std::string& caseNo, const std::string& folder) {
    const std::string root = ctx.setting("ftps", "root");
    if (root.empty() || !isSafeNameComponent(caseNo)) return false;
    fs::path target = fs::path(root);
    // The remote folder as the FTPS client walks it, kept below root.
    for (const auto& part : fs::path(folder)) {
        const std::string p = part.string();
        if (p.empty() || p == "/" || p == ".") continue;
        if (!isSafeNameComponent(p)) return false;
        target /= p;
    }
    fs::create_directories(target);
    std::string reason;
    const fs::path archive = target / (caseNo + ".zip");
    if (BuildDeliveredCaseArchive(ctx, caseNo, archive, reason) != DeliveredCase::Built) {
        const fs::path prepared = ctx.dataDir / "archives" / (caseNo + ".zip");
        std::error_code ec;
        if (!fs::is_regular_file(prepared, ec)) return false;
        fs::copy_file(prepared, archive, fs::copy_options::overwrite_existing);
    }
    // vsftpd serves the file as the account of the FTPS server.
    fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read);
    return true;
}

QS_SERVICE_ROUTES(installCase);
}  // namespace qs::casesvc
