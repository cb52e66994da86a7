// Path access to XML documents: path rules, node creation, child lists,
// loading, saving and the raised error texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/codepage.h"
#include "support/error.h"
#include "support/test_dir.h"
#include "support/xml_tool.h"

namespace qs {
namespace {

using testing::ElementsAre;

// The two f elements have a g between them, which shows that an index counts siblings of the same
// name and not all children.
constexpr const char* kTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<form a="1" b="2">
  <!-- a comment is not listed -->
  <f id="first">one</f>
  text is not listed
  <g/>
  <f id="second"><h x="9"/></f>
</form>)";

// A text that does not parse is recorded as a failure here, but the calling test still runs on,
// with an empty document.
TXMLTool loaded(const std::string& xml) {
    TXMLTool tool;
    EXPECT_TRUE(tool.LoadFromXML(xml));
    return tool;
}

// Walks with the list's own cursor, so afterwards the cursor stands past the end; a caller has to
// begin again with First.
std::vector<std::string> walkList(TXMLToolNodeList& list) {
    std::vector<std::string> seen;
    for (bool ok = list.First(); ok; ok = list.Next())
        seen.push_back(list.FullPath() + (list.IsAttribute() ? " (attribute)" : ""));
    return seen;
}

TEST(XmlTool, ChildListHoldsAttributesThenNumberedChildren) {
    TXMLTool tool = loaded(kTemplate);
    auto list = tool.ChildList("/form");
    EXPECT_EQ(list->path(), "/form/");
    // Attributes come first, marked with "@". The first element of a name carries no index, and
    // the second is [1], because indexes start at 0.
    EXPECT_THAT(list->entries(), ElementsAre("@a", "@b", "f", "g", "f[1]"));
    EXPECT_THAT(walkList(*list), ElementsAre("/form/@a (attribute)", "/form/@b (attribute)", "/form/f",
                                             "/form/g", "/form/f[1]"));
    EXPECT_EQ(list->Name(), "") << "cursor past the end";
    // The tool's answer for a full path has to agree with what the list says about the entry under
    // its cursor.
    for (bool ok = list->First(); ok; ok = list->Next())
        EXPECT_EQ(tool.IsAttribute(list->FullPath()), list->IsAttribute()) << list->FullPath();

    // At the root, the XML declaration is listed as an entry named "xml" beside the root element.
    EXPECT_THAT(tool.ChildList("/")->entries(), ElementsAre("xml", "form"));
    EXPECT_THAT(tool.ChildList("/form/f[1]/h/")->entries(), ElementsAre("@x"));
}

TEST(XmlTool, ChildListOfAMissingNodeOrAnAttributeIsEmpty) {
    TXMLTool tool = loaded(kTemplate);
    // A missing node, an attribute and an element without children look the same to a caller: no
    // entries, cursor -1 and a First that fails.
    for (const std::string path : {"/form/zzz", "/form/@a", "/form/g"}) {
        auto list = tool.ChildList(path);
        EXPECT_EQ(list->count(), 0) << path;
        EXPECT_EQ(list->cursor(), -1) << path;
        EXPECT_FALSE(list->First());
        EXPECT_EQ(list->Name(), "");
    }
    tool.setRaiseErrors(true);
    EXPECT_THROW(tool.ChildList("/form/nothing"), Error);
    EXPECT_THROW(tool.ChildList("/form/nothing"), Error) << "a failed listing is not cached";
}

TEST(XmlTool, ChildListsAreCachedUntilAValueIsSet) {
    TXMLTool tool = loaded(kTemplate);
    auto before = tool.ChildList("/form/g");
    // A trailing slash makes no difference to the cache: both spellings return the same list.
    EXPECT_EQ(tool.ChildList("/form/g/"), before);
    // Setting a value drops the cached lists, so the next call builds a new one that contains the
    // new attribute.
    tool.SetValue("/form/g/@new", "v");
    auto after = tool.ChildList("/form/g");
    EXPECT_NE(after, before);
    EXPECT_THAT(after->entries(), ElementsAre("@new"));
    EXPECT_EQ(before->count(), 0) << "a released list stays usable";
}

TEST(XmlTool, FindNodeByPath) {
    TXMLTool tool = loaded(kTemplate);
    struct Case {
        std::string path;
        std::string expected;  // "id" attribute or value of the node found; "-" for none
    };
    // A missing index means 0, and so does one that is not a number, as in f[x]. A negative or too
    // large index finds nothing. On an attribute the index is ignored, blanks around steps are
    // dropped, and no path leads below an attribute.
    const Case cases[] = {
        {"/form/f", "first"},      {"/form/f[0]", "first"},
        {"/form/f[1]", "second"},  {"/form/f[5]", "-"},
        {"/form/f[x]", "first"},   {"/form/f[-1]", "-"},
        {"/form/@a", "1"},         {"/form/@a[3]", "1"},
        {"/form/@zz", "-"},        {"/ form / f[1] /h/@x", "9"},
        {"/form/f[1]/h/@x/", "9"}, {"/form/@a/more", "-"},
        {"/form/g/h", "-"},        {"/nothing", "-"},
    };
    // Elements are told apart by their id attribute and attributes by their value. For "-" both
    // FindNode and NodeExists have to report nothing.
    for (const Case& c : cases) {
        const XmlNodeRef node = tool.FindNode(c.path);
        if (c.expected == "-") {
            EXPECT_TRUE(node.isNull()) << c.path;
            EXPECT_FALSE(tool.NodeExists(c.path)) << c.path;
        } else if (node.isAttribute()) {
            EXPECT_EQ(node.value(), c.expected) << c.path;
        } else {
            ASSERT_FALSE(node.isNull()) << c.path;
            EXPECT_EQ(node.node().attribute("id").value(), c.expected) << c.path;
        }
    }
    // The path "/" stands for the document node itself, not for the root element.
    const XmlNodeRef doc = tool.FindNode("/");
    EXPECT_EQ(doc.node().type(), pugi::node_document);
    EXPECT_TRUE(tool.IsAttribute("/form/@b"));
    EXPECT_FALSE(tool.IsAttribute("/form/f"));
    EXPECT_EQ(tool.FindNode("/form/f").value(), "one");
}

TEST(XmlTool, RaiseSwitchGivesTheOperatorTexts) {
    TXMLTool tool = loaded(kTemplate);
    // With the switch off a failed lookup gives a null node; with it on, the same lookup throws
    // Error with a text that quotes the path.
    tool.setRaiseErrors(true);
    EXPECT_THAT([&] { tool.FindNode("/form/f[5]"); },
                testing::ThrowsMessage<Error>(
                    testing::StrEq("讀取 XML Node \"/form/f[5]\" 時發生錯誤: \rNode 不存在.")));
    EXPECT_FALSE(tool.NodeExists("/form/f[5]")) << "errors count as false";

    test::TempDir dir;
    const auto missing = dir / "missing.xml";
    EXPECT_THAT(
        [&] { tool.LoadFromFile(missing); },
        testing::ThrowsMessage<Error>(testing::StrEq("File \"" + missing.string() + "\" not exists.")));
    tool.setRaiseErrors(false);
    EXPECT_FALSE(tool.LoadFromFile(missing));
    // The failed load has also discarded the template loaded at the start, so its root element is
    // gone.
    EXPECT_FALSE(tool.NodeExists("/form"));
}

TEST(XmlTool, NormalizePath) {
    struct Case {
        std::string base, path, expected, baseAfter;
    };
    // A relative path is appended to the base, and one with a leading slash ignores it. ".."
    // removes the step before it and has no effect at the top. A "//" makes the part before it the
    // new base: "/form/g//h//i" sets "/form/g", from the first "//". Where that part ends in an
    // attribute, the element above it becomes the base.
    const Case cases[] = {
        {"/form", "a/../b", "/form/b", "/form"},
        {"/form", "", "/form", "/form"},
        {"/form", "/other/x/", "/other/x", "/form"},
        {"/form", "f[1]/@a", "/form/f[1]/@a", "/form"},
        {"", "x/y", "x/y", ""},
        {"", "/", "/", ""},
        {"", "/a/b/c/../../d", "/a/d", ""},
        {"", "a/../b", "b", ""},
        {"", "/../x", "x", ""},
        {"", "/form//f", "/form/f", "/form"},
        {"", "/form/g//h//i", "/form/g/h/i", "/form/g"},
        {"", "/form/@a//x", "/form/@a/x", "/form"},
        {"/old", "/new//", "/new", "/new"},
    };
    for (const Case& c : cases) {
        // NormalizePath can change the base path, so every case gets a tool of its own.
        TXMLTool tool;
        tool.setBasePath(c.base);
        EXPECT_EQ(tool.NormalizePath(c.path), c.expected) << c.base << " + " << c.path;
        EXPECT_EQ(tool.basePath(), c.baseAfter) << c.base << " + " << c.path;
    }
    TXMLTool tool = loaded(kTemplate);
    tool.setBasePath("/form");
    // Lookups normalize their path as well: with the base "/form" this becomes "/form/f[1]/h", and
    // the next one "/form/@b".
    EXPECT_TRUE(tool.NodeExists("f[1]/h"));
    EXPECT_TRUE(tool.NodeExists("g/../@b"));
}

TEST(XmlTool, GetNodeCreatesWhatIsMissing) {
    TXMLTool tool = loaded("<form><f>one</f></form>");
    const XmlNodeRef third = tool.GetNode("/form/f[2]");
    ASSERT_FALSE(third.isNull());
    third.setValue("three");
    // Only one f was there, so asking for f[2] also had to create f[1] to make the index come out
    // right.
    EXPECT_THAT(tool.ChildList("/form")->entries(), ElementsAre("f", "f[1]", "f[2]"));
    EXPECT_EQ(tool.FindNode("/form/f[2]").value(), "three");
    EXPECT_EQ(tool.FindNode("/form/f").value(), "one");

    EXPECT_EQ(tool.GetNode("/form/f[1]").node(), tool.FindNode("/form/f[1]").node())
        << "existing node reused";
    // The missing elements on the way are created too. The index is not part of the attribute's
    // name, so "@k[0]" yields "k" with an empty value.
    const XmlNodeRef attr = tool.GetNode("/form/new/deep/@k[0]");
    EXPECT_TRUE(attr.isAttribute());
    EXPECT_EQ(attr.name(), "k");
    EXPECT_EQ(attr.value(), "");
    EXPECT_TRUE(tool.NodeExists("/form/new/deep/@k"));

    // A document holds one root element; an attribute has no children.
    EXPECT_TRUE(tool.GetNode("/other").isNull());
    EXPECT_TRUE(tool.GetNode("/form/f[-1]").isNull());
    EXPECT_TRUE(tool.GetNode("/form/@x/y").isNull());
    // With the switch on, a node that cannot be created throws instead of coming back null.
    tool.setRaiseErrors(true);
    EXPECT_THROW(tool.GetNode("/other"), Error);
}

TEST(XmlTool, SetValueCreatesElementsAndAttributes) {
    TXMLTool tool;
    tool.SetValue(std::string("/content/") + "@savevalue", "42");
    EXPECT_EQ(tool.FindNode("/content/@savevalue").value(), "42");
    tool.SetValue("/content/@savevalue", "43");
    // Setting the second item first creates two items, the first one still empty. The later call
    // for "/content/item" fills that one, so the output shows "a" before this text. The special
    // characters are escaped on writing.
    tool.SetValue("/content/item[1]", "b & <c>");
    tool.SetValue("/content/@xmlns:q", "urn:q");
    tool.SetValue("/content/item", "a");
    // The tool started without a document, so the declaration, including standalone, comes from
    // the tool itself.
    EXPECT_EQ(tool.XML(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<content savevalue=\"43\" xmlns:q=\"urn:q\">\n"
              "\t<item>a</item>\n"
              "\t<item>b &amp; &lt;c&gt;</item>\n"
              "</content>\n");
    tool.setRaiseErrors(true);
    EXPECT_THROW(tool.SetValue("/@top", "x"), Error) << "the document node has no attributes";
}

TEST(XmlTool, CreateTellsXmlTextFromFileNames) {
    // Blanks around the text do not matter: it is still recognised as XML by its start, "<xml".
    TXMLTool text("  <xml version=\"2\"><a/></xml>  ");
    EXPECT_TRUE(text.NodeExists("/xml/a"));

    test::TempDir dir;
    test::writeBytes(dir / "t.xml", "<form><f/></form>");
    TXMLTool file((dir / "t.xml").string());
    EXPECT_TRUE(file.NodeExists("/form/f"));

    // A text starting "<?xml" is taken as a file name, which does not exist.
    TXMLTool declared("<?xml version=\"1.0\"?><form/>", true);
    EXPECT_FALSE(declared.NodeExists("/form"));
    // After the failed load the document is not quite bare: it still holds a declaration, which is
    // listed as "xml".
    EXPECT_THAT(declared.ChildList("/")->entries(), ElementsAre("xml"));
}

TEST(XmlTool, LoadsBig5TemplatesThroughTheCodePage) {
    test::TempDir dir;
    const std::string utf8 =
        "<?xml version=\"1.0\" encoding=\"Big5\"?>\n<form name=\"申請書\"><f>身分證</f></form>";
    // The literal is UTF-8, so it is first turned into the code page bytes that its declaration
    // announces.
    test::writeBytes(dir / "big5.xml", encodeToCodePage(utf8));
    TXMLTool tool;
    ASSERT_TRUE(tool.LoadFromFile(dir / "big5.xml"));
    EXPECT_EQ(tool.FindNode("/form/@name").value(), "申請書");
    EXPECT_EQ(tool.FindNode("/form/f").value(), "身分證");
    ASSERT_TRUE(tool.SaveToFile(dir / "out.xml"));
    const std::string saved = test::readBytes(dir / "out.xml");
    // Saving writes UTF-8, so the encoding in the declaration has to change with it; a reader
    // would otherwise decode the file as Big5.
    EXPECT_THAT(saved, testing::StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    EXPECT_THAT(saved, testing::HasSubstr("申請書"));
}

TEST(XmlTool, LoadsUtf8WithByteOrderMarkAndLatin1) {
    test::TempDir dir;
    test::writeBytes(dir / "bom.xml", "\xEF\xBB\xBF<form v=\"中\"/>");
    // The single byte E9 is "é" in ISO-8859-1. After loading it has to be the two-byte UTF-8 form,
    // and the declaration has to name UTF-8.
    test::writeBytes(dir / "latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><form v=\"\xE9\"/>");
    TXMLTool tool;
    ASSERT_TRUE(tool.LoadFromFile(dir / "bom.xml"));
    EXPECT_EQ(tool.FindNode("/form/@v").value(), "中");
    ASSERT_TRUE(tool.LoadFromFile(dir / "latin1.xml"));
    EXPECT_EQ(tool.FindNode("/form/@v").value(), "é");
    EXPECT_THAT(tool.XML(), testing::HasSubstr("encoding=\"UTF-8\""));
}

TEST(XmlTool, DamagedDocumentsLeaveAnEmptyDocument) {
    test::TempDir dir;
    test::writeBytes(dir / "bad.xml", "<form><f></form>");
    // FF FF is not a Big5 character, so the load has to fail and not put a replacement character
    // in the value.
    test::writeBytes(dir / "badcp.xml", "<?xml version=\"1.0\" encoding=\"Big5\"?><form v=\"\xFF\xFF\"/>");
    TXMLTool tool = loaded(kTemplate);
    tool.setBasePath("/form");
    EXPECT_FALSE(tool.LoadFromFile(dir / "bad.xml"));
    EXPECT_FALSE(tool.NodeExists("/form"));
    // A failed load clears the base path along with the document, so later relative paths no
    // longer start at "/form".
    EXPECT_EQ(tool.basePath(), "");
    EXPECT_FALSE(tool.LoadFromFile(dir / "badcp.xml"));
    EXPECT_FALSE(tool.LoadFromXML("<a>"));
    EXPECT_EQ(tool.XML(), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    tool.setRaiseErrors(true);
    EXPECT_THAT([&] { tool.LoadFromFile(dir / "bad.xml"); },
                testing::ThrowsMessage<Error>(testing::HasSubstr("bad.xml")));
    EXPECT_THROW(tool.LoadFromXML("<a"), Error);
}

TEST(XmlTool, SavesWithDeclarationAndTabIndentationAtomically) {
    test::TempDir dir;
    TXMLTool tool = loaded("<form><f><g>1</g></f></form>");
    ASSERT_TRUE(tool.SaveToFile(dir / "GetValue.xml"));
    // The whole file is compared byte by byte, which fixes the line ends, the tabs and the final
    // newline.
    EXPECT_EQ(test::readBytes(dir / "GetValue.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<form>\n\t<f>\n\t\t<g>1</g>\n\t</f>\n</form>\n");
    TXMLTool reread;
    ASSERT_TRUE(reread.LoadFromFile(dir / "GetValue.xml"));
    // Reading the indented file and writing it again gives the same text, so the indentation does
    // not grow with repeated saving.
    EXPECT_EQ(reread.XML(), tool.XML());

    // Saving does not create a missing folder; it returns false, or throws once errors are raised.
    EXPECT_FALSE(tool.SaveToFile(dir / "no-folder" / "x.xml"));
    tool.setRaiseErrors(true);
    EXPECT_THROW(tool.SaveToFile(dir / "no-folder" / "x.xml"), Error);
}

}  // namespace
}  // namespace qs
