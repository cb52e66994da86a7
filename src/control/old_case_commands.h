// Old case reuse (UseOldCaseLb, "舊案引入"): the window "舊件引用畫面" over the
// records of FOldCaseInfo, the download of an old case through the case
// service, and the copy of the chosen documents into the current case.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "auxiliary/old_case_info.h"

namespace qs {

class Control;

inline constexpr const char* kOldCaseDownloadPath = "service/tarn/TARN04/case";

// The window: shows the model and returns true when it closed with OK.
using OldCaseWindow = std::function<bool(TOldCaseInfoModel& model)>;

// Downloads the old case of `record` into `target` (CASENO.zip, extracted
// there with its folders, then its img.zip without folders). False with
// `error` set when the service failed or refused, or the archive is
// damaged or hostile; true with `error` "找不到影像" when the service had no
// images for it.
bool DownloadOldCase(Control& control, const std::filesystem::path& target, const OldCaseRecord& record,
                     std::string& error);

// UseOldCaseLbClick on the current case with the window `window`.
void UseOldCaseLbClick(Control& control, const OldCaseWindow& window);

}  // namespace qs
