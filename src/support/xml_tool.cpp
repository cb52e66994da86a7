// Path access to XML documents on pugixml.
//
// A path is walked segment by segment from the document node. An element
// segment finds the first child of that name; failing that, a "[k]" suffix
// is taken as an occurrence index among same-named siblings. An attribute
// segment ignores a "[k]" suffix. GetNode creates what is missing on the
// way; FindNode only looks. Child lists are cached per path until the
// document is reset or a value is set.
#include "support/xml_tool.h"

#include <sstream>
#include <system_error>

#include "support/atomic_file.h"
#include "support/error.h"
#include "support/text.h"

namespace qs {
namespace {

constexpr const char* kNodeMissing = "Node 不存在.";
constexpr const char* kCannotCreate = "a node cannot be created there";
// parse_default drops the declaration, processing instructions, comments and the doctype. They are
// switched on here so that loading and saving a document keeps them, and so that afterLoad() can
// see the declaration.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_pi |
                                   pugi::parse_comments | pugi::parse_doctype;

std::string nodeError(const std::string& path, const std::string& message) {
    return "讀取 XML Node \"" + path + "\" 時發生錯誤: " + "\r" + message;
}

// Child kinds that child lists show by name.
bool isNamedChild(pugi::xml_node node) {
    const auto type = node.type();
    return type == pugi::node_element || type == pugi::node_pi || type == pugi::node_declaration;
}

// Segments are trimmed and empty ones dropped, so leading, trailing and doubled slashes make no
// difference: "/form/ row /@id" gives "form", "row" and "@id". walk() relies on this when it reads
// segment[0].
std::vector<std::string> splitSegments(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t slash = path.find('/', i);
        if (slash == std::string::npos) slash = path.size();
        std::string segment = std::string(Trim(std::string_view(path).substr(i, slash - i), kWhiteSpace));
        if (!segment.empty()) segments.push_back(std::move(segment));
        i = slash + 1;
    }
    return segments;
}

// A true result means a "[" stands before the final "]", which stripBracketSuffix() needs: its
// length name.size() - open - 2 would wrap around otherwise.
bool hasBracketSuffix(const std::string& name) {
    return !name.empty() && name.back() == ']' && name.find('[') != std::string::npos;
}

// Removes the last "[...]" suffix; `index` gets the number inside it (0 when
// it is not a whole number, -1 when negative: such an occurrence never exists).
std::string stripBracketSuffix(const std::string& name, long& index) {
    const std::size_t open = name.rfind('[');
    // For "row[12]" open is 3 and the size 7, so two characters, "12", are taken. "row[]" gives an
    // empty text, for which std::stol throws, and the index becomes 0.
    const std::string inner = name.substr(open + 1, name.size() - open - 2);
    try {
        std::size_t used = 0;
        const long value = std::stol(inner, &used);
        // std::stol stops at the first character that does not fit, so the number of characters
        // used is compared with the whole text: "2x" gives 0, not 2. A number too large for long
        // throws and gives 0 as well.
        index = used == inner.size() ? (value < 0 ? -1 : value) : 0;
    } catch (const std::exception&) {
        index = 0;
    }
    return name.substr(0, open);
}

std::string stripAllBracketSuffixes(std::string name) {
    long ignored = 0;
    while (hasBracketSuffix(name)) name = stripBracketSuffix(name, ignored);
    // Several suffixes may follow one another: "id[1][2]" becomes "id[1]" and then "id". The loop
    // ends because each round shortens the name.
    return name;
}

// Path segments name elements only (the declaration is also called "xml").
pugi::xml_node childOccurrence(pugi::xml_node parent, const std::string& name, long index) {
    if (index < 0) return {};
    long seen = 0;
    for (pugi::xml_node c = parent.child(name.c_str()); c; c = c.next_sibling(name.c_str())) {
        // `seen` advances for elements alone, because the type is tested first. With children a,
        // b, a and index 1 the second "a" is returned.
        if (c.type() == pugi::node_element && seen++ == index) return c;
    }
    return {};
}

// Counts by the same rule as childOccurrence(), so a result of n means that the next element
// appended under this name gets occurrence index n. The creation loop in walk() depends on the two
// agreeing.
long countChildren(pugi::xml_node parent, const std::string& name) {
    long n = 0;
    for (pugi::xml_node c = parent.child(name.c_str()); c; c = c.next_sibling(name.c_str()))
        if (c.type() == pugi::node_element) ++n;
    return n;
}

// Walks `path` from `root`. On failure returns a null reference and sets
// `error` to the reason.
XmlNodeRef walk(pugi::xml_node root, const std::string& path, bool create, std::string& error) {
    // A path without any segment, an empty one for example, also ends at `root`, since the loop
    // below then does not run.
    if (Trim(path, kWhiteSpace) == "/") return XmlNodeRef(root);
    XmlNodeRef current(root);
    for (const std::string& segment : splitSegments(path)) {
        // An attribute has nothing below it, so a further segment fails here even when `create` is
        // set.
        if (current.isAttribute()) {
            error = kNodeMissing;
            return {};
        }
        pugi::xml_node node = current.node();
        if (segment[0] == '@') {
            std::string name = segment.substr(1);
            pugi::xml_attribute attribute =
                node.type() == pugi::node_element ? node.attribute(name.c_str()) : pugi::xml_attribute();
            // The name is tried as written first, then with one suffix less per round: "@id[2]"
            // looks for "id[2]" and then "id". When nothing is found, `name` is left without
            // suffixes and is the name used for creation.
            while (!attribute && hasBracketSuffix(name)) {
                long ignored = 0;
                name = stripBracketSuffix(name, ignored);
                if (node.type() == pugi::node_element) attribute = node.attribute(name.c_str());
            }
            if (!attribute && create) {
                // The document node cannot carry attributes, and a lone "@" leaves no name to
                // create.
                if (node.type() != pugi::node_element || name.empty()) {
                    error = kCannotCreate;
                    return {};
                }
                attribute = node.append_attribute(name.c_str());
            }
            if (!attribute) {
                error = kNodeMissing;
                return {};
            }
            // The owning element is stored with the attribute, so that node() on the result still
            // leads to the element.
            current = XmlNodeRef(attribute, node);
            continue;
        }
        // A segment without a suffix means the first occurrence, so "row" and "row[0]" reach the
        // same element.
        pugi::xml_node child = childOccurrence(node, segment, 0);
        std::string createName = segment;
        long createIndex = 0;
        if (!child) {
            std::string name = segment;
            bool first = true;
            while (!child && hasBracketSuffix(name)) {
                long index = 0;
                name = stripBracketSuffix(name, index);
                // The first suffix removed decides what is created if the search fails: "row[2]"
                // gives the name "row" and the index 2.
                if (first) {
                    createName = name;
                    createIndex = index;
                    first = false;
                }
                child = childOccurrence(node, name, index);
            }
        }
        if (!child && create) {
            const bool underDocument = node.type() == pugi::node_document;
            const bool canHold = node.type() == pugi::node_element || underDocument;
            // A document holds one root element only.
            const bool rootTaken = underDocument && node.find_child([](pugi::xml_node c) {
                return c.type() == pugi::node_element;
            });
            // A negative index can be neither found nor created. Directly under the document an
            // index above 0 would need a second root element, so it is refused even while the
            // document has no root. Elements already created for earlier segments stay in the
            // document after such a failure.
            if (!canHold || createName.empty() || createIndex < 0 ||
                (underDocument && (rootTaken || createIndex > 0))) {
                error = kCannotCreate;
                return {};
            }
            // Fills up to the requested occurrence and keeps the last element appended. With two
            // "row" elements present, "row[4]" runs n = 2, 3, 4 and returns the third new one. The
            // loop runs at least once, because the failed search means that the count is not above
            // createIndex.
            for (long n = countChildren(node, createName); n <= createIndex; ++n)
                child = node.append_child(createName.c_str());
        }
        if (!child) {
            error = kNodeMissing;
            return {};
        }
        current = XmlNodeRef(child);
    }
    return current;
}

// The encoding named in the XML declaration at the start of `bytes`, or "".
std::string declaredEncoding(const std::string& bytes) {
    const std::size_t start = bytes.find_first_not_of(" \t\r\n");
    // The comparison is bytewise, so a text in UTF-16 does not match and gives an empty name.
    // loadBytes() then leaves the detection to pugixml.
    if (start == std::string::npos || bytes.compare(start, 5, "<?xml") != 0) return {};
    const std::size_t end = bytes.find("?>", start);
    if (end == std::string::npos) return {};
    const std::string decl = bytes.substr(start, end - start);
    std::size_t at = decl.find("encoding");
    if (at == std::string::npos) return {};
    at = decl.find_first_of("\"'", at);
    if (at == std::string::npos) return {};
    // Either kind of quote may open the value, and the same kind must close it: from
    // encoding='Big5' the text between the quotes, Big5, is returned.
    const std::size_t close = decl.find(decl[at], at + 1);
    if (close == std::string::npos) return {};
    return decl.substr(at + 1, close - at - 1);
}

// Expects a lower-case name. The empty name counts as readable, so a file that declares no
// encoding goes to pugixml's own detection. The prefix tests also cover names with a byte order,
// such as "utf-16le".
bool pugiReadsEncoding(const std::string& lowered) {
    return lowered.empty() || lowered == "utf-8" || lowered == "utf8" || lowered == "us-ascii" ||
           lowered == "ascii" || lowered == "iso-8859-1" || lowered == "latin1" ||
           lowered.starts_with("utf-16") || lowered.starts_with("utf-32");
}

// For these names loadBytes() uses the configured code page instead of the declared name.
bool isBig5Family(const std::string& lowered) {
    return lowered == "big5" || lowered == "big-5" || lowered == "cp950" || lowered == "ms950" ||
           lowered == "windows-950" || lowered == "x-windows-950";
}

// FF FE also begins the little-endian UTF-32 mark. That does no harm, since the answer merely
// selects pugixml's detection, which tells the two apart.
bool hasByteOrderMark(const std::string& bytes) {
    return bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
           bytes.starts_with("\xFE\xFF");
}

class StringWriter : public pugi::xml_writer {
  public:
    // pugixml may deliver the output in several pieces, so each call appends.
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
    std::string text;
};

}  // namespace

// ---- XmlNodeRef -------------------------------------------------------------

std::string XmlNodeRef::name() const {
    // The attribute is asked first because a reference to an attribute holds its owner node too.
    // Testing the node first would give the element's name.
    if (attribute_) return attribute_.name();
    return node_.name();
}

std::string XmlNodeRef::value() const {
    if (attribute_) return attribute_.value();
    // pugixml keeps the text of an element in child nodes, and value() of the element itself is
    // empty. text() reads the first character data child and gives "" when there is none.
    if (node_.type() == pugi::node_element) return node_.text().get();
    return node_.value();
}

void XmlNodeRef::setValue(std::string_view value) const {
    // pugixml handles are references into the document: copies write through.
    const std::string v(value);
    pugi::xml_attribute attribute = attribute_;
    pugi::xml_node node = node_;
    if (attribute) {
        attribute.set_value(v.c_str());
    } else if (node.type() == pugi::node_element) {
        // Creates the text node when the element has none; child elements stay. Node kinds not
        // named in these branches, such as the document node, are left unchanged.
        node.text().set(v.c_str());
    } else if (node.type() == pugi::node_pi) {
        node.set_value(v.c_str());
    }
}

// ---- TXMLToolNodeList -------------------------------------------------------

bool TXMLToolNodeList::First() {
    // Set for an empty list too. Name() checks the cursor against count() and still gives an empty
    // text.
    cursor_ = 0;
    return !entries_.empty();
}

bool TXMLToolNodeList::Next() {
    // The cursor stops at count(), so further calls after the end keep returning false. A newly
    // built list already stands on its first entry, so Next() moves it to the second.
    if (cursor_ < count()) ++cursor_;
    return cursor_ >= 0 && cursor_ < count();
}

std::string TXMLToolNodeList::Name() const {
    return cursor_ >= 0 && cursor_ < count() ? entries_[static_cast<std::size_t>(cursor_)] : std::string();
}

std::string TXMLToolNodeList::FullPath() const {
    return path_ + Name();
}

bool TXMLToolNodeList::IsAttribute() const {
    const std::string name = Name();
    return !name.empty() && name[0] == '@';
}

// ---- TXMLTool ---------------------------------------------------------------

TXMLTool::TXMLTool() {
    reset();
}

TXMLTool::TXMLTool(const std::string& source, bool raiseErrors) : raise_(raiseErrors) {
    // raise_ is set before this call, so with raiseErrors on a failed load throws out of the
    // constructor.
    Create(source);
}

void TXMLTool::reset() {
    // Ends the validity of the node handles given out so far. The cached listings and the base
    // path belong to the old content and go with it, so a base path must be set after loading, not
    // before.
    doc_.reset();
    listCache_.clear();
    basePath_.clear();
    pugi::xml_node decl = doc_.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
}

void TXMLTool::Create() {
    reset();
}

void TXMLTool::Create(const std::string& source) {
    const std::string trimmed(Trim(source, kWhiteSpace));
    if (trimmed.starts_with("<xml ")) {
        LoadFromXML(trimmed);
        return;
    }
    reset();
    std::error_code ec;
    // The error_code overload makes a failed file query count as "no file". A name without a file
    // leaves the empty document and reports nothing, even with the raise switch on, unlike
    // LoadFromFile().
    if (!trimmed.empty() && std::filesystem::is_regular_file(source, ec)) LoadFromFile(source);
}

// Returns false so that callers can write "return fail(...)". With the raise switch on it does not
// return, so any cleanup, such as reset(), has to come before the call.
bool TXMLTool::fail(const std::string& message) const {
    if (raise_) throw Error(message);
    return false;
}

// The document is kept as UTF-8 and written as UTF-8: its declaration must
// say so whatever the source said. A document without declaration gets the
// standard one.
void TXMLTool::afterLoad() {
    // load_buffer() clears the document before parsing, including the declaration that reset() had
    // put there, so the loaded text may leave it without one.
    pugi::xml_node decl = doc_.first_child();
    if (decl.type() != pugi::node_declaration) {
        decl = doc_.prepend_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "UTF-8";
        decl.append_attribute("standalone") = "yes";
        return;
    }
    // The assignment writes through the handle into the document. A declaration without an
    // encoding is left as it is, because XML then means UTF-8.
    if (pugi::xml_attribute enc = decl.attribute("encoding")) enc = "UTF-8";
}

bool TXMLTool::loadBytes(const std::string& bytes, const std::string& origin) {
    pugi::xml_parse_result result;
    const std::string encoding = AsciiLowered(declaredEncoding(bytes));
    // A byte order mark outweighs the declared name: the bytes then go to pugixml whatever the
    // declaration says.
    if (hasByteOrderMark(bytes) || pugiReadsEncoding(encoding)) {
        result = doc_.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto);
    } else {
        std::string utf8;
        try {
            utf8 = decodeFromCodePage(bytes, isBig5Family(encoding) ? codePage_ : encoding);
        } catch (const Error& e) {
            reset();
            return fail("cannot read XML " + origin + ": " + e.what());
        }
        // The converted text still declares its old encoding, so UTF-8 is forced here instead of
        // being detected. afterLoad() corrects the declaration afterwards.
        result = doc_.load_buffer(utf8.data(), utf8.size(), kParseOptions, pugi::encoding_utf8);
    }
    if (!result) {
        const std::string reason = result.description();
        // A failed parse can leave the part read so far in the document. It is dropped before
        // fail(), which may throw.
        reset();
        return fail("cannot read XML " + origin + ": " + reason + " at offset " +
                    std::to_string(result.offset));
    }
    afterLoad();
    return true;
}

bool TXMLTool::LoadFromFile(const std::filesystem::path& file) {
    reset();
    std::string bytes;
    try {
        // With the raise switch on, the error thrown here is caught just below and raised again
        // through fail().
        if (!readFileBytes(file, bytes)) return fail("File \"" + file.string() + "\" not exists.");
    } catch (const Error& e) {
        return fail(e.what());
    }
    return loadBytes(bytes, "file \"" + file.string() + "\"");
}

bool TXMLTool::LoadFromXML(std::string_view text) {
    // `text` must not point into this document, whose memory is released here before the parser
    // reads the text. A declared encoding has no influence on the parsing, which takes the bytes
    // as UTF-8.
    reset();
    const pugi::xml_parse_result result =
        doc_.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) {
        const std::string reason = result.description();
        reset();
        return fail("cannot read XML text: " + reason + " at offset " + std::to_string(result.offset));
    }
    afterLoad();
    return true;
}

std::string TXMLTool::XML() const {
    StringWriter writer;
    doc_.save(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
    return writer.text;
}

bool TXMLTool::SaveToFile(const std::filesystem::path& file) {
    try {
        writeFileAtomic(file, XML());
    } catch (const Error& e) {
        return fail(e.what());
    }
    return true;
}

// Works in a fixed order: base path, "/../", "//", trailing slash. With the base path "/form",
// "row" becomes "/form/row", an empty path becomes "/form", and "/other" stays as it is.
std::string TXMLTool::NormalizePath(const std::string& path) {
    std::string p;
    if (basePath_.empty()) {
        p = path;
    } else if (path.empty()) {
        p = basePath_;
    } else if (path[0] == '/') {
        p = path;
    } else {
        p = basePath_ + "/" + path;
    }
    // "seg/../" goes together with the segment before it.
    for (std::size_t i; (i = p.find("/../")) != std::string::npos;) {
        // Handled apart because i - 1 below would wrap around at 0.
        if (i == 0) {
            p.erase(0, 4);
            continue;
        }
        const std::size_t before = p.rfind('/', i - 1);
        if (before == std::string::npos) {
            p.erase(0, i + 4);
        } else {
            // Removes the segment and the "/.." after it but keeps the following slash. In
            // "/a/b/../c" i is 4 and `before` is 2, so five characters go and "/a/c" remains.
            p.erase(before, i + 3 - before);
        }
    }
    // "//" marks a new base path: the part before it (an attribute's element
    // when that part ends with an attribute).
    if (const std::size_t dbl = p.find("//"); dbl != std::string::npos) {
        std::string base = p.substr(0, dbl);
        const std::size_t lastSlash = base.rfind('/');
        const std::size_t lastStart = lastSlash == std::string::npos ? 0 : lastSlash + 1;
        if (base.compare(lastStart, 1, "@") == 0) base.erase(lastSlash == std::string::npos ? 0 : lastSlash);
        // The base path changes before anything is looked up, so it moves even when the node does
        // not exist, and also through NodeExists() and IsAttribute(). "/form//row" returns
        // "/form/row" and sets "/form"; a later "col" then means "/form/col".
        basePath_ = base;
        std::string replaced;
        replaced.reserve(p.size());
        for (std::size_t i = 0; i < p.size();) {
            if (p.compare(i, 2, "//") == 0) {
                replaced += '/';
                i += 2;
            } else {
                replaced += p[i++];
            }
        }
        p = std::move(replaced);
    }
    // The size test keeps "/" itself, the path of the document node.
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

XmlNodeRef TXMLTool::FindNode(const std::string& path) const {
    std::string error;
    XmlNodeRef found = walk(doc_, path, false, error);
    // With the raise switch off the result of fail() is ignored and the null reference is the
    // caller's sign of failure.
    if (!found) fail(nodeError(path, error));
    return found;
}

bool TXMLTool::NodeExists(const std::string& path) {
    try {
        // A missing node shows up as a null reference with the raise switch off and as an
        // exception with it on; both end as false.
        return static_cast<bool>(FindNode(NormalizePath(path)));
    } catch (const Error&) {
        return false;
    }
}

bool TXMLTool::IsAttribute(const std::string& path) {
    try {
        return FindNode(NormalizePath(path)).isAttribute();
    } catch (const Error&) {
        return false;
    }
}

XmlNodeRef TXMLTool::GetNode(const std::string& path) {
    const std::string normalized = NormalizePath(path);
    std::string error;
    XmlNodeRef node = walk(doc_, normalized, true, error);
    if (!node) fail(nodeError(normalized, error));
    return node;
}

void TXMLTool::SetValue(const std::string& path, std::string_view value) {
    // Cleared before any work, since setting a value may add nodes that the cached listings do not
    // show.
    listCache_.clear();
    const std::string normalized = NormalizePath(path);
    const std::size_t slash = normalized.rfind('/');
    const std::string last = std::string(
        Trim(slash == std::string::npos ? normalized : normalized.substr(slash + 1), kWhiteSpace));
    if (!last.empty() && last[0] == '@') {
        std::string error;
        // Looks without creating, so an attribute that exists is changed in place and keeps its
        // position. `error` is not reported here, as a missing attribute is created further down.
        if (XmlNodeRef existing = walk(doc_, normalized, false, error); existing.isAttribute()) {
            existing.setValue(value);
            return;
        }
        // A new attribute (a namespace declaration "xmlns:p" included) goes on
        // the parent element, which is created when missing.
        std::string parentPath = slash == std::string::npos ? std::string() : normalized.substr(0, slash);
        // For "/@id" nothing is left before the slash. The parent is then the document node, which
        // the test below refuses because it is not an element.
        if (parentPath.empty()) parentPath = "/";
        XmlNodeRef parent = walk(doc_, parentPath, true, error);
        const std::string name = stripAllBracketSuffixes(last.substr(1));
        if (!parent || parent.isAttribute() || parent.node().type() != pugi::node_element || name.empty()) {
            // When the parent was found, it or the name is unsuitable; otherwise walk() has put
            // its own reason into `error`.
            fail(nodeError(normalized, parent ? kCannotCreate : error));
            return;
        }
        parent.node().append_attribute(name.c_str()).set_value(std::string(value).c_str());
        return;
    }
    // Also reached for paths that end at the document node, where setValue() changes nothing.
    if (XmlNodeRef node = GetNode(normalized)) node.setValue(value);
}

std::shared_ptr<TXMLToolNodeList> TXMLTool::ChildList(const std::string& path) {
    // The key is the path as the caller wrote it, plus a final slash. The list takes it as its
    // path, so FullPath() answers in the caller's own spelling.
    std::string key = path;
    if (key.empty() || key.back() != '/') key += '/';
    // Callers share one list object and its cursor, which stands where the last user left it. Call
    // First() before going through a list that may come from the cache.
    if (auto it = listCache_.find(key); it != listCache_.end()) return it->second;
    auto list = std::make_shared<TXMLToolNodeList>(key);
    // Only a listing that did not raise is remembered, so a later call with
    // the raise switch on reports the same failure again.
    const XmlNodeRef node = FindNode(NormalizePath(path));
    // Stored before it is filled, which works because the cache and the caller share the same
    // object. A missing path or an attribute is remembered as an empty list.
    listCache_[key] = list;
    if (node && !node.isAttribute()) {
        for (pugi::xml_attribute a : node.node().attributes())
            list->entries_.push_back(std::string("@") + a.name());
        std::map<std::string, int> seen;
        for (pugi::xml_node c = node.node().first_child(); c; c = c.next_sibling()) {
            if (!isNamedChild(c)) continue;
            // n is the number of children with this name listed before, so three "row" elements
            // become "row", "row[1]" and "row[2]". For elements these are the indexes by which
            // walk() finds them again.
            const int n = seen[c.name()]++;
            list->entries_.push_back(n == 0 ? std::string(c.name())
                                            : std::string(c.name()) + "[" + std::to_string(n) + "]");
        }
    }
    list->cursor_ = list->entries_.empty() ? -1 : 0;
    return list;
}

}  // namespace qs
