/*
 * Drives the assignment of session parameters from one constant table, whose rows tie a name and a
 * DISPID to a conversion and to the struct member that receives the value. Both setters look up a
 * row and pass it to the same assign step, which limits the length, converts the text, stores it
 * and then applies side effects to the session and to the caller's ScanSettings. The lookups
 * return pointers into that static table, or null for no match. The two diagnostic functions turn
 * fields back into text, one by walking the table, the other from a fixed list.
 */
#include "settings/session_params.h"

#include <array>
#include <string>

#include "settings/integer_text.h"
#include "support/text.h"

namespace qs {

namespace {

using P = SessionParams;
using C = PropertyConversion;

// Row for a string member. Just one of the two member pointers is set, and the conversion tells
// which: `text` may be dereferenced only when the conversion is not C::Integer.
constexpr PropertyInfo text(std::string_view name, int dispid, std::string_view field, C conv,
                            std::string P::*member) {
    return {name, dispid, field, conv, member, nullptr, 0};
}
constexpr PropertyInfo integer(std::string_view name, int dispid, std::string_view field, int P::*member,
                               int emptyValue) {
    return {name, dispid, field, C::Integer, nullptr, member, emptyValue};
}

// Row order matters: PropertiesDiagnosticText stops at the first Integer row. Keep the array size
// equal to the number of rows, since a size too large still compiles and leaves a row with null
// member pointers.
const std::array<PropertyInfo, 31> kProperties = {{
    text("url", 228, "FUrl", C::AsGiven, &P::FUrl),
    text("caseid", 229, "FCaseID", C::AsGiven, &P::FCaseID),
    text("mode", 230, "FMode", C::Upper, &P::FMode),
    text("work_no", 231, "FWork_no", C::AsGiven, &P::FWork_no),
    text("userid", 232, "FUserID", C::AsGiven, &P::FUserID),
    text("username", 233, "FUserName", C::AsGiven, &P::FUserName),
    text("userunit", 234, "FUserUnit", C::AsGiven, &P::FUserUnit),
    text("data", 235, "FData", C::AsGiven, &P::FData),
    text("verify", 236, "FVerify", C::AsGiven, &P::FVerify),
    text("rewrite", 237, "FReWrite", C::AsGiven, &P::FReWrite),
    text("modename", 238, "FModeName", C::AsGiven, &P::FModeName),
    text("language", 239, "FLanguage", C::Language, &P::FLanguage),
    text("loandoc_value", 240, "FLoanDoc_Value", C::AsGiven, &P::FLoanDoc_Value),
    text("loandoc_enable", 241, "FLoanDoc_Enable", C::AsGiven, &P::FLoanDoc_Enable),
    text("useproxy", 242, "FUseProxy", C::Upper, &P::FUseProxy),
    text("c_docnolist", 243, "FC_DocNoList", C::AsGiven, &P::FC_DocNoList),
    text("c_docnamelist", 244, "FC_DocNameList", C::AsGiven, &P::FC_DocNameList),
    text("fixfilelist", 245, "FFixFileList", C::AsGiven, &P::FFixFileList),
    text("is_in_wh", 246, "FIs_In_Wh", C::Upper, &P::FIs_In_Wh),
    text("oldcaseinfo", 247, "FOldCaseInfo", C::AsGiven, &P::FOldCaseInfo),
    text("printyn", 248, "FPrintyn", C::Upper, &P::FPrintyn),
    text("is_oldcase", 249, "FIs_OldCase", C::Upper, &P::FIs_OldCase),
    text("custdocyn", 250, "FCustDocYN", C::Upper, &P::FCustDocYN),
    integer("scancolor", 251, "FScanColor", &P::FScanColor, 0),
    integer("imgdpi", 252, "FImgDPI", &P::FImgDPI, 300),
    integer("filesizelimit", 253, "FFileSizeLimit", &P::FFileSizeLimit, 5120),
    integer("casenolength", 254, "FCaseNoLength", &P::FCaseNoLength, 0),
    text("imgdelete", 255, "FImgDelete", C::AsGiven, &P::FImgDelete),
    text("isExternal", 256, "FIsExternal", C::AsGiven, &P::FIsExternal),
    text("check_main_form", 257, "FCheck_main_form", C::AsGiven, &P::FCheck_main_form),
    text("WH_CATEGORY", 258, "FWH_category", C::AsGiven, &P::FWH_category),
}};

// The stored values are codes and switches, so case conversion is ASCII only
// (other characters, e.g. Chinese, pass through untouched).
std::string converted(std::string_view text, C conversion) {
    std::string s(text);
    switch (conversion) {
        case C::Upper:
            for (char& c : s) c = AsciiUpper(c);
            break;
        case C::Lower:
        case C::Language:
            for (char& c : s) c = AsciiLower(c);
            // Compared after lowering, so "zh-TW" and "ZH-TW" both become "zh_tw"; other tags keep
            // their hyphen, as "en-US" becomes "en-us".
            if (conversion == C::Language && s == "zh-tw") s = "zh_tw";
            break;
        default:
            break;
    }
    return s;
}

// The integer an assignment stores, or nullopt when the text is no whole number.
std::optional<int> integerValue(const PropertyInfo& info, std::string_view text) {
    // Empty text is settled before parsing: it means the row's default, 300 for imgdpi, and is not
    // an error.
    if (text.empty()) return info.emptyValue;
    return ParseIntegerText(text);
}

PropertyResult unknownProperty(std::string_view name) {
    return PropertyResult::Failure("unknown property \"" + std::string(name) + "\"");
}

// Side effects are recognised by comparing member pointers, not names, so renaming a row does not
// detach its effect.
PropertyResult assign(SessionParams& p, const PropertyInfo& info, std::string_view text, ScanSettings& scan) {
    // Counted in bytes, and exactly 1048576 still passes. Because this precedes the integer
    // branch, an overlong filesizelimit leaves its field alone instead of setting it to 0.
    if (text.size() > kMaxPropertyBytes)
        return PropertyResult::Failure(std::string(info.name) + ": a value of " +
                                       std::to_string(text.size()) + " bytes is longer than the limit of " +
                                       std::to_string(kMaxPropertyBytes) + " bytes");
    if (info.conversion == C::Integer) {
        std::optional<int> value = integerValue(info, text);
        if (!value) {
            // The field keeps its value, except the file-size limit, which the
            // failed conversion leaves at 0.
            if (info.integer == &P::FFileSizeLimit) p.FFileSizeLimit = 0;
            return PropertyResult::Failure(std::string(info.name) + ": " + NotAnIntegerMessage(text));
        }
        // Reached only with a parsed value, so a bad text never touches the scan settings. An
        // empty casenolength stores 0 and also replaces the initial FCaseIDLen of 16 with 0.
        p.*info.integer = *value;
        if (info.integer == &P::FScanColor) scan.ImageType = ImageTypeForScanColor(*value);
        if (info.integer == &P::FImgDPI) scan.DPI = *value;
        if (info.integer == &P::FCaseNoLength) p.FCaseIDLen = *value;
        return PropertyResult::Success();
    }

    std::string value = converted(text, info.conversion);
    p.*info.text = value;
    // The converted value is tested, so "y" counts as "Y" here. No branch resets the flag, so a
    // later "N" changes only FUseProxy.
    if (info.text == &P::FUseProxy && value == "Y") p.ProxyInUse = true;
    // This property is stored as given, so a lower-case "y" or "i" sets neither flag.
    if (info.text == &P::FLoanDoc_Enable) {
        if (value == "Y") p.CreditChoiceEnabled = true;
        if (value == "I") p.CreditChoiceHidden = true;
    }
    // Runs after the store so that the callback sees the new FLanguage. The test is needed because
    // calling an empty std::function throws.
    if (info.text == &P::FLanguage && p.OnLanguageChanged) p.OnLanguageChanged();
    return PropertyResult::Success();
}

const char kSeparator[] = "\n\r";

void addEntry(std::string& out, std::string_view field, std::string_view value) {
    // An entry always writes at least its "=", so `out` is empty only before the first one, even
    // when values are empty.
    if (!out.empty()) out += kSeparator;
    out += field;
    out += '=';
    out += value;
}

}  // namespace

std::span<const PropertyInfo> PropertyTable() {
    return kProperties;
}

const PropertyInfo* FindProperty(std::string_view name) {
    for (const PropertyInfo& info : kProperties)
        if (EqualsIgnoringAsciiCase(info.name, name)) return &info;
    return nullptr;
}

const PropertyInfo* FindPropertyByDispid(int dispid) {
    for (const PropertyInfo& info : kProperties)
        if (info.dispid == dispid) return &info;
    return nullptr;
}

PropertyResult CheckProperty(std::string_view name, std::string_view text) {
    const PropertyInfo* info = FindProperty(name);
    if (!info) return unknownProperty(name);
    // Shares integerValue with assign, so empty text passes for integer rows; a failure here does
    // not reset the file-size limit.
    if (info->conversion == C::Integer && !integerValue(*info, text))
        return PropertyResult::Failure(std::string(info->name) + ": " + NotAnIntegerMessage(text));
    return PropertyResult::Success();
}

PropertyResult SessionParams::SetProperty(std::string_view name, std::string_view text, ScanSettings& scan) {
    const PropertyInfo* info = FindProperty(name);
    if (!info) return unknownProperty(name);
    return assign(*this, *info, text, scan);
}

PropertyResult SessionParams::SetPropertyByDispid(int dispid, std::string_view text, ScanSettings& scan) {
    const PropertyInfo* info = FindPropertyByDispid(dispid);
    if (!info) return PropertyResult::Failure("unknown property DISPID " + std::to_string(dispid));
    return assign(*this, *info, text, scan);
}

// The name is not looked up, so an unknown one also gives empty text rather than an error.
std::string SessionParams::GetProperty(std::string_view) const {
    return {};
}

std::string PropertiesDiagnosticText(const SessionParams& p) {
    std::string out;
    for (const PropertyInfo& info : kProperties) {
        // Stopping also protects the dereference below, as an Integer row has a null text pointer.
        // The text rows after casenolength are left to SettingsDiagnosticText.
        if (info.conversion == C::Integer) break;  // the text block ends before scancolor
        // The mask has a fixed length, so it shows neither how long a credential is nor whether it
        // is set.
        bool secret = info.text == &P::FData || info.text == &P::FVerify;
        addEntry(out, info.field, secret ? std::string_view("*****") : std::string_view(p.*info.text));
    }
    return out;
}

// Written by hand because FMaxUploadSize has no row in the table and the order differs from DISPID
// order.
std::string SettingsDiagnosticText(const SessionParams& p) {
    std::string out;
    addEntry(out, "FImgDPI", std::to_string(p.FImgDPI));
    addEntry(out, "FScanColor", std::to_string(p.FScanColor));
    addEntry(out, "FFileSizeLimit", std::to_string(p.FFileSizeLimit));
    addEntry(out, "FCaseNoLength", std::to_string(p.FCaseNoLength));
    addEntry(out, "FImgDelete", p.FImgDelete);
    addEntry(out, "FIsExternal", p.FIsExternal);
    addEntry(out, "FWH_category", p.FWH_category);
    addEntry(out, "FCheck_main_form", p.FCheck_main_form);
    addEntry(out, "FMaxUploadSize", p.FMaxUploadSize);
    return out;
}

}  // namespace qs
