// Area reduction of packed 1-bit rows: the target column i covers the source
// columns [i*W/w, (i+1)*W/w) and the target row j the source rows
// [j*H/h, (j+1)*H/h) (integer boundaries, so every source pixel counts for
// exactly one target pixel). Each source row adds, per target column, the
// number of 1 bits in its column range: a 64-bit big-endian window is read
// at the range's first byte, shifted and masked, and counted with popcount;
// wider ranges take several windows. Rows are copied into a buffer with
// eight zero bytes behind them so the windows never read past a row.
// The loop is compiled a second time for processors with a popcount
// instruction, which makes the count one instruction instead of a dozen.
#include "viewer/thumbnail_image.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "imaging/codec_limits.h"
#include "imaging/image_file.h"
#include "imaging/page_ops.h"
#include "imaging/tiff_codec.h"
#include "support/atomic_file.h"
#include "support/error.h"

namespace qs {

namespace {

// Bits per 64-bit window that are always usable after a shift of up to 7.
constexpr int kWindowBits = 56;

inline std::uint64_t loadBigEndian64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// Number of 1 bits in bits [a, b) of a packed MSB-first row.
inline unsigned countOnes(const std::uint8_t* row, int a, int b) {
    unsigned total = 0;
    while (a < b) {
        const int n = std::min(b - a, kWindowBits);
        std::uint64_t v = loadBigEndian64(row + (a >> 3)) << (a & 7);
        v >>= 64 - n;
        total += static_cast<unsigned>(std::popcount(v));
        a += n;
    }
    return total;
}

// Built twice: with the processor's popcount instruction where it has one
// (chosen at load time), and portable.
__attribute__((target_clones("popcnt", "default"))) PageImage reduceBw(const PageImage& page, int w, int h) {
    const int W = page.width(), H = page.height();
    PageImage out(w, h, PixelFormat::Grey8, page.xDpi(), page.yDpi());
    std::vector<int> colStart(static_cast<std::size_t>(w) + 1);
    for (int i = 0; i <= w; ++i) colStart[i] = static_cast<int>(static_cast<long long>(i) * W / w);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(page.rowBytes()) + 8, 0);
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(w));
    const bool oneIsWhite = page.oneIsWhite();
    int y = 0;
    for (int j = 0; j < h; ++j) {
        const int yEnd = static_cast<int>(static_cast<long long>(j + 1) * H / h);
        std::fill(sums.begin(), sums.end(), 0u);
        const int rows = yEnd - y;
        for (; y < yEnd; ++y) {
            std::memcpy(buffer.data(), page.row(y), static_cast<std::size_t>(page.rowBytes()));
            for (int i = 0; i < w; ++i) sums[i] += countOnes(buffer.data(), colStart[i], colStart[i + 1]);
        }
        std::uint8_t* dst = out.row(j);
        for (int i = 0; i < w; ++i) {
            const std::uint32_t area = static_cast<std::uint32_t>(rows) * (colStart[i + 1] - colStart[i]);
            const std::uint32_t white = oneIsWhite ? sums[i] : area - sums[i];
            dst[i] = static_cast<std::uint8_t>((white * 255u + area / 2) / area);
        }
    }
    return out;
}

PageImage reduceTo(PageImage page, int w, int h, int dpi) {
    if (page.format() == PixelFormat::Bw1 && w <= page.width() && h <= page.height()) {
        page = reduceBw(page, w, h);
    } else {
        if (page.format() == PixelFormat::Bw1) toGrey(page);
        resize(page, w, h);
    }
    page.setResolution(dpi, dpi);
    return page;
}

// ---- JPEG decoded at a reduced DCT scale ----

struct JpegError {
    jpeg_error_mgr pub;  // first member: libjpeg sees only this part
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
// Any warning (data cut short, corrupt entropy codes, stray bytes) sends the
// file to the full reader, which tells the harmless ones from the errors.
void onJpegMessage(j_common_ptr cinfo, int level) {
    if (level < 0) onJpegError(cinfo);
}

struct ScaledDecoder {
    jpeg_decompress_struct cinfo;
    JpegError err;
    bool created = false;
    ScaledDecoder() {
        std::memset(&cinfo, 0, sizeof cinfo);
        jpeg_std_error(&err.pub);
        err.pub.error_exit = onJpegError;
        err.pub.emit_message = onJpegMessage;
        cinfo.err = &err.pub;
    }
    ~ScaledDecoder() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

bool readJpegHeader(ScaledDecoder& d, const std::uint8_t* data, std::size_t size) {
    if (setjmp(d.err.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.cinfo, TRUE);
    return true;
}

bool decodeScaled(ScaledDecoder& d, PageImage& img) {
    if (setjmp(d.err.jump)) return false;
    jpeg_start_decompress(&d.cinfo);
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW row = img.row(static_cast<int>(d.cinfo.output_scanline));
        if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1) return false;
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

// The JPEG reduced for a thumbnail; an empty image when the file needs the
// full reader (CMYK, odd colour spaces, no density, damaged data), which
// then reports the reason itself.
PageImage scaledJpegThumbnail(const std::uint8_t* data, std::size_t size, int dpi) {
    ScaledDecoder d;
    if (!readJpegHeader(d, data, size)) return {};
    const bool grey = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
    if (!grey && d.cinfo.jpeg_color_space != JCS_YCbCr && d.cinfo.jpeg_color_space != JCS_RGB) return {};
    if (d.cinfo.density_unit != 1 && d.cinfo.density_unit != 2) return {};
    int xDpi = d.cinfo.X_density, yDpi = d.cinfo.Y_density;
    if (d.cinfo.density_unit == 2) {
        xDpi = dpiFromDotsPerCm(xDpi);
        yDpi = dpiFromDotsPerCm(yDpi);
    }
    if (xDpi < 1 || yDpi < 1) return {};
    const int W = static_cast<int>(d.cinfo.image_width), H = static_cast<int>(d.cinfo.image_height);
    const long long w = std::max(1LL, divRoundHalfEven(static_cast<long long>(W) * dpi, xDpi));
    const long long h = std::max(1LL, divRoundHalfEven(static_cast<long long>(H) * dpi, yDpi));
    int denom = 1;
    while (denom < 8 && (W + 2 * denom - 1) / (2 * denom) >= w && (H + 2 * denom - 1) / (2 * denom) >= h)
        denom *= 2;
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = static_cast<unsigned>(denom);
    d.cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_calc_output_dimensions(&d.cinfo);
    PageImage img(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height),
                  grey ? PixelFormat::Grey8 : PixelFormat::Rgb24, xDpi, yDpi);
    if (!decodeScaled(d, img)) return {};
    resize(img, static_cast<int>(w), static_cast<int>(h));
    img.setResolution(dpi, dpi);
    return img;
}

}  // namespace

void ReducedSize(const PageImage& page, int dpi, int& width, int& height) {
    if (dpi < 1 || page.xDpi() < 1 || page.yDpi() < 1)
        throw Error("cannot reduce a page of " + std::to_string(page.xDpi()) + "x" +
                    std::to_string(page.yDpi()) + " dpi to " + std::to_string(dpi) + " dpi");
    width = static_cast<int>(
        std::max(1LL, divRoundHalfEven(static_cast<long long>(page.width()) * dpi, page.xDpi())));
    height = static_cast<int>(
        std::max(1LL, divRoundHalfEven(static_cast<long long>(page.height()) * dpi, page.yDpi())));
}

PageImage ReduceForThumbnail(const PageImage& page, int dpi) {
    if (page.empty()) return {};
    int w = 0, h = 0;
    ReducedSize(page, dpi, w, h);
    return reduceTo(page, w, h, dpi);
}

PageImage LoadThumbnailImage(const std::filesystem::path& file, int dpi) {
    std::string bytes;
    if (!readFileBytes(file, bytes))
        throw Error("cannot read " + file.string() + ": the file does not exist");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (detectImageType(data, bytes.size()) == ImageFileType::Jpeg) {
        PageImage scaled = scaledJpegThumbnail(data, bytes.size(), dpi);
        if (!scaled.empty()) return scaled;
    }
    PageImage page = decodeImage(data, bytes.size(), 0, file.string());
    if (page.empty()) return page;
    int w = 0, h = 0;
    ReducedSize(page, dpi, w, h);
    return reduceTo(std::move(page), w, h, dpi);
}

}  // namespace qs
