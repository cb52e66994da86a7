// Per-page costs of the page codecs and generic page operations on
// generated A4 pages: 300-dpi black and white (2480 x 3508, text-like lines
// as the deskew benchmark uses), 200-dpi grey and colour (1654 x 2339).
// Leptonica's quarter turn runs on the same 1-bit page as a peer.
//
//   build/bench/codecs_bench [--benchmark_filter=G4]
#include <benchmark/benchmark.h>

#include "../tests/imaging/skew_pages.h"
#include "imaging/jpeg_codec.h"
#include "imaging/page_ops.h"
#include "imaging/png_codec.h"
#include "imaging/tiff_codec.h"

#ifdef QS_HAVE_LEPTONICA
#include <allheaders.h>
#endif

namespace {

// Fixed, so each run draws the same page and its times and byte counts can be compared with an
// earlier run.
constexpr std::uint32_t kSeed = 2024;
constexpr int kJpegQuality = 50;  // the scan session's default

// Built at the first call and then shared by the benchmarks as a const page, so one that changes
// its page has to work on a copy. The two zeros are the rise and the frame: level lines, no black
// border.
const qs::PageImage& BwPage() {
    static const qs::PageImage page = qs::testpages::A4TextPage(0, kSeed, 0);
    return page;
}

// A smooth grey or colour page with some structure (JPEG's typical input).
qs::PageImage MakeTonePage(qs::PixelFormat format) {
    // Rgb24 holds three bytes a pixel side by side, Grey8 one, so the loops below index a row by x
    // * channels + c.
    qs::PageImage page(1654, 2339, format, 200, 200);
    const int channels = format == qs::PixelFormat::Rgb24 ? 3 : 1;
    // Odd 40-row bands carry dark bars 21 pixels wide in every 35; the rest is a light ramp from
    // 201 to 230. At y = 40, x = 0 gives 40 in channel 0, while x = 21 fails the bar test (21 / 7
    // = 3) and gives 230 - 61 % 30 = 229.
    for (int y = 0; y < page.height(); ++y) {
        std::uint8_t* row = page.row(y);
        for (int x = 0; x < page.width(); ++x)
            for (int c = 0; c < channels; ++c)
                row[x * channels + c] = static_cast<std::uint8_t>(
                    ((y / 40) % 2 && (x / 7) % 5 < 3) ? 40 + c * 20 : 230 - (x + y + c * 50) % 30);
    }
    return page;
}

const qs::PageImage& GreyPage() {
    static const qs::PageImage page = MakeTonePage(qs::PixelFormat::Grey8);
    return page;
}

const qs::PageImage& ColourPage() {
    static const qs::PageImage page = MakeTonePage(qs::PixelFormat::Rgb24);
    return page;
}

void BM_G4Encode(benchmark::State& state) {
    std::size_t size = 0;
    for (auto _ : state) size = qs::encodeTiff(BwPage()).size();
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_G4Encode)->Unit(benchmark::kMillisecond);

void BM_G4Decode(benchmark::State& state) {
    // Encoded once ahead of the loop, so the time covers decoding alone.
    const auto bytes = qs::encodeTiff(BwPage());
    for (auto _ : state) {
        qs::PageImage page = qs::readTiffPage(bytes.data(), bytes.size(), 0, "bench.tif");
        benchmark::DoNotOptimize(page.data().data());
    }
}
BENCHMARK(BM_G4Decode)->Unit(benchmark::kMillisecond);

void BM_JpegInTiffEncode(benchmark::State& state) {
    // Argument 0 takes the grey page, 1 the colour page. Fetching it here keeps its generation out
    // of the timed loop.
    const qs::PageImage& page = state.range(0) ? ColourPage() : GreyPage();
    std::size_t size = 0;
    for (auto _ : state) size = qs::encodeTiff(page, {qs::TiffCompression::Jpeg, kJpegQuality}).size();
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_JpegInTiffEncode)->ArgName("colour")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_JpegInTiffDecode(benchmark::State& state) {
    const qs::PageImage& page = state.range(0) ? ColourPage() : GreyPage();
    const auto bytes = qs::encodeTiff(page, {qs::TiffCompression::Jpeg, kJpegQuality});
    for (auto _ : state) {
        qs::PageImage out = qs::readTiffPage(bytes.data(), bytes.size(), 0, "bench.tif");
        benchmark::DoNotOptimize(out.data().data());
    }
}
BENCHMARK(BM_JpegInTiffDecode)->ArgName("colour")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_JpegFileEncode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qs::encodeJpeg(ColourPage(), kJpegQuality).size());
}
BENCHMARK(BM_JpegFileEncode)->Unit(benchmark::kMillisecond);

void BM_RotateQuarterBw(benchmark::State& state) {
    for (auto _ : state) {
        // rotate works in place, so each iteration starts from a fresh copy; otherwise it would
        // turn the previous result. The copy is part of the measured time.
        qs::PageImage page = BwPage();
        qs::rotate(page, static_cast<double>(state.range(0)));
        benchmark::DoNotOptimize(page.data().data());
    }
}
BENCHMARK(BM_RotateQuarterBw)->ArgName("degrees")->Arg(90)->Arg(180)->Arg(270)->Unit(benchmark::kMillisecond);

void BM_RotateQuarterColour(benchmark::State& state) {
    for (auto _ : state) {
        qs::PageImage page = ColourPage();
        qs::rotate(page, 90);
        benchmark::DoNotOptimize(page.data().data());
    }
}
BENCHMARK(BM_RotateQuarterColour)->Unit(benchmark::kMillisecond);

void BM_CropBwOddOffset(benchmark::State& state) {
    for (auto _ : state) {
        qs::PageImage page = BwPage();
        // The left edge is 154 whole bytes and 5 bits into the row (1237 = 154 * 8 + 5), so the
        // kept pixels do not start on a byte boundary and a plain byte copy of the rows cannot do
        // it.
        qs::crop(page, 1237, 3, 2480, 3508);  // right half, as a split sheet
        benchmark::DoNotOptimize(page.data().data());
    }
}
BENCHMARK(BM_CropBwOddOffset)->Unit(benchmark::kMillisecond);

void BM_ToBlackWhite(benchmark::State& state) {
    for (auto _ : state) {
        // The conversion replaces the page's contents, so every pass needs the colour original
        // again.
        qs::PageImage page = ColourPage();
        qs::toBlackWhite(page);
        benchmark::DoNotOptimize(page.data().data());
    }
}
BENCHMARK(BM_ToBlackWhite)->Unit(benchmark::kMillisecond);

void BM_SetPageResolution(benchmark::State& state) {
    const bool colour = state.range(0) != 0;
    for (auto _ : state) {
        // The copy is timed too and weighs unequally: about 11.6 MB of pixels for colour against
        // 1.1 MB for black and white.
        qs::PageImage page = colour ? ColourPage() : BwPage();
        qs::SetPageResolution(page, 36, true);
        benchmark::DoNotOptimize(page.data().data());
    }
}
BENCHMARK(BM_SetPageResolution)->ArgName("colour")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Smooth(benchmark::State& state) {
    for (auto _ : state) {
        qs::PageImage page = GreyPage();
        qs::smooth(page);
        benchmark::DoNotOptimize(page.data().data());
    }
}
BENCHMARK(BM_Smooth)->Unit(benchmark::kMillisecond);

#ifdef QS_HAVE_LEPTONICA
void BM_LeptonicaRotate90Bw(benchmark::State& state) {
    const qs::PageImage& src = BwPage();
    PIX* pix = pixCreate(src.width(), src.height(), 1);
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < src.height(); ++y) {
        auto* line = reinterpret_cast<std::uint8_t*>(data + y * wpl);
        // A PIX keeps its leftmost pixel in the top bit of a 32-bit word, so on a little-endian
        // machine the bytes of each word are stored in reverse: i ^ 3 sends 0 to 3, 1 to 2 and 4
        // to 7. The inversion is needed because 1 is black in a PIX and white in the source page.
        for (int i = 0; i < src.rowBytes(); ++i) line[i ^ 3] = static_cast<std::uint8_t>(~src.row(y)[i]);
    }
    for (auto _ : state) {
        // Direction 1 is clockwise. The call returns a new PIX, which has to be destroyed in every
        // iteration, so allocation and release count in the time, much as the page copy does in
        // BM_RotateQuarterBw.
        PIX* out = pixRotate90(pix, 1);
        benchmark::DoNotOptimize(out);
        pixDestroy(&out);
    }
    pixDestroy(&pix);
}
BENCHMARK(BM_LeptonicaRotate90Bw)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

// Defines main, so it must stay outside the unnamed namespace. It runs the benchmarks that the
// BENCHMARK lines registered during static initialisation.
BENCHMARK_MAIN();
