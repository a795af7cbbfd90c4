// The class registry: the table of stored class names, the factory's answers and portable
// type names.

#include "SerTestSupport.h"
#include "foundation/FileLocation.h"
#include "foundation/VxGeometry.h"
#include "serialization/Features.h"
#include "serialization/VxRGBColorSerialization.h"

#include <gtest/gtest.h>

#include <set>

using namespace sertest;

namespace {

struct Row
{
    const char* name;
    bool abstract; // registered without a creator
    int current;
    int minRead;
    std::vector<const char*> olderNames;
};

// Every class name that stored files carry, with its versions. These are part of the file
// format and never change.
const Row kTable[] = {
    {"FileLocation", false, 1, 1, {"vx_project::FileLocation"}},
    {"FileList", false, 1, 1, {"vx_project::FileList"}},
    {"ImageFileList", false, 1, 1, {}},
    {"VxRGBColor", false, 1, 1, {}},
    {"Feature", false, 1, 1, {}},
    {"FeatureT<bool>", false, 1, 1, {}},
    {"FeatureT<long>", false, 1, 1, {}},
    {"FeatureT<double>", false, 1, 1, {}},
    {"FeatureT<tstring>", false, 1, 1, {}},
    {"FeatureT<VxRGBColor>", false, 1, 1, {}},
    {"FeatureT<FileList>", false, 1, 1, {}},
    {"FeatureT<FileLocation>", false, 1, 1, {}},
    {"FeatureT<VxRect<int> >", false, 1, 1, {}},
    {"FeaturesTable", false, 1, 1, {}},
    {"VxSerialization::SelfSerializable", true, 1, 1, {}},
    {"ImageModel", false, 1, 1, {}},
    {"VxSerialization::VxImageFilePtr", false, 5, 4, {}},
    {"VxSerialization::VxFilePtr<VxImage>", false, 1, 1, {}},
    {"VxSerialization::VxBaseImageFilePtr<VxBaseImage<IntensityPix<float> > >", false, 1, 1, {}},
    {"LenticularImage", false, 5, 1, {}},
    {"Element", true, 2, 2, {}},
    {"Element::ElementFileRefInfo", false, 1, 1, {}},
    {"ElementLink", true, 1, 1, {}},
    {"ElementSerializer", true, 1, 1, {}},
    {"GraphicalObject", true, 1, 1, {}},
    {"ContainerOfGraphicalObjects", true, 1, 1, {}},
    {"VxSelectionOwner", true, 1, 1, {}},
    {"ImageFileComponent", false, 1, 1, {}},
    {"VxLayer", false, 2, 1, {}},
    {"VxSegment", false, 1, 1, {}},
    {"VxSegmentCollection", false, 1, 1, {}},
    {"VxKeyPoint", false, 3, 1, {}},
    {"VxEffect", false, 1, 1, {}},
    {"VxZoomEffect", false, 1, 1, {}},
    {"VxOpacityEffect", false, 1, 1, {}},
    {"VxRotationEffect", false, 2, 1, {}},
    {"VxTranslationEffect", false, 1, 1, {}},
    {"LensType", false, 1, 1, {}},
    {"LensTypeTable", false, 1, 1, {}},
    {"LenticularSettings", false, 1, 1, {}},
    {"OutputSettings", false, 11, 1, {"vx_project::OutputSettings"}},
    {"GraphicalObject2DTo3D", false, 2, 2, {}},
    {"DepthObject", false, 1, 1, {}},
    {"SurfaceObject", false, 4, 2, {}},
};

// The rows whose classes exist so far; each later layer's registration function adds its
// own, and its names move here when it lands.
const std::set<std::string> kRegisteredNow = {"VxRGBColor",
                                              "FileLocation",
                                              "FileList",
                                              "Feature",
                                              "FeatureT<bool>",
                                              "FeatureT<long>",
                                              "FeatureT<double>",
                                              "FeatureT<tstring>",
                                              "FeatureT<VxRGBColor>",
                                              "FeatureT<FileList>",
                                              "FeatureT<FileLocation>",
                                              "FeatureT<VxRect<int> >",
                                              "FeaturesTable",
                                              "VxSerialization::SelfSerializable"};

} // namespace

TEST(Registry, TableOfStoredClassNames)
{
    StartUp(); // written names come from the global registry
    ObjectFactory factory;
    RegisterSerializationClasses(factory);

    std::set<std::string> expected;
    for (const Row& row : kTable) {
        if (!kRegisteredNow.contains(row.name))
            continue;
        std::vector<const char*> names = {row.name};
        names.insert(names.end(), row.olderNames.begin(), row.olderNames.end());
        for (const char* name : names) {
            SCOPED_TRACE(name);
            expected.insert(name);
            BaseObjectCreator* creator = factory.GetCreator(name);
            ASSERT_NE(creator, nullptr);
            EXPECT_EQ(creator->m_currentVersion, row.current);
            EXPECT_EQ(creator->m_minReadVersion, row.minRead);
            std::unique_ptr<Serializable> made(creator->CreateObject());
            EXPECT_EQ(made == nullptr, row.abstract);
            // What the registry makes is written back under the row's name.
            if (made) {
                EXPECT_EQ(PortableTypeName(typeid(*made)), row.name);
            }
        }
    }
    // Nothing is registered under a name outside the table.
    const std::vector<std::string> names = factory.GetRegisteredNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
}

TEST(Registry, RegisteredColourIsADefaultColour)
{
    StartUp();
    std::unique_ptr<Serializable> made(
        ObjectFactory::GetGlobalObjectFactory().CreateObject("VxRGBColor"));
    auto* color = dynamic_cast<SerializableRGBColor*>(made.get());
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->red, 0);
    EXPECT_FALSE(color->valid);
    int minRead = 0;
    EXPECT_EQ(color->GetCurrentVersions(&minRead), 1);
    EXPECT_EQ(minRead, 1);
}

TEST(Registry, FactoryAnswers)
{
    ObjectFactory factory;
    factory.RegisterClass<D>("D", 5, 2, {"vx_project::D"});
    factory.RegisterAbstractClass<Abstract>("GraphicalObject", 1, 1);

    // Unregistered names: no creator, no object, -2 for both versions.
    EXPECT_EQ(factory.GetCreator("VxPane"), nullptr);
    EXPECT_EQ(factory.CreateObject("VxPane"), nullptr);
    EXPECT_EQ(factory.GetCurrentClassVersion("VxPane"), -2);
    EXPECT_EQ(factory.GetClassMinReadVersion("VxPane"), -2);

    // A registered abstract class has versions but makes nothing.
    EXPECT_EQ(factory.CreateObject("GraphicalObject"), nullptr);
    EXPECT_EQ(factory.GetCurrentClassVersion("GraphicalObject"), 1);
    EXPECT_EQ(factory.GetClassMinReadVersion("GraphicalObject"), 1);

    // An older name makes an object of the current class.
    std::unique_ptr<Serializable> old(factory.CreateObject("vx_project::D"));
    EXPECT_NE(dynamic_cast<D*>(old.get()), nullptr);
    EXPECT_EQ(factory.GetCurrentClassVersion("vx_project::D"), 5);

    // A second registration under a name replaces the first for every later query.
    factory.RegisterClass<E>("D", 9, 8);
    std::unique_ptr<Serializable> replaced(factory.CreateObject("D"));
    EXPECT_NE(dynamic_cast<E*>(replaced.get()), nullptr);
    EXPECT_EQ(factory.GetCurrentClassVersion("D"), 9);
    EXPECT_EQ(factory.GetClassMinReadVersion("D"), 8);
}

TEST(Registry, PortableTypeNames)
{
    EXPECT_EQ(GetPortableTypeName(typeid(int).name()), "int");
    EXPECT_EQ(GetPortableTypeName(typeid(bool).name()), "bool");
    EXPECT_EQ(GetPortableTypeName(typeid(double).name()), "double");
    EXPECT_EQ(GetPortableTypeName(typeid(long).name()), "long");
    EXPECT_EQ(GetPortableTypeName(typeid(FileLocation*).name()), "FileLocation*");
    EXPECT_EQ(GetPortableTypeName(typeid(FeatureT<VxRect<int>>).name()), "FeatureT<VxRect<int> >");
    // The library's inline namespace does not reach the stored names.
    EXPECT_EQ(GetPortableTypeName(typeid(tstring).name()),
              "std::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> >");
    // A registered class is stored under its literal, whatever the compiler calls it.
    StartUp();
    EXPECT_EQ(PortableTypeName(typeid(SerializableRGBColor)), "VxRGBColor");
    EXPECT_EQ(PortableTypeName(typeid(D)), "D");
}

TEST(Registry, UnregisteredObjectsAndConvertersCarryMinusTwo)
{
    StartUp();
    struct Unregistered : Serializable
    {
        int Serialize(SerializationStream&, int, void*) override { return 0; }
    } object;
    int minRead = 0;
    EXPECT_EQ(object.GetCurrentVersions(&minRead), -2);
    EXPECT_EQ(minRead, -2);
    D d;
    EXPECT_EQ(d.GetCurrentVersions(&minRead), 5);
    EXPECT_EQ(minRead, 2);
}
