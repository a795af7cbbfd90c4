// Sub-layers: alpha and texture registration in the shared texture space, the alpha's active
// rectangle, copies, and the working file for an external image editor.

#include "document/SettingsTestSupport.h"

#include "depth/DepthObject.h"
#include "depth/DepthSurface.h"
#include "document/VxLayer.h"
#include "foundation/VxCharConverter.h"
#include "image/VxImage.h"
#include "imageio/ImageFileReader.h"
#include "imageio/ImageFileWriterTiff.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/Preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

// The 2D-to-3D layer as its sub-layers see it: a named object holding layers.
class Owner : public GraphicalObject, public DepthObjectOwner
{
public:
    VxSize<double> GetImageResolution() const override { return VxSize<double>(150, 150); }
    void UpdateMultiLabelImage(const VxRect<long>* rect) override
    {
        ++labelUpdates;
        wholePicture = rect == nullptr;
    }
    void UpdateDrawOrder() override { ++orderUpdates; }
    void UpdateLayerBoundariesSegments() override { ++boundaryUpdates; }

    int labelUpdates = 0;
    bool wholePicture = false;
    int orderUpdates = 0;
    int boundaryUpdates = 0;
};

VxImage Rgb(VxSize<long> size, unsigned char r, unsigned char g, unsigned char b)
{
    VxImage image(size, ImageModel::ms_RGB, 0);
    for (int32_t y = 0; y < size.height; ++y) {
        for (int32_t x = 0; x < size.width; ++x) {
            unsigned char* p = image.GetPixel(x, y);
            p[0] = static_cast<unsigned char>(r + x);
            p[1] = static_cast<unsigned char>(g + y);
            p[2] = b;
        }
    }
    return image;
}

class DepthObjectTest : public settingstest::SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        m_owner.reset(new Owner());
        m_owner->SetName(L"Portrait");
    }
    void TearDown() override
    {
        m_objects.clear();
        m_owner.reset();
        SettingsTest::TearDown();
    }

    // A sub-layer of the owner, initialised for a picture of that size with the shared
    // texture when one is given, else one of its own.
    DepthObject* AddSubLayer(VxSize<long> size,
                             std::shared_ptr<VxSerialization::VxImageFilePtr> shared = nullptr)
    {
        auto* layer = new VxLayer();
        m_owner->InsertGraphicalObject(layer, nullptr);
        layer->SetContainer(m_owner.get());
        m_objects.emplace_back(new DepthObject());
        DepthObject* object = m_objects.back().get();
        object->SetContainer(layer);
        object->Initialize(size);
        if (shared)
            object->SetTexture(shared, m_objects.size() == 1);
        else
            object->SetTexture(Rgb(size, 10, 20, 30));
        return object;
    }

    static void SetAlphaPixels(DepthObject& object, VxRect<long> rect, unsigned char value)
    {
        boost::shared_ptr<VxImage> alpha = object.GetAlpha().GetRef();
        for (long y = rect.top; y < rect.bottom; ++y)
            for (long x = rect.left; x < rect.right; ++x)
                *alpha->GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y)) = value;
    }

    std::unique_ptr<Owner> m_owner;
    std::vector<std::unique_ptr<DepthObject>> m_objects;
};

TEST_F(DepthObjectTest, FilesAreNamedAfterTheLayerAndTheSubLayerIndex)
{
    DepthObject* first = AddSubLayer({8, 6});
    AddSubLayer({8, 6});
    AddSubLayer({8, 6});
    DepthObject* fourth = AddSubLayer({8, 6});
    EXPECT_EQ(first->GenerateMattingFileLoc(DepthObject::kAlphaFile).GetFullName(),
              L"Portrait/Alpha0.tif");
    EXPECT_EQ(fourth->GenerateMattingFileLoc(DepthObject::kDepthFile).GetFullName(),
              L"Portrait/Depth3.tif");
    EXPECT_EQ(fourth->GenerateMattingFileLoc(DepthObject::kTextureFile).GetFullName(),
              L"Portrait/Texture3.tif");
    EXPECT_EQ(first->GetUpdateSubType(), 6);
    EXPECT_EQ(first->GetIconId(), 20020);
}

TEST_F(DepthObjectTest, AlphaActiveRectangleFollowsTheNonZeroPixels)
{
    DepthObject* object = AddSubLayer({40, 30});
    EXPECT_EQ(object->GetAlphaActiveRect(), VxRect<long>(0, 0, 0, 0));
    struct Step
    {
        VxRect<long> pixels;
        unsigned char value;
        VxRect<long> reported; // the rectangle handed to AlphaUpdated
        VxRect<long> active;
    };
    const Step steps[] = {
        // Pixels set in an empty alpha.
        {{5, 4, 8, 6}, 255, {5, 4, 8, 6}, {5, 4, 8, 6}},
        // Far from the current rectangle: the union.
        {{30, 25, 31, 26}, 128, {30, 25, 31, 26}, {5, 4, 31, 26}},
        // Cleared inside it: the bounding box of what is left.
        {{30, 25, 31, 26}, 0, {30, 25, 31, 26}, {5, 4, 8, 6}},
        // A change that sets nothing far away keeps the rectangle.
        {{20, 20, 22, 22}, 0, {20, 20, 22, 22}, {5, 4, 8, 6}},
        // Reported beyond the picture: clipped.
        {{39, 0, 40, 1}, 9, {35, -10, 90, 5}, {5, 0, 40, 6}},
        // The last pixels cleared: empty.
        {{0, 0, 40, 30}, 0, {0, 0, 40, 30}, {0, 0, 0, 0}},
    };
    for (const Step& s : steps) {
        SetAlphaPixels(*object, s.pixels, s.value);
        object->AlphaUpdated(s.reported);
        EXPECT_EQ(object->GetAlphaActiveRect(), s.active)
            << s.pixels.left << "," << s.pixels.top << " -> " << int(s.value);
    }
}

// After each change the alpha's texture holds, on every level, what a texture built whole
// from the alpha holds: the pixels the active rectangle gains go up with it, those it already
// had with the change. The picture spans several tiles; the rectangle grows from nothing to
// the whole picture, in part and at once.
TEST_F(DepthObjectTest, AlphaTextureHoldsWhatAWholeBuildHolds)
{
    // Tiles of 62 pixels.
    VxOpenGLTexture::OverrideMaxTextureSize(128);
    struct Restore
    {
        ~Restore() { VxOpenGLTexture::OverrideMaxTextureSize(0); }
    } restore;
    DepthObject* const objects[] = {AddSubLayer({300, 230}), AddSubLayer({300, 230})};
    struct Step
    {
        int object;
        VxRect<long> pixels;
        unsigned char value;
    };
    const Step steps[] = {
        {0, {130, 90, 140, 100}, 7}, // a speck from empty
        {0, {135, 95, 290, 225}, 9}, // growing right and down over it
        {0, {0, 0, 138, 97}, 3},     // growing left and up over it
        {0, {0, 0, 300, 230}, 255},  // everything
        {0, {40, 30, 190, 140}, 0},  // a hole inside
        {1, {0, 0, 300, 230}, 255},  // everything from empty
        // Tiles that leave the active rectangle and come back into it hold the alpha as it
        // is then, not as it was when they left.
        {1, {0, 0, 300, 230}, 0},      // cleared whole: the rectangle is empty
        {1, {250, 200, 254, 204}, 5},  // a speck far from where the rectangle was left
        {0, {0, 0, 300, 230}, 0},      // cleared whole
        {0, {10, 10, 290, 220}, 60},   // most of it
        {0, {150, 0, 300, 230}, 0},    // shrinking away from the right-hand tiles
        {0, {200, 100, 210, 110}, 40}, // growing back over some of them
        {0, {260, 20, 280, 40}, 90},   // and over the rest
    };
    const tstring key = L"whole-build-alpha";
    long compared = 0;
    for (const Step& s : steps) {
        DepthObject* object = objects[s.object];
        SetAlphaPixels(*object, s.pixels, s.value);
        object->AlphaUpdated(s.pixels);
        boost::shared_ptr<const VxImage> alpha = object->GetAlpha().GetConstRef();
        VxOpenGLMutex lock;
        VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
        VxRect<long> active = object->GetAlphaActiveRect();
        shared->AddTexture(alpha.get(), key, false, true, &active);
        VxOpenGLTexture* built =
            VxOpenGL::GetTextureObject(static_cast<unsigned long>(shared->GetTextureID(key)));
        VxOpenGLTexture* kept = VxOpenGL::GetTextureObject(
            static_cast<unsigned long>(shared->GetTextureID(object->GetAlphaTextureKey())));
        ASSERT_TRUE(built && kept);
        built->FillAllLevels();
        kept->FillAllLevels();
        ASSERT_EQ(kept->GetLevelCount(), built->GetLevelCount());
        for (int level = 0; level < built->GetLevelCount(); ++level) {
            const auto& a = kept->GetLevel(level).m_tiles;
            const auto& b = built->GetLevel(level).m_tiles;
            ASSERT_EQ(a.size(), b.size());
            for (size_t x = 0; x < a.size(); ++x)
                for (size_t y = 0; y < a[x].size(); ++y) {
                    const auto pb = built->ReadTileImage(b[x][y], level);
                    if (!pb)
                        continue;
                    const auto pa = kept->ReadTileImage(a[x][y], level);
                    ASSERT_TRUE(pa) << "level " << level << " tile " << x << "," << y;
                    for (int r = 0; r < pa->GetHeight(); ++r)
                        ASSERT_EQ(
                            std::memcmp(pa->GetRow(r), pb->GetRow(r),
                                        size_t(pa->GetModel().GetWidthInBytes(pa->GetWidth()))),
                            0)
                            << "step " << (&s - steps) << ": " << s.pixels.left << ","
                            << s.pixels.top << " level " << level << " tile " << x << "," << y
                            << " row " << r;
                    ++compared;
                }
        }
        shared->RemoveTexture(key);
    }
    EXPECT_GT(compared, 0);
}

TEST_F(DepthObjectTest, SharedTextureStaysWhileAnyHolderLives)
{
    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    const size_t before = shared->GetTextureCount();
    auto picture = std::make_shared<VxSerialization::VxImageFilePtr>(L"picture_");
    {
        const VxImage image = Rgb({16, 12}, 0, 0, 0);
        picture->SetImageInfo(&image, FileLocation(L"Portrait/Picture.tif"), 0, 0, {72, 72}, 4, 0);
    }
    DepthObject* a = AddSubLayer({16, 12}, picture);
    DepthObject* b = AddSubLayer({16, 12}, picture);
    const tstring key = a->GetTextureKey();
    EXPECT_EQ(b->GetTextureKey(), key);
    EXPECT_NE(shared->GetTextureID(key), 0);
    // Two alphas and one texture.
    EXPECT_EQ(shared->GetTextureCount(), before + 3);

    m_objects.erase(m_objects.begin());
    EXPECT_NE(shared->GetTextureID(key), 0);
    // b gets a texture of its own: the shared one stays for the layer that holds it.
    b->SetTexture(Rgb({16, 12}, 1, 2, 3));
    EXPECT_NE(b->GetTextureKey(), key);
    EXPECT_TRUE(b->OwnsTexture());
    EXPECT_NE(shared->GetTextureID(key), 0);
    const tstring own = b->GetTextureKey();
    m_objects.clear();
    EXPECT_EQ(shared->GetTextureID(own), 0);
    EXPECT_EQ(shared->GetTextureCount(), before + 1);
}

TEST_F(DepthObjectTest, CopyOwnsItsFilesAndKeepsTheDepthMap)
{
    DepthObject* source = AddSubLayer({50, 40});
    SetAlphaPixels(*source, {10, 10, 20, 20}, 200);
    source->AlphaUpdated({10, 10, 20, 20});
    {
        auto map = source->GetSurface().GetDepthMap(false);
        map->Pixel(0, 0).v = 0.25f;
        map->Pixel(49, 39).v = -1.5f;
    }
    source->GetSurface().DepthMapUpdated({0, 0, 50, 40});
    source->m_minDepth = -2;
    source->m_maxDepth = 3;

    DepthObject* copy = AddSubLayer({1, 1});
    source->CopyMembersTo(copy);
    EXPECT_EQ(copy->GetImageSize(), VxSize<long>(50, 40));
    EXPECT_TRUE(copy->OwnsTexture());
    EXPECT_NE(copy->GetTextureKey(), source->GetTextureKey());
    EXPECT_NE(copy->GetAlphaTextureKey(), source->GetAlphaTextureKey());
    EXPECT_EQ(copy->GetAlphaActiveRect(), VxRect<long>(10, 10, 20, 20));
    EXPECT_EQ(copy->GenerateMattingFileLoc(DepthObject::kDepthFile).GetFullName(),
              L"Portrait/Depth1.tif");
    auto a = source->GetSurface().GetDepthMap(true);
    auto b = copy->GetSurface().GetDepthMap(true);
    ASSERT_EQ(b->GetWidth(), 50);
    for (int32_t y = -1; y <= 40; ++y)
        for (int32_t x = -1; x <= 50; ++x)
            ASSERT_EQ(a->Pixel(x, y).v, b->Pixel(x, y).v) << x << "," << y;
    EXPECT_EQ(copy->m_minDepth, -2);
    EXPECT_EQ(copy->m_maxDepth, 3);
    // The copy's alpha is its own: changing it leaves the source alone.
    SetAlphaPixels(*copy, {0, 0, 5, 5}, 1);
    EXPECT_EQ(*source->GetAlpha().GetConstRef()->GetPixel(0, 0), 0);
}

class WorkingFileTest : public DepthObjectTest
{
protected:
    // A file the editor saved: the texture's size, colours (7, 8, 9), the given model.
    FileLocation EditedFile(VxSize<long> size, const ImageModel& model, unsigned char alpha)
    {
        VxImage image(size, model, 0);
        const int samples = image.GetSamplesPerPixel();
        for (int32_t y = 0; y < size.height; ++y) {
            for (int32_t x = 0; x < size.width; ++x) {
                unsigned char* p = image.GetPixel(x, y);
                p[0] = 7;
                p[1] = 8;
                p[2] = 9;
                if (samples == 4)
                    p[3] = x < 2 ? 0 : alpha;
            }
        }
        const FileLocation file(
            (m_root / ("edited-" + std::to_string(++m_files) + ".tif")).wstring());
        ImageFileWriterTiff writer(file);
        writer.WriteImage(&image);
        return file;
    }
    int m_files = 0;
};

TEST_F(WorkingFileTest, WorkingFileHoldsTheColoursWithTheAlphaLast)
{
    DepthObject* object = AddSubLayer({12, 9});
    SetAlphaPixels(*object, {3, 2, 6, 5}, 180);
    const FileList files = object->GetWorkingFiles();
    ASSERT_EQ(files.GetNumOfFiles(), 1u);
    const tstring path = files[0].GetFullName();
    EXPECT_NE(path.find(L"/Portrait/Texture0.tif"), tstring::npos);
    const tstring scratch = FileLocation::CreateTemporaryFileLocation(nullptr).GetPath();
    EXPECT_EQ(path.rfind(scratch, 0), 0u) << "not in the scratch folder";

    std::unique_ptr<ImageFileReader> reader(
        ImageFileReader::CreateBestReader(SeqReaderCreationOptions(), files[0], 0));
    EXPECT_EQ(reader->GetResolution(), VxSize<double>(150, 150));
    std::unique_ptr<VxImage> read(reader->AllocateAndReadVxImage(0, 1, 1, 0, 0, 0));
    ASSERT_EQ(read->GetSize(), VxSize<long>(12, 9));
    ASSERT_TRUE(read->GetModel().HasAlpha());
    const int a = read->GetModel().GetAlphaPosInt();
    EXPECT_EQ(read->GetPixel(4, 3)[a], 180);
    EXPECT_EQ(read->GetPixel(0, 0)[a], 0);
    // The reader hands colours over premultiplied.
    const int c = a == 0 ? 1 : 0;
    const bool premultiplied = read->GetModel().GetAlphaType() == ImageModel::kPremultipliedFirst ||
                               read->GetModel().GetAlphaType() == ImageModel::kPremultipliedLast;
    EXPECT_EQ(read->GetPixel(4, 3)[c], premultiplied ? (10 + 4) * 180 / 255 + 1 : 10 + 4);
}

// The layer's name is the user's text: the working file stays one folder below a fresh folder
// of the scratch space whatever it says, and nothing is made outside it.
TEST_F(WorkingFileTest, WorkingFileStaysInItsFolderWhateverTheLayerIsCalled)
{
    const fs::path scratch = FileLocation::GetVxTemporaryDirectory().GetPosixPath();
    struct Case
    {
        tstring name;
        tstring folder; // the folder the file is in
    };
    const Case cases[] = {
        {L"../../escaped", L"escaped"},
        {L"..", L"Layer"},
        {L"a/b\\c", L"abc"},
        {L"/", L"Layer"},
        {L"line\nbreak", L"linebreak"},
        {tstring(300, L'\u00E9'), tstring(60, L'\u00E9')},
    };
    DepthObject* object = AddSubLayer({4, 3});
    SetAlphaPixels(*object, {0, 0, 4, 3}, 255);
    for (const Case& c : cases) {
        m_owner->SetName(c.name);
        FileList files;
        ASSERT_NO_THROW(files = object->GetWorkingFiles()) << c.folder;
        ASSERT_EQ(files.GetNumOfFiles(), 1u);
        const fs::path written = files[0].GetPosixPath();
        EXPECT_TRUE(fs::exists(written)) << written;
        EXPECT_EQ(written.filename(), "Texture0.tif");
        EXPECT_EQ(written.parent_path().filename().string(),
                  VxCharConverter::TStringToString(c.folder));
        // One fresh folder of the scratch space, then the layer's folder.
        EXPECT_EQ(written.parent_path().parent_path().parent_path(), scratch) << written;
    }
    EXPECT_FALSE(fs::exists(scratch.parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists(scratch / "escaped"));
}

TEST_F(WorkingFileTest, EditedFileReplacesAlphaAndTexture)
{
    struct Case
    {
        const char* name;
        ImageModel model;
        VxSize<long> size;
        // expected at (5, 3), at (0, 0) and outside a smaller file at (10, 8)
        unsigned char alphaInside, alphaAtZero, alphaOutside;
        unsigned char redInside, redAtZero, redOutside;
    };
    // Where the file is transparent its colours are lost (the reader premultiplies): the old
    // colours stay there.
    const Case cases[] = {
        {"no alpha: opaque", ImageModel::ms_RGB, {12, 9}, 255, 255, 255, 7, 7, 7},
        {"straight alpha", ImageModel::ms_RGBA, {12, 9}, 255, 0, 255, 7, 10, 7},
        {"premultiplied",
         ImageModel(ImageModel::kRGB, ImageModel::kPremultipliedLast),
         {12, 9},
         255,
         0,
         255,
         7,
         10,
         7},
        {"smaller file changes only what it covers",
         ImageModel::ms_RGBA,
         {8, 6},
         255,
         0,
         0,
         7,
         10,
         20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DepthObject* object = AddSubLayer({12, 9});
        const int labelsBefore = m_owner->labelUpdates;
        object->UpdateWorkingFile(EditedFile(c.size, c.model, 255));
        EXPECT_EQ(m_owner->labelUpdates, labelsBefore + 1);
        EXPECT_TRUE(m_owner->wholePicture);
        EXPECT_TRUE(object->OwnsTexture());
        auto alpha = object->GetAlpha().GetConstRef();
        auto texture = object->GetTexture()->GetConstRef();
        EXPECT_EQ(*alpha->GetPixel(5, 3), c.alphaInside);
        EXPECT_EQ(*alpha->GetPixel(0, 0), c.alphaAtZero);
        EXPECT_EQ(*alpha->GetPixel(10, 8), c.alphaOutside);
        EXPECT_EQ(texture->GetPixel(5, 3)[0], c.redInside);
        EXPECT_EQ(texture->GetPixel(0, 0)[0], c.redAtZero);
        EXPECT_EQ(texture->GetPixel(10, 8)[0], c.redOutside);
    }
    EXPECT_EQ(m_owner->orderUpdates, 4);
    EXPECT_EQ(m_owner->boundaryUpdates, 4);
}

TEST_F(WorkingFileTest, UnreadableFileChangesNothing)
{
    DepthObject* object = AddSubLayer({12, 9});
    const tstring texture = object->GetTextureKey();
    const fs::path junk = m_root / "junk.tif";
    {
        std::FILE* f = std::fopen(junk.c_str(), "wb");
        std::fputs("not a picture", f);
        std::fclose(f);
    }
    EXPECT_THROW(object->UpdateWorkingFile(FileLocation(junk.wstring())), VxException);
    EXPECT_EQ(object->GetTextureKey(), texture);
    EXPECT_EQ(*object->GetAlpha().GetConstRef()->GetPixel(0, 0), 0);
    EXPECT_EQ(m_owner->labelUpdates, 0);
}

} // namespace

namespace {

// A sub-layer drawn over the whole of a small offscreen view: the unit square fills it.
class DrawSubLayerTest : public DepthObjectTest
{
protected:
    static constexpr long kView = 64;

    void SetUp() override
    {
        DepthObjectTest::SetUp();
        m_object = AddSubLayer({16, 16});
        VxImage red(VxSize<long>(16, 16), ImageModel::ms_RGB, 0);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                unsigned char* p = red.GetPixel(x, y);
                p[0] = 255;
                p[1] = 0;
                p[2] = 0;
            }
        m_object->SetTexture(red);
        // The left half belongs to the sub-layer.
        SetAlphaPixels(*m_object, {0, 0, 8, 16}, 255);
        m_object->AlphaUpdated({0, 0, 16, 16});
    }

    // The view after drawing with those mode flags, over a green background.
    boost::shared_ptr<VxImage> Render(std::initializer_list<long> flags)
    {
        m_view.reset(new VxOpenGLContext(true));
        m_view->SetCurrent();
        m_view->SetPBuffer(VxSize<long>(kView, kView));
        for (long flag : flags)
            m_view->SetModeBit(flag, true);
        glViewport(0, 0, kView, kView);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 1, 0, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        {
            VxOpenGLMutex lock;
            m_object->Draw(m_view.get(), 0);
        }
        glFinish();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return m_view->ReadPBuffer();
    }

    static std::array<int, 3> At(const VxImage& image, int x, int y)
    {
        const unsigned char* p = image.GetPixel(x, y);
        return {p[0], p[1], p[2]};
    }

    void TearDown() override
    {
        m_view.reset();
        DepthObjectTest::TearDown();
    }

    DepthObject* m_object = nullptr;
    std::unique_ptr<VxOpenGLContext> m_view;
};

TEST_F(DrawSubLayerTest, FlatAndThreeDDrawingsShowOnlyTheSubLayersPixels)
{
    using Colour = std::array<int, 3>;
    struct Case
    {
        const char* name;
        std::initializer_list<long> flags;
    };
    const Case cases[] = {
        {"flat", {4}},
        {"flat wins over the outline", {4, 64}},
        {"3-D", {}},
        {"3-D, document window: no tint", {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Render(c.flags);
        EXPECT_EQ(At(*image, 16, 32), (Colour{255, 0, 0}));
        EXPECT_EQ(At(*image, 2, 2), (Colour{255, 0, 0}));
        EXPECT_EQ(At(*image, 48, 32), (Colour{0, 255, 0}));
    }
}

TEST_F(DrawSubLayerTest, SelectedSubLayerIsTintedOnlyInTheLayeringPane)
{
    m_object->GetContainer()->m_selected = true;
    // Document window: plain.
    EXPECT_EQ(At(*Render({}), 16, 32), (std::array<int, 3>{255, 0, 0}));
    struct Case
    {
        long mode;
        double opacity; // < 0: no preference
        int red, blue;
    };
    const Case cases[] = {
        {16, -1, 178, 77},
        {32, -1, 178, 77},
        {32, 50, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opacity);
        if (c.opacity >= 0)
            Preferences::GetInstance().SetFeatureValueT<double>(L"Pref_SelectedLayerOpacity",
                                                                c.opacity);
        auto image = Render({c.mode});
        const auto tinted = At(*image, 16, 32);
        EXPECT_NEAR(tinted[0], c.red, 2);
        EXPECT_NEAR(tinted[1], 0, 2);
        EXPECT_NEAR(tinted[2], c.blue, 2);
        // The tint keeps the sub-layer's alpha.
        EXPECT_EQ(At(*image, 48, 32), (std::array<int, 3>{0, 255, 0}));
    }
    Preferences::GetInstance().SetFeatureValueT<double>(L"Pref_SelectedLayerOpacity", 30.0);
}

TEST_F(DrawSubLayerTest, SharedTextureKeepsItsRectangleAfterDrawing)
{
    auto picture = std::make_shared<VxSerialization::VxImageFilePtr>(L"picture_");
    {
        VxImage image(VxSize<long>(16, 16), ImageModel::ms_RGB, 0);
        image.Clear(200);
        picture->SetImageInfo(&image, FileLocation(L"Portrait/Picture.tif"), 0, 0, {72, 72}, 4, 0);
    }
    m_object->SetTexture(picture, true);
    VxOpenGLTexture* texture = VxOpenGL::GetTextureObject(static_cast<unsigned long>(
        VxSharedOpenGLContext::GetInstance()->GetTextureID(m_object->GetTextureKey())));
    ASSERT_NE(texture, nullptr);
    const VxRect<long> before = texture->GetActiveRect();
    auto image = Render({});
    EXPECT_EQ(At(*image, 16, 32), (std::array<int, 3>{200, 200, 200}));
    EXPECT_EQ(texture->GetActiveRect(), before);
}

} // namespace

namespace {

// A sub-layer over a 140 by 100 picture on an uneven depth map, seen from an angle so that
// the surface folds over itself, drawn in 3-D with the depth test into a small view. The
// picture is either one texture or, with the largest texture cut to 128, tiles of 62 pixels
// that some patches straddle.
class SurfaceDrawingTest : public DepthObjectTest
{
protected:
    static constexpr long kView = 96;
    static constexpr long kWidth = 140;
    static constexpr long kHeight = 100;

    void TearDown() override
    {
        SurfaceObject::SetBatchedDrawing(true);
        VxOpenGL::SetTileCulling(true);
        VxOpenGL::SetAlphaCulling(true);
        VxOpenGLTexture::OverrideMaxTextureSize(0);
        m_view.reset();
        DepthObjectTest::TearDown();
    }

    // An orthographic view of the surface's part from (left, top), width by height in its own
    // units (the picture is 0 to 1), the surface turned by turn degrees about its centre.
    static void LookAt(double left, double top, double width, double height, double turn)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(left, left + width, top + height, top, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslated(0.5, 0.5, 0);
        glRotated(turn, 0, 1, 0);
        glRotated(turn * 0.5, 1, 0, 0);
        glTranslated(-0.5, -0.5, 0);
    }

    // LookAt as a camera, square, with the depth test and the alpha test given.
    static std::function<void()> Camera(double left, double top, double width, double turn,
                                        GLenum depthFunc, GLenum alphaFunc, bool alphaTest)
    {
        return [=] {
            LookAt(left, top, width, width, turn);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(depthFunc);
            glDepthMask(GL_TRUE);
            if (alphaTest)
                glEnable(GL_ALPHA_TEST);
            else
                glDisable(GL_ALPHA_TEST);
            glAlphaFunc(alphaFunc, 0.0f);
        };
    }

    // The view's buffer, made at the first use, current and filled by the viewport.
    void UseView()
    {
        if (!m_view) {
            m_view.reset(new VxOpenGLContext(true));
            m_view->SetCurrent();
            m_view->SetPBuffer(VxSize<long>(kView, kView));
        }
        m_view->SetCurrent();
        glViewport(0, 0, kView, kView);
    }

    DepthObject* AddUnevenSubLayer(long maxTexture, VxSize<long> size = {kWidth, kHeight})
    {
        VxOpenGLTexture::OverrideMaxTextureSize(maxTexture);
        DepthObject* object = AddSubLayer(size);
        // A soft-edged disc, so that translucent pixels blend over the folds.
        {
            boost::shared_ptr<VxImage> alpha = object->GetAlpha().GetRef();
            const double radius = 0.48 * static_cast<double>(std::min(size.width, size.height));
            for (int32_t y = 0; y < size.height; ++y)
                for (int32_t x = 0; x < size.width; ++x) {
                    const double r =
                        std::hypot(x - size.width / 2.0, (y - size.height / 2.0) * 0.5);
                    *alpha->GetPixel(x, y) =
                        static_cast<unsigned char>(std::clamp(4.0 * (radius - r), 0.0, 255.0));
                }
        }
        object->AlphaUpdated({0, 0, size.width, size.height});
        SurfaceObject& surface = object->GetSurface();
        const VxSize<long> mapSize = surface.GetDepthMapSize();
        {
            auto map = surface.GetDepthMap(false);
            for (int32_t y = 0; y < mapSize.height; ++y)
                for (int32_t x = 0; x < mapSize.width; ++x)
                    map->Pixel(x, y).v = x < 40 ? 0.25f // flat: simplified to fans
                                                : static_cast<float>(0.4 * std::sin(x * 0.3) +
                                                                     0.3 * std::cos(y * 0.45));
        }
        surface.DepthMapUpdated({0, 0, mapSize.width, mapSize.height});
        surface.Optimize();
        return object;
    }

    // The view's pixels after drawing the sub-layer, either patch by patch or batched.
    std::vector<unsigned char> Render(DepthObject* object, bool batched)
    {
        SurfaceObject::SetBatchedDrawing(batched);
        UseView();
        if (m_camera) {
            m_camera();
        } else {
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(-0.3, 1.3, 1.3, -0.3, -10, 10);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glTranslated(0.5, 0.5, 0);
            glRotated(55, 0, 1, 0);
            glRotated(25, 1, 0, 0);
            glTranslated(-0.5, -0.5, 0);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LESS);
        }
        glClearColor(0, 0.5f, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        {
            VxOpenGLMutex lock;
            object->Draw(m_view.get(), 0);
        }
        glFinish();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        boost::shared_ptr<VxImage> image = m_view->ReadPBuffer();
        std::vector<unsigned char> pixels;
        for (int32_t y = 0; y < kView; ++y)
            for (int32_t x = 0; x < kView; ++x) {
                const unsigned char* p = image->GetPixel(x, y);
                pixels.insert(pixels.end(), p, p + 3);
            }
        return pixels;
    }

    static long Differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
    {
        long n = 0;
        for (size_t i = 0; i + 2 < std::min(a.size(), b.size()); i += 3)
            n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
        return n + static_cast<long>(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
    }

    // Pixels the sub-layer coloured: not the background.
    static long Drawn(const std::vector<unsigned char>& pixels)
    {
        long n = 0;
        for (size_t i = 0; i + 2 < pixels.size(); i += 3)
            n += pixels[i] != 0 || pixels[i + 1] != 128 || pixels[i + 2] != 0;
        return n;
    }

    std::unique_ptr<VxOpenGLContext> m_view;
    // The projection, model view and depth test of a frame, when not the folded view's.
    std::function<void()> m_camera;
};

TEST_F(SurfaceDrawingTest, BatchedDrawingEqualsPatchByPatchThroughEditsAndMoves)
{
    for (long maxTexture : {0L, 128L}) {
        SCOPED_TRACE(maxTexture == 0 ? "one texture" : "tiles of 62 pixels");
        DepthObject* object = AddUnevenSubLayer(maxTexture);
        SurfaceObject& surface = object->GetSurface();
        // Off exact binary fractions, the patch frame folded into the vertices (in double)
        // and the frame the GL applies (in float) may round an edge pixel apart.
        constexpr long kRounding = kView * kView / 1000;
        struct Step
        {
            const char* name;
            long differing;
            std::function<void()> change;
        };
        const Step steps[] = {
            {"simplified mesh", 0, [] {}},
            {"an edit leaves full grids under it", 0,
             [&] {
                 auto map = surface.GetDepthMap(false);
                 for (int32_t y = 30; y < 60; ++y)
                     for (int32_t x = 20; x < 90; ++x)
                         map->Pixel(x, y).v += 0.5f;
                 map.reset();
                 surface.DepthMapUpdated({20, 30, 90, 60});
             }},
            {"simplified again", 0, [&] { surface.Optimize(); }},
            {"moved: the anti-projection changes", kRounding,
             [&] {
                 VxMatrix4x4 m;
                 m.Translate(0.1, -0.05, 0.3, false);
                 surface.SetLocationMatrix(m);
                 surface.PostTracking();
             }},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.change();
            // Batched first: its buffers must follow what changed since the last frame.
            const auto batched = Render(object, true);
            const auto reference = Render(object, false);
            EXPECT_GT(Drawn(reference), kView * kView / 8);
            EXPECT_LE(Differing(batched, reference), step.differing);
        }
        m_objects.clear();
        m_view.reset();
    }
}

// A surface through many tiles drawn with each tile pass given only the triangles that reach
// its tile equals the same surface drawn with every pass given all of them, wherever the
// view puts it: a 300 by 200 picture in tiles of 62 pixels, so that most patches straddle
// tiles, with full grids (the edited part) and simplified patches.
TEST_F(SurfaceDrawingTest, TilePassesGivenTheirTrianglesEqualPassesGivenThemAll)
{
    constexpr long kW = 300, kH = 200;
    DepthObject* object = AddUnevenSubLayer(128, {kW, kH});
    SurfaceObject& surface = object->GetSurface();
    {
        // Leave part of the surface in full grids, as while depth is painted.
        auto map = surface.GetDepthMap(false);
        for (int32_t y = 60; y < 140; ++y)
            for (int32_t x = 100; x < 220; ++x)
                map->Pixel(x, y).v += 0.3f;
        map.reset();
        surface.DepthMapUpdated({100, 60, 220, 140});
    }
    auto camera = [](double left, double top, double width, double height, double turn,
                     bool depthTest) {
        return [=] {
            LookAt(left, top, width, height, turn);
            if (depthTest) {
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(GL_LESS);
            } else {
                glDisable(GL_DEPTH_TEST);
            }
        };
    };
    // One picture pixel to a view pixel: the view shows 96 of the picture's pixels each way.
    const double w100 = double(kView) / kW, h100 = double(kView) / kH;
    struct Case
    {
        const char* name;
        std::function<void()> camera;
    };
    const Case cases[] = {
        {"fitted, facing the view", camera(-0.05, -0.05, 1.1, 1.1, 0, true)},
        {"100 %, facing the view, its edges through tiles",
         camera(0.31, 0.27, w100, h100, 0, true)},
        {"turned in depth, folded over itself", camera(-0.3, -0.3, 1.6, 1.6, 55, true)},
        {"turned in depth at 100 %, its edges through tiles",
         camera(0.27, 0.33, w100, h100, 55, true)},
        {"folded without the depth test: patches blend in their order",
         camera(-0.3, -0.3, 1.6, 1.6, 55, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_camera = c.camera;
        VxOpenGL::SetTileCulling(false);
        const auto whole = Render(object, true);
        VxOpenGL::SetTileCulling(true);
        const auto subsets = Render(object, true);
        EXPECT_GT(Drawn(whole), kView * kView / 8);
        EXPECT_EQ(Differing(subsets, whole), 0);
    }
}

// A sub-layer lying level at one depth, as every sub-layer of a photo does before depth is
// painted, over a 300 by 200 picture in tiles of 62 pixels: its patches through several tiles
// share their tile passes, and the frame equals the one drawn patch by patch wherever the view
// puts the plane. The same surface sloping in depth (a plane too, with the same patches and
// tiles, but not level) is the count it is compared with.
TEST_F(SurfaceDrawingTest, LevelPatchesThroughTilesShareTheirPassesAndDrawTheSame)
{
    constexpr long kW = 300, kH = 200;
    DepthObject* object = AddUnevenSubLayer(128, {kW, kH});
    SurfaceObject& surface = object->GetSurface();
    auto setDepth = [&](float slope) {
        const VxSize<long> size = surface.GetDepthMapSize();
        {
            auto map = surface.GetDepthMap(false);
            for (int32_t y = 0; y < size.height; ++y)
                for (int32_t x = 0; x < size.width; ++x)
                    map->Pixel(x, y).v = 0.25f + slope * static_cast<float>(x);
        }
        surface.DepthMapUpdated({0, 0, size.width, size.height});
        surface.Optimize();
    };
    const double w100 = double(kView) / kW, h100 = double(kView) / kH;
    struct Case
    {
        const char* name;
        std::function<void()> camera;
        // Whether patches in view go through the same tiles: at 100 % the few in view each
        // go through tiles of their own.
        bool sharing;
        // Whether the draw leaves out triangles where the alpha is zero (the disc's corners
        // are in view): the groups are then gathered from what the cull kept.
        bool culls = false;
    };
    const Case cases[] = {
        {"fitted, facing the view", [] { LookAt(-0.05, -0.05, 1.1, 1.1, 0); }, true, true},
        {"100 %, its patches through tiles", [=] { LookAt(0.31, 0.27, w100, h100, 0); }, false},
        {"turned in depth", [] { LookAt(-0.3, -0.3, 1.6, 1.6, 55); }, true},
        {"turned, without the depth test",
         [] {
             LookAt(-0.3, -0.3, 1.6, 1.6, 55);
             glDisable(GL_DEPTH_TEST);
         },
         true},
        {"fitted, the alpha cull off: groups gathered from every triangle",
         [] {
             LookAt(-0.05, -0.05, 1.1, 1.1, 0);
             VxOpenGL::SetAlphaCulling(false);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_camera = [&c] {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LESS);
            c.camera();
        };
        setDepth(0.002f);
        Render(object, true);
        const long sloping = SurfaceObject::GetTilePassesOfLastDraw();
        setDepth(0);
        const auto batched = Render(object, true);
        const long level = SurfaceObject::GetTilePassesOfLastDraw();
        if (c.culls) {
            EXPECT_GT(SurfaceObject::GetTrianglesLeftOut(), 0);
        }
        const auto reference = Render(object, false);
        EXPECT_GT(Drawn(reference), kView * kView / 8);
        EXPECT_EQ(Differing(batched, reference), 0);
        EXPECT_LE(level, sloping);
        if (c.sharing) {
            EXPECT_LT(level * 3, sloping * 2)
                << level << " passes level, " << sloping << " sloping";
        }
        VxOpenGL::SetAlphaCulling(true);
    }
}

} // namespace

namespace {

// Triangles of a surface that lie wholly where the sub-layer's alpha is zero, beyond what
// filtering reaches, are left out of its draw: every fragment they make fails the alpha test.
// Frames drawn with and without leaving them out are compared pixel for pixel: a 600 by 400
// picture whose alpha covers only part of it, in tiles of 62 pixels, seen fitted (a coarse
// level) or turned so that the surface folds over itself.
class AlphaCullTest : public SurfaceDrawingTest
{
protected:
    static constexpr long kW = 600, kH = 400;

    void TearDown() override
    {
        VxOpenGL::SetAlphaCulling(true);
        VxOpenGL::OverrideAlphaCullMargin(-1);
        SurfaceDrawingTest::TearDown();
    }

    // The alpha: 255 in the given rectangles, zero elsewhere.
    static void SetAlpha(DepthObject& object, std::initializer_list<VxRect<long>> parts)
    {
        SetAlphaPixels(object, {0, 0, kW, kH}, 0);
        for (const VxRect<long>& r : parts)
            SetAlphaPixels(object, r, 255);
        object.AlphaUpdated({0, 0, kW, kH});
    }

    static void Filter(DepthObject& object, long filter)
    {
        VxOpenGLMutex lock;
        VxOpenGLTexture* alpha = VxOpenGL::GetTextureObject(static_cast<unsigned long>(
            VxSharedOpenGLContext::GetInstance()->GetTextureID(object.GetAlphaTextureKey())));
        ASSERT_NE(alpha, nullptr);
        alpha->SetParameter(GL_TEXTURE_MIN_FILTER, filter);
        alpha->SetParameter(GL_TEXTURE_MAG_FILTER, filter);
    }

    // The view shows the surface's part from (left, top), width wide, turned by turn degrees,
    // with the depth test and the alpha test given.
    static std::function<void()> Camera(double left, double top, double width, double turn,
                                        GLenum alphaFunc, bool alphaTest = true)
    {
        return SurfaceDrawingTest::Camera(left, top, width, turn, GL_LESS, alphaFunc, alphaTest);
    }

    // The frame drawn with the cull and without it, and how many triangles it left out.
    struct Frames
    {
        std::vector<unsigned char> culled, whole;
        long leftOut = 0;
    };
    Frames Draw(DepthObject* object)
    {
        Frames f;
        VxOpenGL::SetAlphaCulling(false);
        f.whole = Render(object, true);
        VxOpenGL::SetAlphaCulling(true);
        f.culled = Render(object, true);
        f.leftOut = SurfaceObject::GetTrianglesLeftOut();
        return f;
    }

    // Hits of a pick in GL_SELECT mode through the view pixel (x, y).
    GLint Pick(DepthObject* object, double x, double y)
    {
        m_view->SetCurrent();
        GLuint hits[64] = {};
        glSelectBuffer(64, hits);
        glRenderMode(GL_SELECT);
        glInitNames();
        glPushName(0);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // A pick region of 3 by 3 window pixels, then the fitted view's projection.
        glTranslated((kView - 2 * x) / 3.0, (kView - 2 * y) / 3.0, 0);
        glScaled(kView / 3.0, kView / 3.0, 1);
        glOrtho(-0.05, 1.05, 1.05, -0.05, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.0f);
        {
            VxOpenGLMutex lock;
            object->Draw(m_view.get(), 0);
        }
        return glRenderMode(GL_RENDER);
    }
};

TEST_F(AlphaCullTest, FramesEqualThoseDrawnWithEveryTriangle)
{
    DepthObject* object = AddUnevenSubLayer(128, {kW, kH});
    Filter(*object, GL_LINEAR);
    struct Case
    {
        const char* name;
        std::initializer_list<VxRect<long>> alpha;
        std::function<void()> camera;
        bool culls;
    };
    const auto fitted = Camera(-0.05, -0.05, 1.1, 0, GL_GREATER);
    const Case cases[] = {
        {"a small alpha inside a large surface, fitted: a coarse level, linear filtering",
         {{260, 170, 330, 230}},
         fitted,
         true},
        {"an alpha along the picture's left edge", {{0, 100, 30, 300}}, fitted, true},
        {"an alpha in the picture's bottom right corner", {{kW - 6, kH - 6, kW, kH}}, fitted, true},
        {"turned in depth, folded over itself",
         {{200, 120, 380, 260}},
         Camera(-0.3, -0.3, 1.6, 55, GL_GREATER),
         true},
        {"at 100 %, through tiles",
         {{260, 170, 330, 230}},
         Camera(0.4, 0.38, double(kView) / kW, 0, GL_GREATER),
         true},
        {"no alpha test: zero-alpha fragments write the depth",
         {{200, 120, 380, 260}},
         Camera(-0.3, -0.3, 1.6, 55, GL_GREATER, false),
         false},
        {"an alpha test that lets every fragment through",
         {{200, 120, 380, 260}},
         Camera(-0.3, -0.3, 1.6, 55, GL_ALWAYS),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetAlpha(*object, c.alpha);
        m_camera = c.camera;
        const Frames f = Draw(object);
        EXPECT_GT(Drawn(f.whole), 0);
        EXPECT_EQ(Differing(f.culled, f.whole), 0);
        if (c.culls)
            EXPECT_GT(f.leftOut, 0);
        else
            EXPECT_EQ(f.leftOut, 0);
    }
}

// The margin is what keeps a coarse level's filtered edge: without it the frame changes.
TEST_F(AlphaCullTest, NoMarginLosesTheFilteredEdge)
{
    DepthObject* object = AddUnevenSubLayer(128, {kW, kH});
    Filter(*object, GL_LINEAR);
    SetAlpha(*object, {{260, 170, 330, 230}});
    m_camera = Camera(-0.05, -0.05, 1.1, 0, GL_GREATER);
    VxOpenGL::OverrideAlphaCullMargin(0);
    const Frames f = Draw(object);
    EXPECT_GT(Differing(f.culled, f.whole), 0);
}

// The box follows the alpha both ways: grown past the box it had, the new pixels show; erased
// back to zero, the box shrinks and the frame still equals the whole draw.
TEST_F(AlphaCullTest, BoxFollowsTheAlphaAsItGrowsAndShrinks)
{
    DepthObject* object = AddUnevenSubLayer(128, {kW, kH});
    SetAlpha(*object, {{260, 170, 330, 230}});
    m_camera = Camera(-0.05, -0.05, 1.1, 0, GL_GREATER);
    const Frames before = Draw(object);
    struct Step
    {
        const char* name;
        VxRect<long> pixels;
        unsigned char value;
    };
    const Step steps[] = {
        {"grown far from the box", {40, 40, 90, 80}, 255},
        {"the first part erased", {260, 170, 330, 230}, 0},
        {"all erased", {40, 40, 90, 80}, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        SetAlphaPixels(*object, s.pixels, s.value);
        object->AlphaUpdated(s.pixels);
        const Frames f = Draw(object);
        EXPECT_EQ(Differing(f.culled, f.whole), 0);
        EXPECT_NE(Differing(f.whole, before.whole), 0);
        EXPECT_GT(f.leftOut, 0);
    }
}

// A pick counts every primitive in the pick region, whatever the alpha test would do with
// its fragments: nothing is left out of it.
TEST_F(AlphaCullTest, PicksAreNotCulled)
{
    DepthObject* object = AddUnevenSubLayer(128, {kW, kH});
    SetAlpha(*object, {{260, 170, 330, 230}});
    m_camera = Camera(-0.05, -0.05, 1.1, 0, GL_GREATER);
    Render(object, true);
    // Without a margin a draw leaves out every triangle beside the alpha's box; the patches
    // that meet the box reach a few view pixels past it, left of x = 42 and above y = 41.
    VxOpenGL::OverrideAlphaCullMargin(0);
    std::vector<GLint> hits[2];
    for (bool cull : {false, true}) {
        VxOpenGL::SetAlphaCulling(cull);
        for (int p = 30; p < 42; p += 2) {
            hits[cull].push_back(Pick(object, p, 48));
            hits[cull].push_back(Pick(object, 48, p));
        }
        EXPECT_EQ(SurfaceObject::GetTrianglesLeftOut(), 0);
    }
    EXPECT_EQ(hits[1], hits[0]);
    EXPECT_GT(std::count(hits[0].begin(), hits[0].end(), 1), 0);
}

} // namespace

namespace {

// A layer split in two sub-layers over a 300 by 200 picture in tiles of 62 pixels, each on a
// flat depth map: a flat surface is drawn as a few large triangles, each across several tiles
// of both its picture and its alpha, and the remainder's alpha is zero over whole tiles where
// the other sub-layer took the pixels. A tile pass draws such a triangle only where its tiles
// land, and under an alpha test that rejects a zero alpha the first pass is culled like the
// others; frames drawn so equal frames whose passes draw their triangles whole, in colour,
// depth and stencil, and picks see the same hits.
class SplitLayerTest : public SurfaceDrawingTest
{
protected:
    static constexpr long kW = 300, kH = 200;

    void TearDown() override
    {
        VxOpenGL::SetArrayPassScissor(true);
        VxOpenGL::SetAlphaCulling(true);
        SurfaceDrawingTest::TearDown();
    }

    // A sub-layer on a flat depth map at depth, its alpha 255 inside part and zero outside it,
    // or the other way round.
    DepthObject* AddPart(const VxRect<long>& part, bool inside, float depth)
    {
        VxOpenGLTexture::OverrideMaxTextureSize(128);
        DepthObject* object = AddSubLayer({kW, kH});
        SetAlphaPixels(*object, {0, 0, kW, kH}, inside ? 0 : 255);
        SetAlphaPixels(*object, part, inside ? 255 : 0);
        object->AlphaUpdated({0, 0, kW, kH});
        SurfaceObject& surface = object->GetSurface();
        const VxSize<long> size = surface.GetDepthMapSize();
        surface.GetDepthMap(false)->Fill(IntensityPix<float>{depth});
        surface.DepthMapUpdated({0, 0, size.width, size.height});
        surface.Optimize();
        return object;
    }

    struct Buffers
    {
        std::vector<unsigned char> colour;
        std::vector<GLuint> depth;
        std::vector<unsigned char> stencil;
    };

    // Every sub-layer drawn in its order through the camera, and the view's buffers.
    Buffers Frame(const std::function<void()>& camera)
    {
        UseView();
        camera();
        glClearColor(0, 0.5f, 0, 1);
        glClearDepth(1.0);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        {
            VxOpenGLMutex lock;
            for (const auto& object : m_objects)
                object->Draw(m_view.get(), 0);
        }
        glFinish();
        Buffers b;
        b.colour.resize(size_t(kView * kView * 4));
        b.depth.resize(size_t(kView * kView));
        b.stencil.resize(size_t(kView * kView));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kView, kView, GL_RGBA, GL_UNSIGNED_BYTE, b.colour.data());
        glReadPixels(0, 0, kView, kView, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, b.depth.data());
        glReadPixels(0, 0, kView, kView, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, b.stencil.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return b;
    }

    // Hits of a pick in GL_SELECT mode through the view pixel (x, y) of the camera's view,
    // each as its name and nearest depth.
    std::vector<GLuint> Pick(const std::function<void()>& camera, int x, int y)
    {
        m_view->SetCurrent();
        camera();
        GLdouble projection[16];
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        GLuint hits[256] = {};
        glSelectBuffer(256, hits);
        glRenderMode(GL_SELECT);
        glInitNames();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // A pick region of 3 by 3 window pixels in front of the camera's projection.
        glTranslated((kView - 2.0 * x) / 3.0, (kView - 2.0 * y) / 3.0, 0);
        glScaled(kView / 3.0, kView / 3.0, 1);
        glMultMatrixd(projection);
        glMatrixMode(GL_MODELVIEW);
        {
            VxOpenGLMutex lock;
            for (const auto& object : m_objects)
                object->Draw(m_view.get(), 0);
        }
        const GLint count = glRenderMode(GL_RENDER);
        std::vector<GLuint> found;
        for (GLint h = 0, i = 0; h < count && i + 3 <= 256; ++h) {
            const GLuint names = hits[i];
            found.insert(found.end(), {names, hits[i + 1]});
            found.insert(found.end(), hits + i + 3, hits + i + 3 + names);
            i += 3 + int(names);
        }
        return found;
    }

    // A case of the tables below: the view a frame is drawn from.
    struct NamedCamera
    {
        const char* name;
        std::function<void()> camera;
    };
    // The frame drawn with a switch off and on: the first colours enough of the view and the
    // second equals it in colour, depth and stencil. The frame drawn with it on is returned.
    Buffers ExpectSameFrameEitherWay(void (*set)(bool), const std::function<void()>& camera)
    {
        set(false);
        const Buffers off = Frame(camera);
        set(true);
        Buffers on = Frame(camera);
        long drawn = 0;
        for (size_t i = 0; i + 3 < off.colour.size(); i += 4)
            drawn += off.colour[i] != 0 || off.colour[i + 1] != 128;
        EXPECT_GT(drawn, kView * kView / 8);
        EXPECT_EQ(on.colour, off.colour);
        EXPECT_EQ(on.depth, off.depth);
        EXPECT_EQ(on.stencil, off.stencil);
        return on;
    }
    // Picks across the fitted view see the same hits with the switch off and on: a pick counts
    // the fragments no pass colours too.
    void ExpectSamePicksEitherWay(void (*set)(bool))
    {
        const auto fitted = Camera(-0.05, -0.05, 1.1, 0, GL_LEQUAL, GL_GREATER, true);
        Frame(fitted);
        for (int p = 8; p < kView; p += 11) {
            SCOPED_TRACE(p);
            set(false);
            const auto off = Pick(fitted, p, p * 2 / 3);
            set(true);
            EXPECT_EQ(Pick(fitted, p, p * 2 / 3), off);
            EXPECT_FALSE(off.empty());
        }
    }
};

TEST_F(SplitLayerTest, PassesDrawnWhereTheirTilesLandEqualWholePasses)
{
    // The disc's sub-layer took a block of whole tiles from the remainder, and lies in front.
    const VxRect<long> taken(62, 62, 186, 186);
    AddPart(taken, false, 0.0f);
    AddPart(taken, true, 0.2f);
    const NamedCamera cases[] = {
        {"fitted, facing the view, as the layering pane draws",
         Camera(-0.05, -0.05, 1.1, 0, GL_LEQUAL, GL_GREATER, true)},
        {"at 100 %, through tiles",
         Camera(0.3, 0.25, double(kView) / kW, 0, GL_LEQUAL, GL_GREATER, true)},
        {"turned in depth", Camera(-0.3, -0.3, 1.6, 35, GL_LESS, GL_GREATER, true)},
        {"no alpha test: zero-alpha fragments write the depth",
         Camera(-0.3, -0.3, 1.6, 35, GL_LESS, GL_GREATER, false)},
        {"a depth test that is not monotone: the passes test the stencil marks",
         Camera(-0.05, -0.05, 1.1, 20, GL_NOTEQUAL, GL_GREATER, true)},
    };
    for (const NamedCamera& c : cases) {
        SCOPED_TRACE(c.name);
        const Buffers scissored = ExpectSameFrameEitherWay(VxOpenGL::SetArrayPassScissor, c.camera);
        // Every tile drawn over whole primitives, the first pass included, gives the same
        // colours and depths (the stencil marks differ: such a draw marks every primitive).
        VxOpenGL::SetTileCulling(false);
        const Buffers unculled = Frame(c.camera);
        VxOpenGL::SetTileCulling(true);
        EXPECT_EQ(scissored.colour, unculled.colour);
        EXPECT_EQ(scissored.depth, unculled.depth);
    }
    ExpectSamePicksEitherWay(VxOpenGL::SetArrayPassScissor);
}

// The passes of a sub-layer whose alpha is zero outside a box keep to where that box, out by
// what filtering reaches, lands in the window: the frames equal those whose passes cover the
// whole layer, and picks still see every primitive. The box's edges lie inside tiles.
TEST_F(SplitLayerTest, PassesHeldToTheAlphaBoxEqualPassesOverTheWholeLayer)
{
    const VxRect<long> taken(70, 50, 170, 140);
    AddPart(taken, false, 0.0f);
    AddPart(taken, true, 0.2f);
    const NamedCamera cases[] = {
        {"fitted: a coarse level", Camera(-0.05, -0.05, 1.1, 0, GL_LEQUAL, GL_GREATER, true)},
        {"at 100 %, the box's edge in view",
         Camera(0.15, 0.1, double(kView) / kW, 0, GL_LEQUAL, GL_GREATER, true)},
        {"turned in depth", Camera(-0.3, -0.3, 1.6, 35, GL_LESS, GL_GREATER, true)},
        {"a depth test that is not monotone: the passes test the stencil marks",
         Camera(-0.05, -0.05, 1.1, 20, GL_NOTEQUAL, GL_GREATER, true)},
    };
    for (const NamedCamera& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameFrameEitherWay(VxOpenGL::SetAlphaCulling, c.camera);
    }
    ExpectSamePicksEitherWay(VxOpenGL::SetAlphaCulling);
}

} // namespace
