/*
 * Fills label patterns from a list of typed values, and cuts a label back to the text before its
 * first dash.
 */
#include "store/tree_labels.h"

namespace qs {

std::string FormatText(std::string_view pattern, const std::vector<FormatArg>& args) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const char kind = pattern[i + 1];
        if (kind == '%') {
            out += '%';
            ++i;
        } else if ((kind == 's' || kind == 'd') && next < args.size()) {
            const FormatArg& a = args[next++];
            if (const std::string* s = std::get_if<std::string>(&a))
                out += *s;
            else
                out += std::to_string(std::get<long long>(a));
            ++i;
        } else {
            // Only the percent sign goes out here. The character after it follows as plain text on
            // the next round, so "%s" without a value survives whole.
            out += c;
        }
    }
    return out;
}

std::string TextBeforeFirstDash(std::string_view label) {
    return std::string(label.substr(0, label.find('-')));
}

}  // namespace qs
