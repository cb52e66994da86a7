// Names of pages, forms and document folders.
//
// A page file is NNN + "_" + FormID + extension, or NNN + extension when the
// page has no form; NNN is its 1-based position in the folder's page list,
// three digits at least. A FormID has fifteen characters: DocNo (1-8), page
// kind (9-10, "01" for the first page of a document), version (11-15).
// A document folder is a DocNo, DocNo + "(n)" for copy n, a custom document
// ("ZZZZZnnn"/"YYYYYnnn"), or an attachment folder ("Attach", "S_Attach").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qs {

// The text between the first "_" and the following "." of the file name (any
// path removed); empty when there is no "_".
std::string FormIDOfPage(std::string_view pageName);
// The number before the first "_" (before the first "." without "_");
// nullopt when that is not a whole number.
std::optional<int> PageNoOfPage(std::string_view pageName);
// The name from the first "_" to its end (from the first "." without "_").
std::string PageNameSuffix(std::string_view pageName);
// NNN (zero-padded to three digits) + "_" + FormID when there is one + extension.
std::string MakePageName(int pageNo, std::string_view formId, std::string_view extension);

std::string FormPageKind(std::string_view formId);  // characters 9-10
std::string FormVersion(std::string_view formId);   // characters 11-15

// T1.FORM_ID → T1.DOC_NO look-up of the reference tables; nullopt when the
// form is not listed.
using FormDocLookup = std::function<std::optional<std::string>(std::string_view formId)>;
// The DocNo of a form: the look-up's answer, else the first eight characters.
std::string DocNoOfForm(std::string_view formId, const FormDocLookup& lookup = {});

// The document of a folder name: "Attach"/"S_Attach" as they are, otherwise
// the part before the first "(".
std::string BaseDocNo(std::string_view docFolder);

}  // namespace qs
