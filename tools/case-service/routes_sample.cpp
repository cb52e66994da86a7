// Template samples: the control sends a form's sample page (FormID.tif) and
// its JPEG copy (FormID.jpg) to QORVAC02/sample; QORVAC04/sample gives a
// stored sample back.
//
// Data folder files written here:
//   samples/<WORK_NO>/<file_name>   the received file, byte for byte
//   samples.txt                     gains WORK_NO!@!FormID when a FormID.tif
//                                   arrives for a form not listed yet
// The work type and the file name are checked as plain file names first.
#include <set>

#include "service_app.h"
#include "support/atomic_file.h"
#include "support/safe_name.h"
#include "support/text.h"

namespace qs::casesvc {
namespace {

namespace fs = std::filesystem;
using httplib::Request;
using httplib::Response;

void receiveSample(const ServiceContext& ctx, const Request& req, Response& res) {
    if (!requireSession(ctx, req, res)) return;
    const std::string workNo = field(req, "work_no");
    const std::string fileName = field(req, "file_name");
    if (!isSafeNameComponent(workNo) || !isSafeNameComponent(fileName))
        return answerFail(res, "work_no 或 file_name 錯誤");
    if (!req.has_file("file")) return answerFail(res, "沒有範本檔案");
    const fs::path dir = ctx.dataDir / "samples" / workNo;
    fs::create_directories(dir);
    writeFileAtomic(dir / fileName, req.get_file_value("file").content);
    ctx.log("sample stored: " + workNo + "/" + fileName);

    const std::string ext = fileName.size() > 4 ? AsciiLowered(fileName.substr(fileName.size() - 4)) : "";
    if (ext == ".tif") {
        const std::string line = workNo + "!@!" + fileName.substr(0, fileName.size() - 4);
        std::string text, l;
        readFileBytes(ctx.dataDir / "samples.txt", text);
        bool listed = false;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            l = text.substr(start, end - start);
            if (!l.empty() && l.back() == '\r') l.pop_back();
            if (l == line) listed = true;
            start = end + 1;
        }
        if (!listed) {
            if (!text.empty() && text.back() != '\n') text += "\n";
            writeFileAtomic(ctx.dataDir / "samples.txt", text + line + "\n");
        }
    }
    answerOk(res);
}

void sendSample(const ServiceContext& ctx, const Request& req, Response& res) {
    if (!requireSession(ctx, req, res)) return;
    const std::string workNo = field(req, "work_no");
    const std::string fileName = field(req, "file_name");
    if (!isSafeNameComponent(workNo) || !isSafeNameComponent(fileName)) return answerFail(res, "NO_FILE");
    std::string bytes;
    if (!readFileBytes(ctx.dataDir / "samples" / workNo / fileName, bytes))
        return answerLines(res, {"NO_FILE"});
    answerFile(res, std::move(bytes), fileName);
}

void install(ServiceRoutes& routes) {
    ServiceContext& ctx = routes.context();
    routes.post("/service/qorvac/QORVAC02/sample",
                [&ctx](const Request& req, Response& res) { receiveSample(ctx, req, res); });
    routes.any("/service/qorvac/QORVAC04/sample",
               [&ctx](const Request& req, Response& res) { sendSample(ctx, req, res); });
}

}  // namespace

QS_SERVICE_ROUTES(install);

}  // namespace qs::casesvc
