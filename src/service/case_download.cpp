/*
 * Fetches the archive of one case over the channel the transfer mode names and unpacks it into the
 * case's folder. DownloadCase asks QueryTransfer first, then returns at once, calls
 * DownloadCaseHttp or drives the FTPS helper. The HTTP path leaves its reason in the session's
 * FErrMsg and passes a stored archive to UnpackCaseArchive; the FTPS path writes the download
 * error text and unpacks by itself. LoadInitialForms reads a form list from the folder and depends
 * on no download object.
 */
#include "service/case_download.h"

#include <fstream>
#include <system_error>

#include "service/zip_archive.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/list_file.h"
#include "support/name_resolver.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// Pattern with its "%s" placeholders replaced in order (plain replacement:
// a "%" in a value stays as it is).
std::string formatS(std::string pattern, const std::vector<std::string>& values) {
    // The search resumes behind each inserted value, so a "%s" inside a value is not filled again:
    // "%s-%s" with "%s" and "x" gives "%s-x". Surplus values are dropped, surplus placeholders
    // stay.
    size_t from = 0;
    for (const std::string& v : values) {
        const size_t at = pattern.find("%s", from);
        if (at == std::string::npos) break;
        pattern.replace(at, 2, v);
        from = at + v.size();
    }
    return pattern;
}

// The login page is a small HTML text: only the head of the file is read.
bool fileHolds(const fs::path& file, const std::string& text) {
    std::ifstream in(file, std::ios::binary);
    std::string head(65536, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cuts the buffer to the bytes really read; a file that cannot be opened leaves an empty head.
    head.resize(static_cast<size_t>(in.gcount()));
    return head.find(text) != std::string::npos;
}

}  // namespace

// The client, session, transfer information and error text are held by reference and must outlive
// this object. The FTPS helper is built from the member lookup_, since the parameter has already
// been moved from; this relies on lookup_ being declared before ftp_.
CaseDownload::CaseDownload(ServiceClient& client, SessionParams& params, TransferInfo& transfer,
                           std::string& downloadErrMsg, TextLookup lookup, std::string paramKey,
                           CaseDownloadUi ui, fs::path caFile)
    : client_(client),
      params_(params),
      transfer_(transfer),
      downloadErrMsg_(downloadErrMsg),
      lookup_(std::move(lookup)),
      paramKey_(std::move(paramKey)),
      ui_(std::move(ui)),
      ftp_(std::make_unique<WobFtp>(lookup_)) {
    if (!caFile.empty()) ftp_->setCaFile(caFile);
}

CaseDownload::~CaseDownload() = default;

bool CaseDownload::DownloadCase(const fs::path& folder, const std::string& caseNo) {
    // Cleared on each call, so that a failure of an earlier case does not stick to this one.
    httpFailed_ = false;
    ftp_->setDeadline(client_.Settings().transferDeadlineSeconds);
    // Lets a running FTPS transfer see that the client was abandoned.
    ftp_->setCancel([this] { return client_.Abandoned(); });
    if (!QueryTransfer(client_, params_, transfer_, caseNo, "download", lookup_, paramKey_)) {
        downloadErrMsg_ = L("取案件下載資訊失敗,") + params_.FErrMsg;
        return false;
    }
    // Mode 2 succeeds with nothing fetched, 0 takes HTTP, and every other value goes on to FTPS.
    if (transfer_.FTransferMode == 2) return true;

    if (transfer_.FTransferMode == 0) {
        showWait(L("案件下載中(Http),請稍候"));
        if (!DownloadCaseHttp(folder, caseNo)) {
            httpFailed_ = true;
            if (ui_.message) ui_.message(caseNo + L("載入異動影像時,網路發生錯誤") + params_.FErrMsg);
            hideWait();
        }
        return true;
    }

    showWait(L("案件下載中(Ftp),請稍候"));
    WobFtp& ftp = *ftp_;
    ftp.FtpPrepare(transfer_);
    if (!ftp.FtpConnect()) {
        downloadErrMsg_ =
            formatS(L("無法連上Ftp主機,錯誤原因:%s") + "\r" + "%s", {ftp.FFtpError(), ftp.lastReply()});
        return false;
    }
    const fs::path archive = folder / (caseNo + ".zip");
    const bool got = ftp.FtpDownloadFile(transfer_.FFtpPath, caseNo + ".zip", archive);
    // Disconnects before the result is looked at, so that both outcomes close the connection.
    ftp.FtpDisconnect();
    if (!got) {
        downloadErrMsg_ = formatS(L("錯誤原因:%s"), {ftp.FFtpReport()});
        return false;
    }
    // An exception from here skips the removal below, so the archive then stays in the folder.
    ExtractZip(archive, folder, ZipLayout::Flat, client_.Settings().archive);
    std::error_code ec;
    // With the error code a failed removal does not throw; the case is unpacked and still counts
    // as done.
    fs::remove(archive, ec);
    return true;
}

// Judges the answer in a fixed order: failed request, status "1", login page, no archive. Only
// what passes all four is unpacked, and exceptions from unpacking go through to the caller.
bool CaseDownload::DownloadCaseHttp(const fs::path& folder, const std::string& caseNo) {
    // The case number is form-encoded like the credentials, so that it can
    // only ever be the value of case_no.
    const std::string query = "data=" + FormEncode(params_.FData) + "&verify=" + params_.FVerify +
                              "&case_no=" + FormEncode(caseNo) + "&file=";
    const fs::path archive = folder / (caseNo + ".zip");
    std::string shortAnswer;
    if (!client_.HttpGetFile(params_.FUrl, kCaseArchivePath, query, archive, shortAnswer,
                             client_.Settings().caseArchiveBytes)) {
        const THttpError& e = client_.HttpError();
        params_.FErrMsg = L("錯誤代碼:") + std::to_string(e.ErrorCode) + " " + e.ErrorText;
        return false;
    }
    const std::vector<std::string>& lines = client_.AnswerLines();
    // The second line is the reason; it may be absent, and the message then has an empty one.
    if (!lines.empty() && lines.front() == "1") {
        params_.FErrMsg = L("錯誤原因:") + (lines.size() > 1 ? lines[1] : std::string()) + "。";
        return false;
    }
    bool expired = false;
    for (const std::string& l : lines)
        if (l.find(kLoginScriptQORVA00) != std::string::npos) expired = true;
    std::error_code ec;
    // The login page is larger than a short answer: it arrives as the archive.
    if (!expired && fs::exists(archive, ec) && fileHolds(archive, kLoginScriptQORVA00)) expired = true;
    if (expired) {
        // Otherwise the login page would stay in the case folder under the archive's name.
        fs::remove(archive, ec);
        params_.FErrMsg = L("錯誤原因:") + L(kSessionExpiredText);
        return false;
    }
    // FErrMsg is set although the result is true, so DownloadCase leaves httpFailed_ false and
    // shows no message.
    if (!fs::exists(archive, ec)) {
        params_.FErrMsg = L("找不到影像");
        return true;
    }
    UnpackCaseArchive(folder, archive, client_.Settings().archive);
    return true;
}

void UnpackCaseArchive(const fs::path& folder, const fs::path& archive, const ZipLimits& limits) {
    // Must come first: the inner archives looked up below arrive as entries of this one.
    ExtractZip(archive, folder, ZipLayout::KeepPaths, limits);
    std::error_code ec;
    const fs::path img = resolveName(folder, kDownloadImgZip);
    // A missing inner archive is skipped without an error, and an unpacked one is left in the
    // folder.
    if (fs::is_regular_file(img, ec)) ExtractZip(img, folder, ZipLayout::Flat, limits);
    const fs::path att = resolveName(folder, kDownloadAttZip);
    if (fs::is_regular_file(att, ec)) {
        const fs::path attFolder = ForceFolders(folder / kDownloadAttFolder);
        ExtractZip(att, attFolder, ZipLayout::Flat, limits);
    }
}

std::vector<std::string> LoadInitialForms(const fs::path& folder) {
    std::vector<std::string> forms;
    for (const std::string& line : readList(folder / kFormCodeNameFile, "UTF-8")) {
        if (!line.empty() && line.front() == '_') continue;
        const size_t at = line.find('_');
        // "A01_Name" gives "A01", while "A01" without an underscore still adds an entry, an empty
        // one.
        forms.push_back(at == std::string::npos ? std::string() : line.substr(0, at));
    }
    return forms;
}

}  // namespace qs
