/*
 * Reads, edits and writes a small XML dialect as a tree of heap-allocated CXmlElement nodes that
 * own their children and point back to their parents. CXmlParser hands out one token at a time: a
 * start tag with attributes, an end tag, an empty element or a text run. LoadString assembles
 * these tokens under a temporary root with an explicit stack of open elements, and moves the
 * result into this element only when parsing succeeds. Writing, validation, searches and deletion
 * walk the tree with explicit stacks rather than recursion.
 */
#include "engine/core/Xml.h"

#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <string_view>

namespace {

bool IsXmlSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r';
}
bool IsAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}
bool IsNameStart(wchar_t c) {
    return c == L'_' || IsAsciiLetter(c);
}
bool IsNameChar(wchar_t c) {
    return IsNameStart(c) || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.';
}

// One token of the markup at a time, with the line-numbered error of the last failure.
class CXmlParser {
public:
    // Holds a reference, so the markup string must outlive the parser.
    explicit CXmlParser(const std::wstring& s) : s_(s) {}

    // A token into `e`: a start tag (name and attributes), an end tag, an empty element or a text run.
    // False at the end of the input (no message) or on a syntax error.
    bool Token(CXmlElement& e) {
        // The flags and text are reset on every call, but names and values are not, so each caller
        // passes a fresh element for each token.
        e.isEndTag = e.isEmptyElement = e.isText = false;
        e.text.clear();
        SkipSpace();
        if (AtEnd()) return false;
        // A text run goes up to the next '<'. Leading blanks were skipped above and trailing ones
        // are trimmed, so "  a b \n<" yields "a b".
        if (s_[pos_] != L'<') {
            size_t end = s_.find(L'<', pos_);
            if (end == std::wstring::npos) end = s_.size();
            std::wstring run = s_.substr(pos_, end - pos_);
            pos_ = end;
            while (!run.empty() && IsXmlSpace(run.back()))
                run.pop_back();
            e.text = CXmlElement::DecodeEntities(std::move(run));
            e.isText = true;
            return true;
        }
        ++pos_; // '<'
        SkipSpace();
        if (AtEnd()) return Fail(L"error in line %d, there is no name of tag after '<' ");
        if (s_[pos_] == L'/') {
            ++pos_;
            e.isEndTag = true;
            if (!Name(e.name, L"error in line %d there is no tag name",
                      L"error in line %d there is incorrect first char of tag name : "))
                return false;
            SkipSpace();
            // Fail(nullptr) leaves the error message empty for these syntax errors.
            if (AtEnd() || s_[pos_] != L'>') return Fail(nullptr);
            ++pos_;
            return true;
        }
        if (!Name(e.name, L"error in line %d there is no tag name",
                  L"error in line %d there is incorrect first char of tag name : "))
            return false;
        for (;;) {
            SkipSpace();
            // Each pass reads one name="value" pair. The value runs to the next double quote, so a
            // quote inside it must be written as &quot;.
            if (AtEnd()) return Fail(nullptr);
            wchar_t c = s_[pos_];
            if (c == L'>') {
                ++pos_;
                return true;
            }
            if (c == L'/') {
                ++pos_;
                SkipSpace();
                if (AtEnd() || s_[pos_] != L'>') return Fail(nullptr);
                ++pos_;
                e.isEmptyElement = true;
                return true;
            }
            std::wstring attr;
            if (!Name(attr, L"error in line %d there is no argument name",
                      L"error in line %d there is incorrect first char of argument name : "))
                return false;
            SkipSpace();
            if (AtEnd() || s_[pos_] != L'=') return Fail(nullptr);
            ++pos_;
            SkipSpace();
            if (AtEnd() || s_[pos_] != L'"') return Fail(nullptr);
            ++pos_;
            size_t close = s_.find(L'"', pos_);
            if (close == std::wstring::npos) return Fail(nullptr);
            e.names.push_back(std::move(attr));
            e.values.push_back(CXmlElement::DecodeEntities(s_.substr(pos_, close - pos_)));
            pos_ = close + 1;
        }
    }

    const std::wstring& Error() const { return error_; }
    // Sets the error (a format with one %d, the line) and gives false.
    bool Fail(const wchar_t* format) {
        error_ = format ? plat::Format(format, Line()) : std::wstring();
        return false;
    }

private:
    bool AtEnd() const { return pos_ >= s_.size(); }
    void SkipSpace() {
        while (!AtEnd() && IsXmlSpace(s_[pos_]))
            ++pos_;
    }
    // Counts the newlines before the current position, so a failure reports the 1-based line it
    // stopped on.
    int Line() const { return 1 + int(std::count(s_.begin(), s_.begin() + ptrdiff_t(pos_), L'\n')); }
    bool Name(std::wstring& out, const wchar_t* missing, const wchar_t* badFirst) {
        out.clear();
        if (AtEnd()) return Fail(missing);
        if (!IsNameStart(s_[pos_])) {
            wchar_t c = s_[pos_];
            // The offending character is appended to the message after formatting.
            Fail(badFirst);
            error_ += c;
            return false;
        }
        size_t start = pos_;
        while (!AtEnd() && IsNameChar(s_[pos_]))
            ++pos_;
        out = s_.substr(start, pos_ - start);
        return true;
    }

    const std::wstring& s_;
    size_t pos_ = 0;
    std::wstring error_;
};

void ReplaceAllIn(std::wstring& s, const wchar_t* from, const wchar_t* to) {
    plat::ReplaceAll(s, from, to);
}

} // namespace

CXmlElement::~CXmlElement() {
    Clear();
}

void CXmlElement::Clear() {
    name.clear();
    text.clear();
    names.clear();
    values.clear();
    // Deletes the subtree without recursion, so a deeply nested tree cannot exhaust the stack.
    std::vector<CXmlElement*> pending;
    pending.swap(children);
    while (!pending.empty()) {
        CXmlElement* e = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), e->children.begin(), e->children.end());
        // Each popped node's children are queued and then cleared, so its own destructor deletes
        // nothing more. Its parent is nulled so that the destructor does not try to unlink it from
        // a list that is being torn down.
        e->children.clear();
        e->parent = nullptr;
        delete e;
    }
    // Finally unlinks this element from its parent's list, without deleting it.
    if (parent) {
        auto& list = parent->children;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        parent = nullptr;
    }
}

void CXmlElement::TakeContentsOf(CXmlElement& other) {
    // Keep our own place in a tree; only the contents move.
    CXmlElement* keepParent = parent;
    parent = nullptr;
    Clear();
    parent = keepParent;
    name = std::move(other.name);
    names = std::move(other.names);
    values = std::move(other.values);
    text = std::move(other.text);
    children = std::move(other.children);
    // The moved-from vector is emptied so that other's destructor cannot delete the nodes now
    // owned here.
    other.children.clear();
    for (CXmlElement* child : children)
        child->parent = this;
    isEndTag = isText = false;
    isEmptyElement = other.isEmptyElement;
}

bool CXmlElement::LoadFile(const std::wstring& fileName, std::wstring& error) {
    std::vector<uint8_t> bytes;
    // An empty file counts as unreadable. The bytes are taken as narrow text and widened before
    // parsing.
    if (!plat::fs::ReadFile(fileName, bytes) || bytes.empty()) {
        error = L"Error: unable to read file : " + fileName;
        return false;
    }
    return LoadString(
        plat::AnsiToWide(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())), error);
}

bool CXmlElement::LoadString(const std::wstring& markup, std::wstring& error) {
    error.clear();
    CXmlParser parser(markup);
    // A local root takes the tree while parsing. On any error it is destroyed together with its
    // partial subtree, and this element is left as it was.
    CXmlElement root;
    if (!parser.Token(root)) {
        // When the parser left no message, as at an empty input, this generic one is used instead.
        error = parser.Error().empty() ? L"Error: there is no begin-tag in file ! " : parser.Error();
        return false;
    }
    if (root.isText) {
        error = L"Error: File begin with text : " + root.text;
        return false;
    }
    if (root.isEndTag) {
        error = L"Error: File begin with end tag !";
        return false;
    }
    if (!root.isEmptyElement) {
        // The open elements, innermost last; kept on the heap so deep nesting cannot exhaust the stack.
        std::vector<CXmlElement*> open{&root};
        while (!open.empty()) {
            CXmlElement* current = open.back();
            CXmlElement scratch;
            if (!parser.Token(scratch)) {
                // Running out of input while elements are still open also ends here, with the
                // parser's error left empty.
                error = parser.Error();
                return false;
            }
            if (scratch.isText) {
                // Several text runs of one element, for example those on both sides of a child,
                // are joined without a separator.
                current->text += scratch.text;
            } else if (scratch.isEndTag) {
                // An end tag closes only the innermost open element. The root is the first entry,
                // so its end tag empties the stack and ends the loop, and anything after it is
                // never read.
                if (scratch.name == current->name) open.pop_back();
                // an end tag of another element is passed over
            } else {
                CXmlElement* child = current->AddChild(scratch.name);
                child->names = std::move(scratch.names);
                child->values = std::move(scratch.values);
                child->isEmptyElement = scratch.isEmptyElement;
                // Only elements that can have contents are pushed. open counts the root as well,
                // so the depth limit below includes the root.
                if (!scratch.isEmptyElement) open.push_back(child);
                // Deeper trees are no markup anyone writes, and their indented text would grow with
                // the square of the depth.
                if (open.size() > kMaxXmlDepth) {
                    parser.Fail(L"error in line %d, elements nested deeper than 256 levels");
                    error = parser.Error();
                    return false;
                }
            }
        }
    }
    TakeContentsOf(root);
    return true;
}

std::wstring CXmlElement::DecodeEntities(std::wstring s) {
    // One pass, left to right: what an entity turns into is never read again, so "&amp;lt;" and
    // "&amp;quot;" read as the texts "&lt;" and "&quot;", which the writer encodes back the same way.
    static constexpr struct {
        std::wstring_view entity;
        wchar_t character;
    } kXmlEntities[] = {
        {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&amp;", L'&'}, {L"&apos;", L'\''}, {L"&quot;", L'"'}};
    // Without any '&' the input comes back unchanged; otherwise the prefix before the first '&' is
    // copied as it is.
    size_t amp = s.find(L'&');
    if (amp == std::wstring::npos) return s;
    std::wstring out(s, 0, amp);
    out.reserve(s.size());
    for (size_t i = amp; i < s.size();) {
        bool replaced = false;
        if (s[i] == L'&')
            for (const auto& e : kXmlEntities)
                if (std::wstring_view(s).substr(i, e.entity.size()) == e.entity) {
                    out += e.character;
                    i += e.entity.size();
                    replaced = true;
                    break;
                }
        // An '&' that starts none of the five entities is kept literally, so "a & b" stays as it
        // is.
        if (!replaced) out += s[i++];
    }
    return out;
}

std::wstring CXmlElement::EncodeEntities(std::wstring s) {
    // '&' goes first, because encoding it after the others would turn the "&lt;" just made into
    // "&amp;lt;".
    ReplaceAllIn(s, L"&", L"&amp;");
    ReplaceAllIn(s, L"<", L"&lt;");
    ReplaceAllIn(s, L">", L"&gt;");
    ReplaceAllIn(s, L"'", L"&apos;");
    ReplaceAllIn(s, L"\"", L"&quot;");
    return s;
}

bool CXmlElement::Write(std::wstring& out, int indent) const {
    // An unnamed element cannot be written, and unnamed children are skipped below.
    if (name.empty()) return false;
    // Without recursion: each entry is an element to open, or (close set) one whose end tag is due.
    struct SWriteStep {
        const CXmlElement* element;
        int indent;
        bool close;
    };
    std::vector<SWriteStep> steps{{this, indent, false}};
    while (!steps.empty()) {
        const SWriteStep step = steps.back();
        steps.pop_back();
        const CXmlElement& e = *step.element;
        const std::wstring pad(size_t(step.indent), L' ');
        if (step.close) {
            out += pad + L"</" + e.name + L">\n";
            continue;
        }
        out += pad + L"<" + e.name;
        for (size_t i = 0; i < e.names.size(); ++i)
            out += L" " + e.names[i] + L"=\"" +
                   EncodeEntities(i < e.values.size() ? e.values[i] : std::wstring()) + L"\"";
        // An element with neither text nor children is written self-closed, whatever
        // isEmptyElement says.
        if (e.text.empty() && e.children.empty()) {
            out += L" />\n";
            continue;
        }
        out += L">\n";
        // Text goes on its own line, three spaces deeper. The reader skips the leading blanks and
        // trims the trailing ones, so the text reads back the same unless it began or ended with
        // blanks of its own.
        if (!e.text.empty()) out += pad + L"   " + EncodeEntities(e.text) + L"\n";
        // The close step is pushed before the children, and the children in reverse, so they pop
        // in document order and the end tag comes after all of them.
        steps.push_back({&e, step.indent, true});
        for (auto it = e.children.rbegin(); it != e.children.rend(); ++it)
            if (!(*it)->name.empty()) steps.push_back({*it, step.indent + 3, false});
    }
    return true;
}

std::wstring CXmlElement::ToString() const {
    std::wstring out;
    Write(out, 0);
    return out;
}

bool CXmlElement::SaveFile(const std::wstring& fileName) const {
    std::wstring out;
    if (!Write(out, 0)) return false;
    // The wide text is narrowed, matching the widening in LoadFile.
    std::string bytes = plat::WideToAnsi(out);
    return plat::fs::WriteFileAtomic(fileName, bytes.data(), bytes.size());
}

namespace {
// The checks of one element; Validate walks the subtree.
bool ValidateOne(const CXmlElement& e, std::wstring& error) {
    const std::wstring& name = e.name;
    const auto& names = e.names;
    const auto& values = e.values;
    const CXmlElement* parent = e.parent;
    const CXmlElement* self = &e;
    if (name.empty()) {
        error = L"Element ma prazdne meno !";
        return false;
    }
    if (!IsNameStart(name[0])) {
        error = L"Meno elementu zacina chybnym znakom ! - " + name;
        return false;
    }
    for (wchar_t c : name)
        if (!IsNameChar(c)) {
            error = L"V mene elementu je chybny znak ! - " + name;
            return false;
        }
    if (names.size() != values.size()) {
        error = L"Chyba - pocet mien atributov nie je rovanky ako pocet hodnot atributov ";
        return false;
    }
    for (const auto& n : names)
        if (n.empty()) {
            error = L"Atribut ma prazdne meno !";
            return false;
        }
    // The element must be listed among its parent's children, and each of its children must point
    // back to it.
    if (parent &&
        std::find(parent->children.begin(), parent->children.end(), self) == parent->children.end()) {
        error = L"Rodic nema odkaz na objekt";
        return false;
    }
    for (const CXmlElement* child : e.children) {
        if (!child || child->parent != self) {
            error = L"child nema odkaz na tento objekt";
            return false;
        }
    }
    return true;
}
} // namespace

bool CXmlElement::Validate(std::wstring& error) const {
    // Without recursion: a deeply nested tree cannot exhaust the stack.
    std::vector<const CXmlElement*> stack{this};
    while (!stack.empty()) {
        const CXmlElement* e = stack.back();
        stack.pop_back();
        // Walks in pre-order and stops at the first element that fails; that element's message is
        // left in error.
        if (!ValidateOne(*e, error)) return false;
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it)
            stack.push_back(*it);
    }
    return true;
}

HRESULT CXmlElement::GetAttribute(const std::wstring& attr, std::wstring& value) const {
    // The first attribute with that name wins. On E_FAIL the output is left untouched.
    for (size_t i = 0; i < names.size() && i < values.size(); ++i)
        if (names[i] == attr) {
            value = values[i];
            return S_OK;
        }
    return E_FAIL;
}

HRESULT CXmlElement::GetAttributeInt(const std::wstring& attr, int32_t& value) const {
    std::wstring s;
    HRESULT hr = GetAttribute(attr, s);
    if (hr == S_OK) value = plat::ParseInt(s);
    return hr;
}

HRESULT CXmlElement::GetAttributeFloat(const std::wstring& attr, float& value) const {
    std::wstring s;
    HRESULT hr = GetAttribute(attr, s);
    if (hr == S_OK) value = float(plat::ParseDouble(s));
    return hr;
}

HRESULT CXmlElement::SetAttribute(const std::wstring& attr, const std::wstring& value) {
    // Only changes an existing attribute; an absent one gives E_FAIL and is not added
    // (AddAttribute does that).
    for (size_t i = 0; i < names.size() && i < values.size(); ++i)
        if (names[i] == attr) {
            values[i] = value;
            return S_OK;
        }
    return E_FAIL;
}

HRESULT CXmlElement::SetAttributeInt(const std::wstring& attr, int32_t value) {
    return SetAttribute(attr, plat::Format(L"%d", value));
}

HRESULT CXmlElement::SetAttributeFloat(const std::wstring& attr, float value) {
    return SetAttribute(attr, plat::Format(L"%.4f", value));
}

// Appends without checking the name, so a duplicate is shadowed by the earlier entry for
// GetAttribute and SetAttribute.
void CXmlElement::AddAttribute(const std::wstring& attr, const std::wstring& value) {
    names.push_back(attr);
    values.push_back(value);
}

void CXmlElement::RemoveAttribute(const std::wstring& attr) {
    for (size_t i = 0; i < names.size();) {
        if (names[i] == attr) {
            // i stays put after an erase so the entry that moved into its place is checked too;
            // every attribute with that name is removed.
            names.erase(names.begin() + ptrdiff_t(i));
            if (i < values.size()) values.erase(values.begin() + ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}

void CXmlElement::RemoveAllAttributes() {
    names.clear();
    values.clear();
}

CXmlElement* CXmlElement::AddChild(const std::wstring& childName) {
    // The new child is owned by this element and is freed by Clear or the destructor.
    auto* child = new CXmlElement;
    child->name = childName;
    child->parent = this;
    children.push_back(child);
    return child;
}

namespace {
// Depth-first pre-order walk without recursion; stops when `visit` returns true.
template <class E, class F> E* Walk(E* root, F&& visit) {
    // Children are pushed in reverse so that the first child is visited next, which gives document
    // order.
    std::vector<E*> stack{root};
    while (!stack.empty()) {
        E* e = stack.back();
        stack.pop_back();
        if (visit(*e)) return e;
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it)
            stack.push_back(*it);
    }
    return nullptr;
}
} // namespace

int CXmlElement::CountElements(const std::wstring& elementName) const {
    int count = 0;
    // The walk starts at this element, so it is counted as well when its own name matches.
    Walk(this, [&](const CXmlElement& e) {
        if (e.name == elementName) ++count;
        return false;
    });
    return count;
}

CXmlElement* CXmlElement::FindChild(const std::wstring& elementName, int n) {
    if (n < 0) return nullptr;
    // n is decremented only for matching names because && short-circuits, so n = 1 returns the
    // second match in pre-order, this element included.
    return Walk(this, [&](CXmlElement& e) { return e.name == elementName && n-- == 0; });
}

CXmlElement* CXmlElement::FindByAttribute(const std::wstring& elementName, const std::wstring& attr,
                                          const std::wstring& value) {
    // Returns the first element in pre-order with that name whose attribute equals the value, or
    // nullptr when none does.
    return Walk(this, [&](CXmlElement& e) {
        std::wstring v;
        return e.name == elementName && e.GetAttribute(attr, v) == S_OK && v == value;
    });
}
