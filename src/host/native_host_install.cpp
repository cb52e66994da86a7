/*
 * Installs and removes the per-user manifest that lets one browser extension start the
 * native-messaging host. InstallNativeHost checks the id and the program path before it touches
 * the disk, then writes the text from HostManifestJson into the folder HostManifestFolder picks.
 * UninstallNativeHost keeps no record of an install: it derives the same path again, so both must
 * go on using the same folder function and kNativeHostName.
 */
#include "host/native_host_install.h"

#include <pwd.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include "support/atomic_file.h"
#include "support/error.h"

namespace fs = std::filesystem;

namespace qs::host {

namespace {

// An empty HOME counts as unset; the user's password entry is asked next. The returned path copies
// the characters, so it outlives getpwuid's static storage.
fs::path home() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    throw Error("cannot find the home folder (HOME is not set)");
}

fs::path configHome() {
    // Only an absolute XDG_CONFIG_HOME counts, as the browsers read it.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x && fs::path(x).is_absolute()) return x;
    // home() is asked only here, so a usable XDG_CONFIG_HOME works even where no home folder can
    // be found.
    return home() / ".config";
}

// Spelled-out ASCII ranges keep the result independent of the C locale, unlike std::isalnum.
bool isIdChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

}  // namespace

std::optional<Browser> ParseBrowser(std::string_view name) {
    if (name == "chromium") return Browser::Chromium;
    if (name == "chrome") return Browser::Chrome;
    if (name == "firefox") return Browser::Firefox;
    return std::nullopt;
}

fs::path HostManifestFolder(Browser browser) {
    switch (browser) {
        case Browser::Chromium:
            return configHome() / "chromium" / "NativeMessagingHosts";
        case Browser::Chrome:
            return configHome() / "google-chrome" / "NativeMessagingHosts";
        case Browser::Firefox:
            return home() / ".mozilla" / "native-messaging-hosts";
    }
    return {};
}

bool IsValidExtensionId(Browser browser, std::string_view id) {
    if (browser != Browser::Firefox) {
        if (id.size() != 32) return false;
        for (char c : id)
            if (c < 'a' || c > 'p') return false;
        return true;
    }
    if (id.empty() || id.size() > 80) return false;
    if (id.front() == '{') {
        // {8-4-4-4-12 hexadecimal digits}
        if (id.size() != 38 || id.back() != '}') return false;
        // Indexes 1 to 36 lie between the braces. The first group of 8 digits fills 1 to 8, so the
        // dashes fall at 9, 14, 19 and 24, and the last 12 digits at 25 to 36.
        for (std::size_t i = 1; i + 1 < id.size(); ++i) {
            const char c = id[i];
            const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
            if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
        }
        return true;
    }
    const std::size_t at = id.find('@');
    if (at == std::string_view::npos || id.find('@', at + 1) != std::string_view::npos) return false;
    for (char c : id)
        if (c != '@' && !isIdChar(c)) return false;
    // The '@' may come first but not last: "a@b" gives 2 < 3 and passes, "a@" gives 2 < 2 and
    // fails.
    return at + 1 < id.size();  // "name@domain" or "@name"
}

// Checks nothing itself; the id goes into the manifest as given, so validate it first, as
// InstallNativeHost does.
std::string HostManifestJson(Browser browser, const fs::path& program, std::string_view extensionId) {
    const QString id = QString::fromUtf8(extensionId.data(), static_cast<qsizetype>(extensionId.size()));
    QJsonObject manifest{
        {"name", kNativeHostName},
        {"description", "Qorva Scan capture control for the case-handling web application"},
        {"path", QString::fromStdString(program.string())},
        {"type", "stdio"},
    };
    // Firefox lists bare ids, while the Chromium family expects a full origin with its trailing
    // slash.
    if (browser == Browser::Firefox)
        manifest.insert("allowed_extensions", QJsonArray{id});
    else
        manifest.insert("allowed_origins", QJsonArray{"chrome-extension://" + id + "/"});
    return QJsonDocument(manifest).toJson(QJsonDocument::Indented).toStdString();
}

fs::path InstallNativeHost(Browser browser, const fs::path& program, std::string_view extensionId) {
    if (!IsValidExtensionId(browser, extensionId))
        throw Error("\"" + std::string(extensionId) + "\" is not an extension id of this browser" +
                    (browser == Browser::Firefox ? " (name@domain or {GUID})" : " (32 letters a to p)"));
    if (!program.is_absolute()) throw Error("the host program's path must be absolute: " + program.string());
    const fs::path folder = HostManifestFolder(browser);
    std::error_code ec;
    // A folder that already exists leaves ec clear, so installing again gets past this step.
    fs::create_directories(folder, ec);
    if (ec) throw Error("cannot make the folder " + folder.string() + ": " + ec.message());
    const fs::path file = folder / (std::string(kNativeHostName) + ".json");
    writeFileAtomic(file, HostManifestJson(browser, program, extensionId));
    // The browser runs as the same user; others may read it, as they may
    // read the program it names.
    fs::permissions(
        file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
        ec);
    return file;
}

std::optional<fs::path> UninstallNativeHost(Browser browser) {
    const fs::path file = HostManifestFolder(browser) / (std::string(kNativeHostName) + ".json");
    std::error_code ec;
    const bool removed = fs::remove(file, ec);
    // remove also returns false on failure, so ec is tested first; false with a clear ec means
    // there was no file.
    if (ec) throw Error("cannot remove " + file.string() + ": " + ec.message());
    if (!removed) return std::nullopt;
    return file;
}

}  // namespace qs::host
