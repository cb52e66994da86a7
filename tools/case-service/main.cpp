// qorva-case-service --port N --data DIR [--tls-cert F --tls-key F] [--bind ADDR] [--test-routes]
//                    [--www DIR]
//
// Serves the case service paths over HTTP, or HTTPS with a certificate, on
// 127.0.0.1 unless --bind names another address. --port 0 picks a free port.
// When ready it prints "listening on http(s)://addr:port". --www serves the
// files of DIR as they are below "/www/" (a web application's pages for the
// browser tests and demos).
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service_app.h"
#include "support/command_line.h"
#include "support/version.h"

namespace {

constexpr const char* kUsage =
    "usage: qorva-case-service --port N --data DIR [--tls-cert FILE --tls-key FILE] [--bind ADDR] "
    "[--test-routes] [--www DIR]\n"
    "       qorva-case-service --version\n";

int fail(const std::string& text) {
    std::cerr << "qorva-case-service: " << text << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qs::casesvc;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string port, data, cert, key, www, bind = "127.0.0.1";
    bool testRoutes = false;
    qs::CommandLine commandLine(qs::CommandLine::OptionForm::Every);
    commandLine.value({"--port"}, port)
        .value({"--data"}, data)
        .value({"--tls-cert"}, cert)
        .value({"--tls-key"}, key)
        .value({"--bind"}, bind)
        .value({"--www"}, www)
        .flag({"--test-routes"}, testRoutes)
        .help({"--help", "-h"})
        .version({"--version"}, qs::VersionText("qorva-case-service"))
        .unknownText(std::string("unknown argument \"{}\"\n") + kUsage)
        .missingText(std::string("missing value after {}\n") + kUsage);
    if (const std::optional<int> status = commandLine.parseProgram(args, "qorva-case-service", kUsage))
        return *status;
    if (port.empty() || data.empty()) return fail(std::string("--port and --data are required\n") + kUsage);
    int portNumber = -1;
    try {
        size_t used = 0;
        portNumber = std::stoi(port, &used);
        if (used != port.size() || portNumber < 0 || portNumber > 65535) portNumber = -1;
    } catch (const std::exception&) {
        portNumber = -1;
    }
    if (portNumber < 0) return fail("invalid port \"" + port + "\"");
    std::error_code ec;
    if (!std::filesystem::is_directory(data, ec)) return fail("data folder \"" + data + "\" does not exist");
    if (cert.empty() != key.empty()) return fail("--tls-cert and --tls-key go together");

    const bool tls = !cert.empty();
    std::unique_ptr<httplib::Server> server;
    if (tls) {
        auto ssl = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        if (!ssl->is_valid())
            return fail("cannot use the certificate \"" + cert + "\" with the key \"" + key + "\"");
        server = std::move(ssl);
    } else {
        server = std::make_unique<httplib::Server>();
    }

    ServiceContext context;
    context.dataDir = std::filesystem::absolute(data);
    context.testRoutes = testRoutes;

    // The log names method, path (never the query: it carries credentials) and status.
    server->set_logger([&context](const httplib::Request& req, const httplib::Response& res) {
        context.log(req.method + " " + req.path + " " + std::to_string(res.status));
    });

    // httplib closes an HTTP/1.0 connection after the answer but announces
    // keep-alive; say so, so that clients do not send on a closed connection.
    server->set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.version == "HTTP/1.0") res.set_header("Connection", "close");
    });

    if (!www.empty() && !server->set_mount_point("/www", www))
        return fail("--www: \"" + www + "\" is not a folder");

    ServiceRoutes routes(*server, context);
    for (const auto& [name, install] : routeInstallers()) install(routes);

    int bound = portNumber;
    if (portNumber == 0) {
        bound = server->bind_to_any_port(bind);
        if (bound <= 0) return fail("cannot listen on " + bind);
    } else if (!server->bind_to_port(bind, portNumber)) {
        return fail("cannot listen on " + bind + ":" + port);
    }
    context.log(std::string("listening on ") + (tls ? "https" : "http") + "://" + bind + ":" +
                std::to_string(bound));
    return server->listen_after_bind() ? 0 : 1;
}
