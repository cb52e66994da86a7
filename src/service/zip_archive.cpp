// Extraction checks every entry first (name, type, where it lands, also
// through symbolic links already present in the target folder) and writes
// only when the whole archive is acceptable; then each entry is read fully
// (libzip verifies its CRC at the end of the read) and written atomically.
#include "service/zip_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "support/atomic_file.h"
#include "support/codepage.h"
#include "support/error.h"
#include "support/name_resolver.h"
#include "support/param_cipher.h"
#include "support/safe_name.h"

namespace qs {
namespace fs = std::filesystem;

namespace {

struct ZipCloser {
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* f) const {
        if (f) zip_fclose(f);
    }
};

std::string zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

ZipPtr openForReading(const fs::path& archive) {
    int code = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &code);
    if (!z) throw Error("cannot open the archive " + archive.string() + ": " + zipErrorText(code));
    return ZipPtr(z);
}

// Entry names without the UTF-8 flag come from Windows tools in the
// workstation's code page; valid UTF-8 (ASCII included) is taken as it is.
std::string decodeEntryName(const char* raw) {
    std::string name = raw ? raw : "";
    if (isValidUtf8(name)) return name;
    try {
        return decodeFromCodePage(name);
    } catch (const Error&) {
        throw UnsafeNameError("archive entry name is neither UTF-8 nor in the code page " +
                              std::string(kDefaultCodePage));
    }
}

ZipEntryInfo entryInfo(zip_t* z, zip_uint64_t index) {
    ZipEntryInfo info;
    info.name = decodeEntryName(zip_get_name(z, index, ZIP_FL_ENC_RAW));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) info.size = st.size;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
        const mode_t mode = static_cast<mode_t>(attributes >> 16);
        info.isSymlink = S_ISLNK(mode);
        if (S_ISDIR(mode)) info.isDirectory = true;
    }
    if (!info.name.empty() && (info.name.back() == '/' || info.name.back() == '\\')) info.isDirectory = true;
    return info;
}

std::string limitText(std::uint64_t n) {
    return std::to_string(n);
}

[[noreturn]] void refuseEntryCount(std::uint64_t count, std::uint64_t max) {
    throw ZipLimitError("壓縮檔項目過多: " + limitText(count) + " 個,上限為 " + limitText(max) + " 個");
}

[[noreturn]] void refuseEntrySize(const std::string& name, std::uint64_t max) {
    throw ZipLimitError("壓縮檔項目「" + name + "」解壓後超過上限 " + limitText(max) + " 位元組");
}

[[noreturn]] void refuseTotalSize(std::uint64_t max) {
    throw ZipLimitError("壓縮檔解壓後總量超過上限 " + limitText(max) + " 位元組");
}

[[noreturn]] void refuseRatio(const std::string& name, std::uint64_t max) {
    throw ZipLimitError("壓縮檔項目「" + name + "」壓縮比超過上限 " + limitText(max) + " 倍");
}

// The ratio check of one entry after `unpacked` bytes of its `packed`.
bool overRatio(const ZipLimits& limits, std::uint64_t unpacked, std::uint64_t packed) {
    if (limits.maxRatio == 0 || unpacked <= limits.ratioFloorBytes) return false;
    return unpacked / std::max<std::uint64_t>(packed, 1) > limits.maxRatio;
}

bool isWithin(const fs::path& inner, const fs::path& outer) {
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end();
}

}  // namespace

fs::path SafeEntryPath(const std::string& entryName) {
    auto refuse = [&](const std::string& why) -> fs::path {
        throw UnsafeNameError("archive entry \"" + entryName + "\" refused: " + why);
    };
    std::string name = entryName;
    // Archives made on Windows may use backslashes; they are separators here
    // too, so that "..\\x" is seen for what it is.
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.find('\0') != std::string::npos) return refuse("it contains a NUL character");
    if (!name.empty() && name.front() == '/') return refuse("it is an absolute path");
    fs::path result;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        const std::string part = name.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return refuse("it climbs out of its folder with \"..\"");
        if (!isSafeNameComponent(part)) return refuse("\"" + part + "\" is not a valid file name");
        result /= part;
    }
    if (result.empty()) return refuse("it names no file");
    return result;
}

std::vector<ZipEntryInfo> ListZip(const fs::path& archive) {
    ZipPtr z = openForReading(archive);
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    std::vector<ZipEntryInfo> entries;
    for (zip_int64_t i = 0; i < count; ++i)
        entries.push_back(entryInfo(z.get(), static_cast<zip_uint64_t>(i)));
    return entries;
}

std::size_t ExtractZip(const fs::path& archive, const fs::path& folder, ZipLayout layout,
                       const ZipLimits& limits) {
    ZipPtr z = openForReading(archive);
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    if (limits.maxEntries != 0 && static_cast<std::uint64_t>(count) > limits.maxEntries)
        refuseEntryCount(static_cast<std::uint64_t>(count), limits.maxEntries);

    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw Error("cannot create the folder " + folder.string() + ": " + ec.message());
    const fs::path root = fs::canonical(folder, ec);
    if (ec) throw Error("cannot open the folder " + folder.string() + ": " + ec.message());

    // Check everything before writing anything.
    struct Planned {
        zip_uint64_t index;
        fs::path target;
        bool directory;
        std::string name;
        std::uint64_t packed;
    };
    std::vector<Planned> plan;
    std::uint64_t declaredTotal = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        ZipEntryInfo info = entryInfo(z.get(), index);
        if (info.isSymlink)
            throw UnsafeNameError("archive entry \"" + info.name + "\" refused: it is a symbolic link");
        const fs::path stored = SafeEntryPath(info.name);
        if (layout == ZipLayout::Flat && info.isDirectory) continue;
        const fs::path relative = layout == ZipLayout::Flat ? stored.filename() : stored;
        const fs::path target = resolvePath(root, relative);
        // A symbolic link already in the folder could still lead elsewhere.
        const fs::path real = fs::weakly_canonical(target, ec);
        if (ec || !isWithin(real, root))
            throw UnsafeNameError("archive entry \"" + info.name +
                                  "\" refused: it would be written outside " + root.string());
        // The sizes the archive declares: an archive that admits to being too
        // large is refused before anything is written.
        zip_stat_t st;
        zip_stat_init(&st);
        std::uint64_t packed = std::numeric_limits<std::uint64_t>::max();  // unknown: no ratio
        if (zip_stat_index(z.get(), index, 0, &st) == 0) {
            if (st.valid & ZIP_STAT_COMP_SIZE) packed = st.comp_size;
            if (st.valid & ZIP_STAT_SIZE) {
                if (limits.maxEntryBytes != 0 && st.size > limits.maxEntryBytes)
                    refuseEntrySize(info.name, limits.maxEntryBytes);
                if ((st.valid & ZIP_STAT_COMP_SIZE) && overRatio(limits, st.size, packed))
                    refuseRatio(info.name, limits.maxRatio);
                declaredTotal += st.size;
                if (limits.maxTotalBytes != 0 && declaredTotal > limits.maxTotalBytes)
                    refuseTotalSize(limits.maxTotalBytes);
            }
        }
        plan.push_back({index, target, info.isDirectory, info.name, packed});
    }

    std::size_t written = 0;
    std::uint64_t unpackedTotal = 0;
    for (const Planned& p : plan) {
        if (p.directory) {
            fs::create_directories(p.target, ec);
            if (ec) throw Error("cannot create the folder " + p.target.string() + ": " + ec.message());
            continue;
        }
        fs::create_directories(p.target.parent_path(), ec);
        if (ec)
            throw Error("cannot create the folder " + p.target.parent_path().string() + ": " + ec.message());

        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z.get(), p.index, 0, &st) != 0)
            throw Error("archive entry \"" + p.name + "\": " + zip_strerror(z.get()));
        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(z.get(), p.index, 0));
        if (!file) throw Error("archive entry \"" + p.name + "\" cannot be read: " + zip_strerror(z.get()));
        // The size an entry claims is only a hint: a damaged or hostile
        // header can claim gigabytes for a few bytes. Room is reserved up to
        // a modest bound; beyond it the buffer grows with the data read.
        constexpr zip_uint64_t kReserveLimit = zip_uint64_t{16} << 20;
        std::string bytes;
        if (st.valid & ZIP_STAT_SIZE)
            bytes.reserve(static_cast<std::size_t>(std::min(st.size, kReserveLimit)));
        char buffer[65536];
        while (true) {
            const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
            if (n < 0)
                throw Error("archive entry \"" + p.name + "\" is damaged: " + zip_file_strerror(file.get()));
            if (n == 0) break;
            // The declared size is only a claim: the bytes are counted as
            // they come, and an entry over a limit is never written.
            const auto got = static_cast<std::uint64_t>(n);
            if (limits.maxEntryBytes != 0 && bytes.size() + got > limits.maxEntryBytes)
                refuseEntrySize(p.name, limits.maxEntryBytes);
            if (limits.maxTotalBytes != 0 && unpackedTotal + got > limits.maxTotalBytes)
                refuseTotalSize(limits.maxTotalBytes);
            if (overRatio(limits, bytes.size() + got, p.packed)) refuseRatio(p.name, limits.maxRatio);
            unpackedTotal += got;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        writeFileAtomic(p.target, bytes);
        ++written;
    }
    return written;
}

void CreateZip(const fs::path& archive, const std::vector<ZipInput>& inputs, ZipCompression compression) {
    // Check the inputs first, so that a bad one leaves no archive behind.
    std::vector<std::string> names;
    for (const ZipInput& in : inputs) {
        names.push_back(SafeEntryPath(in.name).generic_string());
        if (!in.file.empty() && !fs::is_regular_file(in.file))
            throw Error("cannot add " + in.file.string() + " to the archive: no such file");
    }
    int code = 0;
    // libzip writes a temporary file next to the archive and renames it over
    // the old one when it is closed: an interrupted run keeps the old archive.
    ZipPtr z(zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!z) throw Error("cannot create the archive " + archive.string() + ": " + zipErrorText(code));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const ZipInput& in = inputs[i];
        zip_source_t* source = in.file.empty()
                                   ? zip_source_buffer(z.get(), in.bytes.data(), in.bytes.size(), 0)
                                   : zip_source_file(z.get(), in.file.c_str(), 0, -1);
        if (!source) throw Error("cannot add \"" + in.name + "\" to the archive: " + zip_strerror(z.get()));
        const zip_int64_t index =
            zip_file_add(z.get(), names[i].c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw Error("cannot add \"" + in.name + "\" to the archive: " + zip_strerror(z.get()));
        }
        zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(index),
                                 compression == ZipCompression::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    }
    zip_t* raw = z.release();
    if (zip_close(raw) != 0) {
        std::string why = zip_strerror(raw);
        zip_discard(raw);
        throw Error("cannot write the archive " + archive.string() + ": " + why);
    }
}

std::vector<ZipInput> FolderZipInputs(const fs::path& folder, const std::vector<std::string>& exclude) {
    std::vector<ZipInput> inputs;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        std::string relative = it->path().lexically_relative(folder).generic_string();
        if (std::find(exclude.begin(), exclude.end(), relative) != exclude.end()) continue;
        inputs.push_back({relative, it->path(), {}});
    }
    if (ec) throw Error("cannot list the folder " + folder.string() + ": " + ec.message());
    std::sort(inputs.begin(), inputs.end(),
              [](const ZipInput& a, const ZipInput& b) { return a.name < b.name; });
    return inputs;
}

}  // namespace qs
