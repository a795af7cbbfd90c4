// Round trips of every converter kind, the stored text of plain values, and the faults of
// object ownership on read.

#include "SerTestSupport.h"
#include "serialization/GeometryConverters.h"
#include "serialization/MatrixConverters.h"
#include "serialization/VxRGBColorSerialization.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace sertest;

namespace {

// Turns a thrown SerializeErr into its status so that a test can compare it. SerStatus(0) means
// that action returned normally; an exception of another type passes through and fails the test.
SerStatus StatusOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const SerializeErr& e) {
        return e.GetStatus();
    }
    return SerStatus(0);
}

// Writes one field through conv under "f" and returns the document.
template <typename Conv, typename T>
std::string WriteField(T& value)
{
    // The name "f" and the null context match those in ReadField, so a document from here can be
    // handed straight to it.
    return WriteDocument(L"R", 1, [&](XmlSerStream& stream) {
        Conv conv(&value);
        stream.Serialize(conv, "f", nullptr);
    });
}

// Reads over whatever value already holds, so a test can preset it and see which parts the read
// leaves alone. Conv is named by the caller, T is deduced.
template <typename Conv, typename T>
void ReadField(const std::string& doc, T& value, uint32_t flags = 0)
{
    auto in = OpenDocument(doc, flags);
    Conv conv(&value);
    in->Serialize(conv, "f", nullptr);
}

// The text stored for a value written through the primitive converter.
template <typename T>
std::string StoredText(T value)
{
    const std::string doc = WriteField<PrimitiveConverter<T>>(value);
    // Matches a start tag without attributes, which is how a plain value is stored. For <f>-42</f>
    // the closing tag begins 6 characters after open; taking off the 3 of "<f>" leaves a length of
    // 3, "-42". Escaped characters would come back in their escaped form.
    const size_t open = doc.find("<f>");
    const size_t close = doc.find("</f>");
    return doc.substr(open + 3, close - open - 3);
}

// glibc keeps the search path of a locale loaded through LOCPATH for the life of the
// process, which the leak checker would report as a leak of the test.
struct UntrackedAllocations
{
#if defined(__SANITIZE_ADDRESS__)
    UntrackedAllocations()
    {
        // Allocations of this thread are left out of the leak report until the matching enable, so
        // the guard should span no more than the locale call.
        __lsan_disable();
    }
    ~UntrackedAllocations()
    {
        __lsan_enable();
    }
#endif
};

// Use this instead of a bare std::setlocale where a locale may be loaded through LOCPATH. The
// guard is destroyed after the call has returned, so it covers all of its allocations. Without
// AddressSanitizer the guard is an empty struct, hence the maybe_unused.
const char* SetLocale(int category, const char* name)
{
    [[maybe_unused]] UntrackedAllocations untracked;
    return std::setlocale(category, name);
}

// The type of initial picks the converter, so 3u tests unsigned and short(1) tests short. Getting
// initial back means that the text was not accepted. The text goes into the document unescaped and
// must be valid XML content.
template <typename T>
T ReadText(const std::string& text, T initial)
{
    T value = initial;
    ReadField<PrimitiveConverter<T>>(Doc("<f>" + text + "</f>\n"), value);
    return value;
}

} // namespace

TEST(Converters, PlainValuesAreWrittenInTheirFixedForm)
{
    EXPECT_EQ(StoredText(true), "true");
    EXPECT_EQ(StoredText(false), "false");
    EXPECT_EQ(StoredText(-42), "-42");
    EXPECT_EQ(StoredText(4294967295u), "4294967295");
    EXPECT_EQ(StoredText(short(-7)), "-7");
    EXPECT_EQ(StoredText(static_cast<unsigned short>(65535)), "65535");
    EXPECT_EQ(StoredText(1234567890123L), "1234567890123");
    // Doubles: general notation, 6 significant digits.
    EXPECT_EQ(StoredText(1.0 / 3.0), "0.333333");
    // General notation uses an exponent below 1e-4 and from 1e6 on. So 1e-7 and 1e6 get one, while
    // 123456.7 is still below the limit and is rounded to the six digits 123457.
    EXPECT_EQ(StoredText(1e-7), "1e-07");
    EXPECT_EQ(StoredText(0.1234567), "0.123457");
    EXPECT_EQ(StoredText(1e6), "1e+06");
    EXPECT_EQ(StoredText(123456.7), "123457");
    EXPECT_EQ(StoredText(1.5), "1.5");
    // The sign of a negative zero is kept.
    EXPECT_EQ(StoredText(-0.0), "-0");
    EXPECT_EQ(StoredText(0.1f), "0.1");
    EXPECT_EQ(StoredText(tstring(L"text")), "text");
}

TEST(Converters, PlainValuesAreReadLikeAStreamReadsThem)
{
    // Starting from true shows that "True" and "1" really store false; they are not skipped the
    // way unreadable numbers are below.
    EXPECT_FALSE(ReadText("True", true));
    EXPECT_TRUE(ReadText("true", false));
    EXPECT_FALSE(ReadText("1", true));
    // The longest leading number counts and the rest is ignored, so "12abc" gives 12. Without any
    // leading digits, as in "abc" or the empty text, the field keeps its value.
    EXPECT_EQ(ReadText("12abc", 0), 12);
    EXPECT_EQ(ReadText("abc", 77), 77);
    EXPECT_EQ(ReadText("  \t42", 0), 42);
    EXPECT_EQ(ReadText("+5", 0), 5);
    EXPECT_EQ(ReadText("-5", 0), -5);
    EXPECT_EQ(ReadText("", 77), 77);
    EXPECT_EQ(ReadText("99999999999", 77), 77); // does not fit: unchanged
    // A negative number is refused for an unsigned field instead of wrapping round to 4294967295.
    // In the same way 70000 is beyond the 32767 a short can hold, and the field stays at 1.
    EXPECT_EQ(ReadText("-1", 3u), 3u);
    EXPECT_EQ(ReadText("70000", short(1)), short(1));
    EXPECT_EQ(ReadText("0.123457", 0.0), 0.123457);
    EXPECT_EQ(ReadText("1e-07", 0.0), 1e-7);
    EXPECT_EQ(ReadText(".5x", 0.0), 0.5);
    // The words for not-a-number and infinity are not taken as numbers, so the field stays at 2.
    EXPECT_EQ(ReadText("nan", 2.0), 2.0);
    EXPECT_EQ(ReadText("inf", 2.0), 2.0);
    EXPECT_EQ(ReadText("0.1", 0.0f), 0.1f);
    // A double keeps 6 significant digits through a save.
    EXPECT_EQ(ReadText(StoredText(0.1234567), 0.0), 0.123457);
}

TEST(Converters, NumbersIgnoreTheProcessLocale)
{
    // A locale with a decimal comma: the system's German one when installed, else a minimal
    // one built for the test.
    const char* saved = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that saved points
    // to.
    const std::string savedName = saved ? saved : "C";
    bool active = SetLocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    std::filesystem::path folder;
    if (!active) {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folder.
        folder =
            std::filesystem::temp_directory_path() / ("vx-locale-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const std::filesystem::path source = folder / "comma";
        if (FILE* f = std::fopen(source.c_str(), "w")) {
            std::fputs("LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3\n"
                       "END LC_NUMERIC\n",
                       f);
            std::fclose(f);
        }
        // With -c, localedef writes its output even if it has warned about the source. The exit
        // status can be ignored, since the setlocale call below shows whether a usable locale came
        // out.
        const std::string command = "localedef -c -i '" + source.string() + "' -f UTF-8 '" +
                                    (folder / "xx_XX.UTF-8").string() + "' >/dev/null 2>&1";
        (void)std::system(command.c_str());
        // glibc looks for compiled locales in LOCPATH, so it has to be set before the name
        // xx_XX.UTF-8 is asked for.
        setenv("LOCPATH", folder.c_str(), 1);
        active = SetLocale(LC_NUMERIC, "xx_XX.UTF-8") != nullptr;
    }
    char probe[16];
    // Printing a number proves that the comma is in force, which a successful setlocale alone does
    // not. Without this probe the test could pass under a locale that uses a point.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    if (!active || std::string(probe) != "1,5") {
        SetLocale(LC_ALL, savedName.c_str());
        if (!folder.empty())
            std::filesystem::remove_all(folder);
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    }
    // The streams' locale too, where the library can build one from it.
    try {
        [[maybe_unused]] UntrackedAllocations untracked;
        // Takes the classic locale and replaces just its numeric part with the one now active in
        // the C library. If the C++ library cannot build a locale of that name it throws
        // runtime_error; the C locale still has its comma then, and the test goes on with that.
        std::locale::global(std::locale(std::locale::classic(), std::setlocale(LC_NUMERIC, nullptr),
                                        std::locale::numeric));
    } catch (const std::runtime_error&) {}

    double third = 1.0 / 3.0;
    float half = 1.5f;
    // The document is both written and read back under the comma locale, so formatting and parsing
    // are each put to the test.
    const std::string doc = WriteDocument(L"R", 1, [&](XmlSerStream& stream) {
        stream.Serialize(third, "third");
        stream.Serialize(half, "half");
    });
    auto in = OpenDocument(doc);
    double thirdBack = 0;
    float halfBack = 0;
    in->Serialize(thirdBack, "third");
    in->Serialize(halfBack, "half");

    // The order matters: making a named C++ locale global also calls setlocale for all categories,
    // so doing this second would undo the return to savedName. Both come before the checks, which
    // then run under the original locale.
    std::locale::global(std::locale::classic());
    SetLocale(LC_ALL, savedName.c_str());
    unsetenv("LOCPATH");
    if (!folder.empty())
        std::filesystem::remove_all(folder);

    // A writer that followed the locale would have stored 0,333333 and 1,5 here.
    EXPECT_NE(doc.find("<third>0.333333</third>"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<half>1.5</half>"), std::string::npos) << doc;
    EXPECT_EQ(thirdBack, 0.333333);
    EXPECT_EQ(halfBack, 1.5f);
}

TEST(Converters, NonAsciiTextUnderTheCLocale)
{
    const char* saved = std::setlocale(LC_ALL, nullptr);
    const std::string savedName = saved ? saved : "C";
    setenv("LANG", "C", 1);
    // LC_ALL outranks LANG when setlocale is given an empty name, so it has to go for the C set
    // above to take effect.
    unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "");

    // Covers characters of two, three and four bytes in UTF-8, and ends in markup characters that
    // must be escaped when stored.
    tstring wide = L"Gr\u00FC\u00DFe \u20AC \u65E5\u672C \U0001F600 <&>";
    // The narrow string holds UTF-8 bytes already, unlike the wide one, which the stream has to
    // encode.
    std::string narrow = "caf\xC3\xA9 \xE2\x82\xAC";
    std::vector<tstring> list = {L"\u00E9t\u00E9", L"\u0416"};
    std::map<tstring, E> map;
    map[L"cl\u00E9"].name = L"\u00E0 la";
    const std::string doc = WriteDocument(L"R\u00E9sum\u00E9", 1, [&](XmlSerStream& stream) {
        stream.Serialize(wide, "wide");
        stream.WriteStringToVal(narrow, "narrow");
        ContainerConverter<std::vector<tstring>, PrimitiveConverter<tstring>> listConv(&list);
        stream.Serialize(listConv, "list", nullptr);
        MapConverter<tstring, E, PairConverter<tstring, E>> mapConv(&map);
        stream.Serialize(mapConv, "map", nullptr);
    });

    // The root is not named R, so OpenDocument cannot be used and the test accepts the root
    // itself.
    auto in = ParseDocument(doc);
    int version = 0;
    in->BeginDocument(L"R\u00E9sum\u00E9", version);
    tstring wideBack;
    in->Serialize(wideBack, "wide");
    const std::string narrowBack = in->ReadValToString("narrow", 0);
    std::vector<tstring> listBack;
    ContainerConverter<std::vector<tstring>, PrimitiveConverter<tstring>> listConv(&listBack);
    in->Serialize(listConv, "list", nullptr);
    std::map<tstring, E> mapBack;
    MapConverter<tstring, E, PairConverter<tstring, E>> mapConv(&mapBack);
    in->Serialize(mapConv, "map", nullptr);
    // The stream is destroyed while the C locale is still set, so the whole life of the reader
    // falls under it.
    in.reset();
    std::setlocale(LC_ALL, savedName.c_str());

    EXPECT_EQ(wideBack, wide);
    EXPECT_EQ(narrowBack, narrow);
    EXPECT_EQ(listBack, list);
    ASSERT_EQ(mapBack.size(), 1u);
    EXPECT_EQ(mapBack.begin()->first, L"cl\u00E9");
    EXPECT_EQ(mapBack.begin()->second.name, L"\u00E0 la");
    // Stored as UTF-8 text, not as character references or the local code page.
    EXPECT_NE(doc.find("<wide>Gr\xC3\xBC\xC3\x9F"
                       "e \xE2\x82\xAC"),
              std::string::npos)
        << doc;
}

TEST(Converters, GeometryRoundTrips)
{
    // The arguments are left, top, right and bottom. The smallest int is written as a subtraction
    // because 2147483648 does not fit an int, which would make its negation a wider type.
    VxRect<int> rect(-5, 7, 2147483647, -2147483647 - 1);
    const std::string rectDoc = WriteField<VxRectConverter<int>>(rect);
    // Keys in their stored order, with the capital R of the right edge.
    const size_t top = rectDoc.find("<top>7</top>");
    const size_t bottom = rectDoc.find("<bottom>-2147483648</bottom>");
    const size_t left = rectDoc.find("<left>-5</left>");
    const size_t right = rectDoc.find("<Right>2147483647</Right>");
    // Checking right alone is enough: npos is the largest size_t, so once right is found, the
    // chain of comparisons below can hold only if the other three were found too.
    ASSERT_NE(right, std::string::npos) << rectDoc;
    EXPECT_TRUE(top < bottom && bottom < left && left < right) << rectDoc;
    VxRect<int> rectBack;
    ReadField<VxRectConverter<int>>(rectDoc, rectBack, SER_REQUIRE_FIELDS);
    EXPECT_EQ(rectBack, rect);

    // 3000000000 does not fit 32 bits, so a converter that went through int would lose it.
    VxSize<long> sizeL(3000000000L, -4);
    VxSize<long> sizeLBack;
    ReadField<VxSizeConverter<long>>(WriteField<VxSizeConverter<long>>(sizeL), sizeLBack);
    EXPECT_EQ(sizeLBack, sizeL);

    // These values, like those of the point below, need at most six significant digits, so they
    // survive the stored text exactly and can be compared with ==.
    VxSize<double> sizeD(0.25, 1e-3);
    VxSize<double> sizeDBack;
    ReadField<VxSizeConverter<double>>(WriteField<VxSizeConverter<double>>(sizeD), sizeDBack);
    EXPECT_EQ(sizeDBack, sizeD);

    VxPoint3d<double> point(1.5, -2.25, 1e10);
    VxPoint3d<double> pointBack;
    ReadField<VxPoint3dConverter<double>>(WriteField<VxPoint3dConverter<double>>(point), pointBack);
    EXPECT_EQ(pointBack, point);

    // Six different values make any swap of two edges visible. The stored order has right, 5,
    // ahead of bottom, 4.
    VxCube<double> cube;
    cube.top = 1;
    cube.left = 2;
    cube.back = 3;
    cube.bottom = 4;
    cube.right = 5;
    cube.front = 6;
    const std::string cubeDoc = WriteField<VxCubeConverter<double>>(cube);
    EXPECT_NE(cubeDoc.find("<top>1</top>\n<left>2</left>\n<back>3</back>\n<right>5</right>\n"
                           "<bottom>4</bottom>\n<front>6</front>\n"),
              std::string::npos)
        << cubeDoc;
    VxCube<double> cubeBack;
    ReadField<VxCubeConverter<double>>(cubeDoc, cubeBack);
    EXPECT_EQ(cubeBack, cube);
}

TEST(Converters, MatrixRoundTrips)
{
    VxMatrix3x3 m;
    m.Set(0, 0, 2);
    m.Set(0, 2, -3.5);
    m.Set(2, 0, 0.5); // projective
    const std::string doc = WriteField<VxMatrix3x3Converter>(m);
    // The key names give the row and then the column: the -3.5 set at (0, 2) appears as mdata02.
    EXPECT_NE(doc.find("<mdata00>2</mdata00>\n<mdata01>0</mdata01>\n<mdata02>-3.5</mdata02>\n"),
              std::string::npos)
        << doc;
    VxMatrix3x3 back;
    // A fresh matrix is not projective, so the final check shows that this state comes from the
    // stored elements.
    ASSERT_FALSE(back.IsProjective());
    ReadField<VxMatrix3x3Converter>(doc, back, SER_REQUIRE_FIELDS);
    EXPECT_TRUE(back == m);
    EXPECT_TRUE(back.IsProjective());

    VxMatrix4x4 m4;
    m4.Translate(1, 2, 3, true);
    m4.Scale(2, 2, 2, true);
    const std::string doc4 = WriteField<VxMatrix4x4Converter>(m4);
    // Row 2, column 3 holds the z shift of 3; the scaling by 2 that follows has not doubled it.
    EXPECT_NE(doc4.find("<mdata23>3</mdata23>\n"), std::string::npos);
    EXPECT_EQ(doc4.find("mdata3"), std::string::npos); // the bottom row is not stored
    VxMatrix4x4 back4;
    back4.Set(3, 0, 9); // kept as it was
    ReadField<VxMatrix4x4Converter>(doc4, back4, SER_REQUIRE_FIELDS);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(back4.Get(row, column), m4.Get(row, column));
    EXPECT_EQ(back4.Get(3, 0), 9);
}

TEST(Converters, ColourRoundTrips)
{
    VxRGBColor color(65535, 0, 32768);
    const std::string doc = WriteField<VxRGBColorConverter>(color);
    // Channels are stored as fractions of 65535. So 65535 gives 1, and 32768 gives 0.5000076,
    // which becomes 0.500008 at six digits.
    EXPECT_NE(doc.find("<f class=\"VxRGBColor\" storage=\"object\" ver=\"1\" mRdVer=\"1\" id=\"1\" "
                       ">\n<RedPct>1</RedPct>\n<GreenPct>0</GreenPct>\n"
                       "<BluePct>0.500008</BluePct>\n</f>\n"),
              std::string::npos)
        << doc;
    // Writing changes nothing.
    EXPECT_EQ(color.red, 65535);
    EXPECT_EQ(color.green, 0);
    EXPECT_EQ(color.blue, 32768);

    // The object the registry makes for "VxRGBColor" writes the same element.
    SerializableRGBColor object(color);
    // Comparing the whole documents ties the converter to the registered class: a change to the
    // element of one has to be made to the other as well.
    const std::string objectDoc = WriteDocument(
        L"R", 1, [&](XmlSerStream& stream) { stream.Serialize(object, "f", nullptr, 0); });
    EXPECT_EQ(objectDoc, doc);

    // Every channel survives a save, even at 6 significant digits.
    for (uint16_t channel : {0, 1, 2, 32767, 32768, 65534, 65535}) {
        // Channel 1 shows why the reader has to round to the nearest step. It is stored as
        // 1.5259e-05, and multiplying by 65535 gives 0.9999986, which would become 0 if cut off.
        VxRGBColor value(channel, channel, channel);
        VxRGBColor back;
        ReadField<VxRGBColorConverter>(WriteField<VxRGBColorConverter>(value), back);
        EXPECT_EQ(back.red, channel);
        EXPECT_EQ(back.blue, channel);
    }

    // A channel out of range or missing becomes 0 and clears the flag; the others read.
    const std::string bad = Doc("<f class=\"VxRGBColor\" storage=\"object\" ver=\"1\" "
                                "mRdVer=\"1\" id=\"1\" >\n<RedPct>1.5</RedPct>\n"
                                "<BluePct>0.5</BluePct>\n</f>\n");
    // Nonzero starting values show that the zeros below were really written. Red is above 1 and
    // green is missing, while blue gives 0.5 * 65535 = 32767.5, which rounds up to 32768.
    VxRGBColor read(1, 2, 3);
    ReadField<VxRGBColorConverter>(bad, read, SER_REQUIRE_FIELDS);
    EXPECT_EQ(read.red, 0);
    EXPECT_EQ(read.green, 0);
    EXPECT_EQ(read.blue, 32768);
    EXPECT_FALSE(read.valid);
}

TEST(Converters, BasePartOfANewerBaseIsRefused)
{
    // B is at version 2.
    const std::string doc =
        Doc("<k class=\"C\" storage=\"object\" ver=\"1\" mRdVer=\"1\" id=\"1\" >\n"
            "<b class=\"B\" storage=\"base_obj\" ver=\"4\" mRdVer=\"3\" id=\"0\" >\n"
            "<x>2</x>\n</b>\n</k>\n");
    // The base part asks for a reader of at least version 3 through mRdVer, and B is registered at
    // 2. The enclosing C matches its registered version, so the refusal comes from the base part.
    auto in = OpenDocument(doc);
    C c;
    EXPECT_EQ(StatusOf([&] { in->Serialize(c, "k", nullptr, 0); }), SER_CLASS_TOO_OLD);
}

TEST(Converters, PointersKeepIdentityAndCycles)
{
    // The tests compare with the count at their start, not with zero. The inner block makes sure
    // that root and its children are destroyed before the final comparison.
    const int before = Counted::s_live;
    {
        Node root;
        root.value = 1;
        root.self = &root;
        for (int i = 0; i < 2; ++i) {
            Node* child = new Node;
            child->value = 10 + i;
            child->parent = &root;
            child->self = child;
            root.children.push_back(child);
        }
        Node* rootPtr = &root;
        const std::string doc = WriteDocument(L"R", 1, [&](XmlSerStream& stream) {
            // On the write side root lives on the stack, so the pointer is declared an alias. The
            // read below uses the default, owning, and the test deletes what it gets.
            PointerConverter<Node*> conv(&rootPtr, FieldOwnership::Alias);
            stream.Serialize(conv, "root", nullptr);
        });
        // The self and parent links are references inside the objects they name.
        EXPECT_NE(doc.find("<self storage=\"ptr_ref\" id=\"1\" />"), std::string::npos) << doc;
        EXPECT_NE(doc.find("<parent storage=\"ptr_ref\" id=\"1\" />"), std::string::npos);

        auto in = OpenDocument(doc, SER_REQUIRE_FIELDS);
        Node* back = nullptr;
        PointerConverter<Node*> conv(&back);
        in->Serialize(conv, "root", nullptr);
        // The links are checked after the stream has gone, so the graph must stand without it.
        in.reset();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->self, back);
        EXPECT_EQ(back->parent, nullptr);
        ASSERT_EQ(back->children.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(back->children[i]->value, 10 + i);
            EXPECT_EQ(back->children[i]->parent, back);
            EXPECT_EQ(back->children[i]->self, back->children[i]);
        }
        // Deletes the two children as well, through the destructor of Node; the parent and self
        // links are aliases and are not followed.
        delete back;
    }
    EXPECT_EQ(Counted::s_live, before);
}

TEST(Converters, SharedPointersShareOneCount)
{
    auto d = std::make_shared<D>();
    d->n = 5;
    Holder holder;
    // Both fields hold the same D, so the first one written carries the object and the second
    // becomes a reference to it.
    holder.sharedA = d;
    holder.sharedB = d;
    const std::string doc = WriteDocument(
        L"R", 1, [&](XmlSerStream& stream) { stream.Serialize(holder, "h", nullptr, 0); });
    EXPECT_NE(doc.find("<sharedB storage=\"ptr_ref\""), std::string::npos) << doc;

    // Declared outside the block so that it outlives the stream, whose share would otherwise still
    // be counted below.
    Holder back;
    {
        auto in = OpenDocument(doc);
        in->Serialize(back, "h", nullptr, 0);
    }
    ASSERT_NE(back.sharedA, nullptr);
    EXPECT_EQ(back.sharedA, back.sharedB);
    EXPECT_EQ(back.sharedA->n, 5);
    // The stream's own share is gone with the stream; the object lives while a field holds it.
    EXPECT_EQ(back.sharedA.use_count(), 2);
    // A weak pointer watches the object without adding to its count.
    std::weak_ptr<D> watch = back.sharedA;
    back.sharedA.reset();
    EXPECT_FALSE(watch.expired());
    back.sharedB.reset();
    EXPECT_TRUE(watch.expired());

    // A shared pointer stored as null leaves the field alone.
    Holder keeps;
    keeps.sharedA = std::make_shared<D>();
    D* before = keeps.sharedA.get();
    // The elements stand in another order than Holder reads them in: second comes before sharedA
    // here.
    auto in = OpenDocument(
        Doc("<h class=\"Holder\" storage=\"object\" ver=\"1\" mRdVer=\"1\" id=\"1\" >\n"
            "<first storage=\"null\" />\n<second storage=\"null\" />\n"
            "<sharedA storage=\"null\" />\n<sharedB storage=\"null\" />\n</h>\n"));
    in->Serialize(keeps, "h", nullptr, 0);
    EXPECT_EQ(keeps.sharedA.get(), before);
}

TEST(Converters, SequencesAppendTheItemsReallyStored)
{
    std::vector<int> values = {1, 2};
    // The size attribute claims five items where three are stored. The read goes by the items and
    // adds 3, 4 and 5 behind the 1 and 2 already there.
    auto in = OpenDocument(Doc("<f storage=\"container\" size=\"5\" >\n"
                               "<item>3</item>\n<item>4</item>\n<item>5</item>\n</f>\n"));
    ContainerConverter<std::vector<int>, PrimitiveConverter<int>> conv(&values);
    in->Serialize(conv, "f", nullptr);
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 4, 5}));

    // A hostile size allocates nothing.
    std::vector<int> none;
    // This size is the largest 64-bit unsigned number, and no item follows. Reserving that many
    // elements would throw, so the test also shows that the size is not used that way.
    auto huge =
        OpenDocument(Doc("<f storage=\"container\" size=\"18446744073709551615\" >\n</f>\n"));
    ContainerConverter<std::vector<int>, PrimitiveConverter<int>> hugeConv(&none);
    huge->Serialize(hugeConv, "f", nullptr);
    EXPECT_TRUE(none.empty());

    // Pointer items round trip, nulls included.
    std::vector<D*> items = {new D, nullptr, new D};
    items[0]->n = 1;
    items[2]->n = 3;
    const std::string doc =
        WriteField<ContainerConverter<std::vector<D*>, PointerConverter<D*>>>(items);
    std::vector<D*> back;
    ReadField<ContainerConverter<std::vector<D*>, PointerConverter<D*>>>(doc, back);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0]->n, 1);
    EXPECT_EQ(back[1], nullptr);
    EXPECT_EQ(back[2]->n, 3);
    // The written objects and the read ones are separate sets, and the test owns both. Deleting
    // the null item does nothing.
    for (D* d : items)
        delete d;
    for (D* d : back)
        delete d;
}

TEST(Converters, MapsKeepTheirOwnEntriesAndDropStoredDuplicates)
{
    const int before = Counted::s_live;
    {
        std::map<tstring, D*> map;
        map[L"a"] = new D;
        map[L"a"]->n = 1;
        map[L"b"] = new D;
        map[L"b"]->n = 2;
        using Conv = MapConverter<tstring, D*, PairPtrConverter<tstring, D*>>;
        const std::string doc = WriteField<Conv>(map);
        EXPECT_NE(doc.find("<Key>a</Key>"), std::string::npos) << doc;

        // Read into a map that holds "a" already: it keeps its own.
        std::map<tstring, D*> back;
        D* own = new D;
        own->n = 100;
        back[L"a"] = own;
        // The stored "a" loses to the entry already there, and the D read for it has to be deleted
        // by the read, since no one else holds it. The live count at the end would otherwise be
        // one too high.
        ReadField<Conv>(doc, back);
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[L"a"], own);
        EXPECT_EQ(back[L"b"]->n, 2);
        for (auto& entry : map)
            delete entry.second;
        for (auto& entry : back)
            delete entry.second;
    }
    // Two stored entries under one key: the first stays, the second is deleted.
    {
        const std::string doc = Doc(
            "<f storage=\"container\" size=\"2\" >\n"
            "<item class=\"pair\" storage=\"object\" ver=\"-2\" mRdVer=\"-2\" id=\"1\" >\n"
            "<Key>k</Key>\n<Value class=\"D\" storage=\"ptr\" ver=\"5\" mRdVer=\"2\" id=\"2\" >\n"
            "<n>1</n>\n</Value>\n</item>\n"
            "<item class=\"pair\" storage=\"object\" ver=\"-2\" mRdVer=\"-2\" id=\"3\" >\n"
            "<Key>k</Key>\n<Value class=\"D\" storage=\"ptr\" ver=\"5\" mRdVer=\"2\" id=\"4\" >\n"
            "<n>2</n>\n</Value>\n</item>\n</f>\n");
        // The test deletes just the entry that stayed, the D with n = 1. The count balances only
        // if the read has already deleted the one with n = 2.
        std::map<tstring, D*> back;
        ReadField<MapConverter<tstring, D*, PairPtrConverter<tstring, D*>>>(doc, back);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[L"k"]->n, 1);
        delete back[L"k"];
    }
    EXPECT_EQ(Counted::s_live, before);
}

TEST(Converters, PairsEmbeddedByValueRoundTrip)
{
    std::map<tstring, E> map;
    map[L"x"].name = L"first";
    map[L"y"].name = L"second";
    using Conv = MapConverter<tstring, E, PairConverter<tstring, E>>;
    const std::string doc = WriteField<Conv>(map);
    // The values lie inside the map itself, so they are stored as "object", where the map of
    // pointers above has "ptr".
    EXPECT_NE(doc.find("<Value class=\"E\" storage=\"object\""), std::string::npos) << doc;
    std::map<tstring, E> back;
    ReadField<Conv>(doc, back, SER_REQUIRE_FIELDS);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[L"x"].name, L"first");
    EXPECT_EQ(back[L"y"].name, L"second");
}

// --- ownership faults on read ---------------------------------------------------------------

TEST(Converters, AnObjectOfTheWrongClassIsDeleted)
{
    const int before = Counted::s_live;
    auto in = OpenDocument(Doc("<f class=\"E\" storage=\"ptr\" ver=\"1\" mRdVer=\"1\" id=\"1\" >\n"
                               "<name>not a D</name>\n</f>\n"
                               "<g storage=\"ptr_ref\" id=\"1\" />\n"));
    // An address that must never be used: the read has to overwrite the field with null without
    // following or deleting the old pointer. A field that started as null would not show that it
    // was written.
    D* field = reinterpret_cast<D*>(0x1);
    PointerConverter<D*> conv(&field);
    in->Serialize(conv, "f", nullptr);
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(Counted::s_live, before);
    // Its id no longer names anything.
    E* alias = nullptr;
    // This alias has the right type for the stored E, so the failure can come only from the id,
    // which was dropped along with the object.
    PointerConverter<E*> aliasConv(&alias, FieldOwnership::Alias);
    EXPECT_EQ(StatusOf([&] { in->Serialize(aliasConv, "g", nullptr); }), SER_UNRESOLVED_ID);
}

TEST(Converters, TwoOwnersOfOneObjectFailInsteadOfDeletingTwice)
{
    // Begins inside a start tag: each case supplies the element name in front and the closing tag
    // behind, so the same D can be put into different fields.
    const std::string d7 =
        "class=\"D\" storage=\"ptr\" ver=\"5\" mRdVer=\"2\" id=\"7\" >\n<n>1</n>\n";
    const std::string ref7 = " storage=\"ptr_ref\" id=\"7\" />\n";
    // Holder reads first (owning), sharedA, second (owning), sharedB.
    struct Case
    {
        const char* what;
        std::string body;
    };
    // Each body stops at the second claim on object 7, because the read fails there and the later
    // fields are never reached. The three cases cover raw then raw, raw then shared, and shared
    // then raw.
    const Case cases[] = {
        {"two owning pointers", "<first " + d7 +
                                    "</first>\n<sharedA storage=\"null\" />\n"
                                    "<second" +
                                    ref7},
        {"an owning, then a shared pointer", "<first " + d7 + "</first>\n<sharedA" + ref7},
        {"a shared, then an owning pointer",
         "<first storage=\"null\" />\n<sharedA " + d7 + "</sharedA>\n<second" + ref7},
    };
    // Holder and D share this counter, so a leak of either would show after the loop.
    const int before = Counted::s_live;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string doc =
            Doc("<h class=\"Holder\" storage=\"ptr\" ver=\"1\" mRdVer=\"1\" id=\"1\" >\n" + c.body +
                "</h>\n");
        auto in = OpenDocument(doc);
        Holder* holder = nullptr;
        PointerConverter<Holder*> conv(&holder);
        // The Holder is itself read through an owning pointer. When the second claim fails, the
        // half-read Holder and the D it already owns must both go, each exactly once, and the
        // caller's pointer stays null.
        EXPECT_EQ(StatusOf([&] { in->Serialize(conv, "h", nullptr); }), SER_BAD_STORAGE);
        EXPECT_EQ(holder, nullptr);
    }
    EXPECT_EQ(Counted::s_live, before);
}

TEST(Converters, AnObjectCannotOwnItsOwnEnclosingObject)
{
    // A node listing itself among the children it owns: refused, and nothing leaks.
    const int before = Counted::s_live;
    auto in = OpenDocument(
        Doc("<root class=\"Node\" storage=\"ptr\" ver=\"1\" mRdVer=\"1\" id=\"1\" >\n"
            "<value>1</value>\n<parent storage=\"null\" />\n<self storage=\"ptr_ref\" id=\"1\" />\n"
            "<children storage=\"container\" size=\"1\" >\n<item storage=\"ptr_ref\" id=\"1\" />\n"
            "</children>\n</root>\n"));
    Node* root = nullptr;
    PointerConverter<Node*> conv(&root);
    // The self link to id 1 is accepted because it is an alias; the same id among the children is
    // an owning claim. Had it been accepted, the destructor of Node would have deleted the very
    // object being destroyed.
    EXPECT_EQ(StatusOf([&] { in->Serialize(conv, "root", nullptr); }), SER_BAD_STORAGE);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(Counted::s_live, before);
}

TEST(Converters, AnObjectWhoseReadFailsIsDeleted)
{
    // The child lacks its "children" container; the read fails after both nodes exist.
    const int before = Counted::s_live;
    auto in = OpenDocument(
        Doc("<root class=\"Node\" storage=\"ptr\" ver=\"1\" mRdVer=\"1\" id=\"1\" >\n"
            "<value>1</value>\n<parent storage=\"null\" />\n<self storage=\"ptr_ref\" id=\"1\" />\n"
            "<children storage=\"container\" size=\"1\" >\n"
            "<item class=\"Node\" storage=\"ptr\" ver=\"1\" mRdVer=\"1\" id=\"2\" >\n"
            "<value>2</value>\n<parent storage=\"ptr_ref\" id=\"1\" />\n"
            "<self storage=\"ptr_ref\" id=\"2\" />\n</item>\n</children>\n</root>\n"
            "<ref storage=\"ptr_ref\" id=\"2\" />\n"));
    Node* partial = nullptr;
    PointerConverter<Node*> conv(&partial);
    // No flags were given to OpenDocument, so a missing container fails the read even without
    // SER_REQUIRE_FIELDS. The failure strikes inside the child, and the unchanged count shows that
    // root and child are both deleted.
    EXPECT_EQ(StatusOf([&] { in->Serialize(conv, "root", nullptr); }), SER_MISSING);
    EXPECT_EQ(partial, nullptr);
    EXPECT_EQ(Counted::s_live, before);
    // The deleted child's id does not resolve to freed memory.
    Node* ref = nullptr;
    PointerConverter<Node*> refConv(&ref, FieldOwnership::Alias);
    // The same stream is used again after the failed read. The element ref stands beside root, so
    // the stream must be back at that level to reach the id check.
    EXPECT_EQ(StatusOf([&] { in->Serialize(refConv, "ref", nullptr); }), SER_UNRESOLVED_ID);
}
