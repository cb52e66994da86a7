/*
 * Takes page, form and folder names apart by position and separator, and puts page names together.
 * The page functions first drop any path, so an underscore or dot in a folder name cannot be
 * mistaken for a separator.
 */
#include "store/page_name.h"

#include "settings/integer_text.h"
#include "settings/scan_mode.h"
#include "support/string_utils.h"

namespace qs {

namespace {

std::string_view fileNameOf(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string FormIDOfPage(std::string_view pageName) {
    std::string_view name = fileNameOf(pageName);
    size_t underscore = name.find('_');
    if (underscore == std::string_view::npos) return {};
    size_t dot = name.find('.', underscore + 1);
    // Without a dot the count stays npos and the rest of the name is taken. "003_AB.tif" gives
    // "AB": underscore at 3, dot at 6, two characters from 4.
    return std::string(
        name.substr(underscore + 1, dot == std::string_view::npos ? dot : dot - underscore - 1));
}

std::optional<int> PageNoOfPage(std::string_view pageName) {
    std::string_view name = fileNameOf(pageName);
    size_t end = name.find('_');
    if (end == std::string_view::npos) end = name.find('.');
    std::string_view digits = name.substr(0, end);
    // Digits alone pass, so "012.tif" gives 12, while ".tif" and "-1.tif" give nullopt.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return ParseIntegerText(digits);
}

std::string PageNameSuffix(std::string_view pageName) {
    std::string_view name = fileNameOf(pageName);
    size_t start = name.find('_');
    if (start == std::string_view::npos) start = name.find('.');
    return start == std::string_view::npos ? std::string() : std::string(name.substr(start));
}

std::string MakePageName(int pageNo, std::string_view formId, std::string_view extension) {
    std::string name = ZeroPad(pageNo, 3);
    if (!formId.empty()) {
        name += '_';
        name += formId;
    }
    name += extension;
    return name;
}

std::string FormPageKind(std::string_view formId) {
    // substr throws when its start lies past the end, so the length is tested first. A
    // nine-character FormID gives one character.
    return formId.size() > 8 ? std::string(formId.substr(8, 2)) : std::string();
}

std::string FormVersion(std::string_view formId) {
    return formId.size() > 10 ? std::string(formId.substr(10, 5)) : std::string();
}

std::string DocNoOfForm(std::string_view formId, const FormDocLookup& lookup) {
    // Calling an empty std::function throws, and the default argument is one.
    if (lookup) {
        if (std::optional<std::string> docNo = lookup(formId)) return *docNo;
    }
    return std::string(formId.substr(0, 8));
}

std::string BaseDocNo(std::string_view docFolder) {
    if (IsAttachFolder(docFolder)) return std::string(docFolder);
    // Without "(" find returns npos and the whole name is kept; "AB(2)" gives "AB".
    return std::string(docFolder.substr(0, docFolder.find('(')));
}

}  // namespace qs
