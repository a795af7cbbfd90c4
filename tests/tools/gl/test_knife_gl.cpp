// The knife: what a cut takes from the working sub-layer and gives to the target.

#include "BrushTestSupport.h"

#include "document/Action.h"
#include "image/VxImage.h"
#include "tools/KnifeTool.h"
#include "tools/TargetSectionSelector.h"

#include <QComboBox>

using namespace brushtest;

namespace {

// Cuts outlines out of sub-layer 0 and checks alphas, texture and undo steps before and after.
// Prepare picks the working sub-layer and builds the properties panel, through which the target is
// chosen; Lasso then plays a mouse track that ends in a cut. Prepare has to come first, because
// the cut depends on both choices. Most checks compare with values captured before the cut, so a
// test has to read them before it calls Lasso.
constexpr int kNone = 3;

class KnifeTest : public BrushTest
{
protected:
    void Prepare(int working, int target)
    {
        Work(working);
        m_windows.push_back(std::make_unique<PanelWindow>());
        m_windows.back()->Create();
        m_panel =
            knife.CreatePropertiesPanel(m_windows.back().get(), VxRect<long>(0, 0, 600, 36), 220);
        knife.SetToolPane(&m_pane);
        knife.Regenerate();
        auto* selector =
            static_cast<KnifePropertiesControlsPanel*>(m_panel.get())->GetTargetSelector();
        auto* combo = static_cast<QComboBox*>(VxWidgets::ControlWidget(selector->GetPopup()));
        // Entries are shifted by one: sub-layer 2 is entry 3 and kNone is entry 4. Qt sends
        // activated only for a user's choice, not for setCurrentIndex, so the signal is emitted by
        // hand.
        combo->setCurrentIndex(target + 1);
        emit combo->activated(target + 1);
    }
    // A closed outline around the picture pixels x0..x1-1, y0..y1-1, drawn with the mouse.
    bool Lasso(int x0, int y0, int x1, int y1)
    {
        // The click itself is the first corner and the path supplies the other three. Lasso(4, 10,
        // 12, 20) therefore encloses x 4 to 11 and y 10 to 19, with (8, 15) inside and (2, 15)
        // outside.
        m_toolPane->path = {{x1, y0}, {x1, y1}, {x0, y1}};
        m_toolPane->toData = GetLayerPlaneMatrix(m_layer, 0);
        return knife.DoClick(VxWidgets::Point{x0, y0}, &m_pane, false);
    }
    unsigned char Shade(int i, int x, int y) { return Texture(m_layer, i)->GetPixel(x, y)[0]; }

    KnifeTool knife;
};

TEST_F(KnifeTest, CutPixelsLeaveTheWorkingSubLayerAndBecomeOpaqueInTheTarget)
{
    struct Case
    {
        const char* what;
        int target;
        unsigned char working; // alpha of the working sub-layer inside the outline
    };
    for (const Case c : {Case{"opaque into target", 2, 255}, Case{"soft into target", 2, 100},
                         Case{"no target", kNone, 255}}) {
        // Each round rebuilds the alphas, since the cases share one layer. Sub-layer 2 starts
        // fully transparent, so opacity found there later comes from the cut. The soft case starts
        // at 100 and must still arrive as 255.
        SetAlphaRect(m_layer, 0, VxRect<long>(0, 0, kSide / 2, kSide), 255);
        SetAlphaRect(m_layer, 0, VxRect<long>(4, 10, 12, 20), c.working);
        SetAlphaRect(m_layer, 2, VxRect<long>(0, 0, kSide, kSide), 0);
        Prepare(0, c.target);
        const unsigned char workingShade = Shade(0, 8, 15);
        const unsigned char ownShade = Shade(2, 8, 15);
        ASSERT_TRUE(Lasso(4, 10, 12, 20)) << c.what;
        EXPECT_EQ(AlphaAt(0, 8, 15), 0) << c.what;
        EXPECT_EQ(AlphaAt(0, 2, 15), 255) << c.what; // outside the outline
        const bool into = c.target == 2;
        EXPECT_EQ(AlphaAt(2, 8, 15), into ? 255 : 0) << c.what;
        EXPECT_EQ(Shade(2, 8, 15), into ? workingShade : ownShade) << c.what;
        EXPECT_EQ(AlphaAt(2, 2, 15), 0) << c.what;
        EXPECT_EQ(m_doc->GetUndoActionString(), L"Undo Cut Alpha") << c.what;
        m_doc->Undo();
        EXPECT_EQ(AlphaAt(0, 8, 15), c.working) << c.what;
        EXPECT_EQ(AlphaAt(2, 8, 15), 0) << c.what;
        EXPECT_EQ(Shade(2, 8, 15), ownShade) << c.what;
    }
}

TEST_F(KnifeTest, PixelsOutsideTheWorkingSubLayerChangeNothing)
{
    // The lasso over transparent pixels still returns true, unlike an outline off the picture, so
    // the proof that nothing moved is the byte comparison.
    Prepare(0, 2);
    const auto alphas1 = AlphaBytes(1);
    const auto alphas2 = AlphaBytes(2);
    const auto texture2 = TextureBytes(2);
    // Inside the blue half, where sub-layer 0 is transparent.
    ASSERT_TRUE(Lasso(20, 4, 28, 12));
    EXPECT_EQ(AlphaBytes(1), alphas1);
    EXPECT_EQ(AlphaBytes(2), alphas2);
    EXPECT_EQ(TextureBytes(2), texture2);
}

TEST_F(KnifeTest, OneUndoAndRedoCoverAlphasTextureAndLabels)
{
    Prepare(0, 2);
    auto capture = [&] {
        return std::make_tuple(AlphaBytes(0), AlphaBytes(2), TextureBytes(2), LabelBytes());
    };
    const auto before = capture();
    ASSERT_TRUE(Lasso(4, 10, 12, 20));
    const auto after = capture();
    // Without a real change the undo and redo comparisons below would pass even if neither did
    // anything.
    ASSERT_NE(before, after);
    m_doc->Undo();
    EXPECT_EQ(capture(), before);
    m_doc->Redo();
    EXPECT_EQ(capture(), after);
}

TEST_F(KnifeTest, RefusedOrEmptyCutsOpenNoUndoStep)
{
    Prepare(0, 2);
    Action* top = m_doc->GetTopAction();
    const auto alphas = AlphaBytes(0);
    // An outline wholly outside the picture.
    EXPECT_FALSE(knife.Cut({{2.0, 2.0}, {3.0, 2.0}, {3.0, 3.0}, {2.0, 3.0}}));
    // Too few vertices to enclose anything.
    m_toolPane->path = {{10, 10}};
    // Click plus one path point makes two vertices. DoClick is called directly because Lasso would
    // overwrite the path.
    EXPECT_FALSE(knife.DoClick(VxWidgets::Point{4, 4}, &m_pane, false));
    NoWork();
    EXPECT_FALSE(Lasso(4, 10, 12, 20));
    // The working sub-layer is set again first, so that the lock alone is left to refuse the cut.
    Work(0);
    Lock(0);
    EXPECT_FALSE(Lasso(4, 10, 12, 20));
    EXPECT_EQ(m_doc->GetTopAction(), top);
    EXPECT_EQ(AlphaBytes(0), alphas);
}

TEST_F(KnifeTest, OnlyASeparationPaneWithSubLayersActivatesTheKnife)
{
    knife.SetToolPane(&m_pane);
    EXPECT_TRUE(knife.CanBeActivated());
    m_toolPane->mode = ToolPane::kModelMode;
    EXPECT_FALSE(knife.CanBeActivated());
}

} // namespace
