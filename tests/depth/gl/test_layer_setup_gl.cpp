// A 2D-to-3D layer made from flat and layered pictures: how the picture is split into the
// stored picture and the first sub-layers' alphas and textures, what is derived from it, and
// the undoable creation of further sub-layers.

#include "test_layer_support.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "depth/PictureHandOver.h"
#include "document/LenticularImage.h"
#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"
#include "image/VxBaseImageIO.h"
#include "image/VxImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace layertest;

// Flat pictures: what is stored as the picture, and the one sub-layer's alpha.
struct FlatCase
{
    const char* name;
    ImageModel model;
    // Returns the samples in the order of the model, so for an alpha-first model the first value
    // is the alpha.
    PixelFn pixel;
    std::vector<unsigned char> storedColour; // at (1, 2)
    unsigned char alpha;                     // at (1, 2)
};

TEST_F(LayerTest, FlatPictureSplitsIntoStoredPictureAndOneSubLayer)
{
    // The same colours with the alpha stored in front, and with colours already multiplied by the
    // alpha: the split has to undo both.
    const ImageModel argb(ImageModel::kRGB, ImageModel::kAlphaFirst);
    const ImageModel premultiplied(ImageModel::kRGB, ImageModel::kPremultipliedLast);
    const std::vector<FlatCase> cases = {
        {"plain",
         ImageModel::ms_RGB,
         [](int, int) {
             return std::vector<unsigned char>{10, 20, 30};
         },
         {10, 20, 30},
         255},
        {"straight",
         ImageModel::ms_RGBA,
         [](int x, int y) {
             // At the probed pixel (1, 2) the alpha is 1 * 10 + 2 = 12. As it changes with x and
             // y, swapped coordinates would give 21.
             return std::vector<unsigned char>{10, 20, 30, static_cast<unsigned char>(x * 10 + y)};
         },
         {10, 20, 30},
         12},
        {"premultiplied",
         premultiplied,
         [](int, int) {
             // The stored colour has the alpha divided out: 50 * 255 / 128 is about 99.6, so 100,
             // and 25 * 255 / 128 is about 49.8, so 50.
             return std::vector<unsigned char>{50, 25, 0, 128};
         },
         {100, 50, 0},
         128},
        {"alpha first",
         argb,
         [](int x, int y) {
             // Alpha sits in sample 0 here. A split that took the last sample would read 30 as the
             // alpha instead of 12.
             return std::vector<unsigned char>{static_cast<unsigned char>(x * 10 + y), 10, 20, 30};
         },
         {10, 20, 30},
         12},
    };
    for (const FlatCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = MakeImage(6, 4, c.model, c.pixel, 4);
        GraphicalObject2DTo3D* layer = Add({picture.get()}, {VxRect<long>(0, 0, 6, 4)});
        ASSERT_EQ(layer->GetNumberOfGraphicalObjects(), 1);

        boost::shared_ptr<const VxImage> stored = layer->GetImageFile()->GetConstRef();
        ASSERT_TRUE(stored);
        // The stored picture is plain colour: the transparency has moved to the sub-layer's alpha,
        // and three samples per pixel remain.
        EXPECT_FALSE(stored->GetModel().HasExtraByte());
        EXPECT_EQ(stored->GetSamplesPerPixel(), 3);
        // A difference of 1 is allowed for the rounding when premultiplied colours are divided by
        // their alpha.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(stored->GetPixel(1, 2)[i], c.storedColour[i], 1) << i;
        EXPECT_EQ(*Alpha(layer, 0)->GetPixel(1, 2), c.alpha);
        EXPECT_EQ(Alpha(layer, 0)->GetBorder(), 4);
        // Column -1 lies in the border, which is real memory around the image and would otherwise
        // hold leftovers.
        EXPECT_EQ(*Alpha(layer, 0)->GetPixel(-1, 0), 0) << "the alpha's border is cleared";
        // The sub-layer shows the layer's own picture rather than a copy of it.
        EXPECT_EQ(layer->GetDepthObject(0)->GetTexture(), layer->GetImageFile());
        // A label is the sub-layer's index plus one, so a lone sub-layer gives 1 throughout, even
        // where its alpha is low.
        ExpectLabels(layer, [](int, int) { return std::vector<unsigned char>{1}; });
        EXPECT_EQ(layer->GetDrawOrder(), std::vector<int>{0});
        // One sub-layer is not enough; the layered picture further down, with two, gives true.
        EXPECT_FALSE(layer->CanAlgoBeActivated());

        EXPECT_EQ(layer->GetOrigPixelSize().width, 6);
        EXPECT_EQ(layer->GetImageModel().GetColorSpace(), ImageModel::kRGB);
        // Printed size in inches, and the sub-layers' depth -1..1 onto the document's depth.
        const VxMatrix4x4 m = layer->GetLocationMatrix(-1);
        // 6 pixels at 100 per inch and 4 pixels at 50 per inch. The two resolutions differ, so
        // mixing up the axes would be noticed.
        EXPECT_DOUBLE_EQ(m.Get(0, 0), 6.0 / 100);
        EXPECT_DOUBLE_EQ(m.Get(1, 1), 4.0 / 50);
        // The range -1..1 is 2 deep, so a scale of 1.0 fits it to a document depth of 2.
        EXPECT_DOUBLE_EQ(m.Get(2, 2), 1.0);
        EXPECT_EQ(layer->GetScribbleExpanderPyramid(), &layer->GetPyramid());
    }
}

TEST_F(LayerTest, CmykPictureKeepsItsModelAndBuildsThePyramidFromRgb)
{
    auto picture = MakeImage(
        8, 6, ImageModel::ms_CMYK,
        [](int, int) {
            return std::vector<unsigned char>{0, 255, 255, 0};
        },
        4);
    GraphicalObject2DTo3D* layer = Add({picture.get()}, {VxRect<long>(0, 0, 8, 6)});
    // The layer still reports the colour space it was given, although the pyramid works on RGB
    // values.
    EXPECT_EQ(layer->GetImageModel().GetColorSpace(), ImageModel::kCMYK);
    // Level 0 has the picture's full size; its pixels are signed shorts, not bytes.
    const auto& level0 = layer->GetPyramid().GetLevel(0);
    ASSERT_EQ(level0.GetWidth(), 8);
    ASSERT_EQ(level0.GetHeight(), 6);
    // No cyan, full magenta and yellow: red.
    const RgbPix<short> p = level0.GetRow(3)[4];
    // Compared by a margin and not by exact values, because the numbers depend on how CMYK is
    // converted.
    EXPECT_GT(p.r, p.g + 100);
    EXPECT_GT(p.r, p.b + 100);
}

// The timeline layer that holds an object, through its segment and any effects.
VxLayer* TimelineLayerOf(GraphicalObject* object)
{
    // The walk starts at the object itself, so a timeline layer yields itself; an object outside a
    // timeline layer yields null.
    for (GraphicalObject* up = object; up; up = up->GetContainer())
        if (auto* layer = dynamic_cast<VxLayer*>(up))
            return layer;
    return nullptr;
}

// Walks up the containers. An object counts as being under itself, and a null object or a null
// ancestor gives false.
bool Under(GraphicalObject* object, GraphicalObject* ancestor)
{
    for (GraphicalObject* up = object; up; up = up->GetContainer())
        if (up == ancestor)
            return true;
    return false;
}

TEST_F(LayerTest, ResolutionsSkipAHiddenLayerAndModelsReachEveryLayerThroughItsEffects)
{
    auto rgb = MakeImage(8, 6, ImageModel::ms_RGB, [](int, int) {
        return std::vector<unsigned char>{200, 10, 10};
    });
    // A different colour space from the shown layer's, so the models collected below can be
    // matched to the right layer.
    auto cmyk = MakeImage(
        8, 6, ImageModel::ms_CMYK,
        [](int, int) {
            return std::vector<unsigned char>{0, 9, 9, 0};
        },
        4);
    GraphicalObject2DTo3D* shown = Add({rgb.get()}, {VxRect<long>(0, 0, 8, 6)});
    GraphicalObject2DTo3D* hidden = Add({cmyk.get()}, {VxRect<long>(0, 0, 8, 6)});
    ASSERT_TRUE(shown && hidden);
    VxLayer* shownLayer = TimelineLayerOf(shown);
    VxLayer* hiddenLayer = TimelineLayerOf(hidden);
    ASSERT_TRUE(shownLayer && hiddenLayer);
    // Effects stand between a layer and its segments.
    for (VxEffect* effect : {static_cast<VxEffect*>(new VxTranslationEffect()),
                             static_cast<VxEffect*>(new VxZoomEffect())}) {
        // 12 is also the last frame of a new sub-layer's segment, so the effect covers the same
        // range of views.
        effect->Initialize(12);
        shownLayer->SetFirstEffect(effect);
    }
    // The hidden layer gets an effect as well, so its model too has to be found through one.
    auto* move = new VxTranslationEffect();
    move->Initialize(12);
    hiddenLayer->SetFirstEffect(move);
    hiddenLayer->m_visible = false;

    std::vector<std::pair<VxSize<double>, GraphicalObject*>> resolutions;
    // Fills the list with pairs of a resolution and the object it belongs to.
    m_doc->GetResolutions(resolutions, nullptr);
    bool shownFound = false;
    for (const auto& entry : resolutions) {
        shownFound |= entry.second == shown;
        // Tests the whole chain of containers, as an entry could belong to something inside the
        // hidden layer and not be that layer itself.
        EXPECT_FALSE(Under(entry.second, hiddenLayer));
    }
    // Without this check an empty list would pass, since the loop would have nothing to object to.
    EXPECT_TRUE(shownFound);

    // Models count whether shown or not.
    std::vector<std::pair<ImageModel, GraphicalObject*>> models;
    m_doc->GetImageModels(models);
    // An object missing from the list yields kNoSpace, which matches neither expectation below, so
    // a missing entry fails the test.
    const auto modelOf = [&models](GraphicalObject* object) {
        for (const auto& entry : models)
            if (entry.second == object)
                return entry.first.GetColorSpace();
        return ImageModel::kNoSpace;
    };
    EXPECT_EQ(modelOf(shown), ImageModel::kRGB);
    EXPECT_EQ(modelOf(hidden), ImageModel::kCMYK);
}

TEST_F(LayerTest, LayeredPictureMakesOneSubLayerPerLayerInReverseOrder)
{
    auto picture = MakeImage(
        10, 8, ImageModel::ms_RGB,
        [](int, int) {
            return std::vector<unsigned char>{1, 2, 3};
        },
        4);
    // Layer 1 covers the left half opaquely; layer 2 a 3 x 2 straight-alpha block.
    auto first = MakeImage(5, 8, ImageModel::ms_RGB, [](int, int) {
        return std::vector<unsigned char>{200, 0, 0};
    });
    // The first column has alpha 100 and the other two 255, so the position of the block inside
    // the sub-layer can be checked.
    auto second = MakeImage(3, 2, ImageModel::ms_RGBA, [](int x, int) {
        return std::vector<unsigned char>{0, 0, 200,
                                          static_cast<unsigned char>(x == 0 ? 100 : 255)};
    });
    // The lists run in parallel: image 0 with its rectangle is the picture, and the following ones
    // are the layers. Three images therefore give two sub-layers.
    GraphicalObject2DTo3D* layer =
        Add({picture.get(), first.get(), second.get()},
            {VxRect<long>(0, 0, 10, 8), VxRect<long>(0, 0, 5, 8), VxRect<long>(6, 5, 9, 7)});
    ASSERT_EQ(layer->GetNumberOfGraphicalObjects(), 2);
    EXPECT_TRUE(layer->CanAlgoBeActivated());

    // Sub-layer 0 comes from the last image.
    boost::shared_ptr<const VxImage> alpha0 = Alpha(layer, 0);
    boost::shared_ptr<const VxImage> texture0 = Texture(layer, 0);
    // (6, 5) is the block's own pixel (0, 0), with alpha 100, and (8, 6) is its last pixel (2, 1).
    // The rectangle ends before column 9 and row 7, so the three neighbours probed next are clear.
    EXPECT_EQ(*alpha0->GetPixel(6, 5), 100);
    EXPECT_EQ(*alpha0->GetPixel(8, 6), 255);
    EXPECT_EQ(*alpha0->GetPixel(5, 5), 0);
    EXPECT_EQ(*alpha0->GetPixel(9, 6), 0);
    EXPECT_EQ(*alpha0->GetPixel(7, 7), 0);
    EXPECT_EQ(texture0->GetPixel(7, 6)[2], 200);
    // Outside the block the texture holds 0, not the 3 of the picture behind it.
    EXPECT_EQ(texture0->GetPixel(2, 2)[2], 0);
    EXPECT_EQ(texture0->GetSamplesPerPixel(), 3);

    boost::shared_ptr<const VxImage> alpha1 = Alpha(layer, 1);
    // (4, 7) is the last pixel of the left half, and column 5 is the first one outside it.
    EXPECT_EQ(*alpha1->GetPixel(4, 7), 255);
    EXPECT_EQ(*alpha1->GetPixel(5, 0), 0);
    EXPECT_EQ(Texture(layer, 1)->GetPixel(4, 7)[0], 200);
    // A sub-layer made from a layer image has a texture of its own, unlike the one made from a
    // flat picture.
    EXPECT_NE(layer->GetDepthObject(1)->GetTexture(), layer->GetImageFile());

    // Every pixel labelled, each by 1..2.
    LabelImage& labels = layer->GetMultiLabelImage();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_TRUE(labels.GetRow(y)[x].v == 1 || labels.GetRow(y)[x].v == 2) << x << "," << y;
    // Sorted first, because what matters here is that both indices occur exactly once, not which
    // is drawn first.
    std::vector<int> order = layer->GetDrawOrder();
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
}

TEST_F(LayerTest, LayerRectangleIsClippedToPictureAndToItsImage)
{
    auto picture = MakeImage(
        10, 8, ImageModel::ms_RGB,
        [](int, int) {
            return std::vector<unsigned char>{1, 2, 3};
        },
        4);
    // Rectangles one pixel wider and taller than their images, and one reaching past the
    // picture: an image with no border would be read beyond its last row and column.
    auto inside = MakeImage(4, 3, ImageModel::ms_RGBA, [](int, int) {
        // The image is 4 x 3, but its rectangle (1, 1, 6, 5) measures 5 x 4.
        return std::vector<unsigned char>{9, 9, 9, 200};
    });
    // The image is 4 x 4 and its rectangle 5 x 5. Starting at (7, 5), it also leaves the 10 x 8
    // picture, so 3 x 3 pixels remain.
    auto past = MakeImage(4, 4, ImageModel::ms_RGB, [](int, int) {
        return std::vector<unsigned char>{7, 7, 7};
    });
    GraphicalObject2DTo3D* layer =
        Add({picture.get(), inside.get(), past.get()},
            {VxRect<long>(0, 0, 10, 8), VxRect<long>(1, 1, 6, 5), VxRect<long>(7, 5, 12, 10)});
    ASSERT_EQ(layer->GetNumberOfGraphicalObjects(), 2);

    // Sub-layers come in reverse order, so index 0 belongs to the last image.
    boost::shared_ptr<const VxImage> pastAlpha = Alpha(layer, 0);
    // The last pixel of the picture, which is pixel (2, 2) of the image; column 6 lies just left
    // of the rectangle.
    EXPECT_EQ(*pastAlpha->GetPixel(9, 7), 255);
    EXPECT_EQ(*pastAlpha->GetPixel(6, 7), 0);
    boost::shared_ptr<const VxImage> insideAlpha = Alpha(layer, 1);
    // Picture pixel (4, 3) is image pixel (3, 2), the image's last.
    EXPECT_EQ(*insideAlpha->GetPixel(4, 3), 200);
    EXPECT_EQ(*insideAlpha->GetPixel(5, 3), 0); // the rectangle's extra column
    EXPECT_EQ(*insideAlpha->GetPixel(4, 4), 0); // and its extra row
}

TEST_F(LayerTest, NewSubLayersAreRecordedOneActionEachAndSpanEveryView)
{
    auto picture = MakeImage(
        6, 4, ImageModel::ms_RGB,
        [](int, int) {
            return std::vector<unsigned char>{1, 2, 3};
        },
        4);
    GraphicalObject2DTo3D* layer = Add({picture.get()}, {VxRect<long>(0, 0, 6, 4)});
    ActionStack& stack = m_doc->GetActionStack();

    for (const bool select : {false, true}) {
        SCOPED_TRACE(select);
        const int before = stack.GetNumberOfActions();
        DepthObject* object = layer->CreateDepthObject(select, nullptr, nullptr);
        // Creating a sub-layer records two actions, and selecting it as the working one records a
        // third.
        EXPECT_EQ(stack.GetNumberOfActions() - before, select ? 3 : 2);
        auto* segment = dynamic_cast<VxSegment*>(object->GetContainer());
        ASSERT_NE(segment, nullptr);
        // The segment runs from frame 0 to 12 whatever view is current, so the new sub-layer is
        // there in all of them.
        EXPECT_EQ(segment->GetStartFrame(), 0);
        EXPECT_EQ(segment->GetEndFrame(), 12);
        // Without selection there is still no working sub-layer; with it, the new one takes that
        // role.
        EXPECT_EQ(layer->GetWorkingDepthObject(), select ? object : nullptr);
        // No image: transparent, showing the layer's picture.
        EXPECT_EQ(object->GetTexture(), layer->GetImageFile());
        EXPECT_EQ(*object->GetAlpha().GetConstRef()->GetPixel(0, 0), 0);
    }
    EXPECT_EQ(layer->GetNumberOfGraphicalObjects(), 3);
    // The second sub-layer was made with three actions, so three undos take back exactly that one:
    // of the three sub-layers two remain, the original and the unselected one.
    m_doc->Undo();
    m_doc->Undo();
    m_doc->Undo();
    EXPECT_EQ(layer->GetNumberOfGraphicalObjects(), 2);
}

TEST_F(LayerTest, NoSubLayerBeyondWhatAByteLabelCanName)
{
    auto picture = MakeImage(
        2, 2, ImageModel::ms_RGB,
        [](int, int) {
            return std::vector<unsigned char>{1, 2, 3};
        },
        4);
    GraphicalObject2DTo3D* layer = Add({picture.get()}, {VxRect<long>(0, 0, 2, 2)});
    // Labels are index plus one in a byte, and 255 sub-layers use up 1 to 255. One more would need
    // 256, which a byte wraps to 0.
    while (layer->GetNumberOfGraphicalObjects() < 255)
        layer->CreateDepthObject(false, nullptr, nullptr);
    // Remembered to show that the refused call leaves nothing on the undo stack, not even a part
    // of its actions.
    const int actions = m_doc->GetActionStack().GetNumberOfActions();
    try {
        layer->CreateDepthObject(true, nullptr, nullptr);
        ADD_FAILURE() << "a 256th sub-layer";
    } catch (VxException& e) {
        EXPECT_EQ(e.GetMessageId(), LOGICAL_ERROR);
    }
    EXPECT_EQ(layer->GetNumberOfGraphicalObjects(), 255);
    EXPECT_EQ(m_doc->GetActionStack().GetNumberOfActions(), actions);
    // Labelling still has to work with the full number of sub-layers, and no pixel may get label
    // 0.
    layer->UpdateMultiLabelImage(nullptr);
    EXPECT_GE(layer->GetMultiLabelImage().GetRow(0)[0].v, 1);
}

TEST_F(LayerTest, IncompleteLayeredPictureIsRefusedBeforeAnythingChanges)
{
    auto picture = MakeImage(
        6, 4, ImageModel::ms_RGB,
        [](int, int) {
            return std::vector<unsigned char>{1, 2, 3};
        },
        4);
    GraphicalObject2DTo3D* layer = Add({picture.get()}, {VxRect<long>(0, 0, 6, 4)});
    // Holding the image file lets the loop check that the object itself was not exchanged.
    const auto file = layer->GetImageFile();
    auto part = MakeImage(3, 3, ImageModel::ms_RGB, [](int, int) {
        return std::vector<unsigned char>{9, 9, 9};
    });
    const VxRect<long> whole(0, 0, 6, 4);
    // Images and rectangles belong together by index, and entry 0 is the picture. The cases break
    // this with a null image, a missing rectangle and empty lists.
    const struct
    {
        const char* name;
        std::vector<VxImage*> images;
        std::vector<VxRect<long>> rects;
    } cases[] = {
        {"a missing layer image", {picture.get(), nullptr}, {whole, whole}},
        {"a layer without its rectangle", {picture.get(), part.get()}, {whole}},
        {"no picture", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Called on a layer that already has a picture, so a check made too late would show as
            // a changed picture or sub-layer count.
            layer->SetImages(c.images, c.rects, VxSize<double>(72, 72), L"x.tif");
            ADD_FAILURE() << "set";
        } catch (VxException& e) {
            EXPECT_EQ(e.GetMessageId(), LOGICAL_ERROR);
        }
        EXPECT_EQ(layer->GetImageFile(), file);
        EXPECT_EQ(layer->GetNumberOfGraphicalObjects(), 1);
    }
}

TEST_F(LayerTest, OnlyAnOfferedPictureThatOwnsItsPixelsIsTakenOver)
{
    // The first two samples are the pixel's own coordinates, so a stored pixel tells where in the
    // source it came from.
    const PixelFn pixel = [](int x, int y) {
        return std::vector<unsigned char>{static_cast<unsigned char>(x),
                                          static_cast<unsigned char>(y), 7};
    };
    const struct
    {
        const char* name;
        bool offered;
        bool view;
        bool taken;
    } cases[] = {
        {"offered", true, false, true},
        {"not offered", false, false, false},
        {"offered, but borrowing its pixels", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = MakeImage(8, 6, ImageModel::ms_RGB, pixel, 4);
        // The view borrows the 6 x 4 pixels from (1, 1) to (7, 5) of its parent. It is declared
        // after the parent and so is destroyed first.
        std::optional<VxImage> view;
        if (c.view)
            view.emplace(*parent, VxRect<long>(1, 1, 7, 5));
        VxImage* picture = c.view ? &*view : parent.get();
        // The offer lasts as long as this object; it has to exist while Add runs, and the reset
        // afterwards ends it.
        std::optional<PictureHandOver> offer;
        if (c.offered)
            offer.emplace(picture);
        GraphicalObject2DTo3D* layer = Add({picture}, {VxRect<long>(0, 0, 6, 4)});
        offer.reset();
        EXPECT_FALSE(PictureHandOver::IsOffered(picture)) << "the offer ends with its scope";
        // A picture that was taken over is left empty, with width 0. Otherwise it keeps its width:
        // 6 for the view, 8 for the whole picture.
        EXPECT_EQ(picture->GetWidth(), c.taken ? 0 : c.view ? 6 : 8);
        boost::shared_ptr<const VxImage> stored = layer->GetImageFile()->GetConstRef();
        ASSERT_TRUE(stored);
        // In every case the layer's picture owns its pixels, so it does not depend on the caller's
        // image staying alive.
        EXPECT_TRUE(stored->OwnsBuffer());
        // The view starts at (1, 1), so its pixel (5, 3) is pixel (6, 4) of the parent and holds 6
        // and 4.
        const int dx = c.view ? 1 : 0;
        EXPECT_EQ(stored->GetPixel(5, 3)[0], 5 + dx);
        EXPECT_EQ(stored->GetPixel(5, 3)[1], 3 + dx);
    }
    // Asking about null is allowed and answers no.
    EXPECT_FALSE(PictureHandOver::IsOffered(nullptr));
}

TEST_F(LayerTest, SettingImagesAgainGivesTheLayerAPictureOfItsOwn)
{
    auto picture = MakeImage(
        6, 4, ImageModel::ms_RGB,
        [](int, int) {
            return std::vector<unsigned char>{1, 2, 3};
        },
        4);
    GraphicalObject2DTo3D* layer = Add({picture.get()}, {VxRect<long>(0, 0, 6, 4)});
    // Keeps a hold on the first picture's file so that it can be compared after the second call.
    const auto old = layer->GetImageFile();
    auto other = MakeImage(
        6, 4, ImageModel::ms_RGB,
        [](int, int) {
            return std::vector<unsigned char>{9, 9, 9};
        },
        4);
    layer->SetImages({other.get()}, {VxRect<long>(0, 0, 6, 4)}, VxSize<double>(72, 72), L"b.tif");
    // The second call installs a new image file and does not write into the old one, since others
    // may still show that.
    EXPECT_NE(layer->GetImageFile(), old);
    // The existing sub-layer is such a holder: it goes on showing the first picture, whose pixels
    // are still 1, while the layer's own now read 9.
    EXPECT_EQ(layer->GetDepthObject(0)->GetTexture(), old);
    EXPECT_EQ(old->GetConstRef()->GetPixel(0, 0)[0], 1);
    EXPECT_EQ(layer->GetImageFile()->GetConstRef()->GetPixel(0, 0)[0], 9);
}

} // namespace
