/*
 * Asks the case service how one case's archive is to travel and turns its line-based answer into a
 * TransferInfo. QueryTransfer posts the form, passes the answer lines to ParseTransferAnswer, and
 * applies the plain-FTP rule to a copy before the caller's struct changes. Refusals and the login
 * page are sorted out first, and the connection line is deciphered only after that. Failures
 * return false with an error text, its fixed parts passed through the optional lookup.
 */
#include "service/transfer_info.h"

#include <vector>

#include "support/error.h"

namespace qs {
namespace {

std::string look(const TextLookup& lookup, const std::string& text) {
    return lookup ? lookup(text) : text;
}

// Empty fields are kept, so "a!@!!@!b" gives "a", "" and "b", and an empty line gives one empty
// field. The separator must not be empty, or the search would never advance.
std::vector<std::string> splitFields(const std::string& line, const std::string& sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t pos = line.find(sep, start);
        out.push_back(line.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) return out;
        start = pos + sep.size();
    }
}

// A whole number written in decimal digits (an optional sign), nothing else.
bool parseWholeNumber(const std::string& text, int& value) {
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    // Nine digits at most keep std::stoi from throwing, since 999999999 fits a 32-bit int. Empty
    // text and a lone sign end here as well.
    if (i == text.size() || text.size() - i > 9) return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    value = std::stoi(text);
    return true;
}

}  // namespace

bool ParseTransferAnswer(const std::vector<std::string>& lines, TransferInfo& info, std::string& errMsg,
                         const TextLookup& lookup, std::string_view paramKey) {
    // Numbers the lines from 1 and reads a line past the end as empty, so short answers need no
    // size checks. n must be at least 1.
    auto line = [&lines](size_t n) { return n <= lines.size() ? lines[n - 1] : std::string(); };

    if (line(1) == "1") {
        if (line(2) == "nodata") {
            info.FTransferMode = 2;
            return true;
        }
        errMsg = ReasonErrorMessage(line(2), lookup);
        return false;
    }
    // Has to come before the status test below, which would otherwise report the login page's
    // first line as the reason.
    for (const auto& l : lines) {
        if (l.find(kTransferExpiryMarker) != std::string::npos) {
            errMsg = ExpiredErrorMessage(lookup);
            return false;
        }
    }
    if (line(1) != "0") {
        errMsg = ReasonErrorMessage(line(1), lookup);
        return false;
    }

    // Read the whole connection line before changing anything, so that a
    // garbled one leaves the previous transfer information in place.
    TransferInfo next = info;
    next.FTransferMode = line(3) == "Y" ? 1 : 0;
    next.FFtpPath.clear();
    if (lines.size() >= 4) {
        next.FFtpPath = line(4);
        const std::string connection = line(5);
        if (!connection.empty()) {
            std::string plain;
            try {
                plain = DecodeParam(connection, paramKey);
            } catch (const Error& e) {
                errMsg = look(lookup, "錯誤原因:") + e.what();
                return false;
            }
            const std::vector<std::string> f = splitFields(plain, "!@!");
            int port = 0;
            if (f.size() < 5 || !parseWholeNumber(f[2], port)) {
                errMsg = look(lookup, "錯誤原因:") +
                         (f.size() < 5 ? "the FTPS connection line has " + std::to_string(f.size()) +
                                             " fields instead of 5"
                                       : "the FTPS port \"" + f[2] + "\" is not a whole number");
                return false;
            }
            if (f[0] == "ftps") next.FFtpUseTLS = true;
            if (f[0] == "ftp") next.FFtpUseTLS = false;
            next.FFtpHost = f[1];
            next.FFtpPort = port;
            next.FFtpUser = f[3];
            // The password is the rest of the line, should it hold the separator.
            next.FFtpPassword = f[4];
            // With f[4] "ab" and f[5] "cd" the password becomes "ab!@!cd".
            for (size_t k = 5; k < f.size(); ++k) next.FFtpPassword += "!@!" + f[k];
        }
    }
    info = next;
    return true;
}

bool QueryTransfer(ServiceClient& client, SessionParams& params, TransferInfo& info,
                   const std::string& caseNo, const std::string& action, const TextLookup& lookup,
                   std::string_view paramKey) {
    const std::string fields = "product=" + params.FWork_no + "&case_no=" + caseNo +
                               "&department=" + params.FUserUnit + "&action=" + action;
    if (!client.HttpPostMultipart(params.FUrl + kTransferInfoPath, fields)) {
        params.FErrMsg = TransportErrorMessage(client.HttpError(), lookup);
        return false;
    }
    // Works on a copy because an answer that parses well can still be refused below.
    TransferInfo next = info;
    if (!ParseTransferAnswer(client.AnswerLines(), next, params.FErrMsg, lookup, paramKey)) return false;
    // A file server without TLS would receive the FTP password and the case
    // in clear: only a workstation set up for it may use one.
    if (next.FTransferMode == 1 && !next.FFtpUseTLS && !client.Settings().allowPlainFtp) {
        params.FErrMsg = look(lookup, "錯誤原因:") + look(lookup, kPlainFtpRefusedText);
        return false;
    }
    info = next;
    return true;
}

}  // namespace qs
