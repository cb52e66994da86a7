// The interface text file "Language.Lng", served from the data folder as it is.
#include <fstream>
#include <iterator>

#include "service_app.h"

namespace qs::casesvc {
namespace {

void installLanguage(ServiceRoutes& routes) {
    ServiceContext& ctx = routes.context();
    routes.get("/Language.Lng", [&ctx](const httplib::Request& req, httplib::Response& res) {
        // No credentials come with this request; only an ended session shows.
        if (!requireSession(ctx, req, res, LoginPage::CW00, false)) return;
        std::ifstream in(ctx.dataDir / "Language.Lng", std::ios::binary);
        if (!in) {
            answerFail(res, "找不到語言檔 Language.Lng");
            return;
        }
        answerFile(res, std::string(std::istreambuf_iterator<char>(in), {}), "Language.Lng");
    });
}

}  // namespace
QS_SERVICE_ROUTES(installLanguage);
}  // namespace qs::casesvc
