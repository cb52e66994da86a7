#include "store/tree_labels.h"

#include <charconv>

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
            out += c;
        }
    }
    return out;
}

std::string TextBeforeFirstDash(std::string_view label) {
    return std::string(label.substr(0, label.find('-')));
}

std::string CaseIDOfCaseLabel(std::string_view label) {
    return std::string(label.substr(0, label.rfind('-')));
}

namespace {

std::string between(std::string_view label, size_t open, size_t close) {
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
    return std::string(label.substr(open + 1, close - open - 1));
}

// Length in bytes of the last UTF-8 character of a non-empty text.
size_t lastCharLength(std::string_view text) {
    size_t n = 1;
    while (n < text.size() && n < 4 && (static_cast<unsigned char>(text[text.size() - n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

}  // namespace

std::string BracedTextLast(std::string_view label) {
    return between(label, label.rfind('{'), label.rfind('}'));
}

std::string BracedTextFirst(std::string_view label) {
    return between(label, label.find('{'), label.find('}'));
}

int CountOfLabel(std::string_view label) {
    const size_t dash = label.rfind('-');
    if (dash == std::string_view::npos) return 0;
    std::string_view tail = label.substr(dash + 1);
    if (tail.empty()) return 0;
    tail.remove_suffix(lastCharLength(tail));
    int n = 0;
    auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), n);
    return (ec == std::errc() && end == tail.data() + tail.size()) ? n : 0;
}

FormLabelParts ParseFormLabel(std::string_view label) {
    if (label.find('{') == std::string_view::npos) return {};
    return {BracedTextLast(label), CountOfLabel(label)};
}

}  // namespace qs
