// A folder nothing can be written into, for tests of failing copies: mode
// 0555, and for root (whom modes do not stop) the immutable attribute.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace qs::test {

// Makes a folder refuse writes for as long as the object lives and gives the owner full access
// back at the end. The constructor changes the mode first and sets the immutable attribute last,
// and the destructor goes the other way round, because an immutable folder refuses a mode change.
// Setting the attribute may fail silently, so a test must ask effective() before it relies on the
// folder.
class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(std::filesystem::path dir) : dir_(std::move(dir)) {
        std::filesystem::permissions(
            dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                      std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                      std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
        if (::geteuid() == 0) setImmutable(true);
    }
    ~ReadOnlyFolder() {
        if (::geteuid() == 0) setImmutable(false);
        std::error_code ec;
        // Adds the owner's rights only. The error code keeps the destructor from throwing.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    // A copy's destructor would make the folder writable too early.
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Whether writing into the folder really fails here.
    bool effective() const {
        const auto probe = dir_ / ".probe";
        { std::ofstream(probe) << "x"; }
        std::error_code ec;
        const bool written = std::filesystem::exists(probe, ec);
        std::filesystem::remove(probe, ec);
        return !written;
    }

  private:
    void setImmutable(bool on) {
        const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return;
        int flags = 0;
        // Reads the current flags first, so that only the immutable bit changes.
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }

    std::filesystem::path dir_;
};

}  // namespace qs::test
