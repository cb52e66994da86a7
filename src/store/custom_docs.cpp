/*
 * Keeps a case's custom documents as sections of one ini file, each named by a prefix and a
 * number. AddCustomDoc takes the next free number and raises Count to it, and CustomDocByName
 * relies on that Count as the upper end of its search. No state is held between calls, since each
 * function opens the file anew from the case folder.
 */
#include "store/custom_docs.h"

#include "settings/scan_mode.h"
#include "support/error.h"
#include "support/ini_file.h"
#include "support/string_utils.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

const char kCountSection[] = "CustomCount";
const char kCountKey[] = "Count";
const char kFormIDKey[] = "FormID";
const char kNameKey[] = "Name";

IniFile customIni(const fs::path& caseDir) {
    return IniFile(caseDir / kCustomDocFile);
}

std::string numbered(const char* prefix, long long n) {
    return std::string(prefix) + ZeroPad(n, 3);
}

}  // namespace

std::string CustomDocPrefix(const SessionParams& params) {
    if (ModeOf(params) == ScanMode::ESCAN && params.FWH_category == "N") return kCustomPrefix;
    return params.FIs_In_Wh == "Y" ? kWarehouseCustomPrefix : kCustomPrefix;
}

int CustomDocCount(const fs::path& caseDir) {
    // A missing Count reads as 0 and a negative one is treated as 0, so numbering starts at 1.
    long long count = customIni(caseDir).readInteger(kCountSection, kCountKey, 0);
    return count < 0 ? 0 : static_cast<int>(count);
}

std::string AddCustomDoc(const fs::path& caseDir, const std::string& name, const std::string& prefix) {
    if (name.find_first_of("\r\n") != std::string::npos)
        throw Error("the document name \"" + name + "\" must be a single line");
    IniFile ini = customIni(caseDir);
    long long n = CustomDocCount(caseDir) + 1;
    // A damaged Count must not hand out a number whose section still exists:
    // that would overwrite another document's name.
    while (ini.sectionExists(numbered(prefix.c_str(), n))) ++n;
    std::string docNo = numbered(prefix.c_str(), n);
    // Stores the number really used, not the old Count plus one: with Count 1 and section ZZZZZ002
    // present, the new document gets 003 and Count becomes 3, which keeps it within the range
    // CustomDocByName searches.
    ini.writeInteger(kCountSection, kCountKey, n);
    ini.writeString(docNo, kFormIDKey, docNo + kCustomFormSuffix);
    ini.writeString(docNo, kNameKey, name);
    return docNo;
}

std::string CustomDocByName(const fs::path& caseDir, const std::string& name) {
    IniFile ini = customIni(caseDir);
    int count = CustomDocCount(caseDir);
    for (int i = 1; i <= count; ++i) {
        for (const char* prefix : {kWarehouseCustomPrefix, kCustomPrefix}) {
            std::string docNo = numbered(prefix, i);
            // Erased documents leave gaps below Count, so a number without a section is passed
            // over.
            if (ini.sectionExists(docNo) && ini.readString(docNo, kNameKey) == name) return docNo;
        }
    }
    return {};
}

bool CustomNameExists(const fs::path& caseDir, const std::string& name) {
    return !CustomDocByName(caseDir, name).empty();
}

std::string CustomDocName(const fs::path& caseDir, const std::string& docNo) {
    return customIni(caseDir).readString(docNo, kNameKey);
}

std::string CustomDocFormID(const fs::path& caseDir, const std::string& docNo) {
    return customIni(caseDir).readString(docNo, kFormIDKey);
}

void EraseCustomDoc(const fs::path& caseDir, const std::string& docNo) {
    customIni(caseDir).eraseSection(docNo);
}

bool IsCustomFormID(const fs::path& caseDir, std::string_view formId) {
    if (formId.empty()) return false;
    // Five prefix characters and three digits: ZZZZZ001010101A leads to section ZZZZZ001.
    std::string section(formId.substr(0, 8));
    return customIni(caseDir).readString(section, kFormIDKey) == formId;
}

}  // namespace qs
