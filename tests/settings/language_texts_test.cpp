// The language file: message lookups with variants, missing keys and files,
// sections by language, encodings, and the values a form's components take.
#include <gtest/gtest.h>

#include <fstream>

#include "settings/apply_texts.h"
#include "settings/lookup_message.h"
#include "support/codepage.h"
#include "support/test_dir.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the bytes are on file before the
// next lookup. Binary mode keeps the line ends as given.
void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// "||" separates the variants of one message. ListLV_1 and KindRG_2 have no line here, and the
// form test relies on these gaps to get items without a text.
const char* kLng =
    "; interface texts\r\n"
    "[zh_tw]\r\n"
    "Message.資料載入中,請稍候=資料載入中||載入中||稍候\r\n"
    "Message.空白=\r\n"
    "Message.單一=只有一個\r\n"
    "MESSAGE.ABC=大寫鍵\r\n"
    "Form1.FormTitle=對話框\r\n"
    "Form1.OkBt=確定\r\n"
    "Form1.ListLV_0=序號\r\n"
    "Form1.ListLV_2=名稱\r\n"
    "Form1.KindRG=種類\r\n"
    "Form1.KindRG_0=甲\r\n"
    "Form1.KindRG_1=乙\r\n"
    "Form1.ImgBtn=提示\r\n"
    "Form1.MenuItem1=選單一\r\n"
    "[EN]\r\n"
    "Message.資料載入中,請稍候=Loading||Wait\r\n"
    "Form1.OkBt=OK\r\n";

class LanguageFile : public ::testing::Test {
  protected:
    // Runs before each test with a fresh directory, so a test may rewrite or delete the file
    // without affecting the others.
    void SetUp() override { writeBytes(file(), encodeToCodePage(kLng)); }
    fs::path file() const { return dir.path() / "Language.Lng"; }
    test::TempDir dir;
};

TEST_F(LanguageFile, MessagesTakeTheFirstVariantAndMissingOnesStayUnchanged) {
    LanguageTexts texts;
    // An empty language selects the zh_tw section.
    texts.SetFile(file(), "");
    EXPECT_EQ(texts.Section(), "zh_tw");
    EXPECT_EQ(texts.LookupMessage("資料載入中,請稍候"), "資料載入中");
    EXPECT_EQ(texts.LookupMessage("單一"), "只有一個");
    // A key with an empty value counts as found; a missing key, as in the next check, gives back
    // the text that was asked for.
    EXPECT_EQ(texts.LookupMessage("空白"), "") << "an empty value gives an empty text";
    EXPECT_EQ(texts.LookupMessage("沒有這一條"), "沒有這一條");
    EXPECT_EQ(texts.LookupMessage("abc"), "大寫鍵") << "keys match without regard to case";
}

TEST_F(LanguageFile, TheFileIsReadAtEveryLookup) {
    LanguageTexts texts;
    EXPECT_EQ(texts.LookupMessage("單一"), "單一") << "before the file is set every text is unchanged";
    texts.SetFile(file(), "zh_tw");
    EXPECT_EQ(texts.LookupMessage("單一"), "只有一個");
    // SetFile is not called again, so the new text can come just from reading the file anew.
    writeBytes(file(), encodeToCodePage("[zh_tw]\r\nMessage.單一=換過了\r\n"));
    EXPECT_EQ(texts.LookupMessage("單一"), "換過了");
    fs::remove(file());
    EXPECT_EQ(texts.LookupMessage("單一"), "單一") << "a missing file gives the program's text";
    // 0x30 cannot follow the lead byte 0x81 in CP950. The key x is there, yet its value is not
    // used, because the file as a whole fails to decode.
    writeBytes(file(), "[zh_tw]\r\nMessage.x=\x81\x30\r\n");  // not CP950
    EXPECT_EQ(texts.LookupMessage("x"), "x") << "an unreadable file gives the program's text";
}

TEST_F(LanguageFile, TheLanguageChoosesTheSectionWithoutRegardToCase) {
    // The file spells this section "[EN]" while Section() reports "en", so both the given language
    // and the header are compared without case.
    for (const char* language : {"en", "EN", "En"}) {
        LanguageTexts texts;
        texts.SetFile(file(), language);
        EXPECT_EQ(texts.Section(), "en");
        EXPECT_EQ(texts.LookupMessage("資料載入中,請稍候"), "Loading") << language;
        // There is no fall-back to zh_tw, although that section has this key.
        EXPECT_EQ(texts.LookupMessage("單一"), "單一") << "keys of another section do not apply";
    }
    EXPECT_EQ(LanguageSection("ZH-TW"), "zh_tw");
    EXPECT_EQ(LanguageSection("zh_TW"), "zh_tw");
    EXPECT_EQ(LanguageSection(""), "zh_tw");
}

TEST_F(LanguageFile, ByteOrderMarksSelectUtf8AndUtf16) {
    LanguageTexts texts;
    texts.SetFile(file(), "");
    // The path stays the same while the encoding changes, so the byte order mark is looked at
    // again on each read. Without a mark the file is taken as code page text, as SetUp writes it.
    writeBytes(file(), "\xEF\xBB\xBF" + std::string(kLng));
    EXPECT_EQ(texts.LookupMessage("資料載入中,請稍候"), "資料載入中");
    writeBytes(file(), "\xFF\xFE" + encodeToCodePage(kLng, "UTF-16LE"));
    EXPECT_EQ(texts.LookupMessage("資料載入中,請稍候"), "資料載入中");
}

TEST_F(LanguageFile, FormComponentsTakeTheirTextsByKind) {
    using K = ComponentKind;
    // The flag after the form's name says whether it has a title. The number after a kind is the
    // count of its items, looked up as name_0, name_1 and so on.
    const FormDescription form{"Form1",
                               true,
                               {{"OkBt", K::PushButton},
                                {"NameLb", K::Label},
                                {"ListLV", K::ListView, 3},
                                {"KindRG", K::RadioGroup, 3},
                                {"ImgBtn", K::BitmapButton},
                                {"MenuItem1", K::MenuItem},
                                {"MenuItem2", K::MenuItem},
                                {"Edit1", K::Other}}};
    LanguageTexts texts;
    const FormTexts t = ApplyTexts(texts, file(), "", form);
    EXPECT_EQ(texts.File(), file()) << "lookups use the file from now on";
    EXPECT_EQ(t.title, "對話框");
    EXPECT_EQ(t.Find("OkBt")->caption, "確定");
    EXPECT_FALSE(t.Find("NameLb")->caption.has_value()) << "a missing key leaves the label's own text";
    using Items = std::vector<std::optional<std::string>>;
    // Items keep their positions: with _0 and _2 present and _1 missing, the gap stays in the
    // middle and "名稱" does not move up.
    EXPECT_EQ(t.Find("ListLV")->items, (Items{"序號", std::nullopt, "名稱"}));
    // A radio group uses both forms of key: the plain name for its caption and the numbered ones
    // for its choices.
    EXPECT_EQ(t.Find("KindRG")->caption, "種類");
    EXPECT_EQ(t.Find("KindRG")->items, (Items{"甲", "乙", std::nullopt}));
    // For a bitmap button the plain key fills the hint, not the caption.
    EXPECT_EQ(t.Find("ImgBtn")->hint, "提示");
    EXPECT_FALSE(t.Find("ImgBtn")->caption.has_value());
    EXPECT_EQ(t.Find("MenuItem1")->caption, "選單一");
    EXPECT_FALSE(t.Find("MenuItem2")->caption.has_value()) << "a menu item without a key keeps its caption";
    EXPECT_EQ(t.Find("Edit1"), nullptr) << "other components are left alone";

    // The control itself has no title; another language gives its texts.
    const FormDescription control{"Form1", false, {{"OkBt", K::PushButton}}};
    const FormTexts en = ApplyTexts(texts, file(), "EN", control);
    EXPECT_FALSE(en.title.has_value());
    EXPECT_EQ(en.Find("OkBt")->caption, "OK");
    // ApplyTexts also moved the shared texts object to the EN section, so message lookups made
    // after it change language too.
    EXPECT_EQ(texts.LookupMessage("資料載入中,請稍候"), "Loading");
}

}  // namespace
}  // namespace qs
