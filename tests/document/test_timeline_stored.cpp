/*
 * Reads hand-written XML of layers, effects and key points in several stored versions, and checks
 * what comes out or how the reader refuses it. Small helpers build the elements as strings from
 * the inside out, Doc wraps them in a root, and ReadAs or RefusalOf runs the reader on the result.
 * Ids tie the pieces together: an element defines an object under an id, and a reference later in
 * the text names it again, which is how the tests make loops and shared links. The serialization
 * must be initialized first, which the fixture does before each test.
 */
#include "TimelineTestSupport.h"
#include "StoredTreeSupport.h"

#include "foundation/VxException.h"
#include "serialization/Converters.h"
#include "serialization/XmlSerStream.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLFormatter.hpp>

#include <memory>
#include <string>

using namespace doctest;
using namespace VxSerialization;

class TimelineStoredTest : public DocumentTest
{
protected:
    // An ASSERT, so that a test body does not run when the serialization could not be started.
    void SetUp() override
    {
        DocumentTest::SetUp();
        ASSERT_EQ(InitXmlSerialization(), 0);
    }
};

namespace {

// A stored document whose root is the given element body of class cls.
std::string Doc(const std::string& cls, int version, const std::string& body)
{
    // The root itself takes id 1, so objects in the body have to use other ids.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
           "<R ver=\"1\" libVer=\"1\" libMinReadVer=\"1\" >\n<root class=\"" +
           cls + "\" storage=\"ptr\" ver=\"" + std::to_string(version) +
           "\" mRdVer=\"1\" id=\"1\" >\n" + body + "</root>\n</R>\n";
}

// Ids of embedded structures must not repeat within a file.
std::string NextId()
{
    // Starting at 100 behind a letter keeps these ids apart from the short ones the tests write by
    // hand, such as 2 or s2.
    static int s_next = 100;
    return "u" + std::to_string(s_next++);
}

// The stored fields of a scene object holding the given children.
std::string Fields(const std::string& items, int count)
{
    // The fields follow a fixed order: document, container, matrix, then the children. The count
    // is written as the size of the container and has to match the number of items passed in.
    std::string location = "<location class=\"VxMatrix4x4Converter\" storage=\"object\" "
                           "ver=\"-2\" mRdVer=\"-2\" id=\"" +
                           NextId() + "\" >";
    // Twelve entries, three rows of four, make up the stored matrix. Ones where row equals column
    // give the identity, so the objects sit at their own coordinates.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            const std::string key = "mdata" + std::to_string(r) + std::to_string(c);
            location += "<" + key + ">" + (r == c ? "1" : "0") + "</" + key + ">";
        }
    location += "</location>";
    return "<doc storage=\"null\" /><container storage=\"null\" />" + location +
           "<containerOfGraphicalObjects class=\"ContainerOfGraphicalObjects\" "
           "storage=\"base_obj\" ver=\"1\" mRdVer=\"1\" id=\"0\" ><containedObjects "
           "storage=\"container\" size=\"" +
           std::to_string(count) + "\" >\n" + items +
           "</containedObjects></containerOfGraphicalObjects>\n";
}

// The same as the base part of a derived class.
std::string Children(const std::string& items, int count)
{
    // Base parts carry id 0 and so do not use up an id of their own, which lets several of them
    // appear in one file.
    return "<GraphicalObject class=\"GraphicalObject\" storage=\"base_obj\" ver=\"1\" "
           "mRdVer=\"1\" id=\"0\" >" +
           Fields(items, count) + "</GraphicalObject>\n";
}

std::string Point(const char* key, const char*, double x, double y, double z)
{
    // The angle brackets of the template name are escaped because a bare < is not allowed in an
    // XML attribute. Numbers are printed with six decimals, enough for values such as 0.125 to
    // come back exactly.
    const std::string id = NextId();
    return std::string("<") + key +
           " class=\"VxPoint3dConverter&lt;double&gt;\" storage=\"object\" ver=\"-2\" "
           "mRdVer=\"-2\" id=\"" +
           id + "\" ><x>" + std::to_string(x) + "</x><y>" + std::to_string(y) + "</y><z>" +
           std::to_string(z) + "</z></" + key + ">\n";
}

// A version 3 key point with a neutral pivot and rotation, so that the frame is what distinguishes
// one from another.
std::string KeyPoint(const char* id, int frame)
{
    return std::string("<item class=\"VxKeyPoint\" storage=\"ptr\" ver=\"3\" mRdVer=\"1\" id=\"") +
           id + "\" >" + Children("", 0) + Point("pivot", "", 0, 0, 0) + "<frame>" +
           std::to_string(frame) + "</frame>" + Point("rotation", "", 0, 0, 0) + "</item>\n";
}

// The key names the field that holds the collection, so the same element can serve as a layer's
// segCol or as the object at the end of an effect chain. It holds one segment for views 0 to 4,
// whose id is derived from the collection's so that two collections do not clash.
std::string Collection(const char* key, const char* id)
{
    return std::string("<") + key +
           " class=\"VxSegmentCollection\" storage=\"ptr\" ver=\"1\" mRdVer=\"1\" id=\"" + id +
           "\" >" +
           Children("<item class=\"VxSegment\" storage=\"ptr\" ver=\"1\" mRdVer=\"1\" id=\"s" +
                        std::string(id) + "\" >" + Children("", 0) +
                        "<startFrame>0</startFrame><endFrame>4</endFrame><object "
                        "storage=\"null\" /></item>\n",
                    1) +
           "</" + key + ">\n";
}

// Points to an object that is defined elsewhere in the same file instead of describing a new one.
std::string Ref(const char* key, const char* id)
{
    return std::string("<") + key + " storage=\"ptr_ref\" id=\"" + id + "\" />\n";
}

// An effect element of the given class whose first object is the given element.
std::string Effect(const char* key, const char* cls, const char* id, const std::string& keyPoints,
                   int count, const std::string& object)
{
    // Key points are stored as ordinary children of the scene object base, while the next link of
    // the chain follows as a field of the effect base. The object string must therefore bring its
    // own object element.
    return std::string("<") + key + " class=\"" + cls +
           "\" storage=\"ptr\" ver=\"1\" mRdVer=\"1\" id=\"" + id +
           "\" ><Effect class=\"VxEffect\" storage=\"base_obj\" ver=\"1\" mRdVer=\"1\" id=\"0\" >" +
           Children(keyPoints, count) + object + "</Effect></" + key + ">\n";
}

// Turns a failed read or a wrong class into a test failure and a null result, so callers check for
// null before using it. An object of the wrong class is released here; one of the right class
// belongs to the caller, who has to release it.
template <typename T>
T* ReadAs(const std::string& xml)
{
    GraphicalObject* object = nullptr;
    try {
        object = Read(xml);
    } catch (const SerializeErr& e) {
        ADD_FAILURE() << "status " << e.GetStatus();
        return nullptr;
    }
    T* typed = dynamic_cast<T*>(object);
    EXPECT_NE(typed, nullptr);
    if (!typed && object)
        object->Release();
    return typed;
}

// Gives 0 when the text is read without complaint, the message id of a refusal by the document
// code, or the negated status of an error in the serialization itself. The sign keeps the two
// kinds apart in the test output.
int RefusalOf(const std::string& xml)
{
    try {
        if (GraphicalObject* object = Read(xml))
            object->Release();
    } catch (const VxException& e) {
        return e.GetMessageId();
    } catch (const SerializeErr& e) {
        return -e.GetStatus();
    }
    return 0;
}

} // namespace

// Fields missing from older versions must get defaults. Version 1 has three separate angles and no
// opacity, which then reads as 1; version 2 has an opacity but no rotation, which reads as zero;
// version 3 has both, with the rotation as one point.
TEST_F(TimelineStoredTest, KeyPointVersions)
{
    struct Case
    {
        int version;
        std::string body;
        double opacity;
        VxPoint3d<double> rotation;
    };
    const std::string pivot = Children("", 0) + Point("pivot", "2", 1, 2, 3);
    const Case cases[] = {
        {1,
         pivot + "<frame>4</frame><xRadians>0.5</xRadians><yRadians>0.25</yRadians>"
                 "<zRadians>0.125</zRadians>",
         1.0,
         {0.5, 0.25, 0.125}},
        {2, pivot + "<opacity>0.25</opacity><frame>4</frame>", 0.25, {0, 0, 0}},
        {3,
         pivot + "<opacity>0.75</opacity><frame>4</frame>" + Point("rotation", "3", 0.5, 0, 1),
         0.75,
         {0.5, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        auto* k = ReadAs<VxKeyPoint>(Doc("VxKeyPoint", c.version, c.body));
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->GetFrame(), 4);
        EXPECT_EQ(k->GetOpacity(), c.opacity);
        ExpectPoint(k->GetPivot(), 1, 2, 3);
        ExpectPoint(k->GetRotation(), c.rotation.x, c.rotation.y, c.rotation.z);
        k->Release();
    }
}

// The body ends after the pivot and has no axis element. Reading must go on without it and leave
// the axis at 2.
TEST_F(TimelineStoredTest, RotationEffectWithoutAxisKeepsTheDefault)
{
    const std::string body =
        "<Effect class=\"VxEffect\" storage=\"base_obj\" ver=\"1\" mRdVer=\"1\" id=\"0\" >" +
        Children("", 0) + "<object storage=\"null\" /></Effect>\n" + Point("pivot", "2", 4, 5, 6);
    auto* effect = ReadAs<VxRotationEffect>(Doc("VxRotationEffect", 1, body));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetAxis(), 2);
    ExpectPoint(effect->GetPivot(), 4, 5, 6);
    effect->Release();
}

// The key points are stored in the order 7, 2, 5 and must come out as 2, 5, 7, so the reader sorts
// them and does not rely on the file.
TEST_F(TimelineStoredTest, StoredKeyPointsAreSortedByView)
{
    const std::string body =
        "<Effect class=\"VxEffect\" storage=\"base_obj\" ver=\"1\" mRdVer=\"1\" id=\"0\" >" +
        Children(KeyPoint("2", 7) + KeyPoint("3", 2) + KeyPoint("4", 5), 3) +
        "<object storage=\"null\" /></Effect>\n";
    auto* effect = ReadAs<VxTranslationEffect>(Doc("VxTranslationEffect", 1, body));
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->GetNumberOfKeyPoints(), 3);
    EXPECT_EQ(effect->GetKeyPoint(0)->GetFrame(), 2);
    EXPECT_EQ(effect->GetKeyPoint(1)->GetFrame(), 5);
    EXPECT_EQ(effect->GetKeyPoint(2)->GetFrame(), 7);
    effect->Release();
}

TEST_F(TimelineStoredTest, LayerVersionsAndTheRotationKey)
{
    struct Case
    {
        int version;
        double rotationX;
    };
    // The rotation key is read only from version 3 on; a version-2 file that carries one
    // still reads as no rotation.
    for (const Case& c : {Case{1, 0.0}, Case{2, 0.0}, Case{3, 0.5}}) {
        SCOPED_TRACE(c.version);
        // The same body, rotation included, is used for the three versions, so that the version
        // number alone accounts for the difference. A null effect is valid and means a layer
        // without effects.
        const std::string body = Children("", 0) + "<effect storage=\"null\" />\n" +
                                 Collection("segCol", "2") + "<opacity>0.5</opacity>\n" +
                                 Point("rotation", "3", 0.5, 0, 0);
        auto* layer = ReadAs<VxLayer>(Doc("VxLayer", c.version, body));
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->GetOpacity(), 0.5);
        ExpectPoint(layer->GetLastRotationValuesRad(), c.rotationX, 0, 0);
        EXPECT_EQ(layer->GetSegmentCollection()->GetNumberOfSegments(), 1);
        ExpectChainLinked(layer);
        layer->Release();
    }
}

TEST_F(TimelineStoredTest, LayerWithChainRoundTrips)
{
    auto* layer = new VxLayer();
    layer->AddRef();
    AddSegment(layer, 0, 3);
    for (char k : std::string("ZRM")) {
        VxEffect* e = MakeEffect(k);
        e->Initialize(4);
        layer->SetFirstEffect(e);
    }
    // A value other than zero, so that its loss on the way through the file can be seen when the
    // layer is read back.
    layer->SetLastRotationValuesRad(VxPoint3d<double>(1, 1, 1));
    const std::string xml = Write(layer);
    layer->Release();
    // Written in the current version 2: no rotation key.
    EXPECT_EQ(xml.find("<rotation", xml.rfind("<opacity>")), std::string::npos);

    auto* back = ReadAs<VxLayer>(xml);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ChainKinds(back), "MRZ");
    ExpectChainLinked(back);
    ExpectPoint(back->GetLastRotationValuesRad(), 0, 0, 0);
    EXPECT_EQ(back->GetFirstEffect()->GetNumberOfKeyPoints(), 2);
    EXPECT_EQ(back->GetSegmentCollection()->GetSegment(0)->GetEndFrame(), 3);
    back->Release();
}

// Following the first effect downwards has to end at the layer's own collection. In the loop,
// effect 3 leads to 4 and 4 back to 3, so a plain walk would not finish. The others stop too
// early, at a foreign collection (5 where the layer names 2), at nothing, or have no collection to
// reach.
TEST_F(TimelineStoredTest, BrokenChainsAreRefused)
{
    struct Case
    {
        const char* what;
        std::string body;
    };
    const Case cases[] = {
        {"loop",
         Children("", 0) +
             Effect("effect", "VxZoomEffect", "3", "", 0,
                    Effect("object", "VxTranslationEffect", "4", "", 0, Ref("object", "3"))) +
             Collection("segCol", "2") + "<opacity>1</opacity>\n"},
        {"effect on itself", Children("", 0) +
                                 Effect("effect", "VxZoomEffect", "3", "", 0, Ref("object", "3")) +
                                 Collection("segCol", "2") + "<opacity>1</opacity>\n"},
        {"ends in another collection",
         Children("", 0) + Effect("effect", "VxZoomEffect", "3", "", 0, Collection("object", "5")) +
             Collection("segCol", "2") + "<opacity>1</opacity>\n"},
        {"ends in nothing",
         Children("", 0) +
             Effect("effect", "VxZoomEffect", "3", "", 0, "<object storage=\"null\" />\n") +
             Collection("segCol", "2") + "<opacity>1</opacity>\n"},
        {"no collection", Children("", 0) +
                              "<effect storage=\"null\" />\n<segCol storage=\"null\" />\n"
                              "<opacity>1</opacity>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RefusalOf(Doc("VxLayer", 2, c.body)), LOAD_ELEMENT_ERR);
    }
}

// The second layer's effect leads to collection 4, while the layer itself names collection 6. An
// effect has one place in one chain, so the file has to be refused.
TEST_F(TimelineStoredTest, TwoLayersSharingALinkAreRefused)
{
    // Two layers under one node; the second names the first one's effect.
    const std::string first =
        "<item class=\"VxLayer\" storage=\"ptr\" ver=\"2\" mRdVer=\"1\" id=\"2\" >" +
        Children("", 0) + Effect("effect", "VxZoomEffect", "3", "", 0, Collection("object", "4")) +
        Ref("segCol", "4") + "<opacity>1</opacity></item>\n";
    const std::string second =
        "<item class=\"VxLayer\" storage=\"ptr\" ver=\"2\" mRdVer=\"1\" id=\"5\" >" +
        Children("", 0) + Ref("effect", "3") + Collection("segCol", "6") +
        "<opacity>1</opacity></item>\n";
    // The first layer alone must be accepted, so the refusal below comes from the sharing and not
    // from a mistake in the hand-written text.
    EXPECT_EQ(RefusalOf(Doc("DocTestNode", 1, Fields(first, 1))), 0) << "one layer alone reads";
    EXPECT_EQ(RefusalOf(Doc("DocTestNode", 1, Fields(first + second, 2))), LOAD_ELEMENT_ERR);
}
