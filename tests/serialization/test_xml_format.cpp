// The XML form, byte for byte, and what the reader accepts.

#include "SerTestSupport.h"
#include "serialization/GeometryConverters.h"

#include <gtest/gtest.h>

using namespace sertest;

namespace {

// The example document: R version 3 holding a C under k.
const char* const kExample = R"(<?xml version="1.0" encoding="UTF-8" ?>
<R ver="3" libVer="1" libMinReadVer="1" >
<k class="C" storage="object" ver="1" mRdVer="1" id="1" >
<b class="B" storage="base_obj" ver="2" mRdVer="1" id="0" >
<x>1.5</x>
</b>
<p class="D" storage="ptr" ver="5" mRdVer="2" id="2" >
<n>7</n>
</p>
<q storage="ptr_ref" id="2" />
<r storage="null" />
<s storage="container" size="2" >
<item>a</item>
<item>b</item>
</s>
</k>
</R>
)";

// Fills c with the example's values.
void MakeExample(C& c)
{
    c.x = 1.5;
    c.p = new D;
    c.p->n = 7;
    // q shares p's object, so it is written as a ptr_ref to id 2 instead of a second copy. r is
    // left alone and must be null for the example's storage="null".
    c.q = c.p;
    c.s = {L"a", L"b"};
}

std::string WriteExample(C& c)
{
    // The root name, version 3 and key k have to match kExample, which is compared as a whole.
    return WriteDocument(L"R", 3,
                         [&](XmlSerStream& stream) { stream.Serialize(c, "k", nullptr, 0); });
}

tstring RoundTripValue(const tstring& value, std::string* written = nullptr)
{
    const std::string doc = WriteDocument(L"R", 1, [&](XmlSerStream& stream) {
        // Serialize takes the field by non-const reference even when writing, so a const value
        // needs a copy.
        tstring copy = value;
        stream.Serialize(copy, "v");
    });
    if (written)
        *written = doc;
    auto in = OpenDocument(doc);
    // Starts with text that no case expects, so a field that was never read shows up as a
    // mismatch.
    tstring back = L"unchanged";
    in->Serialize(back, "v");
    return back;
}

} // namespace

TEST(XmlFormat, ExampleDocumentIsWrittenByteForByte)
{
    C c;
    MakeExample(c);
    // Compares the full text, so a change in spacing, attribute order, id numbering or line ends
    // fails here.
    EXPECT_EQ(WriteExample(c), kExample);
}

TEST(XmlFormat, ExampleDocumentReadsBackWithSharedIdentity)
{
    // ParseDocument is used, not OpenDocument, because the test checks the version that
    // BeginDocument reports.
    auto in = ParseDocument(kExample);
    int version = 0;
    in->BeginDocument(L"R", version);
    EXPECT_EQ(version, 3);
    C c;
    in->Serialize(c, "k", nullptr, 0);
    in->EndDocument();
    EXPECT_EQ(c.x, 1.5);
    ASSERT_NE(c.p, nullptr);
    EXPECT_EQ(c.p->n, 7);
    EXPECT_EQ(c.p->readVersion, 5);
    // Compares addresses, not contents: the reference must lead to the very object read for p, not
    // to an equal copy.
    EXPECT_EQ(c.q, c.p);
    EXPECT_EQ(c.r, nullptr);
    EXPECT_EQ(c.s, (std::vector<tstring>{L"a", L"b"}));
}

TEST(XmlFormat, IdsComeFromTheStreamNotFromAddresses)
{
    // Two equal graphs, alive at once and so at different addresses, give equal bytes.
    C first;
    C second;
    MakeExample(first);
    MakeExample(second);
    // Guards the premise of the test. If both graphs had the same address, equal bytes would prove
    // nothing.
    ASSERT_NE(first.p, second.p);
    EXPECT_EQ(WriteExample(first), WriteExample(second));

    // Past nine ids the text is lower-case hexadecimal.
    std::vector<D*> items;
    // Eleven objects are enough to reach ids 10 and 11, which are written as "a" and "b".
    for (int i = 0; i < 11; ++i)
        items.push_back(new D);
    const std::string doc = WriteDocument(L"R", 1, [&](XmlSerStream& stream) {
        ContainerConverter<std::vector<D*>, PointerConverter<D*>> conv(&items);
        stream.Serialize(conv, "list", nullptr);
    });
    // Writing through the converter leaves the objects with the caller, so they are freed here
    // once the text has been made.
    for (D* d : items)
        delete d;
    EXPECT_NE(doc.find("id=\"a\""), std::string::npos);
    EXPECT_NE(doc.find("id=\"b\""), std::string::npos);
}

TEST(XmlFormat, EmptyTopLevelObjectIsFiveLines)
{
    struct Empty : Serializable
    {
        int Serialize(SerializationStream&, int, void*) override { return 0; }
    } empty;
    const std::string doc = WriteDocument(
        L"Doc", 0, [&](XmlSerStream& stream) { stream.Serialize(empty, "obj", nullptr, 0); });
    // The five line ends belong to the XML declaration, the root's start tag, the object's start
    // and end tags, and the root's end tag.
    EXPECT_EQ(std::count(doc.begin(), doc.end(), '\n'), 5);
    // The class name is left open: a local, unregistered type has no fixed literal to be stored
    // under.
    EXPECT_NE(doc.find("<obj class=\""), std::string::npos);
    EXPECT_NE(doc.find("ver=\"-2\" mRdVer=\"-2\""), std::string::npos) << doc;
}

TEST(XmlFormat, ValuesKeepTheirCharacters)
{
    struct Case
    {
        tstring value;
        std::string stored; // the element as written
        // Differs from `value` where the trip loses something: a carriage return, a control
        // character, or text after a NUL.
        tstring readBack;
    };
    // The literal is split after \x07 because the e of "end" would otherwise be read as another
    // hex digit. The NUL case passes its length, 5, since building the string from the bare
    // literal would already stop at "ab" and test nothing.
    const Case cases[] = {
        {L"<&\"'>", "<v>&lt;&amp;&quot;&apos;&gt;</v>\n", L"<&\"'>"},
        {L"", "<v></v>\n", L""},
        {L"  padded  ", "<v>  padded  </v>\n", L"  padded  "},
        {L"a\tb\nc", "<v>a\tb\nc</v>\n", L"a\tb\nc"},
        // The parser turns a carriage return into a line feed.
        {L"a\rb", "<v>a\rb</v>\n", L"a\nb"},
        // Characters above U+FFFF survive (UTF-8 of the code point, not a cut unit).
        {L"clef \U0001D11E", "<v>clef \xF0\x9D\x84\x9E</v>\n", L"clef \U0001D11E"},
        // XML cannot hold these at all; writing them as they are would lose the document.
        {L"bell\x07"
         L"end",
         "<v>bell\xEF\xBF\xBD"
         "end</v>\n",
         L"bell\xFFFD"
         L"end"},
        // The value ends at its first NUL.
        {tstring(L"ab\0cd", 5), "<v>ab</v>\n", L"ab"},
    };
    for (const Case& c : cases) {
        std::string doc;
        EXPECT_EQ(RoundTripValue(c.value, &doc), c.readBack);
        EXPECT_NE(doc.find(c.stored), std::string::npos) << doc;
    }
}

TEST(XmlFormat, StructureClassNamesAreEscaped)
{
    VxRect<int> rect(1, 2, 3, 4);
    const std::string doc = WriteDocument(L"R", 1, [&](XmlSerStream& stream) {
        // The converter is written as the structure itself, so its own type name goes into the
        // class attribute. It is not registered, hence -2 for both versions.
        VxRectConverter<int> conv(&rect);
        stream.Serialize(conv, "rect", nullptr);
    });
    EXPECT_NE(doc.find("<rect class=\"VxRectConverter&lt;int&gt;\" storage=\"object\" "
                       "ver=\"-2\" mRdVer=\"-2\" id=\"1\" >\n"),
              std::string::npos)
        << doc;
}

TEST(XmlFormat, ReaderFindsFieldsByNameAndIgnoresTheRest)
{
    const std::string doc = Doc("<!-- a note -->\n"
                                "<unknown a=\"1\"><n>99</n></unknown>\n"
                                "<second>2</second>\n"
                                "text between\n"
                                "<first>1</first>\n");
    auto in = OpenDocument(doc);
    int first = 0;
    int second = 0;
    // first stands after second in the document but is read before it, so the order of reading
    // need not follow the order of the elements. The n inside unknown is never looked at.
    in->Serialize(first, "first");
    in->Serialize(second, "second");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST(XmlFormat, MissingVersionAttributesReadAsZero)
{
    auto in = OpenDocument(Doc("<obj><n>3</n></obj>\n"
                               "<big ver=\"7\" mRdVer=\"99999999999999999999\" />\n"));
    // Starting at -1 shows that the zeros below were really stored by the call.
    int version = -1;
    int minRead = -1;
    in->BeginObject("obj", nullptr, 0, nullptr, &version, &minRead, 0);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(minRead, 0);
    // Leaves obj before the next lookup, because big is its sibling and not its child.
    in->EndObject("obj");
    // An absurd minimum stays absurd (and is refused), rather than becoming 0.
    in->BeginObject("big", nullptr, 0, nullptr, &version, &minRead, 0);
    EXPECT_EQ(version, 7);
    // The number is far too large for an int and is held at the maximum, which stays above any
    // ordinary class version.
    EXPECT_EQ(minRead, INT_MAX);
}

TEST(XmlFormat, ContainerSizeAndItemCountAreSeparate)
{
    auto in = OpenDocument(Doc("<list storage=\"container\" size=\"2\" >\n"
                               "<item>1</item>\n<item>2</item>\n<item>3</item>\n"
                               "</list>\n"));
    unsigned long count = 0;
    in->BeginContainer("list", count, "int", 0);
    // This count is the size attribute as written, even though three items follow.
    EXPECT_EQ(count, 2u);
    // This one counts the item elements that are actually there.
    EXPECT_EQ(in->GetContainerSize(), 3);
    in->EndContainer();
}

TEST(XmlFormat, NarrowValuesAreUtf8)
{
    // Split because the e after \x9F would be taken as one more hex digit of the escape.
    const std::string text = "Stra\xC3\x9F"
                             "e \xE2\x82\xAC"; // "Straße €"
    const std::string doc = WriteDocument(L"R", 1, [&](XmlSerStream& stream) {
        stream.WriteStringToVal(text, "v");
        stream.WriteStringToVal("", "empty");
    });
    EXPECT_NE(doc.find("<v>" + text + "</v>\n"), std::string::npos);
    // An empty value still gets a start and an end tag, so it reads back as present and empty
    // rather than missing.
    EXPECT_NE(doc.find("<empty></empty>\n"), std::string::npos);
    auto in = OpenDocument(doc);
    EXPECT_EQ(in->ReadValToString("v", 0), text);
    EXPECT_EQ(in->ReadValToString("empty", 0), "");
}
