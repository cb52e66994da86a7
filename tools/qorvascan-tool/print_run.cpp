// The print command of the headless runner: print CASEID --pdf FILE [N...].
// It runs the window's print command on the case, with the print selection
// answered from the arguments (rows N, 1-based; without N the rows checked
// in advance) and a PDF file as the printer. Qt draws the pages and the copy
// picture, on the offscreen platform: the runner has no window.
#ifdef QS_TOOL_WITH_QT

#include <QGuiApplication>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "auxiliary/print_selection.h"
#include "control/control.h"
#include "control/headless_runner.h"
#include "control/print_commands.h"
#include "ui/print/qt_print_device.h"

namespace {

bool isNumber(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

void ensureGuiApplication() {
    if (QCoreApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "qorvascan-tool";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

bool runPrint(qs::Control& control, const std::vector<std::string>& args, std::ostream& out) {
    if (args.at(1) != "--pdf") {
        out << "print: usage: print CASEID --pdf FILE [N...]\n";
        return false;
    }
    const std::filesystem::path file = std::filesystem::absolute(args.at(2));
    std::vector<int> rows;
    for (std::size_t i = 3; i < args.size(); ++i) rows.push_back(std::atoi(args[i].c_str()));

    std::string error;
    if (!qs::SelectByPath(control, args.at(0), error)) {
        out << "print: " << error << "\n";
        return false;
    }
    ensureGuiApplication();

    bool selectionOk = true;
    bool printed = false;
    qs::PrintHost& host = control.session().printHost;
    host.selectPages = [&](qs::TPrintFormModel& model) {
        if (!rows.empty() && !model.CheckOnly(rows)) {
            out << "print: the window has " << model.Rows().size() << " rows\n";
            selectionOk = false;
            return false;
        }
        for (const qs::PrintRow& row : model.Rows())
            out << "print: " << row.number << " " << row.pageName << (row.checked ? " [x]" : " [ ]") << "\n";
        return true;
    };
    host.choosePrinter = [&]() -> std::unique_ptr<qs::PrintDevice> {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        printed = true;
        return std::make_unique<qs::ui::QtPrintDevice>(
            qs::ui::MakePdfPrinter(QString::fromStdString(file.string())));
    };
    host.makeCopyStamp = [] { return qs::ui::RenderCopyStamp(); };

    qs::PrtLbClick(control);
    host = {};
    if (!selectionOk) return false;
    if (printed) {
        if (!std::filesystem::exists(file)) {
            out << "print: " << file.string() << " was not written\n";
            return false;
        }
        out << "print: " << file.string() << "\n";
    }
    return true;
}

}  // namespace

QS_RUNNER_COMMAND("print", "print CASEID --pdf FILE [N...]",
                  "prints rows N of the print window (default: the rows it checks) to a PDF file", 3,
                  runPrint, {}, isNumber);

#endif
