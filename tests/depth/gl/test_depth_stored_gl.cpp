// Sub-layers and their depth surfaces written into a document package and read back.

#include "document/PackageTestSupport.h"

#include "depth/DepthObject.h"
#include "depth/SurfacePatch.h"
#include "image/VxImage.h"
#include "imageio/ImageIOClasses.h"
#include "rendering/VxSharedOpenGLContext.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

using namespace packagetest;

namespace {

// A package element holding sub-layers by pointer.
class SubLayersStandIn : public StandIn
{
public:
    // Owns the objects. After a read that fails midway, slots not yet filled are still null, and
    // deleting those does nothing.
    ~SubLayersStandIn() override
    {
        for (DepthObject* object : m_objects)
            delete object;
    }
    // One routine serves both directions, so writing and reading follow the same order: base
    // element, count, then the objects under the names "object0", "object1" and so on.
    int Serialize(VxSerialization::SerializationStream& stream, int version, void* context) override
    {
        VxSerialization::BaseConverter<Element> base(this);
        stream.Serialize(base, "element", context);
        int count = static_cast<int>(m_objects.size());
        stream.Serialize(count, "objects", 0, true);
        // The count comes from the package, so it is clamped before it sizes the vector; a
        // negative one would turn into a huge size_t. The slots must exist before the loop, since
        // it runs over them and hands out their addresses.
        if (stream.IsReading())
            m_objects.assign(static_cast<size_t>(std::clamp(count, 0, 8)), nullptr);
        for (size_t i = 0; i < m_objects.size(); ++i) {
            VxSerialization::PointerConverter<DepthObject*> pointer(&m_objects[i]);
            stream.Serialize(pointer, ("object" + std::to_string(i)).c_str(), context);
        }
        (void)version;
        return 0;
    }
    std::vector<DepthObject*> m_objects;
};

// A repeatable pattern, so a test can rebuild the expected picture from size and seed instead of
// keeping the original. The cast wraps at 256: with seed 1, sample 2 of pixel (39, 29) is 1 + 117
// + 145 + 2 = 265, stored as 9.
VxImage Picture(VxSize<long> size, int seed)
{
    VxImage image(size, ImageModel::ms_RGB, 0);
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x)
            for (int s = 0; s < 3; ++s)
                image.GetPixel(x, y)[s] = static_cast<unsigned char>(seed + 3 * x + 5 * y + s);
    return image;
}

// Right and bottom are exclusive: {3, 4, 9, 8} fills x 3 to 8 and y 4 to 7, which is 24 pixels.
void SetAlpha(DepthObject& object, VxRect<long> rect, unsigned char value)
{
    {
        // The inner block drops this reference before AlphaUpdated is told which rect changed.
        boost::shared_ptr<VxImage> alpha = object.GetAlpha().GetRef();
        for (long y = rect.top; y < rect.bottom; ++y)
            for (long x = rect.left; x < rect.right; ++x)
                *alpha->GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y)) = value;
    }
    object.AlphaUpdated(rect);
}

// The size checks come first because the loops index b with a's bounds. A failed ASSERT leaves
// only this helper, at the first differing sample; the calling test goes on.
void ExpectSameImage(const VxImage& a, const VxImage& b)
{
    ASSERT_EQ(a.GetSize(), b.GetSize());
    ASSERT_EQ(a.GetSamplesPerPixel(), b.GetSamplesPerPixel());
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            for (int s = 0; s < a.GetSamplesPerPixel(); ++s)
                ASSERT_EQ(a.GetPixel(x, y)[s], b.GetPixel(x, y)[s]) << x << "," << y;
}

class StoredSubLayersTest : public PackageTest
{
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        // The static's initialiser runs once per process, so the classes are registered with the
        // global factory at the first SetUp and not again for later tests.
        static const bool s_done = [] {
            auto& factory = VxSerialization::ObjectFactory::GetGlobalObjectFactory();
            RegisterImageIOClasses(factory);
            RegisterDepthObjectClasses(factory);
            factory.RegisterClass<SubLayersStandIn>("TestSubLayersStandIn", 1, 1);
            return true;
        }();
        (void)s_done;
    }
};

TEST_F(StoredSubLayersTest, SubLayersComeBackWithTheirPixelsDepthsAndSharedTexture)
{
    const VxSize<long> size(40, 30);
    const fs::path package = m_root / "layers.ldoc";
    FileLocation location = Loc(package);
    auto* doc = new SubLayersStandIn();
    auto picture = std::make_shared<VxSerialization::VxImageFilePtr>(L"picture_");
    {
        const VxImage image = Picture(size, 1);
        picture->SetImageInfo(&image, FileLocation(L"layers/Picture.tif"), 0, 0, {72, 72}, 4,
                              24 * 3600);
    }
    for (int i = 0; i < 3; ++i) {
        auto* object = new DepthObject();
        object->Initialize(size);
        // Objects 0 and 1 are given the same picture, differing only in the flag; object 2 gets an
        // image of its own with another seed, so a mix-up between the textures shows in the
        // pixels.
        if (i < 2)
            object->SetTexture(picture, i == 0);
        else
            object->SetTexture(Picture(size, 100));
        doc->m_objects.push_back(object);
    }
    // Drops the test's own reference, leaving the picture to whatever the two objects hold.
    picture.reset();
    SetAlpha(*doc->m_objects[0], {3, 4, 9, 8}, 255);
    SetAlpha(*doc->m_objects[1], {20, 10, 39, 29}, 77);
    // The third stays empty: stored as a single pixel with its full size.
    {
        auto map = doc->m_objects[0]->GetSurface().GetDepthMap(false);
        map->Pixel(5, 5).v = 1.25f;
        map->Pixel(39, 29).v = -0.5f;
    }
    // The rect covers the whole 40 x 30 map. Optimize follows the update so that it works on the
    // depths just written.
    doc->m_objects[0]->GetSurface().DepthMapUpdated({0, 0, 40, 30});
    doc->m_objects[0]->GetSurface().Optimize();

    // From here on the test neither deletes doc nor touches it after UnLink; what follows is
    // checked on the element reached through a second link.
    ElementLink link(doc, &location);
    ElementManager::GetInstance()->SaveElement(*doc, false);
    link.UnLink();

    ElementLink reopened(Loc(package));
    ASSERT_TRUE(reopened.Link(true));
    auto* read = dynamic_cast<SubLayersStandIn*>(reopened.GetElement());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->m_objects.size(), 3u);
    // These references point into the reopened element, so they are good only while that link
    // holds it.
    DepthObject& a = *read->m_objects[0];
    DepthObject& b = *read->m_objects[1];
    DepthObject& c = *read->m_objects[2];

    // One texture for the two that shared it, uploaded once.
    EXPECT_EQ(a.GetTexture(), b.GetTexture());
    EXPECT_NE(a.GetTexture(), c.GetTexture());
    // OpenGL uses 0 for "no texture", so a nonzero ID shows that the texture exists on the GL
    // side.
    EXPECT_NE(VxSharedOpenGLContext::GetInstance()->GetTextureID(a.GetTextureKey()), 0);
    ExpectSameImage(*a.GetTexture()->GetConstRef(), Picture(size, 1));
    // An owned texture keeps its colours outside the alpha too (c's alpha is empty).
    ExpectSameImage(*c.GetTexture()->GetConstRef(), Picture(size, 100));

    // Alphas at full size, zero outside what was stored.
    for (DepthObject* object : {&a, &b, &c})
        EXPECT_EQ(object->GetAlpha().GetConstRef()->GetSize(), size);
    // Probes both edges of the stored rects: (3, 4) is the first pixel inside a's, (9, 8) lies
    // just past its exclusive corner, and (38, 28) is the last pixel inside b's.
    EXPECT_EQ(*a.GetAlpha().GetConstRef()->GetPixel(3, 4), 255);
    EXPECT_EQ(*a.GetAlpha().GetConstRef()->GetPixel(9, 8), 0);
    EXPECT_EQ(*b.GetAlpha().GetConstRef()->GetPixel(38, 28), 77);
    EXPECT_EQ(*c.GetAlpha().GetConstRef()->GetPixel(0, 0), 0);
    EXPECT_EQ(a.GetAlphaActiveRect(), VxRect<long>(3, 4, 9, 8));
    EXPECT_EQ(b.GetAlphaActiveRect(), VxRect<long>(20, 10, 39, 29));

    // The depth map and a simplified mesh again.
    auto map = a.GetSurface().GetDepthMap(true);
    // Exact comparison works here because 1.25 and -0.5 have exact float values.
    EXPECT_EQ(map->Pixel(5, 5).v, 1.25f);
    // One pixel past the 40 x 30 map in both directions: the border is expected to repeat the
    // corner (39, 29), which was set to -0.5.
    EXPECT_EQ(map->Pixel(40, 30).v, -0.5f);
    EXPECT_EQ(a.GetSurface().GetDepthMapScale(), VxSize<double>(1.0, 1.0));
    for (const auto& patch : a.GetSurface().GetPatches())
        EXPECT_EQ(patch->GetState(), SurfaceObject::SurfacePatch::kPacked);
    EXPECT_GT(a.GetSurface().GetMaxDepth(), 1.0f);
}

} // namespace

namespace {

// Each case starts from a valid 40 x 30 object and spoils one part of it. Saving is expected to go
// through; it is Link that must throw.
TEST_F(StoredSubLayersTest, ReadRefusesPixelsThatDoNotFitWhatIndexesThem)
{
    struct Case
    {
        const char* name;
        std::function<void(DepthObject&)> spoil;
    };
    const Case cases[] = {
        {"alpha of another size than the picture",
         [](DepthObject& o) {
             // Filled with 255, so this is not the empty alpha that gets stored as a single pixel.
             VxImage small(VxSize<long>(10, 10), ImageModel::ms_GRAY, 0);
             small.Clear(255);
             o.SetAlpha(small);
         }},
        {"texture of another size than the picture",
         [](DepthObject& o) {
             // The height matches and only the width is off, so comparing heights alone would not
             // catch it.
             o.SetTexture(Picture({12, 30}, 3));
         }},
        {"depth map over 512 pixels",
         [](DepthObject& o) {
             // One pixel over the limit across, far below it down.
             SurfaceObject::DepthMap wide(513, 4, 1);
             o.GetSurface().SetDepthMap(wide, VxSize<double>(1.0, 1.0));
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path package = m_root / ("spoilt" + std::to_string(++n) + ".ldoc");
        FileLocation location = Loc(package);
        auto* doc = new SubLayersStandIn();
        auto* object = new DepthObject();
        object->Initialize({40, 30});
        object->SetTexture(Picture({40, 30}, 1));
        c.spoil(*object);
        doc->m_objects.push_back(object);
        ElementLink link(doc, &location);
        ElementManager::GetInstance()->SaveElement(*doc, false);
        link.UnLink();

        ElementLink reopened(Loc(package));
        try {
            reopened.Link(true);
            // Reached only when Link returns. The failure is not fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << "read without complaint";
        } catch (const VxException& e) {
            EXPECT_EQ(e.GetMessageId(), LOAD_ELEMENT_ERR);
        }
    }
}

// The two maps are treated differently: a moved depth map makes the whole read fail, while a moved
// mesh level map is replaced and the element still loads.
TEST_F(StoredSubLayersTest, StoredMapsWithAMovedOriginAreRefusedOrRebuilt)
{
    // The raw map files keep an origin after the sizes; the surface reaches every map from
    // pixel (-1, -1) or (-2, -2), so any other origin would lead it outside the buffer.
    struct Case
    {
        const char* name;
        bool quadMap;
    };
    const Case cases[] = {{"depth map", false}, {"mesh level map", true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path package = m_root / ("moved" + std::to_string(++n) + ".ldoc");
        FileLocation location = Loc(package);
        auto* doc = new SubLayersStandIn();
        auto* object = new DepthObject();
        object->Initialize({40, 30});
        doc->m_objects.push_back(object);
        ElementLink link(doc, &location);
        ElementManager::GetInstance()->SaveElement(*doc, false);
        link.UnLink();

        fs::path spoilt;
        for (const auto& entry : fs::recursive_directory_iterator(package)) {
            const std::string name = entry.path().filename().string();
            // Tells the two kinds of map file apart by name: "aQ.dat" would count as a mesh level
            // map, "a.dat" as a depth map. If several files match, the last one visited is kept.
            const bool quad = name.size() > 5 && name.ends_with("Q.dat");
            if (name.ends_with(".dat") && quad == c.quadMap)
                spoilt = entry.path();
        }
        ASSERT_FALSE(spoilt.empty());
        {
            // Origin x, big-endian, after width and height: -2.
            std::fstream file(spoilt, std::ios::binary | std::ios::in | std::ios::out);
            // Skips two four-byte sizes. Opening with both in and out overwrites in place without
            // truncating, and the end of the block closes the file, so the bytes are on disk
            // before the package is reopened.
            file.seekp(8);
            const char moved[4] = {'\xff', '\xff', '\xff', '\xfe'};
            file.write(moved, 4);
            ASSERT_TRUE(file.good());
        }

        ElementLink reopened(Loc(package));
        if (!c.quadMap) {
            try {
                reopened.Link(true);
                ADD_FAILURE() << "read without complaint";
            } catch (const VxException& e) {
                EXPECT_EQ(e.GetMessageId(), LOAD_ELEMENT_ERR);
            }
            continue;
        }
        ASSERT_TRUE(reopened.Link(true));
        auto* read = dynamic_cast<SubLayersStandIn*>(reopened.GetElement());
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->m_objects.size(), 1u);
        boost::shared_ptr<const SurfaceObject::QuadMap> quad =
            read->m_objects[0]->GetSurface().GetQuadMap();
        ASSERT_TRUE(quad);
        // The origin is back at 0 instead of the -2 in the file, so the stored map was not taken
        // over as it stood.
        EXPECT_EQ(quad->GetOriginX(), 0);
        EXPECT_EQ(quad->GetOriginY(), 0);
        EXPECT_FALSE(read->m_objects[0]->GetSurface().GetPatches().empty());
    }
}

// With 512 as the limit, 1000 x 600 shrinks by 0.512 to 512 x 307.2, rounded to 307. Across the
// factor stays 0.512, down it becomes 307 / 600, about 0.5117.
TEST_F(StoredSubLayersTest, ReducedDepthMapKeepsItsScaleInBothDirections)
{
    // Wider than a map may be: the map is reduced, by slightly different factors across and
    // down once its sides are rounded to whole pixels.
    const VxSize<long> size(1000, 600);
    const fs::path package = m_root / "reduced.ldoc";
    FileLocation location = Loc(package);
    auto* doc = new SubLayersStandIn();
    auto* object = new DepthObject();
    object->Initialize(size);
    doc->m_objects.push_back(object);
    // Taken before saving, because the object is not used again after UnLink.
    const VxSize<long> map = object->GetSurface().GetDepthMapSize();
    const VxSize<double> scale = object->GetSurface().GetDepthMapScale();
    ASSERT_EQ(map, VxSize<long>(512, 307));
    // Guards the test itself: with equal factors, a scale restored from one direction alone would
    // pass unnoticed.
    ASSERT_NE(scale.width, scale.height);

    ElementLink link(doc, &location);
    ElementManager::GetInstance()->SaveElement(*doc, false);
    link.UnLink();
    ElementLink reopened(Loc(package));
    ASSERT_TRUE(reopened.Link(true));
    auto* read = dynamic_cast<SubLayersStandIn*>(reopened.GetElement());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->m_objects.size(), 1u);
    EXPECT_EQ(read->m_objects[0]->GetSurface().GetDepthMapSize(), map);
    // Compared exactly, so the scale must come back without any rounding.
    EXPECT_EQ(read->m_objects[0]->GetSurface().GetDepthMapScale(), scale);
}

} // namespace
