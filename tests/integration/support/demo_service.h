// A test fixture on a copy of the demo data served by the reference case
// service: the data in a temporary folder, the service on a free port of
// 127.0.0.1, a properties file for the headless runner naming that service,
// and helpers that run qorvascan-tool with its data below the same folder.
//
// SetUp() copies the data and starts the service over HTTP. A test that
// changes the data before the service starts, or starts it over HTTPS,
// overrides SetUp() and calls copyDemoData() and startService() itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "integration/support/case_service.h"
#include "integration/support/process.h"

namespace qs::testing {

class DemoServiceTest : public ::testing::Test {
  protected:
    // A line of the properties file; without a value the setting is left out.
    using Setting = std::pair<std::string, std::optional<std::string>>;

    void SetUp() override;

    // Copies the demo work type's data folder to data().
    void copyDemoData();
    // Keeps only the first check rule of data() and drops the mark
    // templates: for tests about the travel of pages, whose partial cases
    // the demo's rules would fail.
    void relaxCheckRules();
    // Starts the service on data() (over HTTPS with a certificate of `ca`,
    // whose certificate caFile then names) and writes `props` for it.
    void startService(bool https = false);

    // Writes `props`: the service's url, mode NSCAN (新案件), work type DEMO
    // and unit U01, each replaced by the setting of the same name in
    // `changes`; the other settings of `changes` follow them.
    void writeProps(const std::vector<Setting>& changes = {});

    // qorvascan-tool with `args`, its data below xdg() and the variables of
    // `toolEnv` set; `out` gets the output of this run.
    int runTool(const std::vector<std::string>& args, std::string& out);
    // The headless runner on `props` with the folder source on `pages`:
    // "qorvascan-tool run --props P --source folder:D" followed by `args`.
    int run(const std::vector<std::string>& args, std::string& out);

    // The requests to `path` the service has logged. It logs after answering,
    // so the count is read once it has stopped changing.
    int requestsTo(const std::string& path) const;

    // A multi-page TIFF `name` in tmp of generated form pages, one per
    // (form, case number) sheet (no barcode where the form is empty); the
    // pages' variants count on from `variant`.
    std::filesystem::path formTiff(const std::string& name,
                                   const std::vector<std::pair<std::string, std::string>>& sheets,
                                   std::uint32_t variant);

    std::filesystem::path data() const { return tmp.path() / "data"; }
    // XDG_DATA_HOME of the tool runs, and the runner's working folder of a mode in it.
    std::filesystem::path xdg() const { return tmp.path() / "xdg"; }
    std::filesystem::path workDir(const std::string& mode = "NSCAN") const {
        return xdg() / "ZEL/VT_QORVA/C/QORVAScan/Scantemp/DEMO/U01" / mode;
    }

    TempDir tmp{"qs-demo"};
    CaseService service;
    TestCa ca;  // made by startService(true)
    std::filesystem::path caFile;
    // The runner's properties file and the folder its folder source reads.
    const std::filesystem::path props = tmp.path() / "demo.props";
    const std::filesystem::path pages = tmp.path() / "pages";
    std::vector<std::string> toolEnv;  // "NAME=value"
};

}  // namespace qs::testing
