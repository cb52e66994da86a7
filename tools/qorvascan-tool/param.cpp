// qorvascan-tool param: enciphers and deciphers request parameters the way
// the control and the case service do, for checking a captured request or
// preparing a test answer by hand.
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "support/command_line.h"
#include "support/error.h"
#include "support/param_cipher.h"

namespace {

// Turns one text into its enciphered parameter form or back again. The arguments leave a mode word
// and a text; the mode picks the cipher call and the key goes into both directions, so a text
// comes back only under the key it was enciphered with. The result goes to standard output alone,
// and a cipher error goes to standard error.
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

int runParam(const std::vector<std::string>& args) {
    std::string key = qs::kDefaultParamKey;
    // The parser writes into key, so the default set above stays in force when --key is absent.
    const std::vector<std::string> positional = qs::CommandLine(qs::CommandLine::OptionForm::Declared)
                                                    .value({"--key"}, key, "--key needs a value")
                                                    .acceptEqualsForm()
                                                    .parse(args);
    // The parse may have replaced the default by an empty string, so this check must follow it.
    if (key.empty()) throw qs::UsageError("the key must not be empty");
    // Both words count as positional, so a text with spaces has to arrive as one quoted argument.
    if (positional.size() != 2) throw qs::UsageError("expected a mode and one text");
    const std::string& mode = positional[0];
    const std::string& text = positional[1];
    try {
        if (mode == "encode") {
            std::cout << qs::EncodeParam(text, key) << "\n";
        } else if (mode == "decode") {
            std::cout << qs::DecodeParam(text, key) << "\n";
        } else {
            throw qs::UsageError("unknown mode \"" + mode + "\" (encode or decode)");
        }
    } catch (const qs::Error& e) {
        std::cerr << "qorvascan-tool param " << mode << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

QS_TOOL_COMMAND("param", "encipher or decipher a request parameter", kHelp, runParam);
