// The reference data of a work type: server time, template samples, the
// seven tables and the two settings archives.
//
// Data folder files read here:
//   tables/<mode>.txt   line 1: the table's column list (the header the control
//                       asks for, e.g. "FORM_ID,DOC_NO"); every further line one
//                       row, fields joined by "!@!", UTF-8. Rows are filtered by
//                       the request's work_no through the column WORK_NO or
//                       T1.WORK_NO; a table without one (mode 7) keeps the rows
//                       whose DOC_NO belongs to a document of that work type
//                       (tables/1.txt).
//   samples.txt         one line per template sample: WORK_NO!@!FormID
//   settings/OMRSet/    packed for settype=3 (OMR templates, <WORK_NO>/<FormID>.xml)
//   settings/KeyinSet/  packed for settype=2
//   settings/OMRSet.zip, settings/KeyinSet.zip
//                       a prepared archive, when present, is served as it is
//                       instead of packing the folder
//   An archive is sent only when its newest file is younger than the
//   request's lastupdate stamp; otherwise the answer is the line "nodata".
// service.ini:
//   [clock]
//   offset=<seconds>    added to the service's clock (server time answers and
//                       the age of the settings files), to play a server whose
//                       clock differs from the workstation's
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "service/data_folder.h"
#include "service/zip_archive.h"
#include "service_app.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/param_cipher.h"

namespace qs::casesvc {
namespace {

namespace fs = std::filesystem;

long clockOffset(const ServiceContext& ctx) {
    const std::string text = ctx.setting("clock", "offset", "0");
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    return (end && *end == '\0') ? v : 0;
}

std::string stampOf(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &local);
    return buf;
}

bool isStamp(const std::string& s) {
    return s.size() == 14 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The newest modification time of the files below `folder`; 0 when it holds none.
std::time_t newestFile(const fs::path& folder) {
    std::time_t newest = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (it->is_regular_file(ec) && ::stat(it->path().c_str(), &st) == 0)
            newest = std::max(newest, st.st_mtime);
    }
    return newest;
}

std::string zipFolderToBytes(const fs::path& folder) {
    char tmpl[] = "/tmp/qorva-settings-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0) throw Error("cannot create a temporary file");
    ::close(fd);
    const fs::path tmp = tmpl;
    std::string bytes;
    try {
        CreateZip(tmp, FolderZipInputs(folder));
        readFileBytes(tmp, bytes);
    } catch (...) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
    std::error_code ec;
    fs::remove(tmp, ec);
    return bytes;
}

using Request = httplib::Request;
using Response = httplib::Response;

void serverTime(const ServiceContext& ctx, const Request& req, Response& res) {
    if (!requireSession(ctx, req, res, LoginPage::CW00, false)) return;
    answerOk(res, {stampOf(std::time(nullptr) + clockOffset(ctx))});
}

void serverSamples(const ServiceContext& ctx, const Request& req, Response& res) {
    if (!requireSession(ctx, req, res, LoginPage::CW00, false)) return;
    const std::string workNo = field(req, "work_no");
    std::string list;
    std::vector<std::string> lines;
    try {
        lines = ReadUtf8Lines(ctx.dataDir / "samples.txt");
    } catch (const Error&) {
        // No samples file: no template has a sample yet.
    }
    for (const std::string& line : lines) {
        const auto fields = SplitRow(line);
        if (fields.size() >= 2 && fields[0] == workNo) list += (list.empty() ? "" : ",") + fields[1];
    }
    answerOk(res, {list});
}

void tables(const ServiceContext& ctx, const Request& req, Response& res) {
    if (!requireSession(ctx, req, res, LoginPage::CW00, false)) return;
    const std::string modeText = field(req, "mode");
    const std::string workNo = field(req, "work_no");
    if (modeText.size() != 1 || modeText[0] < '1' || modeText[0] > '7')
        return answerFail(res, "查詢模式錯誤: " + modeText);
    if (workNo.empty()) return answerFail(res, "業務別不可空白");
    std::string checkTime, columns;
    try {
        const std::string key = ctx.paramKey();
        checkTime = DecodeParam(field(req, "checktime"), key);
        columns = DecodeParam(field(req, "col"), key);
    } catch (const Error&) {
        return answerFail(res, "參數解密失敗");
    }
    if (!isStamp(checkTime)) return answerFail(res, "檢核時間錯誤");
    std::optional<RefTable> table;
    try {
        table = ReadDataFolderTable(ctx.dataDir, static_cast<RefTableId>(modeText[0] - '0'), workNo);
    } catch (const Error&) {
        // An unreadable table file is answered as a missing one.
    }
    if (!table || table->Header().empty()) return answerFail(res, "查無資料表 " + modeText);
    if (columns != table->Header()) return answerFail(res, "欄位清單不符");
    std::vector<std::string> rows;
    for (std::size_t r = 1; r <= table->RowCount(); ++r) rows.push_back(table->Row(r));
    answerOk(res, rows);
}

void settings(const ServiceContext& ctx, const Request& req, Response& res) {
    if (!requireSession(ctx, req, res, LoginPage::CW00, false)) return;
    const std::string type = field(req, "settype");
    const char* folderName = type == "3" ? "OMRSet" : type == "2" ? "KeyinSet" : nullptr;
    if (!folderName) return answerFail(res, "設定類別錯誤: " + type);
    const std::string archiveName = std::string(folderName) + ".zip";
    const fs::path folder = ctx.dataDir / "settings" / folderName;
    const fs::path prepared = ctx.dataDir / "settings" / archiveName;
    std::error_code ec;
    const bool usePrepared = fs::is_regular_file(prepared, ec);
    struct stat st {};
    std::time_t newest = 0;
    if (usePrepared)
        newest = ::stat(prepared.c_str(), &st) == 0 ? st.st_mtime : 0;
    else
        newest = newestFile(folder);
    const std::string last = field(req, "lastupdate");
    if (newest == 0 || (isStamp(last) && stampOf(newest + clockOffset(ctx)) <= last)) {
        answerLines(res, {"nodata"});
        return;
    }
    if (usePrepared) {
        std::string bytes;
        readFileBytes(prepared, bytes);
        answerFile(res, std::move(bytes), archiveName);
        return;
    }
    answerFile(res, zipFolderToBytes(folder), archiveName);
}

void installData(ServiceRoutes& routes) {
    const ServiceContext& ctx = routes.context();
    auto bind = [&ctx](void (*fn)(const ServiceContext&, const Request&, Response&)) {
        return [&ctx, fn](const Request& req, Response& res) { fn(ctx, req, res); };
    };
    routes.get("/service/qorvac/QORVAC01/servertimeforocx", bind(serverTime));
    routes.get("/service/qorvac/QORVAC01/serversampleforocx", bind(serverSamples));
    routes.get("/service/qorvac/QORVAC01/tables", bind(tables));
    routes.get("/service/qorvac/QORVAC01/settings", bind(settings));
}

}  // namespace
QS_SERVICE_ROUTES(installData);
}  // namespace qs::casesvc
