// Transfer information: how the case service wants one case's archive to
// travel (through itself over HTTPS, to a file server over FTPS, or not at
// all), and for FTPS where and with which account.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service/service_client.h"
#include "settings/session_params.h"
#include "support/param_cipher.h"

namespace qs {

// Service path of the transfer-information exchange below FUrl.
inline constexpr const char* kTransferInfoPath = "service/qorvac/QORVAC02/ftps";
// A transfer answer that names a file server without TLS, refused unless the
// workstation's settings allow plain FTP.
inline constexpr const char* kPlainFtpRefusedText = "檔案伺服器未使用加密傳輸(FTP),已拒絕傳送";
// The expiry marker looked for anywhere in its answer.
inline constexpr const char* kTransferExpiryMarker = "scripts/CW00/login.js";

struct TransferInfo {
    // 0: HTTPS through the case service; 1: FTPS; 2: nothing to transfer.
    int FTransferMode = 0;
    // Remote folder of the case's archive.
    std::string FFtpPath;
    // TLS for the file server: true for "ftps", false for "ftp"; another
    // protocol keeps the previous value.
    bool FFtpUseTLS = false;
    std::string FFtpHost;
    int FFtpPort = 0;
    std::string FFtpUser;
    // Held in memory only; never traced or logged.
    std::string FFtpPassword;
    // Remote base folder; empty is read as "/".
    std::string FFtpBaseDir;
};

}  // namespace qs

namespace qs {

// The transfer-information exchange for one case; `action` is "upload" or
// "download". A multipart POST of product (FWork_no), case_no, department
// (FUserUnit) and action. The answer:
//   "1" + "nodata"          nothing to transfer: FTransferMode 2, true
//   "1" + reason            false, FErrMsg "錯誤原因:" + reason
//   the login page          false, FErrMsg "錯誤原因:" + the session-expiry text
//   another status than "0" false, FErrMsg "錯誤原因:" + that status
//   "0", -, "Y" or other, folder, connection line
//                           true; FTransferMode 1 for "Y" else 0; FFtpPath from
//                           line 4 (empty without it); the connection line,
//                           when present, deciphered with `paramKey` to
//                           protocol!@!host!@!port!@!user!@!password.
// A transport failure sets FErrMsg "錯誤代碼:" + code + "," + text. A
// connection line that does not decipher, or lacks a field or a numeric port,
// fails with FErrMsg naming the problem and leaves `info` as it was. An
// answer for FTPS whose file server is plain FTP (protocol "ftp", or none
// given before any "ftps") fails with "錯誤原因:" + kPlainFtpRefusedText and
// leaves `info` as it was, unless the client's settings allow plain FTP.
// The answer's lines as QueryTransfer reads them (above), without the
// exchange: true with `info` updated, or false with `errMsg` set and `info`
// unchanged (except "nodata", which sets FTransferMode 2).
bool ParseTransferAnswer(const std::vector<std::string>& lines, TransferInfo& info, std::string& errMsg,
                         const TextLookup& lookup = {}, std::string_view paramKey = kDefaultParamKey);

bool QueryTransfer(ServiceClient& client, SessionParams& params, TransferInfo& info,
                   const std::string& caseNo, const std::string& action, const TextLookup& lookup = {},
                   std::string_view paramKey = kDefaultParamKey);

}  // namespace qs
