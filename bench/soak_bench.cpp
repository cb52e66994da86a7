// A soak run of one session: 500 pages scanned from the folder source,
// checked and uploaded to the reference case service (started on
// 127.0.0.1) by one Control, in rounds of 100 pages. After every round the
// resident size (VmRSS), its peak so far (VmHWM) and the number of open
// file descriptors are sampled; they are reported as counters
// (rss_mb_100 ... rss_mb_500, hwm_mb_..., fds_...) and must stay flat: a
// leak per page, per case or per upload grows them round after round.
//
//   build/bench/soak_bench [--benchmark_filter=Soak]
//   QS_SOAK_PAGES=N  another number of pages (rounds of 100)
//
// Cases of ten sheets (a divider with the case number, application, identity
// card, contract and credit report pages, all with their FormIDs). As in the
// demo's round trip, the service's check rules and mark templates are
// removed so that every case passes; the check still runs on every page.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "control/control.h"
#include "control/scan_commands.h"
#include "control/upload_commands.h"
#include "imaging/generator/page_generator.h"
#include "imaging/image_file.h"
#include "integration/support/case_service.h"
#include "integration/support/files.h"
#include "store/case_files.h"

namespace {

namespace fs = std::filesystem;
using namespace qs;

// Answers every question with yes and keeps only the last message: an
// operator that recorded everything would grow with the pages itself.
class SoakOperator : public Operator {
  public:
    void message(const std::string& text) override { last = text; }
    ConfirmAnswer confirm(const std::string&) override { return ConfirmAnswer::Yes; }
    bool input(const std::string&, const std::string&, std::string&) override { return true; }
    std::vector<std::string> openFiles(const std::string&, const std::string&) override { return {}; }
    void showWait(const std::string&) override {}
    void setWaitProgress(int, int) override {}
    void hideWait() override {}
    void pump() override {}
    std::string last;
};

// "VmRSS" or "VmHWM" of /proc/self/status, in kB.
long statusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

int openFds() {
    int n = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n - 1;  // the iterator's own descriptor
}

constexpr const char* kSheets[] = {"DVDR00010100001", "LNAP00010100002", "LNAP00010200002", "IDCP00010100001",
                                   "IDCP00010200001", "CONT00010100001", "CRDT00010100001", "LNAP00010100002",
                                   "LNAP00010200002", "CONT00010100001"};
constexpr int kPerCase = static_cast<int>(std::size(kSheets));

// Pages first..first+count-1 of the batch into the source folder, instead
// of the earlier ones (the folder source leaves its files where they are).
void writePages(const fs::path& source, int first, int count) {
    fs::remove_all(source);
    fs::create_directories(source);
    for (int i = first; i < first + count; ++i) {
        FormPageOptions o;
        o.formId = kSheets[i % kPerCase];
        char caseNo[32];
        std::snprintf(caseNo, sizeof caseNo, "DEMO%012d", 5000 + i / kPerCase);
        if (i % kPerCase == 0) o.caseNo = caseNo;
        o.text = i % kPerCase != 0;
        o.anchors = FormAnchors::None;
        o.variant = static_cast<std::uint32_t>(i + 1);
        char name[32];
        std::snprintf(name, sizeof name, "page%04d.tif", i + 1);
        saveImage(source / name, MakeFormPage(o));
    }
}

void Soak(benchmark::State& state) {
    const int pages = [] {
        const char* env = std::getenv("QS_SOAK_PAGES");
        const int n = env ? std::atoi(env) : 500;
        return n >= 100 ? n - n % 100 : 100;
    }();
    testing::TempDir tmp("qs-soak");
    const fs::path data = tmp.path() / "data";
    fs::copy(testing::DemoDataDir(), data, fs::copy_options::recursive);
    {
        const std::string rules = testing::ReadAll(data / "tables/4.txt");
        std::ofstream(data / "tables/4.txt", std::ios::binary) << rules.substr(0, rules.find('\n') + 1);
        for (const auto& e : fs::directory_iterator(data / "settings/OMRSet/DEMO")) fs::remove(e.path());
        // No receiving-time question: the soak runs at any hour.
        std::istringstream in(testing::ReadAll(data / "tables/6.txt"));
        std::string out;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("DEMO!@!CASE_IN_TIME!@!", 0) != 0) out += line + "\n";
        std::ofstream(data / "tables/6.txt", std::ios::binary | std::ios::trunc) << out;
    }
    testing::CaseService service;
    std::string error;
    if (!service.start({data, {}, {}, false, {}}, error)) {
        state.SkipWithError(("the case service did not start: " + error).c_str());
        return;
    }
    const fs::path source = tmp.path() / "source";
    fs::create_directories(source);

    for (auto _ : state) {
        SoakOperator op;
        ControlOptions options;
        options.appDataDir = tmp.path() / "appdata";
        options.scannerSource = "folder:" + source.string();
        Control control(op, std::move(options));
        for (const auto& [name, value] :
             std::vector<std::pair<std::string, std::string>>{{"url", service.baseUrl()},
                                                              {"mode", "NSCAN"},
                                                              {"work_no", "DEMO"},
                                                              {"userunit", "U01"},
                                                              {"modename", "新案件"}})
            control.SetProperty(name, value);
        if (!control.Startup()) {
            state.SkipWithError("the control did not start");
            return;
        }
        int sent = 0;
        for (int done = 0; done < pages; done += 100) {
            state.PauseTiming();
            writePages(source, done, 100);
            state.ResumeTiming();
            NewScanBtnClick(control);
            TransBtnClick(control);
            const size_t at = op.last.find("成功件【");
            if (at != std::string::npos) sent += std::atoi(op.last.c_str() + at + std::strlen("成功件【"));
            const std::string n = std::to_string(done + 100);
            state.counters["rss_mb_" + n] = statusKb("VmRSS") / 1024.0;
            state.counters["hwm_mb_" + n] = statusKb("VmHWM") / 1024.0;
            state.counters["fds_" + n] = openFds();
        }
        state.counters["cases_sent"] = sent;
        state.counters["cases_left"] = static_cast<double>(ReadCaseList(control.session().WorkDir()).size());
    }
    state.counters["pages"] = pages;
}
BENCHMARK(Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
