// Scanner sources: the small driver interface the scan session works with.
//
// A `Scanner` mirrors the operation table of a scan session: availability,
// source selection, open, resolution, pixel type, duplex, brightness and
// contrast, the duplex capability, one acquisition that calls back once per
// delivered page, and close. Page clean-up (rotation, deskew, borders, blank
// pages, barcodes) is not part of a back end: a back end only delivers pixels
// with the resolution the device reported.
//
// Back ends:
//   "sane:DEVICE"  a SANE device through libsane ("sane:" alone, or an empty
//                  setting, means the first device SANE lists); device
//                  options may follow: "sane:pnm:0?filename=/x.pbm&resolution=300";
//   "folder:DIR"   the image files of a folder (TIFF, JPEG, PNG; every page
//                  of a multi-page TIFF) in name order, as a document feeder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/page_image.h"

namespace qs {

// One entry of the source list ("sane:test:0", "folder:/srv/pages").
struct ScanSource {
    std::string id;           // the value of the source setting that selects it
    std::string description;  // maker and model, or the folder, for a list shown to the operator
};

// Called once per delivered page. The page carries the X and Y resolution the
// source reported. Throwing from the callback ends the acquisition: the back
// end stops the device and lets the exception through.
using ScanPageHandler = std::function<void(PageImage&& page)>;

class Scanner {
  public:
    virtual ~Scanner() = default;

    // The setting that selects this source ("sane:test:0", "folder:DIR").
    virtual std::string sourceId() const = 0;

    // True when the source's driver layer can be loaded: libsane initialises
    // (and, for the default device, lists at least one device); the folder
    // exists. Never throws.
    virtual bool available() = 0;

    // Requested before open() and applied when the source is opened (and
    // again when an acquisition starts).
    virtual void setResolution(int dpi) = 0;
    // 0 black and white (1 bit), 2 grey (8 bit), 5 colour (24 bit).
    virtual void setPixelType(int imageType) = 0;
    // Whether the source should show its own dialog. A source without one
    // says so through hasOwnDialog().
    virtual void setShowSourceUI(bool show) = 0;
    virtual bool hasOwnDialog() const = 0;

    // Opens the source with the requested resolution and pixel type. Throws
    // qs::Error naming the source and the reason when that fails.
    virtual void open() = 0;
    virtual bool isOpen() const = 0;

    // Only on an open source. Each returns false, without throwing, when the
    // source does not offer the setting; throws qs::Error when the source
    // refuses a setting it offers.
    virtual bool setDuplex(bool on) = 0;
    virtual bool setBrightness(int value) = 0;
    virtual bool setContrast(int value) = 0;

    // Greater than 0 when the open source can scan both sides of a sheet.
    virtual int duplexCapability() = 0;

    // Delivers pages until the source has no further document (an empty
    // feeder, the end of a flatbed scan or of the folder) or cancel() was
    // called. Throws qs::Error on a device failure; pages delivered before it
    // have been handed over already.
    virtual void acquire(const ScanPageHandler& onPage) = 0;
    // Ends a running acquisition after the current page (safe to call from
    // the page handler).
    virtual void cancel() = 0;

    // Closes the source; nothing happens when it is not open.
    virtual void close() = 0;
};

// The back end a source setting names: "sane:DEVICE", "folder:DIR", or empty
// (or "sane:") for the SANE default device. Throws qs::Error for a setting
// of an unknown kind.
std::unique_ptr<Scanner> makeScanner(const std::string& sourceSetting);

// The sources on offer: every SANE device, then the folder of
// `currentSetting` when it names one. Never throws; an empty list when no
// source can be found.
std::vector<ScanSource> listScanSources(const std::string& currentSetting = {});

}  // namespace qs
