// The start-up's requests for the reference data of a work type: the server
// time, the template samples (mode SAMPLESCAN), the seven tables and the two
// settings archives. Each request returns true or false; on false the
// session's FErrMsg holds the detail, as the transport's conventions have it:
//   "錯誤代碼:" + code + "," + text    the request itself failed
//   "錯誤原因:" + reason               the service answered status "1"
//   "錯誤原因:" + "閒置過久或被登出,請重新登入"   the login page came back
// and the start-up shows its own message for the request followed by it.
//
// A request that fails leaves its table (or settings folder) as it was.
#pragma once

#include <filesystem>
#include <string>

#include "reference/ref_tables.h"
#include "service/service_client.h"
#include "settings/session_params.h"
#include "support/param_cipher.h"

namespace qs {

// Service paths below FUrl.
inline constexpr const char* kServerTimePath = "service/qorvac/QORVAC01/servertimeforocx";
inline constexpr const char* kServerSamplePath = "service/qorvac/QORVAC01/serversampleforocx";
inline constexpr const char* kTablesPath = "service/qorvac/QORVAC01/tables";
inline constexpr const char* kSettingsPath = "service/qorvac/QORVAC01/settings";

// The two settings archives: the set type of the request, the archive's name.
enum class SettingsSet { KeyIn = 2, OMR = 3 };
const char* SettingsArchiveName(SettingsSet set);  // "KeyinSet.zip", "OMRSet.zip"
inline constexpr const char* kLastDateTimeFile = "LastDateTime.dat";
// The stamp sent when a settings folder has never been filled.
inline constexpr const char* kNeverDownloaded = "00000000000000";

// The start-up's message for a failed request (before the interface-text
// lookup): "取主機時間時,網路發生錯誤!!", "取文件資訊時,網路發生錯誤!!", ...
const char* ServerTimeFailureMessage();
const char* ServerSampleFailureMessage();
const char* TableFailureMessage(RefTableId id);
const char* SettingsFailureMessage(SettingsSet set);

class ReferenceLoader {
  public:
    // `params.FUrl` must end with "/" (the start-up appends it).
    ReferenceLoader(RefTables& tables, ServiceClient& client, SessionParams& params, TextLookup lookup = {},
                    std::string paramKey = kDefaultParamKey);

    // Server time: sets FServerDate and FServerTimeOffset.
    bool LoadServerTime();
    // SampleFormIDList from the comma list of the answer's second line.
    bool LoadServerSamples();
    // One table by its mode; the check rules are rebuilt after mode 4.
    bool LoadTable(RefTableId id);

    // Everything in the start-up's order (the samples only when `withSamples`),
    // stopping at the first failure; `failureMessage` then receives the
    // start-up's message for that request. After the last table the derived
    // lists and work parameters are built.
    bool LoadReferenceData(bool withSamples, std::string* failureMessage = nullptr);

    // Downloads one settings archive into `folder` when the service has a
    // newer one than the folder's LastDateTime.dat, and unpacks it there.
    // An archive whose entries would leave the folder, or a damaged one, is
    // refused: false, with FErrMsg naming the problem, and nothing unpacked.
    bool LoadSettings(SettingsSet set, const std::filesystem::path& folder);

    // The query of a table request (checktime and col enciphered).
    std::string TableQueryText(RefTableId id) const;

  private:
    std::string url(const char* path) const { return params_.FUrl + path; }
    std::string look(const std::string& text) const { return lookup_ ? lookup_(text) : text; }
    // Runs a text GET and screens it by the status-"0" rule; FErrMsg on false.
    bool getStatusZero(const char* path, const std::string& query);

    RefTables& tables_;
    ServiceClient& client_;
    SessionParams& params_;
    TextLookup lookup_;
    std::string paramKey_;
};

}  // namespace qs
