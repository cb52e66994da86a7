// The browser's host manifest for qorvascan: a small JSON file in the
// browser's per-user folder that names the native-messaging host
// "com.qorva.scan", the program to start and the one extension that may
// start it.
//
//   Chromium  $XDG_CONFIG_HOME/chromium/NativeMessagingHosts/com.qorva.scan.json
//   Chrome    $XDG_CONFIG_HOME/google-chrome/NativeMessagingHosts/com.qorva.scan.json
//   Firefox   ~/.mozilla/native-messaging-hosts/com.qorva.scan.json
// ($XDG_CONFIG_HOME defaults to ~/.config.)
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qs::host {

inline constexpr const char* kNativeHostName = "com.qorva.scan";

enum class Browser { Chromium, Chrome, Firefox };

// "chromium", "chrome" or "firefox"; nothing for another name.
std::optional<Browser> ParseBrowser(std::string_view name);

// The folder the browser reads the current user's host manifests from.
std::filesystem::path HostManifestFolder(Browser browser);

// A Chromium-family id is 32 letters a-p; a Firefox id is an e-mail-like
// name or a {GUID}. The id becomes part of the manifest's allowed origin, so
// nothing else is accepted.
bool IsValidExtensionId(Browser browser, std::string_view id);

// The manifest's text: `program` (an absolute path) is started for the
// extension `extensionId` alone.
std::string HostManifestJson(Browser browser, const std::filesystem::path& program,
                             std::string_view extensionId);

// Writes the manifest for this browser (replacing an earlier one) and
// returns its path. Throws qs::Error for an invalid id, a relative program
// path or a file that cannot be written.
std::filesystem::path InstallNativeHost(Browser browser, const std::filesystem::path& program,
                                        std::string_view extensionId);

// Removes this browser's manifest; the path when one was removed, nothing
// when there was none. Throws qs::Error when it cannot be removed.
std::optional<std::filesystem::path> UninstallNativeHost(Browser browser);

}  // namespace qs::host
