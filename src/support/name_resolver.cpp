// Case-insensitive name resolution over a case-sensitive file system. The
// exact name costs one stat; only a miss lists the folder.
#include "support/name_resolver.h"

#include <system_error>

#include "support/text.h"

namespace qs {
namespace {

bool entryExists(const std::filesystem::path& p) {
    std::error_code ec;
    auto st = std::filesystem::symlink_status(p, ec);
    return !ec && st.type() != std::filesystem::file_type::not_found;
}

}  // namespace

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return EqualsIgnoringAsciiCase(a, b);
}

std::filesystem::path resolveName(const std::filesystem::path& dir, const std::string& name) {
    std::filesystem::path exact = dir / name;
    if (name.empty() || name == "." || name == ".." || entryExists(exact)) return exact;

    // Several entries may differ only in case; take the smallest name so the
    // choice does not depend on the order of the folder listing.
    std::error_code ec;
    std::filesystem::directory_iterator it(dir.empty() ? std::filesystem::path(".") : dir, ec);
    std::string best;
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (sameNameIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    return best.empty() ? exact : dir / best;
}

std::filesystem::path resolvePath(const std::filesystem::path& base, const std::filesystem::path& relative) {
    std::filesystem::path result = base;
    for (const auto& part : relative) {
        std::string name = part.string();
        if (name.empty() || name == "/") continue;
        result = resolveName(result, name);
    }
    return result;
}

}  // namespace qs
