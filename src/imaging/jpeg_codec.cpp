// libjpeg reports errors through error_exit, which must not return. Each
// libjpeg call sequence runs in a small function that sets a jump point
// first and holds nothing with a destructor, so the longjmp skips only C
// frames; the caller owns the libjpeg objects and destroys them in every case.
#include "imaging/jpeg_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "imaging/codec_limits.h"
#include "imaging/page_ops.h"
#include "support/error.h"

namespace qs {

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;  // first member: libjpeg sees only this part
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onErrorExit(j_common_ptr cinfo) {
    // cinfo->err points at pub, the first member, so the cast recovers the whole ErrorManager with
    // its jump buffer and message.
    auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    // The text is formatted into e->message before the jump, because the caller builds its
    // exception from it after libjpeg has been left.
    std::longjmp(e->jump, 1);
}

// Warnings that mean the picture data itself is cut short or corrupt end the
// decoding as errors; libjpeg would otherwise fill the rest with grey. Other
// warnings (e.g. stray bytes between segments) are harmless and ignored.
void onEmitMessage(j_common_ptr cinfo, int level) {
    // Negative levels are warnings; zero and above are trace messages, which carry no sign of
    // damage.
    if (level >= 0) return;
    int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
        code == JWRN_MUST_RESYNC)
        onErrorExit(cinfo);
}

// Replaces the default handler, which would print to stderr.
void onOutputMessage(j_common_ptr) {}

void installErrors(ErrorManager& e) {
    // Fills in every handler, so the overrides must come after it.
    jpeg_std_error(&e.pub);
    e.pub.error_exit = onErrorExit;
    e.pub.emit_message = onEmitMessage;
    e.pub.output_message = onOutputMessage;
    e.message[0] = 0;
}

// cinfo.err points into the same object, so a Decoder must stay where it was built and not be
// copied. The created flag keeps the destructor away from a cinfo that libjpeg never finished
// setting up.
struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    bool created = false;
    Decoder() {
        std::memset(&cinfo, 0, sizeof cinfo);
        installErrors(err);
        cinfo.err = &err.pub;
    }
    ~Decoder() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

bool decodeHeader(Decoder& d, const std::uint8_t* data, std::size_t size) {
    if (setjmp(d.err.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    // libjpeg keeps this pointer without copying the bytes, so data must stay valid until
    // decodePixels has finished.
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.cinfo, TRUE);
    // libjpeg turns YCCK into CMYK but has no CMYK to RGB conversion, so both are requested as
    // CMYK and decodePixels does the last step.
    switch (d.cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            d.cinfo.out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            d.cinfo.out_color_space = JCS_CMYK;
            break;
        default:
            d.cinfo.out_color_space = JCS_RGB;
            break;
    }
    // Gives the output size without starting decompression, so readJpeg can judge it and allocate
    // the page first.
    jpeg_calc_output_dimensions(&d.cinfo);
    return true;
}

// cmykRow: 4 * width bytes when the output is CMYK, else unused.
bool decodePixels(Decoder& d, PageImage& img, std::uint8_t* cmykRow) {
    // The jump point set in decodeHeader died when that function returned, so this one needs its
    // own.
    if (setjmp(d.err.jump)) return false;
    jpeg_start_decompress(&d.cinfo);
    const bool cmyk = d.cinfo.out_color_space == JCS_CMYK;
    // Adobe files store CMYK inverted, with 255 meaning no ink.
    const bool adobeInverted = d.cinfo.saw_Adobe_marker;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        int y = static_cast<int>(d.cinfo.output_scanline);
        JSAMPROW row = cmyk ? cmykRow : img.row(y);
        if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1) return false;
        if (cmyk) {
            std::uint8_t* out = img.row(y);
            for (int x = 0; x < img.width(); ++x) {
                unsigned c = cmykRow[4 * x], m = cmykRow[4 * x + 1], ye = cmykRow[4 * x + 2],
                         k = cmykRow[4 * x + 3];
                // Brings plain CMYK to the inverted form the products below expect: c = 55, k = 0
                // becomes 200 and 255, giving red 200 * 255 / 255 = 200.
                if (!adobeInverted) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
                out[3 * x] = static_cast<std::uint8_t>(c * k / 255);
                out[3 * x + 1] = static_cast<std::uint8_t>(m * k / 255);
                out[3 * x + 2] = static_cast<std::uint8_t>(ye * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

struct Encoder {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    bool created = false;
    // Allocated by libjpeg's memory destination with malloc, hence the free in the destructor.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    Encoder() {
        std::memset(&cinfo, 0, sizeof cinfo);
        installErrors(err);
        cinfo.err = &err.pub;
    }
    ~Encoder() {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(out);
    }
};

bool encodeAll(Encoder& e, const PageImage& img, int quality) {
    if (setjmp(e.err.jump)) return false;
    jpeg_create_compress(&e.cinfo);
    e.created = true;
    jpeg_mem_dest(&e.cinfo, &e.out, &e.outSize);
    const bool grey = img.format() == PixelFormat::Grey8;
    e.cinfo.image_width = static_cast<JDIMENSION>(img.width());
    e.cinfo.image_height = static_cast<JDIMENSION>(img.height());
    e.cinfo.input_components = grey ? 1 : 3;
    // Must be set before jpeg_set_defaults, which derives the file's colour space from it; quality
    // and density come after, since the defaults would overwrite them.
    e.cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&e.cinfo);
    // TRUE holds the quantisation values to 255, which baseline JPEG requires even at low quality.
    jpeg_set_quality(&e.cinfo, quality, TRUE);
    e.cinfo.write_JFIF_header = TRUE;
    e.cinfo.density_unit = 1;  // dots per inch
    // The density field has 16 bits: a resolution of 0 is written as 1, and 70000 as 65535.
    e.cinfo.X_density = static_cast<UINT16>(std::clamp(img.xDpi(), 1, 65535));
    e.cinfo.Y_density = static_cast<UINT16>(std::clamp(img.yDpi(), 1, 65535));
    jpeg_start_compress(&e.cinfo, TRUE);
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        // libjpeg's row type is not const, but compression only reads the samples.
        JSAMPROW row = const_cast<std::uint8_t*>(img.row(static_cast<int>(e.cinfo.next_scanline)));
        jpeg_write_scanlines(&e.cinfo, &row, 1);
    }
    // Flushes the last bytes; out and outSize describe the complete file only after this.
    jpeg_finish_compress(&e.cinfo);
    return true;
}

// Returns 0 when the file gives no usable resolution. With unit 0 the densities are only an aspect
// ratio, so a 1 x 1 pair must not be read as 1 dpi.
int densityToDpi(int unit, int density) {
    if (density <= 0) return 0;
    if (unit == 1) return density;
    if (unit == 2) return dpiFromDotsPerCm(density);
    return 0;
}

}  // namespace

bool looksLikeJpeg(const std::uint8_t* data, std::size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

PageImage readJpeg(const std::uint8_t* data, std::size_t size, std::string_view name) {
    if (!looksLikeJpeg(data, size)) throw Error(cannotRead(name) + "not a JPEG file");
    Decoder d;
    if (!decodeHeader(d, data, size))
        throw Error(cannotRead(name) + "the JPEG header is damaged (" + d.err.message + ")");
    const bool grey = d.cinfo.out_color_space == JCS_GRAYSCALE;
    const PixelFormat format = grey ? PixelFormat::Grey8 : PixelFormat::Rgb24;
    // The dimensions are only what the header claims, so they go through the limit check before
    // memory is allocated for them.
    checkDecodedSize(name, "the JPEG picture", d.cinfo.output_width, d.cinfo.output_height, format);
    int xDpi = densityToDpi(d.cinfo.density_unit, d.cinfo.X_density);
    int yDpi = densityToDpi(d.cinfo.density_unit, d.cinfo.Y_density);
    // A single missing axis takes the other's value: 0 and 300 become 300 and 300. If both are 0
    // they stay 0 and the default applies below.
    if (xDpi == 0) xDpi = yDpi;
    if (yDpi == 0) yDpi = xDpi;
    PageImage img(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height), format,
                  xDpi ? xDpi : kDefaultDpi, yDpi ? yDpi : kDefaultDpi);
    // Lives here and not in decodePixels, where a longjmp would skip the vector's destructor.
    std::vector<std::uint8_t> cmykRow;
    if (d.cinfo.out_color_space == JCS_CMYK) cmykRow.resize(static_cast<std::size_t>(img.width()) * 4);
    if (!decodePixels(d, img, cmykRow.data()))
        throw Error(cannotRead(name) + "the JPEG data is damaged (" + d.err.message + ")");
    return img;
}

std::vector<std::uint8_t> encodeJpeg(const PageImage& page, int quality) {
    if (page.empty()) throw Error("cannot write JPEG: the page is empty");
    // Pages already in grey or 24-bit colour are encoded straight from the caller's object; others
    // go through a converted copy, leaving the caller's page unchanged.
    const PageImage* src = &page;
    PageImage converted;
    if (page.format() != PixelFormat::Grey8 && page.format() != PixelFormat::Rgb24) {
        converted = page;
        bool grey =
            page.format() == PixelFormat::Bw1 || page.format() == PixelFormat::Grey4 || paletteIsGrey(page);
        if (grey)
            toGrey(converted);
        else
            toTrueColour(converted);
        src = &converted;
    }
    Encoder e;
    if (!encodeAll(e, *src, std::clamp(quality, 1, 100)))
        throw Error(std::string("cannot write JPEG: ") + e.err.message);
    // Copies the bytes out before e's destructor frees the buffer.
    return std::vector<std::uint8_t>(e.out, e.out + e.outSize);
}

}  // namespace qs
