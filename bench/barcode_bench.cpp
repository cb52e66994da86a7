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
//   build/bench/barcode_bench [--benchmark_filter=ReadBarcodes]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "imaging/anchors.h"
#include "imaging/barcode/barcodes.h"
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
    state.counters["per_page"] = benchmark::Counter(static_cast<double>(found.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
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

}  // namespace

BENCHMARK_MAIN();
