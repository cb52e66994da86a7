/*
 * Describes, lists, restores and purges the case folders kept in a recovery folder, working on the
 * file system with no state held between calls. Listing reads each entry through ReadRecoveryInfo,
 * which prefers the entry's info file and falls back to its folder name, its time and its pages.
 * Purging walks that list and judges age by the same time stamp. Restoring copies an entry into
 * the store, lists the case and deletes the entry last, so until then the entry still holds the
 * pages.
 */
#include "store/recovery_folder.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <system_error>

#include "store/case_files.h"
#include "store/case_recovery.h"
#include "store/work_dir.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/safe_name.h"
#include "support/text.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// The name built from this and the case number is the same on every attempt, so a new restore
// finds and clears what a crashed one left in the store.
constexpr char kRestorePrefix[] = ".restoring-";
constexpr long kSecondsPerDay = 24L * 60 * 60;

// The first matching line wins. The key is compared together with its "=", so a longer key with
// the same beginning does not match. A missing key and an empty value both give an empty string.
std::string field(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return {};
}

// False for an empty string, which keeps a missing Made or Pages value away from the number
// conversions.
bool allDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// "<yyyymmdd_hhmmss>_<case>[_n]": the time and the case number.
bool parseEntryName(const std::string& name, std::time_t& made, std::string& caseId) {
    // Seventeen is the 15-character time, an underscore and at least one character of case number.
    // For "20240305_141530_A12_2" the case id comes out as "A12_2"; the caller deals with the
    // trailing "_2".
    if (name.size() < 17 || name[8] != '_' || name[15] != '_') return false;
    if (!allDigits(name.substr(0, 8)) || !allDigits(name.substr(9, 6))) return false;
    std::tm tm{};
    tm.tm_year = std::stoi(name.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(name.substr(4, 2)) - 1;
    tm.tm_mday = std::stoi(name.substr(6, 2));
    tm.tm_hour = std::stoi(name.substr(9, 2));
    tm.tm_min = std::stoi(name.substr(11, 2));
    tm.tm_sec = std::stoi(name.substr(13, 2));
    // mktime reads the fields as local time, and -1 makes it work out itself whether daylight
    // saving applied.
    tm.tm_isdst = -1;
    made = std::mktime(&tm);
    caseId = name.substr(16);
    return true;
}

std::uintmax_t bytesBelow(const fs::path& dir) {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code fileError;
        if (it->is_regular_file(fileError)) total += it->file_size(fileError);
    }
    return total;
}

}  // namespace

std::string RecoveryTimeText(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

void WriteRecoveryInfo(const fs::path& entryDir, const RecoveryInfo& info) {
    std::string text = "[Recovery]\r\n";
    text += "Made=" + std::to_string(static_cast<long long>(info.made)) + "\r\n";
    text += "When=" + RecoveryTimeText(info.made) + "\r\n";
    text += "Mode=" + info.mode + "\r\n";
    text += "CaseID=" + info.caseId + "\r\n";
    text += "Pages=" + std::to_string(info.pages) + "\r\n";
    text += "Reason=" + info.reason + "\r\n";
    text += "From=" + info.from + "\r\n";
    writeFileAtomic(entryDir / kRecoveryInfoFile, text);
}

RecoveryInfo ReadRecoveryInfo(const fs::path& entryDir) {
    RecoveryInfo info;
    std::string text;
    if (readFileBytes(entryDir / kRecoveryInfoFile, text)) {
        const std::string made = field(text, "Made");
        if (allDigits(made)) info.made = static_cast<std::time_t>(std::stoll(made));
        info.mode = field(text, "Mode");
        info.caseId = field(text, "CaseID");
        const std::string pages = field(text, "Pages");
        // Eight digits at most, 99999999, fit an int, so stoi cannot overflow.
        if (allDigits(pages) && pages.size() < 9) info.pages = std::stoi(pages);
        info.reason = field(text, "Reason");
        info.from = field(text, "From");
        // Without both a time and a case number the description is completed below; mode, reason
        // and from keep what the file gave, while made and pages are set anew.
        if (info.made != 0 && !info.caseId.empty()) return info;
    }
    // An entry without its description: what its name and files tell.
    const std::string name = entryDir.filename().string();
    std::string caseId;
    if (!parseEntryName(name, info.made, caseId)) {
        std::error_code ec;
        const auto written = fs::last_write_time(entryDir, ec);
        info.made = ec ? 0
                       : std::chrono::system_clock::to_time_t(
                             std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                                 std::chrono::file_clock::to_sys(written)));
        caseId = name;
    }
    // "_n" told apart two entries of one case made in the same second.
    const std::size_t under = caseId.rfind('_');
    if (under != std::string::npos && under > 0 && allDigits(caseId.substr(under + 1)) &&
        !fs::exists(entryDir.parent_path() / caseId.substr(0, under)))
        caseId = caseId.substr(0, under);
    if (info.caseId.empty()) info.caseId = caseId;
    if (info.reason.empty()) info.reason = kRecoveryReplaced;
    info.pages = UndeliveredPageCount(entryDir);
    return info;
}

std::vector<RecoveryEntry> ListRecoveryEntries(const fs::path& recoveryFolder) {
    std::vector<RecoveryEntry> entries;
    std::error_code ec;
    for (auto it = fs::directory_iterator(recoveryFolder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code entryError;
        const std::string name = it->path().filename().string();
        if (!it->is_directory(entryError) || name.empty() || name[0] == '.') continue;
        RecoveryEntry e;
        e.id = name;
        e.dir = it->path();
        e.info = ReadRecoveryInfo(e.dir);
        e.bytes = bytesBelow(e.dir);
        entries.push_back(std::move(e));
    }
    // Entries of the same second are ordered by id, so the listing does not depend on directory
    // order.
    std::sort(entries.begin(), entries.end(), [](const RecoveryEntry& a, const RecoveryEntry& b) {
        return a.info.made != b.info.made ? a.info.made < b.info.made : a.id < b.id;
    });
    return entries;
}

fs::path RestoreRecoveryEntry(const fs::path& recoveryFolder, const std::string& id,
                              const fs::path& workDir) {
    // The id becomes a path component here, and later the folder that is deleted, so it must name
    // one folder directly below recoveryFolder.
    requireSafeNameComponent(id, "recovery entry");
    const fs::path entry = recoveryFolder / id;
    std::error_code ec;
    if (!fs::is_directory(entry, ec))
        throw Error("no recovery entry \"" + id + "\" in " + recoveryFolder.string());
    if (!fs::is_directory(workDir, ec)) throw Error(workDir.string() + " is not a folder");
    const RecoveryInfo info = ReadRecoveryInfo(entry);
    requireSafeNameComponent(info.caseId, "case number");
    const fs::path target = CaseDirOf(workDir, info.caseId);
    const std::vector<std::string> listed = ReadCaseList(workDir);
    // Listed numbers are compared without regard to ASCII letter case, and a list line counts even
    // when its folder is gone.
    const bool isListed = std::any_of(listed.begin(), listed.end(), [&](const std::string& c) {
        return AsciiLowered(c) == AsciiLowered(info.caseId);
    });
    if (fs::exists(target, ec) || isListed)
        throw Error("the store " + workDir.string() + " already holds case \"" + info.caseId +
                    "\"; it is not overwritten");

    // A copy under a hidden name first: a crash leaves the entry whole and at
    // most a hidden folder no list names.
    const fs::path incoming = workDir / (std::string(kRestorePrefix) + info.caseId);
    DeleteTree(incoming);
    fs::copy(entry, incoming, fs::copy_options::recursive, ec);
    if (ec) {
        DeleteTree(incoming);
        throw Error("recovery entry \"" + id + "\" cannot be copied to " + workDir.string() + ": " +
                    ec.message());
    }
    // Taken out while the copy is still hidden, since the description belongs to the entry and not
    // to the case.
    fs::remove(incoming / kRecoveryInfoFile, ec);
    fs::rename(incoming, target, ec);
    if (ec) {
        DeleteTree(incoming);
        throw Error("recovery entry \"" + id + "\" cannot become " + target.string() + ": " + ec.message());
    }
    // Listed only after the folder has its final name: a crash in between leaves a folder without
    // a line, not a line without a folder. The entry goes last, once folder and list are both in
    // place.
    std::vector<std::string> cases = listed;
    cases.push_back(info.caseId);
    WriteCaseList(workDir, cases);
    DeleteTree(entry);
    return target;
}

std::vector<std::string> PurgeRecoveryEntries(const fs::path& recoveryFolder, int days, std::time_t now) {
    std::vector<std::string> removed;
    // With days = 30 the limit is 2592000 seconds before now; an entry made exactly at the limit
    // stays.
    const std::time_t limit = now - static_cast<std::time_t>(days) * kSecondsPerDay;
    for (const RecoveryEntry& e : ListRecoveryEntries(recoveryFolder)) {
        if (e.info.made == 0 || e.info.made >= limit) continue;  // unknown age: kept
        if (DeleteTree(e.dir)) removed.push_back(e.id);
    }
    return removed;
}

}  // namespace qs
