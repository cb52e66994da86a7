// SANE source: one device opened through libsane.
//
// How the session's settings map onto SANE options (each only when the
// device offers it; the names are the standard ones of saneopts.h):
//   resolution  "resolution" (or "x-resolution"/"y-resolution"), the
//               nearest value the device allows;
//   pixel type  "mode": black and white is "Lineart" (or "Gray" at "depth" 1
//               when the device has no Lineart mode, as SANE's test device),
//               grey is "Gray" at depth 8, colour "Color" at depth 8;
//   feeder      the first "source" value naming a document feeder ("ADF",
//               "Automatic Document Feeder", "Feeder"); duplex picks a
//               feeder value naming duplex, or sets a boolean "duplex";
//   brightness, contrast  "brightness", "contrast", clamped to their range.
// A device that cannot deliver the requested pixel type delivers what it
// has; a grey or colour page is then reduced to the requested type (colour
// to grey, grey or colour to black and white), never the other way.
//
// A batch: sane_start per page until the feeder reports no documents (or,
// without a feeder, after one page, since a flatbed never runs dry), every
// frame read to its end, sane_cancel at the end of the batch. Depth-1 data
// has a set bit for black; pages are handed over with 1 for white, as the
// rest of the system expects. SANE has no driver dialog of its own (its
// options are drawn by the program), so hasOwnDialog() is false.
//
// The source setting may carry device options after the device name:
// "sane:pnm:0?filename=/srv/page.pbm&resolution=300" sets them (strings,
// numbers, "yes"/"no" for switches) after the session's own settings on
// every open and acquisition; an option the device does not know is an
// error when the source is opened.
//
// sane_init/sane_exit are process-wide: they are reference-counted here.
#include "scan/scanner_backends.h"
#include "support/error.h"

#ifdef QS_HAVE_SANE
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "imaging/page_ops.h"
#include "support/text.h"
#endif

namespace qs {

#ifdef QS_HAVE_SANE

namespace {

std::mutex gSaneMutex;
int gSaneUsers = 0;
bool gSaneOk = false;

// Holds libsane initialised while alive.
class SaneLibrary {
  public:
    SaneLibrary() {
        std::lock_guard<std::mutex> lock(gSaneMutex);
        if (gSaneUsers++ == 0) {
            SANE_Int version = 0;
            gSaneOk = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
        }
        ok_ = gSaneOk;
    }
    ~SaneLibrary() {
        std::lock_guard<std::mutex> lock(gSaneMutex);
        if (--gSaneUsers == 0 && gSaneOk) {
            sane_exit();
            gSaneOk = false;
        }
    }
    SaneLibrary(const SaneLibrary&) = delete;
    SaneLibrary& operator=(const SaneLibrary&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

std::string statusText(SANE_Status status) {
    return sane_strstatus(status);
}

std::vector<ScanSource> listDevices() {
    std::vector<ScanSource> list;
    const SANE_Device** devices = nullptr;
    if (sane_get_devices(&devices, SANE_FALSE) != SANE_STATUS_GOOD || devices == nullptr) return list;
    for (const SANE_Device** d = devices; *d != nullptr; ++d) {
        std::string description = std::string((*d)->vendor ? (*d)->vendor : "") + " " +
                                  ((*d)->model ? (*d)->model : "") + " (" + ((*d)->type ? (*d)->type : "") +
                                  ")";
        list.push_back({std::string("sane:") + (*d)->name, description});
    }
    return list;
}

bool containsNoCase(std::string_view text, std::string_view word) {
    auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                          [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
    return it != text.end();
}

bool isFeederSource(std::string_view value) {
    return containsNoCase(value, "adf") || containsNoCase(value, "feeder");
}

class SaneScanner final : public Scanner {
  public:
    explicit SaneScanner(const std::string& setting) : setting_(setting) {
        std::size_t q = setting.find('?');
        device_ = setting.substr(0, q);
        if (q == std::string::npos) return;
        std::string rest = setting.substr(q + 1);
        for (std::size_t start = 0; start <= rest.size();) {
            std::size_t end = rest.find('&', start);
            if (end == std::string::npos) end = rest.size();
            std::string item = rest.substr(start, end - start);
            if (!item.empty()) {
                std::size_t eq = item.find('=');
                if (eq == std::string::npos || eq == 0)
                    throw Error("scan source option \"" + item + "\" is not NAME=VALUE");
                extraOptions_.emplace_back(item.substr(0, eq), item.substr(eq + 1));
            }
            start = end + 1;
        }
    }
    ~SaneScanner() override { close(); }

    std::string sourceId() const override { return "sane:" + setting_; }

    bool available() override {
        if (!lib_.ok()) return false;
        if (!device_.empty()) return true;
        // The first device is kept for open(): every listing asks each back
        // end again, the network ones taking seconds.
        auto devices = listDevices();
        if (devices.empty()) return false;
        listedDefault_ = devices.front().id.substr(5);
        return true;
    }

    void setResolution(int dpi) override { dpi_ = dpi; }
    void setPixelType(int imageType) override { imageType_ = imageType; }
    void setShowSourceUI(bool) override {}
    bool hasOwnDialog() const override { return false; }

    void open() override {
        if (handle_ != nullptr) return;
        if (!lib_.ok()) throw Error("SANE could not be initialised");
        std::string name = device_.empty() ? listedDefault_ : device_;
        if (name.empty()) {
            auto devices = listDevices();
            if (devices.empty()) throw Error("SANE lists no scanner");
            name = devices.front().id.substr(5);
        }
        SANE_Status status = sane_open(name.c_str(), &handle_);
        if (status != SANE_STATUS_GOOD) {
            handle_ = nullptr;
            throw Error("cannot open scanner \"" + name + "\": " + statusText(status));
        }
        openedName_ = name;
        try {
            applyFormat();
        } catch (...) {
            close();
            throw;
        }
    }
    bool isOpen() const override { return handle_ != nullptr; }

    bool setDuplex(bool on) override {
        requireOpen();
        if (int index = findOption(SANE_NAME_SCAN_SOURCE); index >= 0 && optionSettable(index)) {
            auto values = stringList(index);
            for (const std::string& v : values) {
                if (isFeederSource(v) && containsNoCase(v, "duplex")) {
                    if (on) {
                        setString(index, v);
                        return true;
                    }
                    // Off: back to a one-sided feeder when the duplex one is chosen.
                    if (containsNoCase(getString(index), "duplex")) selectFeeder(false);
                    return true;
                }
            }
        }
        if (int index = findOption("duplex");
            index >= 0 && optionSettable(index) && descriptor(index)->type == SANE_TYPE_BOOL) {
            SANE_Bool value = on ? SANE_TRUE : SANE_FALSE;
            control(index, SANE_ACTION_SET_VALUE, &value);
            return true;
        }
        return false;
    }

    bool setBrightness(int value) override { return setNumber(SANE_NAME_BRIGHTNESS, value); }
    bool setContrast(int value) override { return setNumber(SANE_NAME_CONTRAST, value); }

    int duplexCapability() override {
        requireOpen();
        if (int index = findOption(SANE_NAME_SCAN_SOURCE); index >= 0) {
            for (const std::string& v : stringList(index))
                if (isFeederSource(v) && containsNoCase(v, "duplex")) return 1;
        }
        if (int index = findOption("duplex"); index >= 0 && descriptor(index)->type == SANE_TYPE_BOOL)
            return 1;
        return 0;
    }

    void acquire(const ScanPageHandler& onPage) override {
        requireOpen();
        cancelled_ = false;
        applyFormat();
        const bool feeder = onFeeder();
        struct CancelAtEnd {
            SANE_Handle h;
            ~CancelAtEnd() { sane_cancel(h); }
        } cancelAtEnd{handle_};
        for (int pages = 0; !cancelled_; ++pages) {
            SANE_Status status = sane_start(handle_);
            if (status == SANE_STATUS_NO_DOCS || (status == SANE_STATUS_EOF && pages > 0)) break;
            if (status != SANE_STATUS_GOOD)
                throw Error("scanner \"" + openedName_ + "\" cannot start a page: " + statusText(status));
            PageImage page = readPage();
            if (page.empty()) break;
            onPage(std::move(page));
            if (!feeder) break;
        }
    }

    void cancel() override { cancelled_ = true; }

    void close() override {
        if (handle_ == nullptr) return;
        sane_close(handle_);
        handle_ = nullptr;
    }

  private:
    void requireOpen() const {
        if (handle_ == nullptr) throw Error("scanner \"" + device_ + "\" is not open");
    }

    const SANE_Option_Descriptor* descriptor(int index) const {
        return sane_get_option_descriptor(handle_, index);
    }

    int findOption(std::string_view name) const {
        for (int i = 1;; ++i) {
            const SANE_Option_Descriptor* d = descriptor(i);
            if (d == nullptr) return -1;
            if (d->name != nullptr && name == d->name) return SANE_OPTION_IS_ACTIVE(d->cap) ? i : -1;
        }
    }

    bool optionSettable(int index) const { return SANE_OPTION_IS_SETTABLE(descriptor(index)->cap); }

    void control(int index, SANE_Action action, void* value) {
        SANE_Int info = 0;
        SANE_Status status = sane_control_option(handle_, index, action, value, &info);
        if (status != SANE_STATUS_GOOD)
            throw Error("scanner \"" + openedName_ + "\" refuses option \"" + descriptor(index)->name +
                        "\": " + statusText(status));
    }

    std::vector<std::string> stringList(int index) const {
        std::vector<std::string> values;
        const SANE_Option_Descriptor* d = descriptor(index);
        if (d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
            for (const SANE_String_Const* s = d->constraint.string_list; *s != nullptr; ++s)
                values.emplace_back(*s);
        return values;
    }

    std::string getString(int index) {
        std::vector<char> buffer(static_cast<std::size_t>(std::max<SANE_Int>(descriptor(index)->size, 1)) + 1,
                                 '\0');
        control(index, SANE_ACTION_GET_VALUE, buffer.data());
        return buffer.data();
    }

    void setString(int index, const std::string& value) {
        std::vector<char> buffer(
            std::max<std::size_t>(static_cast<std::size_t>(descriptor(index)->size), value.size() + 1), '\0');
        std::memcpy(buffer.data(), value.c_str(), value.size());
        control(index, SANE_ACTION_SET_VALUE, buffer.data());
    }

    // The allowed value nearest to `wanted` (in option units, FIXED as double).
    double nearestAllowed(const SANE_Option_Descriptor* d, double wanted) const {
        auto toDouble = [d](SANE_Word w) { return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w); };
        if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
            const SANE_Range* r = d->constraint.range;
            double lo = toDouble(r->min), hi = toDouble(r->max);
            double v = std::clamp(wanted, lo, hi);
            double q = d->type == SANE_TYPE_FIXED ? SANE_UNFIX(r->quant) : double(r->quant);
            if (q > 0) v = std::clamp(lo + std::round((v - lo) / q) * q, lo, hi);
            return v;
        }
        if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
            const SANE_Word* list = d->constraint.word_list;
            double best = wanted, bestDistance = -1;
            for (SANE_Word i = 1; i <= list[0]; ++i) {
                double v = toDouble(list[i]);
                double distance = std::fabs(v - wanted);
                if (bestDistance < 0 || distance < bestDistance) best = v, bestDistance = distance;
            }
            return best;
        }
        return wanted;
    }

    // Sets a numeric option to the allowed value nearest `wanted`; false when
    // the device has no such settable option.
    bool setNumber(std::string_view name, double wanted) {
        requireOpen();
        int index = findOption(name);
        if (index < 0 || !optionSettable(index)) return false;
        const SANE_Option_Descriptor* d = descriptor(index);
        if (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) return false;
        double v = nearestAllowed(d, wanted);
        SANE_Word word = d->type == SANE_TYPE_FIXED ? SANE_FIX(v) : static_cast<SANE_Word>(std::lround(v));
        std::vector<SANE_Word> words(
            std::max<std::size_t>(1, static_cast<std::size_t>(d->size) / sizeof(SANE_Word)), word);
        control(index, SANE_ACTION_SET_VALUE, words.data());
        return true;
    }

    double getNumber(std::string_view name) {
        int index = findOption(name);
        if (index < 0) return 0;
        const SANE_Option_Descriptor* d = descriptor(index);
        if (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) return 0;
        std::vector<SANE_Word> words(
            std::max<std::size_t>(1, static_cast<std::size_t>(d->size) / sizeof(SANE_Word)));
        control(index, SANE_ACTION_GET_VALUE, words.data());
        return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(words[0]) : double(words[0]);
    }

    void selectFeeder(bool duplex) {
        int index = findOption(SANE_NAME_SCAN_SOURCE);
        if (index < 0 || !optionSettable(index)) return;
        for (const std::string& v : stringList(index))
            if (isFeederSource(v) && containsNoCase(v, "duplex") == duplex) {
                setString(index, v);
                return;
            }
    }

    bool onFeeder() {
        int index = findOption(SANE_NAME_SCAN_SOURCE);
        return index >= 0 && isFeederSource(getString(index));
    }

    // Mode, depth, resolution and the feeder, as the requested settings ask.
    void applyFormat() {
        if (!formatApplied_) {
            // A fresh handle: a feeder is preferred to a flatbed (a case file is
            // a stack of sheets). setDuplex may pick the duplex feeder later.
            selectFeeder(false);
            formatApplied_ = true;
        }
        if (int mode = findOption(SANE_NAME_SCAN_MODE); mode >= 0 && optionSettable(mode)) {
            auto modes = stringList(mode);
            auto has = [&modes](const char* m) {
                return std::find(modes.begin(), modes.end(), m) != modes.end();
            };
            int depth = 8;
            if (imageType_ == 0) {
                if (has(SANE_VALUE_SCAN_MODE_LINEART)) {
                    setString(mode, SANE_VALUE_SCAN_MODE_LINEART);
                    depth = 0;
                } else if (has(SANE_VALUE_SCAN_MODE_GRAY)) {
                    setString(mode, SANE_VALUE_SCAN_MODE_GRAY);
                    depth = 1;
                }
            } else if (imageType_ == 5 && has(SANE_VALUE_SCAN_MODE_COLOR)) {
                setString(mode, SANE_VALUE_SCAN_MODE_COLOR);
            } else if (has(SANE_VALUE_SCAN_MODE_GRAY)) {
                setString(mode, SANE_VALUE_SCAN_MODE_GRAY);
            }
            if (depth > 0) setDepth(depth);
        }
        if (!setNumber(SANE_NAME_SCAN_RESOLUTION, dpi_)) {
            setNumber(SANE_NAME_SCAN_X_RESOLUTION, dpi_);
            setNumber(SANE_NAME_SCAN_Y_RESOLUTION, dpi_);
        }
        for (const auto& [name, value] : extraOptions_) setExtraOption(name, value);
    }

    void setExtraOption(const std::string& name, const std::string& value) {
        int index = findOption(name);
        if (index < 0 || !optionSettable(index))
            throw Error("scanner \"" + openedName_ + "\" has no settable option \"" + name + "\"");
        const SANE_Option_Descriptor* d = descriptor(index);
        switch (d->type) {
            case SANE_TYPE_STRING:
                setString(index, value);
                return;
            case SANE_TYPE_BOOL: {
                SANE_Bool b = (value == "yes" || value == "1" || value == "true") ? SANE_TRUE : SANE_FALSE;
                control(index, SANE_ACTION_SET_VALUE, &b);
                return;
            }
            case SANE_TYPE_INT:
            case SANE_TYPE_FIXED: {
                char* end = nullptr;
                double v = std::strtod(value.c_str(), &end);
                if (value.empty() || *end != '\0')
                    throw Error("scanner option \"" + name + "\" needs a number, not \"" + value + "\"");
                setNumber(name, v);
                return;
            }
            default:
                throw Error("scanner option \"" + name + "\" cannot be set from the source setting");
        }
    }

    // Depth 1 falls back to 8 when the device does not offer it.
    void setDepth(int depth) {
        int index = findOption(SANE_NAME_BIT_DEPTH);
        if (index < 0 || !optionSettable(index)) return;
        const SANE_Option_Descriptor* d = descriptor(index);
        if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
            const SANE_Word* list = d->constraint.word_list;
            bool offered = false;
            for (SANE_Word i = 1; i <= list[0]; ++i) offered = offered || list[i] == depth;
            if (!offered) depth = 8;
        }
        setNumber(SANE_NAME_BIT_DEPTH, depth);
    }

    // Reads all frames of one page and turns them into a PageImage.
    PageImage readPage() {
        SANE_Parameters p{};
        std::vector<std::uint8_t> rgbPlanes;  // three-pass devices: R, G, B frames
        PageImage page;
        for (int frame = 0;; ++frame) {
            if (frame > 0) {
                SANE_Status status = sane_start(handle_);
                if (status != SANE_STATUS_GOOD)
                    throw Error("scanner \"" + openedName_ +
                                "\" cannot start a frame: " + statusText(status));
            }
            SANE_Status status = sane_get_parameters(handle_, &p);
            if (status != SANE_STATUS_GOOD)
                throw Error("scanner \"" + openedName_ + "\" gives no page format: " + statusText(status));
            std::vector<std::uint8_t> data = readFrame(p);
            if (p.bytes_per_line <= 0) throw Error("scanner \"" + openedName_ + "\" announces empty rows");
            int lines = static_cast<int>(data.size() / static_cast<std::size_t>(p.bytes_per_line));
            if (lines == 0) return {};
            if (p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RGB) {
                page = convertFrame(p, data, lines);
            } else {
                // One colour plane per frame; assembled when the last one arrives.
                int channel = p.format == SANE_FRAME_RED ? 0 : p.format == SANE_FRAME_GREEN ? 1 : 2;
                if (page.empty()) page = PageImage(p.pixels_per_line, lines, PixelFormat::Rgb24);
                SANE_Parameters grey = p;
                grey.format = SANE_FRAME_GRAY;
                PageImage plane = convertFrame(grey, data, std::min(lines, page.height()));
                if (plane.format() == PixelFormat::Bw1) toGrey(plane);
                for (int y = 0; y < plane.height(); ++y)
                    for (int x = 0; x < std::min(plane.width(), page.width()); ++x)
                        page.row(y)[3 * x + channel] = plane.row(y)[x];
            }
            if (p.last_frame) break;
        }
        int xDpi = static_cast<int>(std::lround(getNumber(SANE_NAME_SCAN_X_RESOLUTION)));
        int yDpi = static_cast<int>(std::lround(getNumber(SANE_NAME_SCAN_Y_RESOLUTION)));
        int dpi = static_cast<int>(std::lround(getNumber(SANE_NAME_SCAN_RESOLUTION)));
        if (xDpi <= 0) xDpi = dpi > 0 ? dpi : dpi_;
        if (yDpi <= 0) yDpi = dpi > 0 ? dpi : dpi_;
        page.setResolution(xDpi, yDpi);
        // Reduce what the device could not deliver as asked.
        if (imageType_ == 0 && page.format() != PixelFormat::Bw1)
            toBlackWhite(page);
        else if (imageType_ == 2 && page.format() == PixelFormat::Rgb24)
            toGrey(page);
        return page;
    }

    std::vector<std::uint8_t> readFrame(const SANE_Parameters& p) {
        std::vector<std::uint8_t> data;
        if (p.lines > 0 && p.bytes_per_line > 0)
            data.reserve(static_cast<std::size_t>(p.lines) * p.bytes_per_line);
        std::vector<std::uint8_t> chunk(64 * 1024);
        for (;;) {
            SANE_Int got = 0;
            SANE_Status status = sane_read(handle_, chunk.data(), static_cast<SANE_Int>(chunk.size()), &got);
            if (status == SANE_STATUS_EOF) break;
            if (status != SANE_STATUS_GOOD)
                throw Error("scanner \"" + openedName_ +
                            "\" stopped while reading a page: " + statusText(status));
            data.insert(data.end(), chunk.begin(), chunk.begin() + got);
        }
        return data;
    }

    static PageImage convertFrame(const SANE_Parameters& p, const std::vector<std::uint8_t>& data,
                                  int lines) {
        const int width = p.pixels_per_line;
        const std::size_t bpl = static_cast<std::size_t>(p.bytes_per_line);
        const bool rgb = p.format == SANE_FRAME_RGB;
        if (p.depth == 1 && !rgb) {
            PageImage page(width, lines, PixelFormat::Bw1);
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(page.rowBytes()), bpl);
            for (int y = 0; y < lines; ++y) {
                const std::uint8_t* src = data.data() + y * bpl;
                std::uint8_t* dst = page.row(y);
                for (std::size_t i = 0; i < n; ++i)
                    dst[i] = static_cast<std::uint8_t>(~src[i]);  // set bit = black
            }
            page.clearPadding();
            return page;
        }
        PageImage page(width, lines, rgb ? PixelFormat::Rgb24 : PixelFormat::Grey8);
        const int samples = rgb ? 3 : 1;
        for (int y = 0; y < lines; ++y) {
            const std::uint8_t* src = data.data() + y * bpl;
            std::uint8_t* dst = page.row(y);
            for (int i = 0; i < width * samples; ++i) {
                if (p.depth == 8) {
                    dst[i] = src[i];
                } else if (p.depth == 16) {
                    std::uint16_t v;
                    std::memcpy(&v, src + 2 * i, 2);  // host byte order
                    dst[i] = static_cast<std::uint8_t>(v >> 8);
                } else {  // depth 1 colour: one bit per sample, set = full intensity
                    dst[i] = (src[i / 8] >> (7 - i % 8)) & 1 ? 255 : 0;
                }
            }
        }
        return page;
    }

    SaneLibrary lib_;
    std::string setting_;
    std::string device_;
    std::vector<std::pair<std::string, std::string>> extraOptions_;
    std::string openedName_;
    std::string listedDefault_;  // the first device available() listed
    SANE_Handle handle_ = nullptr;
    int dpi_ = 300;
    int imageType_ = 0;
    bool formatApplied_ = false;
    bool cancelled_ = false;
};

}  // namespace

std::unique_ptr<Scanner> makeSaneScanner(const std::string& device) {
    return std::make_unique<SaneScanner>(device);
}

std::vector<ScanSource> listSaneSources() {
    SaneLibrary lib;
    if (!lib.ok()) return {};
    return listDevices();
}

#else  // built without libsane

std::unique_ptr<Scanner> makeSaneScanner(const std::string&) {
    throw Error("this program was built without SANE support");
}
std::vector<ScanSource> listSaneSources() {
    return {};
}

#endif

}  // namespace qs
