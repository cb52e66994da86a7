// XML documents read and written by slash-separated paths, for the check
// engine (form templates in, collected values out to "GetValue.xml").
//
// Paths: "/" is the document node; "/form/settype1" the element settype1
// under the root element form; "@name" an attribute of the element before
// it; "name[k]" the element of that name with occurrence index k (0 = first)
// among its same-named siblings. An attribute segment may carry a "[k]"
// suffix, which is ignored. Relative paths are appended to the base path.
//
// With the raise switch off (the default) nothing throws: a missing file
// leaves an empty document, a missing path gives a null node and an empty
// child list. With it on, failures throw qs::Error with the texts the
// callers show.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "support/codepage.h"

namespace qs {

// A node found by path: an element, the document, a processing instruction
// or an attribute. A default-constructed reference is "no node". The handle
// is valid while its document is not reset or reloaded.
class XmlNodeRef {
  public:
    XmlNodeRef() = default;
    explicit XmlNodeRef(pugi::xml_node node) : node_(node) {}
    XmlNodeRef(pugi::xml_attribute attribute, pugi::xml_node owner) : node_(owner), attribute_(attribute) {}

    bool isNull() const { return !node_ && !attribute_; }
    explicit operator bool() const { return !isNull(); }
    bool isAttribute() const { return static_cast<bool>(attribute_); }

    // The node's name ("" for the document node).
    std::string name() const;
    // An attribute's value, or the text content of an element.
    std::string value() const;
    // Sets an attribute's value, or replaces an element's text. Does nothing
    // on a null reference.
    void setValue(std::string_view value) const;

    // The element (or the element owning the attribute).
    pugi::xml_node node() const { return node_; }
    pugi::xml_attribute attribute() const { return attribute_; }

  private:
    pugi::xml_node node_;
    pugi::xml_attribute attribute_;
};

class TXMLTool;

// The children of one path: first its attributes as "@name", then its
// child elements (and processing instructions) by name, a repeated name
// written name[1], name[2], ... from its second occurrence on.
class TXMLToolNodeList {
  public:
    explicit TXMLToolNodeList(std::string path) : path_(std::move(path)) {}

    // The listed path, always ending with "/".
    const std::string& path() const { return path_; }
    const std::vector<std::string>& entries() const { return entries_; }
    int count() const { return static_cast<int>(entries_.size()); }
    int cursor() const { return cursor_; }

    // Cursor to the first entry; false when the list is empty.
    bool First();
    // Cursor to the next entry; false once it has passed the last.
    bool Next();
    // The entry at the cursor; empty when the cursor is outside the list.
    std::string Name() const;
    // path() + Name().
    std::string FullPath() const;
    // Whether the current entry is an attribute. Element names cannot start
    // with "@", so this is what resolving FullPath() gives.
    bool IsAttribute() const;

  private:
    friend class TXMLTool;
    std::string path_;
    std::vector<std::string> entries_;
    int cursor_ = -1;
};

class TXMLTool {
  public:
    // An empty document.
    TXMLTool();
    // See Create(source).
    explicit TXMLTool(const std::string& source, bool raiseErrors = false);

    // Resets to an empty document (version 1.0, UTF-8, standalone).
    void Create();
    // When `source` without surrounding spaces begins with "<xml " it is
    // parsed as XML text; otherwise it is a file name, loaded when it exists
    // (a text beginning "<?xml" is therefore taken as a file name).
    void Create(const std::string& source);

    // Resets, then loads. Files declared in another encoding than UTF-8,
    // UTF-16 or ISO-8859-1 (a template declared "Big5") are converted through
    // the code page layer first, and their declaration then says UTF-8.
    // False (or qs::Error with the raise switch on) when the file is missing
    // ("File \"<file>\" not exists.") or not well-formed; the document is then empty.
    bool LoadFromFile(const std::filesystem::path& file);
    // Resets, then parses UTF-8 text. Failure as LoadFromFile.
    bool LoadFromXML(std::string_view text);
    // Writes the document as UTF-8 with one TAB per indentation level,
    // replacing the file atomically. False (or qs::Error) on failure.
    bool SaveToFile(const std::filesystem::path& file);
    // The document as text, as SaveToFile writes it.
    std::string XML() const;

    // Resolves a path against the base path, removes "seg/../" and handles
    // "//" (the part before it becomes the new base path). May change the
    // base path.
    std::string NormalizePath(const std::string& path);

    // The node at `path` (used as given; callers normalise first).
    XmlNodeRef FindNode(const std::string& path) const;
    // Normalise, then find; errors count as false.
    bool NodeExists(const std::string& path);
    bool IsAttribute(const std::string& path);
    // Normalise, then find, creating a missing attribute (empty value) or
    // appending elements until the requested occurrence exists.
    XmlNodeRef GetNode(const std::string& path);
    // Sets an attribute's value or an element's text, creating what is
    // missing. Releases the child-list cache.
    void SetValue(const std::string& path, std::string_view value);
    // The cached listing of `path`'s children (see TXMLToolNodeList). The
    // list stays usable after the cache is released; it is then no longer
    // refreshed by this tool.
    std::shared_ptr<TXMLToolNodeList> ChildList(const std::string& path);

    bool raiseErrors() const { return raise_; }
    void setRaiseErrors(bool on) { raise_ = on; }
    const std::string& basePath() const { return basePath_; }
    void setBasePath(std::string basePath) { basePath_ = std::move(basePath); }
    // Code page for files declared "Big5"/"CP950" (the store's code page).
    const std::string& codePage() const { return codePage_; }
    void setCodePage(std::string codePage) { codePage_ = std::move(codePage); }

    pugi::xml_document& document() { return doc_; }
    const pugi::xml_document& document() const { return doc_; }

  private:
    void reset();
    bool loadBytes(const std::string& bytes, const std::string& origin);
    void afterLoad();
    bool fail(const std::string& message) const;

    pugi::xml_document doc_;
    std::string basePath_;
    bool raise_ = false;
    std::string codePage_ = kDefaultCodePage;
    std::map<std::string, std::shared_ptr<TXMLToolNodeList>> listCache_;
};

}  // namespace qs
