// The recovery folder as support staff manage it: what each entry holds,
// putting an entry back into a case store, and removing old entries.
//
// Every entry is a case folder as it was when it was moved aside (see
// store/case_recovery.h), with a Recovery.ini beside the case's own files:
//
//   [Recovery]
//   Made=<seconds since 1970, UTC>
//   When=<yyyy-mm-dd hh:mm:ss, local time>
//   Mode=<FMode of the session>
//   CaseID=<case number>
//   Pages=<pages nobody had delivered>
//   Reason=<replaced | session-ended | left-over>
//   From=<the working directory it came from>
//
// Entries made before the file existed are described from their folder
// name (<yyyymmdd_hhmmss>_<case number>[_n]) and their files.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace qs {

struct RecoveryInfo {
    std::time_t made = 0;
    std::string mode;
    std::string caseId;
    int pages = 0;
    std::string reason;
    std::string from;
};

struct RecoveryEntry {
    std::string id;  // the entry's folder name
    std::filesystem::path dir;
    RecoveryInfo info;
    std::uintmax_t bytes = 0;  // every file of the entry
};

// Writes (atomically) the entry's Recovery.ini. Throws qs::Error.
void WriteRecoveryInfo(const std::filesystem::path& entryDir, const RecoveryInfo& info);
// The entry's description: from its Recovery.ini, else from its folder name,
// its files and its folder's time.
RecoveryInfo ReadRecoveryInfo(const std::filesystem::path& entryDir);

// The entries of a recovery folder, oldest first (empty when the folder is
// missing). Hidden folders (a restore or purge under way) are left out.
std::vector<RecoveryEntry> ListRecoveryEntries(const std::filesystem::path& recoveryFolder);

// "yyyy-mm-dd hh:mm:ss" in local time.
std::string RecoveryTimeText(std::time_t when);

// Puts the entry `id` back into the case store `workDir` as the case it was:
// its folder copied (same bytes) under a hidden name, renamed to the case
// number, the case added to CaseList.dat, then the entry removed. Throws
// qs::Error (nothing changed in the store) when the entry does not exist or
// the store already holds a case of that number. Returns the case folder.
std::filesystem::path RestoreRecoveryEntry(const std::filesystem::path& recoveryFolder, const std::string& id,
                                           const std::filesystem::path& workDir);

// Removes the entries made more than `days` days before `now`. Returns the
// ids removed.
std::vector<std::string> PurgeRecoveryEntries(const std::filesystem::path& recoveryFolder, int days,
                                              std::time_t now = std::time(nullptr));

}  // namespace qs
