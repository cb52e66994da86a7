// Packaging and checking a case.
//
// BM_PackCase300     BuildUploadDir + BuildCaseArchive of a 300-page case
// BM_CpZip300        the same page files with `cp` into a folder and `zip -q`
//                    (its default deflation) of that folder, for comparison;
//                    the goal is at most 1.5 times this (the processes' CPU
//                    time is the counter child_cpu_ms)
// BM_ZipPages300     CreateZip of the 300 pages, stored or deflated, on clean
//                    generated pages and on pages with scanner noise (0.2 % of
//                    the pixels flipped); the archive's size is a counter
// BM_CheckCase100    CheckCase of a 100-page case whose ten forms carry mark
//                    templates (one page per form is measured), goal < 1 s
//
// The pages are generated A4 forms at 300 dpi with text (about 60 KB each as
// G4 TIFF), ten different ones repeated.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "check/case_check.h"
#include "imaging/generator/page_generator.h"
#include "imaging/image_file.h"
#include "reference/ref_tables.h"
#include "settings/session_params.h"
#include "store/case_files.h"
#include "store/store_ops.h"
#include "support/string_utils.h"
#include "upload/case_package.h"

namespace {

namespace fs = std::filesystem;

constexpr int kForms = 10;

std::string docNo(int d) {
    return "DOC" + qs::ZeroPad(d + 1, 5);
}
std::string formId(int d) {
    return docNo(d) + "0100001";
}

// The sites of the template marks: three rows of four boxes.
std::vector<std::string> markSites() {
    std::vector<std::string> sites;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) {
            const double x = 2.0 + col * 3.0, y = 4.0 + row * 3.0;
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.2f,%.2f,%.2f,%.2f", x, y, x + 0.6, y + 0.6);
            sites.push_back(buf);
        }
    return sites;
}

// A template with a required field per row (type 1), a value field (type 7)
// on the last row, and a mark that requires a document (type 4).
std::string templateXml() {
    const std::vector<std::string> s = markSites();
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<form><settype1>";
    for (int row = 0; row < 2; ++row) {
        x += "<f" + std::to_string(row) + " coldesc=\"欄位" + std::to_string(row) + "XX0001\">";
        for (int col = 0; col < 4; ++col)
            x += "<m" + std::to_string(col) + " pixel=\"120\" colxy=\"" + s[row * 4 + col] + "\"/>";
        x += "</f" + std::to_string(row) + ">";
    }
    x += "</settype1><settype4><needdoc coldesc=\"需文件ND0001\" colxy=\"" + s[8] +
         "\" pixel=\"120\"><r relaformid=\"DOC00001\" "
         "relaformname=\"文件\"/></needdoc></settype4><settype7><v>";
    for (int col = 1; col < 4; ++col)
        x += "<m" + std::to_string(col) + " pixel=\"120\" colxy=\"" + s[8 + col] + "\" getvalue=\"v" +
             std::to_string(col) + "\"/>";
    x += "</v></settype7></form>\n";
    return x;
}

struct CaseFixture {
    fs::path root, work, omr;
    qs::SessionParams params;
    qs::RefTables tables;
    std::unique_ptr<qs::StoreOps> store;
    std::vector<fs::path> pageFiles;

    CaseFixture(int pages, bool withTemplates, double noise = 0) {
        root = fs::temp_directory_path() /
               ("qs-package-bench-" + std::to_string(::getpid()) + "-" + std::to_string(pages));
        fs::remove_all(root);
        work = root / "work";
        omr = root / "OMRSITE";
        fs::create_directories(work / "C1");
        fs::create_directories(omr / "B");
        params.FMode = "NSCAN";
        params.FModeName = "新件";
        params.FWork_no = "B";
        params.FIs_In_Wh = "N";
        std::vector<std::string> docs{std::string(qs::RefTableHeader(qs::RefTableId::Doc_Inf_List))};
        std::vector<std::string> forms{std::string(qs::RefTableHeader(qs::RefTableId::FORM_INF_List))};
        std::vector<std::string> rules{std::string(qs::RefTableHeader(qs::RefTableId::CHECK_RULE_INF_List))};
        for (int d = 0; d < kForms; ++d) {
            docs.push_back("B!@!" + docNo(d) + "!@!文件!@!1!@!00001!@!1!@!!@!!@!N!@!N");
            forms.push_back("B!@!" + formId(d) + "!@!" + docNo(d) + "!@!00001!@!F!@!表單" +
                            std::to_string(d) + "!@!" + (d == 0 ? "NSCAN" : "") +
                            "!@!1!@!!@!27.36!@!18.65!@!Y!@!1");
        }
        for (int n = 1; n <= 11; ++n)
            rules.push_back("B!@!" + qs::ZeroPad(n, 3) + "!@!r!@!1!@!1!@!%s %s!@!NSCAN");
        tables.Doc_Inf_List = qs::RefTable::FromLines(docs);
        tables.FORM_INF_List = qs::RefTable::FromLines(forms);
        tables.CHECK_RULE_INF_List = qs::RefTable::FromLines(rules);
        tables.FServerDate = "20250101";
        tables.BuildDerivedLists();
        store = std::make_unique<qs::StoreOps>(work, params, tables);

        const std::vector<std::string> sites = markSites();
        const std::string xml = templateXml();
        std::vector<fs::path> samples;
        for (int d = 0; d < kForms; ++d) {
            qs::FormPageOptions o;
            o.formId = formId(d);
            o.variant = static_cast<std::uint32_t>(d + 1);
            o.noise = noise;
            for (std::size_t i = 0; i < sites.size(); ++i) o.siteMarks.push_back({sites[i], i % 4 == 1});
            const fs::path sample = root / (formId(d) + ".tif");
            qs::saveImage(sample, qs::MakeFormPage(o));
            samples.push_back(sample);
            if (withTemplates) std::ofstream(omr / "B" / (formId(d) + ".xml")) << xml;
        }
        std::vector<qs::CaseDocEntry> entries;
        const int perDoc = pages / kForms;
        for (int d = 0; d < kForms; ++d) {
            const fs::path folder = work / "C1" / docNo(d);
            fs::create_directories(folder);
            std::vector<std::string> list;
            for (int k = 0; k < perDoc; ++k) {
                const std::string name = qs::ZeroPad(k + 1, 3) + "_" + formId(d) + ".tif";
                fs::copy_file(samples[static_cast<std::size_t>(d)], folder / name);
                list.push_back(name);
                pageFiles.push_back(folder / name);
            }
            qs::WritePageList(folder, list);
            entries.push_back({docNo(d), 1});
        }
        qs::WriteCaseDocList(work / "C1", entries);
        qs::WriteCaseList(work, {"C1"});
    }
    ~CaseFixture() { fs::remove_all(root); }
};

void BM_PackCase300(benchmark::State& state) {
    CaseFixture f(300, false);
    for (auto _ : state) {
        const fs::path up = qs::BuildUploadDir(*f.store, "C1");
        const qs::CaseArchive a = qs::BuildCaseArchive(*f.store, up, "C1");
        benchmark::DoNotOptimize(a.entries.size());
    }
    state.counters["archive_bytes"] =
        static_cast<double>(fs::file_size(qs::UploadDirOf(*f.store, "C1") / "Img.zip"));
}
BENCHMARK(BM_PackCase300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpZip300(benchmark::State& state) {
    CaseFixture f(300, false);
    const fs::path list = f.root / "files.txt";
    {
        std::ofstream out(list);
        for (const fs::path& p : f.pageFiles) out << p.string() << "\n";
    }
    const fs::path dest = f.root / "copy";
    const std::string cmd = "rm -rf '" + dest.string() + "' && mkdir -p '" + dest.string() +
                            "' && xargs -a '" + list.string() + "' cp --backup=numbered -t '" +
                            dest.string() + "' && cd '" + dest.string() +
                            "' && zip -q ../cp.zip * && rm -f ../cp.zip";
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp/zip failed");
    }
    getrusage(RUSAGE_CHILDREN, &after);
    // The work is done by the child processes: their CPU time per run.
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                       seconds(before.ru_stime);
    state.counters["child_cpu_ms"] = cpu * 1000.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CpZip300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipPages300(benchmark::State& state) {
    CaseFixture f(300, false, state.range(1) ? 0.002 : 0);
    std::vector<qs::ZipInput> inputs;
    int i = 0;
    for (const fs::path& p : f.pageFiles) inputs.push_back({qs::ZeroPad(++i, 3) + ".tif", p, {}});
    const auto mode = state.range(0) ? qs::ZipCompression::Deflate : qs::ZipCompression::Store;
    const fs::path zip = f.root / "pages.zip";
    for (auto _ : state) qs::CreateZip(zip, inputs, mode);
    std::uintmax_t pages = 0;
    for (const fs::path& p : f.pageFiles) pages += fs::file_size(p);
    state.counters["archive_bytes"] = static_cast<double>(fs::file_size(zip));
    state.counters["page_bytes"] = static_cast<double>(pages);
}
BENCHMARK(BM_ZipPages300)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"deflate", "noisy"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CheckCase100(benchmark::State& state) {
    CaseFixture f(100, true);
    qs::BuildUploadDir(*f.store, "C1");
    qs::CaseChecker checker(*f.store, f.omr);
    bool pass = false;
    for (auto _ : state) pass = checker.CheckCase("C1");
    state.counters["pass"] = pass ? 1 : 0;
}
BENCHMARK(BM_CheckCase100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
