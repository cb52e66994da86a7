#include "store/store_removal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <vector>

#include "store/case_files.h"
#include "store/page_renamer.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/name_resolver.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned long> g_counter{0};

// Flushes a folder so that a rename in it survives a power loss.
void syncFolder(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

bool deleteAside(const fs::path& aside) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(aside, ec);
    if (fs::is_directory(st)) return DeleteTree(aside);
    fs::remove(aside, ec);
    return !fs::exists(fs::symlink_status(aside, ec));
}

// Drops the line of `caseId` from CaseList.dat; the list as it was before
// (empty when the case was not listed).
std::vector<std::string> dropCaseLine(const fs::path& workDir, const std::string& caseId) {
    std::vector<std::string> list = ReadCaseList(workDir);
    std::vector<std::string> kept;
    for (const std::string& id : list)
        if (!sameNameIgnoringCase(id, caseId)) kept.push_back(id);
    if (kept.size() == list.size()) return {};
    WriteCaseList(workDir, kept);
    return list;
}

// The removal leftovers directly inside `dir`.
void collectLeftovers(const fs::path& dir, std::vector<fs::path>& out, std::vector<fs::path>* folders) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (IsRemovalLeftover(name))
            out.push_back(it->path());
        else if (folders && it->is_directory(ec) && !it->is_symlink(ec) && !name.empty() && name[0] != '.')
            folders->push_back(it->path());
    }
}

}  // namespace

bool IsRemovalLeftover(const std::string& name) {
    return name.starts_with(kRemovalPrefix);
}

bool RemoveAside(const fs::path& pathIn, const RenameFn& rename) {
    const fs::path path = pathIn.has_filename() ? pathIn : pathIn.parent_path();
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return true;
    const fs::path parent = path.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path aside = parent / (kRemovalPrefix + path.filename().string() + "~" +
                                         std::to_string(::getpid()) + "-" + std::to_string(g_counter++));
        if (rename(path, aside)) {
            syncFolder(parent);
            return deleteAside(aside);
        }
        if (!fs::exists(fs::symlink_status(aside, ec))) return false;  // not a name clash
    }
    return false;
}

bool RemoveFolderAside(const fs::path& folder) {
    return RemoveAside(folder);
}

void RemoveCaseFolder(const fs::path& workDir, const fs::path& caseDir, const std::string& caseId) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(caseDir, ec)))
        throw Error("cannot remove the case folder " + caseDir.string() + ": it does not exist");
    const std::vector<std::string> before = dropCaseLine(workDir, caseId);
    const fs::path parent = caseDir.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path aside = parent / (kRemovalPrefix + caseDir.filename().string() + "~" +
                                         std::to_string(::getpid()) + "-" + std::to_string(g_counter++));
        if (RenameNoReplace(caseDir, aside)) {
            syncFolder(parent);
            deleteAside(aside);  // what stays is finished by CleanRemovedCases
            return;
        }
        if (!fs::exists(fs::symlink_status(aside, ec))) break;
    }
    if (!before.empty()) WriteCaseList(workDir, before);
    throw Error("cannot remove the case folder " + caseDir.string());
}

void RemoveDeliveredCase(const fs::path& workDir, const fs::path& caseDir, const std::string& caseId) {
    RemoveCaseFolder(workDir, caseDir, caseId);
}

int CleanRemovedCases(const fs::path& workDir) {
    int cleaned = 0;
    std::error_code ec;
    // Leftovers of older versions: ".removed-CASEID" with or without its line.
    std::vector<fs::path> delivered;
    for (fs::directory_iterator it(workDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(kRemovedCasePrefix) && it->is_directory(ec) && !it->is_symlink(ec))
            delivered.push_back(it->path());
    }
    for (const fs::path& dir : delivered) {
        const std::string caseId =
            dir.filename().string().substr(std::char_traits<char>::length(kRemovedCasePrefix));
        try {
            // The list line goes only when no folder of that case came back
            // (a case of the same number scanned again after the crash).
            if (!caseId.empty() && !fs::exists(resolveName(workDir, caseId), ec))
                dropCaseLine(workDir, caseId);
        } catch (const Error&) {
            continue;  // an unreadable list: leave everything for a later start
        }
        DeleteTree(dir);
        ++cleaned;
    }
    // Leftovers of the removal path: in the working directory, in the case
    // folders and in their document folders.
    std::vector<fs::path> leftovers, cases, docs;
    collectLeftovers(workDir, leftovers, &cases);
    for (const fs::path& c : cases) collectLeftovers(c, leftovers, &docs);
    for (const fs::path& d : docs) collectLeftovers(d, leftovers, nullptr);
    for (const fs::path& p : leftovers)
        if (deleteAside(p)) ++cleaned;
    return cleaned;
}

}  // namespace qs
