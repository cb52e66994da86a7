// The session parameters: the text properties the hosting page assigns
// (DISPIDs 228-258), held as F-fields, plus the session values the control
// keeps for its whole life. Assigning a property goes through SetProperty,
// which applies the property's conversion and its side effects; reading a
// property always gives an empty text.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "settings/scan_settings.h"

namespace qs {

// Outcome of a property assignment: success, or the error text the page gets.
struct PropertyResult {
    bool ok = true;
    std::string error;

    static PropertyResult Success() { return {}; }
    static PropertyResult Failure(std::string message) { return {false, std::move(message)}; }
    explicit operator bool() const { return ok; }
};

struct SessionParams {
    // Text properties, in DISPID order.
    std::string FUrl;              // 228 url
    std::string FCaseID;           // 229 caseid
    std::string FMode;             // 230 mode (upper case)
    std::string FWork_no;          // 231 work_no
    std::string FUserID;           // 232 userid
    std::string FUserName;         // 233 username
    std::string FUserUnit;         // 234 userunit
    std::string FData;             // 235 data (credential, never shown)
    std::string FVerify;           // 236 verify (credential, never shown)
    std::string FReWrite;          // 237 rewrite
    std::string FModeName;         // 238 modename
    std::string FLanguage;         // 239 language (lower case, "zh-tw" stored as "zh_tw")
    std::string FLoanDoc_Value;    // 240 loandoc_value
    std::string FLoanDoc_Enable;   // 241 loandoc_enable
    std::string FUseProxy;         // 242 useproxy (upper case)
    std::string FC_DocNoList;      // 243 c_docnolist (TAB-separated)
    std::string FC_DocNameList;    // 244 c_docnamelist (TAB-separated)
    std::string FFixFileList;      // 245 fixfilelist
    std::string FIs_In_Wh;         // 246 is_in_wh (upper case)
    std::string FOldCaseInfo;      // 247 oldcaseinfo
    std::string FPrintyn;          // 248 printyn (upper case)
    std::string FIs_OldCase;       // 249 is_oldcase (upper case)
    std::string FCustDocYN;        // 250 custdocyn (upper case)
    int FScanColor = 0;            // 251 scancolor; empty text gives 0
    int FImgDPI = 0;               // 252 imgdpi; empty text gives 300
    int FFileSizeLimit = 0;        // 253 filesizelimit (KB); empty text gives 5120
    int FCaseNoLength = 0;         // 254 casenolength; empty text gives 0
    std::string FImgDelete;        // 255 imgdelete
    std::string FIsExternal;       // 256 isExternal
    std::string FCheck_main_form;  // 257 check_main_form
    std::string FWH_category;      // 258 WH_CATEGORY

    // Session values.
    int FCaseIDLen = 16;                // effective case-number length; casenolength replaces it
    int FormIDLen = 15;                 // length of a form identifier
    std::string FMaxUploadSize = "10";  // upload limit in MB; the work parameter MAX_UPLOAD_SIZE replaces it
    std::string FErrMsg;                // error text of the last failed server exchange
    bool FLoaded = false;               // reference data loaded by the start-up
    std::string FAppDataDir;            // per-user program data folder, ends with "/"

    // Effects of assignments that outlive the value assigned.
    bool ProxyInUse = false;           // latched on by useproxy "Y", never switched off again
    bool CreditChoiceEnabled = false;  // loandoc_enable "Y": the new-credit-volume choice is enabled
    bool CreditChoiceHidden = false;   // loandoc_enable "I": the choice and its panel are hidden
    // Called after every language assignment; the start-up installs it once the
    // language file is present, so that the interface texts are applied again.
    std::function<void()> OnLanguageChanged;

    // Stores `text` into the property's field (name matched without regard to
    // case). `scan` receives the effects of scancolor and imgdpi.
    PropertyResult SetProperty(std::string_view name, std::string_view text, ScanSettings& scan);
    PropertyResult SetPropertyByDispid(int dispid, std::string_view text, ScanSettings& scan);
    // Always an empty text: the properties are write-only for the page.
    std::string GetProperty(std::string_view name) const;
};

// How an assigned text is stored.
enum class PropertyConversion { AsGiven, Upper, Lower, Language, Integer };

struct PropertyInfo {
    std::string_view name;  // as the page writes it, e.g. "isExternal"
    int dispid;
    std::string_view field;  // e.g. "FIsExternal"
    PropertyConversion conversion;
    std::string SessionParams::*text;  // text fields
    int SessionParams::*integer;       // integer fields
    int emptyValue;                    // integer value of an empty text
};

// The longest value a property takes: the longest real one, FOldCaseInfo,
// lists some tens of old cases of a few hundred bytes each. A longer value is
// refused (the field keeps its value) before anything is made of it.
inline constexpr std::size_t kMaxPropertyBytes = std::size_t{1} << 20;

// The thirty-one properties in DISPID order (228..258).
std::span<const PropertyInfo> PropertyTable();
const PropertyInfo* FindProperty(std::string_view name);  // without regard to case
const PropertyInfo* FindPropertyByDispid(int dispid);

// Whether SetProperty would accept the assignment, without changing anything.
PropertyResult CheckProperty(std::string_view name, std::string_view text);

// The two diagnostic message-box texts: "Field=value" entries joined with
// "\n\r"; the credentials FData and FVerify appear as "*****".
std::string PropertiesDiagnosticText(const SessionParams& params);
std::string SettingsDiagnosticText(const SessionParams& params);

}  // namespace qs
