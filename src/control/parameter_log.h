// The start-up's two log lines of the session parameters, with everything
// that would let a reader of the log act as the operator masked: the
// credentials (data, verify), the extra request headers of FReWrite (a
// session cookie), the data and verify fields (5 and 6) of every old case
// record in FOldCaseInfo, and the user information of an address
// ("https://user:pw@host/" shows "https://*****@host/").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/session_params.h"

namespace qs {

inline constexpr const char* kLogMask = "*****";

std::vector<std::string> ParameterLogLines(const SessionParams& params);

// "scheme://user:pw@host/..." → "scheme://*****@host/..."; anything else as it is.
std::string MaskUrlUserInfo(std::string_view url);

// Fields 5 and 6 of each record (records split at TAB, fields at "@#,")
// replaced by the mask; a record with fewer fields keeps what it has.
std::string MaskOldCaseInfo(std::string_view info);

}  // namespace qs
