// qorvascan-tool tree: the document tree of an existing case store, built
// as the window builds it, with the reference tables read from a data
// folder in the case service's layout and the session from a properties file.
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "command.h"
#include "service/data_folder.h"
#include "settings/properties_file.h"
#include "settings/session_params.h"
#include "store/doc_tree.h"
#include "store/store_ops.h"
#include "support/command_line.h"
#include "support/error.h"

namespace {

namespace fs = std::filesystem;

// Prints the document tree of a case store by assembling the same pieces a session has: parameters
// from a properties file, reference tables from a data folder, and store operations over the
// working directory. Each piece is built from the ones before it, so their order is fixed. The
// tree is built completely and then printed line by line, and the build changes files in the
// store.
constexpr const char* kHelp =
    "usage: qorvascan-tool tree --workdir DIR --data DIR --props FILE [--exist FILE] [--log]\n"
    "\n"
    "Builds the document tree of the case store in DIR (the working directory\n"
    "of one work type, unit and mode: CaseList.dat and one folder per case) and\n"
    "prints one node a line: two spaces per level, the label, \" #\", the image\n"
    "index, e.g.\n"
    "  新案件-共1筆共3頁 #0\n"
    "    A123456789012345-3頁 #1\n"
    "      申請書{APPL0001}-1份 #2\n"
    "        申請書第1頁{APPL00010100001}-3頁 #4\n"
    "\n"
    "Like the window, building the tree regroups the pages of every document\n"
    "it shows ON DISK: page files are renamed by form and renumbered, and\n"
    "their Context.dat is rewritten. Work on a copy to keep a store as it is.\n"
    "\n"
    "--workdir DIR  the case store\n"
    "--data DIR     reference tables in the case service's layout:\n"
    "               DIR/tables/1.txt .. 7.txt, line 1 the column names, then one\n"
    "               row a line, fields joined by \"!@!\", UTF-8. Rows of another\n"
    "               work type than the session's work_no are left out; a\n"
    "               missing file is an empty table.\n"
    "--props FILE   the session: a properties file (name=value a line, UTF-8),\n"
    "               e.g. mode, modename, is_in_wh, WH_CATEGORY, work_no\n"
    "--exist FILE   digests (32 hexadecimal digits a line) of the pages that came\n"
    "               from the server with the case\n"
    "--log          print the tree build's log lines on standard error\n"
    "\n"
    "Exit status: 0 tree printed, 1 the store or the data cannot be read,\n"
    "2 usage error.\n";

// Collects the options in a map keyed by their names, so that a missing option can be told from a
// given one by looking for its key. All usage checks are done before the store is touched.
int runTree(const std::vector<std::string>& args) {
    std::map<std::string, std::string> opts;
    bool log = false;
    qs::CommandLine commandLine(qs::CommandLine::OptionForm::Every);
    commandLine.flag({"--log"}, log)
        .acceptEqualsForm()
        .unknownText("unknown argument \"{}\"")
        .missingText("{} needs a value");
    // The four options share one handler. It copies the name into a std::string because it runs
    // later, inside parse, when the loop variable is gone; opts is captured by reference and
    // outlives the parse.
    for (const char* name : {"--workdir", "--data", "--props", "--exist"})
        commandLine.value({name}, [&opts, name = std::string(name)](const std::string& value) {
            // With empty values refused here, a key present in opts always has a non-empty value.
            if (value.empty()) throw qs::UsageError(name + " must not be empty");
            opts[name] = value;
        });
    commandLine.parse(args);
    // --exist is left out of this list because it is optional; its key is tested separately below.
    for (const char* required : {"--workdir", "--data", "--props"})
        if (!opts.count(required)) throw qs::UsageError(std::string("expected ") + required);

    try {
        const fs::path workDir = opts["--workdir"];
        // Both folders are checked up front, so a mistyped path gives a clear message instead of
        // an empty tree or empty tables.
        if (!fs::is_directory(workDir)) throw qs::Error("\"" + workDir.string() + "\" is not a folder");
        if (!fs::is_directory(opts["--data"])) throw qs::Error("\"" + opts["--data"] + "\" is not a folder");

        qs::SessionParams params;
        qs::ScanSettings scan;
        // Has to precede the table loading, which filters the rows by the work number read here.
        qs::LoadPropertiesFile(opts["--props"], params, scan);
        qs::RefTables tables;
        qs::LoadDataFolderTables(opts["--data"], params.FWork_no, tables);

        // ops is built over params and tables, so both are filled first and stay alive until the
        // tree has been printed.
        qs::StoreOps ops(workDir, params, tables);
        // The digests and the log receiver must be set before BuildTree to have an effect on this
        // build.
        if (opts.count("--exist")) ops.SetExistImgList(qs::ReadUtf8Lines(opts["--exist"]));
        // Log lines go to standard error, so the tree on standard output stays free of them.
        if (log) ops.SetLog([](const std::string& line) { std::cerr << line << "\n"; });
        qs::DocTree tree(ops);
        // This is the step that renames and renumbers page files; an error after it has begun does
        // not undo what was already changed.
        tree.BuildTree();
        for (const std::string& line : tree.Lines()) std::cout << line << "\n";
        return 0;
    } catch (const qs::Error& e) {
        std::cerr << "qorvascan-tool tree: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

QS_TOOL_COMMAND("tree", "the document tree of a case store (regroups its pages on disk, as the window does)",
                kHelp, runTree);
