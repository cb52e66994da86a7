// The whole per-page path of a scan session: a 1-bit 300-dpi A4 page read
// from the folder source's file (G4 TIFF), barcodes, rotation, deskew, border
// cleaning, the blank test, the G4 write and the page list update. Pages go
// into the demo work type's cases, a divider sheet every 50 pages.
//
//   build/bench/scan_bench [--benchmark_filter=PerPage]
//
// BlankTest runs the session's blank test alone (G4 encoding, content
// rule, and for a piece without content the cleaned size) on pages of the
// same size, beside ScanPerPage in the same run: arg 0 the form page above
// (its barcodes left out, so the content rule runs and stops at its first
// letter), 1 a blank duplex back with holes, a band and salt noise (read
// to its end and dropped),
// 2 a page that holds only a tick in a box.
//
// ScanBatch500 runs a 500-page batch through the folder source and reports
// the peak resident size before and after it (rss_before_mb, rss_peak_mb):
// memory stays flat when the two are close.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "imaging/generator/duplex_backs.h"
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

void BM_BlankTest(benchmark::State& st) {
    PageImage page;
    if (st.range(0) == 0) {
        const std::vector<std::uint8_t> form = pageFile("LNAP00010100002", "");
        page = decodeImage(form.data(), form.size(), 0, "page");
    } else {
        std::mt19937 rng(5);
        const DuplexPageClass& c = st.range(0) == 1 ? BlankBackClasses()[7] : SparseContentClasses()[1];
        DuplexBackOptions o = RandomDuplexBack(rng, c);
        o.dpi = 300, o.quarterTurns = 0, o.minIsBlack = false;
        page = MakeDuplexBack(o);
    }
    const ScanSettings settings;
    const BarcodeList none;
    bool blank = false;
    for (auto _ : st) {
        blank = ScanSession::BlankTest(page, TiffCompression::G4, settings, none).blank;
        benchmark::DoNotOptimize(&blank);
    }
    st.counters["dropped"] = blank ? 1.0 : 0.0;
}
BENCHMARK(BM_BlankTest)->ArgName("page")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
