/*
 * Each function opens the INI file in the case folder anew and works on the section named after
 * the document folder.
 */
#include "store/use_case.h"

#include "support/ini_file.h"

namespace qs {

std::string ReadUseCaseLink(UseCaseLink kind, const std::filesystem::path& caseDir,
                            const std::string& docFolder) {
    return IniFile(caseDir / kUseCaseFile)
        .readString(docFolder, kind == UseCaseLink::From ? "FROM_CASEID" : "TO_CASEID");
}

void WriteUseCaseLink(const std::filesystem::path& caseDir, const std::string& toCase,
                      const std::string& fromCase, const std::string& docFolder) {
    IniFile ini(caseDir / kUseCaseFile);
    // Both keys are set on every call, so a caller changing one direction must pass the other's
    // current value too.
    ini.writeString(docFolder, "FROM_CASEID", fromCase);
    ini.writeString(docFolder, "TO_CASEID", toCase);
}

void EraseUseCaseLink(const std::filesystem::path& caseDir, const std::string& docFolder) {
    IniFile(caseDir / kUseCaseFile).eraseSection(docFolder);
}

}  // namespace qs
