#include "store/store_removal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

#include "store/page_renamer.h"
#include "support/file_utils.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned long> g_counter{0};

// Flushes a folder so that a rename in it survives a power loss.
void syncFolder(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

bool IsRemovalLeftover(const std::string& name) {
    return name.rfind(kRemovalPrefix, 0) == 0;
}

bool RemoveFolderAside(const fs::path& folderIn) {
    const fs::path folder = folderIn.has_filename() ? folderIn : folderIn.parent_path();
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) return true;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return DeleteTree(folder);
    const fs::path parent = folder.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path aside = parent / (kRemovalPrefix + folder.filename().string() + "~" +
                                         std::to_string(::getpid()) + "-" + std::to_string(g_counter++));
        if (RenameNoReplace(folder, aside)) {
            syncFolder(parent);
            return DeleteTree(aside);
        }
        if (!fs::exists(fs::symlink_status(aside, ec))) return false;  // not a name clash
    }
    return false;
}

}  // namespace qs
