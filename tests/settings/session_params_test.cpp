/*
 * Checks how SessionParams takes values by name or by DISPID, converts them, and passes derived
 * ones on to ScanSettings or to its own flags. Two tables drive most of it: kTextProperties for
 * properties stored as text, and step sequences for the integer ones, where the state left by one
 * step matters to the next. The remaining tests cover the starting values, the integer parser, the
 * language hook, the two switches with memory, and the diagnostic texts. A property added to the
 * class has to be added to the tables and expected texts here as well.
 */
#include "settings/session_params.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "settings/integer_text.h"

namespace qs {
namespace {

// How an assigned text is changed before it is stored: not at all, to upper case, or by the
// language rule, which lowers the case and rewrites "zh-tw" to "zh_tw".
enum class Conv { AsGiven, Upper, Language };

struct TextProperty {
    const char* name;
    int dispid;
    // Gives access to the field itself, so one loop can check members that have nothing in common
    // but their type.
    std::function<std::string&(SessionParams&)> field;
    Conv conv;
};

// The explicit return type matters: without it the lambda would return a copy of the string, not a
// reference to the member.
#define FIELD(f) [](SessionParams& p) -> std::string& { return p.f; }

// The text properties as the page knows them: name, DISPID, field, conversion.
const std::vector<TextProperty> kTextProperties = {
    {"url", 228, FIELD(FUrl), Conv::AsGiven},
    {"caseid", 229, FIELD(FCaseID), Conv::AsGiven},
    {"mode", 230, FIELD(FMode), Conv::Upper},
    {"work_no", 231, FIELD(FWork_no), Conv::AsGiven},
    {"userid", 232, FIELD(FUserID), Conv::AsGiven},
    {"username", 233, FIELD(FUserName), Conv::AsGiven},
    {"userunit", 234, FIELD(FUserUnit), Conv::AsGiven},
    {"data", 235, FIELD(FData), Conv::AsGiven},
    {"verify", 236, FIELD(FVerify), Conv::AsGiven},
    {"rewrite", 237, FIELD(FReWrite), Conv::AsGiven},
    {"modename", 238, FIELD(FModeName), Conv::AsGiven},
    {"language", 239, FIELD(FLanguage), Conv::Language},
    {"loandoc_value", 240, FIELD(FLoanDoc_Value), Conv::AsGiven},
    {"loandoc_enable", 241, FIELD(FLoanDoc_Enable), Conv::AsGiven},
    {"useproxy", 242, FIELD(FUseProxy), Conv::Upper},
    {"c_docnolist", 243, FIELD(FC_DocNoList), Conv::AsGiven},
    {"c_docnamelist", 244, FIELD(FC_DocNameList), Conv::AsGiven},
    {"fixfilelist", 245, FIELD(FFixFileList), Conv::AsGiven},
    {"is_in_wh", 246, FIELD(FIs_In_Wh), Conv::Upper},
    {"oldcaseinfo", 247, FIELD(FOldCaseInfo), Conv::AsGiven},
    {"printyn", 248, FIELD(FPrintyn), Conv::Upper},
    {"is_oldcase", 249, FIELD(FIs_OldCase), Conv::Upper},
    {"custdocyn", 250, FIELD(FCustDocYN), Conv::Upper},
    {"imgdelete", 255, FIELD(FImgDelete), Conv::AsGiven},
    {"isExternal", 256, FIELD(FIsExternal), Conv::AsGiven},
    {"check_main_form", 257, FIELD(FCheck_main_form), Conv::AsGiven},
    {"WH_CATEGORY", 258, FIELD(FWH_category), Conv::AsGiven},
};

// The sample text mixes both cases, a blank, Chinese characters and a hyphen, so one assignment
// shows what a conversion touches. Under Language the hyphen stays, because the text as a whole is
// not "zh-tw".
std::string expectedStored(Conv conv) {
    // The assigned text is "Ab 案件-zh"; case conversion touches ASCII letters only.
    switch (conv) {
        case Conv::Upper:
            return "AB 案件-ZH";
        case Conv::Language:
            return "ab 案件-zh";
        default:
            return "Ab 案件-zh";
    }
}

std::string upperAscii(std::string s) {
    // Compares bytes in the ASCII range and ignores the locale, so the bytes of multi-byte
    // characters pass through unchanged.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

TEST(SessionParams, EveryTextPropertyByNameInAnyCaseAndByDispid) {
    // The 27 text properties in the table above plus the four integer ones, imgdpi, scancolor,
    // filesizelimit and casenolength, make 31. A new property fails here until the tables are
    // extended.
    ASSERT_EQ(PropertyTable().size(), 31u);
    for (const TextProperty& prop : kTextProperties) {
        SCOPED_TRACE(prop.name);
        // Each name is tried as spelled in the table and in capitals, with fresh objects, so the
        // second pass cannot succeed on the value left by the first.
        for (const std::string& name : {std::string(prop.name), upperAscii(prop.name)}) {
            SessionParams p;
            ScanSettings scan;
            ASSERT_TRUE(p.SetProperty(name, "Ab 案件-zh", scan));
            EXPECT_EQ(prop.field(p), expectedStored(prop.conv));
            // Reading back gives an empty text even though the field was set just before: these
            // properties can be assigned but do not reveal their value.
            EXPECT_EQ(p.GetProperty(name), "");
        }
        SessionParams p;
        ScanSettings scan;
        ASSERT_TRUE(p.SetPropertyByDispid(prop.dispid, "Ab 案件-zh", scan));
        EXPECT_EQ(prop.field(p), expectedStored(prop.conv));
        const PropertyInfo* info = FindPropertyByDispid(prop.dispid);
        ASSERT_NE(info, nullptr);
        // Lookup by number returns the spelling of the table, including mixed case as in
        // "isExternal".
        EXPECT_EQ(info->name, prop.name);
    }
}

// Values before any assignment. They differ from what assigning an empty text gives: FCaseIDLen
// starts at 16, but an empty casenolength sets it to 0.
TEST(SessionParams, InitialValues) {
    SessionParams p;
    ScanSettings scan;
    EXPECT_EQ(p.FCaseIDLen, 16);
    EXPECT_EQ(p.FormIDLen, 15);
    EXPECT_EQ(p.FCaseNoLength, 0);
    EXPECT_EQ(p.FMaxUploadSize, "10");
    EXPECT_FALSE(p.FLoaded);
    EXPECT_EQ(scan.DPI, 300);
    EXPECT_EQ(scan.ImageType, 0);
    EXPECT_EQ(scan.PageExt, ".tif");
}

TEST(SessionParams, UnknownPropertiesAreRefusedClearly) {
    SessionParams p;
    ScanSettings scan;
    PropertyResult r = p.SetProperty("colour", "1", scan);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error, "unknown property \"colour\"");
    // 227 and 259 lie directly below and above the numbers in use, 228 to 258.
    EXPECT_FALSE(p.SetPropertyByDispid(227, "x", scan));
    EXPECT_FALSE(p.SetPropertyByDispid(259, "x", scan));
    EXPECT_FALSE(p.SetProperty("", "x", scan));
}

// One assignment sequence and the state after each step.
struct IntegerStep {
    const char* name;
    const char* text;
    bool ok;
    int field;    // value of the property's field afterwards
    int derived;  // DPI, ImageType or FCaseIDLen afterwards (-1: not checked)
};

// Expects the name in lower case. The last return serves casenolength, and would also catch a name
// missing from the list above it.
int fieldOf(const SessionParams& p, const std::string& name) {
    if (name == "imgdpi") return p.FImgDPI;
    if (name == "scancolor") return p.FScanColor;
    if (name == "filesizelimit") return p.FFileSizeLimit;
    return p.FCaseNoLength;
}

int derivedOf(const SessionParams& p, const ScanSettings& s, const std::string& name) {
    if (name == "imgdpi") return s.DPI;
    if (name == "scancolor") return s.ImageType;
    if (name == "casenolength") return p.FCaseIDLen;
    // filesizelimit sets no second value, so its steps carry -1 and the comparison is skipped.
    return -1;
}

// After a failed conversion imgdpi and casenolength keep their previous number, while
// filesizelimit drops from 800 to 0. An empty text is no failure: it assigns the default, 300 for
// imgdpi, 5120 for filesizelimit and 0 for the other two.
TEST(SessionParams, IntegerPropertiesConvertOnceWithDefaultsAndFailures) {
    // The last column follows the derived value. For scancolor, 1 gives image type 2, 2 gives 5,
    // and other numbers such as 7 give 0 while the field still stores 7. casenolength 12 is copied
    // to FCaseIDLen. "$C8" is hexadecimal, 12 * 16 + 8 = 200. " 150" is accepted, but "150 " fails
    // and leaves 150 in place.
    const std::vector<std::vector<IntegerStep>> sequences = {
        {{"imgdpi", "", true, 300, 300},
         {"imgdpi", "200", true, 200, 200},
         {"imgdpi", "abc", false, 200, 200}},
        {{"scancolor", "1", true, 1, 2},
         {"scancolor", "2", true, 2, 5},
         {"scancolor", "7", true, 7, 0},
         {"scancolor", "2", true, 2, 5},
         {"scancolor", "", true, 0, 0},
         {"scancolor", "grey", false, 0, 0}},
        {{"filesizelimit", "", true, 5120, -1},
         {"filesizelimit", "800", true, 800, -1},
         {"filesizelimit", "abc", false, 0, -1}},
        {{"casenolength", "", true, 0, 0}},
        {{"casenolength", "12", true, 12, 12}, {"casenolength", "12x", false, 12, 12}},
        {{"IMGDPI", "$C8", true, 200, 200},
         {"ImgDpi", " 150", true, 150, 150},
         {"imgdpi", "150 ", false, 150, 150}},
    };
    for (const auto& seq : sequences) {
        // One pair of objects serves the whole sequence, because a failing step is judged by what
        // the step before it left.
        SessionParams p;
        ScanSettings scan;
        int step = 0;
        for (const IntegerStep& s : seq) {
            SCOPED_TRACE(std::string(s.name) + " step " + std::to_string(step++) + " \"" + s.text + "\"");
            PropertyResult r = p.SetProperty(s.name, s.text, scan);
            EXPECT_EQ(r.ok, s.ok) << r.error;
            if (!s.ok) {
                EXPECT_NE(r.error.find("'" + std::string(s.text) + "' is not a valid integer value"),
                          std::string::npos);
            }
            // Names in the steps may be in any case, but fieldOf and derivedOf compare lower-case
            // ones. The cast to unsigned char keeps tolower defined for negative char values.
            std::string lower = s.name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(fieldOf(p, lower), s.field);
            if (s.derived >= 0) {
                EXPECT_EQ(derivedOf(p, scan, lower), s.derived);
            }
        }
    }
    // Not assigning casenolength at all leaves the length at 16, unlike the empty assignment in
    // the sequences above.
    SessionParams never;
    EXPECT_EQ(never.FCaseNoLength, 0);
    EXPECT_EQ(never.FCaseIDLen, 16);
}

TEST(SessionParams, IntegerTextReadsLikeThePlatformConversion) {
    struct Case {
        const char* text;
        // std::nullopt stands for a text that is not an integer, which keeps it apart from a valid
        // 0.
        std::optional<int> value;
    };
    // An optional sign comes first, then an optional hexadecimal prefix, "$", "x" or "0x", then at
    // least one digit: "-$10" is -16, while "-", "$" and "0x" alone are refused. Blanks may lead
    // but not follow, and a tab is not a blank. The limits are those of 32 bits. The lowest value
    // is written as a subtraction because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {"12", 12},
        {"-5", -5},
        {"+7", 7},
        {"  42", 42},
        {"0", 0},
        {"007", 7},
        {"$1F", 31},
        {"0x10", 16},
        {"X1f", 31},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"", std::nullopt},
        {"42 ", std::nullopt},
        {"\t4", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"2147483648", std::nullopt},
        {"99999999999", std::nullopt},
        {"1e3", std::nullopt},
        {"1.0", std::nullopt},
        {"$G", std::nullopt},
        {"１２", std::nullopt},  // full-width digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIntegerText(c.text), c.value);
    }
}

TEST(SessionParams, LanguageIsLowerCaseWithZhTwUnderscoredAndReappliesTexts) {
    SessionParams p;
    ScanSettings scan;
    // Counts calls of the hook that is installed further down.
    int applied = 0;
    // OnLanguageChanged is still empty here, so the assignment must work without calling it.
    ASSERT_TRUE(p.SetProperty("language", "ZH-TW", scan));
    EXPECT_EQ(p.FLanguage, "zh_tw");
    EXPECT_EQ(applied, 0);  // no hook yet: the start-up has not run

    p.OnLanguageChanged = [&] { ++applied; };
    ASSERT_TRUE(p.SetProperty("LANGUAGE", "En", scan));
    EXPECT_EQ(p.FLanguage, "en");
    ASSERT_TRUE(p.SetProperty("language", "zh-TW-x", scan));
    EXPECT_EQ(p.FLanguage, "zh-tw-x");  // only the whole code is rewritten
    // One call each for "En" and "zh-TW-x"; the assignment made before the hook was set is not
    // made up for later.
    EXPECT_EQ(applied, 2);
}

TEST(SessionParams, ProxySwitchStaysOnOnceSet) {
    SessionParams p;
    ScanSettings scan;
    ASSERT_TRUE(p.SetProperty("useproxy", "n", scan));
    EXPECT_FALSE(p.ProxyInUse);
    // The lower-case "y" works because the value is converted to upper case before it is looked
    // at.
    ASSERT_TRUE(p.SetProperty("useproxy", "y", scan));
    EXPECT_EQ(p.FUseProxy, "Y");
    EXPECT_TRUE(p.ProxyInUse);
    // Field and flag part here: the field follows the last assignment, the flag remembers that "Y"
    // was given once.
    ASSERT_TRUE(p.SetProperty("useproxy", "N", scan));
    EXPECT_EQ(p.FUseProxy, "N");
    EXPECT_TRUE(p.ProxyInUse);
}

TEST(SessionParams, LoanDocEnableDrivesTheCreditChoice) {
    struct Case {
        // Assigned one after another to the same object, so a case can show what a later value
        // does to the flags set by an earlier one.
        std::vector<const char*> texts;
        bool enabled, hidden;
    };
    // "Y" sets the enabled flag and "I" the hidden one. "N" stores its text but leaves both flags,
    // so {"Y", "N"} ends enabled with the field reading "N".
    const Case cases[] = {
        {{"N"}, false, false},     {{"Y"}, true, false},
        {{"I"}, false, true},      {{"Y", "N"}, true, false},  // other values change nothing
        {{"I", "N"}, false, true}, {{"y"}, false, false},      // stored as given, compared exactly
    };
    for (const Case& c : cases) {
        SessionParams p;
        ScanSettings scan;
        for (const char* t : c.texts) ASSERT_TRUE(p.SetProperty("loandoc_enable", t, scan));
        EXPECT_EQ(p.CreditChoiceEnabled, c.enabled) << c.texts.back();
        EXPECT_EQ(p.CreditChoiceHidden, c.hidden) << c.texts.back();
        EXPECT_EQ(p.FLoanDoc_Enable, c.texts.back());
    }
}

TEST(SessionParams, DiagnosticTextsListFieldsInOrderAndHideCredentials) {
    SessionParams p;
    ScanSettings scan;
    // Each property receives its own name as value, so a field filled from the wrong property
    // shows up at once in the expected text. Those converted to upper case appear in capitals, for
    // example FMode=MODE.
    for (const TextProperty& prop : kTextProperties) ASSERT_TRUE(p.SetProperty(prop.name, prop.name, scan));
    ASSERT_TRUE(p.SetProperty("imgdpi", "200", scan));
    ASSERT_TRUE(p.SetProperty("scancolor", "2", scan));
    ASSERT_TRUE(p.SetProperty("filesizelimit", "", scan));
    ASSERT_TRUE(p.SetProperty("casenolength", "12", scan));

    // Entries are separated by "\n\r", line feed first, with none after the last. FData and
    // FVerify appear as five asterisks in place of the assigned "data" and "verify".
    EXPECT_EQ(PropertiesDiagnosticText(p),
              "FUrl=url\n\rFCaseID=caseid\n\rFMode=MODE\n\rFWork_no=work_no\n\rFUserID=userid\n\r"
              "FUserName=username\n\rFUserUnit=userunit\n\rFData=*****\n\rFVerify=*****\n\r"
              "FReWrite=rewrite\n\rFModeName=modename\n\rFLanguage=language\n\r"
              "FLoanDoc_Value=loandoc_value\n\rFLoanDoc_Enable=loandoc_enable\n\rFUseProxy=USEPROXY\n\r"
              "FC_DocNoList=c_docnolist\n\rFC_DocNameList=c_docnamelist\n\rFFixFileList=fixfilelist\n\r"
              "FIs_In_Wh=IS_IN_WH\n\rFOldCaseInfo=oldcaseinfo\n\rFPrintyn=PRINTYN\n\r"
              "FIs_OldCase=IS_OLDCASE\n\rFCustDocYN=CUSTDOCYN");
    // The empty filesizelimit shows as its default 5120, and FMaxUploadSize, which this test does
    // not assign, as its initial 10. FWH_category comes before FCheck_main_form, the reverse of
    // their DISPID order, so the order cannot be derived from the numbers.
    EXPECT_EQ(SettingsDiagnosticText(p),
              "FImgDPI=200\n\rFScanColor=2\n\rFFileSizeLimit=5120\n\rFCaseNoLength=12\n\r"
              "FImgDelete=imgdelete\n\rFIsExternal=isExternal\n\rFWH_category=WH_CATEGORY\n\r"
              "FCheck_main_form=check_main_form\n\rFMaxUploadSize=10");

    SessionParams empty;
    // The asterisks are there for empty fields too, so the text does not tell whether a value was
    // set.
    EXPECT_NE(PropertiesDiagnosticText(empty).find("FData=*****\n\rFVerify=*****"), std::string::npos);
}

}  // namespace
}  // namespace qs
