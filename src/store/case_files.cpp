/*
 * Reads and writes the list files of the case store and keeps the rules that tie them together.
 * Document folders and their copies sit in two parallel files matched by line number, and
 * WriteCaseDocLines chooses the order in which that pair is replaced. Nothing is cached: each read
 * goes to the files, and the edit functions read a whole list, change it and write it back.
 * BuildDocLists derives the document lists of a flat folder from its page list.
 */
#include "store/case_files.h"

#include <algorithm>
#include <system_error>

#include "settings/integer_text.h"
#include "store/page_name.h"
#include "support/error.h"
#include "support/list_file.h"
#include "support/name_resolver.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// The error_code overload makes a path that cannot be examined count as missing instead of
// throwing.
bool fileExists(const fs::path& dir, const char* name) {
    std::error_code ec;
    return fs::is_regular_file(resolveName(dir, name), ec);
}

}  // namespace

std::vector<std::string> ReadCaseList(const fs::path& workDir) {
    return readList(workDir / kCaseListFile);
}

void WriteCaseList(const fs::path& workDir, const std::vector<std::string>& caseIds) {
    writeListOrRemove(workDir / kCaseListFile, caseIds);
}

std::vector<CaseDocEntry> ReadCaseDocList(const fs::path& caseDir) {
    std::vector<std::string> folders = ReadCaseDocFolders(caseDir);
    std::vector<CaseDocEntry> entries;
    entries.reserve(folders.size());
    for (std::string& f : folders) entries.push_back({std::move(f), 1});
    // Without a copies file the entries keep the 1 set above.
    if (!HasCaseDocCopies(caseDir)) return entries;

    fs::path copiesFile = resolveName(caseDir, kCaseDocCopiesFile);
    std::vector<std::string> copies = readList(copiesFile);
    // Only too few lines are an error. Surplus ones are ignored, which the write order in
    // WriteCaseDocLines relies on: 3 copies lines for 2 folders still read.
    if (copies.size() < entries.size()) {
        throw Error("\"" + copiesFile.string() + "\" has " + std::to_string(copies.size()) +
                    " lines for the " + std::to_string(entries.size()) + " document folders of \"" +
                    kCaseDocNoFile + "\"");
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        std::optional<int> n = ParseIntegerText(copies[i]);
        if (!n) {
            throw Error("\"" + copiesFile.string() + "\" line " + std::to_string(i + 1) + ": " +
                        NotAnIntegerMessage(copies[i]));
        }
        entries[i].copies = *n;
    }
    return entries;
}

bool HasCaseDocCopies(const fs::path& caseDir) {
    return fileExists(caseDir, kCaseDocCopiesFile);
}

void WriteCaseDocList(const fs::path& caseDir, const std::vector<CaseDocEntry>& entries) {
    CaseDocLines lines;
    lines.folders.reserve(entries.size());
    lines.copies.reserve(entries.size());
    for (const CaseDocEntry& e : entries) {
        lines.folders.push_back(e.folder);
        lines.copies.push_back(std::to_string(e.copies));
    }
    WriteCaseDocLines(caseDir, lines);
}

std::vector<std::string> ReadCaseDocFolders(const fs::path& caseDir) {
    return readList(caseDir / kCaseDocNoFile);
}

void EnsureCaseDocList(const fs::path& caseDir) {
    if (!fileExists(caseDir, kCaseDocNoFile)) writeList(caseDir / kCaseDocNoFile, {});
}

CaseDocLines ReadCaseDocLines(const fs::path& caseDir) {
    return {ReadCaseDocFolders(caseDir), readList(caseDir / kCaseDocCopiesFile)};
}

void WriteCaseDocLines(const fs::path& caseDir, const CaseDocLines& lines) {
    // The two files are replaced one after the other. Order them so that a
    // crash in between never leaves fewer copies lines than folder lines,
    // which would make the case unreadable: a growing list gets its copies
    // first, a shrinking one its folders first.
    size_t before = ReadCaseDocFolders(caseDir).size();
    // Growing from 2 folders to 3, a stop between the writes leaves 3 copies lines for 2 folders;
    // shrinking from 3 to 2 leaves the same, and ReadCaseDocList accepts it. This holds only if
    // `lines.copies` is at least as long as `lines.folders`, which is not checked here.
    if (lines.folders.size() >= before) {
        writeList(caseDir / kCaseDocCopiesFile, lines.copies);
        writeList(caseDir / kCaseDocNoFile, lines.folders);
    } else {
        writeList(caseDir / kCaseDocNoFile, lines.folders);
        writeList(caseDir / kCaseDocCopiesFile, lines.copies);
    }
}

std::vector<std::string> ReadPageList(const fs::path& folder) {
    return readList(folder / kPageListFile);
}

void WritePageList(const fs::path& folder, const std::vector<std::string>& pages) {
    writeListOrRemove(folder / kPageListFile, pages);
}

// WritePageList would not do here, since it removes the file when the list is empty.
void CreateEmptyPageList(const fs::path& caseDir) {
    writeList(caseDir / kPageListFile, {});
}

std::vector<std::string> ReadEditedDocDirs(const fs::path& caseDir) {
    return readList(caseDir / kEditedDocDirFile);
}

bool AddEditedDocDir(const fs::path& caseDir, const std::string& docFolder) {
    std::vector<std::string> dirs = ReadEditedDocDirs(caseDir);
    // This check keeps the names unique, which RemoveEditedDocDir depends on, as it erases only
    // the first match.
    if (std::find(dirs.begin(), dirs.end(), docFolder) != dirs.end()) return false;
    dirs.push_back(docFolder);
    writeList(caseDir / kEditedDocDirFile, dirs);
    return true;
}

bool RemoveEditedDocDir(const fs::path& caseDir, const std::string& docFolder) {
    std::vector<std::string> dirs = ReadEditedDocDirs(caseDir);
    auto it = std::find(dirs.begin(), dirs.end(), docFolder);
    if (it == dirs.end()) return false;
    dirs.erase(it);
    writeListOrRemove(caseDir / kEditedDocDirFile, dirs);
    return true;
}

// A missing file gives nullopt, while a file without lines gives an empty string, so callers can
// tell the two apart.
std::optional<std::string> ReadCaseIndex(const fs::path& caseDir) {
    if (!fileExists(caseDir, kCaseIndexFile)) return std::nullopt;
    std::vector<std::string> lines = readList(caseDir / kCaseIndexFile);
    return lines.empty() ? std::string() : lines.front();
}

void WriteCaseIndex(const fs::path& caseDir, const std::string& answer) {
    writeList(caseDir / kCaseIndexFile, {answer});
}

std::vector<std::string> ReadDocDirList(const fs::path& dir) {
    return readList(dir / kDocDirFile);
}

void WriteDocDirList(const fs::path& dir, const std::vector<std::string>& docs) {
    writeList(dir / kDocDirFile, docs);
}

// Pages whose documents are A, B, A give DocDir lines A, B, A and the folders A, B with 1 copy
// each. An existing but empty page list still writes the three files and returns true.
bool BuildDocLists(const fs::path& dir, const DocNoOfFormFn& docNoOfForm) {
    if (!fileExists(dir, kPageListFile)) return false;
    std::vector<std::string> pages = ReadPageList(dir);
    std::vector<std::string> docDirs;
    std::vector<CaseDocEntry> docs;
    docDirs.reserve(pages.size());
    for (const std::string& page : pages) {
        std::string docNo = docNoOfForm(FormIDOfPage(page));
        docDirs.push_back(docNo);
        // The linear search keeps the folders in order of first appearance, which a sorted set
        // would lose.
        bool known =
            std::any_of(docs.begin(), docs.end(), [&](const CaseDocEntry& e) { return e.folder == docNo; });
        if (!known) docs.push_back({docNo, 1});
    }
    // Writing starts only after every page is mapped, so an exception from `docNoOfForm` leaves
    // the files as they were.
    WriteDocDirList(dir, docDirs);
    WriteCaseDocList(dir, docs);
    return true;
}

}  // namespace qs
