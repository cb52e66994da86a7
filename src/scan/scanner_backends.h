// The two scanner back ends behind makeScanner (see scanner.h).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "scan/scanner.h"

namespace qs {

// A SANE device ("" = the first device SANE lists). Throws qs::Error when
// the program was built without libsane.
std::unique_ptr<Scanner> makeSaneScanner(const std::string& device);
// Every SANE device; empty without libsane or when none is found.
std::vector<ScanSource> listSaneSources();

// The image files of a folder as a document feeder.
std::unique_ptr<Scanner> makeFolderScanner(const std::filesystem::path& folder);
// The page files a folder source delivers, in the order it delivers them:
// regular files ending in .tif, .tiff, .jpg, .jpeg or .png (any letter
// case), sorted by name byte by byte.
std::vector<std::filesystem::path> folderSourceFiles(const std::filesystem::path& folder);

}  // namespace qs
