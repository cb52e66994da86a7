// Custom documents of a case, named freely by the operator, kept in
// Case/CustomDocNo.ini:
//
//   [CustomCount]
//   Count=3                 custom documents ever created (numbers are not reused)
//   [ZZZZZ001]
//   FormID=ZZZZZ001010101A  the document's single form
//   Name=<operator's name>
//
// A new document gets number Count + 1 with the prefix "ZZZZZ" in a session
// that takes documents into the warehouse (FIs_In_Wh "Y"), else "YYYYY";
// mode ESCAN with FWH_category "N" always gives "YYYYY".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "settings/session_params.h"

namespace qs {

inline constexpr char kCustomDocFile[] = "CustomDocNo.ini";
inline constexpr char kWarehouseCustomPrefix[] = "ZZZZZ";
inline constexpr char kCustomPrefix[] = "YYYYY";
inline constexpr char kCustomFormSuffix[] = "010101A";

std::string CustomDocPrefix(const SessionParams& params);
int CustomDocCount(const std::filesystem::path& caseDir);

// Creates the document and returns its DocNo. The name must be one line
// (qs::Error otherwise); callers refuse a taken name first (CustomNameExists).
std::string AddCustomDoc(const std::filesystem::path& caseDir, const std::string& name,
                         const std::string& prefix);

// For i = 1..Count: "ZZZZZ" + i when its Name equals `name`, else "YYYYY" + i
// when that one's does; empty when none.
std::string CustomDocByName(const std::filesystem::path& caseDir, const std::string& name);
bool CustomNameExists(const std::filesystem::path& caseDir, const std::string& name);
std::string CustomDocName(const std::filesystem::path& caseDir, const std::string& docNo);
std::string CustomDocFormID(const std::filesystem::path& caseDir, const std::string& docNo);
// Erases the document's section; Count stays.
void EraseCustomDoc(const std::filesystem::path& caseDir, const std::string& docNo);
// Whether the section of the FormID's first eight characters has exactly this FormID.
bool IsCustomFormID(const std::filesystem::path& caseDir, std::string_view formId);

}  // namespace qs
