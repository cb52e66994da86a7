/*
 * Records what an upload carried and later compares a folder with that record. WriteUploadMarker
 * hashes the case folder, the archive and the pages into key=value lines, ReadUploadMarker parses
 * them back, and FolderHoldsSentPages looks below a folder for files with the same size and
 * digest. The marker file is the only state kept between calls. CaseContentDigest leaves it out,
 * so writing or removing the marker does not change the digest of the case.
 */
#include "store/upload_marker.h"

#include <openssl/evp.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "store/case_files.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/list_file.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

std::string nowText() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Size and digest come from two separate accesses, so the file must not change between them.
SentFile describe(const fs::path& file, const std::string& name) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) throw Error("cannot read \"" + file.string() + "\": " + ec.message());
    return {name, size, FileSha256(file)};
}

std::string fileLine(const SentFile& f, bool withName) {
    std::string line = std::to_string(f.size) + " " + f.sha256;
    if (withName) line += " " + f.name;
    return line;
}

// "<size> <sha256>[ <name>]"; false when the text is not one.
bool parseFileLine(const std::string& text, bool withName, SentFile& out) {
    const size_t a = text.find(' ');
    if (a == std::string::npos || a == 0 || a > 20) return false;
    const std::string size = text.substr(0, a);
    for (char c : size)
        if (c < '0' || c > '9') return false;
    const size_t b = withName ? text.find(' ', a + 1) : text.size();
    // With a name, "5 <64 digits> a b.tif" gives a = 1 and b = 66, and the name keeps its inner
    // space. Without one the digest must reach the end of the text, so anything trailing makes the
    // length differ from 64.
    if (b == std::string::npos || b - a - 1 != 64) return false;
    out.size = std::stoull(size);
    out.sha256 = text.substr(a + 1, 64);
    for (char c : out.sha256)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    out.name = withName ? text.substr(b + 1) : std::string();
    return !withName || !out.name.empty();
}

// Lower-case hex of a digest.
std::string hexOf(const unsigned char* md, unsigned int len) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

}  // namespace

std::string FileSha256(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("cannot read \"" + file.string() + "\"");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw Error("SHA-256 is not available");
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read usually comes up short and sets the fail bit as well, yet the bytes it did
        // deliver still belong in the digest.
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(in.gcount()));
    }
    // A read error ends the loop too. Only end of file shows that the digest covers the whole
    // file.
    if (!in.eof()) throw Error("cannot read \"" + file.string() + "\"");
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &len);
    return hexOf(md, len);
}

std::string CaseContentDigest(const fs::path& caseDir) {
    std::vector<std::string> entries;
    std::error_code ec;
    fs::recursive_directory_iterator it(caseDir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeEc;
        // Only at the top level: a folder of this name deeper in the case is still counted.
        if (it.depth() == 0 && it->is_directory(typeEc) && sameNameIgnoringCase(name, kUploadFolder)) {
            it.disable_recursion_pending();
            continue;
        }
        // is_regular_file follows links, so the separate symlink test is what keeps a link to a
        // file out of the digest.
        if (!it->is_regular_file(typeEc) || it->is_symlink(typeEc) || isAtomicTempName(name)) continue;
        if (it.depth() == 0 && sameNameIgnoringCase(name, kUploadMarkerFile)) continue;
        const SentFile f = describe(it->path(), it->path().lexically_relative(caseDir).generic_string());
        entries.push_back(f.name + "\t" + std::to_string(f.size) + "\t" + f.sha256);
    }
    if (ec) throw Error("cannot read the case folder \"" + caseDir.string() + "\": " + ec.message());
    // Directory order is unspecified. Sorting gives the same files the same digest on every walk.
    std::sort(entries.begin(), entries.end());
    std::string all;
    for (const std::string& e : entries) all += e + "\n";
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(all.data(), all.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw Error("SHA-256 is not available");
    return hexOf(md, len);
}

void WriteUploadMarker(const fs::path& caseDir, const fs::path& uploadDir, const fs::path& archive) {
    std::string text = "sent=" + nowText() + "\r\n";
    text += "case=" + CaseContentDigest(caseDir) + "\r\n";
    text += "archive=" + fileLine(describe(archive, archive.filename().string()), false) + "\r\n";
    // Pages with the bytes of a page the case was downloaded with are
    // already at the service: finding them there proves nothing about
    // this upload, so only the others are recorded.
    std::set<std::pair<std::uintmax_t, std::string>> downloaded;
    std::error_code ec;
    const fs::path download = resolveName(caseDir, kDownloadFolder);
    if (fs::is_directory(download, ec))
        for (fs::recursive_directory_iterator it(download, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeEc;
            if (!it->is_regular_file(typeEc) || it->is_symlink(typeEc)) continue;
            const SentFile f = describe(it->path(), {});
            // Keyed by content and not by name, so a downloaded page that was merely renamed is
            // still recognised below.
            downloaded.insert({f.size, f.sha256});
        }
    for (const std::string& page : readList(resolveName(uploadDir, kPageListFile))) {
        if (!isSafeNameComponent(page)) continue;  // never packed either
        const fs::path file = resolveName(uploadDir, page);
        // A page that is listed but not there as a regular file gets no line, and the record is
        // still written.
        if (!fs::is_regular_file(file, ec)) continue;
        const SentFile f = describe(file, page);
        if (!downloaded.count({f.size, f.sha256})) text += "page=" + fileLine(f, true) + "\r\n";
    }
    // Comes last, after all hashing, so an error thrown above leaves an earlier record as it was.
    writeFileAtomic(caseDir / kUploadMarkerFile, text);
}

std::optional<UploadMarker> ReadUploadMarker(const fs::path& caseDir) {
    const fs::path file = resolveName(caseDir, kUploadMarkerFile);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    UploadMarker m;
    std::vector<std::string> lines;
    try {
        lines = readList(file, "UTF-8");
    } catch (const Error&) {
        // The file exists, so an unreadable one still counts as a record. It has no pages, and
        // FolderHoldsSentPages therefore answers false for it.
        return m;
    }
    for (const std::string& line : lines) {
        // Split at the first "=", so a page name that contains one stays whole in the value.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // Fresh for each line, because parseFileLine may fill in part of it before refusing the
        // text.
        SentFile f;
        if (key == "sent")
            m.sentAt = value;
        else if (key == "case")
            m.caseDigest = value;
        else if (key == "archive" && parseFileLine(value, false, f))
            m.archive = f;
        else if (key == "page" && parseFileLine(value, true, f))
            m.pages.push_back(f);
    }
    return m;
}

bool HasUploadMarker(const fs::path& caseDir) {
    std::error_code ec;
    return fs::is_regular_file(resolveName(caseDir, kUploadMarkerFile), ec);
}

bool RemoveUploadMarker(const fs::path& caseDir) {
    std::error_code ec;
    // Removing a file that does not exist sets no error, so a case without a record also gives
    // true.
    fs::remove(resolveName(caseDir, kUploadMarkerFile), ec);
    return !ec;
}

bool FolderHoldsSentPages(const UploadMarker& marker, const fs::path& folder) {
    if (marker.pages.empty()) return false;
    // Only files of a size some page has are read.
    std::map<std::uintmax_t, std::set<std::string>> wanted;  // size → digests
    // Pages with equal bytes collapse into one entry here and in `found`, so a single file can
    // answer for several of them.
    for (const SentFile& p : marker.pages) wanted[p.size].insert(p.sha256);
    std::set<std::pair<std::uintmax_t, std::string>> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc) || it->is_symlink(typeEc)) continue;
        const std::uintmax_t size = it->file_size(typeEc);
        if (typeEc || !wanted.count(size)) continue;
        // A file that cannot be read is passed over. Its page then counts as missing unless
        // another copy with the same bytes turns up.
        try {
            const std::string digest = FileSha256(it->path());
            if (wanted[size].count(digest)) found.insert({size, digest});
        } catch (const Error&) {
        }
    }
    // A folder that is missing or a walk that broke off gives false, even if every page had been
    // found by then.
    if (ec) return false;
    for (const SentFile& p : marker.pages)
        if (!found.count({p.size, p.sha256})) return false;
    return true;
}

}  // namespace qs
