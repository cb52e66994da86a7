/*
 * Requests the reference data of a work type and fills the shared tables and the settings folders.
 * Requests with a text answer go through getStatusZero, which screens the answer and sets FErrMsg;
 * the caller then takes the payload from the client's AnswerLines. The server time has to be
 * loaded first, because its stamp goes into every table query and into the stamp file of
 * LoadSettings. LoadReferenceData keeps that order and builds the derived lists last, while
 * LoadSettings is a separate call that fetches a file.
 */
#include "service/reference_data.h"

#include <system_error>

#include "service/zip_archive.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/list_file.h"
#include "support/name_resolver.h"

namespace qs {
namespace fs = std::filesystem;

namespace {

// The reason given when an answer has neither a known status nor the login
// page (a proxy's error page, a wrong address): the operator then learns
// what came back instead of a stale or empty detail.
std::string unknownAnswerReason(const std::vector<std::string>& lines) {
    std::string first = lines.empty() ? std::string() : lines.front();
    // Keeps the message short: a line of 100 bytes shows its first 80 and "...", one of exactly 80
    // stays whole.
    if (first.size() > 80) first = first.substr(0, 80) + "...";
    return "主機回應無法辨識: " + (first.empty() ? std::string("(空白)") : first);
}

// A file that cannot be read counts as not holding the marker, so LoadSettings then reports the
// unpacking error instead of an expired session.
bool fileContains(const fs::path& file, const char* marker) {
    std::string bytes;
    try {
        if (!readFileBytes(file, bytes)) return false;
    } catch (const Error&) {
        return false;
    }
    return bytes.find(marker) != std::string::npos;
}

}  // namespace

const char* SettingsArchiveName(SettingsSet set) {
    return set == SettingsSet::OMR ? "OMRSet.zip" : "KeyinSet.zip";
}

const char* ServerTimeFailureMessage() {
    return "取主機時間時,網路發生錯誤!!";
}
const char* ServerSampleFailureMessage() {
    return "取存在範本資訊時,網路發生錯誤!!";
}

const char* TableFailureMessage(RefTableId id) {
    switch (id) {
        case RefTableId::Doc_Inf_List:
            return "取文件資訊時,網路發生錯誤!!";
        case RefTableId::DM_FORM_INF_List:
            return "取相依互斥資訊時,網路發生錯誤!!";
        case RefTableId::FORM_INF_List:
            return "取表單資訊時,網路發生錯誤!!";
        case RefTableId::CHECK_RULE_INF_List:
            return "取檢核規則資訊時,網路發生錯誤!!";
        case RefTableId::MEMO_INF_List:
            return "取常用片語資訊時,網路發生錯誤!!";
        case RefTableId::WORK_INF_List:
            return "取系統參數資訊時,網路發生錯誤!!";
        // Leaves the switch for the return below, which also serves a value outside the
        // enumeration, so that every path returns a text.
        case RefTableId::LASTEST_FORM_INF_List:
            break;
    }
    return "取最新版FORMID參數資訊時,網路發生錯誤!!";
}

const char* SettingsFailureMessage(SettingsSet set) {
    return set == SettingsSet::OMR ? "下載檢核定位檔案時,網路發生錯誤!!"
                                   : "下載登打定位檔案時,網路發生錯誤!!";
}

// Tables, client and session are kept by reference and must outlive the loader.
ReferenceLoader::ReferenceLoader(RefTables& tables, ServiceClient& client, SessionParams& params,
                                 TextLookup lookup, std::string paramKey)
    : tables_(tables),
      client_(client),
      params_(params),
      lookup_(std::move(lookup)),
      paramKey_(std::move(paramKey)) {}

// True only for an answer that passes the status "0" rule; the lines then stay with the client for
// the calling method to read.
bool ReferenceLoader::getStatusZero(const char* path, const std::string& query) {
    if (!client_.HttpGetText(url(path), query, client_.Settings().tableAnswerBytes)) {
        params_.FErrMsg = TransportErrorMessage(client_.HttpError(), lookup_);
        return false;
    }
    const auto& lines = client_.AnswerLines();
    if (CheckAnswer(AnswerRule::StatusZero, lines, params_.FErrMsg, lookup_)) return true;
    const ScreenedAnswer a = ScreenAnswer(lines);
    // CheckAnswer's message is kept for a status "1" and for the login page. Any other answer has
    // its message replaced by one that quotes the first line received.
    if (a.status != "1" && !a.expired)
        params_.FErrMsg = ReasonErrorMessage(look(unknownAnswerReason(lines)), lookup_);
    return false;
}

bool ReferenceLoader::LoadServerTime() {
    if (!getStatusZero(kServerTimePath, "")) return false;
    const auto& lines = client_.AnswerLines();
    // A missing second line becomes an empty stamp and goes through the same check.
    const std::string stamp = lines.size() > 1 ? lines[1] : std::string();
    // A stamp that is not "yyyymmddhhnnss" would make every later time stamp
    // (table requests, LastDateTime.dat) garbage: the request fails instead.
    if (!tables_.SetServerTime(stamp)) {
        params_.FErrMsg = ReasonErrorMessage(look("主機時間格式錯誤: ") + stamp, lookup_);
        return false;
    }
    return true;
}

bool ReferenceLoader::LoadServerSamples() {
    if (!getStatusZero(kServerSamplePath, "work_no=" + FormEncode(params_.FWork_no))) return false;
    const auto& lines = client_.AnswerLines();
    tables_.SampleFormIDList = SplitCommaList(lines.size() > 1 ? lines[1] : std::string());
    return true;
}

// The mode is the enumeration's number, and the column list is the same header that LoadTable
// gives the table, so names and requested fields agree.
std::string ReferenceLoader::TableQueryText(RefTableId id) const {
    return "checktime=" + EncodeParam(tables_.ServerTimeStamp(), paramKey_) +
           "&mode=" + std::to_string(static_cast<int>(id)) +
           "&col=" + EncodeParam(RefTableHeader(id), paramKey_) + "&work_no=" + FormEncode(params_.FWork_no);
}

bool ReferenceLoader::LoadTable(RefTableId id) {
    // Returning before the reset is what keeps the old rows when a request fails.
    if (!getStatusZero(kTablesPath, TableQueryText(id))) return false;
    const auto& lines = client_.AnswerLines();
    RefTable& table = tables_.Table(id);
    table.Reset(std::string(RefTableHeader(id)));
    for (std::size_t i = 1; i < lines.size(); ++i) table.AddRow(lines[i]);
    // The rules are built from this table; doing it here keeps them in step when only this table
    // is loaded again.
    if (id == RefTableId::CHECK_RULE_INF_List) tables_.BuildCheckRules();
    return true;
}

bool ReferenceLoader::LoadReferenceData(bool withSamples, std::string* failureMessage) {
    // Always returns false, so that a failed step can report and leave in one statement; the
    // message pointer may be null.
    auto fail = [&](const char* message) {
        if (failureMessage) *failureMessage = message;
        return false;
    };
    if (!LoadServerTime()) return fail(ServerTimeFailureMessage());
    if (withSamples && !LoadServerSamples()) return fail(ServerSampleFailureMessage());
    // A failure at mode 3 leaves tables 1 and 2 with new rows, the later ones with their old rows,
    // and the derived lists not rebuilt.
    for (int mode = 1; mode <= kRefTableCount; ++mode) {
        const auto id = static_cast<RefTableId>(mode);
        if (!LoadTable(id)) return fail(TableFailureMessage(id));
    }
    tables_.BuildDerivedLists();
    return true;
}

bool ReferenceLoader::LoadSettings(SettingsSet set, const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path archive = resolveName(folder, SettingsArchiveName(set));
    // The archive's existence after the request is the sign that the service delivered one, so a
    // leftover from an earlier run has to go first.
    fs::remove(archive, ec);

    const fs::path stampFile = resolveName(folder, kLastDateTimeFile);
    // This value is sent when there is no stamp file or reading it throws.
    std::string last = kNeverDownloaded;
    if (fs::exists(stampFile, ec)) {
        try {
            const auto lines = readList(stampFile);
            last = lines.empty() ? std::string() : lines.front();
        } catch (const Error&) {
            // An unreadable stamp asks for everything again.
        }
    }

    std::string shortAnswer;
    const std::string query =
        "settype=" + std::to_string(static_cast<int>(set)) + "&lastupdate=" + FormEncode(last);
    if (!client_.HttpGetFile(params_.FUrl, kSettingsPath, query, archive, shortAnswer,
                             client_.Settings().settingsArchiveBytes)) {
        params_.FErrMsg = TransportErrorMessage(client_.HttpError(), lookup_);
        return false;
    }

    // A file means a delivery, or a login page too large for a short answer; without one the short
    // answer decides further down.
    if (fs::exists(archive, ec)) {
        try {
            ExtractZip(archive, folder, ZipLayout::KeepPaths, client_.Settings().archive);
        } catch (const Error& e) {
            // The login page is larger than a refusal and arrives as a file.
            if (fileContains(archive, kLoginScriptCW00))
                params_.FErrMsg = ExpiredErrorMessage(lookup_);
            else
                params_.FErrMsg = ReasonErrorMessage(look("設定檔解壓縮失敗: ") + e.what(), lookup_);
            return false;
        }
        try {
            // Written only after the unpacking succeeded: after a failure the old stamp remains
            // and the next call asks for the same archive again. The stamp is the server's time,
            // so a wrong local clock does not make updates go missing.
            writeList(stampFile, {tables_.ServerTimeStamp()});
        } catch (const Error& e) {
            params_.FErrMsg = ReasonErrorMessage(e.what(), lookup_);
            return false;
        }
        return true;
    }

    const ScreenedAnswer a = ScreenAnswer(client_.AnswerLines());
    // Nothing newer is a success; the folder and its stamp stay as they are.
    if (a.status == "nodata") return true;
    if (a.status == "1") {
        params_.FErrMsg = ReasonErrorMessage(a.reason, lookup_);
        return false;
    }
    if (a.expired) {
        params_.FErrMsg = ExpiredErrorMessage(lookup_);
        return false;
    }
    return true;
}

}  // namespace qs
