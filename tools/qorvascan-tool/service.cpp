// qorvascan-tool service load: runs the start-up's reference-data requests
// against a case service and shows what came back, for checking a service
// (or the demo) without the window.
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "service/reference_data.h"
#include "store/work_dir.h"
#include "support/command_line.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/param_cipher.h"

namespace {

namespace fs = std::filesystem;

// Loads a work type's reference data step by step and prints each result as it arrives. One set of
// session parameters is shared by the client, the loader and the folder derivation, and also
// carries the error text of a failed request. The order matters: the tables supply the work
// parameters, these can supply the local folder, and the settings archives need that folder. The
// first failure ends the run, so the work parameters are listed only after everything has loaded.
constexpr const char* kHelp =
    "usage: qorvascan-tool service load --url URL --work-no W [--local-path DIR] [--ca-file F]\n"
    "                                  [--param-key KEY]\n"
    "\n"
    "Runs the start-up's requests in order: the server time, the reference tables 1 to 7 and\n"
    "both settings archives. Prints the server date and clock offset, one line per table\n"
    "(\"mode N NAME: R rows\"), where the settings went, then every work parameter as NAME=VALUE.\n"
    "\n"
    "--url        address of the case service (a trailing \"/\" is added when missing)\n"
    "--work-no    the work type\n"
    "--local-path folder that takes the role of LOCAL_PATH (the settings go to its OMRSITE/ and\n"
    "             Site/); default: the work parameter LOCAL_PATH, mapped below the per-user\n"
    "             data folder when it is a Windows path\n"
    "--ca-file    PEM file of the CA certificates to trust for HTTPS instead of the system store\n"
    "--param-key  key of the enciphered request parameters (default \"kowd\", as the service's)\n"
    "\n"
    "A failed request prints the start-up's message for it followed by the error detail.\n"
    "Exit status: 0 all loaded, 1 a request failed, 2 usage error.\n";

// Returns the exit status along with printing, so a failing step can end runLoad in one statement.
// The text goes to standard output, in sequence with the results already printed there.
int failed(const std::string& message, const std::string& detail) {
    std::cout << message << detail << "\n";
    return 1;
}

int runLoad(const std::vector<std::string>& args) {
    std::string url, workNo, localPath, caFile, paramKey = qs::kDefaultParamKey;
    // Options are bound to the local variables, which keep their initial values when an option is
    // absent; only paramKey starts out non-empty.
    qs::CommandLine(qs::CommandLine::OptionForm::Every)
        .value({"--url"}, url)
        .value({"--work-no"}, workNo)
        .value({"--local-path"}, localPath)
        .value({"--ca-file"}, caFile)
        .value({"--param-key"},
               [&](const std::string& v) {
                   // A callback is used so that an empty value is refused instead of replacing the
                   // default key.
                   if (v.empty()) throw qs::UsageError("missing value after --param-key");
                   paramKey = v;
               })
        .unknownText("unknown argument \"{}\"")
        .parse(args);
    if (url.empty() || workNo.empty()) throw qs::UsageError("--url and --work-no are required");
    if (url.back() != '/') url += '/';

    // params must be filled before the client is built from it and must outlive client and loader:
    // their failures are read back from params.FErrMsg below.
    qs::SessionParams params;
    params.FUrl = url;
    params.FWork_no = workNo;
    params.FAppDataDir = qs::AppDataDir().string();
    qs::TransportSettings transport;
    transport.caFile = caFile;
    qs::ServiceClient client(params, transport);
    qs::RefTables tables;
    qs::ReferenceLoader loader(tables, client, params, {}, paramKey);

    if (!loader.LoadServerTime()) return failed(qs::ServerTimeFailureMessage(), params.FErrMsg);
    std::cout << "server date: " << tables.FServerDate << ", time offset: " << tables.FServerTimeOffset
              << " s\n";
    // The mode numbers are the values of RefTableId, so the loop counter can be cast directly; it
    // starts at 1, not 0.
    for (int mode = 1; mode <= qs::kRefTableCount; ++mode) {
        const auto id = static_cast<qs::RefTableId>(mode);
        if (!loader.LoadTable(id)) return failed(qs::TableFailureMessage(id), params.FErrMsg);
        std::cout << "mode " << mode << " " << qs::RefTableName(id) << ": " << tables.Table(id).RowCount()
                  << " rows\n";
    }
    // Runs only once every table has loaded, since a failed table has already returned.
    tables.BuildDerivedLists();

    qs::StoreFolders folders;
    try {
        // A given --local-path wins over the work parameter and is made absolute, so "out" started
        // in /tmp becomes /tmp/out. The work parameter is passed on as the service sent it.
        const std::string root =
            localPath.empty() ? tables.Params.LOCAL_PATH : fs::absolute(localPath).string();
        // An empty root can only come from the work parameter here, and it stops the run before
        // any folder is derived from it.
        if (root.empty()) return failed("本機暫存路徑不得為空白", "");
        folders = qs::DeriveStoreFolders(root, params);
    } catch (const qs::Error& e) {
        // Shows the same message as an empty path, with the reason for the failed derivation
        // added.
        return failed("本機暫存路徑不得為空白", std::string(": ") + e.what());
    }
    // Pairs each settings set with its target folder; the array order is the order of the
    // requests.
    const std::pair<qs::SettingsSet, fs::path> sets[] = {{qs::SettingsSet::OMR, folders.OmrSite},
                                                         {qs::SettingsSet::KeyIn, folders.KeyinSite}};
    for (const auto& [set, folder] : sets) {
        if (!loader.LoadSettings(set, folder)) return failed(qs::SettingsFailureMessage(set), params.FErrMsg);
        // Which wording is printed depends on whether the archive file lies in the target folder
        // after the load.
        const bool fresh = fs::exists(folder / qs::SettingsArchiveName(set));
        std::cout << "settings " << qs::SettingsArchiveName(set) << ": "
                  << (fresh ? "downloaded into " : "unchanged in ") << folder.string() << "\n";
    }
    for (const auto& [name, value] : tables.Params.Listing()) std::cout << name << "=" << value << "\n";
    return 0;
}

// Splits off the sub-command and passes only the words after it to runLoad, whose parser would
// otherwise meet "load" as an argument.
int runService(const std::vector<std::string>& args) {
    if (args.empty()) throw qs::UsageError("expected a sub-command (load)");
    if (args[0] == "load") {
        try {
            return runLoad(std::vector<std::string>(args.begin() + 1, args.end()));
        } catch (const qs::Error& e) {
            // Errors thrown as exceptions are reported here on standard error, unlike failed
            // requests, which runLoad prints itself.
            std::cerr << "qorvascan-tool service load: " << e.what() << "\n";
            return 1;
        }
    }
    throw qs::UsageError("unknown sub-command \"" + args[0] + "\"");
}

}  // namespace

QS_TOOL_COMMAND("service", "load the reference data of a work type from a case service", kHelp, runService);
