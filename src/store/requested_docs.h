// Preparing a downloaded case for the session: an old form renamed to its
// successor, the paper copies the page asked for, and the documents the page
// wants in the case created when they are missing.
//
// The page's lists come from the session parameters: FC_DocNoList (DocNos,
// TAB-separated, one entry per copy wanted) and FC_DocNameList (custom
// document names, likewise). Empty entries (a trailing TAB) are ignored.
#pragma once

#include <string>
#include <vector>

#include "store/store_ops.h"

namespace qs {

// The FormIDs of an old VOD case that the start-up renames.
inline constexpr const char* kOldVodFormID = "10000001011112A";
inline constexpr const char* kNewVodFormID = "11000001011112A";

// The non-empty entries of a TAB-separated list, in order.
std::vector<std::string> SplitTabList(const std::string& list);

// Every page of `oldFormId` in the folders of the case's CaseDocNo.dat gets
// `newFormId` in its name (file and list line, renamed as one batch per
// folder); a folder whose base DocNo is the old form's DocNo is renamed to
// the new DocNo (its CaseDocNo.dat line with it). A folder whose new name is
// already taken keeps its name (logged), so no pages are mixed or lost.
void RenameOldForm(StoreOps& store, const std::string& caseId, const std::string& oldFormId,
                   const std::string& newFormId);

// Rewrites CaseDocNo_Copies.dat: every folder 0 copies, except a folder whose
// base DocNo is listed in FC_DocNoList k times (k copies) or whose custom
// document name is listed in FC_DocNameList k times (k copies).
void ApplyRequestedCopies(StoreOps& store, const std::string& caseId);

// Creates the documents of FC_DocNoList and FC_DocNameList that the case
// lacks: a further copy folder of a divided document for each repeated entry
// beyond the copies the case has, the folder of a non-divided document with
// as many copies as it is listed, a custom document for each new name.
void PrepareRequestedDocs(StoreOps& store, const std::string& caseId);

}  // namespace qs
