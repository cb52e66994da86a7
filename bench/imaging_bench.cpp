// Per-page costs of the black-and-white page clean-up on generated 300-dpi
// A4 pages (2480 x 3508, 1 bit): text-like lines of dark blocks rising 43
// pixels across the width, a 40-pixel black frame, deterministic from a
// variant. Leptonica's skew search and deskew run on the same page as peers.
//
// The *Scanned skew benchmarks run on kSkewPages scanner-like pages with
// horizontal text (forms and text pages from RandomScannedPage, upright or
// upside down, skew up to 4 degrees, noise, dust, black borders on some;
// random start value QS_BENCH_RANDOM_START, default 1), beside Leptonica's pixFindSkew on the
// same pages. Counters: mean_abs_error against the true skew in degrees,
// worst, and per_page, the time per page (an iteration does the set).
//
// BM_SkewClass/<class>/<estimator> is a table by page class: kSkewClassSets
// random sets (start values QS_BENCH_RANDOM_START + 100 * set) of
// kSkewClassPages pages of each class, tilted 0.5 .. 4 degrees either way,
// 200 or 300 dpi, upright or upside down, with the random noise, dust,
// borders and polarity of RandomScannedPage. The same pages go to our
// estimator ("ours") and to Leptonica's pixFindSkew ("leptonica"). Counters:
// mean_abs_error and max_error in degrees, over_half (pages more than 0.5
// degrees off), at_zero (near-empty classes: pages left at 0; for
// Leptonica, pages whose confidence stays below the 3.0 pixDeskew needs),
// per_page. BM_SkewClass/all_text/... gives the figures over all text
// classes, BM_SkewClass/all/... the time over every page.
//
// The BlankTest benchmarks run the scan session's blank test (default
// settings: limit 3072 bytes, no barcode) on the duplex-back page classes
// of duplex_backs.h over kBlankSets independent random sets (start values
// QS_BENCH_RANDOM_START + 0 .. kBlankSets-1): one row per class with the
// pages dropped (blank backs, all should be) or kept (content pages, all
// must be) out of `pages`, and the time per page. BM_BlankTestSets gives
// each set's totals: worst_set_dropped of blank_per_set, content_dropped;
// with QS_BENCH_BLANK_DUMP=DIR it writes the misjudged pages there as TIFF
// files (for `qorvascan-tool blank FILE`).
//
//   build/bench/imaging_bench [--benchmark_filter=Skew]
//   build/bench/imaging_bench --benchmark_filter=BlankTest
#include <benchmark/benchmark.h>

#include "../tests/imaging/skew_pages.h"
#include "imaging/border_cleanup.h"
#include "imaging/deskew.h"
#include "imaging/generator/duplex_backs.h"
#include "imaging/generator/scanned_page.h"
#include "imaging/image_file.h"
#include "imaging/rotate_free.h"
#include "scan/scan_session.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#if __has_include("imaging/tiff_codec.h")
#include "imaging/tiff_codec.h"
#define QS_BENCH_HAVE_TIFF 1
#endif

#ifdef QS_HAVE_LEPTONICA
#include <allheaders.h>
#endif

namespace {

constexpr int kRise = 43;                 // pixels across the width: 1.02 degrees
constexpr int kFrame = 40;                // black border, pixels
constexpr std::uint32_t kSeed = 2024;     // word widths and gaps
constexpr double kScanBorderDepth = 5.0;  // inches, as the scan session cleans

const qs::PageImage& Page() {
    static const qs::PageImage page = qs::testpages::A4TextPage(kRise, kSeed, kFrame);
    return page;
}

void BM_EstimateSkew(benchmark::State& state) {
    qs::TDeskewTransform deskew;
    deskew.SetFastEstimation(state.range(0) != 0);
    double angle = 0;
    for (auto _ : state) {
        angle = deskew.EstimateSkew(Page());
        // Through its address: a floating-point value given to DoNotOptimize
        // directly comes back garbled with this compiler and library.
        benchmark::DoNotOptimize(&angle);
    }
    state.counters["degrees"] = angle;
}
BENCHMARK(BM_EstimateSkew)->ArgName("fast")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- skew on scanner-like pages ----

constexpr int kSkewPages = 32;

struct SkewSet {
    std::vector<qs::PageImage> pages;
    std::vector<double> truth;  // estimate that is right: lines rising to the right positive
};

const SkewSet& ScannedSkewPages() {
    static const SkewSet set = [] {
        SkewSet s;
        const char* start = std::getenv("QS_BENCH_RANDOM_START");
        std::mt19937 rng(start ? static_cast<unsigned>(std::strtoul(start, nullptr, 10)) : 1u);
        for (int i = 0; i < kSkewPages; ++i) {
            qs::ScannedPageOptions o =
                qs::RandomScannedPage(rng, i % 2 ? qs::ScannedContent::TextPage : qs::ScannedContent::Form);
            o.quarterTurns &= 2;  // horizontal text: upright or upside down
            s.pages.push_back(qs::MakeScannedPage(o));
            s.truth.push_back(-o.skewDegrees);  // turned clockwise on the glass: falling lines
        }
        return s;
    }();
    return set;
}

void SetSkewCounters(benchmark::State& state, const std::vector<double>& estimates) {
    const SkewSet& set = ScannedSkewPages();
    double sum = 0, worst = 0;
    for (std::size_t i = 0; i < estimates.size(); ++i) {
        const double e = std::fabs(estimates[i] - set.truth[i]);
        sum += e;
        worst = std::max(worst, e);
    }
    state.counters["mean_abs_error"] = sum / static_cast<double>(estimates.size());
    state.counters["worst"] = worst;
    state.counters["per_page"] =
        benchmark::Counter(static_cast<double>(estimates.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EstimateSkewScanned(benchmark::State& state) {
    const SkewSet& set = ScannedSkewPages();
    qs::TDeskewTransform deskew;
    deskew.SetFastEstimation(state.range(0) != 0);
    std::vector<double> estimates;
    for (const qs::PageImage& page : set.pages) estimates.push_back(deskew.EstimateSkew(page));
    for (auto _ : state)
        for (const qs::PageImage& page : set.pages) {
            double angle = deskew.EstimateSkew(page);
            benchmark::DoNotOptimize(&angle);
        }
    SetSkewCounters(state, estimates);
}
BENCHMARK(BM_EstimateSkewScanned)->ArgName("fast")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- skew by page class ----

struct SkewClass {
    const char* name;
    qs::ScannedContent content;
    bool text;  // text lines to go by; otherwise near-empty: the estimate must be 0
};

constexpr SkewClass kSkewClasses[] = {
    {"form", qs::ScannedContent::Form, true},
    {"text_page", qs::ScannedContent::TextPage, true},
    {"two_columns", qs::ScannedContent::TwoColumnText, true},
    {"form_top_third", qs::ScannedContent::FormTopThird, true},
    {"form_boxes", qs::ScannedContent::FormBoxes, true},
    {"page_number", qs::ScannedContent::PageNumber, false},
    {"blank_with_faults", qs::ScannedContent::Blank, false},
};
constexpr int kSkewClassCount = static_cast<int>(std::size(kSkewClasses));
constexpr int kSkewClassPages = 8;  // pages of a class in one set
constexpr int kSkewClassSets = 3;

struct ClassPage {
    int cls = 0;
    qs::PageImage page;
    double truth = 0;  // right estimate: lines rising to the right positive
    qs::ScannedPageOptions options;
};

const std::vector<ClassPage>& SkewClassPages() {
    static const std::vector<ClassPage> pages = [] {
        std::vector<ClassPage> out;
        const char* start = std::getenv("QS_BENCH_RANDOM_START");
        const unsigned first = start ? static_cast<unsigned>(std::strtoul(start, nullptr, 10)) : 1u;
        for (int set = 0; set < kSkewClassSets; ++set) {
            std::mt19937 rng(first + 100u * static_cast<unsigned>(set));
            for (int c = 0; c < kSkewClassCount; ++c)
                for (int i = 0; i < kSkewClassPages; ++i) {
                    qs::ScannedPageOptions o = qs::RandomScannedPage(rng, kSkewClasses[c].content);
                    o.quarterTurns &= 2;  // horizontal text: upright or upside down
                    const double tilt = std::uniform_real_distribution<double>(0.5, 4.0)(rng);
                    o.skewDegrees = rng() % 2 ? tilt : -tilt;
                    out.push_back({c, qs::MakeScannedPage(o), -o.skewDegrees, o});
                }
        }
        return out;
    }();
    return pages;
}

// Pages of class `cls`; -1: all text classes, -2: every page.
bool InClass(const ClassPage& p, int cls) {
    return cls == -2 || (cls == -1 ? kSkewClasses[p.cls].text : p.cls == cls);
}

void SetClassCounters(benchmark::State& state, int cls, const std::vector<double>& estimates,
                      const std::vector<bool>& leftAtZero) {
    const auto& pages = SkewClassPages();
    double sum = 0, worst = 0;
    int n = 0, overHalf = 0, atZero = 0, empty = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!InClass(pages[i], cls)) continue;
        ++n;
        if (!kSkewClasses[pages[i].cls].text) {
            ++empty;
            if (leftAtZero[i]) ++atZero;
            continue;
        }
        const double e = std::fabs(estimates[i] - pages[i].truth);
        sum += e;
        worst = std::max(worst, e);
        if (e > 0.5) ++overHalf;
    }
    if (n - empty > 0) {
        state.counters["mean_abs_error"] = sum / (n - empty);
        state.counters["max_error"] = worst;
        state.counters["over_half"] = overHalf;
    }
    if (empty > 0) {
        state.counters["at_zero"] = atZero;
        state.counters["near_empty"] = empty;
    }
    state.counters["pages"] = n;
    state.counters["per_page"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SkewClassOurs(benchmark::State& state, int cls) {
    const auto& pages = SkewClassPages();
    const qs::TDeskewTransform deskew;
    std::vector<double> estimates(pages.size(), 0.0);
    std::vector<bool> atZero(pages.size(), false);
    // QS_BENCH_SKEW_DETAIL=1 lists every page with its estimate.
    const bool detail = std::getenv("QS_BENCH_SKEW_DETAIL") != nullptr;
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (InClass(pages[i], cls)) {
            const qs::SkewEstimate e = deskew.EstimateSkewDetail(pages[i].page);
            estimates[i] = e.Angle;
            atZero[i] = estimates[i] == 0.0;
            if (detail) {
                const qs::ScannedPageOptions& o = pages[i].options;
                std::fprintf(stderr,
                             "%-18s %3zu dpi %d border %2d turns %d noise %.1e: truth %6.2f estimate %6.2f "
                             "confidence %.2f%s\n",
                             kSkewClasses[pages[i].cls].name, i, o.dpi, o.blackBorder, o.quarterTurns,
                             o.noise, pages[i].truth, e.Angle, e.Confidence,
                             kSkewClasses[pages[i].cls].text
                                 ? (std::fabs(e.Angle - pages[i].truth) > 0.5 ? "  OFF" : "")
                                 : (e.Angle != 0 ? "  NOT ZERO" : ""));
            }
        }
    for (auto _ : state)
        for (const ClassPage& p : pages)
            if (InClass(p, cls)) {
                double angle = deskew.EstimateSkew(p.page);
                benchmark::DoNotOptimize(&angle);
            }
    SetClassCounters(state, cls, estimates, atZero);
}

#ifdef QS_HAVE_LEPTONICA
PIX* ToPix(const qs::PageImage& page);

void SkewClassLeptonica(benchmark::State& state, int cls) {
    setMsgSeverity(L_SEVERITY_NONE);
    const auto& pages = SkewClassPages();
    std::vector<PIX*> pixes(pages.size(), nullptr);
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (InClass(pages[i], cls)) pixes[i] = ToPix(pages[i].page);
    std::vector<double> estimates(pages.size(), 0.0);
    std::vector<bool> atZero(pages.size(), false);
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pixes[i]) {
            l_float32 angle = 0, confidence = 0;
            pixFindSkew(pixes[i], &angle, &confidence);
            estimates[i] = angle;
            atZero[i] = angle == 0 || confidence < 3.0f;
        }
    for (auto _ : state)
        for (PIX* p : pixes)
            if (p) {
                l_float32 angle = 0, confidence = 0;
                pixFindSkew(p, &angle, &confidence);
                benchmark::DoNotOptimize(&angle);
            }
    SetClassCounters(state, cls, estimates, atZero);
    for (PIX*& p : pixes) pixDestroy(&p);
}
#endif

// One row per class and estimator, ours and Leptonica's next to each other.
const bool kSkewClassRows = [] {
    auto add = [](const std::string& name, int cls) {
        benchmark::RegisterBenchmark(("BM_SkewClass/" + name + "/ours").c_str(), SkewClassOurs, cls)
            ->Unit(benchmark::kMillisecond);
#ifdef QS_HAVE_LEPTONICA
        benchmark::RegisterBenchmark(("BM_SkewClass/" + name + "/leptonica").c_str(), SkewClassLeptonica, cls)
            ->Unit(benchmark::kMillisecond);
#endif
    };
    for (int c = 0; c < kSkewClassCount; ++c) add(kSkewClasses[c].name, c);
    add("all_text", -1);
    add("all", -2);
    return true;
}();

// ---- blank test on duplex backs ----

constexpr int kBlankSets = 5;
constexpr int kContentPerClass = 2;  // per set; blank back classes give one page each

unsigned BenchStart() {
    const char* start = std::getenv("QS_BENCH_RANDOM_START");
    return start ? static_cast<unsigned>(std::strtoul(start, nullptr, 10)) : 1u;
}

struct DuplexPage {
    int set;
    bool blank;  // a blank back, to be dropped
    qs::PageImage page;
};

// Class name -> its pages over all sets.
const std::vector<std::pair<std::string, std::vector<DuplexPage>>>& DuplexClasses() {
    static const auto classes = [] {
        std::vector<std::pair<std::string, std::vector<DuplexPage>>> out;
        for (const qs::DuplexPageClass& c : qs::BlankBackClasses()) out.push_back({c.name, {}});
        for (const qs::DuplexPageClass& c : qs::SparseContentClasses()) out.push_back({c.name, {}});
        for (int set = 0; set < kBlankSets; ++set) {
            std::mt19937 rng(BenchStart() * 7919u + static_cast<unsigned>(set));
            std::size_t i = 0;
            for (const qs::DuplexPageClass& c : qs::BlankBackClasses())
                out[i++].second.push_back({set, true, qs::MakeDuplexBack(qs::RandomDuplexBack(rng, c))});
            for (const qs::DuplexPageClass& c : qs::SparseContentClasses()) {
                for (int k = 0; k < kContentPerClass; ++k)
                    out[i].second.push_back({set, false, qs::MakeDuplexBack(qs::RandomDuplexBack(rng, c))});
                ++i;
            }
        }
        return out;
    }();
    return classes;
}

bool Dropped(const qs::PageImage& page) {
    const qs::ScanSettings settings;  // blank deletion on, 3072 bytes
    const qs::BlankVerdict v = qs::ScanSession::BlankTest(page, qs::ScanSession::PieceCompression(page),
                                                          settings, qs::BarcodeList());
    return v.blank;
}

void BM_BlankTestClass(benchmark::State& state, std::size_t index) {
    const auto& [name, pages] = DuplexClasses()[index];
    int right = 0;
    for (const DuplexPage& p : pages) right += Dropped(p.page) == p.blank;
    for (auto _ : state)
        for (const DuplexPage& p : pages) {
            bool dropped = Dropped(p.page);
            benchmark::DoNotOptimize(&dropped);
        }
    const bool blank = pages.front().blank;
    state.counters["pages"] = static_cast<double>(pages.size());
    state.counters[blank ? "dropped" : "kept"] = right;
    state.counters["per_page"] =
        benchmark::Counter(static_cast<double>(pages.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Each set's totals (without timing: one pass).
void BM_BlankTestSets(benchmark::State& state) {
    std::vector<int> dropped(kBlankSets, 0), blanks(kBlankSets, 0), lost(kBlankSets, 0);
    for (auto _ : state) {
        std::fill(dropped.begin(), dropped.end(), 0);
        std::fill(blanks.begin(), blanks.end(), 0);
        std::fill(lost.begin(), lost.end(), 0);
        for (const auto& [name, pages] : DuplexClasses())
            for (const DuplexPage& p : pages) {
                const bool d = Dropped(p.page);
                blanks[static_cast<std::size_t>(p.set)] += p.blank;
                dropped[static_cast<std::size_t>(p.set)] += p.blank && d;
                lost[static_cast<std::size_t>(p.set)] += !p.blank && d;
                if (d != p.blank && std::getenv("QS_BENCH_BLANK_DUMP"))
                    qs::saveImage(std::string(std::getenv("QS_BENCH_BLANK_DUMP")) + "/" + name + "_set" +
                                      std::to_string(p.set) + ".tif",
                                  p.page);
            }
    }
    int worst = blanks[0], contentLost = 0;
    for (int s = 0; s < kBlankSets; ++s) {
        worst = std::min(worst, dropped[static_cast<std::size_t>(s)]);
        contentLost += lost[static_cast<std::size_t>(s)];
        state.counters["set" + std::to_string(s) + "_dropped"] = dropped[static_cast<std::size_t>(s)];
    }
    state.counters["blank_per_set"] = blanks[0];
    state.counters["worst_set_dropped"] = worst;
    state.counters["content_dropped"] = contentLost;
}
BENCHMARK(BM_BlankTestSets)->Iterations(1)->Unit(benchmark::kMillisecond);

// One row per page class.
[[maybe_unused]] const bool kBlankClassesRegistered = [] {
    std::size_t i = 0;
    std::vector<std::string> names;
    for (const qs::DuplexPageClass& c : qs::BlankBackClasses())
        names.push_back(std::string("blank/") + c.name);
    for (const qs::DuplexPageClass& c : qs::SparseContentClasses())
        names.push_back(std::string("content/") + c.name);
    for (const std::string& n : names) {
        const std::size_t index = i++;
        benchmark::RegisterBenchmark(("BM_BlankTestClass/" + n).c_str(), [index](benchmark::State& st) {
            BM_BlankTestClass(st, index);
        })->Unit(benchmark::kMillisecond);
    }
    return true;
}();

void BM_RotateFree(benchmark::State& state) {
    for (auto _ : state) {
        qs::PageImage out = qs::rotateFree(Page(), 1.02, false, qs::Rgb{255, 255, 255});
        benchmark::DoNotOptimize(out.data().data());
    }
}
BENCHMARK(BM_RotateFree)->Unit(benchmark::kMillisecond);

void BM_Deskew(benchmark::State& state) {
    qs::TDeskewTransform deskew;
    for (auto _ : state) {
        qs::PageImage out;
        deskew.Apply(Page(), out);
        benchmark::DoNotOptimize(out.data().data());
    }
}
BENCHMARK(BM_Deskew)->Unit(benchmark::kMillisecond);

// Includes the copy of the page (Apply(source, destination)).
void BM_BorderCleanup(benchmark::State& state) {
    qs::TNBCleanupBorderTransform border;
    border.BorderDepth = kScanBorderDepth;
    for (auto _ : state) {
        qs::PageImage out;
        border.Apply(Page(), out);
        benchmark::DoNotOptimize(out.data().data());
    }
}
BENCHMARK(BM_BorderCleanup)->Unit(benchmark::kMillisecond);

// What the scan session does to a black-and-white page: estimate, rotate,
// clean the border.
void BM_DeskewAndBorder(benchmark::State& state) {
    qs::TDeskewTransform deskew;
    qs::TNBCleanupBorderTransform border;
    border.BorderDepth = kScanBorderDepth;
    for (auto _ : state) {
        qs::PageImage out;
        deskew.Apply(Page(), out);
        border.Apply(out);
        benchmark::DoNotOptimize(out.data().data());
    }
}
BENCHMARK(BM_DeskewAndBorder)->Unit(benchmark::kMillisecond);

#ifdef QS_BENCH_HAVE_TIFF
const std::vector<std::uint8_t>& G4File() {
    static const std::vector<std::uint8_t> file =
        qs::encodeTiff(Page(), qs::TiffWriteOptions{qs::TiffCompression::G4});
    return file;
}

void BM_G4Encode(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::uint8_t> file =
            qs::encodeTiff(Page(), qs::TiffWriteOptions{qs::TiffCompression::G4});
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["bytes"] = static_cast<double>(G4File().size());
}
BENCHMARK(BM_G4Encode)->Unit(benchmark::kMillisecond);

void BM_G4Decode(benchmark::State& state) {
    const auto& file = G4File();
    for (auto _ : state) {
        qs::PageImage page = qs::readTiffPage(file.data(), file.size(), 0, "bench page");
        benchmark::DoNotOptimize(page.data().data());
    }
}
BENCHMARK(BM_G4Decode)->Unit(benchmark::kMillisecond);
#endif

#ifdef QS_HAVE_LEPTONICA
// The page as a Leptonica 1-bit PIX (1 is black there), made once.
PIX* LeptPage() {
    static PIX* pix = [] {
        setMsgSeverity(L_SEVERITY_WARNING);  // pixDeskew reports every rotation otherwise
        const qs::PageImage& page = Page();
        PIX* p = pixCreate(page.width(), page.height(), 1);
        pixSetResolution(p, page.xDpi(), page.yDpi());
        l_uint32* data = pixGetData(p);
        const int wpl = pixGetWpl(p);
        const int bytes = (page.width() + 7) / 8;
        for (int y = 0; y < page.height(); ++y) {
            const std::uint8_t* row = page.row(y);
            for (int w = 0; w < wpl; ++w) {
                l_uint32 word = 0;
                for (int b = 0; b < 4; ++b) {
                    const int j = w * 4 + b;
                    const std::uint8_t v = j < bytes ? static_cast<std::uint8_t>(~row[j]) : 0;
                    word |= static_cast<l_uint32>(v) << (24 - 8 * b);
                }
                data[y * wpl + w] = word;
            }
        }
        // Bits past the width are ignored by Leptonica but keep them clear.
        pixSetPadBits(p, 0);
        return p;
    }();
    return pix;
}

void BM_LeptonicaFindSkew(benchmark::State& state) {
    PIX* pix = LeptPage();
    l_float32 angle = 0, confidence = 0;
    for (auto _ : state) {
        pixFindSkew(pix, &angle, &confidence);
        benchmark::DoNotOptimize(&angle);
    }
    state.counters["degrees"] = angle;
}
BENCHMARK(BM_LeptonicaFindSkew)->Unit(benchmark::kMillisecond);

void BM_LeptonicaDeskew(benchmark::State& state) {
    PIX* pix = LeptPage();
    for (auto _ : state) {
        PIX* out = pixDeskew(pix, 0);
        benchmark::DoNotOptimize(out);
        pixDestroy(&out);
    }
}
BENCHMARK(BM_LeptonicaDeskew)->Unit(benchmark::kMillisecond);

// A page as a Leptonica 1-bit PIX (1 is black there).
PIX* ToPix(const qs::PageImage& page) {
    PIX* p = pixCreate(page.width(), page.height(), 1);
    pixSetResolution(p, page.xDpi(), page.yDpi());
    l_uint32* data = pixGetData(p);
    const int wpl = pixGetWpl(p), bytes = (page.width() + 7) / 8;
    const bool oneIsWhite = page.oneIsWhite();
    for (int y = 0; y < page.height(); ++y)
        for (int w = 0; w < wpl; ++w) {
            l_uint32 word = 0;
            for (int b = 0; b < 4; ++b) {
                const int j = w * 4 + b;
                std::uint8_t v = 0;
                if (j < bytes) v = oneIsWhite ? static_cast<std::uint8_t>(~page.row(y)[j]) : page.row(y)[j];
                word |= static_cast<l_uint32>(v) << (24 - 8 * b);
            }
            data[y * wpl + w] = word;
        }
    pixSetPadBits(p, 0);
    return p;
}

// pixFindSkew on the scanner-like pages (1 is black in a PIX).
void BM_LeptonicaFindSkewScanned(benchmark::State& state) {
    setMsgSeverity(L_SEVERITY_NONE);
    const SkewSet& set = ScannedSkewPages();
    std::vector<PIX*> pixes;
    for (const qs::PageImage& page : set.pages) pixes.push_back(ToPix(page));
    std::vector<double> estimates;
    for (PIX* p : pixes) {
        l_float32 angle = 0, confidence = 0;
        pixFindSkew(p, &angle, &confidence);
        estimates.push_back(angle);
    }
    for (auto _ : state)
        for (PIX* p : pixes) {
            l_float32 angle = 0, confidence = 0;
            pixFindSkew(p, &angle, &confidence);
            benchmark::DoNotOptimize(&angle);
        }
    SetSkewCounters(state, estimates);
    for (PIX*& p : pixes) pixDestroy(&p);
}
BENCHMARK(BM_LeptonicaFindSkewScanned)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
