// The reference case service as a test peer: qorva-case-service on a free
// port of 127.0.0.1, over HTTP or HTTPS, on a data folder of the test.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "integration/support/process.h"

namespace qs::testing {

class CaseService {
  public:
    struct Options {
        std::filesystem::path dataDir;
        std::filesystem::path tlsCert{}, tlsKey{};  // both set: HTTPS
        bool testRoutes = true;                     // the transport tests' routes
        std::vector<std::string> extraArgs{};
    };

    // Starts the service and waits until it listens. False with `error` set
    // (including the service's own output) on failure.
    bool start(const Options& options, std::string& error);
    void stop() { process_.stop(); }

    int port() const { return port_; }
    // "http(s)://127.0.0.1:port/", the form FUrl takes.
    std::string baseUrl() const;
    // The service's output: the "listening" line and one line per request.
    std::string log() const { return process_.output(); }

  private:
    ChildProcess process_;
    int port_ = 0;
    bool tls_ = false;
    std::filesystem::path logFile_;
};

}  // namespace qs::testing
