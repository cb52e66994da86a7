/*
 * Runs the case service as a child process and learns its address from its output. The service is
 * started with port 0, its "listening on" line is awaited, and the port number is read from that
 * line. baseUrl() is useful only after start() has returned true, as the port is 0 until then.
 */
#include "integration/support/case_service.h"

#include <regex>

namespace qs::testing {

bool CaseService::start(const Options& options, std::string& error) {
    tls_ = !options.tlsCert.empty();
    // Beside the data folder, not in it: "/t/data" gives "/t/data-service.log".
    logFile_ = options.dataDir.parent_path() / (options.dataDir.filename().string() + "-service.log");
    std::vector<std::string> argv = {BinDir() + "/qorva-case-service", "--port", "0", "--data",
                                     options.dataDir.string()};
    if (tls_)
        argv.insert(argv.end(),
                    {"--tls-cert", options.tlsCert.string(), "--tls-key", options.tlsKey.string()});
    if (options.testRoutes) argv.push_back("--test-routes");
    argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());
    if (!process_.start(argv, logFile_)) {
        error = "cannot start " + argv[0];
        return false;
    }
    if (!process_.waitForOutput("listening on ", std::chrono::seconds(10))) {
        // The output is taken before the process is stopped, so the error shows what the service
        // said.
        error = "the case service did not start: " + process_.output();
        process_.stop();
        return false;
    }
    std::smatch m;
    const std::string out = process_.output();
    static const std::regex listening(R"(listening on https?://[^:\s]+:(\d+))");
    if (!std::regex_search(out, m, listening)) {
        error = "no port in the case service's output: " + out;
        process_.stop();
        return false;
    }
    port_ = std::stoi(m[1]);
    return true;
}

std::string CaseService::baseUrl() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

}  // namespace qs::testing
