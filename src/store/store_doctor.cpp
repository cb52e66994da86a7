#include "store/store_doctor.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "settings/integer_text.h"
#include "store/case_files.h"
#include "store/case_removal.h"
#include "store/page_renamer.h"
#include "store/store_removal.h"
#include "store/upload_marker.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/list_file.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"
#include "support/text.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

bool isHidden(const std::string& name) {
    return !name.empty() && name[0] == '.';
}

// Image files are pages; lists, settings and journals are not.
bool hasPageExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = AsciiLowered(name.substr(dot));
    return ext == ".tif" || ext == ".tiff" || ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

bool isAttachFolder(const std::string& name) {
    const std::string l = AsciiLowered(name);
    return l == "attach" || l == "s_attach";
}

// Sub-folders of a case that hold no document copy.
bool isPackageFolder(const std::string& name) {
    const std::string l = AsciiLowered(name);
    return l == AsciiLowered(kDownloadFolder) || l == AsciiLowered(kUploadFolder);
}

struct Entry {
    std::string name;
    bool folder = false;
};

std::vector<Entry> listFolder(const fs::path& dir) {
    std::vector<Entry> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        const fs::file_status st = it->symlink_status(typeEc);
        if (typeEc) continue;
        if (fs::is_directory(st))
            out.push_back({it->path().filename().string(), true});
        else if (fs::is_regular_file(st))
            out.push_back({it->path().filename().string(), false});
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

// Folder entries by exact and by folded name.
struct Names {
    std::set<std::string> exact;
    std::map<std::string, std::string> folded;
    explicit Names(const std::vector<Entry>& entries, bool folders) {
        for (const Entry& e : entries) {
            if (e.folder != folders) continue;
            exact.insert(e.name);
            folded.emplace(AsciiLowered(e.name), e.name);
        }
    }
    const std::string* find(const std::string& name) const {
        auto e = exact.find(name);
        if (e != exact.end()) return &*e;
        auto f = folded.find(AsciiLowered(name));
        return f == folded.end() ? nullptr : &f->second;
    }
};

class Doctor {
  public:
    Doctor(fs::path workDir, bool repair) : workDir_(std::move(workDir)), repair_(repair) {}

    StoreDoctorReport Run() {
        std::vector<std::string> caseFolders;
        std::vector<size_t> delivered;
        for (const Entry& e : listFolder(workDir_)) {
            if (leftover(workDir_, e)) continue;
            if (e.folder && e.name.starts_with(kRemovedCasePrefix)) {
                const std::string caseId = e.name.substr(std::char_traits<char>::length(kRemovedCasePrefix));
                deliveredIds_.insert(AsciiLowered(caseId));
                delivered.push_back(addIndex(StoreIssue::DeliveredLeftover, workDir_ / e.name, caseId));
                continue;
            }
            if (e.folder && !isHidden(e.name)) caseFolders.push_back(e.name);
        }
        if (repair_ && !delivered.empty()) {
            // The submission's own clean-up: the list line goes unless a
            // folder of that case came back, then the renamed folder.
            std::string note = "removal finished";
            try {
                CleanRemovedCases(workDir_);
            } catch (const std::exception& e) {
                note = std::string("not repaired: ") + e.what();
            }
            for (size_t i : delivered) {
                StoreFinding& f = report_.findings[i];
                std::error_code ec;
                f.repaired = !fs::exists(f.path, ec);
                f.note = f.repaired ? note : "not removed";
            }
        }
        for (const std::string& name : caseFolders) caseFolder(workDir_ / name);
        caseList(caseFolders);
        return std::move(report_);
    }

  private:
    // Rewrites one list to repair the findings `changes` and marks each as
    // repaired with the note `noteOf` gives it, or as not repaired with the
    // reason the rewrite failed.
    template <typename Write, typename NoteOf>
    void repairList(const std::vector<size_t>& changes, Write write, NoteOf noteOf) {
        std::string failure;
        try {
            write();
        } catch (const std::exception& e) {
            failure = std::string("not repaired: ") + e.what();
        }
        for (size_t i : changes) {
            StoreFinding& f = report_.findings[i];
            f.repaired = failure.empty();
            f.note = failure.empty() ? noteOf(i, f) : failure;
        }
    }

    StoreFinding& add(StoreIssue issue, const fs::path& path, std::string detail = {}) {
        report_.findings.push_back({issue, path, std::move(detail), false, {}});
        return report_.findings.back();
    }

    size_t addIndex(StoreIssue issue, const fs::path& path, std::string detail = {}) {
        add(issue, path, std::move(detail));
        return report_.findings.size() - 1;
    }

    template <typename F>
    void attempt(StoreFinding& f, F&& action) {
        if (!repair_) return;
        try {
            f.note = action();
            f.repaired = !f.note.starts_with("not ");
        } catch (const std::exception& e) {
            f.note = std::string("not repaired: ") + e.what();
        }
    }

    // Temporary files and half-removed folders; true when `e` is one.
    bool leftover(const fs::path& dir, const Entry& e) {
        if (!e.folder && isAtomicTempName(e.name)) {
            StoreFinding& f = add(StoreIssue::TempFile, dir / e.name);
            attempt(f, [&] {
                std::error_code ec;
                fs::remove(dir / e.name, ec);
                return ec ? "not deleted: " + ec.message() : std::string("deleted");
            });
            return true;
        }
        if (IsRemovalLeftover(e.name)) {
            StoreFinding& f = add(StoreIssue::RemovalLeftover, dir / e.name);
            attempt(f, [&] {
                std::error_code ec;
                const bool gone = e.folder ? DeleteTree(dir / e.name) : fs::remove(dir / e.name, ec);
                return gone ? std::string("removal finished") : std::string("not removed");
            });
            return true;
        }
        return false;
    }

    void caseList(const std::vector<std::string>& caseFolders) {
        const fs::path file = workDir_ / kCaseListFile;
        std::vector<std::string> lines;
        try {
            lines = readList(resolveName(workDir_, kCaseListFile));
        } catch (const Error& e) {
            add(StoreIssue::CaseLineWithoutFolder, file, e.what());
            return;
        }
        std::vector<Entry> entries;
        for (const std::string& c : caseFolders) entries.push_back({c, true});
        const Names names(entries, true);

        std::vector<std::string> kept;
        std::set<std::string> seen;   // folded folder names
        std::vector<size_t> changes;  // indexes: findings may still grow
        for (const std::string& line : lines) {
            const std::string* folder = isSafeNameComponent(line) ? names.find(line) : nullptr;
            if (folder == nullptr && deliveredIds_.count(AsciiLowered(line)) && !repair_) {
                kept.push_back(line);  // part of the delivered case's leftover
                continue;
            }
            if (folder == nullptr) {
                changes.push_back(addIndex(StoreIssue::CaseLineWithoutFolder, file, line));
                continue;
            }
            if (!seen.insert(AsciiLowered(*folder)).second) {
                changes.push_back(addIndex(StoreIssue::CaseListedTwice, file, line));
                continue;
            }
            kept.push_back(line);
        }
        std::set<size_t> emptied;  // findings whose folder was empty and went
        for (const std::string& c : caseFolders) {
            if (seen.count(AsciiLowered(c))) continue;
            changes.push_back(addIndex(StoreIssue::CaseFolderUnlisted, workDir_ / c));
            // A case folder a crash left with nothing in it (or only the
            // temporary files removed above) is not listed: the tree build
            // would remove it and leave a line without a folder.
            std::error_code ec;
            if (repair_ && fs::is_empty(workDir_ / c, ec) && fs::remove(workDir_ / c, ec)) {
                emptied.insert(changes.back());
                continue;
            }
            kept.push_back(c);
        }
        if (changes.empty() || !repair_) return;
        repairList(
            changes, [&] { WriteCaseList(workDir_, kept); },
            [&](size_t i, const StoreFinding& f) -> std::string {
                if (f.issue == StoreIssue::CaseFolderUnlisted)
                    return emptied.count(i) ? "empty folder removed" : "listed";
                return "line removed";
            });
    }

    void caseFolder(const fs::path& caseDir) {
        if (const std::optional<UploadMarker> marker = ReadUploadMarker(caseDir)) {
            StoreFinding& f = add(StoreIssue::UploadUnanswered, caseDir / kUploadMarkerFile,
                                  marker->sentAt.empty() ? std::string() : "sent " + marker->sentAt);
            if (repair_)
                f.note = "not repaired: left for the control's start-up, which asks the case service";
        }
        std::vector<std::string> subfolders;
        for (const Entry& e : listFolder(caseDir)) {
            if (leftover(caseDir, e)) continue;
            if (e.folder && !isHidden(e.name)) subfolders.push_back(e.name);
        }
        std::vector<Entry> folderEntries;
        for (const std::string& s : subfolders) folderEntries.push_back({s, true});
        const Names names(folderEntries, true);

        // The document list and its copies, read as plain lines: a damaged
        // copies file is a finding here, not an error.
        const fs::path docFile = caseDir / kCaseDocNoFile;
        std::vector<std::string> docs, copies;
        bool hasCopies = false;
        try {
            docs = readList(resolveName(caseDir, kCaseDocNoFile));
            hasCopies = HasCaseDocCopies(caseDir);
            if (hasCopies) copies = readList(resolveName(caseDir, kCaseDocCopiesFile));
        } catch (const Error& e) {
            add(StoreIssue::CopiesLines, docFile, e.what());
            return;
        }
        std::vector<int> copyCounts;
        bool badCopies = hasCopies && copies.size() < docs.size();
        for (size_t i = 0; i < docs.size(); ++i) {
            std::optional<int> n = i < copies.size() ? ParseIntegerText(copies[i]) : std::nullopt;
            if (hasCopies && i < copies.size() && !n) badCopies = true;
            copyCounts.push_back(n ? *n : 1);
        }
        std::vector<size_t> changes;  // indexes: findings may still grow
        if (badCopies)
            changes.push_back(addIndex(
                StoreIssue::CopiesLines, caseDir / kCaseDocCopiesFile,
                std::to_string(copies.size()) + " lines for " + std::to_string(docs.size()) + " folders"));

        std::vector<CaseDocEntry> kept;
        std::set<std::string> listed;  // folded
        std::vector<fs::path> pageFolders;
        for (size_t i = 0; i < docs.size(); ++i) {
            const std::string* folder = isSafeNameComponent(docs[i]) ? names.find(docs[i]) : nullptr;
            if (folder == nullptr) {
                changes.push_back(addIndex(StoreIssue::DocLineWithoutFolder, docFile, docs[i]));
                continue;
            }
            kept.push_back({docs[i], copyCounts[i]});
            if (listed.insert(AsciiLowered(*folder)).second) pageFolders.push_back(caseDir / *folder);
        }
        for (const std::string& s : subfolders) {
            if (listed.count(AsciiLowered(s)) || isPackageFolder(s)) continue;
            if (isAttachFolder(s)) {
                pageFolders.push_back(caseDir / s);
                continue;
            }
            if (!holdsPages(caseDir / s)) continue;
            changes.push_back(addIndex(StoreIssue::DocFolderUnlisted, caseDir / s));
            kept.push_back({s, 1});
            pageFolders.push_back(caseDir / s);
        }
        for (const fs::path& dir : pageFolders) pageFolder(dir);

        if (changes.empty() || !repair_) return;
        repairList(
            changes, [&] { WriteCaseDocList(caseDir, kept); },
            [](size_t, const StoreFinding& f) -> std::string {
                if (f.issue == StoreIssue::DocFolderUnlisted) return "listed with 1 copy";
                if (f.issue == StoreIssue::CopiesLines) return "copies rewritten (1 where missing)";
                return "line removed";
            });
    }

    static bool holdsPages(const fs::path& dir) {
        for (const Entry& e : listFolder(dir))
            if (!e.folder &&
                (hasPageExtension(e.name) || AsciiLowered(e.name) == AsciiLowered(kPageListFile)))
                return true;
        return false;
    }

    void pageFolder(const fs::path& dir) {
        std::vector<Entry> entries;
        for (const Entry& e : listFolder(dir))
            if (!leftover(dir, e)) entries.push_back(e);

        const Names files(entries, false);
        if (files.find(kRenameJournalFile)) {
            StoreFinding& f = add(StoreIssue::RenameJournal, dir / kRenameJournalFile);
            if (!repair_) return;  // the lines are settled by the recovery
            attempt(f, [&] {
                return RecoverPageRenames(dir) ? std::string("renames finished or undone")
                                               : std::string("not recovered: journal unreadable");
            });
            entries.clear();
            for (const Entry& e : listFolder(dir))
                if (!e.folder && !isAtomicTempName(e.name)) entries.push_back(e);
        }

        std::vector<std::string> lines;
        try {
            lines = readList(resolveName(dir, kPageListFile));
        } catch (const Error& e) {
            add(StoreIssue::ListedPageMissing, dir / kPageListFile, e.what());
            return;
        }
        bool listChanged = false;

        // "@" names a reorder left: back to their own names where free. The
        // examination counts them as they will be after the repair.
        for (Entry& e : entries) {
            if (e.folder || e.name.empty() || e.name[0] != '@' || !hasPageExtension(e.name)) continue;
            StoreFinding& f = add(StoreIssue::ReorderName, dir / e.name);
            const std::string plain = e.name.substr(e.name.find_first_not_of('@'));
            if (!isSafeNameComponent(plain) || Names(entries, false).find(plain)) {
                if (repair_) f.note = "not renamed: \"" + plain + "\" is taken";
                continue;
            }
            if (!repair_) {
                e.name = plain;
                continue;
            }
            if (!RenameNoReplace(dir / e.name, dir / plain)) {
                f.note = "not renamed: the rename failed";
                continue;
            }
            for (std::string& line : lines)
                if (line == e.name) line = plain, listChanged = true;
            e.name = plain;
            f.repaired = true;
            f.note = "renamed to " + plain;
        }

        const Names onDisk(entries, false);
        std::vector<std::string> kept;
        std::set<std::string> named;  // folded names of the files the list names
        std::vector<size_t> changes;  // indexes: findings may still grow
        for (const std::string& line : lines) {
            const std::string* file = isSafeNameComponent(line) ? onDisk.find(line) : nullptr;
            if (file == nullptr) {
                changes.push_back(addIndex(StoreIssue::ListedPageMissing, dir / line));
                continue;
            }
            if (!named.insert(AsciiLowered(*file)).second) {
                changes.push_back(addIndex(StoreIssue::PageListedTwice, dir / line));
                continue;
            }
            kept.push_back(line);
        }
        for (const Entry& e : entries) {
            if (e.folder || isHidden(e.name) || !hasPageExtension(e.name) ||
                named.count(AsciiLowered(e.name)))
                continue;
            changes.push_back(addIndex(StoreIssue::UnlistedPage, dir / e.name));
            kept.push_back(e.name);
        }
        if ((changes.empty() && !listChanged) || !repair_) return;
        repairList(
            changes, [&] { WritePageList(dir, kept); },
            [](size_t, const StoreFinding& f) -> std::string {
                if (f.issue == StoreIssue::UnlistedPage) return "listed at the end of its folder";
                if (f.issue == StoreIssue::ListedPageMissing) return "unlisted: the page is lost";
                return "second line removed";
            });
    }

    fs::path workDir_;
    bool repair_;
    StoreDoctorReport report_;
    std::set<std::string> deliveredIds_;  // folded case numbers of ".removed-" folders
};

}  // namespace

std::string IssueName(StoreIssue issue) {
    switch (issue) {
        case StoreIssue::ListedPageMissing:
            return "listed page missing";
        case StoreIssue::PageListedTwice:
            return "page listed twice";
        case StoreIssue::UnlistedPage:
            return "unlisted page file";
        case StoreIssue::ReorderName:
            return "page left under an \"@\" name";
        case StoreIssue::RenameJournal:
            return "interrupted renaming";
        case StoreIssue::TempFile:
            return "temporary file of an atomic write";
        case StoreIssue::CaseFolderUnlisted:
            return "case folder missing from CaseList.dat";
        case StoreIssue::CaseLineWithoutFolder:
            return "CaseList.dat line without folder";
        case StoreIssue::CaseListedTwice:
            return "case listed twice in CaseList.dat";
        case StoreIssue::DocFolderUnlisted:
            return "document folder missing from CaseDocNo.dat";
        case StoreIssue::DocLineWithoutFolder:
            return "CaseDocNo.dat line without folder";
        case StoreIssue::CopiesLines:
            return "copies lines do not match CaseDocNo.dat";
        case StoreIssue::RemovalLeftover:
            return "folder left by an interrupted removal";
        case StoreIssue::DeliveredLeftover:
            return "delivered case not yet removed";
        case StoreIssue::UploadUnanswered:
            return "upload without its answer";
    }
    return "?";
}

bool StoreFinding::IsDamage() const {
    switch (issue) {
        case StoreIssue::ListedPageMissing:
        case StoreIssue::PageListedTwice:
        case StoreIssue::CaseLineWithoutFolder:
        case StoreIssue::CopiesLines:
            return true;
        default:
            return false;
    }
}

std::string StoreFinding::Line() const {
    std::string out = IssueName(issue) + ": " + path.string();
    if (!detail.empty()) out += " [" + detail + "]";
    if (!note.empty()) out += " -> " + note;
    return out;
}

int StoreDoctorReport::Damage() const {
    return static_cast<int>(
        std::count_if(findings.begin(), findings.end(), [](const StoreFinding& f) { return f.IsDamage(); }));
}

int StoreDoctorReport::Count(StoreIssue issue) const {
    return static_cast<int>(std::count_if(findings.begin(), findings.end(),
                                          [&](const StoreFinding& f) { return f.issue == issue; }));
}

StoreDoctorReport ExamineStore(const fs::path& workDir) {
    return Doctor(workDir, false).Run();
}

StoreDoctorReport RepairStore(const fs::path& workDir) {
    return Doctor(workDir, true).Run();
}

}  // namespace qs
