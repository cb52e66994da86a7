// qorvascan: the capture control in its own window.
//
//   qorvascan [--props FILE] [--set NAME=VALUE]... [--source S] [--ca-file F]
//             [--param-key K] [--then STEP]...
//   qorvascan --native-messaging [--page-timeout SECONDS]   (or as the browser starts a host)
//   qorvascan --install-native-host --extension-id ID [--browser chromium|chrome|firefox]
//   qorvascan --uninstall-native-host [--browser chromium|chrome|firefox]
//   qorvascan --version
//
// The properties come from a properties file (name=value lines, see
// session/properties_file.h), from --set arguments (applied after the file,
// in order; credentials are refused there), or from the browser's native-
// messaging channel on standard input and output (host/host_messages.h).
// The start-up runs as soon as the window is up when the properties come
// from the command line, and when the page's first "set" message has been
// applied on the channel; a page that sends none within the time-out gets a
// MessageError and the host ends. Closing the window destroys the control.
//
// --then runs steps once the start-up has loaded the control, for demos and
// automation: "newscan", "select:CASEID[/DOCFOLDER[/FORMID]]",
// "thumb:N", "screenshot:FILE", "quit".
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/headless_runner.h"
#include "host/host_channel.h"
#include "host/host_messages.h"
#include "host/native_host_install.h"
#include "settings/properties_file.h"
#include "support/command_line.h"
#include "support/error.h"
#include "support/param_cipher.h"
#include "support/version.h"
#include "ui/control_window.h"

namespace {

constexpr const char* kUsage =
    "usage: qorvascan [--props FILE] [--set NAME=VALUE]... [--source S] [--ca-file FILE] [--param-key K]\n"
    "                 [--then STEP]...\n"
    "       qorvascan --native-messaging [--page-timeout SECONDS]\n"
    "       qorvascan --install-native-host --extension-id ID [--browser chromium|chrome|firefox]\n"
    "       qorvascan --uninstall-native-host [--browser chromium|chrome|firefox]\n"
    "       qorvascan --version\n"
    "\n"
    "--props    the page's properties, one name=value a line (UTF-8); credentials (data, verify) belong "
    "here\n"
    "--set      one property assignment, applied after the file (not for credentials)\n"
    "--source   the scanner source: sane:DEVICE or folder:DIR (default: the first SANE device)\n"
    "--ca-file  PEM file of the CA certificates to trust for HTTPS instead of the system store\n"
    "--param-key\n"
    "           key of the enciphered request parameters (default \"kowd\", as the service's)\n"
    "--then     after the start-up: newscan | select:CASEID[/DOCFOLDER[/FORMID]] | thumb:N |\n"
    "           screenshot:FILE | quit (steps run in order)\n"
    "--native-messaging\n"
    "           properties arrive as native messages on standard input; OnClosePage and the form\n"
    "           events go to standard output (also chosen when a browser starts the host); the\n"
    "           start-up runs when the page's first \"set\" message has arrived\n"
    "--page-timeout\n"
    "           seconds to wait for the page's first \"set\" message before the host ends (default 30)\n"
    "--install-native-host\n"
    "           writes the browser's host manifest for this program to the user's folder, allowing\n"
    "           only the extension --extension-id (default browser: chromium)\n"
    "--uninstall-native-host\n"
    "           removes that manifest\n";

constexpr int kDefaultPageTimeoutSeconds = 30;

int fail(const std::string& text) {
    std::cerr << "qorvascan: " << text << "\n";
    return 2;
}

// The absolute path of this program, for the host manifest.
std::filesystem::path ownProgram(const char* argv0) {
    std::error_code ec;
    // The kernel's link gives the real path even when the program was found through PATH or
    // started by a symbolic link; the fallback merely puts the current folder before a relative
    // argv0.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) self = std::filesystem::absolute(argv0, ec);
    return self;
}

// Runs to an exit status without a window: 0 also when there was no manifest to remove, 2 for an
// unknown browser, a missing extension id or a qs::Error from the manifest functions.
int nativeHostManifest(bool install, const std::string& browserName, const std::string& extensionId,
                       const char* argv0) {
    const std::optional<qs::host::Browser> browser = qs::host::ParseBrowser(browserName);
    if (!browser)
        return fail("--browser: unknown browser \"" + browserName + "\" (chromium, chrome or firefox)");
    try {
        if (install) {
            if (extensionId.empty()) return fail("--install-native-host needs --extension-id ID");
            const std::filesystem::path file =
                qs::host::InstallNativeHost(*browser, ownProgram(argv0), extensionId);
            std::cout << "qorvascan: host manifest written to " << file.string() << "\n";
        } else {
            const std::optional<std::filesystem::path> file = qs::host::UninstallNativeHost(*browser);
            if (file)
                std::cout << "qorvascan: host manifest " << file->string() << " removed\n";
            else
                std::cout << "qorvascan: no host manifest in "
                          << qs::host::HostManifestFolder(*browser).string() << "\n";
        }
    } catch (const qs::Error& e) {
        return fail(e.what());
    }
    return 0;
}

void runSteps(qs::ui::ControlWindow& window, const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
        if (step == "newscan") {
            window.NewScanBtnClick();
        } else if (step.starts_with("select:")) {
            std::string error;
            // substr(7) drops "select:", so "select:A1/B" passes "A1/B". A failed selection is
            // reported and the next step still runs; after a successful one the click handler gets
            // the node the tree now has selected.
            if (!qs::SelectByPath(window.control(), step.substr(7), error)) {
                std::cerr << "qorvascan: " << error << "\n";
                continue;
            }
            window.TreeView1Click(window.control().session().tree->Selected);
        } else if (step.starts_with("thumb:")) {
            window.SelectThumbnail(std::atoi(step.c_str() + 6), Qt::NoModifier);
        } else if (step.starts_with("screenshot:")) {
            QApplication::processEvents();
            if (!window.grab().save(QString::fromStdString(step.substr(11))))
                std::cerr << "qorvascan: cannot save the screenshot " << step.substr(11) << "\n";
        } else if (step == "quit") {
            window.close();
            return;
        }
        // Events the step has posted are handled before the next step acts on the window.
        QApplication::processEvents();
    }
}

}  // namespace

// Works in a fixed order: parse the arguments, finish the manifest commands, claim standard
// output, build the window and load its properties, wire the channel and timers, then enter the
// event loop. Errors reported through fail end with status 2, and a page that stayed silent gives
// 3.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string props, source, caFile, paramKey = qs::kDefaultParamKey;
    std::vector<qs::host::PropertyPut> sets;
    std::vector<std::string> steps;
    bool native = false;
    bool install = false, uninstall = false;
    std::string browser = "chromium", extensionId;
    bool browserGiven = false;
    int pageTimeout = kDefaultPageTimeoutSeconds;
    qs::CommandLine commandLine(qs::CommandLine::OptionForm::Every);
    commandLine.help({"--help", "-h"})
        .version({"--version"}, qs::VersionText("qorvascan"))
        .flag({"--native-messaging"}, native)
        .value({"--props"}, props)
        .value({"--source"}, source)
        .value({"--ca-file"}, caFile)
        .value({"--param-key"}, paramKey)
        .value({"--set"},
               [&](const std::string& v) {
                   // Rethrown as UsageError, the type the other option handlers here throw for bad
                   // arguments. Only the form and the name are checked at this point; the value is
                   // assigned once the window exists.
                   try {
                       sets.push_back(qs::host::ParseSetArgument(v));
                   } catch (const qs::Error& e) {
                       throw qs::UsageError(e.what());
                   }
               })
        .value({"--then"}, [&](const std::string& v) { steps.push_back(v); })
        .value({"--page-timeout"},
               [&](const std::string& v) {
                   // end must reach the terminator, so "30s" is refused; the test for an empty
                   // text is separate because strtol then reads nothing and end is at the
                   // terminator anyway. An overflowing number comes back as LONG_MAX and fails the
                   // 3600 bound.
                   char* end = nullptr;
                   const long seconds = std::strtol(v.c_str(), &end, 10);
                   if (v.empty() || *end != '\0' || seconds < 1 || seconds > 3600)
                       throw qs::UsageError("--page-timeout: \"" + v +
                                            "\" is not a number of seconds from 1 to 3600");
                   pageTimeout = static_cast<int>(seconds);
               })
        .flag({"--install-native-host"}, install)
        .flag({"--uninstall-native-host"}, uninstall)
        .value({"--extension-id"}, extensionId)
        .value({"--browser"},
               [&](const std::string& v) {
                   browser = v;
                   browserGiven = true;
               })
        .unknown([&native](const std::string& a) {
            // A Chromium-family browser starts the host with the calling
            // extension's origin; some pass --parent-window= on Windows.
            if (a.starts_with("chrome-extension://")) {
                native = true;
                return;
            }
            if (a.starts_with("--parent-window=")) return;
            throw qs::UsageError("unknown argument \"" + a + "\"\n" + kUsage);
        })
        .missingText(std::string("missing value after {}\n") + kUsage);
    // Exactly two arguments, the first longer than ".json" and ending in it, choose the channel
    // without going through the option parser. In every other case a status returned by
    // parseProgram ends the program here.
    if (args.size() == 2 && args[0].size() > 5 && args[0].substr(args[0].size() - 5) == ".json") {
        // A Firefox-family browser: the manifest's path and the extension's id.
        native = true;
    } else if (const std::optional<int> status = commandLine.parseProgram(args, "qorvascan", kUsage)) {
        return *status;
    }
    if (paramKey.empty()) return fail("--param-key must not be empty");
    if (install && uninstall)
        return fail("--install-native-host and --uninstall-native-host exclude each other");
    // The manifest commands finish before standard output is redirected and before QApplication
    // exists, so their messages reach the real standard output and no display is needed.
    if (install || uninstall) return nativeHostManifest(install, browser, extensionId, argv[0]);
    if (browserGiven || !extensionId.empty())
        return fail("--browser and --extension-id go with --install-native-host or --uninstall-native-host");

    // On the native-messaging channel standard output carries only framed
    // messages: anything else printed by a library goes to standard error.
    int channelOut = -1;
    if (native) {
        // The order matters: dup keeps the browser's pipe under a new number before dup2 points
        // descriptor 1 at standard error; the other way round the pipe would be lost. Both precede
        // QApplication, so anything printed while Qt starts is diverted too.
        channelOut = ::dup(STDOUT_FILENO);
        if (channelOut < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
            return fail("cannot set up the channel");
    }

    // Qt needs the application object before any widget; declared ahead of window, it also
    // outlives it when main returns early through fail.
    QApplication app(argc, argv);
    QApplication::setApplicationName("qorvascan");

    qs::ControlOptions options;
    options.scannerSource = source;
    options.transport.caFile = caFile;
    options.paramKey = paramKey;
    auto window = std::make_unique<qs::ui::ControlWindow>(std::move(options));
    // The unique_ptr owns the window. With delete-on-close Qt would free it as well, and startNow
    // and the code after exec still use it once it has been closed.
    window->setAttribute(Qt::WA_DeleteOnClose, false);

    try {
        // The file is read before the --set loop, so a property given in both places ends with the
        // --set value. A failure in either returns 2 before the window is shown.
        if (!props.empty()) {
            qs::LoadPropertiesFile(props, window->control().params(), window->control().session().scan);
            if (const std::string warning = qs::ExposedCredentialsWarning(props); !warning.empty())
                std::cerr << "qorvascan: " << warning << "\n";
        }
    } catch (const qs::Error& e) {
        return fail(e.what());
    }
    for (const qs::host::PropertyPut& put : sets) {
        const qs::PropertyResult r = window->assignProperty(put.name, put.value);
        if (!r) return fail("--set " + put.name + ": " + r.error);
    }

    // The start-up runs once the properties are in: at once when they came
    // from the command line, after the page's first "set" message on the
    // channel.
    window->holdStartup();
    // Both tests are needed because this runs later from the event loop: the window may have been
    // closed meanwhile, and a further "set" message calls it again after the start-up is done.
    const auto startNow = [w = window.get()] {
        if (w->isVisible() && !w->startupDone()) w->runStartup();
    };
    // Properties from the command line cancel the wait even on the channel: "--native-messaging
    // --set mode=nscan" starts at once, while "--native-messaging" alone waits for the page.
    const bool waitsForPage = native && props.empty() && sets.empty();

    std::unique_ptr<qs::host::NativeChannel> channel;
    QTimer pageTimer;
    bool pageSilent = false;
    if (native) {
        // The channel keeps a reference to the window, so it is created after it and reset before
        // it. Descriptor 1 now leads to standard error; channelOut is the browser's pipe.
        channel = std::make_unique<qs::host::NativeChannel>(*window, STDIN_FILENO, channelOut);
        QObject::connect(channel.get(), &qs::host::NativeChannel::disconnected, window.get(),
                         &QWidget::close);
        QObject::connect(channel.get(), &qs::host::NativeChannel::propertiesAssigned, window.get(),
                         [&pageTimer, w = window.get(), startNow] {
                             pageTimer.stop();
                             // Deferred to a later turn of the event loop because the signal comes
                             // from the middle of handleMessage: the event list and "close" of the
                             // same message are handled first, and after a "close" startNow finds
                             // the window hidden and does nothing.
                             QTimer::singleShot(0, w, startNow);
                         });
    }
    if (waitsForPage) {
        pageTimer.setSingleShot(true);
        pageTimer.setInterval(pageTimeout * 1000);
        QObject::connect(&pageTimer, &QTimer::timeout, window.get(), [&, w = window.get()] {
            if (w->startupDone()) return;
            const std::string text = "no properties arrived from the page within " +
                                     std::to_string(pageTimeout) +
                                     " seconds (the page sends a \"set\" message after connecting); the "
                                     "control closes";
            std::cerr << "qorvascan: " << text << "\n";
            // Sent before the close, while the window and the channel are still in normal
            // operation; what the pipe does not take at once stays queued for the channel's
            // destructor.
            channel->send(qs::host::MessageErrorMessage(text));
            pageSilent = true;
            w->close();
        });
    }
    if (!steps.empty()) {
        QObject::connect(window.get(), &qs::ui::ControlWindow::startupFinished, window.get(),
                         [w = window.get(), steps](bool loaded) {
                             if (!loaded) {
                                 std::cerr << "qorvascan: the start-up stopped; the steps do not run\n";
                                 return;
                             }
                             // Lets the emission of startupFinished return before the steps run;
                             // the inner lambda carries its own copies of the window pointer and
                             // the steps.
                             QTimer::singleShot(0, w, [w, steps] { runSteps(*w, steps); });
                         });
    }
    window->refresh();
    window->show();
    // The timer starts only after show, so the time spent building the window does not count
    // against the page. In both branches the work itself happens inside exec.
    if (waitsForPage)
        pageTimer.start();
    else
        QTimer::singleShot(0, window.get(), startNow);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    const int rc = QApplication::exec();
    // The channel goes first: its destructor still writes queued messages, and its reference to
    // the window must stay valid for its whole life. Both are gone before app, which Qt requires
    // to outlive its widgets.
    channel.reset();
    window.reset();  // the control's destruction
    return pageSilent ? 3 : rc;
}
