// The submission of cases: may a case be sent (QORVAC05/isnew), the upload of
// a case's archive with its fields (QORVAC02/caseupload, the archive as the
// file part `file` over HTTPS, or only the fields after the archive was put
// on the FTPS server), and the file of a reused old case (QORVAC02/useOther).
//
// What the service keeps below its data folder:
//   received/<CASEID>/upload-NNN/case.zip     the archive of upload NNN (001, 002, ...), byte for byte
//   received/<CASEID>/upload-NNN/fields.txt   the request's fields, "name=value" a line (UTF-8), in the
//                                             order received, without the credentials data and verify;
//                                             values as sent (the encoded ones stay percent-encoded)
//   received/<CASEID>/refused.txt             the reason of the last refusal ("1") of an upload
//   received/<OLDCASE>/useother-NNN/UseCase.ini and fields.txt   a reused old case's file
//   isnew-refused.txt                         case numbers, one a line, that isnew refuses
// An upload is written into a staging folder and renamed to upload-NNN only
// when it is complete and valid, so a reader never sees half an upload.
//
// Checks of an upload: the session (login page QORVA00 when it has ended or
// the credentials differ), all sixteen fields present, the case number a
// safe folder name, the archive a ZIP whose entries are bare names, holding
// Context.dat and every page it lists, and case_page equal to the number of
// pages listed (and to the lines of scanlist.dat when present). A failed
// check answers "1" with the reason.
//
// service.ini:
//   [upload]
//   <case number>=<reason>   refuse that case ("1", reason) after the checks
//   status=<text>            status line of an accepted upload (default "0"), e.g. "2"
//   reply=<kind>             answer every upload with something else, storing nothing:
//                              gateway  a proxy's error page with status 200
//                              empty    status 200 and no body
//                              reset    the connection is dropped while the archive comes in
//                            or store the upload as usual and then drop the connection
//                            instead of answering (an answer lost on its way back):
//                              drop-after-store
//   [ftps]
//   root=<folder>            the folder the FTPS server serves as "/" for its account: a
//                            notification without a file reads the archive from
//                            root/<ftp_image_path>/<case_no>.zip there (no root: refused)
//   [isnew]
//   error=<text>             answer every isnew request with "1" and this text
//   [useother]
//   <old case number>=<reason>   refuse that old case's file ("1", reason)
#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "service/zip_archive.h"
#include "service_app.h"
#include "support/error.h"
#include "support/list_file.h"
#include "support/safe_name.h"
#include "support/string_utils.h"

namespace qs::casesvc {
namespace {

namespace fs = std::filesystem;

// The fields of an upload request, in the order the control sends them.
const char* const kUploadFields[] = {"data",      "verify",         "form_id",     "loan_doc",
                                     "case_no",   "doc_data",       "doc_data1",   "attach",
                                     "case_page", "file_size",      "must_formid", "last_add_formid",
                                     "form_code", "ftp_image_path", "in_doc1",     "in_doc2"};

bool isCredential(const std::string& name) {
    return name == "data" || name == "verify";
}

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) throw Error("cannot write " + file.string());
}

bool isWholeNumber(const std::string& text) {
    return !text.empty() && text.size() < 10 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// The next free "<prefix>NNN" folder name below `dir`.
std::string nextNumbered(const fs::path& dir, const std::string& prefix) {
    int last = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string number = name.substr(prefix.size());
        if (isWholeNumber(number)) last = std::max(last, std::stoi(number));
    }
    return prefix + ZeroPad(last + 1, 3);
}

std::string fieldsText(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string text;
    for (const auto& [name, value] : fields) {
        if (isCredential(name)) continue;
        // A value never spans lines: the encoded values carry their line
        // breaks as %0D%0A.
        std::string one = value;
        std::replace(one.begin(), one.end(), '\r', ' ');
        std::replace(one.begin(), one.end(), '\n', ' ');
        text += name + "=" + one + "\r\n";
    }
    return text;
}

// ---- isnew ------------------------------------------------------------------

void isNew(const ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    if (!requireSession(ctx, req, res)) return;
    const std::string caseNo = field(req, "case_no");
    const std::string error = ctx.setting("isnew", "error");
    ctx.log("isnew case_no=" + caseNo + " work_no=" + field(req, "work_no"));
    if (!error.empty()) return answerFail(res, error);
    if (caseNo.empty()) return answerFail(res, "案件編號不可空白");
    if (!isSafeNameComponent(caseNo)) return answerFail(res, "案件編號不合法");
    const std::vector<std::string> refused = readList(ctx.dataDir / "isnew-refused.txt", "UTF-8");
    const bool isRefused = std::find(refused.begin(), refused.end(), caseNo) != refused.end();
    answerOk(res, {isRefused ? "1" : "0"});
}

// ---- caseupload ---------------------------------------------------------------

struct ReceivedRequest {
    std::vector<std::pair<std::string, std::string>> fields;  // text parts in order
    bool hasFile = false;
    std::string fileName;
    std::string fileBytes;

    std::string value(const std::string& name) const {
        for (const auto& [n, v] : fields)
            if (n == name) return v;
        return {};
    }
    bool has(const std::string& name) const {
        return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
    }
};

// Reads a multipart or urlencoded body; the part `file` (with a file name)
// becomes the archive.
ReceivedRequest readRequest(const httplib::Request& req, const httplib::ContentReader& reader) {
    ReceivedRequest in;
    if (req.is_multipart_form_data()) {
        httplib::MultipartFormData current;
        bool currentIsFile = false;
        reader(
            [&](const httplib::MultipartFormData& header) {
                current = header;
                currentIsFile = header.name == "file" && !header.filename.empty();
                if (currentIsFile) {
                    in.hasFile = true;
                    in.fileName = header.filename;
                } else {
                    in.fields.emplace_back(header.name, std::string());
                }
                return true;
            },
            [&](const char* data, size_t size) {
                if (currentIsFile)
                    in.fileBytes.append(data, size);
                else
                    in.fields.back().second.append(data, size);
                return true;
            });
    } else {
        std::string body;
        reader([&](const char* data, size_t size) {
            body.append(data, size);
            return true;
        });
        std::size_t start = 0;
        while (start < body.size()) {
            std::size_t end = body.find('&', start);
            if (end == std::string::npos) end = body.size();
            const std::string piece = body.substr(start, end - start);
            const std::size_t eq = piece.find('=');
            if (!piece.empty())
                in.fields.emplace_back(urlDecode(piece.substr(0, eq)), eq == std::string::npos
                                                                           ? std::string()
                                                                           : urlDecode(piece.substr(eq + 1)));
            start = end + 1;
        }
    }
    for (const auto& [n, v] : req.params) in.fields.emplace_back(n, v);  // the query, if any
    return in;
}

// Checks an archive's content against the request; empty when it is sound.
std::string checkArchive(const fs::path& zip, const fs::path& unpackDir, const ReceivedRequest& in) {
    std::vector<ZipEntryInfo> entries;
    try {
        entries = ListZip(zip);
    } catch (const Error& e) {
        return std::string("檔案不是有效的壓縮檔: ") + e.what();
    }
    std::set<std::string> names;
    for (const ZipEntryInfo& e : entries) {
        if (e.isDirectory || e.isSymlink || !isSafeNameComponent(e.name))
            return "壓縮檔內容不合法: " + e.name;
        names.insert(e.name);
    }
    if (!names.count("Context.dat")) return "壓縮檔缺少Context.dat";
    try {
        ExtractZip(zip, unpackDir);
    } catch (const Error& e) {
        return std::string("壓縮檔無法解開: ") + e.what();
    }
    const std::vector<std::string> pages = readList(unpackDir / "Context.dat");
    for (const std::string& page : pages)
        if (!names.count(page)) return "壓縮檔缺少影像: " + page;
    const std::string casePage = in.value("case_page");
    if (!isWholeNumber(casePage) || std::stoul(casePage) != pages.size())
        return "頁數不符: case_page=" + casePage + ", Context.dat=" + std::to_string(pages.size());
    if (names.count("scanlist.dat") && readList(unpackDir / "scanlist.dat").size() != pages.size())
        return "頁數不符: scanlist.dat";
    return {};
}

void refuse(const fs::path& caseDir, httplib::Response& res, const std::string& reason) {
    std::error_code ec;
    fs::create_directories(caseDir, ec);
    if (!ec) writeFile(caseDir / "refused.txt", reason + "\r\n");
    answerFail(res, reason);
}

void caseUpload(const ServiceContext& ctx, const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader& reader) {
    const std::string reply = ctx.setting("upload", "reply");
    if (reply == "reset") {
        // Nothing of the body is read: closing the connection with the
        // archive still arriving resets it; the answer announces more bytes
        // than it ever sends.
        ctx.log("caseupload: connection dropped");
        res.set_content_provider(64, "text/plain", [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    const ReceivedRequest in = readRequest(req, reader);
    const std::string caseNo = in.value("case_no");
    ctx.log("caseupload case_no=" + caseNo + (in.hasFile ? " with file " + in.fileName : " without file") +
            " fields=" + std::to_string(in.fields.size()));
    if (reply == "gateway") {
        res.status = 200;
        return res.set_content(
            "<html><head><title>502 Bad Gateway</title></head>\r\n<body><h1>Bad Gateway</h1>\r\n"
            "<p>The proxy server received an invalid response from an upstream server.</p></body></html>\r\n",
            "text/html");
    }
    if (reply == "empty") {
        res.status = 200;
        return res.set_content("", "text/plain");
    }

    if (!requireSession(
            ctx, [&in](const std::string& name) { return in.value(name); }, res, LoginPage::QORVA00))
        return;
    for (const char* name : kUploadFields)
        if (!in.has(name)) return answerFail(res, std::string("缺少欄位: ") + name);
    if (caseNo.empty()) return answerFail(res, "案件編號不可空白");
    if (!isSafeNameComponent(caseNo)) return answerFail(res, "案件編號不合法");

    const fs::path caseDir = ctx.dataDir / "received" / caseNo;
    const fs::path staging = caseDir / ".incoming";
    std::error_code ec;
    fs::remove_all(staging, ec);
    fs::create_directories(staging / "unpacked");

    // The archive: the file part, or the file put on the FTPS server.
    if (in.hasFile) {
        writeFile(staging / "case.zip", in.fileBytes);
    } else {
        const std::string root = ctx.setting("ftps", "root");
        const std::string folder = in.value("ftp_image_path");
        if (root.empty()) {
            fs::remove_all(staging, ec);
            return refuse(caseDir, res, "未收到案件檔案");
        }
        std::string rel = folder;
        while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
        try {
            if (!rel.empty()) requireSafeRelativePath(rel, "ftp_image_path");
        } catch (const Error& e) {
            fs::remove_all(staging, ec);
            return refuse(caseDir, res, e.what());
        }
        const fs::path remote = fs::path(root) / rel / (caseNo + ".zip");
        if (!fs::is_regular_file(remote, ec)) {
            fs::remove_all(staging, ec);
            return refuse(caseDir, res,
                          "FTP主機上找不到案件檔案: " + (fs::path("/") / rel / (caseNo + ".zip")).string());
        }
        fs::copy_file(remote, staging / "case.zip", fs::copy_options::overwrite_existing);
    }

    const std::string problem = checkArchive(staging / "case.zip", staging / "unpacked", in);
    fs::remove_all(staging / "unpacked", ec);
    if (!problem.empty()) {
        fs::remove_all(staging, ec);
        return refuse(caseDir, res, problem);
    }
    const std::string reason = ctx.setting("upload", caseNo);
    if (!reason.empty()) {
        fs::remove_all(staging, ec);
        return refuse(caseDir, res, reason);
    }

    writeFile(staging / "fields.txt", fieldsText(in.fields));
    const std::string name = nextNumbered(caseDir, "upload-");
    fs::rename(staging, caseDir / name);
    fs::remove(caseDir / "refused.txt", ec);
    ctx.log("  stored " + caseNo + "/" + name);
    if (reply == "drop-after-store") {
        ctx.log("caseupload: connection dropped after storing");
        res.set_content_provider(64, "text/plain", [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    const std::string status = ctx.setting("upload", "status", "0");
    answerLines(res, {status, status == "0" ? "收件完成" : "收件完成(" + status + ")"});
}

// ---- useOther -------------------------------------------------------------------

void useOther(const ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    if (!requireSession(ctx, req, res, LoginPage::QORVA00)) return;
    const std::string oldCase = field(req, "other_case_no");
    ctx.log("useOther other_case_no=" + oldCase);
    if (oldCase.empty()) return answerFail(res, "舊案件編號不可空白");
    if (!isSafeNameComponent(oldCase)) return answerFail(res, "舊案件編號不合法");
    if (!req.has_file("file") || req.get_file_value("file").filename.empty())
        return answerFail(res, "未收到UseCase.ini");
    const std::string reason = ctx.setting("useother", oldCase);
    if (!reason.empty()) return answerFail(res, reason);

    const fs::path caseDir = ctx.dataDir / "received" / oldCase;
    fs::create_directories(caseDir);
    const fs::path staging = caseDir / ".incoming-useother";
    std::error_code ec;
    fs::remove_all(staging, ec);
    fs::create_directories(staging);
    writeFile(staging / "UseCase.ini", req.get_file_value("file").content);
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [n, v] : req.params) fields.emplace_back(n, v);
    for (const auto& [n, part] : req.files)
        if (part.filename.empty()) fields.emplace_back(n, part.content);
    writeFile(staging / "fields.txt", fieldsText(fields));
    fs::rename(staging, caseDir / nextNumbered(caseDir, "useother-"));
    answerOk(res, {"收件完成"});
}

void installUploadRoutes(ServiceRoutes& routes) {
    const ServiceContext& ctx = routes.context();
    routes.any("/service/qorvac/QORVAC05/isnew",
               [&ctx](const httplib::Request& req, httplib::Response& res) { isNew(ctx, req, res); });
    routes.postReading("/service/qorvac/QORVAC02/caseupload",
                       [&ctx](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) { caseUpload(ctx, req, res, reader); });
    routes.post("/service/qorvac/QORVAC02/useOther",
                [&ctx](const httplib::Request& req, httplib::Response& res) { useOther(ctx, req, res); });
}

}  // namespace
QS_SERVICE_ROUTES(installUploadRoutes);
}  // namespace qs::casesvc
