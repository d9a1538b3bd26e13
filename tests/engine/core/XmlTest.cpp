// vael: no-unity (file-local names shared with its unity neighbours)
#include "engine/core/Xml.h"

#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;

// Converts the narrow temp-directory path for the wide-string file functions.
std::wstring W(const std::string& s) {
    return plat::AnsiToWide(s);
}

TEST(Xml, ReadsTreeWithAttributesTextAndChildren) {
    CXmlElement root;
    std::wstring error;
    ASSERT_TRUE(root.LoadString(L"<?x?>", error) == false); // no declarations
    // Covers leading whitespace, spaces around "=", an entity inside a value, text split by a
    // child, an empty-element tag and an unmatched end tag.
    ASSERT_TRUE(root.LoadString(L"  <scene  name = \"a&quot;b\" >\n hello \n"
                                L"<gameobj name=\"tree\" rotx=\"1.5\" height=\"-12abc\"/>"
                                L" world <group><gameobj name=\"well\"></gameobj></other></group>"
                                L"</scene>",
                                error))
        << plat::WideToUtf8(error);
    EXPECT_EQ(root.name, L"scene");
    std::wstring v;
    EXPECT_EQ(root.GetAttribute(L"name", v), S_OK);
    EXPECT_EQ(v, L"a\"b");
    EXPECT_EQ(root.GetAttribute(L"Name", v), E_FAIL); // exact case
    // Text split by child elements is joined without separators.
    EXPECT_EQ(root.GetText(), L"helloworld");
    ASSERT_EQ(root.children.size(), 2u);
    // Children are held as pointers, and each keeps a back link to its parent.
    CXmlElement* tree = root.children[0];
    EXPECT_EQ(tree->parent, &root);
    float f = 0;
    int32_t i = 0;
    EXPECT_EQ(tree->GetAttributeFloat(L"rotx", f), S_OK);
    EXPECT_FLOAT_EQ(f, 1.5f);
    EXPECT_EQ(tree->GetAttributeInt(L"height", i), S_OK);
    // The integer is read from the leading digits, and the trailing "abc" is ignored.
    EXPECT_EQ(i, -12);
    // The unmatched end tag "</other>" is passed over; "</group>" still closes the group.
    ASSERT_EQ(root.children[1]->children.size(), 1u);
    // Counting is recursive, because the second gameobj sits inside group.
    EXPECT_EQ(root.CountElements(L"gameobj"), 2);
    // FindChild takes a zero-based index over matching elements in document order, searching the
    // whole tree including the element itself, so index 1 is the nested "well".
    EXPECT_EQ(root.FindChild(L"gameobj", 1)->children.size(), 0u);
    EXPECT_EQ(root.FindChild(L"gameobj", 2), nullptr);
    EXPECT_EQ(root.FindChild(L"scene", 0), &root);
    EXPECT_EQ(root.FindByAttribute(L"gameobj", L"name", L"well"), root.FindChild(L"gameobj", 1));
    EXPECT_EQ(root.FindByAttribute(L"gameobj", L"name", L"none"), nullptr);
    // A tree built by the parser passes its own consistency check.
    EXPECT_TRUE(root.Validate(error));
}

TEST(Xml, SingleEmptyElementIsTheWholeFile) {
    CXmlElement root;
    std::wstring error;
    // Parsing stops after the root element, so anything that follows it is ignored.
    ASSERT_TRUE(root.LoadString(L"<a x=\"1\" /> <b>ignored</b>", error));
    EXPECT_EQ(root.name, L"a");
    EXPECT_TRUE(root.children.empty());
}

TEST(Xml, EntityForAmpersandBeforeLtStaysEncodedOnRoundTrip) {
    CXmlElement root;
    std::wstring error;
    ASSERT_TRUE(root.LoadString(L"<a v=\"&amp;lt;\">x &lt; y</a>", error));
    std::wstring v;
    root.GetAttribute(L"v", v);
    // Entities are decoded once, so "&amp;lt;" yields the literal "&lt;" rather than "<".
    EXPECT_EQ(v, L"&lt;");
    EXPECT_EQ(root.GetText(), L"x < y");
    // The writer puts text on its own line indented three spaces and re-encodes "&" and "<",
    // reproducing the input's encoding.
    EXPECT_EQ(root.ToString(), L"<a v=\"&amp;lt;\">\n   x &lt; y\n</a>\n");
}

TEST(Xml, EntitiesDecodeInOnePassSoEveryTextRoundTrips) {
    // Text runs split by a child join into one text; an "&quot;" formed by the join is text, not an
    // entity, and must come back as itself after writing and reading again.
    struct Case {
        const wchar_t* markup;
        const wchar_t* text;
    } cases[] = {
        {L"<a>&amp;quot; &amp;apos; &amp;amp;</a>", L"&quot; &apos; &amp;"},
        {L"<a>x&quot<b/>;y</a>", L"x&quot;y"},
        {L"<a>&lt&quot; &l&lt;t; &</a>", L"&lt\" &l<t; &"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.markup)));
        CXmlElement root;
        std::wstring error;
        ASSERT_TRUE(root.LoadString(c.markup, error)) << testing::PrintToString(error);
        EXPECT_EQ(root.GetText(), c.text);
        const std::wstring written = root.ToString();
        CXmlElement again;
        ASSERT_TRUE(again.LoadString(written, error));
        EXPECT_EQ(again.GetText(), c.text);
        // Writing a reloaded tree must give the same text again, so the written form is a fixed
        // point.
        EXPECT_EQ(again.ToString(), written);
    }
}

TEST(Xml, WriterIndentsAndSavedFileReadsBack) {
    TempDir dir;
    CXmlElement root;
    root.name = L"scene";
    // AddChild returns the new child, which the parent holds and which links back to the parent.
    CXmlElement* obj = root.AddChild(L"gameobj");
    obj->AddAttribute(L"name", L"it's");
    obj->AddAttribute(L"rotx", L"0");
    obj->AddChild(L"inner")->text = L"t";
    root.AddChild(L""); // nameless children are left out
    // Setting an existing attribute replaces its value, written with four decimals; setting a
    // missing one fails instead of adding it.
    EXPECT_EQ(obj->SetAttributeFloat(L"rotx", 2.5f), S_OK);
    EXPECT_EQ(obj->SetAttributeInt(L"missing", 1), E_FAIL);
    // Each level indents three spaces, and an apostrophe in a value is written as "&apos;".
    EXPECT_EQ(root.ToString(), L"<scene>\n"
                               L"   <gameobj name=\"it&apos;s\" rotx=\"2.5000\">\n"
                               L"      <inner>\n"
                               L"         t\n"
                               L"      </inner>\n"
                               L"   </gameobj>\n"
                               L"</scene>\n");
    std::wstring path = W(dir.Path() + "/out.xml");
    ASSERT_TRUE(root.SaveFile(path));
    CXmlElement back;
    std::wstring error;
    ASSERT_TRUE(back.LoadFile(path, error));
    // The saved file reads back into a tree that writes identical text.
    EXPECT_EQ(back.ToString(), root.ToString());

    CXmlElement nameless;
    // A root without a name produces no text and cannot be saved.
    EXPECT_FALSE(nameless.SaveFile(path));
    EXPECT_EQ(nameless.ToString(), L"");
}

TEST(Xml, DamagedInputIsRefusedWithLineAndKeepsOldTree) {
    struct Case {
        const wchar_t* markup;
        const wchar_t* error;
    } cases[] = {
        {L"", L"Error: there is no begin-tag in file ! "},
        {L"just text <a/>", L"Error: File begin with text : just text"},
        {L"</a>", L"Error: File begin with end tag !"},
        {L"<a>\n<", L"error in line 2, there is no name of tag after '<' "},
        {L"<a>\n\n<1b/>", L"error in line 3 there is incorrect first char of tag name : 1"},
        {L"<a>\n<b =\"1\"/>", L"error in line 2 there is incorrect first char of argument name : ="},
        // A root tag that fails without a message reads as no begin-tag at all.
        {L"<a x", L"Error: there is no begin-tag in file ! "},
        {L"<a x=1/>", L"Error: there is no begin-tag in file ! "},
        {L"<a x=\"1/>", L"Error: there is no begin-tag in file ! "},
        // Inside the root the same faults fail without a message.
        {L"<a><b x=1/></a>", L""},
        {L"<a><b/ x></a>", L""},
        {L"<a><b>text", L""}, // ends before the closing tags
        {L"<a></", L"error in line 1 there is no tag name"},
    };
    for (const auto& c : cases) {
        CXmlElement root;
        root.name = L"keep";
        root.AddChild(L"child");
        // Each case starts from a one-child tree and a stale error; a failed load must keep the
        // tree and replace the error, even when the new message is empty.
        std::wstring error = L"stale";
        EXPECT_FALSE(root.LoadString(c.markup, error)) << plat::WideToUtf8(c.markup);
        // Line numbers start at 1 and rise with each newline before the fault.
        EXPECT_EQ(error, c.error) << plat::WideToUtf8(c.markup);
        EXPECT_EQ(root.name, L"keep");
        EXPECT_EQ(root.children.size(), 1u);
    }
    CXmlElement root;
    std::wstring error;
    // A file that cannot be opened is a failed load.
    EXPECT_FALSE(root.LoadFile(L"/nonexistent/file.xml", error));
}

TEST(Xml, NestingIsLimitedAndDeepTreesWriteWithoutRecursion) {
    auto nested = [](size_t depth) {
        std::wstring markup;
        for (size_t i = 0; i < depth; ++i)
            markup += L"<a>";
        for (size_t i = 0; i < depth; ++i)
            markup += L"</a>";
        return markup;
    };
    CXmlElement root;
    std::wstring error;
    // Exactly kMaxXmlDepth levels are accepted, and each level counts as one element.
    ASSERT_TRUE(root.LoadString(nested(kMaxXmlDepth), error)) << plat::WideToUtf8(error);
    EXPECT_EQ(root.CountElements(L"a"), int(kMaxXmlDepth));
    // One level more, or a 10,000-deep file (its indented text once took the writer's stack), is refused.
    for (size_t depth : {kMaxXmlDepth + 1, size_t(10000)}) {
        EXPECT_FALSE(root.LoadString(nested(depth), error)) << depth;
        EXPECT_EQ(error, L"error in line 1, elements nested deeper than 256 levels");
        EXPECT_EQ(root.CountElements(L"a"), int(kMaxXmlDepth)); // the old tree stays
    }
    // A tree built in code may be deeper; the writer does not recurse, and closes every level in order.
    CXmlElement deep;
    deep.name = L"a";
    CXmlElement* e = &deep;
    // Builds 1001 levels, the root a plus 1000 nested b elements, which is well past the parser's
    // limit.
    for (int i = 0; i < 1000; ++i)
        e = e->AddChild(L"b");
    e->text = L"x";
    // c is added as a sibling after the innermost b, so the writer must close that b before
    // writing c.
    e->parent->AddChild(L"c");
    const std::wstring text = deep.ToString();
    // The output must end with the root's closing tag, which is five characters long.
    EXPECT_EQ(text.rfind(L"</a>\n"), text.size() - 5);
    // Indentation is three spaces per level: the innermost b at 1000 levels, its text one level
    // deeper, then the empty c written as "<c />", then its parent closed at 999.
    EXPECT_NE(text.find(std::wstring(3 * 1000, L' ') + L"<b>\n" + std::wstring(3 * 1001, L' ') + L"x\n" +
                        std::wstring(3 * 1000, L' ') + L"</b>\n" + std::wstring(3 * 1000, L' ') + L"<c />\n" +
                        std::wstring(3 * 999, L' ') + L"</b>\n"),
              std::wstring::npos);
}

TEST(Xml, ValidateAndClearKeepLinksConsistent) {
    CXmlElement root;
    std::wstring error;
    // A default element fails first on its empty name. The checks then run in order: the name's
    // first character, its other characters, equal counts of names and values, an empty attribute
    // name, and each parent–child link from both sides.
    EXPECT_FALSE(root.Validate(error));
    EXPECT_EQ(error, L"Element ma prazdne meno !");
    root.name = L"9a";
    EXPECT_FALSE(root.Validate(error));
    EXPECT_EQ(error, L"Meno elementu zacina chybnym znakom ! - 9a");
    root.name = L"a b";
    EXPECT_FALSE(root.Validate(error));
    EXPECT_EQ(error, L"V mene elementu je chybny znak ! - a b");
    root.name = L"a";
    // A name without a value makes the two lists differ in length.
    root.names.push_back(L"x");
    EXPECT_FALSE(root.Validate(error));
    EXPECT_EQ(error, L"Chyba - pocet mien atributov nie je rovanky ako pocet hodnot atributov ");
    root.values.push_back(L"");
    // The counts now match, so the empty name is what fails.
    root.names[0].clear();
    EXPECT_FALSE(root.Validate(error));
    EXPECT_EQ(error, L"Atribut ma prazdne meno !");
    root.RemoveAllAttributes();
    CXmlElement* child = root.AddChild(L"b");
    CXmlElement stray;
    stray.name = L"c";
    // The child now points at another element, so the root sees a child that does not link back
    // and the child sees a parent that does not list it.
    child->parent = &stray;
    EXPECT_FALSE(root.Validate(error));
    EXPECT_EQ(error, L"child nema odkaz na tento objekt");
    EXPECT_FALSE(child->Validate(error));
    EXPECT_EQ(error, L"Rodic nema odkaz na objekt");
    child->parent = &root;
    EXPECT_TRUE(root.Validate(error));

    // Clearing a child unlinks it; the caller then owns it.
    child->Clear();
    EXPECT_TRUE(root.children.empty());
    EXPECT_EQ(child->parent, nullptr);
    delete child;

    root.AddAttribute(L"x", L"1");
    root.AddAttribute(L"x", L"2");
    root.AddAttribute(L"y", L"3");
    // RemoveAttribute drops every attribute with that name and keeps names and values aligned.
    root.RemoveAttribute(L"x");
    EXPECT_EQ(root.names, std::vector<std::wstring>{L"y"});
    EXPECT_EQ(root.values, std::vector<std::wstring>{L"3"});
}

} // namespace
