// The interface text file "Language.Lng", served from the data folder as it is.

#include "service_app.h"
#include "support/atomic_file.h"

namespace qs::casesvc {
namespace {

void installLanguage(ServiceRoutes& routes) {
    ServiceContext& ctx = routes.context();
    routes.get("/Language.Lng", [&ctx](const httplib::Request& req, httplib::Response& res) {
        // No credentials come with this request; only an ended session shows.
        if (!requireSession(ctx, req, res, LoginPage::CW00, false)) return;
        std::string bytes;
        if (!readFileBytes(ctx.dataDir / "Language.Lng", bytes)) {
            answerFail(res, "找不到語言檔 Language.Lng");
            return;
        }
        answerFile(res, std::move(bytes), "Language.Lng");
    });
}

}  // namespace
QS_SERVICE_ROUTES(installLanguage);
}  // namespace qs::casesvc
