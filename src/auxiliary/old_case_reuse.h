// Copies chosen documents of a downloaded old case into the current case.
//
// For each chosen folder of the old case: the new folder in the current case
// is a new custom document of the same name ("ZZZZZ" documents), the next
// copy folder of a document that allows copies, or the DocNo itself. A new
// folder is added to CaseDocNo.dat (an existing one is filled further and
// not listed twice) with the old folder's copies (CaseDocNo_Copies.dat, else
// the record's "DocNo[n]", else 1). The pages are copied under the folder's
// next numbers (a custom document's pages carry its own FormID), every file
// written before Context.dat names it. Only then is the reuse recorded:
// FROM_CASEID in the current case's UseCase.ini, TO_CASEID in the old
// case's, and "Y" in the old case's UseCase.dat, so that a break leaves the
// old document still offered rather than marked as reused without pages.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "auxiliary/old_case_info.h"

namespace qs {

class StoreOps;

struct ReuseOutcome {
    std::vector<std::string> folders;  // the current case's folders filled, in order
    int pages = 0;                     // pages copied
};

ReuseOutcome ReuseOldCaseDocs(StoreOps& store, const std::string& caseId, const std::filesystem::path& oldDir,
                              const OldCaseRecord& record,
                              const std::vector<TOldCaseInfoModel::Choice>& chosen);

}  // namespace qs
