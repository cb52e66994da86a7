// The whole per-page path of a scan session: a 1-bit 300-dpi A4 page read
// from the folder source's file (G4 TIFF), barcodes, rotation, deskew, border
// cleaning, the blank test, the G4 write and the page list update. Pages go
// into the demo work type's cases, a divider sheet every 50 pages.
//
//   build/bench/scan_bench [--benchmark_filter=PerPage]
//
// ScanBatch500 runs a 500-page batch through the folder source and reports
// the peak resident size before and after it (rss_before_mb, rss_peak_mb):
// memory stays flat when the two are close.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "imaging/generator/page_generator.h"
#include "imaging/image_file.h"
#include "scan/scan_session.h"
#include "support/file_utils.h"

namespace {

namespace fs = std::filesystem;
using namespace qs;

class QuietOperator : public Operator {
  public:
    void message(const std::string&) override {}
    ConfirmAnswer confirm(const std::string&) override { return ConfirmAnswer::Yes; }
    bool input(const std::string&, const std::string&, std::string&) override { return false; }
    std::vector<std::string> openFiles(const std::string&, const std::string&) override { return {}; }
    void showWait(const std::string&) override {}
    void setWaitProgress(int, int) override {}
    void hideWait() override {}
    void pump() override {}
};

RefTable demoTable(int number) {
    std::ifstream in(fs::path(__FILE__).parent_path().parent_path() / "tools/case-service/demo/tables" /
                         (std::to_string(number) + ".txt"),
                     std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (lines.empty() && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (lines.empty() || line.rfind("DEMO!@!", 0) == 0 || number == 7) lines.push_back(line);
    }
    return RefTable::FromLines(lines);
}

// A scanned-looking form page: text, a FormID, 1.5 degrees of skew, a black border.
std::vector<std::uint8_t> pageFile(const std::string& formId, const std::string& caseNo) {
    FormPageOptions o;
    o.formId = formId;
    o.caseNo = caseNo;
    o.skewDegrees = 1.5;
    o.blackBorder = 40;
    o.noise = 0.0005;
    return encodeImage(MakeFormPage(o), ".tif");
}

struct Store {
    fs::path root = fs::temp_directory_path() / ("qs_scan_bench_" + std::to_string(::getpid()));
    SessionParams params;
    RefTables tables;
    ScanSettings settings;
    ScanState state;
    QuietOperator op;
    std::unique_ptr<StoreOps> ops;
    std::unique_ptr<DocTree> tree;

    Store() {
        fs::remove_all(root);
        fs::create_directories(root / "NSCAN");
        tables.Doc_Inf_List = demoTable(1);
        tables.FORM_INF_List = demoTable(3);
        tables.WORK_INF_List = demoTable(6);
        tables.LASTEST_FORM_INF_List = demoTable(7);
        tables.BuildDerivedLists();
        params.FMode = "NSCAN";
        settings.Deskew = true;
        settings.BoardClear = true;
        settings.BlankDelete = true;
        ops = std::make_unique<StoreOps>(root / "NSCAN", params, tables);
        tree = std::make_unique<DocTree>(*ops);
        tree->BuildTree();
    }
    ~Store() { fs::remove_all(root); }
    ScanSession session() {
        return ScanSession(ScanEnv{params, settings, tables, *ops, *tree, op, {}, {}, nullptr}, state);
    }
};

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void BM_ScanBatch500(benchmark::State& st) {
    const std::vector<std::uint8_t> form = pageFile("LNAP00010100002", "");
    for (auto _ : st) {
        st.PauseTiming();
        Store store;
        const fs::path feeder = store.root / "feeder";
        fs::create_directories(feeder);
        for (int i = 1; i <= 500; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "p%04d.tif", i);
            std::ofstream(feeder / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(form.data()), static_cast<std::streamsize>(form.size()));
        }
        const double before = peakRssMb();
        auto scanner = makeScanner("folder:" + feeder.string());
        ScanSession session = store.session();
        st.ResumeTiming();
        session.AcquirePages(*scanner);
        st.PauseTiming();
        st.counters["pages"] = session.Tally().stored;
        st.counters["rss_before_mb"] = before;
        st.counters["rss_peak_mb"] = peakRssMb();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_ScanBatch500)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ScanPerPage(benchmark::State& st) {
    Store store;
    const std::vector<std::uint8_t> form = pageFile("LNAP00010100002", "");
    ScanSession session = store.session();
    int n = 0;
    for (auto _ : st) {
        if (++n % 50 == 0) {
            // A new case every 50 pages keeps the page lists at a case's size.
            store.state.FScanCaseID.clear();
            store.state.FScanPageCount = 0;
        }
        session.PageArrived(decodeImage(form.data(), form.size(), 0, "page"));
    }
    st.counters["stored"] = session.Tally().stored;
}
BENCHMARK(BM_ScanPerPage)->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
