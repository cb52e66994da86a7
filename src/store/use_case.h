// Links of a case's document folders to other cases, in Case/UseCase.ini,
// one section per document folder:
//
//   [DocFolder]
//   FROM_CASEID=<case the document was taken from>
//   TO_CASEID=<case the document was copied to>
#pragma once

#include <filesystem>
#include <string>

namespace qs {

inline constexpr char kUseCaseFile[] = "UseCase.ini";

enum class UseCaseLink { From, To };

// The linked case, empty when there is none.
std::string ReadUseCaseLink(UseCaseLink kind, const std::filesystem::path& caseDir,
                            const std::string& docFolder);
// Writes both keys of the folder's section.
void WriteUseCaseLink(const std::filesystem::path& caseDir, const std::string& toCase,
                      const std::string& fromCase, const std::string& docFolder);
// Erases the folder's section (when the folder is deleted).
void EraseUseCaseLink(const std::filesystem::path& caseDir, const std::string& docFolder);

}  // namespace qs
