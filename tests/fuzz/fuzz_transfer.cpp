// Fuzzes the reading of the transfer-information answer (ParseTransferAnswer,
// what QueryTransfer does with the service's lines). The first byte chooses
// whether the fifth line is taken as it is or enciphered first, so that the
// deciphered connection line (protocol!@!host!@!port!@!user!@!password) is
// reached too. A refused answer must leave the transfer information as it
// was (except "nodata", which only sets the mode).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/transfer_info.h"
#include "support/error.h"
#include "support/list_file.h"
#include "support/param_cipher.h"

namespace {

bool same(const qs::TransferInfo& a, const qs::TransferInfo& b) {
    return a.FTransferMode == b.FTransferMode && a.FFtpPath == b.FFtpPath && a.FFtpUseTLS == b.FFtpUseTLS &&
           a.FFtpHost == b.FFtpHost && a.FFtpPort == b.FFtpPort && a.FFtpUser == b.FFtpUser &&
           a.FFtpPassword == b.FFtpPassword && a.FFtpBaseDir == b.FFtpBaseDir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool encipher = data[0] & 1;
    std::vector<std::string> lines =
        qs::splitLines(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (encipher && lines.size() >= 5) {
        try {
            lines[4] = qs::EncodeParam(lines[4]);
        } catch (const qs::Error&) {
            return 0;  // not UTF-8: the service could not have sent it enciphered
        }
    }
    qs::TransferInfo before;
    before.FTransferMode = 0;
    before.FFtpPath = "/old";
    before.FFtpHost = "old.example";
    before.FFtpPort = 990;
    before.FFtpUser = "old";
    before.FFtpPassword = "old-password";
    qs::TransferInfo info = before;
    std::string error;
    const bool ok = qs::ParseTransferAnswer(lines, info, error);
    if (!ok) {
        if (error.empty()) __builtin_trap();
        if (!same(info, before)) __builtin_trap();
    } else if (info.FTransferMode < 0 || info.FTransferMode > 2) {
        __builtin_trap();
    }
    return 0;
}
