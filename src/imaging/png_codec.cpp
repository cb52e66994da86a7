// libpng reports errors by longjmp to png_jmpbuf. As with libjpeg, each
// libpng call sequence runs in a function that sets the jump point first and
// holds no object with a destructor; the caller owns the libpng structures.
#include "imaging/png_codec.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>

#include "imaging/codec_limits.h"
#include "support/error.h"

namespace qs {

namespace {

// Decodes PNG data into pages and encodes pages as PNG, entirely in memory. A Context is the link
// with libpng: the callbacks get its address as error or io pointer, take input from data at pos
// or append output to out, and leave the error text in message. readPng runs readHeader, which
// picks the page format and requests the conversions, then allocates the page and has readRows
// fill the rows. encodePng prepares bits, palette and row pointers before writeAll makes the
// libpng calls.
struct Context {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0, pos = 0;
    std::vector<std::uint8_t>* out = nullptr;
    char message[256] = {};
};

// Does not return: the jump lands in the setjmp of the step that is running, which returns false,
// and its caller puts message into an Error. Text beyond 255 characters is cut.
void onError(png_structp png, png_const_charp msg) {
    auto* c = static_cast<Context*>(png_get_error_ptr(png));
    std::snprintf(c->message, sizeof c->message, "%s", msg ? msg : "unknown error");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* c = static_cast<Context*>(png_get_io_ptr(png));
    // Comparing with the bytes left avoids the overflow that pos + length could have; pos never
    // passes size.
    if (length > c->size - c->pos) png_error(png, "the file ends early");
    std::memcpy(out, c->data + c->pos, length);
    c->pos += length;
}

void writeBytes(png_structp png, png_bytep in, png_size_t length) {
    auto* c = static_cast<Context*>(png_get_io_ptr(png));
    bool failed = false;
    // An exception must not unwind through libpng's C frames, so a failed insert is only noted
    // here.
    try {
        c->out->insert(c->out->end(), in, in + length);
    } catch (const std::exception&) {
        failed = true;
    }
    // Raised after the handler has ended, since jumping out of the catch block would skip the
    // release of the exception.
    if (failed) png_error(png, "out of memory");
}

// A vector needs no flushing, but without this function libpng would use its default, which treats
// the io pointer as a FILE.
void flushBytes(png_structp) {}

// libpng keeps the address of ctx, so a Reader must stay in place while png exists. The destructor
// also covers a throw while info is still null.
struct Reader {
    Context ctx;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // What the header phase decided.
    PixelFormat format = PixelFormat::Rgb24;
    bool flatten = false;  // rows come with an alpha channel
    // Samples per pixel after the conversions, alpha included: 2 for grey with alpha, 4 for RGB
    // with alpha.
    int channels = 0;
    png_uint_32 width = 0, height = 0;
    ~Reader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// Conversions must be requested after png_read_info and before png_read_update_info.
bool readHeader(Reader& r) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r.ctx, readBytes);
    png_read_info(r.png, r.info);
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &r.width, &r.height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    const bool trns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    if (bitDepth == 16) png_set_strip_16(r.png);
    if (colourType == PNG_COLOR_TYPE_GRAY && !trns) {
        if (bitDepth == 1) {
            r.format = PixelFormat::Bw1;
        } else {
            // Scales the levels as well as widening them: 2-bit grey 2 becomes 170.
            png_set_expand_gray_1_2_4_to_8(r.png);
            r.format = PixelFormat::Grey8;
        }
    } else if (colourType == PNG_COLOR_TYPE_PALETTE && !trns) {
        // Widens 1, 2 and 4-bit indexes to a byte each without scaling, so they still match the
        // palette.
        png_set_packing(r.png);
        r.format = PixelFormat::Palette8;
    } else if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand(r.png);
        if (colourType == PNG_COLOR_TYPE_GRAY) png_set_tRNS_to_alpha(r.png);
        r.format = PixelFormat::Grey8;
        r.flatten = true;
    } else {
        // Also takes palette files with transparency: they are expanded to RGB with alpha and lose
        // their indexes.
        png_set_expand(r.png);
        if (trns) png_set_tRNS_to_alpha(r.png);
        r.format = PixelFormat::Rgb24;
        r.flatten = colourType == PNG_COLOR_TYPE_RGB_ALPHA || trns;
    }
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    // Valid only after the update, which makes info describe the converted rows.
    r.channels = png_get_channels(r.png, r.info);
    return true;
}

// Needs its own setjmp, because the jump point set in readHeader died when that function returned.
bool readRows(Reader& r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_image(r.png, rows);
    return true;
}

struct Writer {
    Context ctx;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Writer() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

// The caller owns rows and palette and must keep them alive until this returns. Rows go out in the
// page's own bit packing, leftmost pixel in the high bits, as PNG has it.
bool writeAll(Writer& w, const PageImage& page, png_bytepp rows, png_colorp palette, int paletteSize) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &w.ctx, writeBytes, flushBytes);
    int colourType = PNG_COLOR_TYPE_GRAY, depth = 8;
    switch (page.format()) {
        case PixelFormat::Bw1:
            depth = 1;
            break;
        case PixelFormat::Grey4:
            depth = 4;
            break;
        case PixelFormat::Grey8:
            break;
        case PixelFormat::Palette4:
            colourType = PNG_COLOR_TYPE_PALETTE, depth = 4;
            break;
        case PixelFormat::Palette8:
            colourType = PNG_COLOR_TYPE_PALETTE;
            break;
        case PixelFormat::Rgb24:
            colourType = PNG_COLOR_TYPE_RGB;
            break;
    }
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(page.width()),
                 static_cast<png_uint_32>(page.height()), depth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(w.png, w.info, palette, paletteSize);
    // 300 dpi is stored as 11811 pixels per metre, which readPng rounds back to 300.
    auto ppm = [](int dpi) { return static_cast<png_uint_32>(std::lround(dpi / 0.0254)); };
    png_set_pHYs(w.png, w.info, ppm(page.xDpi()), ppm(page.yDpi()), PNG_RESOLUTION_METER);
    png_write_info(w.png, w.info);
    png_write_image(w.png, rows);
    png_write_end(w.png, w.info);
    return true;
}

}  // namespace

bool looksLikePng(const std::uint8_t* data, std::size_t size) {
    return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

PageImage readPng(const std::uint8_t* data, std::size_t size, std::string_view name) {
    if (!looksLikePng(data, size)) throw Error(cannotRead(name) + "not a PNG file");
    Reader r;
    r.ctx.data = data;
    r.ctx.size = size;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.ctx, onError, onWarning);
    if (!r.png) throw std::bad_alloc();
    r.info = png_create_info_struct(r.png);
    if (!r.info) throw std::bad_alloc();
    // Larger dimensions make readHeader fail; the limit also keeps width and height within int.
    png_set_user_limits(r.png, 1u << 20, 1u << 20);
    if (!readHeader(r)) throw Error(cannotRead(name) + "the PNG header is damaged (" + r.ctx.message + ")");
    checkDecodedSize(name, "the PNG picture", r.width, r.height, r.format);

    int xDpi = 0, yDpi = 0;
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    // Without the metre unit pHYs gives only a pixel aspect ratio, so the default resolution
    // stays.
    if (png_get_pHYs(r.png, r.info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
        xDpi = static_cast<int>(std::lround(resX * 0.0254));
        yDpi = static_cast<int>(std::lround(resY * 0.0254));
    }
    PageImage img(static_cast<int>(r.width), static_cast<int>(r.height), r.format,
                  xDpi > 0 ? xDpi : kDefaultDpi, yDpi > 0 ? yDpi : kDefaultDpi);

    // Rows with alpha go through a separate buffer and are flattened after.
    const std::size_t rowLen = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.channels);
    std::vector<std::uint8_t> alphaRows;
    if (r.flatten) {
        // The alpha buffer has one byte per sample, so it is checked as a grey picture with
        // channels times the height: 1000 x 500 RGBA counts as 1000 x 2000.
        checkDecodedSize(name, "the PNG picture", r.width, static_cast<long long>(r.height) * r.channels,
                         PixelFormat::Grey8);
        alphaRows.resize(rowLen * r.height);
    }
    std::vector<png_bytep> rows(r.height);
    // Without alpha libpng decodes straight into the page.
    for (png_uint_32 y = 0; y < r.height; ++y)
        rows[y] = r.flatten ? alphaRows.data() + y * rowLen : img.row(static_cast<int>(y));
    if (!readRows(r, rows.data()))
        throw Error(cannotRead(name) + "the PNG data is damaged (" + r.ctx.message + ")");

    if (r.flatten) {
        const int colours = r.channels - 1;  // 1 (grey) or 3 (RGB), then alpha
        for (png_uint_32 y = 0; y < r.height; ++y) {
            const std::uint8_t* src = rows[y];
            std::uint8_t* dst = img.row(static_cast<int>(y));
            for (png_uint_32 x = 0; x < r.width; ++x, src += r.channels) {
                unsigned a = src[colours];
                // Blends with white, rounding to nearest: sample 100 at alpha 128 gives (12800 +
                // 32385 + 127) / 255 = 177. Alpha 0 gives 255, alpha 255 keeps the sample.
                for (int c = 0; c < colours; ++c)
                    *dst++ = static_cast<std::uint8_t>((src[c] * a + 255 * (255 - a) + 127) / 255);
            }
        }
    }
    if (r.format == PixelFormat::Palette8) {
        png_colorp pal = nullptr;
        int count = 0;
        png_get_PLTE(r.png, r.info, &pal, &count);
        // Filled up to 256 entries so that an index beyond the file's palette finds black.
        img.palette().assign(256, Rgb{0, 0, 0});
        for (int i = 0; i < count && i < 256; ++i)
            img.palette()[static_cast<std::size_t>(i)] = Rgb{pal[i].red, pal[i].green, pal[i].blue};
    }
    // PNG leaves the spare bits at the end of a 1-bit row undefined.
    img.clearPadding();
    return img;
}

std::vector<std::uint8_t> encodePng(const PageImage& page) {
    if (page.empty()) throw Error("cannot write PNG: the page is empty");
    std::vector<std::uint8_t> out;
    Writer w;
    w.ctx.out = &out;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w.ctx, onError, onWarning);
    if (!w.png) throw std::bad_alloc();
    w.info = png_create_info_struct(w.png);
    if (!w.info) throw std::bad_alloc();

    // 1-bit grey PNG means 1 = white: invert a page whose palette says otherwise.
    const PageImage* src = &page;
    PageImage inverted;
    if (page.format() == PixelFormat::Bw1 && !page.oneIsWhite()) {
        inverted = page;
        // This flips the padding bits too, hence the clearPadding after it.
        for (auto& b : inverted.data()) b = static_cast<std::uint8_t>(~b);
        inverted.clearPadding();
        src = &inverted;
    }
    std::vector<png_color> palette;
    for (const Rgb& c : page.palette()) palette.push_back(png_color{c.r, c.g, c.b});
    int maxEntries = page.format() == PixelFormat::Palette4 ? 16 : 256;
    if (static_cast<int>(palette.size()) > maxEntries) palette.resize(static_cast<std::size_t>(maxEntries));
    // libpng refuses a palette image without entries; for grey and RGB pages writeAll ignores the
    // palette.
    if (palette.empty()) palette.push_back(png_color{0, 0, 0});
    std::vector<png_bytep> rows(static_cast<std::size_t>(page.height()));
    // The cast only satisfies libpng's signature; writing does not change the rows.
    for (int y = 0; y < page.height(); ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<std::uint8_t*>(src->row(y));
    if (!writeAll(w, *src, rows.data(), palette.data(), static_cast<int>(palette.size())))
        throw Error(std::string("cannot write PNG: ") + w.ctx.message);
    return out;
}

}  // namespace qs
