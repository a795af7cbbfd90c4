// Pixel and depth undo records applied to a 2D-to-3D layer's own sub-layers: undo, redo and
// undo again leave every bit as it was, and a record that no longer fits changes nothing.

#include "test_layer_support.h"

#include <cstring>
#include <limits>
#include <random>

namespace {

using namespace layertest;
using VxSerialization::VxImageFilePtr;

// Holds the source images as members because the helper passes bare pointers to them. As members
// they live until the fixture is destroyed, not just until the helper returns.
class LayerUndoTest : public LayerTest
{
protected:
    // Builds a 9 x 7 picture with a 5 x 7 part over columns 2 to 6. Call it once per test: a
    // second call would replace, and so destroy, the images already passed on.
    GraphicalObject2DTo3D* OneLayerSubLayer()
    {
        m_picture = MakeImage(
            9, 7, ImageModel::ms_RGB,
            [](int x, int y) {
                // Red is the column and green the row, so no two pixels are alike and a change put
                // in the wrong place would show.
                return std::vector<unsigned char>{static_cast<unsigned char>(x),
                                                  static_cast<unsigned char>(y), 3};
            },
            4);
        m_part = MakeImage(5, 7, ImageModel::ms_RGBA, [](int x, int y) {
            // The alpha peaks at 50 * 4 + 6 = 206, so it fits a byte without wrapping and differs
            // at every pixel of the part.
            return std::vector<unsigned char>{9, 8, 7, static_cast<unsigned char>(50 * x + y)};
        });
        return Add({m_picture.get(), m_part.get()},
                   {VxRect<long>(0, 0, 9, 7), VxRect<long>(2, 0, 7, 7)});
    }

    std::unique_ptr<VxImage> m_picture;
    std::unique_ptr<VxImage> m_part;
};

std::vector<unsigned char> Bytes(const VxImage& image)
{
    std::vector<unsigned char> out;
    // Counts only the samples, 27 bytes for nine RGB pixels, so anything stored between one row
    // and the next stays out of the comparison.
    const size_t row = static_cast<size_t>(image.GetWidth()) * image.GetSamplesPerPixel();
    for (int y = 0; y < image.GetHeight(); ++y)
        out.insert(out.end(), image.GetRow(y), image.GetRow(y) + row);
    return out;
}

std::vector<uint32_t> Bits(const SurfaceObject::DepthMap& map)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < map.GetHeight(); ++y)
        for (int x = 0; x < map.GetWidth(); ++x) {
            uint32_t bits;
            // Depths are compared as raw bits because float equality calls -0 and 0 equal and a
            // NaN unequal even to itself.
            std::memcpy(&bits, &map.GetRow(y)[x].v, sizeof bits);
            out.push_back(bits);
        }
    return out;
}

TEST_F(LayerUndoTest, AlphaAndTextureRecordsUndoAndRedoBitExact)
{
    GraphicalObject2DTo3D* layer = OneLayerSubLayer();
    DepthObject* object = layer->GetDepthObject(0);
    std::mt19937 random(7u);
    for (const bool alpha : {true, false}) {
        SCOPED_TRACE(alpha);
        // Fetches the image anew at each call, so every check sees the object's present state
        // rather than a pointer taken before the action ran.
        auto current = [&] {
            return alpha ? Bytes(*object->GetAlpha().GetConstRef())
                         : Bytes(*object->GetTexture()->GetConstRef());
        };
        const std::vector<unsigned char> before = current();
        const ImageModel model = alpha ? ImageModel::ms_GRAY : ImageModel::ms_RGB;
        VxImage diff(VxSize<long>(4, 3), model, 0);
        // The forced low bit keeps every difference byte from being zero, so each sample in the
        // record carries a change. The fixed seed makes failures repeatable.
        for (int y = 0; y < 3; ++y)
            for (int i = 0; i < 4 * diff.GetSamplesPerPixel(); ++i)
                diff.GetRow(y)[i] = static_cast<unsigned char>(random() | 1);
        VxImageFilePtr stored;
        stored.SetImageInfo(&diff, FileLocation(), 0, 0, VxSize<double>(72, 72), -1, 0);
        // At (5, 4) the 4 x 3 record covers columns 5 to 8 and rows 4 to 6, ending exactly in the
        // picture's last corner: the furthest position that still fits.
        ChangeImageAction action(layer->GetImageUndoTarget(object), stored, VxPoint<long>(5, 4),
                                 m_doc, alpha);
        action.Do();
        const std::vector<unsigned char> after = current();
        EXPECT_NE(after, before);
        action.Undo();
        EXPECT_EQ(current(), before);
        // Redo is a second Do on the same action, so the record has to survive an undo unchanged.
        action.Do();
        EXPECT_EQ(current(), after);
        action.Undo();
        EXPECT_EQ(current(), before);
    }
}

TEST_F(LayerUndoTest, DepthRecordKeepsNegativeZeroAndNaNPatterns)
{
    GraphicalObject2DTo3D* layer = OneLayerSubLayer();
    DepthObject* object = layer->GetDepthObject(0);
    SurfaceObject& surface = object->GetSurface();
    const auto before = Bits(*surface.GetDepthMap(true));

    // The change: -0, a signalling NaN with a payload, and an ordinary depth.
    SurfaceObject::DepthMap diff(3, 1, 1);
    const float values[3] = {-0.0f, std::numeric_limits<float>::signaling_NaN(), 0.625f};
    for (int x = 0; x < 3; ++x) {
        uint32_t a, b;
        // Copied as bytes, since handling a signalling NaN as a float may turn it into a quiet
        // one.
        std::memcpy(&a, &values[x], sizeof a);
        std::memcpy(&b, &surface.GetDepthMap(true)->GetRow(2)[x + 1].v, sizeof b);
        // The record holds the XOR of wanted and present bits, so applying it once gives the
        // wanted value and applying it again restores the old one. The map is read at row 2 from
        // column 1 to match the rectangle given to the action.
        a ^= b;
        // Flipping bits in the difference flips the same bits in the result, so this alters the
        // NaN's payload without touching the others.
        if (x == 1)
            a ^= 0x5u; // payload bits
        std::memcpy(&diff.GetRow(0)[x].v, &a, sizeof a);
    }
    ChangeDepthAction action(layer->GetDepthUndoTarget(object), diff, VxRect<long>(1, 2, 4, 3),
                             m_doc);
    action.Do();
    const auto after = Bits(*surface.GetDepthMap(true));
    // Row 2, column 1 of a map 9 wide, index 19: only the sign bit set, which is -0. Adding a
    // float difference instead of XORing bits could lose it.
    EXPECT_EQ(after[2 * 9 + 1], 0x80000000u);
    EXPECT_NE(after, before);
    action.Undo();
    EXPECT_EQ(Bits(*surface.GetDepthMap(true)), before);
    action.Do();
    EXPECT_EQ(Bits(*surface.GetDepthMap(true)), after);
    action.Undo();
    EXPECT_EQ(Bits(*surface.GetDepthMap(true)), before);
}

TEST_F(LayerUndoTest, RecordsThatNoLongerFitChangeNothing)
{
    GraphicalObject2DTo3D* layer = OneLayerSubLayer();
    DepthObject* object = layer->GetDepthObject(0);
    const auto alphaBefore = Bytes(*object->GetAlpha().GetConstRef());
    const auto depthBefore = Bits(*object->GetSurface().GetDepthMap(true));

    VxImage diff(VxSize<long>(4, 4), ImageModel::ms_GRAY, 0);
    diff.Clear(0xff);
    VxImageFilePtr stored;
    stored.SetImageInfo(&diff, FileLocation(), 0, 0, VxSize<double>(72, 72), -1, 0);
    // Made for a larger picture: reaches one row and two columns past this one.
    ChangeImageAction image(layer->GetImageUndoTarget(object), stored, VxPoint<long>(7, 4), m_doc,
                            true);
    SurfaceObject::DepthMap depthDiff(4, 4, 1);
    depthDiff.Fill(IntensityPix<float>{1.0f});
    // The rectangle ends at column 10 and row 8, exclusive, one past the 9 x 7 map each way.
    ChangeDepthAction depth(layer->GetDepthUndoTarget(object), depthDiff, VxRect<long>(6, 4, 10, 8),
                            m_doc);
    for (Action* action : {static_cast<Action*>(&image), static_cast<Action*>(&depth)}) {
        try {
            action->Do();
            // Does not end the test, so the second action and the checks after the loop still run.
            ADD_FAILURE() << "applied";
        } catch (VxException& e) {
            EXPECT_EQ(e.GetMessageId(), LOGICAL_ERROR);
        }
    }
    // The overlap counts too: columns 7 and 8 of rows 4 to 6 would have fitted, yet must be
    // untouched. The bounds therefore have to be checked before the first write.
    EXPECT_EQ(Bytes(*object->GetAlpha().GetConstRef()), alphaBefore);
    EXPECT_EQ(Bits(*object->GetSurface().GetDepthMap(true)), depthBefore);
}

} // namespace
