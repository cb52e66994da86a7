// A small case store built in a test: reference tables with a few documents
// and forms, a session, and helpers to lay out cases, folders and pages.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reference/ref_tables.h"
#include "settings/session_params.h"
#include "store/case_files.h"
#include "store/page_renamer.h"
#include "store/store_ops.h"
#include "support/atomic_file.h"
#include "support/test_dir.h"

namespace qs::test {

using Lines = std::vector<std::string>;

// Documents: APPL0001 (two versions), IDCP0001 divided into copies, WHDC0001
// kept in the warehouse, OLDV0001 valid 2010-2015 only.
inline void FillReferenceTables(RefTables& t) {
    t.Doc_Inf_List = RefTable::FromLines({
        "WORK_NO,DOC_NO,DOC_U_DESC,DOC_TYPE,DOC_VERSION,FORM_PAGES,START_DATE,STOP_DATE,IS_DOC_DIV,IS_IN_WH",
        "W!@!APPL0001!@!申請書!@!1!@!00001!@!3!@!20200101!@!20301231!@!N!@!N",
        "W!@!APPL0001!@!申請書!@!1!@!00002!@!1!@!20240101!@!!@!N!@!N",
        "W!@!IDCP0001!@!身分證影本!@!1!@!00001!@!2!@!!@!!@!Y!@!N",
        "W!@!WHDC0001!@!倉儲文件!@!1!@!00001!@!1!@!!@!!@!N!@!Y",
        "W!@!OLDV0001!@!舊文件!@!1!@!00001!@!1!@!20100101!@!20151231!@!N!@!N",
    });
    auto form = [](const std::string& id, const std::string& doc, const std::string& version,
                   const std::string& desc) {
        return "W!@!" + id + "!@!" + doc + "!@!" + version + "!@!" + id.substr(0, 4) + "!@!" + desc +
               "!@!NSCAN!@!0!@!1!@!29.7!@!21.0!@!Y!@!1";
    };
    t.FORM_INF_List = RefTable::FromLines({
        "T1.WORK_NO,T1.FORM_ID,T1.DOC_NO,T1.DOC_VERSION,T1.FORM_NAME,T1.FORM_DESC,T1.DIVISION,T1.ANCHOR,"
        "T1.MAX_PAGE,T1.FORM_HEIGHT,T1.FORM_WIDTH,T1.IS_PRINT,T2.DOC_TYPE",
        form("APPL00010100001", "APPL0001", "00001", "申請書第1頁"),
        form("APPL00010200001", "APPL0001", "00001", "申請書第2頁"),
        form("APPL00010300001", "APPL0001", "00001", "申請書第3頁"),
        form("APPL00010100002", "APPL0001", "00002", "新版申請書"),
        form("IDCP00010100001", "IDCP0001", "00001", "身分證正面"),
        form("IDCP00010200001", "IDCP0001", "00001", "身分證反面"),
        form("WHDC00010100001", "WHDC0001", "00001", "倉儲文件"),
        form("OLDV00010100001", "OLDV0001", "00001", "舊文件"),
    });
    t.FServerDate = "20250615";
    t.BuildFormIndex();
    t.BuildInWarehouseList();
}

struct FolderLayout {
    std::string folder;
    int copies = 1;
    Lines pages;
};

// Page file bytes: its own name first, so a test can tell which page a
// renamed file was; `existing` pages are longer than 1024 bytes so that
// their digest covers the tail.
inline std::string PageBytes(const std::string& tag) {
    return "page " + tag + "\n" + std::string(1100, 'x') + tag;
}

class StoreTest : public ::testing::Test {
  protected:
    StoreTest() {
        work = dir.path() / "work";
        std::filesystem::create_directories(work);
        params.FIs_In_Wh = "N";
        params.FModeName = "一般掃描";
        params.FMode = "NSCAN";
        FillReferenceTables(tables);
    }

    StoreOps& Ops() {
        if (!ops) ops = std::make_unique<StoreOps>(work, params, tables);
        return *ops;
    }
    void ResetOps() { ops.reset(); }

    std::filesystem::path CaseDir(const std::string& caseId) const { return work / caseId; }

    // A case with its document folders (CaseDocNo pair) and page files; the
    // attachment folder goes through AddFolder.
    void AddCase(const std::string& caseId, const std::vector<FolderLayout>& folders) {
        const auto caseDir = CaseDir(caseId);
        std::filesystem::create_directories(caseDir);
        std::vector<CaseDocEntry> entries;
        for (const FolderLayout& f : folders) {
            entries.push_back({f.folder, f.copies});
            AddFolder(caseId, f.folder, f.pages);
        }
        WriteCaseDocList(caseDir, entries);
        Lines cases = ReadCaseList(work);
        cases.push_back(caseId);
        WriteCaseList(work, cases);
    }

    void AddFolder(const std::string& caseId, const std::string& folder, const Lines& pages) {
        const auto d = CaseDir(caseId) / folder;
        std::filesystem::create_directories(d);
        for (const std::string& p : pages) writeBytes(d / p, PageBytes(caseId + "/" + folder + "/" + p));
        WritePageList(d, pages);
    }

    test::TempDir dir;
    std::filesystem::path work;
    SessionParams params;
    RefTables tables;
    std::unique_ptr<StoreOps> ops;
};

// The files of a folder other than its lists and journals.
inline std::set<std::string> PageFilesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n == "Context.dat" || n == kRenameJournalFile || isAtomicTempName(n)) continue;
        names.insert(n);
    }
    return names;
}

// Every line of "Context.dat" names a file that exists, no file is unlisted,
// and no line appears twice.
inline ::testing::AssertionResult ListMatchesFolder(const std::filesystem::path& folder) {
    const Lines list = ReadPageList(folder);
    const std::set<std::string> listed(list.begin(), list.end());
    if (listed.size() != list.size()) return ::testing::AssertionFailure() << "a line appears twice";
    const std::set<std::string> files = PageFilesIn(folder);
    if (listed != files) {
        auto f = ::testing::AssertionFailure() << "list {";
        for (const auto& l : list) f << l << " ";
        f << "} files {";
        for (const auto& n : files) f << n << " ";
        return f << "}";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace qs::test
