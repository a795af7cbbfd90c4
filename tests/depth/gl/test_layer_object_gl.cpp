// The 2D-to-3D layer as a scene object: its box, task names, copies and the picture that
// comes back from an external editor.

#include <chrono>
#include <thread>

#include "test_layer_support.h"

#include "imageio/ImageFileWriterTiff.h"
#include "rendering/VxSharedOpenGLContext.h"

#include <algorithm>
#include <map>

namespace {

using namespace layertest;

// Builds layers through the fixture's Add from small pictures, then checks the layer as one
// object, from its defaults to its release. Pictures come from MakeImage, usually in one uniform
// grey, so a single pixel tells which picture a layer holds. The texture test counts what the
// shared OpenGL context keeps while references are dropped in different orders, and therefore
// builds a new document for each case after the first. The last test writes TIFF files under the
// test's root directory, passes their locations to UpdateWorkingFile and reads refusals from
// m_alerts.
PixelFn Grey(unsigned char v)
{
    return [v](int, int) { return std::vector<unsigned char>{v, v, v}; };
}

TEST_F(LayerTest, EmptyLayerHasTheUnitSquareAndNoDepth)
{
    // No images are set here, so the box and the pixel size below are the defaults of a bare
    // layer.
    GraphicalObject2DTo3D layer;
    const VxCube<double> box = layer.GetRelativeCubeInSelfCoordinates(-1);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 1);
    EXPECT_EQ(box.bottom, 1);
    EXPECT_EQ(box.back, 0);
    EXPECT_EQ(box.front, 0);
    EXPECT_FALSE(layer.CanAlgoBeActivated());
    EXPECT_EQ(layer.GetUpdateSubType(), 9);
    EXPECT_EQ(layer.GetOrigPixelSize().width, 0);
    // Null until there is a picture; a layer that has one returns the address of its own pyramid
    // instead.
    EXPECT_EQ(layer.GetScribbleExpanderPyramid(), nullptr);
}

TEST_F(LayerTest, TaskIdsCountSecondsFrom2001AndDifferAMillisecondApart)
{
    GraphicalObject2DTo3D layer;
    const tstring a = layer.GetUniqueTaskId(L"matting", 3);
    // The time is part of the id, so without a pause both calls could fall in the same tick and
    // give equal ids.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const tstring b = layer.GetUniqueTaskId(L"matting", 3);
    EXPECT_NE(a, b);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(a.rfind(L"matting_", 0), 0u);
    EXPECT_EQ(a.substr(a.size() - 2), L"_3");

    // An index of -1 adds no suffix, so what follows the last underscore is the time itself and
    // can be parsed as a number.
    const tstring plain = layer.GetUniqueTaskId(L"fill", -1);
    const size_t lastSep = plain.rfind(L'_');
    const double seconds = std::stod(plain.substr(lastSep + 1));
    const double unix =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // 978307200 is the number of seconds from the start of 1970 to the start of 2001 (11323 days
    // of 86400 seconds). The tolerance of 5 covers the time between the two clock readings.
    EXPECT_NEAR(seconds, unix - 978307200.0, 5.0);
    GraphicalObject2DTo3D other;
    // With the time cut off, the ids of two layers still differ, so the leading part must tell
    // layer objects apart.
    EXPECT_NE(plain.substr(0, lastSep), other.GetUniqueTaskId(L"fill", -1).substr(0, lastSep));
}

TEST_F(LayerTest, CopySharesNothingWithItsSource)
{
    // The first image is the whole picture and the second becomes a sub-layer over the left half.
    // The sub-layer created next is made opaque over the right half, so the two meet at column 3
    // and there is a boundary to copy.
    auto picture = MakeImage(6, 4, ImageModel::ms_RGB, Grey(40), 4);
    auto part = MakeImage(3, 4, ImageModel::ms_RGB, Grey(90));
    GraphicalObject2DTo3D* layer =
        Add({picture.get(), part.get()}, {VxRect<long>(0, 0, 6, 4), VxRect<long>(0, 0, 3, 4)});
    layer->CreateDepthObject(false, nullptr, nullptr);
    SetAlphaRect(layer, 1, VxRect<long>(3, 0, 6, 4), 255);
    layer->UpdateMultiLabelImage(nullptr);
    layer->UpdateLayerBoundariesSegments();
    boost::shared_ptr<VxImage> mask = layer->GetSelectionMask(true);
    mask->Clear(255);
    layer->SetSelectionMask(mask);
    // These two checks keep the test from passing emptily: with no mask or no boundaries in the
    // source, the comparisons below would prove nothing.
    ASSERT_TRUE(layer->GetSelectionMask(false));
    ASSERT_FALSE(layer->GetLayerBoundaries().empty());

    // Create gives a separate object which CopyMembersTo then fills. It is never put in the
    // document, so the unique_ptr owns it.
    std::unique_ptr<GraphicalObject2DTo3D> copy(
        static_cast<GraphicalObject2DTo3D*>(layer->Create()));
    layer->CopyMembersTo(copy.get());

    EXPECT_NE(copy->GetImageFile(), layer->GetImageFile());
    EXPECT_EQ(copy->GetImageFile()->GetConstRef()->GetPixel(2, 2)[0], 40);
    // This pointer refers into the layer itself. Copied as a plain value it would still point at
    // the source's pyramid and dangle once the source is gone.
    EXPECT_EQ(copy->GetScribbleExpanderPyramid(), &copy->GetPyramid());
    EXPECT_NE(copy->GetPyramid().GetLevel(0).GetRow(0), layer->GetPyramid().GetLevel(0).GetRow(0));
    EXPECT_EQ(copy->GetLayerBoundaries(), layer->GetLayerBoundaries());
    // Different addresses with equal contents show a deep copy of the vertices.
    EXPECT_NE(copy->GetLayerBoundaryVertices(), layer->GetLayerBoundaryVertices());
    EXPECT_EQ(copy->GetLayerBoundaryVertices()[2], layer->GetLayerBoundaryVertices()[2]);
    EXPECT_EQ(copy->GetDrawOrder(), layer->GetDrawOrder());
    // The selection mask is the one thing set above that a copy does not receive.
    EXPECT_FALSE(copy->GetSelectionMask(false));

    // With two sub-layers the labels are 1 or 2, so 77 cannot equal the old value by chance and a
    // shared label buffer would show up.
    const unsigned char before = layer->GetMultiLabelImage().GetRow(1)[1].v;
    copy->GetMultiLabelImage().GetRow(1)[1].v = 77;
    EXPECT_EQ(layer->GetMultiLabelImage().GetRow(1)[1].v, before);
}

// The picture's texture lives while any holder of the picture lives and is gone once the
// last one is: the layer, a sub-layer that shows the picture, a copy of the layer.
TEST_F(LayerTest, ThePictureTextureGoesWithItsLastHolderInAnyOrder)
{
    enum Holder
    {
        kLayer,
        kSubLayer,
        kCopy
    };
    struct Case
    {
        const char* what;
        std::vector<Holder> releaseOrder; // who is let go of, in this order
    } cases[] = {
        {"the layer alone", {kLayer}},
        {"a sub-layer kept by an undo record, the layer first", {kLayer, kSubLayer}},
        {"a sub-layer kept by an undo record, the sub-layer first", {kSubLayer, kLayer}},
        {"a copy, the source first", {kLayer, kCopy}},
        {"a copy, the copy first", {kCopy, kLayer}},
    };
    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    // Textures are looked up by the request key of their image file; an id of 0 means there is
    // none under that key.
    auto present = [&](const tstring& key) { return shared->GetTextureID(key) != 0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass ends by releasing the document, so later passes need a new one.
        if (!m_doc) {
            m_doc = new LenticularImage();
            m_doc->AddRef();
            m_doc->SetDimensions(10, 8, 2);
            m_doc->SetNumberOfViews(12);
        }
        // Counted before the picture exists, so the comparison at the end of the pass also notices
        // a texture left under a key not tracked here.
        const size_t baseline = shared->GetTextureCount();
        auto picture = MakeImage(6, 4, ImageModel::ms_RGB, Grey(40), 4);
        GraphicalObject2DTo3D* layer = Add({picture.get()}, {VxRect<long>(0, 0, 6, 4)});
        ASSERT_NE(layer, nullptr);
        // The precondition of the sub-layer cases: the sub-layer and the layer hold the same image
        // file, hence the same texture.
        ASSERT_EQ(layer->GetDepthObject(0)->GetTexture(), layer->GetImageFile());
        std::map<Holder, GraphicalObject*> held{{kLayer, layer}};
        // This extra reference keeps the layer alive after the document has let go of it.
        held[kLayer]->AddRef();
        const bool keepsSubLayer = std::count(c.releaseOrder.begin(), c.releaseOrder.end(),
                                              kSubLayer) != 0;
        if (keepsSubLayer) {
            held[kSubLayer] = layer->GetDepthObject(0);
            held[kSubLayer]->AddRef();
        }
        // Layer and sub-layer share one key. With the order layer, sub-layer, that key must still
        // be present after the first release and gone after the second.
        std::map<Holder, tstring> keys{{kLayer, layer->GetImageFile()->GetRequestKey()},
                                       {kSubLayer, layer->GetImageFile()->GetRequestKey()}};
        if (std::count(c.releaseOrder.begin(), c.releaseOrder.end(), kCopy) != 0) {
            auto* copy = static_cast<GraphicalObject2DTo3D*>(layer->Create());
            copy->AddRef();
            layer->CopyMembersTo(copy);
            held[kCopy] = copy;
            keys[kCopy] = copy->GetImageFile()->GetRequestKey();
            // A copy has an image file of its own, so its texture is tracked under its own key and
            // lives independently of the source's.
            EXPECT_NE(keys[kCopy], keys[kLayer]);
        }
        // The document lets go of everything it held; only the holders above remain.
        m_doc->Release();
        m_doc = nullptr;
        for (size_t i = 0; i < c.releaseOrder.size(); ++i) {
            EXPECT_TRUE(present(keys[c.releaseOrder[i]])) << i;
            held[c.releaseOrder[i]]->Release();
            // What is still held keeps its picture.
            for (size_t j = i + 1; j < c.releaseOrder.size(); ++j)
                EXPECT_TRUE(present(keys[c.releaseOrder[j]])) << i << " " << j;
        }
        for (const auto& [holder, key] : keys)
            EXPECT_FALSE(present(key)) << holder;
        EXPECT_EQ(shared->GetTextureCount(), baseline);
    }
}

class LayerWorkingFileTest : public LayerTest
{
protected:
    // Saves the image as a TIFF below the test's root directory and returns the location, standing
    // in for a file an external editor has written.
    FileLocation Write(const VxImage& image, const char* name)
    {
        const FileLocation file = settingstest::Loc(m_root / name);
        ImageFileWriterTiff writer(file);
        writer.WriteImage(&image);
        return file;
    }
};

TEST_F(LayerWorkingFileTest, PictureWithTransparencyOrOfAnotherSizeIsRefused)
{
    auto picture = MakeImage(6, 4, ImageModel::ms_RGB, Grey(40), 4);
    GraphicalObject2DTo3D* layer = Add({picture.get()}, {VxRect<long>(0, 0, 6, 4)});
    // Kept to show later that a refusal leaves the very same image file object in place, not
    // merely an equal one.
    const auto file = layer->GetImageFile();
    const std::vector<int> order = layer->GetDrawOrder();

    // The size matches the layer's picture, so the alpha channel is the sole reason for refusal.
    auto transparent = MakeImage(6, 4, ImageModel::ms_RGBA, [](int, int) {
        return std::vector<unsigned char>{1, 1, 1, 128};
    });
    // One picture is a column too wide and the other a row too short, so both dimensions and both
    // directions of mismatch are tried.
    auto larger = MakeImage(7, 4, ImageModel::ms_RGB, Grey(200));
    auto smaller = MakeImage(6, 3, ImageModel::ms_RGB, Grey(200));
    const std::vector<std::pair<const char*, VxImage*>> refused = {{"alpha.tif", transparent.get()},
                                                                   {"wider.tif", larger.get()},
                                                                   {"short.tif", smaller.get()}};
    for (const auto& [name, image] : refused) {
        SCOPED_TRACE(name);
        // Emptied on each pass so that the count of 1 below belongs to this file alone.
        m_alerts.clear();
        layer->UpdateWorkingFile(Write(*image, name));
        ASSERT_EQ(m_alerts.size(), 1u);
        if (image == transparent.get()) {
            EXPECT_EQ(m_alerts[0], L"You should not add transparency to a 2D-to-3D model.");
        }
        EXPECT_EQ(layer->GetImageFile(), file);
        // Pixel (5, 3) is the last one of the 6 x 4 picture; 40 is the original grey, while both
        // wrongly sized files hold 200.
        EXPECT_EQ(file->GetConstRef()->GetPixel(5, 3)[0], 40);
        EXPECT_EQ(layer->GetOrigPixelSize().width, 6);
        EXPECT_EQ(layer->GetOrigPixelSize().height, 4);
        EXPECT_EQ(layer->GetMultiLabelImage().GetWidth(), 6);
        EXPECT_EQ(layer->GetDrawOrder(), order);
    }

    // The counterpart: an opaque picture of the right size is accepted without an alert, and the
    // layer's pixels change from 40 to 200.
    m_alerts.clear();
    auto edited = MakeImage(6, 4, ImageModel::ms_RGB, Grey(200));
    layer->UpdateWorkingFile(Write(*edited, "edited.tif"));
    EXPECT_TRUE(m_alerts.empty());
    EXPECT_EQ(layer->GetImageFile()->GetConstRef()->GetPixel(5, 3)[0], 200);
    // The labels survive the new pixels: the one sub-layer still covers the last pixel with label
    // 1.
    EXPECT_EQ(layer->GetMultiLabelImage().GetRow(3)[5].v, 1);
    EXPECT_EQ(layer->GetWorkingFiles().GetNumOfFiles(), 0u);
}

} // namespace
