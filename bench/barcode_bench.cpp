// Barcode reading per page, side by side with ZXing-cpp on the same pages.
//
// Pages: generated A4 forms at 300 and 200 dpi in all four orientations,
// each with a Code 128 form id and a Code 39 case number, in four variants
// per orientation (clean; slightly skewed with black edges; with stray dots;
// both). ReadBarcodes gets the 1-bit page; ZXing gets the same page as 8-bit
// grey prepared beforehand, with tryHarder and tryRotate on and downscaling
// off (Debian's build stops on an assertion on many pages when it is on).
// Each benchmark reads the four variants in turn; the time is per page.
// Counters: formid_recall and caseno_recall, the share of the variants whose
// form id / case number was read with the right text. The anchor search and
// the form line removal of the case check are measured on the same pages.
//
// Scanner-like pages (the *Scanned benchmarks): kScannedPages forms made as
// a scanner delivers print (RandomScannedPage: modules of 0.25 .. 0.40 mm
// rendered at 1200 dpi and box-filtered to 300 or 200 dpi, print gain,
// skew up to 4 degrees, noise, dust, black borders, min-is-black, every
// orientation; every fourth one a two-page sheet), drawn from the random start value in
// QS_BENCH_RANDOM_START (default 1). Counters: recall over all barcodes and over
// Code 128 alone, wrong texts (read but not on the page), duplicates (one
// barcode listed twice) and per_page, the time per page; an iteration reads
// the whole set.
//
// Module-width table (BM_ModuleTable, one barcode a page, MakeBarcodePage):
// Code 128 "DEMO000000000009" and Code 39 "A000000101001A", bars 12 mm high,
// modules kTableModulesMm at 200 or 300 dpi, all four orientations, clean
// (whole pixels) or scanner-like (print gain, phase, skew, noise and dust
// drawn from the random start value). Narrow Code 128 (BM_NarrowCode128):
// kNarrowPages scanner-like forms at 200 dpi with Code 128 modules of 2.0 ..
// 2.2 pixels and print gain of +-0.01 mm, read at 0 and 270 degrees; the
// argument picks one of two independent sets. Both read every page with
// ReadBarcodes (the benchmark's time) and with ZXing-cpp (one timed pass) and
// report, for each: recall, wrong texts, milliseconds per page, and
// zx_only, the codes ZXing-cpp read and ReadBarcodes did not; time_ratio
// is ours over ZXing-cpp's. The module table also prints which
// module widths each reader read.
//
//   build/bench/barcode_bench [--benchmark_filter=ReadBarcodes]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "imaging/anchors.h"
#include "imaging/barcode/barcodes.h"
#include "imaging/generator/barcode_pages.h"
#include "imaging/generator/page_generator.h"
#include "imaging/generator/scanned_page.h"
#include "imaging/marks.h"

#ifdef QS_HAVE_ZXING
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#endif

namespace {

constexpr const char* kFormId = "AB12345601V0001";
constexpr const char* kCaseNo = "L20240517001";
constexpr int kVariants = 4;

struct PageSet {
    std::vector<qs::PageImage> pages;             // 1 bit
    std::vector<std::vector<std::uint8_t>> grey;  // 8 bit, 0 or 255
};

const PageSet& Pages(int dpi, int turns) {
    static std::map<std::pair<int, int>, PageSet> sets;
    auto [it, fresh] = sets.try_emplace({dpi, turns});
    if (!fresh) return it->second;
    PageSet& set = it->second;
    for (int v = 0; v < kVariants; ++v) {
        qs::FormPageOptions o;
        o.dpi = dpi;
        o.formId = kFormId;
        o.caseNo = kCaseNo;
        o.marks = {true, false, true};
        o.quarterTurns = turns;
        o.skewDegrees = (v & 1) ? 0.3 : 0.0;
        o.blackBorder = (v & 1) ? dpi / 8 : 0;
        o.noise = (v & 2) ? 0.003 : 0.0;
        o.variant = static_cast<std::uint32_t>(1000 + dpi + 10 * turns + v);
        qs::PageImage page = qs::MakeFormPage(o);
        std::vector<std::uint8_t> grey(static_cast<std::size_t>(page.width()) * page.height());
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                grey[static_cast<std::size_t>(y) * page.width() + x] =
                    ((page.row(y)[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
        set.pages.push_back(std::move(page));
        set.grey.push_back(std::move(grey));
    }
    return set;
}

void SetRecall(benchmark::State& state, const std::vector<std::vector<std::string>>& found) {
    double form = 0, caseNo = 0;
    for (const auto& texts : found) {
        form += std::count(texts.begin(), texts.end(), kFormId) > 0;
        caseNo += std::count(texts.begin(), texts.end(), kCaseNo) > 0;
    }
    state.counters["formid_recall"] = form / static_cast<double>(found.size());
    state.counters["caseno_recall"] = caseNo / static_cast<double>(found.size());
}

void BM_ReadBarcodes(benchmark::State& state) {
    const PageSet& set = Pages(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<std::vector<std::string>> found;
    for (const qs::PageImage& page : set.pages) {
        qs::BarcodeList list;
        qs::ReadBarcodes(page, list);
        std::vector<std::string> texts;
        for (int i = 0; i < list.count; ++i) texts.push_back(list[i].text);
        found.push_back(texts);
    }
    std::size_t i = 0;
    qs::BarcodeList list;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qs::ReadBarcodes(set.pages[i++ % set.pages.size()], list));
    }
    SetRecall(state, found);
}
BENCHMARK(BM_ReadBarcodes)
    ->ArgNames({"dpi", "turns"})
    ->ArgsProduct({{300, 200}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

// ---- scanner-like pages ----

constexpr int kScannedPages = 48;

struct ScannedSet {
    std::vector<qs::PageImage> pages;
    std::vector<std::vector<std::uint8_t>> grey;
    std::vector<std::vector<std::string>> code128, code39;  // texts on each page
};

const ScannedSet& Scanned() {
    static const ScannedSet set = [] {
        ScannedSet s;
        const char* start = std::getenv("QS_BENCH_RANDOM_START");
        std::mt19937 rng(start ? static_cast<unsigned>(std::strtoul(start, nullptr, 10)) : 1u);
        for (int i = 0; i < kScannedPages; ++i) {
            const qs::ScannedPageOptions o = qs::RandomScannedPage(rng, qs::ScannedContent::Form);
            std::vector<std::string> c128 = {o.formId}, c39;
            if (!o.caseNo.empty()) c39.push_back(o.caseNo);
            qs::PageImage page;
            if (i % 4 == 3) {
                qs::ScannedPageOptions right = qs::RandomScannedPage(rng, qs::ScannedContent::Form);
                right.moduleMm = o.moduleMm;
                right.printGainMm = o.printGainMm;
                right.wideRatio = o.wideRatio;
                right.barHeightMm = o.barHeightMm;
                page = qs::MakeScannedTwoPageSheet(o, right);
                c128.push_back(right.formId);
                if (!right.caseNo.empty()) c39.push_back(right.caseNo);
            } else {
                page = qs::MakeScannedPage(o);
            }
            const bool oneIsWhite = page.oneIsWhite();
            std::vector<std::uint8_t> grey(static_cast<std::size_t>(page.width()) * page.height());
            for (int y = 0; y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x)
                    grey[static_cast<std::size_t>(y) * page.width() + x] =
                        (((page.row(y)[x >> 3] >> (7 - (x & 7))) & 1) != 0) == oneIsWhite ? 255 : 0;
            s.pages.push_back(std::move(page));
            s.grey.push_back(std::move(grey));
            s.code128.push_back(c128);
            s.code39.push_back(c39);
        }
        return s;
    }();
    return set;
}

void SetScannedCounters(benchmark::State& state, const std::vector<std::vector<std::string>>& found) {
    const ScannedSet& set = Scanned();
    double all = 0, hit = 0, all128 = 0, hit128 = 0, wrong = 0, duplicates = 0;
    for (std::size_t k = 0; k < found.size(); ++k) {
        for (const auto* texts : {&set.code128[k], &set.code39[k]})
            for (const std::string& t : *texts) {
                const auto n = std::count(found[k].begin(), found[k].end(), t);
                ++all;
                hit += n > 0;
                duplicates += n > 1 ? static_cast<double>(n - 1) : 0.0;
                if (texts == &set.code128[k]) ++all128, hit128 += n > 0;
            }
        for (const std::string& t : found[k])
            if (std::count(set.code128[k].begin(), set.code128[k].end(), t) == 0 &&
                std::count(set.code39[k].begin(), set.code39[k].end(), t) == 0)
                ++wrong;
    }
    state.counters["recall"] = hit / all;
    state.counters["recall_c128"] = hit128 / all128;
    state.counters["wrong"] = wrong;
    state.counters["duplicates"] = duplicates;
    state.counters["barcodes"] = all;
    // Seconds per page: every iteration reads the whole set.
    state.counters["per_page"] =
        benchmark::Counter(static_cast<double>(found.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReadBarcodesScanned(benchmark::State& state) {
    const ScannedSet& set = Scanned();
    std::vector<std::vector<std::string>> found;
    for (const qs::PageImage& page : set.pages) {
        qs::BarcodeList list;
        qs::ReadBarcodes(page, list);
        std::vector<std::string> texts;
        for (int i = 0; i < list.count; ++i) texts.push_back(list[i].text);
        found.push_back(texts);
    }
    qs::BarcodeList list;
    for (auto _ : state)
        for (const qs::PageImage& page : set.pages) benchmark::DoNotOptimize(qs::ReadBarcodes(page, list));
    SetScannedCounters(state, found);
}
BENCHMARK(BM_ReadBarcodesScanned)->Unit(benchmark::kMillisecond);

// The check's per-page costs next to the reading: the anchor search and the
// form line removal that precedes the mark counts.
void BM_FindPageAnchors(benchmark::State& state) {
    const qs::PageImage& page = Pages(static_cast<int>(state.range(0)), 0).pages[0];
    qs::PageAnchors anchors;
    for (auto _ : state) {
        qs::FindPageAnchors(page, qs::AnchorType::Anchor, anchors);
        benchmark::DoNotOptimize(&anchors);
    }
}
BENCHMARK(BM_FindPageAnchors)->ArgName("dpi")->Arg(300)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_RemoveFormLines(benchmark::State& state) {
    const qs::PageImage& page = Pages(static_cast<int>(state.range(0)), 0).pages[0];
    for (auto _ : state) {
        qs::PageImage copy = page;
        qs::RemoveFormLines(copy, 4);
        benchmark::DoNotOptimize(copy.data().data());
    }
}
BENCHMARK(BM_RemoveFormLines)->ArgName("dpi")->Arg(300)->Arg(200)->Unit(benchmark::kMillisecond);

#ifdef QS_HAVE_ZXING
ZXing::DecodeHints Hints() {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::Code39);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setTryDownscale(false);
    return hints;
}

void BM_ZXing(benchmark::State& state) {
    const PageSet& set = Pages(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const ZXing::DecodeHints hints = Hints();
    auto view = [&](std::size_t k) {
        return ZXing::ImageView(set.grey[k].data(), set.pages[k].width(), set.pages[k].height(),
                                ZXing::ImageFormat::Lum);
    };
    std::vector<std::vector<std::string>> found;
    for (std::size_t k = 0; k < set.pages.size(); ++k) {
        std::vector<std::string> texts;
        for (const ZXing::Result& r : ZXing::ReadBarcodes(view(k), hints)) texts.push_back(r.text());
        found.push_back(texts);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        auto results = ZXing::ReadBarcodes(view(i++ % set.pages.size()), hints);
        benchmark::DoNotOptimize(results.data());
    }
    SetRecall(state, found);
}
BENCHMARK(BM_ZXing)
    ->ArgNames({"dpi", "turns"})
    ->ArgsProduct({{300, 200}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

void BM_ZXingScanned(benchmark::State& state) {
    const ScannedSet& set = Scanned();
    const ZXing::DecodeHints hints = Hints();
    auto view = [&](std::size_t k) {
        return ZXing::ImageView(set.grey[k].data(), set.pages[k].width(), set.pages[k].height(),
                                ZXing::ImageFormat::Lum);
    };
    std::vector<std::vector<std::string>> found;
    for (std::size_t k = 0; k < set.pages.size(); ++k) {
        std::vector<std::string> texts;
        for (const ZXing::Result& r : ZXing::ReadBarcodes(view(k), hints)) texts.push_back(r.text());
        found.push_back(texts);
    }
    for (auto _ : state)
        for (std::size_t k = 0; k < set.pages.size(); ++k) {
            auto results = ZXing::ReadBarcodes(view(k), hints);
            benchmark::DoNotOptimize(results.data());
        }
    SetScannedCounters(state, found);
}
BENCHMARK(BM_ZXingScanned)->Unit(benchmark::kMillisecond);
#endif

// ---- module widths and narrow Code 128, ours and ZXing-cpp in one run ----

constexpr double kTableModulesMm[] = {0.17, 0.21, 0.25, 0.30, 0.34, 0.42, 0.51, 0.59, 0.68, 0.76, 0.85, 0.89};
constexpr const char* kTableCode128 = "DEMO000000000009";
constexpr const char* kTableCode39 = "A000000101001A";
constexpr int kNarrowPages = 104;

unsigned RandomStart() {
    const char* start = std::getenv("QS_BENCH_RANDOM_START");
    return start ? static_cast<unsigned>(std::strtoul(start, nullptr, 10)) : 1u;
}

struct LabelledPage {
    qs::PageImage page;
    std::vector<std::string> texts;  // on the page
    std::string label;               // the table row it belongs to
};

std::vector<std::string> OurTexts(const qs::PageImage& page) {
    qs::BarcodeList list;
    qs::ReadBarcodes(page, list);
    std::vector<std::string> texts;
    for (int i = 0; i < list.count; ++i) texts.push_back(list[i].text);
    return texts;
}

struct Tally {
    int codes = 0, read = 0, wrong = 0;
    int firstCodes = 0, firstRead = 0;  // the first code of each page (the form id of a form)
    void Add(const LabelledPage& p, const std::vector<std::string>& found) {
        for (const std::string& t : p.texts) {
            ++codes;
            read += std::count(found.begin(), found.end(), t) > 0;
        }
        ++firstCodes;
        firstRead += std::count(found.begin(), found.end(), p.texts[0]) > 0;
        for (const std::string& t : found) wrong += std::count(p.texts.begin(), p.texts.end(), t) == 0;
    }
};

// CPU seconds of this thread: the machine may be shared, so wall time would
// charge one reader for the other programs.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Reads `pages` with both readers: ours in the timed loop, ZXing-cpp once
// (and ours again beside it, each page timed in CPU seconds).
// With `forms` the pages are forms whose first code is the Code 128 form id:
// its recall is reported on its own (recall_c128).
void CompareReaders(benchmark::State& state, const std::vector<LabelledPage>& pages, bool printTable,
                    bool forms) {
    Tally ours, zx;
    std::vector<std::vector<std::string>> oursFound;
    for (const LabelledPage& p : pages) {
        oursFound.push_back(OurTexts(p.page));
        ours.Add(p, oursFound.back());
    }
    qs::BarcodeList list;
    for (auto _ : state)
        for (const LabelledPage& p : pages) benchmark::DoNotOptimize(qs::ReadBarcodes(p.page, list));
    const double pageCount = static_cast<double>(pages.size());
    state.counters["recall"] = static_cast<double>(ours.read) / ours.codes;
    state.counters["wrong"] = ours.wrong;
    state.counters["codes"] = ours.codes;
    if (forms) state.counters["recall_c128"] = static_cast<double>(ours.firstRead) / ours.firstCodes;
    state.counters["per_page"] = benchmark::Counter(
        pageCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
#ifdef QS_HAVE_ZXING
    const ZXing::DecodeHints hints = Hints();
    double zxSeconds = 0, oursSeconds = 0;
    int zxOnly = 0;
    std::map<std::string, std::pair<int, int>> rows;  // label: read by ours, by ZXing-cpp
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const qs::PageImage& page = pages[k].page;
        const bool oneIsWhite = page.oneIsWhite();
        std::vector<std::uint8_t> grey(static_cast<std::size_t>(page.width()) * page.height());
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                grey[static_cast<std::size_t>(y) * page.width() + x] =
                    (((page.row(y)[x >> 3] >> (7 - (x & 7))) & 1) != 0) == oneIsWhite ? 255 : 0;
        const double t0 = ThreadSeconds();
        const auto results = ZXing::ReadBarcodes(
            ZXing::ImageView(grey.data(), page.width(), page.height(), ZXing::ImageFormat::Lum), hints);
        const double t1 = ThreadSeconds();
        qs::ReadBarcodes(page, list);
        const double t2 = ThreadSeconds();
        zxSeconds += t1 - t0;
        oursSeconds += t2 - t1;
        std::vector<std::string> found;
        for (const ZXing::Result& r : results) found.push_back(r.text());
        zx.Add(pages[k], found);
        auto& row = rows[pages[k].label];
        for (const std::string& t : pages[k].texts) {
            const bool z = std::count(found.begin(), found.end(), t) > 0;
            const bool o = std::count(oursFound[k].begin(), oursFound[k].end(), t) > 0;
            row.first += o;
            row.second += z;
            zxOnly += z && !o;
        }
    }
    state.counters["zx_recall"] = static_cast<double>(zx.read) / zx.codes;
    state.counters["zx_wrong"] = zx.wrong;
    if (forms) state.counters["zx_recall_c128"] = static_cast<double>(zx.firstRead) / zx.firstCodes;
    state.counters["zx_only"] = zxOnly;
    state.counters["zx_ms_page"] = 1000.0 * zxSeconds / pageCount;
    state.counters["ms_page"] = 1000.0 * oursSeconds / pageCount;
    state.counters["time_ratio"] = oursSeconds / zxSeconds;
    if (printTable) {
        std::printf("%-28s %6s %6s\n", "module table row", "ours", "zxing");
        for (const auto& [label, counts] : rows)
            std::printf("%-28s %6d %6d\n", label.c_str(), counts.first, counts.second);
    }
#else
    (void)printTable;
#endif
}

void BM_ModuleTable(benchmark::State& state) {
    const bool scanned = state.range(0) != 0;
    const int dpi = static_cast<int>(state.range(1));
    std::mt19937 rng(RandomStart() * 7u + static_cast<unsigned>(dpi));
    std::vector<LabelledPage> pages;
    for (double module : kTableModulesMm)
        for (qs::Symbology symbology : {qs::Symbology::Code128, qs::Symbology::Code39})
            for (int turns = 0; turns < 4; ++turns) {
                const std::string text = symbology == qs::Symbology::Code128 ? kTableCode128 : kTableCode39;
                qs::BarcodePageOptions o = qs::RandomBarcodePage(rng, symbology, text, dpi, module, module);
                o.quarterTurns = turns;
                if (!scanned) {
                    qs::BarcodePageOptions clean;
                    clean.symbology = symbology;
                    clean.text = text;
                    clean.dpi = dpi;
                    clean.moduleMm = module;
                    clean.quarterTurns = turns;
                    o = clean;
                }
                char label[64];
                std::snprintf(label, sizeof label, "%s %3d dpi %.2f mm",
                              symbology == qs::Symbology::Code128 ? "C128" : "C39 ", dpi, module);
                pages.push_back({qs::MakeBarcodePage(o), {text}, label});
            }
    CompareReaders(state, pages, true, false);
}
BENCHMARK(BM_ModuleTable)
    ->ArgNames({"scanned", "dpi"})
    ->ArgsProduct({{0, 1}, {200, 300}})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

void BM_NarrowCode128(benchmark::State& state) {
    std::mt19937 rng(RandomStart() * 7919u + static_cast<unsigned>(state.range(0)) * 104729u);
    std::vector<LabelledPage> pages;
    for (int i = 0; i < kNarrowPages; ++i) {
        const qs::ScannedPageOptions o = qs::RandomNarrowCode128Page(rng);
        std::vector<std::string> texts = {o.formId};
        if (!o.caseNo.empty()) texts.push_back(o.caseNo);
        pages.push_back({qs::MakeScannedPage(o), texts, "narrow"});
    }
    CompareReaders(state, pages, false, true);
}
BENCHMARK(BM_NarrowCode128)->ArgName("set")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
