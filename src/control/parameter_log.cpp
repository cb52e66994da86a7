/*
 * Turns the session parameters into two lines of text for the log. The first line starts with the
 * address and then follows the property table up to FCustDocYN; the second is a fixed choice of
 * further fields. Values pass through one lambda that decides per field whether to mask, and two
 * text functions handle values where only a part is hidden. Those two keep the separators, so the
 * structure of the value can still be read in the log.
 */
#include "control/parameter_log.h"

namespace qs {

std::string MaskUrlUserInfo(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const auto hostStart = scheme + 3;
    const auto hostEnd = url.find_first_of("/?#", hostStart);
    const std::string_view authority = url.substr(
        hostStart, hostEnd == std::string_view::npos ? std::string_view::npos : hostEnd - hostStart);
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, hostStart)) + kLogMask + std::string(url.substr(hostStart + at));
}

std::string MaskOldCaseInfo(std::string_view info) {
    constexpr std::string_view kFieldSep = "@#,";
    std::string out;
    std::size_t recordStart = 0;
    // The comparison includes the end so that a trailing TAB survives: for "a" plus TAB the second
    // round starts at 2, the size, adds an empty record and stops.
    while (recordStart <= info.size()) {
        auto recordEnd = info.find('\t', recordStart);
        if (recordEnd == std::string_view::npos) recordEnd = info.size();
        const std::string_view record = info.substr(recordStart, recordEnd - recordStart);
        std::size_t fieldStart = 0;
        for (int field = 1;; ++field) {
            const auto sep = record.find(kFieldSep, fieldStart);
            const std::string_view value = record.substr(
                fieldStart, sep == std::string_view::npos ? std::string_view::npos : sep - fieldStart);
            // Fields count from 1. "a@#,b@#,c@#,d@#,e@#,f@#,g" becomes
            // "a@#,b@#,c@#,d@#,*****@#,*****@#,g". An empty field stays empty, which lets the log
            // show that the value was missing.
            out += (field == 5 || field == 6) && !value.empty() ? std::string_view(kLogMask) : value;
            if (sep == std::string_view::npos) break;
            out += kFieldSep;
            fieldStart = sep + kFieldSep.size();
        }
        if (recordEnd == info.size()) break;
        out += '\t';
        recordStart = recordEnd + 1;
    }
    return out;
}

std::vector<std::string> ParameterLogLines(const SessionParams& p) {
    // A property without a branch here is logged in plain text, so a new confidential one placed
    // before FCustDocYN in the table needs its own branch. FData and FVerify show the mask even
    // when empty, while FReWrite shows it only when set.
    auto shown = [](const PropertyInfo& info, const SessionParams& params) -> std::string {
        const std::string_view field = info.field;
        if (field == "FData" || field == "FVerify") return kLogMask;
        if (field == "FReWrite") return params.FReWrite.empty() ? std::string() : std::string(kLogMask);
        if (field == "FOldCaseInfo") return MaskOldCaseInfo(params.FOldCaseInfo);
        if (field == "FUrl") return MaskUrlUserInfo(params.FUrl);
        if (info.text) return params.*(info.text);
        return std::to_string(params.*(info.integer));
    };
    std::string line = "FUrl=" + MaskUrlUserInfo(p.FUrl);
    for (const PropertyInfo& info : PropertyTable()) {
        if (std::string_view(info.field) == "FUrl") continue;
        line += "," + std::string(info.field) + "=" + shown(info, p);
        // Tested after the value was appended, so FCustDocYN is the last entry of the line. Later
        // table entries appear only if the second line names them.
        if (std::string_view(info.field) == "FCustDocYN") break;
    }
    return {line, "FImgDPI=" + std::to_string(p.FImgDPI) + ",FScanColor=" + std::to_string(p.FScanColor) +
                      ",FFileSizeLimit=" + std::to_string(p.FFileSizeLimit) +
                      ",FCaseNoLength=" + std::to_string(p.FCaseNoLength) + ",FImgDelete=" + p.FImgDelete +
                      ",FIsExternal=" + p.FIsExternal + ",FWH_category=" + p.FWH_category +
                      ",FCheck_main_form=" + p.FCheck_main_form + ",FMaxUploadSize=" + p.FMaxUploadSize};
}

}  // namespace qs
