/*
 * Gives each test a private copy of the demo data and a case service running on it, and runs the
 * command-line tool against that service. SetUp copies the data before the service starts, and the
 * properties file is written last because it needs the port. Tests then change the data, rewrite
 * the properties or count requests in the service's log.
 */
#include "integration/support/demo_service.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include "imaging/generator/page_generator.h"
#include "imaging/tiff_codec.h"
#include "integration/support/files.h"
#include "support/atomic_file.h"

namespace qs::testing {

namespace fs = std::filesystem;

void DemoServiceTest::SetUp() {
    copyDemoData();
    startService();
}

void DemoServiceTest::copyDemoData() {
    fs::copy(DemoDataDir(), data(), fs::copy_options::recursive);
}

void DemoServiceTest::startService(bool https) {
    CaseService::Options options{data(), {}, {}, false, {}};
    std::string error;
    if (https) {
        fs::create_directories(tmp.path() / "ca");
        ASSERT_TRUE(ca.make(tmp.path() / "ca", error)) << error;
        options.tlsCert = ca.serverCert;
        options.tlsKey = ca.serverKey;
        caFile = ca.caCert;
    }
    ASSERT_TRUE(service.start(options, error)) << error;
    writeProps();
}

void DemoServiceTest::writeProps(const std::vector<Setting>& changes) {
    std::vector<Setting> settings{{"url", service.baseUrl()},
                                  {"mode", "NSCAN"},
                                  {"modename", "新案件"},
                                  {"work_no", "DEMO"},
                                  {"userunit", "U01"}};
    // A change replaces the default of the same name and is otherwise added. One without a value
    // drops the setting from the file.
    for (const Setting& change : changes) {
        auto same = std::find_if(settings.begin(), settings.end(),
                                 [&](const Setting& s) { return s.first == change.first; });
        if (same == settings.end())
            settings.push_back(change);
        else
            same->second = change.second;
    }
    std::ofstream file(props, std::ios::trunc);
    for (const auto& [name, value] : settings)
        if (value) file << name << "=" << *value << "\n";
}

int DemoServiceTest::runTool(const std::vector<std::string>& args, std::string& out) {
    out.clear();
    std::vector<std::string> argv{"env", "XDG_DATA_HOME=" + xdg().string()};
    // Placed after XDG_DATA_HOME, so an entry in toolEnv can override it, as env applies
    // assignments in order.
    argv.insert(argv.end(), toolEnv.begin(), toolEnv.end());
    argv.push_back(BinDir() + "/qorvascan-tool");
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, out);
}

int DemoServiceTest::run(const std::vector<std::string>& args, std::string& out) {
    std::vector<std::string> argv{"run", "--props", props.string(), "--source", "folder:" + pages.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runTool(argv, out);
}

int DemoServiceTest::requestsTo(const std::string& path) const {
    auto count = [&](const std::string& log) {
        int n = 0;
        for (auto at = log.find(path); at != std::string::npos; at = log.find(path, at + 1)) ++n;
        return n;
    };
    // The log may lag behind the requests, so it is counted until two counts 100 ms apart agree,
    // for at most 20 rounds or about two seconds. Starting `last` at -1, which no count equals,
    // forces at least one wait.
    int last = -1, now = count(service.log());
    for (int i = 0; i < 20 && now != last; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        last = now;
        now = count(service.log());
    }
    return now;
}

void DemoServiceTest::relaxCheckRules() {
    const std::string rules = ReadAll(data() / "tables/4.txt");
    // Keeps the header row with its line end and drops the rules, so the table stays valid but
    // empty.
    std::ofstream(data() / "tables/4.txt", std::ios::binary) << rules.substr(0, rules.find('\n') + 1);
    for (const auto& e : fs::directory_iterator(data() / "settings/OMRSet/DEMO")) fs::remove(e.path());
}

fs::path DemoServiceTest::formTiff(const std::string& name,
                                   const std::vector<std::pair<std::string, std::string>>& sheets,
                                   std::uint32_t variant) {
    TiffWriter w;
    for (const auto& [formId, caseNo] : sheets) {
        FormPageOptions o;
        o.formId = formId;
        o.caseNo = caseNo;
        o.dpi = 200;
        // Raised before use, so with `variant` 0 the sheets get 1, 2, 3 and so on, and no two are
        // drawn with the same variant.
        o.variant = ++variant;
        w.addPage(MakeFormPage(o), {TiffCompression::G4});
    }
    const auto bytes = w.finish();
    const fs::path file = tmp.path() / name;
    writeFileAtomic(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return file;
}

}  // namespace qs::testing
