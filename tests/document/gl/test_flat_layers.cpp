// Flat and flip layers made from picture files: their content objects, the add operations,
// and their pictures stored in the package. The content registers textures, so these tests
// run with Mesa.

#include "../PackageTestSupport.h"

#include "document/ImageFileComponent.h"
#include "document/LenticularImage.h"
#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"
#include "foundation/VxMessageIds.h"
#include "image/VxColorProfileManager.h"
#include "imageio/ImageIOClasses.h"
#include "imageio/JpegTestWriter.h"
#include "imageio/PsdTestBuilder.h"
#include "imageio/TiffTestSupport.h"
#include "rendering/RenderingTestSupport.h"
#include "rendering/VxSharedOpenGLContext.h"

#include <cmath>
#include <set>

namespace {

using namespace packagetest;
using readertest::Bytes;
using readertest::PsdBuilder;
using readertest::PsdLayerSpec;
using readertest::RawChannel;

// The sum wraps at 256. The steps of 7, 31 and 50 make neighbouring columns, rows and samples
// differ, and the seed tells pictures apart: x 0, y 1, sample 1 with seed 1 gives 1 + 31 + 50 =
// 82.
uint8_t PatternByte(uint32_t x, uint32_t y, uint32_t s, int seed)
{
    return static_cast<uint8_t>(seed + x * 7 + y * 31 + s * 50);
}

// A layer of the PSD fixture: its bounds, its name, every sample one value.
PsdLayerSpec PsdLayer(int32_t left, int32_t top, int32_t right, int32_t bottom,
                      const std::string& name, uint8_t value)
{
    PsdLayerSpec l;
    l.left = left;
    l.top = top;
    l.right = right;
    l.bottom = bottom;
    l.name = name;
    // Differences are held at 0 before the conversion to size_t, since a negative one would turn
    // into a huge size. Bounds of 0, 0, 0, 0 give a layer with no samples, which the test of an
    // unusable PSD relies on.
    const Bytes samples(size_t(std::max(0, right - left)) * size_t(std::max(0, bottom - top)),
                        value);
    // Channel -1 is the transparency of a PSD layer, here fully opaque; 0, 1 and 2 are red, green
    // and blue. They all carry the same value, so the layer is an even grey.
    l.channels = {{-1, RawChannel(Bytes(samples.size(), 255))},
                  {0, RawChannel(samples)},
                  {1, RawChannel(samples)},
                  {2, RawChannel(samples)}};
    return l;
}

// Gives null when the object at that index is no segment or the segment shows something other than
// a picture, so callers can assert on the result. The layer itself must not be null.
ImageFileComponent* ContentOf(VxLayer* layer, int segment = 0)
{
    auto* s = dynamic_cast<VxSegment*>(layer->GetSegmentCollection()->GetGraphicalObject(segment));
    return s ? dynamic_cast<ImageFileComponent*>(s->GetObject()) : nullptr;
}

VxSegment* SegmentOf(VxLayer* layer, int segment)
{
    return dynamic_cast<VxSegment*>(layer->GetSegmentCollection()->GetGraphicalObject(segment));
}

// Index 0 is the front layer, where newly added layers arrive.
VxLayer* LayerOf(LenticularImage& doc, int index)
{
    return dynamic_cast<VxLayer*>(doc.GetGraphicalObject(index));
}

// Every byte of the picture, border excluded.
std::string Pixels(ImageFileComponent& component)
{
    auto picture = component.GetFile().GetConstRef();
    if (!picture)
        return {};
    std::string out;
    // Counts one byte per sample, so it fits 8-bit pictures. In the joined result, sample s of
    // pixel x, y stands at (y * width + x) * samples + s.
    const size_t row = size_t(picture->GetWidth()) * size_t(picture->GetSamplesPerPixel());
    for (long y = 0; y < picture->GetHeight(); ++y)
        out.append(reinterpret_cast<const char*>(picture->GetPixel(0, y)), row);
    return out;
}

// Records each message shown with the file it names.
class ShownFiles
{
public:
    // Takes over the process-wide show function for the life of the object and starts with an
    // empty list. Made inside a loop, it therefore reports the messages of one pass alone.
    ShownFiles() : m_saved(VxException::m_defaultShowFunc)
    {
        List().clear();
        VxException::m_defaultShowFunc = &Record;
    }
    ~ShownFiles() { VxException::m_defaultShowFunc = m_saved; }
    // A copy would put the saved function back a second time, possibly after another one had been
    // installed.
    ShownFiles(const ShownFiles&) = delete;
    ShownFiles& operator=(const ShownFiles&) = delete;
    const std::vector<std::pair<int32_t, tstring>>& Shown() const { return List(); }

private:
    // Record is called through a plain function pointer and has no object to write to, so the list
    // is static. Two recorders alive at once would share it, and the second would empty it.
    static std::vector<std::pair<int32_t, tstring>>& List()
    {
        static std::vector<std::pair<int32_t, tstring>> s_shown;
        return s_shown;
    }
    static int Record(VxException& e)
    {
        List().emplace_back(e.GetMessageId(), e.GetParams().Parse(L"#FILE"));
        return 0;
    }
    VxException::ShowFunc m_saved;
};

class FlatLayerTest : public PackageTest
{
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        // SetUp runs for each test, but the initialiser of a function-local static runs once per
        // process, so the image classes are registered a single time.
        static const bool s_done = [] {
            RegisterImageIOClasses();
            return true;
        }();
        (void)s_done;
        fs::create_directories(m_root / "pictures");
        m_doc = new LenticularImage();
        m_doc->AddRef();
        // A canvas 10 wide and 8 high, whose centre at 5, 4 is where the tests expect new layers.
        // The document has 10 views, frames 0 to 9.
        m_doc->SetDimensions(10, 8, 2);
    }
    void TearDown() override
    {
        // The pointer is still null if SetUp stopped before the document was made.
        if (m_doc)
            m_doc->Release();
        PackageTest::TearDown();
    }

    // An RGB TIFF in the pictures folder; xres 0 writes no resolution.
    FileLocation Tiff(const std::string& name, uint32_t width, uint32_t height, float xres,
                      int seed = 0)
    {
        vxtest::TiffSpec spec;
        spec.width = width;
        spec.height = height;
        // The whole picture goes into a single strip. Using a name again writes to the same path,
        // as the tests that loop over cases do.
        spec.rowsPerStrip = height;
        if (xres > 0)
            spec.xres = xres;
        spec.sample = [seed](uint32_t x, uint32_t y, uint32_t s) {
            return PatternByte(x, y, s, seed);
        };
        const fs::path path = m_root / "pictures" / name;
        vxtest::WriteTiff(path.string(), spec);
        return Loc(path);
    }

    FileLocation Psd(const std::string& name, const PsdBuilder& builder)
    {
        const fs::path path = m_root / "pictures" / name;
        const Bytes bytes = builder.Build();
        WriteBytes(path, std::string(bytes.begin(), bytes.end()));
        return Loc(path);
    }

    static FileList List(std::initializer_list<FileLocation> files)
    {
        FileList list;
        for (const FileLocation& f : files)
            list.AddFile(f);
        return list;
    }

    // Three layers at 72 dots per inch, the middle one unnamed, two with names that try to
    // leave the package.
    FileLocation HostilePsd()
    {
        PsdBuilder b;
        b.width = 20;
        b.height = 10;
        b.channels = 3;
        // The resolution is 16.16 fixed point: 0x0048 in the upper half is 72, with no fraction.
        b.resources =
            readertest::Resource(1005, "", readertest::ResolutionData(0x00480000, 0x00480000));
        // Listed from the back to the front: 4 x 3 pixels at 2, 1, then 8 x 6 at 10, 4, then 3 x 3
        // at 0, 0. As document layers they come out in reverse order, the last one here being
        // layer 0.
        b.layers = {PsdLayer(2, 1, 6, 4, "../x", 40), PsdLayer(10, 4, 18, 10, "", 80),
                    PsdLayer(0, 0, 3, 3, "a/b", 120)};
        return Psd("layers.psd", b);
    }

    LenticularImage* m_doc = nullptr;
};

// Follows two pictures through Add2DLayers: order, names, resolution, texture, frames, place,
// selection and undo. Both arrive by one call, so a single Undo must take both away and a single
// Redo must bring both back.
TEST_F(FlatLayerTest, PicturesBecomeCentredFlatLayersInOneUndoableGroup)
{
    const FileLocation first = Tiff("first.tif", 8, 6, 72, 1);
    const FileLocation second = Tiff("second shot.tif", 4, 2, 0, 2); // no resolution: 72
    ASSERT_TRUE(m_doc->Add2DLayers(List({first, second})));

    ASSERT_EQ(m_doc->GetNumberOfGraphicalObjects(), 2);
    // Each picture goes to the front: the last one is layer 0.
    VxLayer* front = LayerOf(*m_doc, 0);
    VxLayer* back = LayerOf(*m_doc, 1);
    ImageFileComponent* a = ContentOf(back);
    ImageFileComponent* b = ContentOf(front);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetName(), L"first");
    EXPECT_EQ(b->GetName(), L"second shot");
    EXPECT_EQ(a->GetKind(), ImageFileComponent::kFlatKind);
    EXPECT_TRUE(a->m_visible);
    EXPECT_EQ(a->GetOrigPixelSize().width, 8);
    EXPECT_EQ(b->GetFile().m_resolution.width, 72);
    EXPECT_EQ(a->GetFile().GetRelativeFileLoc().GetName(), L"first.tif");
    EXPECT_TRUE(a->HasTexture());
    EXPECT_GT(VxSharedOpenGLContext::GetInstance()->GetTextureID(a->GetTextureName()), 0);
    // Eight pixels of three samples make a row of 24 bytes, so index 25 is sample 1 of the first
    // pixel in row 1.
    EXPECT_EQ(Pixels(*a)[3 * 8 + 1], char(PatternByte(0, 1, 1, 1)));
    for (VxLayer* layer : {front, back}) {
        EXPECT_EQ(SegmentOf(layer, 0)->GetStartFrame(), 0);
        EXPECT_EQ(SegmentOf(layer, 0)->GetEndFrame(), 9);
        const VxPoint3d<double> c = layer->GetRelativeBoundingCube(-1).GetCenterPoint();
        EXPECT_NEAR(c.x, 5, 1e-9);
        EXPECT_NEAR(c.y, 4, 1e-9);
    }
    // The selection holds one object even though two layers were added, and it is the layer of the
    // first picture in the list.
    ASSERT_EQ(m_doc->GetNumSelectedObjects(), 1);
    EXPECT_EQ(m_doc->GetSelection()->GetGraphicalObject(0), back);
    EXPECT_EQ(m_doc->GetUndoActionString(), loadLocalizedString(UNDO_ADD_2D_LAYERS));

    m_doc->Undo();
    EXPECT_EQ(m_doc->GetNumberOfGraphicalObjects(), 0);
    EXPECT_EQ(m_doc->GetNumSelectedObjects(), 0);
    m_doc->Redo();
    EXPECT_EQ(m_doc->GetNumberOfGraphicalObjects(), 2);

    // An empty list is no error: the call returns false and the document stays as it was.
    EXPECT_FALSE(m_doc->Add2DLayers(FileList()));
    EXPECT_FALSE(m_doc->AddFlipLayer(FileList()));
    EXPECT_EQ(m_doc->GetNumberOfGraphicalObjects(), 2);
}

// When the longer side exceeds 8000 pixels, the stored resolution is multiplied by 8000 / longer
// side while the pixel count stays. 8001 pixels at 300 give about 299.96, and 8200 rows without a
// stated resolution give 72 * 8000 / 8200, about 70.24. Exactly 8000 is still within the limit.
TEST_F(FlatLayerTest, PicturesBeyondTheSizeLimitKeepTheirPixelsAndGrowTheirResolution)
{
    struct Case
    {
        uint32_t width, height;
        float xres;
        double resolution;
    } cases[] = {
        {8000, 1, 300, 300},
        {8001, 2, 300, 300 * 8000.0 / 8001},
        {2, 8200, 0, 72 * 8000.0 / 8200},
        {3, 2, 0, 72},
    };
    for (const Case& c : cases) {
        // Puts both sizes into one number for the failure message: 8001 x 2 reads 800100002.
        SCOPED_TRACE(c.width * 100000 + c.height);
        const FileLocation file = Tiff("big.tif", c.width, c.height, c.xres);
        ASSERT_TRUE(m_doc->Add2DLayers(List({file})));
        // Layers from earlier cases stay in the document; the newest is at index 0.
        ImageFileComponent* content = ContentOf(LayerOf(*m_doc, 0));
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->GetOrigPixelSize().width, c.width);
        EXPECT_EQ(content->GetOrigPixelSize().height, c.height);
        EXPECT_NEAR(content->GetFile().m_resolution.width, c.resolution, 1e-9);
        // The physical width is pixels divided by the adjusted resolution, so lowering the
        // resolution makes the picture larger on the canvas.
        EXPECT_NEAR(content->GetRelativeCubeInSelfCoordinates(0).right, c.width / c.resolution,
                    1e-9);
    }
}

// GetResolutions has to find pictures below segments and effects while passing over hidden layers.
// Three layers are added, and as each goes to the front, the first one ends at index 2.
TEST_F(FlatLayerTest, ResolutionsReachThePicturesThroughSegmentsAndEffectsOfShownLayers)
{
    ASSERT_TRUE(m_doc->Add2DLayers(List({Tiff("shown.tif", 8, 6, 96, 1)})));
    ASSERT_TRUE(m_doc->Add2DLayers(List({Tiff("hidden.tif", 4, 2, 72, 2)})));
    ASSERT_TRUE(
        m_doc->AddFlipLayer(List({Tiff("f0.tif", 4, 3, 72, 5), Tiff("f1.tif", 4, 3, 72, 6)})));
    ASSERT_EQ(m_doc->GetNumberOfGraphicalObjects(), 3);
    VxLayer* flip = LayerOf(*m_doc, 0);
    VxLayer* hidden = LayerOf(*m_doc, 1);
    VxLayer* shown = LayerOf(*m_doc, 2);
    // The shown picture lies under an effect chain.
    for (VxEffect* effect : {static_cast<VxEffect*>(new VxTranslationEffect()),
                             static_cast<VxEffect*>(new VxOpacityEffect())}) {
        effect->Initialize(10);
        // Each call puts its effect at the top of the chain, so opacity ends above translation and
        // the segments lie below both.
        shown->SetFirstEffect(effect);
    }
    hidden->m_visible = false;
    const std::set<GraphicalObject*> visiblePictures{ContentOf(shown), ContentOf(flip, 0),
                                                     ContentOf(flip, 1)};

    std::vector<std::pair<VxSize<double>, GraphicalObject*>> resolutions;
    m_doc->GetResolutions(resolutions, nullptr);
    std::set<GraphicalObject*> found;
    for (const auto& [resolution, object] : resolutions) {
        found.insert(object);
        if (object == ContentOf(shown)) {
            EXPECT_NEAR(resolution.width, 96, 1e-6);
            EXPECT_NEAR(resolution.height, 96, 1e-6);
        }
    }
    EXPECT_EQ(found, visiblePictures);
    // The set above would hide a picture that was reported twice; comparing the counts rules that
    // out.
    EXPECT_EQ(resolutions.size(), visiblePictures.size());
}

// Checks the names, sources, numbers and positions of the layers made from one PSD. The hostile
// names are kept as they are in the document; they become plain file names when files are written.
TEST_F(FlatLayerTest, LayeredPsdGivesOneLayerPerPsdLayerPlacedAsInThePsd)
{
    ASSERT_TRUE(m_doc->Add2DLayers(List({HostilePsd()})));
    ASSERT_EQ(m_doc->GetNumberOfGraphicalObjects(), 3);
    const wchar_t* names[] = {L"a/b", L"Background", L"../x"}; // front first
    // A source is the PSD's name, then the layer's name with .tif added. The layer without a name
    // is called Background.
    const wchar_t* sources[] = {L"layers.psd/a/b.tif", L"layers.psd/Background.tif",
                                L"layers.psd/../x.tif"};
    const double lefts[] = {0, 10, 2};
    const double tops[] = {0, 4, 1};
    // The PSD's centre (10, 5) in pixels lands on the canvas centre; the layers keep their
    // places relative to each other.
    const double dx = 5 - 10 / 72.0;
    // Half the PSD's size in inches is taken from the canvas centre. Layer 0, at the PSD's left
    // edge, then starts at 5 - 10 / 72, about 4.861, and layer 1 lies 10 / 72 further right.
    const double dy = 4 - 5 / 72.0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        VxLayer* layer = LayerOf(*m_doc, i);
        ImageFileComponent* content = ContentOf(layer);
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->GetName(), names[i]);
        EXPECT_EQ(content->GetFile().GetRelativeFileLoc().GetFullName(), sources[i]);
        // Pictures in the PSD are numbered from 1, back to front, while document layers count from
        // the front: layer 0 is picture 3 and layer 2 is picture 1.
        EXPECT_EQ(content->GetFile().m_imageNumber, 3 - i);
        const VxCube<double> cube = layer->GetRelativeBoundingCube(-1);
        EXPECT_NEAR(cube.left, lefts[i] / 72 + dx, 1e-9);
        EXPECT_NEAR(cube.top, tops[i] / 72 + dy, 1e-9);
    }
    EXPECT_EQ(Pixels(*ContentOf(LayerOf(*m_doc, 1)))[0], char(80));
    // Picture 0 of the PSD is selected.
    EXPECT_EQ(m_doc->GetSelection()->GetGraphicalObject(0), LayerOf(*m_doc, 2));
}

// The pictures of a flip layer divide the document's views into consecutive ranges without gaps.
// Ten views among three pictures give 3, 3 and 4 views, the last picture taking the extra one.
// Twelve pictures need more views than there are, so the document's count is raised from 10 to 12.
TEST_F(FlatLayerTest, FlipLayerSharesTheViewsAmongItsPictures)
{
    struct Case
    {
        int pictures;
        int views;
        std::vector<std::pair<int, int>> ranges;
    } cases[] = {
        {3, 10, {{0, 2}, {3, 5}, {6, 9}}},
        {1, 10, {{0, 9}}},
        {12, 12, {}}, // more pictures than views: one view each
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pictures);
        // Set for each case, since adding a flip layer can raise the number of views.
        m_doc->m_settings.m_numViews = 10;
        FileList files;
        for (int i = 0; i < c.pictures; ++i)
            files.AddFile(Tiff("f" + std::to_string(i) + ".tif", 4, 3, 150, i));
        ASSERT_TRUE(m_doc->AddFlipLayer(files));
        EXPECT_EQ(m_doc->m_settings.GetNumViews(), c.views);
        VxLayer* layer = LayerOf(*m_doc, 0);
        ASSERT_EQ(layer->GetSegmentCollection()->GetNumberOfSegments(), c.pictures);
        for (int k = 0; k < c.pictures; ++k) {
            VxSegment* segment = SegmentOf(layer, k);
            const std::pair<int, int> expected =
                c.ranges.empty() ? std::make_pair(k, k) : c.ranges[size_t(k)];
            EXPECT_EQ(segment->GetStartFrame(), expected.first) << k;
            EXPECT_EQ(segment->GetEndFrame(), expected.second) << k;
            ImageFileComponent* content = ContentOf(layer, k);
            EXPECT_EQ(content->GetKind(), ImageFileComponent::kFlipKind);
            EXPECT_EQ(content->GetName().rfind(L"Flip ", 0), 0u) << k;
            // The seed is the picture's place in the list, so the first byte shows that segment k
            // received picture k.
            EXPECT_EQ(Pixels(*content)[0], char(PatternByte(0, 0, 0, k)));
        }
        EXPECT_EQ(m_doc->GetSelection()->GetGraphicalObject(0), layer);
        EXPECT_EQ(m_doc->GetUndoActionString(), loadLocalizedString(UNDO_ADD_FLIP_LAYER));
    }
}

// A tool has set the view the selection works at, as in a document window; the new layer,
// flat or flip, is framed by the selection where it was centred, not where it was made.
TEST_F(FlatLayerTest, TheSelectionFramesANewLayerWhereItLies)
{
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flip" : "flat");
        // The working view must be set before the add, because the selection is placed for that
        // view when the new layer is selected.
        m_doc->GetSelection()->m_workingView = 4;
        const FileList files = List({Tiff(flip ? "flip.tif" : "flat.tif", 6, 4, 72, 3)});
        ASSERT_TRUE(flip ? m_doc->AddFlipLayer(files) : m_doc->Add2DLayers(files));
        VxCubeSelection* selection = m_doc->GetSelection();
        ASSERT_EQ(selection->GetGraphicalObject(0), LayerOf(*m_doc, 0));
        const VxCube<double> layer = LayerOf(*m_doc, 0)->GetRelativeBoundingCube(4);
        // The selection's cube is in its own coordinates. Two opposite corners are brought into
        // document coordinates at view 4 and compared with the layer's cube at the same view.
        const VxMatrix4x4 toDocument = GraphicalObject::GetMatrixBetweenLevels(m_doc, selection, 4);
        const VxCube<double> cube = selection->GetRelativeCubeInSelfCoordinates(4);
        const VxPoint3d<double> a = toDocument * VxPoint3d<double>(cube.left, cube.top, 0.0);
        const VxPoint3d<double> b = toDocument * VxPoint3d<double>(cube.right, cube.bottom, 0.0);
        EXPECT_NEAR(a.x, layer.left, 1e-9);
        EXPECT_NEAR(a.y, layer.top, 1e-9);
        EXPECT_NEAR(b.x, layer.right, 1e-9);
        EXPECT_NEAR(b.y, layer.bottom, 1e-9);
        // Centred on the 10 by 8 inch canvas.
        EXPECT_NEAR((a.x + b.x) / 2, 5, 1e-9);
        EXPECT_NEAR((a.y + b.y) / 2, 4, 1e-9);
    }
}

// The good picture comes first in the list, so it has already been read when the second one fails.
// The add must then undo its own work: no layer, no undo step, no open mark in the action stack,
// no selection and no texture.
TEST_F(FlatLayerTest, ReaderErrorTakesBackWhatTheAddHadDone)
{
    const FileLocation good = Tiff("good.tif", 4, 3, 72);
    // The file begins like a little-endian TIFF, but no picture follows. The missing file covers a
    // failure to open rather than to read.
    WriteBytes(m_root / "pictures/broken.tif", "II*\0garbage");
    const FileLocation broken = Loc(m_root / "pictures/broken.tif");
    const FileLocation missing = Loc(m_root / "pictures/missing.tif");
    // Taken before the first add and compared after all four attempts, so a texture left by any of
    // them would show.
    const size_t textures = VxSharedOpenGLContext::GetInstance()->GetTextureCount();
    for (bool flip : {false, true})
        for (const FileLocation& bad : {broken, missing}) {
            SCOPED_TRACE(flip);
            const FileList files = List({good, bad});
            EXPECT_THROW(flip ? m_doc->AddFlipLayer(files) : m_doc->Add2DLayers(files),
                         VxException);
            EXPECT_EQ(m_doc->GetNumberOfGraphicalObjects(), 0);
            EXPECT_FALSE(m_doc->CanUndo());
            EXPECT_EQ(m_doc->GetActionStack().GetOpenMarkCount(), 0);
            EXPECT_EQ(m_doc->GetNumSelectedObjects(), 0);
        }
    // The pictures read before the failure left no texture behind.
    EXPECT_EQ(VxSharedOpenGLContext::GetInstance()->GetTextureCount(), textures);
}

TEST_F(FlatLayerTest, APictureCutShortMakesItsLayerAndIsNamedToTheUser)
{
    readertest::JpegSpec spec;
    spec.width = 48;
    spec.height = 48;
    spec.pixels.resize(size_t(48 * 48 * 3));
    uint32_t seed = 3;
    for (auto& p : spec.pixels) {
        // Fixed pseudo-random noise, the same in each run; the top byte is used because the low
        // bits of such a generator repeat quickly. Noise compresses badly, so most of the file is
        // picture data and a cut at half its length falls inside it.
        seed = seed * 1103515245u + 12345u;
        p = uint8_t(seed >> 24);
    }
    const Bytes whole = readertest::WriteJpeg(spec);
    WriteBytes(m_root / "pictures/whole.jpg", std::string(whole.begin(), whole.end()));
    const Bytes cut(whole.begin(), whole.begin() + long(whole.size() / 2));
    WriteBytes(m_root / "pictures/cut.jpg", std::string(cut.begin(), cut.end()));
    const FileLocation good = Loc(m_root / "pictures/whole.jpg");
    const FileLocation damaged = Loc(m_root / "pictures/cut.jpg");
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        ShownFiles shown;
        const FileList files = List({good, damaged});
        ASSERT_TRUE(flip ? m_doc->AddFlipLayer(files) : m_doc->Add2DLayers(files));
        // The damaged picture still counts: two flat layers, or one flip layer holding both
        // pictures.
        EXPECT_EQ(flip ? 1 : 2, m_doc->GetNumberOfGraphicalObjects());
        // Shown once the layers are in place, naming only the damaged file.
        EXPECT_EQ(shown.Shown(), (std::vector<std::pair<int32_t, tstring>>{
                                     {PICTURE_DAMAGED_MSG, damaged.GetFullName()}}));
        EXPECT_EQ(m_doc->GetActionStack().GetOpenMarkCount(), 0);
        // Empties the document again so that the next pass counts its layers from zero.
        m_doc->Undo();
    }
}

TEST_F(FlatLayerTest, LayersOfA16BitPsdThatCannotBeReadAreLeftOutAndNamedToTheUser)
{
    PsdBuilder b;
    b.depth = 16;
    b.width = 4;
    b.height = 4;
    b.layersInBlock = true;
    for (const char* name : {"kept", "unreadable"}) {
        PsdLayerSpec l;
        l.name = name;
        l.right = 4;
        l.bottom = 4;
        for (int16_t id : {-1, 0, 1, 2})
            l.channels.push_back({id, RawChannel(Bytes(4 * 4 * 2, 0xC0))});
        b.layers.push_back(l);
    }
    // Channel 1 in the list is the one with id 0, red. Its data opens with a two-byte compression
    // code, high byte first, so changing byte 1 sets the code to 7. The layer's other channels and
    // the first layer stay readable.
    b.layers[1].channels[1].second[1] = 7; // a compression the format does not have
    const FileLocation psd = Psd("deep.psd", b);
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        ShownFiles shown;
        ASSERT_TRUE(flip ? m_doc->AddFlipLayer(List({psd})) : m_doc->Add2DLayers(List({psd})));
        // One layer in both passes: the readable one as a flat layer, or a flip layer made from
        // it.
        EXPECT_EQ(m_doc->GetNumberOfGraphicalObjects(), 1);
        // The message is shown once and names the PSD file, not the layer that was left out.
        EXPECT_EQ(shown.Shown(), (std::vector<std::pair<int32_t, tstring>>{
                                     {LAYERS_LEFT_OUT_MSG, psd.GetFullName()}}));
        m_doc->Undo();
    }
}

// A PSD whose one layer has no area yields no picture. Unlike an unreadable file, this returns
// false without throwing, and it must leave no trace: the view count, the undo stack and the
// needs-save state stay as before.
TEST_F(FlatLayerTest, FlipLayerWithoutAUsablePictureAddsNothing)
{
    PsdBuilder b;
    b.width = 4;
    b.height = 4;
    b.layers = {PsdLayer(0, 0, 0, 0, "empty", 1)};
    const FileLocation psd = Psd("empty.psd", b);
    EXPECT_FALSE(m_doc->AddFlipLayer(List({psd})));
    EXPECT_EQ(m_doc->GetNumberOfGraphicalObjects(), 0);
    EXPECT_FALSE(m_doc->CanUndo());
    EXPECT_EQ(m_doc->GetActionStack().GetOpenMarkCount(), 0);
    EXPECT_EQ(m_doc->m_settings.GetNumViews(), 10);
    EXPECT_FALSE(m_doc->GetNeedsSave());
}

TEST_F(FlatLayerTest, ComponentGeometryCopiesAndNames)
{
    auto* component = new ImageFileComponent();
    // The component has no container here, so the test holds the reference itself and frees the
    // component with Release.
    component->AddRef();
    EXPECT_EQ(component->GetBaseName(), L"2D Image");
    component->SetKind(ImageFileComponent::kFlipKind);
    EXPECT_EQ(component->GetBaseName(), L"Flip");
    // A kind other than the known ones is accepted and yields an empty base name.
    component->SetKind(7);
    EXPECT_EQ(component->GetBaseName(), L"");
    component->SetKind(ImageFileComponent::kFlipKind);
    EXPECT_EQ(component->GetUpdateSubType(), 8);

    VxImage picture(VxSize<long>(3000, 2000), ImageModel(ImageModel::kGray, ImageModel::kNoAlpha),
                    0);
    // Marks the last pixel, so the check on the copy reaches the far corner of the picture.
    picture.GetPixel(2999, 1999)[0] = 77;
    component->SetImage(&picture, FileLocation(L"/a/wide.tif"), 0, 0, VxSize<double>(300, 300));
    const VxCube<double> cube = component->GetRelativeCubeInSelfCoordinates(3);
    EXPECT_EQ(cube.left, 0);
    EXPECT_EQ(cube.top, 0);
    EXPECT_EQ(cube.back, 0);
    EXPECT_EQ(cube.front, 0);
    // 3000 and 2000 pixels at 300 per inch are 10 and 6.667 inches.
    EXPECT_DOUBLE_EQ(cube.right, 10);
    EXPECT_DOUBLE_EQ(cube.bottom, 20.0 / 3);

    // A copy has its own picture, scratch file and texture, and outlives the original.
    auto* copy = dynamic_cast<ImageFileComponent*>(component->Create());
    ASSERT_NE(copy, nullptr);
    copy->AddRef();
    // Create gives an empty object of the same class, and CopyMembersTo fills it.
    component->CopyMembersTo(copy);
    EXPECT_EQ(copy->GetKind(), ImageFileComponent::kFlipKind);
    EXPECT_NE(copy->GetTextureName(), component->GetTextureName());
    auto* shared = VxSharedOpenGLContext::GetInstance();
    EXPECT_GT(shared->GetTextureID(copy->GetTextureName()), 0);
    // The name must be fetched before Release, which destroys the component and drops its texture;
    // looking up the old name then gives 0.
    const tstring originalTexture = component->GetTextureName();
    component->Release();
    EXPECT_EQ(shared->GetTextureID(originalTexture), 0);
    EXPECT_GT(shared->GetTextureID(copy->GetTextureName()), 0);
    EXPECT_EQ(copy->GetOrigPixelSize().width, 3000);
    EXPECT_EQ(copy->GetFile().GetConstRef()->GetPixel(2999, 1999)[0], 77);
    copy->Release();
}

// Renders a picture of 4 x 2 pixels into an image of the same size and profile, where each output
// pixel should match its source. Neighbouring columns differ by 7, well above the tolerance of 1,
// so a render shifted or mirrored by a pixel would fail.
TEST_F(FlatLayerTest, DrawShowsThePictureAtItsPhysicalSize)
{
    auto rgb = VxColorProfileManager::GetInstance()->GetDefaultRGBProfile();
    ImageModel model = ImageModel::ms_RGB;
    model.SetColorProfile(rgb);
    VxImage picture(VxSize<long>(4, 2), model, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int s = 0; s < 3; ++s)
                picture.GetPixel(x, y)[s] = PatternByte(x, y, s, 20);
    auto* component = new ImageFileComponent();
    component->AddRef();
    // One pixel per unit, so each pixel of the render is one of the picture.
    component->SetImage(&picture, FileLocation(L"/a/p.tif"), 0, 0, VxSize<double>(1, 1));
    VxImage out(VxSize<long>(4, 2), model, 0);
    {
        RenderTest::Offscreen view(4, 2);
        component->DrawOffscreen(view.context.get(), VxSize<long>(4, 2), out, nullptr, 0, 0.0, 20.0,
                                 nullptr, nullptr);
    }
    int differing = 0;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int s = 0; s < 3; ++s)
                differing +=
                    std::abs(int(out.GetPixel(x, y)[s]) - int(picture.GetPixel(x, y)[s])) > 1;
    EXPECT_EQ(differing, 0);
    component->Release();
}

// A picture's working file is written to the scratch folder for editing outside, and
// UpdateWorkingFile reads it back. The layer with the name ../x is used to show that its name
// cannot lead the file out of that folder.
TEST_F(FlatLayerTest, WorkingFileGoesOutAsTiffAndComesBackChanged)
{
    ASSERT_TRUE(m_doc->Add2DLayers(List({HostilePsd()})));
    ImageFileComponent* content = ContentOf(LayerOf(*m_doc, 2)); // source "layers.psd/../x.tif"
    const FileList working = content->GetWorkingFiles();
    ASSERT_EQ(working.GetNumOfFiles(), 1u);
    const FileLocation file = working.GetNthFile(0);
    const fs::path scratch = FileLocation::GetVxTemporaryDirectory().GetPosixPath();
    const fs::path written = file.GetPosixPath();
    EXPECT_EQ(written.filename(), "x.tif");
    // Both paths are resolved first, so any .. or symbolic link is gone before the test that the
    // written path starts with the scratch folder.
    EXPECT_EQ(
        fs::weakly_canonical(written).string().rfind(fs::weakly_canonical(scratch).string(), 0),
        0u);
    EXPECT_EQ(vxtest::ReadTags(written.string()).width, 4u);

    // The editor's change: a wider picture.
    const FileLocation changed = Tiff("changed.tif", 6, 2, 144, 9);
    fs::copy_file(changed.GetPosixPath(), written, fs::copy_options::overwrite_existing);
    // Kept for comparison: an update replaces pixels and resolution, but the picture's recorded
    // source must stay the same.
    const tstring location = content->GetFile().GetRelativeFileLoc().GetFullName();
    content->UpdateWorkingFile(file);
    EXPECT_EQ(content->GetOrigPixelSize().width, 6);
    EXPECT_EQ(content->GetFile().m_resolution.width, 144);
    EXPECT_EQ(content->GetFile().GetRelativeFileLoc().GetFullName(), location);
    // Index 1 is sample 1 of the first pixel, 9 + 50 = 59 with seed 9, so the bytes are those of
    // the changed file.
    EXPECT_EQ(Pixels(*content)[1], char(PatternByte(0, 0, 1, 9)));

    WriteBytes(written, "not a picture");
    EXPECT_THROW(content->UpdateWorkingFile(file), VxException);
    // A working file that cannot be read raises an exception and leaves the picture from the
    // previous update in place, still 6 pixels wide.
    EXPECT_EQ(content->GetOrigPixelSize().width, 6);
}

// The document's XML in the clear, for comparing what two saves stored.
std::string PlainXml(LenticularImage& doc, const fs::path& file)
{
    ElementSerializer serializer(&doc, false);
    OSType type = 0;
    serializer.SaveSelf(Loc(file), L"AmbrelElement", "ElementSerializer", &type, nullptr, nullptr);
    return ReadBytes(file);
}

// Pixels and stored fields of every picture, layer by layer.
std::vector<std::string> Contents(LenticularImage& doc)
{
    std::vector<std::string> out;
    for (int i = 0; i < doc.GetNumberOfGraphicalObjects(); ++i) {
        VxLayer* layer = LayerOf(doc, i);
        for (int k = 0; k < layer->GetSegmentCollection()->GetNumberOfSegments(); ++k) {
            ImageFileComponent* c = ContentOf(layer, k);
            // Segments that show something other than a picture are passed over, so the result has
            // one entry per picture, not per segment.
            if (!c)
                continue;
            const VxCube<double> cube = c->GetRelativeCubeInSelfCoordinates(0);
            // to_string writes six decimals, so differences in size smaller than that do not
            // count, while the pixels must match exactly.
            out.push_back(VxCharConverter::TStringToString(c->GetName()) + "|" +
                          std::to_string(cube.right) + "x" + std::to_string(cube.bottom) + "|" +
                          std::to_string(c->GetFile().m_imageNumber) + "|" + Pixels(*c));
        }
    }
    return out;
}

// Saves a document with each kind of layer, loads it, saves it again and loads it once more. Both
// saves must store the same XML, and the pictures must be the same after each step.
TEST_F(FlatLayerTest, FlatFlipAndEffectLayersSurviveSaveLoadSave)
{
    const fs::path package = m_root / "round.ldoc";
    std::string firstXml;
    std::vector<std::string> firstContents;
    {
        FileLocation location = Loc(package);
        auto* doc = new LenticularImage();
        ElementLink link(doc, &location);
        doc->SetDimensions(10, 8, 2);
        ASSERT_TRUE(doc->Add2DLayers(List({Tiff("photo.tif", 8, 6, 96, 3)})));
        ASSERT_TRUE(doc->Add2DLayers(List({HostilePsd()})));
        ASSERT_TRUE(
            doc->AddFlipLayer(List({Tiff("f0.tif", 4, 3, 72, 5), Tiff("f1.tif", 4, 3, 72, 6)})));
        // An effect chain on the photo's layer.
        VxLayer* photo = LayerOf(*doc, doc->GetNumberOfGraphicalObjects() - 1);
        auto* move = new VxTranslationEffect();
        move->Initialize(10);
        photo->SetFirstEffect(move);
        auto* fade = new VxOpacityEffect();
        fade->Initialize(10);
        photo->SetFirstEffect(fade);
        ElementManager::GetInstance()->SaveElement(*doc, false);
        EXPECT_FALSE(doc->GetNeedsSave());
        firstXml = PlainXml(*doc, m_root / "first.xml");
        firstContents = Contents(*doc);
        // Five layers hold six pictures: one photo, three from the PSD and two in the flip layer.
        ASSERT_EQ(firstContents.size(), 6u);
    }
    std::string secondXml;
    {
        ElementLink link(Loc(package));
        auto* doc = dynamic_cast<LenticularImage*>(link.Link(true));
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(doc->GetNumberOfGraphicalObjects(), 5);
        EXPECT_EQ(Contents(*doc), firstContents);
        // Read back, every picture is flat content, the flip pictures too.
        ImageFileComponent* flip = ContentOf(LayerOf(*doc, 0), 1);
        ASSERT_NE(flip, nullptr);
        EXPECT_EQ(flip->GetKind(), ImageFileComponent::kFlatKind);
        EXPECT_EQ(flip->GetBaseName(), L"2D Image");
        EXPECT_EQ(flip->m_duplication, 1);
        EXPECT_TRUE(flip->HasTexture());
        VxLayer* photo = LayerOf(*doc, 4);
        ASSERT_NE(photo->GetFirstEffect(), nullptr);
        // The opacity effect was set last and so heads the chain; it must still do so after
        // loading.
        EXPECT_NE(dynamic_cast<VxOpacityEffect*>(photo->GetFirstEffect()), nullptr);
        // Nothing has been edited since the load, so the flag is raised by hand before the second
        // save.
        doc->SetNeedsSave(true);
        ElementManager::GetInstance()->SaveElement(*doc, false);
        secondXml = PlainXml(*doc, m_root / "second.xml");
        EXPECT_EQ(Contents(*doc), firstContents);
    }
    EXPECT_EQ(secondXml, firstXml);
    // This load reads what the second save wrote, whereas the one before read the first.
    ElementLink link(Loc(package));
    auto* doc = dynamic_cast<LenticularImage*>(link.Link(true));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(Contents(*doc), firstContents);
}

// Two pictures share the stem photo and two layer names contain path separators. Saving must give
// each picture its own name directly in Contents: the second photo gets -2, ../x becomes x.tif and
// a/b becomes b.tif.
TEST_F(FlatLayerTest, PictureFilesGetPlainUniqueNamesInsideThePackage)
{
    const fs::path package = m_root / "names.ldoc";
    FileLocation location = Loc(package);
    auto* doc = new LenticularImage();
    ElementLink link(doc, &location);
    doc->SetDimensions(10, 8, 2);
    fs::create_directories(m_root / "pictures/other");
    const FileLocation jpg = Tiff("photo.jpg", 4, 3, 72, 1); // a TIFF under a JPEG's name
    const FileLocation png = Tiff("other/photo.png", 5, 3, 72, 2);
    ASSERT_TRUE(doc->Add2DLayers(List({jpg, png})));
    ASSERT_TRUE(doc->Add2DLayers(List({HostilePsd()})));
    const auto before = Snapshot(m_root / "pictures");
    ElementManager::GetInstance()->SaveElement(*doc, false);

    // Folders are listed too, with paths relative to Contents, so a stray subfolder would break
    // the comparison below.
    std::set<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(package / "Contents"))
        written.insert(fs::relative(entry.path(), package / "Contents").string());
    // The package's own files, the profile the first picture gave the document, and one plain
    // file per picture, nothing below them.
    int profiles = 0;
    for (auto it = written.begin(); it != written.end();) {
        // The size check comes before the subtraction: a name shorter than four characters would
        // otherwise make the offset wrap to a huge value.
        const bool profile = it->rfind("__cp__", 0) == 0 && it->size() > 4 &&
                             it->compare(it->size() - 4, 4, ".icc") == 0;
        profiles += profile;
        // erase returns the next iterator, as the erased one is no longer valid.
        it = profile ? written.erase(it) : std::next(it);
    }
    EXPECT_EQ(profiles, 1);
    EXPECT_EQ(written,
              (std::set<std::string>{".InternalData", "ElementData.xml", "PkgInfo", "photo.tif",
                                     "photo-2.tif", "x.tif", "b.tif", "Background.tif"}));
    // Nothing beside the package or among the source pictures.
    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(m_root))
        top.insert(entry.path().filename().string());
    EXPECT_EQ(top,
              (std::set<std::string>{"cache", "config", "data", "names.ldoc", "pictures", "res"}));
    EXPECT_EQ(Snapshot(m_root / "pictures"), before);

    // After the save the document's pictures refer to the plain file names, no longer to their
    // original sources.
    std::set<std::wstring> stored;
    for (int i = 0; i < doc->GetNumberOfGraphicalObjects(); ++i)
        stored.insert(ContentOf(LayerOf(*doc, i))->GetFile().GetRelativeFileLoc().GetFullName());
    EXPECT_EQ(stored, (std::set<std::wstring>{L"photo.tif", L"photo-2.tif", L"x.tif", L"b.tif",
                                              L"Background.tif"}));
}

// Changes one stored number at a time and expects the package to be refused with LOAD_ELEMENT_ERR:
// fractional or negative widths in pixels, and resolutions that are zero, negative or infinite.
TEST_F(FlatLayerTest, StoredPictureWithImpossibleSizeOrResolutionIsRefused)
{
    const fs::path package = m_root / "bad.ldoc";
    std::string xml;
    {
        FileLocation location = Loc(package);
        auto* doc = new LenticularImage();
        ElementLink link(doc, &location);
        ASSERT_TRUE(doc->Add2DLayers(List({Tiff("p.tif", 4, 3, 72)})));
        ElementManager::GetInstance()->SaveElement(*doc, false);
        xml = PlainXml(*doc, m_root / "plain.xml");
    }
    // Replaces the first value of field after marker inside the picture's object.
    auto edit = [&](const std::string& marker, const std::string& field, const std::string& to) {
        std::string changed = xml;
        // The search narrows in steps: the picture's object, the marker after it, the field after
        // that, then the text up to the next <. A width of 4 in the Size element thus becomes -4
        // and nothing else changes.
        const size_t component = changed.find("class=\"ImageFileComponent\"");
        const size_t at = changed.find(field, changed.find(marker, component));
        const size_t end = changed.find('<', at + field.size());
        changed.replace(at + field.size(), end - at - field.size(), to);
        return changed;
    };
    struct Case
    {
        const char* marker;
        const char* value;
    } cases[] = {{"<Size ", "-0.5"},
                 {"<Size ", "-4"},
                 {"<resolution ", "0"},
                 {"<resolution ", "-72"},
                 {"<resolution ", "inf"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.marker) + c.value);
        WriteBytes(package / "Contents/ElementData.xml", edit(c.marker, "<width>", c.value));
        ElementLink link(Loc(package));
        try {
            link.Link(true);
            ADD_FAILURE() << "opened";
        } catch (VxException& e) {
            EXPECT_EQ(e.GetMessageId(), LOAD_ELEMENT_ERR);
        }
    }
    // The untouched text opens.
    WriteBytes(package / "Contents/ElementData.xml", xml);
    ElementLink link(Loc(package));
    EXPECT_NE(link.Link(true), nullptr);
}

// A save that fails halfway must not touch the package already on disk. The document is first
// saved in both modes, then given a picture that cannot be written, and both modes are tried again
// against a snapshot of the package.
TEST_F(FlatLayerTest, FailedSaveLeavesTheOldPackageByteForByte)
{
    const fs::path package = m_root / "keep.ldoc";
    FileLocation location = Loc(package);
    auto* doc = new LenticularImage();
    ElementLink link(doc, &location);
    ASSERT_TRUE(doc->Add2DLayers(List({Tiff("kept.tif", 4, 3, 72, 1)})));
    ElementManager::GetInstance()->SaveElement(*doc, false);
    ElementManager::GetInstance()->SaveElement(*doc, true);
    const auto before = Snapshot(package);

    // A new picture whose scratch copy is lost before it ever reached the package: no save
    // can write it.
    ASSERT_TRUE(doc->Add2DLayers(List({Tiff("lost.tif", 5, 3, 72, 2)})));
    VxSerialization::VxImageFilePtr& lost = ContentOf(LayerOf(*doc, 0))->GetFile();
    // Moves the picture out of memory into its scratch file, as the assertion confirms. Removing
    // that file then destroys the last copy of the pixels.
    lost.ForceSave();
    ASSERT_FALSE(lost.IsInMemory());
    fs::remove(lost.GetTempFile().GetPosixPath());
    for (bool backup : {false, true}) {
        SCOPED_TRACE(backup);
        try {
            ElementManager::GetInstance()->SaveElement(*doc, backup);
            ADD_FAILURE() << "saved without the picture";
        } catch (VxException& e) {
            EXPECT_EQ(e.GetMessageId(), CANT_FIND_FILE_ERR);
        }
        EXPECT_EQ(Snapshot(package), before);
        // The failed save must leave the document marked as unsaved, or the user's changes could
        // be lost without notice.
        EXPECT_TRUE(doc->GetNeedsSave());
    }

    // Taking the picture back out makes the document savable again.
    doc->Undo();
    ElementManager::GetInstance()->SaveElement(*doc, false);
    EXPECT_FALSE(doc->GetNeedsSave());
    // The first link is given up before the package is opened again, so the check reads what is on
    // disk. The doc pointer is not used after this.
    link.UnLink();
    ElementLink reopened(Loc(package));
    auto* read = dynamic_cast<LenticularImage*>(reopened.Link(true));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetNumberOfGraphicalObjects(), 1);
    // The first byte equals the seed, 1, which identifies the kept picture; the lost one had seed
    // 2.
    EXPECT_EQ(Pixels(*ContentOf(LayerOf(*read, 0)))[0], char(PatternByte(0, 0, 0, 1)));
}

} // namespace
