// TIFF reading and writing on libtiff, always through memory: files are
// read whole and written whole (atomically) by the callers, so one client
// I/O layer (TIFFClientOpenExt on a byte buffer) serves both.
#include "imaging/tiff_codec.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "imaging/codec_limits.h"
#include "support/atomic_file.h"
#include "support/error.h"

namespace qs {

namespace {

// ---- memory I/O ------------------------------------------------------------

struct MemFile {
    // Borrowed, not copied: the caller's bytes must outlive the handle that reads them. Whether
    // buffer is set decides which of the two sources is in use, and a MemFile without a buffer
    // refuses writes.
    const std::uint8_t* readData = nullptr;       // read-only buffer, or
    std::vector<std::uint8_t>* buffer = nullptr;  // growable buffer for writing
    std::size_t readSize = 0;
    // Shared by reads, writes and seeks, as in a stdio file. It may lie beyond the end: reads then
    // return 0 and a write grows the buffer.
    std::uint64_t pos = 0;

    std::size_t size() const { return buffer ? buffer->size() : readSize; }
    const std::uint8_t* bytes() const { return buffer ? buffer->data() : readData; }
};

// Copies what is left when fewer than n bytes remain, so a request for 20 bytes at position 90 of
// 100 gives 10. A short count is how libtiff learns of a truncated file.
tmsize_t memRead(thandle_t h, void* out, tmsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    std::size_t size = f->size();
    if (n <= 0 || f->pos >= size) return 0;
    std::size_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), size - f->pos);
    std::memcpy(out, f->bytes() + f->pos, count);
    f->pos += count;
    return static_cast<tmsize_t>(count);
}

// Overwrites bytes inside the buffer and extends it only when the write passes the end. Both
// happen in one file, because libtiff goes back to patch offsets in directories it has already
// written.
tmsize_t memWrite(thandle_t h, void* in, tmsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    if (!f->buffer || n < 0) return -1;
    std::uint64_t end = f->pos + static_cast<std::uint64_t>(n);
    try {
        // A resize after a seek past the end fills the gap with zeros. Running out of memory must
        // become -1 here, since an exception may not travel through libtiff's C frames.
        if (end > f->buffer->size()) f->buffer->resize(end);
    } catch (const std::exception&) {
        return -1;
    }
    if (n > 0) std::memcpy(f->buffer->data() + f->pos, in, static_cast<std::size_t>(n));
    f->pos = end;
    return n;
}

// An offset of 2^64 - 8 with SEEK_END on a 100-byte file is read as -8 and gives position 92.
// Targets before the start are refused and leave pos unchanged; SEEK_SET keeps the base of 0.
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    long double base = 0;
    if (whence == SEEK_CUR) base = static_cast<long double>(f->pos);
    if (whence == SEEK_END) base = static_cast<long double>(f->size());
    // libtiff passes negative offsets as huge unsigned values.
    long double target = base + static_cast<long double>(static_cast<std::int64_t>(off));
    if (target < 0 || target > static_cast<long double>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<toff_t>(-1);
    f->pos = static_cast<std::uint64_t>(target);
    return f->pos;
}

// Nothing to release: the bytes belong to the caller or to the writer's state, and both are still
// needed after TIFFClose.
int memClose(thandle_t) {
    return 0;
}
toff_t memSize(thandle_t h) {
    return static_cast<MemFile*>(h)->size();
}
// Returning 0 says that mapping is not available, so libtiff goes through memRead and memSeek
// instead.
int memMap(thandle_t, void**, toff_t*) {
    return 0;
}
void memUnmap(thandle_t, void*, toff_t) {}

// ---- messages ---------------------------------------------------------------

// libtiff calls these from C code: no allocation, no exception, fixed buffers.
struct Messages {
    // Holds the first error since the last clear(). Later ones are usually consequences of it, so
    // onError does not let them replace it.
    char error[400] = {};
    bool hasError = false;

    void clear() {
        error[0] = 0;
        hasError = false;
    }
    // The fallback is used when libtiff reported nothing. Callers clear() before a step so that
    // the text belongs to that step and not to an earlier one.
    std::string text(const char* fallback) const { return hasError ? std::string(error) : fallback; }
};

int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* m = static_cast<Messages*>(user);
    if (!m->hasError) {
        int n = 0;
        // snprintf returns the length it wanted, not the length it wrote. If the module prefix
        // failed or did not fit, n goes back to 0 and the message itself gets the whole buffer.
        if (module && *module) n = std::snprintf(m->error, sizeof m->error, "%s: ", module);
        if (n < 0 || n >= static_cast<int>(sizeof m->error)) n = 0;
        std::vsnprintf(m->error + n, sizeof m->error - n, fmt, ap);
        m->hasError = true;
    }
    return 1;  // handled: nothing goes to stderr
}

// Warnings are dropped: returning 1 marks them as handled, and nothing is recorded, so they cannot
// turn into a failure.
int onWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// libtiff keeps raw pointers to file and messages, so a Handle has to stay at one address; it is
// therefore made on the heap and passed by reference. The destructor body closes the TIFF before
// the members are destroyed, because closing may still call back into both.
struct Handle {
    MemFile file;
    Messages messages;
    TIFF* tif = nullptr;
    ~Handle() {
        if (tif) TIFFClose(tif);
    }
};

// May return a handle whose tif is null. The caller has to test it and can take the reason from
// messages, which is filled even during opening because the handlers are part of the open options.
std::unique_ptr<Handle> openHandle(MemFile file, const char* mode, std::string_view name) {
    auto h = std::make_unique<Handle>();
    h->file = file;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, onError, &h->messages);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, onWarning, &h->messages);
    // Limits any single allocation inside libtiff to the decoded-image limit plus 1 MiB, so that
    // sizes claimed by a damaged file fail there as an error.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(maxDecodedImageBytes()) + (1 << 20));
    // A string_view need not end in a zero byte, which the C interface requires.
    std::string n(name);
    h->tif = TIFFClientOpenExt(n.c_str(), mode, &h->file, memRead, memWrite, memSeek, memClose, memSize,
                               memMap, memUnmap, opts);
    // libtiff has taken over the settings by now, so the options are freed whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(opts);
    return h;
}

// The signature is tested first so that a file of another kind is reported as such and not as a
// damaged TIFF. On return tif is never null.
std::unique_ptr<Handle> openForReading(const std::uint8_t* data, std::size_t size, std::string_view name) {
    if (!looksLikeTiff(data, size)) throw Error(cannotRead(name) + "not a TIFF file");
    MemFile f;
    f.readData = data;
    f.readSize = size;
    auto h = openHandle(f, "r", name);
    if (!h->tif)
        throw Error(cannotRead(name) + "the TIFF file is damaged (" +
                    h->messages.text("no readable first page") + ")");
    return h;
}

// Page indices are zero-based in the code and one-based in messages: index 0 reads "TIFF page 1".
std::string pageWord(int index) {
    return "TIFF page " + std::to_string(index + 1);
}

[[noreturn]] void throwDamaged(Handle& h, std::string_view name, int index, const char* fallback) {
    throw Error(cannotRead(name) + pageWord(index) + " is damaged (" + h.messages.text(fallback) + ")");
}

// ---- reading ---------------------------------------------------------------

enum class ReadPath { Native, Rgba };

// What readDirectory learns about one page. Native means that the stored samples already match one
// of our pixel formats and can be copied row by row; Rgba means that libtiff has to convert them.
struct Directory {
    TiffPageInfo info;
    ReadPath path = ReadPath::Rgba;
    std::uint16_t bps = 1, spp = 1, planar = PLANARCONFIG_CONTIG;
    bool tiled = false;
};

// Returns 0 for "unknown", which readDirectory replaces. NaN, infinite, non-positive and absurdly
// large values count as unknown, and so does an inch value below 0.5, which rounds to 0.
int resolutionToDpi(float value, std::uint16_t unit) {
    if (!std::isfinite(value) || value <= 0 || value > 1e6) return 0;
    if (unit == RESUNIT_CENTIMETER) return dpiFromDotsPerCm(value);
    if (unit == RESUNIT_INCH) return static_cast<int>(std::lround(value));
    return 0;  // RESUNIT_NONE: only an aspect ratio
}

// Describes the directory that is current in tif, so TIFFSetDirectory must have succeeded before.
// It reads tags only and decodes no pixels, which lets tiffPageInfos use it for a quick listing.
Directory readDirectory(TIFF* tif) {
    Directory d;
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // Tags hold 32 unsigned bits; clamping keeps a huge claim from turning into a negative int
    // before the size check in readNative or readRgba sees it.
    d.info.width = static_cast<int>(std::min<std::uint32_t>(w, std::numeric_limits<int>::max()));
    d.info.height = static_cast<int>(std::min<std::uint32_t>(h, std::numeric_limits<int>::max()));
    std::uint16_t photometric = 0, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &d.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &d.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &d.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // Without the tag the number of samples decides: three or more are taken as RGB, fewer as
    // min-is-white.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = d.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    d.info.compression = compression;
    d.info.photometric = photometric;
    d.tiled = TIFFIsTiled(tif) != 0;
    if (!d.tiled) {
        std::uint32_t rps = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        // A missing tag defaults to the largest 32-bit value, meaning one strip for the whole
        // image. It becomes the largest int here, and readNative cuts it to the page height.
        d.info.rowsPerStrip = static_cast<int>(std::min<std::uint32_t>(rps, std::numeric_limits<int>::max()));
    }

    float xres = 0, yres = 0;
    std::uint16_t unit = RESUNIT_INCH;
    bool hasX = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) != 0;
    bool hasY = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) != 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    int xDpi = hasX ? resolutionToDpi(xres, unit) : 0;
    int yDpi = hasY ? resolutionToDpi(yres, unit) : 0;
    // One known direction serves for both: with no X value and 200 for Y, both become 200. Only
    // when both are unknown does the default apply.
    if (xDpi == 0) xDpi = yDpi;
    if (yDpi == 0) yDpi = xDpi;
    d.info.xDpi = xDpi ? xDpi : kDefaultDpi;
    d.info.yDpi = yDpi ? yDpi : kDefaultDpi;

    bool greyOrPalette = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK ||
                         photometric == PHOTOMETRIC_PALETTE;
    // With a single sample per pixel the planar setting makes no difference, so it is not tested
    // here as it is for colour.
    if (d.spp == 1 && greyOrPalette && (d.bps == 1 || d.bps == 4 || d.bps == 8)) {
        d.path = ReadPath::Native;
        bool pal = photometric == PHOTOMETRIC_PALETTE;
        d.info.format = d.bps == 1   ? PixelFormat::Bw1
                        : d.bps == 4 ? (pal ? PixelFormat::Palette4 : PixelFormat::Grey4)
                                     : (pal ? PixelFormat::Palette8 : PixelFormat::Grey8);
    } else if (d.spp == 3 && d.bps == 8 && d.planar == PLANARCONFIG_CONTIG &&
               (photometric == PHOTOMETRIC_RGB ||
                (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG))) {
        // Colour stored in separate planes, or YCbCr that is not JPEG-compressed, does not get
        // here and takes the converting path below.
        d.path = ReadPath::Native;
        d.info.format = PixelFormat::Rgb24;
    } else {
        d.path = ReadPath::Rgba;
        // Grey pages with other depths or extra samples, such as 16-bit grey, remain grey after
        // conversion; the rest become 24-bit colour.
        bool grey = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
        d.info.format = grey ? PixelFormat::Grey8 : PixelFormat::Rgb24;
    }
    return d;
}

// Fills all 2^bps entries, so every index that a pixel can hold has a colour.
void setPalette(TIFF* tif, PageImage& img, int bps) {
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    int n = 1 << bps;
    img.palette().assign(static_cast<std::size_t>(n), Rgb{});
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
        // A palette page without a colour map: show the indices as grey levels.
        for (int i = 0; i < n; ++i) {
            // Spreads the indices over the full range: with 4 bits index 5 gives 5 * 255 / 15 = 85
            // and index 15 gives 255.
            auto v = static_cast<std::uint8_t>(i * 255 / (n - 1));
            img.palette()[static_cast<std::size_t>(i)] = Rgb{v, v, v};
        }
        return;
    }
    // Some writers store 8-bit values in the 16-bit colour map.
    bool eightBit = true;
    // One entry of 256 or more proves a true 16-bit map, so the scan stops there.
    for (int i = 0; i < n && eightBit; ++i) eightBit = r[i] < 256 && g[i] < 256 && b[i] < 256;
    // In a 16-bit map 65535 >> 8 gives 255; in an 8-bit map the same shift would turn every colour
    // black.
    int shift = eightBit ? 0 : 8;
    for (int i = 0; i < n; ++i)
        img.palette()[static_cast<std::size_t>(i)] =
            Rgb{static_cast<std::uint8_t>(r[i] >> shift), static_cast<std::uint8_t>(g[i] >> shift),
                static_cast<std::uint8_t>(b[i] >> shift)};
}

// Copies decoded strips or tiles into the page, then brings all pages to the same polarity. Any
// short or failed block throws, so a partly filled page is never returned.
PageImage readNative(Handle& h, const Directory& d, int index, std::string_view name) {
    TIFF* tif = h.tif;
    // This must come before the scanline, strip and tile sizes are asked for: the colour mode
    // decides whether they describe subsampled YCbCr or three bytes per pixel.
    if (d.info.format == PixelFormat::Rgb24 && d.info.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // let libjpeg convert to RGB
    // The claimed size is checked before PageImage allocates memory for it.
    checkDecodedSize(name, pageWord(index), d.info.width, d.info.height, d.info.format);
    PageImage img(d.info.width, d.info.height, d.info.format, d.info.xDpi, d.info.yDpi);
    const std::size_t rowBytes = static_cast<std::size_t>(img.rowBytes());
    const int bits = bitsPerPixel(d.info.format);

    if (d.tiled) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        tmsize_t tileSize = TIFFTileSize(tif);
        tmsize_t tileRow = TIFFTileRowSize(tif);
        // The tile's claimed size is checked like a strip's before its buffer
        // is made: a damaged file may claim tiles of hundreds of gigabytes.
        if (tw == 0 || th == 0 || (static_cast<std::uint64_t>(tw) * bits) % 8 != 0 || tileSize <= 0 ||
            tileRow <= 0 || static_cast<std::uint64_t>(tileRow) * th > static_cast<std::uint64_t>(tileSize) ||
            static_cast<std::uint64_t>(tileSize) > maxDecodedImageBytes())
            throwDamaged(h, name, index, "impossible tile layout");
        // One buffer serves all tiles. The layout test above guarantees that th rows of tileRow
        // bytes fit in it and that each tile starts on a whole byte of the output row.
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(tileSize));
        for (std::uint32_t ty = 0; ty < static_cast<std::uint32_t>(img.height()); ty += th) {
            for (std::uint32_t tx = 0; tx < static_cast<std::uint32_t>(img.width()); tx += tw) {
                h.messages.clear();
                if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, tx, ty, 0, 0), buf.data(), tileSize) < 0)
                    throwDamaged(h, name, index, "a tile cannot be decoded");
                std::size_t off = static_cast<std::size_t>(tx) * bits / 8;
                // Tiles on the right edge extend beyond the page. For a 100-byte grey row and
                // 64-pixel tiles, the second tile starts at byte 64 and only 36 of its 64 bytes
                // are copied. The row count below cuts the bottom edge in the same way.
                std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(tileRow), rowBytes - off);
                std::uint32_t rows =
                    std::min<std::uint32_t>(th, static_cast<std::uint32_t>(img.height()) - ty);
                for (std::uint32_t r = 0; r < rows; ++r)
                    std::memcpy(img.row(static_cast<int>(ty + r)) + off, buf.data() + r * tileRow, count);
            }
        }
    } else {
        tmsize_t scan = TIFFScanlineSize(tif);
        std::uint32_t rps = static_cast<std::uint32_t>(d.info.rowsPerStrip);
        // Zero or more rows than the page has both mean a single strip; without the cut the buffer
        // size would follow the tag and not the page.
        if (rps == 0 || rps > static_cast<std::uint32_t>(img.height()))
            rps = static_cast<std::uint32_t>(img.height());
        if (scan <= 0 || static_cast<std::size_t>(scan) < rowBytes)
            throwDamaged(h, name, index, "impossible strip layout");
        // Multiplied in 64 bits and compared with the limit before the value is used as a buffer
        // size.
        std::uint64_t stripBytes = static_cast<std::uint64_t>(scan) * rps;
        if (stripBytes > maxDecodedImageBytes()) throwDamaged(h, name, index, "impossible strip layout");
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(stripBytes));
        std::uint32_t strips = TIFFNumberOfStrips(tif);
        std::uint32_t y = 0;
        for (std::uint32_t s = 0; s < strips && y < static_cast<std::uint32_t>(img.height()); ++s) {
            std::uint32_t rows = std::min<std::uint32_t>(rps, static_cast<std::uint32_t>(img.height()) - y);
            // The last strip holds only the remaining rows: 100 rows in strips of 64 give 64 and
            // then 36. Asking for exactly these bytes lets one comparison catch both a decoding
            // error (-1) and short data.
            tmsize_t want = static_cast<tmsize_t>(rows) * scan;
            h.messages.clear();
            tmsize_t got = TIFFReadEncodedStrip(tif, s, buf.data(), want);
            if (got < want) throwDamaged(h, name, index, "a strip is shorter than its rows");
            for (std::uint32_t r = 0; r < rows; ++r)
                std::memcpy(img.row(static_cast<int>(y + r)), buf.data() + r * scan, rowBytes);
            y += rows;
        }
        // The directory may list fewer strips than the height needs; the rows left over would
        // otherwise pass as image content.
        if (y < static_cast<std::uint32_t>(img.height())) throwDamaged(h, name, index, "strips are missing");
    }

    // From here on 0 is black in every grey and 1-bit page, whichever way the file stored it. An
    // 8-bit 10 becomes 245, and a 1-bit page can always take the black, white palette set below.
    if (d.info.photometric == PHOTOMETRIC_MINISWHITE)
        for (auto& byte : img.data())
            byte = static_cast<std::uint8_t>(~byte);  // v -> max - v for 1, 4, 8 bits
    if (d.info.photometric == PHOTOMETRIC_PALETTE)
        setPalette(tif, img, d.bps);
    else if (d.info.format == PixelFormat::Bw1)
        img.palette() = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
    // Has to follow the inversion, which also flips the unused bits behind the last pixel of a
    // row.
    img.clearPadding();
    return img;
}

// Lets libtiff convert unusual layouts to 32-bit RGBA, then reduces the result to Grey8 or Rgb24
// as readDirectory chose. This needs the raster and the page in memory together.
PageImage readRgba(Handle& h, const Directory& d, int index, std::string_view name) {
    checkDecodedSize(name, pageWord(index), d.info.width, d.info.height, PixelFormat::Rgb24);
    const auto w = static_cast<std::size_t>(d.info.width), hgt = static_cast<std::size_t>(d.info.height);
    // The raster takes 4 bytes per pixel against 3 in the 24-bit page just checked. Half as much
    // again on top of the limit leaves room for that ratio of 4 to 3, so a page that passed the
    // first check is not refused for its raster.
    if (w * hgt * 4 > maxDecodedImageBytes() + maxDecodedImageBytes() / 2)
        throw Error(cannotRead(name) + pageWord(index) + " is too large");
    char why[1024] = {};
    h.messages.clear();
    // This asks whether libtiff supports the layout at all, so an unsupported page gets a
    // different message from a damaged one. The reason arrives in why, not through the error
    // handler.
    if (!TIFFRGBAImageOK(h.tif, why))
        throw Error(cannotRead(name) + pageWord(index) + " has a pixel layout that cannot be read (" + why +
                    ")");
    std::vector<std::uint32_t> raster(w * hgt);
    h.messages.clear();
    // The orientation argument puts the top row first; libtiff's plain reader would start at the
    // bottom. The final 1 stops at the first error, so damaged pages fail and do not come back
    // half decoded.
    if (!TIFFReadRGBAImageOriented(h.tif, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(hgt),
                                   raster.data(), ORIENTATION_TOPLEFT, 1))
        throwDamaged(h, name, index, "the pixels cannot be decoded");
    PageImage img(d.info.width, d.info.height, d.info.format, d.info.xDpi, d.info.yDpi);
    // The RGBA reader returns premultiplied colour, so flattening on white
    // adds the uncovered part of white.
    auto flat = [](std::uint32_t c, std::uint32_t a) {
        // With c = 64 and a = 128 the result is 64 + 127 = 191; full cover (a = 255) keeps c and
        // no cover gives white. The min guards against files whose colour exceeds their alpha.
        return static_cast<std::uint8_t>(std::min(255u, c + 255 - a));
    };
    for (std::size_t y = 0; y < hgt; ++y) {
        const std::uint32_t* src = raster.data() + y * w;
        std::uint8_t* dst = img.row(static_cast<int>(y));
        if (d.info.format == PixelFormat::Grey8) {
            // Red, green and blue are equal for a grey source, so one channel is enough.
            for (std::size_t x = 0; x < w; ++x) dst[x] = flat(TIFFGetR(src[x]), TIFFGetA(src[x]));
        } else {
            for (std::size_t x = 0; x < w; ++x) {
                std::uint32_t p = src[x], a = TIFFGetA(p);
                dst[3 * x] = flat(TIFFGetR(p), a);
                dst[3 * x + 1] = flat(TIFFGetG(p), a);
                dst[3 * x + 2] = flat(TIFFGetB(p), a);
            }
        }
    }
    return img;
}

int countPages(Handle& h) {
    tdir_t n = TIFFNumberOfDirectories(h.tif);
    return static_cast<int>(n);
}

// Makes the page's directory current and then picks the reader. The index is tested first so that
// a wrong page number is reported with the real count and not as damage.
PageImage readPage(Handle& h, int index, std::string_view name) {
    int count = countPages(h);
    if (index < 0 || index >= count)
        throw Error(cannotRead(name) + "the TIFF file has " + std::to_string(count) + " page(s), page " +
                    std::to_string(index + 1) + " was asked for");
    h.messages.clear();
    if (!TIFFSetDirectory(h.tif, static_cast<tdir_t>(index)))
        throwDamaged(h, name, index, "its directory cannot be read");
    Directory d = readDirectory(h.tif);
    return d.path == ReadPath::Native ? readNative(h, d, index, name) : readRgba(h, d, index, name);
}

// ---- writing ---------------------------------------------------------------

TiffCompression chooseCompression(const PageImage& page, TiffCompression wanted) {
    if (wanted != TiffCompression::Auto) return wanted;
    switch (page.format()) {
        case PixelFormat::Bw1:
            return TiffCompression::G4;
        case PixelFormat::Grey8:
        case PixelFormat::Rgb24:
            return TiffCompression::Jpeg;
        default:
            return TiffCompression::PackBits;
    }
}

[[noreturn]] void throwWrite(const Messages& m, const std::string& what) {
    throw Error("cannot write TIFF page: " + what + (m.hasError ? " (" + std::string(m.error) + ")" : ""));
}

// TIFFSetField is variadic and cannot convert its arguments, so callers must cast each value to
// the type libtiff fetches: int for 16-bit tags, uint32_t for 32-bit tags, double for resolutions.
// A wrong type would be read as garbage without any message.
void set(TIFF* tif, Messages& m, ttag_t tag, auto... values) {
    if (!TIFFSetField(tif, tag, values...)) throwWrite(m, "tag " + std::to_string(tag) + " refused");
}

// Writes one complete directory: tags first, then rows, then the directory itself. The order
// matters because libtiff fixes the layout when the first row arrives.
void writePage(TIFF* tif, Messages& m, const PageImage& page, const TiffWriteOptions& options) {
    // The tests on the page and its compression come before the first tag, so a refused page
    // leaves nothing behind in the open directory.
    if (page.empty()) throw Error("cannot write TIFF page: the page is empty");
    const PixelFormat fmt = page.format();
    const TiffCompression comp = chooseCompression(page, options.compression);
    const bool bw = fmt == PixelFormat::Bw1;
    if ((comp == TiffCompression::G4 || comp == TiffCompression::G3) && !bw)
        throw Error("cannot write TIFF page: CCITT compression needs a 1-bit page");
    if (comp == TiffCompression::Jpeg && fmt != PixelFormat::Grey8 && fmt != PixelFormat::Rgb24)
        throw Error("cannot write TIFF page: JPEG compression needs an 8-bit grey or 24-bit colour page");

    m.clear();
    const int bits = bitsPerPixel(fmt);
    const bool colour = fmt == PixelFormat::Rgb24;
    const bool palette = fmt == PixelFormat::Palette4 || fmt == PixelFormat::Palette8;
    set(tif, m, TIFFTAG_SUBFILETYPE, static_cast<std::uint32_t>(0));
    set(tif, m, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(page.width()));
    set(tif, m, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(page.height()));
    set(tif, m, TIFFTAG_BITSPERSAMPLE, static_cast<int>(colour ? 8 : bits));
    set(tif, m, TIFFTAG_SAMPLESPERPIXEL, static_cast<int>(colour ? 3 : 1));
    set(tif, m, TIFFTAG_PLANARCONFIG, static_cast<int>(PLANARCONFIG_CONTIG));
    set(tif, m, TIFFTAG_FILLORDER, static_cast<int>(FILLORDER_MSB2LSB));
    set(tif, m, TIFFTAG_ORIENTATION, static_cast<int>(ORIENTATION_TOPLEFT));
    set(tif, m, TIFFTAG_XRESOLUTION, static_cast<double>(page.xDpi()));
    set(tif, m, TIFFTAG_YRESOLUTION, static_cast<double>(page.yDpi()));
    set(tif, m, TIFFTAG_RESOLUTIONUNIT, static_cast<int>(RESUNIT_INCH));

    // 1-bit pages use min-is-white, the usual convention for fax coding. JPEG colour is stored as
    // YCbCr, although the rows are handed over as RGB.
    int photometric = bw        ? PHOTOMETRIC_MINISWHITE
                      : palette ? PHOTOMETRIC_PALETTE
                      : colour  ? (comp == TiffCompression::Jpeg ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB)
                                : PHOTOMETRIC_MINISBLACK;
    set(tif, m, TIFFTAG_PHOTOMETRIC, photometric);
    if (palette) {
        std::size_t n = std::size_t{1} << bits;
        std::vector<std::uint16_t> r(n), g(n), b(n);
        // A palette shorter than 16 or 256 entries leaves the rest black, since libtiff expects
        // the full map.
        for (std::size_t i = 0; i < n && i < page.palette().size(); ++i) {
            // Multiplying by 257 maps 0..255 exactly onto 0..65535. Any nonzero value becomes at
            // least 257, so setPalette recognises a 16-bit map when reading it back, and 257 >> 8
            // returns 1.
            r[i] = static_cast<std::uint16_t>(page.palette()[i].r * 257);
            g[i] = static_cast<std::uint16_t>(page.palette()[i].g * 257);
            b[i] = static_cast<std::uint16_t>(page.palette()[i].b * 257);
        }
        set(tif, m, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }

    // Stays 0 for the codecs that have no needs of their own; libtiff then chooses the strip size
    // below.
    std::uint32_t rowsPerStrip = 0;
    switch (comp) {
        case TiffCompression::G4:
            set(tif, m, TIFFTAG_COMPRESSION, static_cast<int>(COMPRESSION_CCITTFAX4));
            // The whole page is one strip, so the two-dimensional coding, which refers to the row
            // above, never has to restart.
            rowsPerStrip = static_cast<std::uint32_t>(page.height());
            break;
        case TiffCompression::G3:
            set(tif, m, TIFFTAG_COMPRESSION, static_cast<int>(COMPRESSION_CCITTFAX3));
            rowsPerStrip = static_cast<std::uint32_t>(page.height());
            break;
        case TiffCompression::Jpeg:
            set(tif, m, TIFFTAG_COMPRESSION, static_cast<int>(COMPRESSION_JPEG));
            // Codec pseudo-tags: only valid after the compression is set.
            set(tif, m, TIFFTAG_JPEGQUALITY, std::clamp(options.jpegQuality, 1, 100));
            if (colour) {
                // No chroma subsampling: 2x2 would need strips of 16 rows.
                set(tif, m, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
                set(tif, m, TIFFTAG_JPEGCOLORMODE, static_cast<int>(JPEGCOLORMODE_RGB));
            }
            // JPEG strips must be a multiple of the block height, which is 8 rows without
            // subsampling.
            rowsPerStrip = 8;
            break;
        case TiffCompression::Lzw:
            set(tif, m, TIFFTAG_COMPRESSION, static_cast<int>(COMPRESSION_LZW));
            // The predictor stores differences between neighbouring samples. That helps for smooth
            // tones but not for palette indices, and libtiff does not offer it below 8 bits.
            if (bits >= 8 && !palette) set(tif, m, TIFFTAG_PREDICTOR, static_cast<int>(PREDICTOR_HORIZONTAL));
            break;
        case TiffCompression::PackBits:
            set(tif, m, TIFFTAG_COMPRESSION, static_cast<int>(COMPRESSION_PACKBITS));
            break;
        case TiffCompression::None:
        // chooseCompression has already replaced Auto; the label only completes the switch.
        case TiffCompression::Auto:
            set(tif, m, TIFFTAG_COMPRESSION, static_cast<int>(COMPRESSION_NONE));
            break;
    }
    // Asked for after the compression is set, because the codec may influence the answer.
    if (rowsPerStrip == 0) rowsPerStrip = TIFFDefaultStripSize(tif, 0);
    set(tif, m, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

    // Row buffers are sized from libtiff's own idea of a row, after all tags.
    tmsize_t scan = TIFFScanlineSize(tif);
    // The rows are copied with this length, so a difference from the page's own row size would
    // read past a row or leave part of it out.
    if (scan != page.rowBytes()) throwWrite(m, "unexpected row size " + std::to_string(scan));
    // Min-is-white stores 1 as black: invert a page whose 1 is white.
    const bool invert = bw && page.oneIsWhite();
    // A working copy: the page is const, while the inversion and some libtiff encoders change the
    // buffer in place.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(scan));
    for (int y = 0; y < page.height(); ++y) {
        std::memcpy(row.data(), page.row(y), row.size());
        if (invert)
            for (auto& byte : row) byte = static_cast<std::uint8_t>(~byte);
        if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) < 0)
            throwWrite(m, "row " + std::to_string(y) + " refused");
    }
    // Closes this page and leaves an empty directory for the next one, so no tag carries over to
    // the next writePage.
    if (!TIFFWriteDirectory(tif)) throwWrite(m, "the directory cannot be written");
}

}  // namespace

// Unknown codes keep their number in the text, so the result is never empty.
std::string tiffCompressionName(int compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return "none";
        case COMPRESSION_CCITTRLE:
            return "CCITT RLE";
        case COMPRESSION_CCITTFAX3:
            return "G3";
        case COMPRESSION_CCITTFAX4:
            return "G4";
        case COMPRESSION_LZW:
            return "LZW";
        case COMPRESSION_OJPEG:
            return "old-style JPEG";
        case COMPRESSION_JPEG:
            return "JPEG";
        case COMPRESSION_PACKBITS:
            return "PackBits";
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return "Deflate";
        default:
            return "compression " + std::to_string(compression);
    }
}

// Accepts both byte orders, with 42 for classic TIFF and 43 for BigTIFF. Fewer than 8 bytes cannot
// hold even the classic header, and the size test also protects the four reads after it.
bool looksLikeTiff(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return false;
    bool ii = data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0;
    bool mm = data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43);
    return ii || mm;
}

int tiffPageCount(const std::uint8_t* data, std::size_t size, std::string_view name) {
    auto h = openForReading(data, size, name);
    return countPages(*h);
}

std::vector<TiffPageInfo> tiffPageInfos(const std::uint8_t* data, std::size_t size, std::string_view name) {
    auto h = openForReading(data, size, name);
    int count = countPages(*h);
    std::vector<TiffPageInfo> infos;
    for (int i = 0; i < count; ++i) {
        // Cleared for each page, so that an error belongs to the page named in the message.
        h->messages.clear();
        if (!TIFFSetDirectory(h->tif, static_cast<tdir_t>(i)))
            throwDamaged(*h, name, i, "its directory cannot be read");
        infos.push_back(readDirectory(h->tif).info);
    }
    return infos;
}

PageImage readTiffPage(const std::uint8_t* data, std::size_t size, int pageIndex, std::string_view name) {
    auto h = openForReading(data, size, name);
    return readPage(*h, pageIndex, name);
}

// Opens the file once for all pages. The first page that cannot be read throws, and the pages
// decoded before it are discarded.
std::vector<PageImage> readTiffPages(const std::uint8_t* data, std::size_t size, std::string_view name) {
    auto h = openForReading(data, size, name);
    int count = countPages(*h);
    std::vector<PageImage> pages;
    for (int i = 0; i < count; ++i) pages.push_back(readPage(*h, i, name));
    return pages;
}

// ---- writer ------------------------------------------------------------------

struct TiffWriter::State {
    std::vector<std::uint8_t> buffer;
    // Points into buffer above and is itself known to libtiff by address, so the State lives on
    // the heap and stays put even if the writer object moves.
    MemFile file;
    Messages messages;
    TIFF* tif = nullptr;
    // Reached with an open tif when a writer is dropped before finish(). Closing may still write,
    // which works because buffer and file are destroyed only after this body.
    ~State() {
        if (tif) TIFFClose(tif);
    }
};

TiffWriter::TiffWriter() : TiffWriter(std::vector<std::uint8_t>{}) {}

// An empty vector starts a new file; anything else must be a TIFF, and new pages are added behind
// its existing ones.
TiffWriter::TiffWriter(std::vector<std::uint8_t> existingFile) : state_(std::make_unique<State>()) {
    const bool append = !existingFile.empty();
    if (append && !looksLikeTiff(existingFile.data(), existingFile.size()))
        throw Error("cannot add a page: the existing file is not a TIFF file");
    state_->buffer = std::move(existingFile);
    // Set before the open, because libtiff reads or writes the header during TIFFClientOpenExt.
    state_->file.buffer = &state_->buffer;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, onError, &state_->messages);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, onWarning, &state_->messages);
    state_->tif = TIFFClientOpenExt("memory", append ? "a" : "w", &state_->file, memRead, memWrite, memSeek,
                                    memClose, memSize, memMap, memUnmap, opts);
    TIFFOpenOptionsFree(opts);
    if (!state_->tif) throwWrite(state_->messages, "the TIFF file cannot be opened");
    // Counts the pages already there, so pages_ is the total for the file.
    if (append) pages_ = static_cast<int>(TIFFNumberOfDirectories(state_->tif));
}

// Defined here, where State is a complete type; unique_ptr needs that to delete it.
TiffWriter::~TiffWriter() = default;

void TiffWriter::addPage(const PageImage& page, const TiffWriteOptions& options) {
    if (!state_ || !state_->tif) throw Error("cannot write TIFF page: the file is already complete");
    writePage(state_->tif, state_->messages, page, options);
    // Reached only if writePage did not throw, so failed pages are not counted.
    ++pages_;
}

// Can succeed only once: it gives the buffer away and drops the state, after which addPage and
// finish both throw.
std::vector<std::uint8_t> TiffWriter::finish() {
    if (!state_ || !state_->tif) throw Error("cannot write TIFF file: it is already complete");
    if (pages_ == 0) throw Error("cannot write TIFF file: it has no page");
    // TIFFClose returns nothing, so a failure while flushing shows only as a recorded error. Older
    // messages have to go first or they would be taken for one.
    state_->messages.clear();
    TIFFClose(state_->tif);
    // Keeps the State destructor from closing the same handle a second time, also when the next
    // line throws.
    state_->tif = nullptr;
    if (state_->messages.hasError) throwWrite(state_->messages, "the file cannot be completed");
    // Taken only after the close, which may still write to the buffer.
    std::vector<std::uint8_t> out = std::move(state_->buffer);
    state_.reset();
    return out;
}

std::vector<std::uint8_t> encodeTiff(const PageImage& page, const TiffWriteOptions& options) {
    TiffWriter writer;
    writer.addPage(page, options);
    return writer.finish();
}

void appendTiffPage(const std::filesystem::path& file, const PageImage& page,
                    const TiffWriteOptions& options) {
    std::string existing;
    // If the file could not be read, the empty content makes the writer start a new one.
    if (!readFileBytes(file, existing)) existing.clear();
    TiffWriter writer(std::vector<std::uint8_t>(existing.begin(), existing.end()));
    writer.addPage(page, options);
    std::vector<std::uint8_t> bytes = writer.finish();
    // The disk is touched only now, with the complete bytes in hand; an exception in any earlier
    // step leaves the existing file as it was.
    writeFileAtomic(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace qs
