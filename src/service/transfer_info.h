// Transfer information: how the case service wants one case's archive to
// travel (through itself over HTTPS, to a file server over FTPS, or not at
// all), and for FTPS where and with which account.
#pragma once

#include <string>

namespace qs {

struct TransferInfo {
    // 0: HTTPS through the case service; 1: FTPS; 2: nothing to transfer.
    int FTransferMode = 0;
    // Remote folder of the case's archive.
    std::string FFtpPath;
    // TLS for the file server: true for "ftps", false for "ftp"; another
    // protocol keeps the previous value.
    bool FFtpUseTLS = false;
    std::string FFtpHost;
    int FFtpPort = 0;
    std::string FFtpUser;
    // Held in memory only; never traced or logged.
    std::string FFtpPassword;
    // Remote base folder; empty is read as "/".
    std::string FFtpBaseDir;
};

}  // namespace qs
