// Costs of the case store's tree and totals on a large store: BuildTree of
// 200 cases with 10,000 pages, the page totals on it, the rebuild of one
// case of 500 pages, and a regroup that has to rename every page of a
// 500-page folder (journal, two renames a page, list write).
//
// Page files are a few bytes: building the tree reads page lists, not
// images (no server pages are listed, so no digests are taken).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "reference/ref_tables.h"
#include "settings/session_params.h"
#include "store/case_files.h"
#include "store/doc_tree.h"
#include "store/store_ops.h"
#include "support/string_utils.h"

namespace {

namespace fs = std::filesystem;

// Six documents of four forms each; the first two documents are divided into copies.
constexpr int kDocs = 6;
constexpr int kFormsPerDoc = 4;

std::string docNo(int d) {
    return "DOC" + qs::ZeroPad(d + 1, 5);
}
std::string formId(int d, int f) {
    return docNo(d) + qs::ZeroPad(f + 1, 2) + "00001";
}

void fillTables(qs::RefTables& t) {
    std::vector<std::string> docs = {std::string(qs::RefTableHeader(qs::RefTableId::Doc_Inf_List))};
    std::vector<std::string> forms = {std::string(qs::RefTableHeader(qs::RefTableId::FORM_INF_List))};
    for (int d = 0; d < kDocs; ++d) {
        docs.push_back("B!@!" + docNo(d) + "!@!文件" + std::to_string(d) + "!@!1!@!00001!@!4!@!!@!!@!" +
                       (d < 2 ? "Y" : "N") + "!@!N");
        for (int f = 0; f < kFormsPerDoc; ++f)
            forms.push_back("B!@!" + formId(d, f) + "!@!" + docNo(d) + "!@!00001!@!F!@!表單第" +
                            std::to_string(f + 1) + "頁!@!!@!0!@!1!@!!@!!@!Y!@!1");
    }
    t.Doc_Inf_List = qs::RefTable::FromLines(docs);
    t.FORM_INF_List = qs::RefTable::FromLines(forms);
    t.BuildDerivedLists();
}

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// A case of `pages` pages spread over the documents (copies for divided
// ones) and the attachment folder; page lists already grouped by form.
void makeCase(const fs::path& work, const std::string& caseId, int pages) {
    const fs::path caseDir = work / caseId;
    std::vector<qs::CaseDocEntry> entries;
    std::vector<std::pair<std::string, std::vector<std::string>>> folders;
    for (int d = 0; d < kDocs; ++d) {
        if (d < 2) {
            folders.push_back({docNo(d) + "(1)", {}});
            folders.push_back({docNo(d) + "(2)", {}});
        } else {
            folders.push_back({docNo(d), {}});
        }
    }
    folders.push_back({"S_Attach", {}});
    for (int p = 0; p < pages; ++p) folders[static_cast<size_t>(p) % folders.size()].second.push_back("");
    for (auto& [folder, list] : folders) {
        fs::create_directories(caseDir / folder);
        const bool attach = folder == "S_Attach";
        const int d = attach ? 0 : std::stoi(folder.substr(3, 5)) - 1;
        for (size_t i = 0; i < list.size(); ++i) {
            const int f = static_cast<int>(i * kFormsPerDoc / list.size());
            list[i] =
                qs::ZeroPad(static_cast<long long>(i + 1), 3) + (attach ? "" : "_" + formId(d, f)) + ".tif";
            writeFile(caseDir / folder / list[i], "page");
        }
        qs::WritePageList(caseDir / folder, list);
        if (!attach) entries.push_back({folder, 1});
    }
    qs::WriteCaseDocList(caseDir, entries);
}

struct Store {
    Store() {
        std::string tmpl = (fs::temp_directory_path() / "qs-store-bench-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        params.FIs_In_Wh = "N";
        params.FModeName = "新案件";
        fillTables(tables);

        large = root / "large";
        std::vector<std::string> cases;
        for (int c = 0; c < 200; ++c) {
            cases.push_back("C" + qs::ZeroPad(c, 15));
            makeCase(large, cases.back(), 50);
        }
        qs::WriteCaseList(large, cases);

        single = root / "single";
        makeCase(single, "BIG", 500);
        qs::WriteCaseList(single, {"BIG"});
    }
    ~Store() { fs::remove_all(root); }

    fs::path root, large, single;
    qs::SessionParams params;
    qs::RefTables tables;
};

Store& store() {
    static Store s;
    return s;
}

void BM_BuildTree_200Cases10000Pages(benchmark::State& state) {
    Store& s = store();
    qs::StoreOps ops(s.large, s.params, s.tables);
    qs::DocTree tree(ops);
    for (auto _ : state) {
        tree.BuildTree();
        benchmark::DoNotOptimize(tree.FRootNode);
    }
    state.counters["pages/s"] =
        benchmark::Counter(10000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildTree_200Cases10000Pages)->Unit(benchmark::kMillisecond);

void BM_CasePageTotal_50Pages(benchmark::State& state) {
    Store& s = store();
    qs::StoreOps ops(s.large, s.params, s.tables);
    for (auto _ : state) benchmark::DoNotOptimize(ops.CasePageTotal("C000000000000100"));
}
BENCHMARK(BM_CasePageTotal_50Pages)->Unit(benchmark::kMicrosecond);

void BM_StoreTotals_200Cases10000Pages(benchmark::State& state) {
    Store& s = store();
    qs::StoreOps ops(s.large, s.params, s.tables);
    for (auto _ : state) benchmark::DoNotOptimize(ops.StoreTotals());
}
BENCHMARK(BM_StoreTotals_200Cases10000Pages)->Unit(benchmark::kMillisecond);

// What a command does after changing a case: rebuild its nodes, relabel it,
// refresh the root.
void BM_RebuildCase_500Pages(benchmark::State& state) {
    Store& s = store();
    qs::StoreOps ops(s.single, s.params, s.tables);
    qs::DocTree tree(ops);
    tree.BuildTree();
    qs::TreeNode* caseNode = tree.FindCaseNode("BIG");
    for (auto _ : state) {
        tree.BuildCaseNodes(caseNode, "BIG");
        tree.RelabelCase(caseNode, "BIG");
        tree.RefreshRootLabel();
    }
}
BENCHMARK(BM_RebuildCase_500Pages)->Unit(benchmark::kMillisecond);

// A 500-page folder whose forms arrive interleaved: every page is renamed.
void BM_RegroupScrambled_500Pages(benchmark::State& state) {
    Store& s = store();
    const fs::path work = s.root / "regroup";
    const fs::path dir = work / "R" / "DOC00003";
    fs::create_directories(dir);
    qs::WriteCaseList(work, {"R"});
    qs::WriteCaseDocList(work / "R", {{"DOC00003", 1}});
    std::vector<std::string> scrambled;
    for (int i = 0; i < 500; ++i) {
        scrambled.push_back(qs::ZeroPad(i + 1, 3) + "_" + formId(2, i % kFormsPerDoc) + ".tif");
        writeFile(dir / scrambled.back(), "page");
    }
    qs::WritePageList(dir, scrambled);
    qs::StoreOps ops(work, s.params, s.tables);
    for (auto _ : state) {
        const qs::RenameOutcome out = ops.RegroupPages("R", "DOC00003");
        state.PauseTiming();
        if (!out.ok) state.SkipWithError(out.error.c_str());
        // Back to the interleaved names for the next round.
        std::vector<qs::PageMove> back;
        for (size_t i = 0; i < out.pages.size(); ++i) {
            // Regrouped position i holds form i / 125 occurrence i % 125,
            // which was page (i % 125) * 4 + i / 125.
            const size_t was = (i % 125) * kFormsPerDoc + i / 125;
            back.push_back({out.pages[i], scrambled[was]});
        }
        std::sort(back.begin(), back.end(),
                  [&](const qs::PageMove& a, const qs::PageMove& b) { return a.to < b.to; });
        const qs::RenameOutcome reset = qs::RenameListedPages(dir, out.pages, back);
        if (!reset.ok) state.SkipWithError(reset.error.c_str());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RegroupScrambled_500Pages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
