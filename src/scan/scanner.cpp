/*
 * Turns the text of a source setting into a back end by its prefix, and lists the sources with ids
 * in the same form, so that a listed folder's id can go back to makeScanner unchanged.
 */
#include "scan/scanner.h"

#include "scan/scanner_backends.h"
#include "support/error.h"

namespace qs {

std::unique_ptr<Scanner> makeScanner(const std::string& sourceSetting) {
    if (sourceSetting.empty()) return makeSaneScanner({});
    // "sane:test:0" gives the device "test:0"; "sane:" alone gives an empty device, as an empty
    // setting does.
    if (sourceSetting.starts_with("sane:")) return makeSaneScanner(sourceSetting.substr(5));
    if (sourceSetting.starts_with("folder:")) {
        std::string dir = sourceSetting.substr(7);
        if (dir.empty()) throw Error("scan source \"folder:\" names no folder");
        return makeFolderScanner(dir);
    }
    throw Error("unknown scan source \"" + sourceSetting + "\" (expected sane:DEVICE or folder:DIR)");
}

std::vector<ScanSource> listScanSources(const std::string& currentSetting) {
    std::vector<ScanSource> sources;
    // A failed SANE listing must not hide the folder source, so the list just stays empty here.
    try {
        sources = listSaneSources();
    } catch (const std::exception&) {
    }
    // Seven characters are the bare "folder:", which makeScanner refuses.
    if (currentSetting.starts_with("folder:") && currentSetting.size() > 7)
        sources.push_back({currentSetting, "image files of " + currentSetting.substr(7)});
    return sources;
}

}  // namespace qs
