/*
 * Rebuilds one downloadable archive from a case's received uploads. BuildDeliveredCaseArchive
 * finds the uploads, extracts them oldest first into a scratch folder and passes each to
 * addUpload, which folds it into one shared Merged. That order matters, because addUpload keeps
 * pages already held but lets later lists, settings and attachments replace earlier ones. Once all
 * are merged, the pages get new numbers and the list files are written afresh from Merged.
 * ScratchDir holds the extracted files and inner archives until the function returns or throws.
 */
#include "delivered_cases.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

#include "service/zip_archive.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/list_file.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"
#include "support/string_utils.h"

namespace qs::casesvc {
namespace {

namespace fs = std::filesystem;

// The whole file; empty when it does not exist.
std::string readBytes(const fs::path& file) {
    std::string bytes;
    readFileBytes(file, bytes);
    return bytes;
}

// Lines as bytes (CR LF or LF), without a final empty line.
std::vector<std::string> readLines(const fs::path& file) {
    return splitLines(readBytes(file));
}

fs::path fileIn(const fs::path& dir, const std::string& name) {
    return resolveName(dir, name);
}

// The error_code overload makes a missing or unreadable path count as "no file" instead of
// throwing.
bool isFile(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec);
}

// A page name's suffix: from its first "_", or from its first "." without one.
std::string suffixOf(const std::string& name) {
    size_t at = name.find('_');
    if (at == std::string::npos) at = name.find('.');
    return at == std::string::npos ? std::string() : name.substr(at);
}

// Pads to three digits: 7 becomes "007", while 1000 stays "1000".
std::string number(size_t n) {
    std::string s = std::to_string(n);
    return s.size() < 3 ? std::string(3 - s.size(), '0') + s : s;
}

// Reads past the end as empty, so a list that is missing or shorter than Context.dat acts as if
// its remaining lines were blank.
std::string at(const std::vector<std::string>& lines, size_t i) {
    return i < lines.size() ? lines[i] : std::string();
}

struct Page {
    std::string suffix;
    std::string bytes;
    std::string companion;  // "@" file, when present
    bool hasCompanion = false;
    std::string docDir, docNo, formLine;
};

// The vectors keep the order in which entries were first seen, which is the order they are written
// in; replacing an entry leaves its position unchanged.
struct Merged {
    std::vector<Page> pages;
    std::vector<std::pair<std::string, std::string>> folders;      // folder, copies
    std::vector<std::pair<std::string, std::string>> docNames;     // DocNo key, line
    std::map<std::string, std::string> latest;                     // file name -> bytes
    std::vector<std::pair<std::string, std::string>> attachments;  // name, bytes
};

void addUpload(const fs::path& dir, Merged& m) {
    const std::vector<std::string> context = readLines(fileIn(dir, "Context.dat"));
    const std::vector<std::string> docNos = readLines(fileIn(dir, "Context_DocNo.dat"));
    const std::vector<std::string> docDirs = readLines(fileIn(dir, "DocDir.dat"));
    const std::vector<std::string> forms = readLines(fileIn(dir, "FormCode_Name.dat"));

    // Pages the earlier uploads already hold are matched one to one.
    std::vector<bool> used(m.pages.size(), false);
    for (size_t i = 0; i < context.size(); ++i) {
        const std::string& name = context[i];
        // A skipped line still advances i, which keeps the parallel lists below in step with
        // Context.dat.
        if (!isSafeNameComponent(name)) continue;
        const fs::path file = fileIn(dir, name);
        if (!isFile(file)) continue;
        Page p;
        p.bytes = readBytes(file);
        bool held = false;
        for (size_t k = 0; k < used.size() && !held; ++k) {
            // Only the page bytes decide. A matched page keeps the companion, document number and
            // form line of the upload that first brought it.
            if (!used[k] && m.pages[k].bytes == p.bytes) used[k] = held = true;
        }
        if (held) continue;
        p.suffix = suffixOf(name);
        const fs::path companion = fileIn(dir, "@" + name);
        if (isFile(companion)) {
            p.hasCompanion = true;
            p.companion = readBytes(companion);
        }
        p.docNo = at(docNos, i);
        p.docDir = at(docDirs, i);
        if (p.docDir.empty()) p.docDir = p.docNo;
        p.formLine = at(forms, i);
        m.pages.push_back(std::move(p));
    }

    const std::vector<std::string> folders = readLines(fileIn(dir, "CaseDocNo.dat"));
    const std::vector<std::string> copies = readLines(fileIn(dir, "CaseDocNo_Copies.dat"));
    for (size_t i = 0; i < folders.size(); ++i) {
        if (folders[i].empty()) continue;
        // A blank or missing count means one copy, and it also replaces a count from an earlier
        // upload.
        const std::string c = at(copies, i).empty() ? "1" : at(copies, i);
        auto it = std::find_if(m.folders.begin(), m.folders.end(),
                               [&](const auto& f) { return f.first == folders[i]; });
        if (it == m.folders.end())
            m.folders.emplace_back(folders[i], c);
        else
            it->second = c;
    }

    for (const std::string& line : readLines(fileIn(dir, "DocNo_Name.dat"))) {
        // The key is the text before the first "_", or the whole line without one, less a leading
        // "*". So "*A1_x" and "A1_y" share the key "A1", and the later line replaces the earlier
        // one whole.
        std::string key = line.substr(0, line.find('_'));
        if (!key.empty() && key.front() == '*') key.erase(0, 1);
        auto it =
            std::find_if(m.docNames.begin(), m.docNames.end(), [&](const auto& d) { return d.first == key; });
        if (it == m.docNames.end())
            m.docNames.emplace_back(key, line);
        else
            it->second = line;
    }

    for (const char* name : {"CustomDocNo.ini", "UseCase.ini", "In_Wh.dat", "CaseIndex.dat"}) {
        const fs::path file = fileIn(dir, name);
        if (isFile(file)) m.latest[name] = readBytes(file);
    }

    for (const std::string& name : readLines(fileIn(dir, "AttContext.dat"))) {
        if (!isSafeNameComponent(name)) continue;
        const fs::path file = fileIn(dir, name);
        if (!isFile(file)) continue;
        // Attachments are matched by name, unlike pages: a later file of the same name replaces
        // the bytes.
        auto it = std::find_if(m.attachments.begin(), m.attachments.end(),
                               [&](const auto& a) { return a.first == name; });
        if (it == m.attachments.end())
            m.attachments.emplace_back(name, readBytes(file));
        else
            it->second = readBytes(file);
    }
}

// Atomic because requests can be served on several threads; with the process id it gives each
// ScratchDir its own folder name.
std::atomic<int> scratchCounter{0};

}  // namespace

ScratchDir::ScratchDir() {
    path_ = fs::temp_directory_path() /
            ("qorva-case-" + std::to_string(::getpid()) + "-" + std::to_string(++scratchCounter));
    // Clears what an earlier process with the same id may have left behind.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // A destructor must not throw, so a failed removal is ignored.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

DeliveredCase BuildDeliveredCaseArchive(const ServiceContext& ctx, const std::string& caseNo,
                                        const fs::path& archive, std::string& reason) {
    // Checked before caseNo becomes part of a path.
    if (!isSafeNameComponent(caseNo)) return DeliveredCase::Unknown;
    std::error_code ec;
    const fs::path caseDir = ctx.dataDir / "received" / caseNo;
    if (!fs::is_directory(caseDir, ec)) return DeliveredCase::Unknown;
    // A refusal wins even when uploads exist; an empty refused.txt still refuses, with an empty
    // reason.
    if (isFile(caseDir / "refused.txt")) {
        const auto lines = readLines(caseDir / "refused.txt");
        reason = lines.empty() ? std::string() : lines.front();
        return DeliveredCase::Refused;
    }
    std::vector<fs::path> uploads;
    for (const auto& e : fs::directory_iterator(caseDir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("upload-") && isFile(e.path() / "case.zip")) uploads.push_back(e.path());
    }
    if (uploads.empty()) return DeliveredCase::Unknown;
    // Directory order is unspecified. The zero-padded numbers make text order the upload order:
    // upload-002 comes before upload-010.
    std::sort(uploads.begin(), uploads.end());

    ScratchDir scratch;
    Merged merged;
    for (size_t i = 0; i < uploads.size(); ++i) {
        // One folder per upload, since uploads reuse file names such as Context.dat.
        const fs::path dir = scratch.path() / ("u" + std::to_string(i));
        ExtractZip(uploads[i] / "case.zip", dir, ZipLayout::Flat);
        addUpload(dir, merged);
    }

    std::vector<ZipInput> img;
    std::vector<std::string> context, contextDocNo, docDir, forms;
    bool anyForm = false;
    for (size_t i = 0; i < merged.pages.size(); ++i) {
        const Page& p = merged.pages[i];
        // The second page with suffix "_A.tif" becomes "002_A.tif", whatever number it had in its
        // upload.
        const std::string name = number(i + 1) + p.suffix;
        img.push_back({name, {}, p.bytes});
        if (p.hasCompanion) img.push_back({"@" + name, {}, p.companion});
        context.push_back(name);
        contextDocNo.push_back(p.docNo);
        docDir.push_back(p.docDir);
        // Pushed even when blank, so that line i of each page list describes page i.
        forms.push_back(p.formLine);
        anyForm = anyForm || !p.formLine.empty();
    }
    img.push_back({"Context.dat", {}, JoinLines(context, "\r\n")});
    img.push_back({"Context_DocNo.dat", {}, JoinLines(contextDocNo, "\r\n")});
    img.push_back({"DocDir.dat", {}, JoinLines(docDir, "\r\n")});
    if (anyForm) img.push_back({"FormCode_Name.dat", {}, JoinLines(forms, "\r\n")});
    std::vector<std::string> folders, copies, docNames;
    for (const auto& [f, c] : merged.folders) {
        folders.push_back(f);
        copies.push_back(c);
    }
    img.push_back({"CaseDocNo.dat", {}, JoinLines(folders, "\r\n")});
    img.push_back({"CaseDocNo_Copies.dat", {}, JoinLines(copies, "\r\n")});
    for (const auto& d : merged.docNames) docNames.push_back(d.second);
    if (!docNames.empty()) img.push_back({"DocNo_Name.dat", {}, JoinLines(docNames, "\r\n")});
    for (const auto& [name, bytes] : merged.latest) img.push_back({name, {}, bytes});

    if (merged.attachments.empty()) {
        CreateZip(archive, img);
        return DeliveredCase::Built;
    }
    std::vector<std::string> attNames;
    std::vector<ZipInput> att;
    for (const auto& [name, bytes] : merged.attachments) {
        attNames.push_back(name);
        att.push_back({name, {}, bytes});
    }
    img.push_back({"AttContext.dat", {}, JoinLines(attNames, "\r\n")});
    CreateZip(scratch.path() / "img.zip", img);
    CreateZip(scratch.path() / "att.zip", att);
    // Here the entries name files on disk, where the earlier ones carry their bytes; both inner
    // archives must be finished before this call reads them.
    CreateZip(archive,
              {{"img.zip", scratch.path() / "img.zip", {}}, {"att.zip", scratch.path() / "att.zip", {}}},
              ZipCompression::Store);
    return DeliveredCase::Built;
}

}  // namespace qs::casesvc
