// Labels of the document tree, as the window shows them:
//
//   root      "<prefix>-共<cases>筆共<pages>頁"
//   case      "<CaseID>-<pages>頁"
//   document  "<name>{<DocFolder>}-<copies>份"
//   form      "<name>{<FormID>}-<pages>頁"
//
// The patterns go through the interface-text lookup before use. Labels are
// for display: the nodes carry their identifiers as fields (TreeNode). Only
// the root's prefix is read back from its label when the totals change.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qs {

inline constexpr char kRootLabelPattern[] = "%s-共%d筆共%d頁";
inline constexpr char kCaseLabelPattern[] = "%s-%d頁";
inline constexpr char kDocLabelPattern[] = "%s{%s}-%d份";
inline constexpr char kFormLabelPattern[] = "%s{%s}-%d頁";

// Image indexes of the tree's image list (3 and 6 are not used).
enum TreeImage : int {
    kImageRoot = 0,
    kImageCase = 1,
    kImageDocument = 2,  // also a case just added by a scan or import, or whose check was reset
    kImageForm = 4,
    kImageCaseAlert = 5,   // unnumbered case or failed check
    kImageCasePassed = 7,  // check passed
    kImageDocFrom = 8,     // document taken from another case
    kImageDocTo = 9,       // document used by another case
};

// The pattern with "%s" and "%d" replaced in order by the values ("%%" is a
// percent sign); a placeholder without a value stays as it is.
using FormatArg = std::variant<std::string, long long>;
std::string FormatText(std::string_view pattern, const std::vector<FormatArg>& args);

// Text before the first "-" (the whole label without one): the root prefix.
std::string TextBeforeFirstDash(std::string_view label);

}  // namespace qs
