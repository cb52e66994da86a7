// Small file helpers shared by the integration tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qs::testing {

// The demo work type's data folder in the source tree.
inline std::filesystem::path DemoDataDir() {
    return std::filesystem::path(QS_SOURCE_DIR) / "tools/case-service/demo";
}

// A whole file as bytes; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qs::testing
