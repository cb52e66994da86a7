// qorvascan-tool param: enciphers and deciphers request parameters the way
// the control and the case service do, for checking a captured request or
// preparing a test answer by hand.
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "support/error.h"
#include "support/param_cipher.h"

namespace {

constexpr const char* kHelp =
    "usage: qorvascan-tool param encode TEXT [--key KEY]\n"
    "       qorvascan-tool param decode HEX [--key KEY]\n"
    "\n"
    "encode  prints the enciphered form of TEXT (UTF-8, Base64, then the text\n"
    "        cipher) as one line of hexadecimal digits; it differs at every call.\n"
    "decode  prints the text a hexadecimal parameter carries.\n"
    "--key   the parameter key (default \"kowd\", as the case service uses).\n"
    "\n"
    "Exit status: 0 done, 1 the text cannot be deciphered, 2 usage error.\n";

int usage(const std::string& problem) {
    std::cerr << "qorvascan-tool param: " << problem << "\n" << kHelp;
    return 2;
}

int runParam(const std::vector<std::string>& args) {
    std::string key = qs::kDefaultParamKey;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--key") {
            if (i + 1 >= args.size()) return usage("--key needs a value");
            key = args[++i];
        } else if (args[i].rfind("--key=", 0) == 0) {
            key = args[i].substr(6);
        } else {
            positional.push_back(args[i]);
        }
    }
    if (key.empty()) return usage("the key must not be empty");
    if (positional.size() != 2) return usage("expected a mode and one text");
    const std::string& mode = positional[0];
    const std::string& text = positional[1];
    try {
        if (mode == "encode") {
            std::cout << qs::EncodeParam(text, key) << "\n";
        } else if (mode == "decode") {
            std::cout << qs::DecodeParam(text, key) << "\n";
        } else {
            return usage("unknown mode \"" + mode + "\" (encode or decode)");
        }
    } catch (const qs::Error& e) {
        std::cerr << "qorvascan-tool param " << mode << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

QS_TOOL_COMMAND("param", "encipher or decipher a request parameter", kHelp, runParam);
