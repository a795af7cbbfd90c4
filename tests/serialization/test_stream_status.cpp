// Every status of the framework from a fixture that produces it, typed fields with defaults,
// versions and refused classes.

#include "SerTestSupport.h"

#include <gtest/gtest.h>

using namespace sertest;

namespace {

// Turns the outcome of an action into a value that a test can compare: the status carried by
// SerializeErr, or 0 if nothing was thrown. Any other exception passes through and fails the test.
SerStatus StatusOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const SerializeErr& e) {
        return e.GetStatus();
    }
    return SerStatus(0);
}

// Reads a D through an owning pointer field named key.
void ReadPointer(XmlSerStream& in, const char* key, long occurrence = 0)
{
    D* d = nullptr;
    PointerConverter<D*> conv(&d);
    // If this throws, the delete below is not reached, so a refused object has to be freed by the
    // framework. RefusedObjectsAreDeleted checks that by counting.
    conv.Serialize(in, key, nullptr, occurrence);
    delete d;
}

} // namespace

TEST(StreamStatus, EveryStatusHasAFixture)
{
    struct Case
    {
        const char* what;
        std::string doc;
        std::function<void(XmlSerStream&)> read; // after the root was accepted
        SerStatus expected;
    };
    // For rows where the status comes from the root alone: BeginDocument has already decided the
    // result, and nothing more is read.
    const auto none = [](XmlSerStream&) {};
    // Some rows also fix the order of checks: a root with both a wrong name and libMinReadVer 2
    // reports the framework version, not the name. Occurrences count from 0, so with two n fields
    // index 2 is already past the end. In the last row D, at version 5, is refused because the
    // element's minimum is 6, not because its version is 7.
    const Case cases[] = {
        {"unknown storage kind", Doc("<p class=\"D\" storage=\"weird\" id=\"1\" />\n"),
         [](XmlSerStream& in) { ReadPointer(in, "p"); }, SER_BAD_STORAGE},
        {"comment and processing instruction before the root",
         "<?xml version=\"1.0\" ?>\n<!-- note -->\n<?pi x?>\n<R ver=\"1\" />\n", none,
         SerStatus(0)},
        {"DOCTYPE before the root", "<?xml version=\"1.0\" ?>\n<!DOCTYPE R>\n<R ver=\"1\" />\n",
         none, SER_NO_ROOT},
        {"a comment, then another root", "<?xml version=\"1.0\" ?>\n<!-- note --><Other/>\n", none,
         SER_WRONG_ROOT},
        {"another root name", "<Other ver=\"1\" libMinReadVer=\"1\" />\n", none, SER_WRONG_ROOT},
        {"reference before its object",
         Doc("<q storage=\"ptr_ref\" id=\"2\" />\n"
             "<p class=\"D\" storage=\"ptr\" ver=\"5\" mRdVer=\"2\" id=\"2\" >\n<n>7</n>\n</p>\n"),
         [](XmlSerStream& in) {
             D* alias = nullptr;
             // An alias field points at an object that another field owns, so nothing is deleted
             // here. Object 2 only appears after q in the document, and a reference can be
             // resolved only to an object that was read earlier.
             PointerConverter<D*> conv(&alias, FieldOwnership::Alias);
             conv.Serialize(in, "q", nullptr, 0);
         },
         SER_UNRESOLVED_ID},
        {"missing field", Doc(""), [](XmlSerStream& in) { ReadPointer(in, "p"); }, SER_MISSING},
        {"occurrence past the end", Doc("<n>1</n>\n<n>2</n>\n"),
         [](XmlSerStream& in) { in.ReadVal("n", 2); }, SER_BAD_INDEX},
        {"negative occurrence", Doc("<n>1</n>\n"), [](XmlSerStream& in) { in.ReadVal("n", -1); },
         SER_BAD_INDEX},
        {"newer framework, also a wrong name",
         "<Other ver=\"1\" libVer=\"2\" libMinReadVer=\"2\" />\n", none, SER_LIB_TOO_OLD},
        {"element newer than the class",
         Doc("<p class=\"D\" storage=\"ptr\" ver=\"7\" mRdVer=\"6\" id=\"1\" >\n</p>\n"),
         [](XmlSerStream& in) { ReadPointer(in, "p"); }, SER_CLASS_TOO_OLD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // ParseDocument leaves the root unchecked, so BeginDocument can run inside StatusOf and
        // its failure becomes the row's result. Parsing itself stays outside, so every row must be
        // well-formed XML.
        auto in = ParseDocument(c.doc);
        EXPECT_EQ(StatusOf([&] {
                      int version = 0;
                      in->BeginDocument(L"R", version);
                      c.read(*in);
                  }),
                  c.expected);
    }
}

TEST(StreamStatus, RootWithoutMinimumFrameworkVersionIsAccepted)
{
    // Neither libVer nor libMinReadVer is given, and their absence must not count as a framework
    // that is too new.
    auto in = ParseDocument("<R ver=\"4\"><n>1</n></R>");
    int version = 0;
    in->BeginDocument(L"R", version);
    EXPECT_EQ(version, 4);
    EXPECT_EQ(in->GetDocVersion(), 4);
}

TEST(StreamStatus, EmptyOrMissingInputHasNoRoot)
{
    StartUp();
    // The cast gives the null pointer a type, so the constructor that takes an input source is
    // meant.
    XmlSerStream noSource(SerializationStream::SER_READ,
                          static_cast<xercesc::InputSource*>(nullptr));
    int version = 0;
    // Without a source the constructor still succeeds; the error appears only when the root is
    // asked for.
    EXPECT_EQ(StatusOf([&] { noSource.BeginDocument(L"R", version); }), SER_NO_ROOT);
    // Not well-formed input fails while parsing, with the library's own exception.
    EXPECT_ANY_THROW(ParseDocument("<R><unclosed></R>"));
    // Empty text is not the same as no source: it reaches the parser and fails there, before
    // BeginDocument could report SER_NO_ROOT.
    EXPECT_ANY_THROW(ParseDocument(""));
}

TEST(StreamStatus, MissingTypedFields)
{
    const std::string doc = Doc("<present>5</present>\n");

    // Without flags: 5 and the field keeps its value (two-argument form) or takes the default.
    {
        auto in = OpenDocument(doc);
        int kept = 42;
        EXPECT_EQ(in->Serialize(kept, "absent"), 5);
        EXPECT_EQ(kept, 42);
        int defaulted = 42;
        // The third argument is the default and the fourth marks the field as optional. Without
        // SER_REQUIRE_FIELDS a missing field does not throw even when it is not optional.
        EXPECT_EQ(in->Serialize(defaulted, "absent", 7, false), 5);
        EXPECT_EQ(defaulted, 7);
        int present = 0;
        // The return value 0 means the field was read. The 5 expected next is the field's content
        // and has nothing to do with the 5 returned for a missing field.
        EXPECT_EQ(in->Serialize(present, "present"), 0);
        EXPECT_EQ(present, 5);
    }
    // Required fields: the read fails after the default is stored, unless marked optional.
    {
        auto in = OpenDocument(doc, SER_REQUIRE_FIELDS);
        double value = 1.0;
        EXPECT_EQ(StatusOf([&] { in->Serialize(value, "absent", 2.5, false); }), SER_MISSING);
        // The default has replaced 1.0 although the call threw, so a caller that catches the error
        // must not expect the old value.
        EXPECT_EQ(value, 2.5);
        tstring text = L"old";
        EXPECT_EQ(in->Serialize(text, "absent", L"default", true), 5);
        EXPECT_EQ(text, L"default");
        // A failure other than a missing field passes on even for optional fields.
        auto twice = OpenDocument(Doc("<n>1</n>\n<n>2</n>\n"), SER_REQUIRE_FIELDS);
        EXPECT_EQ(StatusOf([&] { twice->ReadVal("n", 5); }), SER_BAD_INDEX);
        // The failed lookup leaves the stream usable, and occurrence 1 is the second n.
        EXPECT_EQ(twice->ReadVal("n", 1), L"2");
    }
}

TEST(StreamStatus, NewerElementIsReadWhileItsMinimumAllows)
{
    // D is at version 5: an element of version 7 that version 3 can read reaches Serialize
    // with 7.
    auto in = OpenDocument(Doc("<p class=\"D\" storage=\"ptr\" ver=\"7\" mRdVer=\"3\" id=\"1\" >\n"
                               "<n>4</n>\n</p>\n"));
    D* d = nullptr;
    PointerConverter<D*> conv(&d);
    // Accepted because the minimum, 3, is not above D's version, 5. Serialize gets the element's
    // version, not the class's, and so has to cope with numbers above its own.
    conv.Serialize(*in, "p", nullptr, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->readVersion, 7);
    EXPECT_EQ(d->n, 4);
    delete d;
}

TEST(StreamStatus, RefusedObjectsAreDeleted)
{
    // Taken first, so that objects already alive do not affect the comparison.
    const int before = Counted::s_live;
    auto in = OpenDocument(Doc("<p class=\"D\" storage=\"ptr\" ver=\"7\" mRdVer=\"6\" id=\"1\" >\n"
                               "</p>\n"));
    EXPECT_EQ(StatusOf([&] { ReadPointer(*in, "p"); }), SER_CLASS_TOO_OLD);
    // ReadPointer's own delete was skipped by the exception, so an equal count means the framework
    // left no object behind.
    EXPECT_EQ(Counted::s_live, before);
}

TEST(StreamStatus, UnknownAndAbstractClassesAreRefused)
{
    for (const char* className : {"NoSuchClass", "Abstract", ""}) {
        SCOPED_TRACE(className);
        auto in = OpenDocument(Doc(std::string("<p class=\"") + className +
                                   "\" storage=\"ptr\" ver=\"1\" mRdVer=\"1\" id=\"1\" >\n</p>\n"));
        // An unknown, an abstract and an empty class name all give the status of a class that is
        // too old, so the status alone does not tell these cases apart.
        EXPECT_EQ(StatusOf([&] { ReadPointer(*in, "p"); }), SER_CLASS_TOO_OLD);
    }
}

TEST(StreamStatus, OlderClassNameCreatesTheCurrentClass)
{
    auto in = OpenDocument(Doc("<p class=\"vx_project::D\" storage=\"ptr\" ver=\"2\" mRdVer=\"1\" "
                               "id=\"1\" >\n<n>3</n>\n</p>\n"));
    D* d = nullptr;
    PointerConverter<D*> conv(&d);
    conv.Serialize(*in, "p", nullptr, 0);
    ASSERT_NE(d, nullptr);
    // The older name leads to today's D, while the element's version 2 is passed on, so Serialize
    // knows which layout it is reading.
    EXPECT_EQ(d->readVersion, 2);
    EXPECT_EQ(d->n, 3);
    delete d;
}

TEST(StreamStatus, AStreamIsUsableAfterAToleratedFailure)
{
    // A caller that catches a failed structure read finds the stream at the same element.
    auto in = OpenDocument(Doc("<obj><inner><n>x</n></inner></obj>\n<after>9</after>\n"),
                           SER_REQUIRE_FIELDS);
    D d;
    // D's n lies one level too deep, inside inner, so looking for it directly under obj fails with
    // SER_MISSING.
    EXPECT_EQ(StatusOf([&] { in->Serialize(d, "obj", nullptr, 0); }), SER_MISSING);
    int after = 0;
    // after is a sibling of obj. It can be found only if the failed read left obj again; a stream
    // still inside obj would miss it.
    in->Serialize(after, "after");
    EXPECT_EQ(after, 9);
}
