// A small XML-like markup: a tree of elements with a name, attributes, a text and children.
//
// The reader understands start tags with double-quoted attributes, end tags, empty elements ("/>") and
// text runs, plus the five standard entities; no comments, declarations or CDATA. Errors carry the line.
// Elements nest at most kMaxXmlDepth levels deep.
// The writer indents each level by three blanks.
#pragma once

#include "platform/Result.h"

#include <cstdint>
#include <string>
#include <vector>

// The deepest nesting the reader accepts, the root being level 1.
inline constexpr size_t kMaxXmlDepth = 256;

class CXmlElement {
public:
    CXmlElement() = default;
    // Deletes the children and leaves the parent's list.
    ~CXmlElement();
    CXmlElement(const CXmlElement&) = delete;
    CXmlElement& operator=(const CXmlElement&) = delete;

    std::wstring name;
    std::vector<std::wstring> names;  // attribute names, in file order
    std::vector<std::wstring> values; // attribute values, parallel to names
    std::wstring text;                // every text run inside the element, joined
    CXmlElement* parent = nullptr;
    std::vector<CXmlElement*> children; // owned
    bool isEndTag = false;
    bool isEmptyElement = false;
    bool isText = false;

    // Reads a plain file (ANSI text) into this element as the root. On failure the element keeps what it
    // held and `error` says why.
    bool LoadFile(const std::wstring& fileName, std::wstring& error);
    // Parses markup already in memory (LoadFile's rules).
    bool LoadString(const std::wstring& markup, std::wstring& error);
    // Writes the tree as ANSI text (replacing the file atomically). False when the root has no name or
    // the file cannot be written.
    bool SaveFile(const std::wstring& fileName) const;
    // The tree as text; empty when this element has no name. Children without a name are left out.
    std::wstring ToString() const;

    // Empties name, text and attributes, deletes every child and leaves the parent's list; an element
    // that had a parent then belongs to whoever called Clear.
    void Clear();
    // Checks the names and the parent/child links of this subtree.
    bool Validate(std::wstring& error) const;

    HRESULT GetAttribute(const std::wstring& attr, std::wstring& value) const;
    HRESULT GetAttributeInt(const std::wstring& attr, int32_t& value) const;
    HRESULT GetAttributeFloat(const std::wstring& attr, float& value) const;
    // Replaces the value of an existing attribute; E_FAIL when there is none (nothing is added).
    HRESULT SetAttribute(const std::wstring& attr, const std::wstring& value);
    HRESULT SetAttributeInt(const std::wstring& attr, int32_t value);
    HRESULT SetAttributeFloat(const std::wstring& attr, float value);
    // Appends an attribute (building trees for the writer).
    void AddAttribute(const std::wstring& attr, const std::wstring& value);
    // Removes every attribute of that name.
    void RemoveAttribute(const std::wstring& attr);
    void RemoveAllAttributes();

    // A new child appended to this element, owned by it.
    CXmlElement* AddChild(const std::wstring& childName);

    // Elements of that name in this subtree, this element included.
    int CountElements(const std::wstring& elementName) const;
    // The (n + 1)-th element of that name in depth-first pre-order (this element first), or null.
    CXmlElement* FindChild(const std::wstring& elementName, int n);
    CXmlElement* FindByAttribute(const std::wstring& elementName, const std::wstring& attr,
                                 const std::wstring& value);
    std::wstring GetText() const { return text; }

    // Entity helpers shared by the reader and the writer.
    static std::wstring DecodeEntities(std::wstring s);
    static std::wstring EncodeEntities(std::wstring s);

private:
    void TakeContentsOf(CXmlElement& other);
    bool Write(std::wstring& out, int indent) const;
};
