// 2D-to-3D layers saved in a document package and read back: every sub-layer's alpha,
// texture and depth map come back as they were, whatever the layers are called, and nothing
// is written outside the package; a read refuses sub-layers the layer cannot index.

#include "test_layer_support.h"

#include "document/ElementManager.h"
#include "imageio/ImageFileWriterTiff.h"
#include "imageio/ImageIOClasses.h"

#include <cstring>
#include <set>

namespace {

using namespace layertest;
using settingstest::Loc;
namespace fs = std::filesystem;

// Takes a snapshot of the layers' pixels and depths, saves the document through ElementManager,
// reads it again through a new ElementLink and compares the two. Snapshots have to be taken before
// the first link is unlinked, because that deletes the document and its layers. Contents gathers
// the bytes of one layer, and Layers finds the layers in a document that was read. The second test
// saves sound packages, overwrites one stored file in each and expects the read to fail with a
// load error.
struct SubLayerData
{
    std::vector<unsigned char> alpha;
    std::vector<unsigned char> texture;
    std::vector<float> depth;
};

// Copies row by row, taking just width times samples bytes from each, so borders and row padding
// stay out and images with different memory layouts can be compared.
std::vector<unsigned char> Bytes(const VxImage& image)
{
    std::vector<unsigned char> out;
    const size_t row = static_cast<size_t>(image.GetWidth()) * image.GetSamplesPerPixel();
    for (int y = 0; y < image.GetHeight(); ++y)
        out.insert(out.end(), image.GetRow(y), image.GetRow(y) + row);
    return out;
}

// Collects the sub-layers in index order, so a changed order after reading shows up as a
// difference.
std::vector<SubLayerData> Contents(GraphicalObject2DTo3D* layer)
{
    std::vector<SubLayerData> out;
    for (int i = 0; i < layer->GetNumberOfGraphicalObjects(); ++i) {
        DepthObject* object = layer->GetDepthObject(i);
        SubLayerData data;
        data.alpha = Bytes(*object->GetAlpha().GetConstRef());
        data.texture = Bytes(*object->GetTexture()->GetConstRef());
        boost::shared_ptr<SurfaceObject::DepthMap> map = object->GetSurface().GetDepthMap(true);
        // The loop uses the map's own size, which need not be that of the picture; values are
        // stored row after row.
        for (int y = 0; y < map->GetHeight(); ++y)
            for (int x = 0; x < map->GetWidth(); ++x)
                data.depth.push_back(map->GetRow(y)[x].v);
        out.push_back(std::move(data));
    }
    return out;
}

// Follows document, timeline layer, first segment and object. It expects the document's objects to
// be VxLayers whose first entry is a segment; an object of another type ends up as a null entry,
// which the caller checks for.
std::vector<GraphicalObject2DTo3D*> Layers(LenticularImage* doc)
{
    std::vector<GraphicalObject2DTo3D*> out;
    for (int i = 0; i < doc->GetNumberOfGraphicalObjects(); ++i) {
        auto* layer = dynamic_cast<VxLayer*>(doc->GetGraphicalObject(i));
        auto* segment =
            dynamic_cast<VxSegment*>(layer->GetSegmentCollection()->GetGraphicalObject(0));
        out.push_back(dynamic_cast<GraphicalObject2DTo3D*>(segment->GetObject()));
    }
    return out;
}

// Lists one directory level by name. A set makes the comparison independent of the order in which
// the file system returns entries.
std::set<std::string> Listing(const fs::path& root)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root))
        names.insert(entry.path().filename().string());
    return names;
}

class LayerPackageTest : public LayerTest
{
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        // A static local is initialised once per process, so the image classes are registered a
        // single time however many tests use this fixture.
        static const bool s_done = [] {
            RegisterImageIOClasses();
            return true;
        }();
        (void)s_done;
    }
    void TearDown() override
    {
        // The manager is a singleton that would otherwise outlive the test; it goes before the
        // base fixture is torn down, and the next test gets a new one.
        ElementManager::DestroyInstance();
        LayerTest::TearDown();
    }

    // Writes one depth value and then reports the changed area. The rectangle excludes its right
    // and bottom edge, so x + 1 and y + 1 describe exactly one pixel.
    static void SetDepthPixel(GraphicalObject2DTo3D* layer, int i, int x, int y, float depth)
    {
        SurfaceObject& surface = layer->GetDepthObject(i)->GetSurface();
        surface.GetDepthMap(false)->GetRow(y)[x].v = depth;
        surface.DepthMapUpdated(VxRect<long>(x, y, x + 1, y + 1));
    }

    // Gives a gradient instead of a flat colour, so shifted or swapped rows and columns are
    // noticed. With seed 10, pixel (2, 1) is 12, 13, 7. Different seeds keep the pictures apart.
    PixelFn Colour(int seed)
    {
        return [seed](int x, int y) {
            return std::vector<unsigned char>{static_cast<unsigned char>(seed + x),
                                              static_cast<unsigned char>(seed + 3 * y), 7};
        };
    }
};

TEST_F(LayerPackageTest, LayersOfOneNameAndOfAPathLikeNameComeBackWhole)
{
    // Layer A: three sub-layers after a middle one was deleted and another added.
    auto pictureA = MakeImage(9, 7, ImageModel::ms_RGB, Colour(10), 4);
    auto partA1 = MakeImage(5, 7, ImageModel::ms_RGB, Colour(60));
    // Alpha runs from 0 to 40 * 3 + 3 = 123, so partly transparent values have to survive the
    // round trip too.
    auto partA2 = MakeImage(4, 4, ImageModel::ms_RGBA, [](int x, int y) {
        return std::vector<unsigned char>{90, 91, 92, static_cast<unsigned char>(40 * x + y)};
    });
    // The first image is the picture and the other two become sub-layers; the next call adds a
    // third that has no image of its own.
    GraphicalObject2DTo3D* a =
        Add({pictureA.get(), partA1.get(), partA2.get()},
            {VxRect<long>(0, 0, 9, 7), VxRect<long>(0, 0, 5, 7), VxRect<long>(3, 2, 7, 6)});
    a->CreateDepthObject(false, nullptr, nullptr);
    ASSERT_EQ(a->GetNumberOfGraphicalObjects(), 3);
    // Deleting the middle sub-layer moves the last one down to index 1, so the index it was
    // created with no longer matches its place.
    ASSERT_TRUE(a->RemoveGraphicalObject(a->GetGraphicalObject(1)));
    auto partA3 = MakeImage(9, 3, ImageModel::ms_RGB, Colour(150));
    // The rectangle is 9 x 3, the size of the image that goes with it.
    VxRect<long> bottom(0, 4, 9, 7);
    a->CreateDepthObject(false, partA3.get(), &bottom);
    ASSERT_EQ(a->GetNumberOfGraphicalObjects(), 3);
    for (int i = 0; i < 3; ++i) {
        // Gives the three sub-layers the depths -0.3, -0.05 and 0.2, so maps that were mixed up
        // would differ.
        SetDepth(a, i, 0.25f * static_cast<float>(i) - 0.3f);
        // Negative zero compares equal to zero but has another bit pattern; the byte comparison
        // after reading notices if the sign is lost.
        SetDepthPixel(a, i, i, 1, -0.0f);
    }
    // An alpha of 33 in a 2 x 1 block is neither clear nor opaque. The labels are then rebuilt
    // from the changed alphas.
    SetAlphaRect(a, 1, VxRect<long>(1, 1, 3, 2), 33);
    a->UpdateMultiLabelImage(nullptr);
    VxMatrix4x4 placed = a->GetLocationMatrix(-1);
    placed.Translate(0.5, -0.25, 0.125, false);
    a->SetLocationMatrix(placed);
    a->SetName(L"Portrait");

    auto pictureB = MakeImage(9, 7, ImageModel::ms_RGBA, [](int x, int y) {
        return std::vector<unsigned char>{1, 2, 3, static_cast<unsigned char>(x * 20 + y)};
    });
    GraphicalObject2DTo3D* b = Add({pictureB.get()}, {VxRect<long>(0, 0, 9, 7)});
    // The same name as the first layer, on purpose: files must not be told apart by the layer's
    // name alone.
    b->SetName(L"Portrait");
    auto pictureC = MakeImage(5, 5, ImageModel::ms_RGB, Colour(200), 4);
    GraphicalObject2DTo3D* c = Add({pictureC.get()}, {VxRect<long>(0, 0, 5, 5)});
    // Used as a path, this name would lead out of the directory; the listing comparison below
    // would show a file written there.
    c->SetName(L"../x");
    SetDepth(c, 0, 0.75f);

    // These copies are the reference for the comparison, as the layers themselves do not outlive
    // the save block.
    const auto contentsA = Contents(a);
    const auto contentsB = Contents(b);
    const auto contentsC = Contents(c);

    const fs::path package = m_root / "layers.ldoc";
    // Taken before saving, so whatever the save leaves next to the package can be told from what
    // was there already.
    const std::set<std::string> outside = Listing(m_root);
    {
        // The location is declared before the link that receives its address, so it outlives the
        // link.
        FileLocation location = Loc(package);
        ElementLink link(m_doc, &location);
        ElementManager::GetInstance()->SaveElement(*m_doc, false);
        link.UnLink(); // the element manager deletes the document
        m_doc = nullptr;
    }
    std::set<std::string> after = Listing(m_root);
    // Removes the package itself, along with names that begin the same way, before the comparison.
    std::erase_if(after, [](const std::string& name) { return name.rfind("layers.ldoc", 0) == 0; });
    EXPECT_EQ(after, outside); // nothing beside the package
    // One plain file per stored picture and map: no sub-layer overwrote another's.
    int alphas = 0, textures = 0, pictures = 0;
    for (const auto& entry : fs::directory_iterator(package / "Contents")) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.')
            continue; // the package's own bookkeeping
        EXPECT_FALSE(entry.is_directory()) << entry.path();
        alphas += name.rfind("Alpha", 0) == 0;
        textures += name.rfind("Texture", 0) == 0;
        pictures += name.rfind("picture", 0) == 0;
    }
    // Three sub-layers in the first layer and one in each of the others make five alphas.
    EXPECT_EQ(alphas, 5);
    // Two sub-layers of the first layer came with an image of their own. The remaining three show
    // their layer's picture, so no texture is stored for them.
    EXPECT_EQ(textures, 2);
    EXPECT_EQ(pictures, 3);

    ElementLink reopened(Loc(package));
    LenticularImage* read = nullptr;
    // Catching here turns a failed read into a message with the error's id and location.
    try {
        read = dynamic_cast<LenticularImage*>(reopened.Link(true));
    } catch (VxException& e) {
        FAIL() << "read failed: " << e.GetMessageId() << " at "
               << VxCharConverter::TStringToString(e.GetLocation());
    }
    ASSERT_NE(read, nullptr);
    const std::vector<GraphicalObject2DTo3D*> layers = Layers(read);
    ASSERT_EQ(layers.size(), 3u);
    GraphicalObject2DTo3D *readA = nullptr, *readB = nullptr, *readC = nullptr;
    // Two layers share a name, so they are told apart by their number of sub-layers, and nothing
    // is assumed about the order in which layers come back.
    for (GraphicalObject2DTo3D* layer : layers) {
        ASSERT_NE(layer, nullptr);
        if (layer->GetName() == L"../x")
            readC = layer;
        else if (layer->GetNumberOfGraphicalObjects() == 3)
            readA = layer;
        else
            readB = layer;
    }
    ASSERT_TRUE(readA && readB && readC);
    EXPECT_EQ(readB->GetName(), L"Portrait");
    EXPECT_EQ(readA->GetName(), L"Portrait");

    const std::pair<GraphicalObject2DTo3D*, const std::vector<SubLayerData>*> pairs[] = {
        {readA, &contentsA}, {readB, &contentsB}, {readC, &contentsC}};
    for (const auto& [layer, expected] : pairs) {
        SCOPED_TRACE(VxCharConverter::TStringToString(layer->GetName()));
        const auto got = Contents(layer);
        // Sizes are asserted first because the loop indexes the expected data with the index of
        // the data read.
        ASSERT_EQ(got.size(), expected->size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].alpha, (*expected)[i].alpha) << i;
            EXPECT_EQ(got[i].texture, (*expected)[i].texture) << i;
            ASSERT_EQ(got[i].depth.size(), (*expected)[i].depth.size());
            // Compares bits, not values, so -0.0 read back as 0.0 is a failure although the two
            // floats are equal.
            EXPECT_EQ(0, std::memcmp(got[i].depth.data(), (*expected)[i].depth.data(),
                                     got[i].depth.size() * sizeof(float)))
                << i;
        }
    }
    // Files are named after each sub-layer's present index, whatever it was when they were
    // made ("Alpha1.tif", or "Alpha1-2.tif" when another layer took the plain name first).
    auto namedFor = [](const VxSerialization::VxImageFilePtr& file, const std::string& kind,
                       int index) {
        const std::string name =
            VxCharConverter::TStringToString(file.GetRelativeFileLoc().GetName(true));
        const std::string stem = kind + std::to_string(index);
        // The character after the index must be a dot or a hyphen; otherwise "Alpha10.tif" would
        // pass as the file for index 1.
        return name.rfind(stem, 0) == 0 && (name[stem.size()] == '.' || name[stem.size()] == '-');
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        DepthObject* object = readA->GetDepthObject(i);
        EXPECT_TRUE(namedFor(object->GetAlpha(), "Alpha", i)) << VxCharConverter::TStringToString(
            object->GetAlpha().GetRelativeFileLoc().GetName(true));
        // A sub-layer that shows the layer's picture has that picture's file, which is not named
        // after an index.
        if (object->GetTexture() != readA->GetImageFile()) {
            EXPECT_TRUE(namedFor(*object->GetTexture(), "Texture", i))
                << VxCharConverter::TStringToString(
                       object->GetTexture()->GetRelativeFileLoc().GetName(true));
        }
    }
    const std::set<std::string> stored = Listing(package / "Contents");
    for (const char* depth : {"Depth0.dat", "Depth1.dat", "Depth2.dat"})
        EXPECT_EQ(stored.count(depth), 1u) << depth;
    // The matrix is compared exactly, so the move made before saving has to come back without
    // rounding.
    EXPECT_TRUE(readA->GetLocationMatrix(-1) == placed);
    EXPECT_EQ(readA->GetMultiLabelImage().GetWidth(), 9);
    // Lets go of the document that was read before TearDown destroys the element manager.
    reopened.UnLink();
}

// Starts from a package that was saved correctly and swaps in a well-formed file of the wrong
// size, so what fails is the check of sizes against each other and not the decoding of a file.
TEST_F(LayerPackageTest, ReadRefusesSubLayersTheLayerCannotIndex)
{
    using DepthMap = SurfaceObject::DepthMap;
    struct Case
    {
        const char* name;
        const char* file;
        std::function<void(const FileLocation&)> replace;
    };
    const std::vector<Case> cases = {
        {"picture of another size", "picture.tif",
         [](const FileLocation& file) {
             // One column wider than the 9 x 7 picture whose sub-layers are stored beside it.
             auto other = MakeImage(10, 7, ImageModel::ms_RGB, [](int, int) {
                 return std::vector<unsigned char>{5, 5, 5};
             });
             ImageFileWriterTiff writer(file);
             writer.WriteImage(other.get());
         }},
        {"depth maps of two sizes", "Depth1.dat",
         [](const FileLocation& file) {
             // Replaces the map of the second sub-layer alone, so it no longer agrees with the map
             // of the first.
             DepthMap map(8, 7, 1);
             map.Save(file);
         }},
        {"depth map over 512 per side", "Depth0.dat",
         [](const FileLocation& file) {
             // One more than the limit of 512, and on one side only.
             DepthMap map(513, 7, 1);
             map.Save(file);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The save block of the previous pass deleted the document.
        if (!m_doc) {
            m_doc = new LenticularImage();
            m_doc->AddRef();
            m_doc->SetDimensions(10, 8, 2);
        }
        auto picture = MakeImage(9, 7, ImageModel::ms_RGB, Colour(10), 4);
        auto part = MakeImage(9, 7, ImageModel::ms_RGB, Colour(60));
        // Passing the same part twice gives two sub-layers, which is why both Depth0.dat and
        // Depth1.dat exist to be replaced.
        Add({picture.get(), part.get(), part.get()},
            {VxRect<long>(0, 0, 9, 7), VxRect<long>(0, 0, 9, 7), VxRect<long>(0, 0, 9, 7)});
        // Numbered names (bad0, bad1, bad2) give each case a package of its own, so no pass reads
        // files left by an earlier one.
        const fs::path package = m_root / ("bad" + std::to_string(n++) + ".ldoc");
        {
            FileLocation location = Loc(package);
            ElementLink link(m_doc, &location);
            ElementManager::GetInstance()->SaveElement(*m_doc, false);
            link.UnLink();
            m_doc = nullptr;
        }
        const fs::path target = package / "Contents" / c.file;
        // The file must be there already. Otherwise the replacement would merely add a file the
        // read might ignore, and the case would test nothing.
        ASSERT_TRUE(fs::exists(target));
        c.replace(Loc(target));

        ElementLink reopened(Loc(package));
        try {
            reopened.Link(true);
            // Reached only if the read succeeds, which is the failure here.
            ADD_FAILURE() << "read";
        } catch (VxException& e) {
            // The three cases end in the same general load error, so callers need to handle just
            // one id.
            EXPECT_EQ(e.GetMessageId(), LOAD_ELEMENT_ERR);
        }
    }
}

} // namespace
