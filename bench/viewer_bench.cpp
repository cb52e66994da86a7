// Thumbnails of a 30-page case: load every page and reduce it to 36 dpi, as
// selecting a case node and scrolling through its strip does. Pages are
// 300-dpi A4 black-and-white G4 TIFFs (2480 x 3508) of text, and 200-dpi
// grey JPEG pages for the JPEG path.
//
//   build/bench/viewer_bench
//
// BM_CaseThumbnails/cold  a new viewer each time: every page decoded
// BM_CaseThumbnails/warm  the same case selected again: reduced pages cached
// BM_PageThumbnail        one page, the viewer's path against the plain one
//                         (full decode, then SetPageResolution)
// BM_OpenCase/pages:30    selecting a case of 30 pages, a new viewer each time
// BM_OpenCase/pages:300   the same for a case of 300 pages: only the first
//                         thumbnails are decoded, the rest as they scroll
//                         into view, so both take about the same time
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "../tests/imaging/skew_pages.h"
#include "imaging/image_file.h"
#include "imaging/page_ops.h"
#include "reference/ref_tables.h"
#include "settings/scan_settings.h"
#include "settings/session_params.h"
#include "store/case_files.h"
#include "store/page_name.h"
#include "store/store_ops.h"
#include "viewer/thumbnail_image.h"
#include "viewer/viewer_model.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 30;
constexpr int kBigPages = 300;

// A smooth grey 200-dpi A4 page with some structure.
qs::PageImage GreyA4() {
    qs::PageImage page(1654, 2339, qs::PixelFormat::Grey8, 200, 200);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            page.row(y)[x] =
                static_cast<std::uint8_t>(((y / 40) % 2 && (x / 7) % 5 < 3) ? 40 : 230 - (x + y) % 30);
    return page;
}

struct BenchStore {
    fs::path root;
    fs::path caseDir;
    qs::SessionParams params;
    qs::RefTables tables;
    std::unique_ptr<qs::StoreOps> ops;
    qs::ScanSettings scan;

    BenchStore() {
        std::string tmpl = (fs::temp_directory_path() / "qs-viewer-bench-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        params.FIs_In_Wh = "N";
        ops = std::make_unique<qs::StoreOps>(root, params, tables);
        caseDir = root / "C1";
        const fs::path doc = caseDir / "APPL0001";
        fs::create_directories(doc);
        std::vector<std::string> pages;
        for (int i = 1; i <= kPages; ++i) {
            pages.push_back(qs::MakePageName(i, "APPL00010100001", ".tif"));
            qs::saveImage(doc / pages.back(), qs::testpages::A4TextPage(i % 7 - 3, 100 + i));
        }
        qs::WritePageList(doc, pages);
        qs::WriteCaseDocList(caseDir, {{"APPL0001", 1}});
        // C300: the same pages ten times over (copied, not drawn again).
        const fs::path bigDoc = root / "C300" / "APPL0001";
        fs::create_directories(bigDoc);
        std::vector<std::string> bigPages;
        for (int i = 1; i <= kBigPages; ++i) {
            bigPages.push_back(qs::MakePageName(i, "APPL00010100001", ".tif"));
            fs::copy_file(doc / pages[static_cast<std::size_t>((i - 1) % kPages)], bigDoc / bigPages.back());
        }
        qs::WritePageList(bigDoc, bigPages);
        qs::WriteCaseDocList(root / "C300", {{"APPL0001", 1}});
        qs::WriteCaseList(root, {"C1", "C300"});
        qs::saveImage(root / "grey.jpg", GreyA4(), {50});
    }
    ~BenchStore() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

BenchStore& Store() {
    static BenchStore store;
    return store;
}

void BM_CaseThumbnails(benchmark::State& state) {
    BenchStore& s = Store();
    const bool warm = state.range(0) != 0;
    qs::ViewerModel warmViewer(*s.ops, s.scan);
    if (warm) {
        warmViewer.ShowThumbnails(s.caseDir, qs::kShowAllKey);
        for (int n = 1; n <= kPages; ++n) warmViewer.LoadThumbnail(n);
    }
    for (auto _ : state) {
        // Every thumbnail, as when the operator scrolls the whole strip.
        auto loadAll = [](qs::ViewerModel& v) {
            for (int n = 1; n <= static_cast<int>(v.Thumbs.size()); ++n) v.LoadThumbnail(n);
        };
        if (warm) {
            warmViewer.ShowThumbnails(s.caseDir, qs::kShowAllKey);
            loadAll(warmViewer);
            benchmark::DoNotOptimize(warmViewer.Thumbs.data());
        } else {
            qs::ViewerModel viewer(*s.ops, s.scan);
            viewer.ShowThumbnails(s.caseDir, qs::kShowAllKey);
            loadAll(viewer);
            if (viewer.Thumbs.size() != kPages || !viewer.Thumbs.back().HasPage())
                state.SkipWithError("thumbnails missing");
            benchmark::DoNotOptimize(viewer.Thumbs.data());
        }
    }
    state.counters["pages"] = kPages;
}
BENCHMARK(BM_CaseThumbnails)->ArgName("warm")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A new viewer selects the case (Arg: its page count), as a click on the
// case node does; the strip then holds every page.
void BM_OpenCase(benchmark::State& state) {
    BenchStore& s = Store();
    const int pages = static_cast<int>(state.range(0));
    const fs::path caseDir = pages == kBigPages ? s.root / "C300" : s.caseDir;
    for (auto _ : state) {
        qs::ViewerModel viewer(*s.ops, s.scan);
        viewer.ShowThumbnails(caseDir, qs::kShowAllKey);
        if (static_cast<int>(viewer.Thumbs.size()) != pages || !viewer.Thumbs.front().HasPage())
            state.SkipWithError("thumbnails missing");
        benchmark::DoNotOptimize(viewer.Thumbs.data());
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_OpenCase)->ArgName("pages")->Arg(kPages)->Arg(kBigPages)->Unit(benchmark::kMillisecond);

// Arg 0: the viewer's path; 1: full decode and SetPageResolution.
void BM_PageThumbnail(benchmark::State& state, bool jpeg) {
    BenchStore& s = Store();
    const fs::path file = jpeg ? s.root / "grey.jpg" : s.caseDir / "APPL0001" / "001_APPL00010100001.tif";
    const bool plain = state.range(0) != 0;
    for (auto _ : state) {
        qs::PageImage thumb;
        if (plain) {
            thumb = qs::loadImage(file);
            qs::SetPageResolution(thumb, qs::kThumbnailDpi, false);
        } else {
            thumb = qs::LoadThumbnailImage(file);
        }
        benchmark::DoNotOptimize(thumb.data().data());
    }
}
BENCHMARK_CAPTURE(BM_PageThumbnail, g4, false)
    ->ArgName("plain")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PageThumbnail, jpeg, true)
    ->ArgName("plain")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
