#include "store/page_renamer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "store/case_files.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/list_file.h"
#include "support/safe_name.h"
#include "support/text.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

bool entryExists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// The names in a folder: exact spelling and a case-insensitive index.
struct FolderNames {
    std::unordered_set<std::string> exact;
    std::unordered_map<std::string, std::string> folded;  // lower → first name seen

    explicit FolderNames(const fs::path& folder) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            folded.emplace(AsciiLowered(name), name);
            exact.insert(std::move(name));
        }
    }
    // The file a list line names: exact first, then without regard to case.
    const std::string* find(const std::string& name) const {
        auto e = exact.find(name);
        if (e != exact.end()) return &*e;
        auto f = folded.find(AsciiLowered(name));
        return f == folded.end() ? nullptr : &f->second;
    }
    bool taken(const std::string& name) const { return folded.count(AsciiLowered(name)) > 0; }
};

struct JournalEntry {
    std::string from, temp, to;  // temp empty: the page keeps its name
};

fs::path journalPath(const fs::path& folder) {
    return folder / kRenameJournalFile;
}

void writeJournal(const fs::path& folder, int phase, const std::vector<JournalEntry>& entries) {
    std::string text = "phase=" + std::to_string(phase) + "\n";
    for (const JournalEntry& e : entries) text += e.from + "\t" + e.temp + "\t" + e.to + "\n";
    writeFileAtomic(journalPath(folder), text);
}

// False when the journal is missing or not one this code wrote.
bool readJournal(const fs::path& folder, int& phase, std::vector<JournalEntry>& entries) {
    std::string bytes;
    if (!readFileBytes(journalPath(folder), bytes)) return false;
    std::vector<std::string> lines = splitLines(bytes);
    if (lines.empty() || (lines[0] != "phase=1" && lines[0] != "phase=2")) return false;
    phase = lines[0].back() - '0';
    entries.clear();
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        size_t t1 = l.find('\t');
        size_t t2 = t1 == std::string::npos ? t1 : l.find('\t', t1 + 1);
        if (t2 == std::string::npos) return false;
        JournalEntry e{l.substr(0, t1), l.substr(t1 + 1, t2 - t1 - 1), l.substr(t2 + 1)};
        for (const std::string* n : {&e.from, &e.to})
            if (!isSafeNameComponent(*n)) return false;
        if (!e.temp.empty() && !isSafeNameComponent(e.temp)) return false;
        entries.push_back(std::move(e));
    }
    return true;
}

void removeJournal(const fs::path& folder) {
    std::error_code ec;
    fs::remove(journalPath(folder), ec);
}

// The old list with each moved page named where it is now (`now` maps the
// folded old name to the current one; list lines may differ in letter case
// from the names on disk).
std::vector<std::string> relabel(const std::vector<std::string>& list,
                                 const std::unordered_map<std::string, std::string>& now) {
    std::vector<std::string> out = list;
    for (std::string& line : out) {
        auto it = now.find(AsciiLowered(line));
        if (it != now.end()) line = it->second;
    }
    return out;
}

}  // namespace

bool RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: check, then rename (one thread
    // works on the store, so nothing comes in between).
    if (entryExists(to)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::vector<std::string> ListedPagesOnDisk(const fs::path& folder, const std::vector<std::string>& lines,
                                           std::vector<std::string>* missing) {
    FolderNames names(folder);
    std::vector<std::string> present;
    present.reserve(lines.size());
    for (const std::string& line : lines) {
        const std::string* onDisk = isSafeNameComponent(line) ? names.find(line) : nullptr;
        if (onDisk)
            present.push_back(*onDisk);
        else if (missing)
            missing->push_back(line);
    }
    return present;
}

RenameOutcome RenameListedPages(const fs::path& folder, const std::vector<std::string>& currentList,
                                const std::vector<PageMove>& moves, const RenameFn& renameFn) {
    RenameOutcome out;
    out.pages = currentList;
    auto refuse = [&](std::string why) {
        out.ok = false;
        out.error = std::move(why);
        return out;
    };

    // 1. Check the whole plan before touching anything.
    FolderNames names(folder);
    std::unordered_set<std::string> sources, targets;  // folded
    for (const PageMove& m : moves) {
        for (const std::string* n : {&m.from, &m.to})
            if (!isSafeNameComponent(*n)) return refuse("page name \"" + *n + "\" is not a valid name");
        if (!names.exact.count(m.from)) return refuse("page \"" + m.from + "\" is not in the folder");
        if (!sources.insert(AsciiLowered(m.from)).second)
            return refuse("page \"" + m.from + "\" is listed twice");
        if (!targets.insert(AsciiLowered(m.to)).second)
            return refuse("two pages would be named \"" + m.to + "\"");
    }
    std::vector<JournalEntry> entries;
    entries.reserve(moves.size());
    std::unordered_set<std::string> moving;  // folded names the batch vacates
    for (const PageMove& m : moves) {
        entries.push_back({m.from, "", m.to});
        if (m.from != m.to) moving.insert(AsciiLowered(m.from));
    }
    for (const PageMove& m : moves) {
        if (m.from == m.to) continue;
        if (names.taken(m.to) && !moving.count(AsciiLowered(m.to)))
            return refuse("\"" + m.to + "\" already exists in the folder");
    }
    // Temporary names: "@" + new name, with more "@" while any of them is taken.
    std::string prefix = "@";
    for (bool clash = true; clash;) {
        clash = false;
        for (const JournalEntry& e : entries)
            if (e.from != e.to && names.taken(prefix + e.to)) clash = true;
        if (clash) prefix += "@";
    }
    size_t moveCount = 0;
    for (JournalEntry& e : entries)
        if (e.from != e.to) {
            e.temp = prefix + e.to;
            ++moveCount;
        }

    std::vector<std::string> newList;
    newList.reserve(moves.size());
    for (const PageMove& m : moves) newList.push_back(m.to);
    if (moveCount == 0) {
        if (newList != currentList) WritePageList(folder, newList);
        out.pages = std::move(newList);
        return out;
    }

    // 2. The journal, then the two phases.
    writeJournal(folder, 1, entries);
    std::vector<size_t> done;  // entries moved in the running phase
    std::unordered_map<std::string, std::string>
        now;  // old name → where the file is, after a failed roll-back

    auto rollBackPhase1 = [&]() {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            const JournalEntry& e = entries[*it];
            if (!renameFn(folder / e.temp, folder / e.from)) now[AsciiLowered(e.from)] = e.temp;
        }
    };
    auto finishFailed = [&](std::string why) {
        if (!now.empty()) {
            out.pages = relabel(currentList, now);
            WritePageList(folder, out.pages);
        }
        removeJournal(folder);
        return refuse(std::move(why));
    };

    for (size_t i = 0; i < entries.size(); ++i) {
        const JournalEntry& e = entries[i];
        if (e.temp.empty()) continue;
        if (!renameFn(folder / e.from, folder / e.temp)) {
            rollBackPhase1();
            return finishFailed("cannot rename \"" + e.from + "\"");
        }
        done.push_back(i);
    }

    try {
        writeJournal(folder, 2, entries);
    } catch (const Error& err) {
        rollBackPhase1();
        return finishFailed(err.what());
    }
    std::vector<size_t> phase1 = std::move(done);
    done.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        const JournalEntry& e = entries[i];
        if (e.temp.empty()) continue;
        if (!renameFn(folder / e.temp, folder / e.to)) {
            // Undo phase 2, record that the files are back at their temporary
            // names, then undo phase 1.
            for (auto it = done.rbegin(); it != done.rend(); ++it) {
                const JournalEntry& d = entries[*it];
                if (!renameFn(folder / d.to, folder / d.temp)) now[AsciiLowered(d.from)] = d.to;
            }
            if (now.empty()) {
                try {
                    writeJournal(folder, 1, entries);
                } catch (const Error&) {
                    // The journal still says phase 2: a later recovery moves
                    // everything on to the new names, which is as good.
                    out.ok = false;
                    out.error = "cannot rename \"" + e.temp + "\"";
                    return out;
                }
            }
            done.clear();
            for (size_t j : phase1)
                if (!now.count(AsciiLowered(entries[j].from))) done.push_back(j);
            rollBackPhase1();
            return finishFailed("cannot rename \"" + e.from + "\" to \"" + e.to + "\"");
        }
        done.push_back(i);
    }

    // 3. The new list, then the journal goes. Should the list not be written,
    // the journal (phase 2) stays and the recovery writes it.
    try {
        WritePageList(folder, newList);
    } catch (const Error& err) {
        return refuse(std::string("pages renamed, list not written: ") + err.what());
    }
    removeJournal(folder);
    out.pages = std::move(newList);
    return out;
}

bool RecoverPageRenames(const fs::path& folder, const RenameFn& renameFn) {
    int phase = 0;
    std::vector<JournalEntry> entries;
    if (!readJournal(folder, phase, entries)) return false;

    if (phase == 1) {
        // Files are at their old or temporary names; move them back.
        std::unordered_map<std::string, std::string> now;
        for (const JournalEntry& e : entries) {
            if (e.temp.empty() || !entryExists(folder / e.temp)) continue;
            if (!renameFn(folder / e.temp, folder / e.from)) now[AsciiLowered(e.from)] = e.temp;
        }
        if (!now.empty()) {
            std::vector<std::string> list = ReadPageList(folder);
            WritePageList(folder, relabel(list, now));
        }
    } else {
        // Files are at their temporary or new names; move them on.
        std::vector<std::string> list;
        for (const JournalEntry& e : entries) {
            std::string name = e.to;
            if (!e.temp.empty() && entryExists(folder / e.temp) && !renameFn(folder / e.temp, folder / e.to))
                name = e.temp;
            if (entryExists(folder / name)) list.push_back(name);
        }
        WritePageList(folder, list);
    }
    removeJournal(folder);
    return true;
}

}  // namespace qs
