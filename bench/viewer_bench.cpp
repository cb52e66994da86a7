// Thumbnails of a 30-page case, the largest the case view shows: load every
// page and reduce it to 36 dpi, as selecting a case node does. Pages are
// 300-dpi A4 black-and-white G4 TIFFs (2480 x 3508) of text, and 200-dpi
// grey JPEG pages for the JPEG path.
//
//   build/bench/viewer_bench
//
// BM_CaseThumbnails/cold  a new viewer each time: every page decoded
// BM_CaseThumbnails/warm  the same case selected again: reduced pages cached
// BM_PageThumbnail        one page, the viewer's path against the plain one
//                         (full decode, then SetPageResolution)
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
        qs::WriteCaseList(root, {"C1"});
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
    if (warm) warmViewer.ShowThumbnails(s.caseDir, qs::kShowAllKey);
    for (auto _ : state) {
        if (warm) {
            warmViewer.ShowThumbnails(s.caseDir, qs::kShowAllKey);
            benchmark::DoNotOptimize(warmViewer.Thumbs.data());
        } else {
            qs::ViewerModel viewer(*s.ops, s.scan);
            viewer.ShowThumbnails(s.caseDir, qs::kShowAllKey);
            if (viewer.Thumbs.size() != kPages || !viewer.Thumbs.back().HasPage())
                state.SkipWithError("thumbnails missing");
            benchmark::DoNotOptimize(viewer.Thumbs.data());
        }
    }
    state.counters["pages"] = kPages;
}
BENCHMARK(BM_CaseThumbnails)->ArgName("warm")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
