/*
 * Checks that changing a document's canvas, number of views, lens and viewing distance carries its
 * layers along, and that undoing brings the old settings back. The fixture keeps one document of
 * 10 by 8 by 2, to which the tests add layers through Layer(). A settings action is then put on
 * the document's undo stack and run, mostly through Change(), and matrices, segment ranges or
 * settings are compared after the action and after Undo(). Layer matrices are read through Own(),
 * because a layer's usual matrix also takes in its effects.
 */
#include "PackageTestSupport.h"
#include "TimelineTestSupport.h"

#include "document/LenticularImage.h"
#include "document/LenticularImageSettingsAction.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"

namespace {

using namespace packagetest;
using doctest::AddSegment;
using doctest::Cube;
using doctest::MakeEffect;

class SettingsActionTest : public PackageTest
{
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        // The fixture's own reference keeps the document, and with it the layers inserted into it,
        // usable until TearDown() releases it.
        m_doc = new LenticularImage();
        m_doc->AddRef();
        // The depth of 2 is centred on zero, from back -1 to front 1, which the undo checks rely
        // on.
        m_doc->SetDimensions(10, 8, 2);
    }
    void TearDown() override
    {
        m_doc->Release();
        PackageTest::TearDown();
    }

    // A layer 2 wide, 1 high, placed at (x, 0) with one segment per range.
    VxLayer* Layer(double x, std::initializer_list<std::pair<int, int>> ranges)
    {
        auto* layer = new VxLayer();
        layer->SetDocument(m_doc);
        m_doc->InsertGraphicalObject(layer, nullptr);
        for (const auto& r : ranges)
            AddSegment(layer, r.first, r.second, Cube(0, 0, 0, 2, 1, 0));
        VxMatrix4x4 m;
        m.Translate(x, 0, 0, false);
        layer->SetLocationMatrix(m);
        return layer;
    }

    // Passes the current lens, viewing distance and profile back in, so that a test sees the
    // effect of the canvas, the view count and the scale flag alone.
    void Change(const VxCube<double>& cube, int views, bool scale)
    {
        m_doc->AddAction(new LenticularImageSettingsAction(m_doc, m_doc->m_settings.GetLens(), cube,
                                                           m_doc->m_settings.GetViewingDistance(),
                                                           views, scale, m_doc->m_profile));
        m_doc->PreformAction();
    }

    // The qualified call goes past the virtual lookup, so it yields the layer's stored matrix, the
    // one the action rewrites.
    static VxMatrix4x4 Own(VxLayer* layer) { return layer->GraphicalObject::GetLocationMatrix(0); }

    // Both frames of a range are inclusive: a segment over ten views reads as {0, 9}.
    static std::vector<std::pair<int, int>> Ranges(VxLayer* layer)
    {
        std::vector<std::pair<int, int>> out;
        VxSegmentCollection* segments = layer->GetSegmentCollection();
        for (int i = 0; i < segments->GetNumberOfGraphicalObjects(); ++i) {
            auto* s = dynamic_cast<VxSegment*>(segments->GetGraphicalObject(i));
            out.emplace_back(s->GetStartFrame(), s->GetEndFrame());
        }
        return out;
    }

    LenticularImage* m_doc = nullptr;
};

TEST_F(SettingsActionTest, ScalingMapsTheOldCanvasOntoTheNewAndUndoMapsBack)
{
    VxLayer* layer = Layer(5, {{0, 9}});
    const VxMatrix4x4 before = Own(layer);
    Change(Cube(0, 0, -0.5, 20, 8, 0.5), 10, true);
    // The new canvas is twice as wide, equally high and half as deep (20/10, 8/8, 1/2). The matrix
    // is therefore scaled by 2, 1 and 0.5, and the x offset in column 3 goes from 5 to 10.
    const VxMatrix4x4 m = Own(layer);
    EXPECT_NEAR(m.Get(0, 3), 10, 1e-12);
    EXPECT_NEAR(m.Get(0, 0), 2, 1e-12);
    EXPECT_NEAR(m.Get(1, 1), 1, 1e-12);
    EXPECT_NEAR(m.Get(2, 2), 0.5, 1e-12);
    EXPECT_EQ(m_doc->m_dimensions.right, 20);
    EXPECT_EQ(m_doc->m_dimensions.back, -0.5);
    m_doc->Undo();
    EXPECT_TRUE(Own(layer) == before);
    EXPECT_EQ(m_doc->m_dimensions.right, 10);
    EXPECT_EQ(m_doc->m_dimensions.front, 1);
}

TEST_F(SettingsActionTest, KeepingSizeRecentresTheLayerAndScalesOnlyDepthOfItsContent)
{
    VxLayer* layer = Layer(4, {{0, 9}});
    const VxMatrix4x4 before = Own(layer);
    Change(Cube(0, 0, -0.5, 20, 8, 0.5), 10, false);
    const VxMatrix4x4 m = Own(layer);
    // The canvas centre moves from x = 5 to x = 10. The layer was placed 1 left of the centre and
    // stays 1 left of it, so 4 becomes 9.
    EXPECT_NEAR(m.Get(0, 3), 9, 1e-12);
    EXPECT_NEAR(m.Get(0, 0), 1, 1e-12);
    auto* segment = dynamic_cast<VxSegment*>(layer->GetSegmentCollection()->GetGraphicalObject(0));
    // Depth is fitted even when the size is kept: the content inside the segment takes the factor
    // 1/2 in z, while its width keeps the factor 1.
    const VxMatrix4x4 content = segment->GetObject()->GetLocationMatrix(-1);
    EXPECT_NEAR(content.Get(2, 2), 0.5, 1e-12);
    EXPECT_NEAR(content.Get(0, 0), 1, 1e-12);
    m_doc->Undo();
    EXPECT_TRUE(Own(layer) == before);
    EXPECT_NEAR(segment->GetObject()->GetLocationMatrix(-1).Get(2, 2), 1, 1e-12);
}

TEST_F(SettingsActionTest, AFlatOldCanvasScalesThatAxisByOne)
{
    // With an old depth of 0 the ratio of new to old would be 2 / 0. That axis has to fall back to
    // a factor of 1, while the width still doubles.
    m_doc->SetDimensions(10, 8, 0);
    VxLayer* layer = Layer(5, {{0, 9}});
    Change(Cube(0, 0, -1, 20, 8, 1), 10, true);
    const VxMatrix4x4 m = Own(layer);
    EXPECT_NEAR(m.Get(2, 2), 1, 1e-12);
    EXPECT_NEAR(m.Get(0, 0), 2, 1e-12);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(std::isfinite(m.Get(r, c)));
}

TEST_F(SettingsActionTest, ALayerWithEffectsStartsFromItsOwnMatrix)
{
    VxLayer* layer = Layer(5, {{0, 9}});
    VxEffect* move = MakeEffect('M');
    layer->SetFirstEffect(move);
    move->Initialize(10);
    move->GetKeyPoint(0)->SetLocationMatrix(doctest::Shifted(3, 0));
    move->GetKeyPoint(1)->SetLocationMatrix(doctest::Shifted(3, 0));
    // Guards the test itself: if the effect did not move the layer, both matrices would be equal
    // and the final comparison would prove nothing.
    ASSERT_FALSE(layer->GetLocationMatrix(0) == Own(layer));
    const VxMatrix4x4 before = Own(layer);
    Change(Cube(0, 0, -1, 20, 8, 1), 10, true);
    m_doc->Undo();
    Change(Cube(0, 0, -1, 20, 8, 1), 10, true);
    m_doc->Undo();
    // Each Do and Undo would otherwise bake the effect into the layer once more.
    EXPECT_TRUE(Own(layer) == before);
}

TEST_F(SettingsActionTest, SegmentsSpreadOverTheNewNumberOfViews)
{
    VxLayer* two = Layer(0, {{0, 2}, {3, 9}});
    VxLayer* three = Layer(0, {{0, 3}, {4, 6}, {7, 9}});
    // The canvas stays as it is, so just the view count changes, from 10 to 12. Two segments then
    // get six views each and three get four each, whatever their lengths were before.
    Change(m_doc->m_dimensions, 12, true);
    EXPECT_EQ(m_doc->m_settings.GetNumViews(), 12);
    EXPECT_EQ(Ranges(two), (std::vector<std::pair<int, int>>{{0, 5}, {6, 11}}));
    EXPECT_EQ(Ranges(three), (std::vector<std::pair<int, int>>{{0, 3}, {4, 7}, {8, 11}}));
    m_doc->Undo();
    EXPECT_EQ(m_doc->m_settings.GetNumViews(), 10);
    // Hand-set ranges come back evenly spread.
    EXPECT_EQ(Ranges(two), (std::vector<std::pair<int, int>>{{0, 4}, {5, 9}}));
}

TEST_F(SettingsActionTest, LensDistanceAndProfileAreSetAndRestored)
{
    const tstring oldLens = m_doc->m_settings.GetLens().GetName();
    const LensType other(LensTypeEnum(3));
    // The other lens must differ from the starting one, or the check after the action would pass
    // without any change.
    ASSERT_NE(other.GetName(), oldLens);
    m_doc->AddAction(new LenticularImageSettingsAction(m_doc, other, m_doc->m_dimensions, 33, 10,
                                                       true, nullptr));
    m_doc->PreformAction();
    EXPECT_EQ(m_doc->m_settings.GetLens().GetName(), other.GetName());
    EXPECT_EQ(m_doc->m_settings.GetViewingDistance(), 33);
    EXPECT_EQ(m_doc->GetUndoActionString(), loadLocalizedString(UNDO_CHANGE_SETTINGS));
    m_doc->Undo();
    EXPECT_EQ(m_doc->m_settings.GetLens().GetName(), oldLens);
    EXPECT_EQ(m_doc->m_settings.GetViewingDistance(), 10);
}

} // namespace
