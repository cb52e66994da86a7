/*
 * Settles uploads whose answer was never read by comparing the recorded upload with a fresh
 * download of the same case. ResolveSentUploads gathers the case folders that hold a record, puts
 * them one by one to AskServiceAboutUpload and acts on the outcome. The query only reports and
 * leaves removing a case or its record to the caller, so SendCase can use it too before sending a
 * case again.
 */
#include "control/sent_uploads.h"

#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "control/control.h"
#include "service/case_download.h"
#include "store/case_files.h"
#include "store/case_removal.h"
#include "store/tree_labels.h"
#include "store/upload_marker.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/safe_name.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// One message serves Undecided and Unreachable cases alike; %s takes their numbers joined by
// commas.
constexpr const char* kUndecidedMessage =
    "案件(%s)上次上傳時中斷,無法確認案件服務是否已收到,案件保留在本機,請先確認再上傳。";

// A private folder below the system's temporary folder, removed with the object.
class Scratch {
  public:
    Scratch() {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "qs-sent-XXXXXX").string();
        // On failure temp_directory_path yields an empty path, which would leave the pattern
        // relative to the current folder.
        if (ec) pattern = "/tmp/qs-sent-XXXXXX";
        // mkdtemp writes the chosen name back into pattern, hence the writable string. If this
        // throws, the destructor does not run, so nothing is deleted.
        if (::mkdtemp(pattern.data()) == nullptr) throw Error("cannot create a temporary folder");
        path_ = pattern;
    }
    ~Scratch() { DeleteTree(path_); }
    // A copy would delete the same folder a second time, perhaps while the other object still uses
    // it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

}  // namespace

SentUploadOutcome AskServiceAboutUpload(Control& control, const std::string& caseId, std::string& detail) {
    Session& s = control.session();
    // Without an open store the case folder is derived from the work folder, so the query does not
    // depend on OpenStore.
    const fs::path caseDir = s.store ? s.store->CaseDir(caseId) : s.WorkDir() / caseId;
    const std::optional<UploadMarker> marker = ReadUploadMarker(caseDir);
    if (!marker) return SentUploadOutcome::NotDelivered;
    // Without both digests the record proves nothing, so no download is attempted.
    if (marker->caseDigest.empty() || marker->archive.sha256.empty()) {
        detail = "上傳紀錄無法讀取";
        return SentUploadOutcome::Undecided;
    }
    if (marker->pages.empty()) {
        // Every page it carried came from the service: its copy cannot tell.
        detail = "上次上傳沒有新影像,案件服務的案件無法證明已收到";
        return SentUploadOutcome::Undecided;
    }
    try {
        // Pages added or changed since that upload would go with the case.
        if (CaseContentDigest(caseDir) != marker->caseDigest) {
            detail = "案件在上次上傳後已變更";
            return SentUploadOutcome::Undecided;
        }
        Scratch scratch;
        // A copy of the session's parameters: the question must not change
        // the session's error texts or transfer information.
        SessionParams params = s.params;
        TransferInfo transfer;
        std::string downloadError;
        CaseDownload download(s.client, params, transfer, downloadError, s.Lookup(), control.ParamKey());
        if (!download.DownloadCaseHttp(scratch.path(), caseId)) {
            detail = params.FErrMsg;
            return SentUploadOutcome::Unreachable;
        }
        std::error_code ec;
        // A successful download that left no file means the service has no such case. If the
        // folder cannot be read, is_empty gives false and the page comparison below decides.
        if (fs::is_empty(scratch.path(), ec)) return SentUploadOutcome::NotDelivered;
        if (FolderHoldsSentPages(*marker, scratch.path())) return SentUploadOutcome::Delivered;
        detail = "案件服務的案件不含上次上傳的影像";
        return SentUploadOutcome::Undecided;
    } catch (const std::exception& e) {
        // A damaged or hostile archive from the service tells nothing.
        detail = e.what();
        return SentUploadOutcome::Undecided;
    }
}

int ResolveSentUploads(Control& control) {
    Session& s = control.session();
    const fs::path workDir = s.WorkDir();
    if (workDir.empty()) return 0;
    // Names are collected before any case is settled, because removing folders during the
    // directory walk could disturb it.
    std::vector<std::string> cases;
    std::error_code ec;
    for (fs::directory_iterator it(workDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeEc;
        // is_directory follows links, so a link to a folder needs its own test to be skipped.
        if (name.empty() || name[0] == '.' || !it->is_directory(typeEc) || it->is_symlink(typeEc)) continue;
        if (isSafeNameComponent(name) && HasUploadMarker(it->path())) cases.push_back(name);
    }
    // Directory order is unspecified; sorting keeps the log and the operator's message in a stable
    // order.
    std::sort(cases.begin(), cases.end());

    int removed = 0;
    std::vector<std::string> untold;
    for (const std::string& caseId : cases) {
        const fs::path caseDir = workDir / caseId;
        std::string detail;
        switch (AskServiceAboutUpload(control, caseId, detail)) {
            case SentUploadOutcome::Delivered:
                try {
                    RemoveDeliveredCase(workDir, caseDir, caseId);
                    // Reached only when the removal did not throw; a failed removal is logged, not
                    // counted, and the remaining cases are still settled.
                    ++removed;
                    s.Log("案件(" + caseId + ")上次上傳已送達案件服務,已自本機刪除");
                } catch (const Error& e) {
                    s.Log("案件(" + caseId + ")上次上傳已送達案件服務,刪除本機案件失敗:" + e.what());
                }
                break;
            case SentUploadOutcome::NotDelivered:
                RemoveUploadMarker(caseDir);
                s.Log("案件(" + caseId + ")上次上傳未送達案件服務,案件保留在本機");
                break;
            case SentUploadOutcome::Undecided:
                // With the record gone, the next start does not ask about this case again; the
                // operator decides.
                RemoveUploadMarker(caseDir);
                s.Log("案件(" + caseId + ")上次上傳結果無法確認,案件保留在本機:" + detail);
                untold.push_back(caseId);
                break;
            case SentUploadOutcome::Unreachable:
                // The record is kept here, so a later start or SendCase can repeat the question.
                s.Log("案件(" + caseId + ")上次上傳結果無法向案件服務查詢,下次啟動再查:" + detail);
                untold.push_back(caseId);
                break;
        }
    }
    if (!untold.empty()) {
        std::string ids;
        // The separator goes before each number but the first: A1 and A2 give "A1,A2".
        for (const std::string& id : untold) ids += (ids.empty() ? "" : ",") + id;
        control.op().message(FormatText(control.L(kUndecidedMessage), {ids}));
    }
    return removed;
}

}  // namespace qs
