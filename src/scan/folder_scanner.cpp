// Folder source: the image files of one folder delivered as a document
// feeder. Files are taken in byte order of their names (the order a
// numbered batch "page001.tif", "page002.tif", ... was written in); every
// page of a multi-page TIFF is a sheet side of its own. A page keeps the
// pixel format of its file and the resolution it records; a file without a
// resolution reports the requested one. The folder is listed when the
// acquisition starts, so files added while the source is open are seen by
// the next acquisition.
#include <algorithm>
#include <system_error>

#include "imaging/image_file.h"
#include "scan/scanner_backends.h"
#include "support/error.h"
#include "support/text.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

bool hasPageExtension(const fs::path& file) {
    const std::string ext = AsciiLowered(file.extension().string());
    return ext == ".tif" || ext == ".tiff" || ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

class FolderScanner final : public Scanner {
  public:
    explicit FolderScanner(fs::path folder) : folder_(std::move(folder)) {}

    std::string sourceId() const override { return "folder:" + folder_.string(); }

    bool available() override {
        std::error_code ec;
        return fs::is_directory(folder_, ec);
    }

    void setResolution(int dpi) override { dpi_ = dpi; }
    void setPixelType(int) override {}
    void setShowSourceUI(bool) override {}
    bool hasOwnDialog() const override { return false; }

    void open() override {
        if (!available())
            throw Error("scan folder \"" + folder_.string() + "\" does not exist or is not a folder");
        open_ = true;
    }
    bool isOpen() const override { return open_; }

    bool setDuplex(bool) override { return false; }
    bool setBrightness(int) override { return false; }
    bool setContrast(int) override { return false; }
    int duplexCapability() override { return 0; }

    void acquire(const ScanPageHandler& onPage) override {
        if (!open_) throw Error("scan folder \"" + folder_.string() + "\" is not open");
        cancelled_ = false;
        for (const fs::path& file : folderSourceFiles(folder_)) {
            const int pages = imagePageCount(file);
            for (int i = 0; i < pages; ++i) {
                if (cancelled_) return;
                PageImage page = loadImage(file, i);
                if (page.xDpi() <= 0 || page.yDpi() <= 0) page.setResolution(dpi_, dpi_);
                onPage(std::move(page));
            }
        }
    }

    void cancel() override { cancelled_ = true; }
    void close() override { open_ = false; }

  private:
    fs::path folder_;
    int dpi_ = 300;
    bool open_ = false;
    bool cancelled_ = false;
};

}  // namespace

std::vector<fs::path> folderSourceFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_regular_file(typeEc) && hasPageExtension(it->path())) files.push_back(it->path());
    }
    if (ec) throw Error("cannot list scan folder \"" + folder.string() + "\": " + ec.message());
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return files;
}

std::unique_ptr<Scanner> makeFolderScanner(const fs::path& folder) {
    return std::make_unique<FolderScanner>(folder);
}

}  // namespace qs
