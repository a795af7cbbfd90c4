// The smooth-edges brush on the 32 x 32 two-colour layer: the border between the left and right
// sub-layers is brushed, blurred first so that the matting has something to decide.

#include "BrushTestSupport.h"

#include "depth/DepthTasks.h"
#include "depth/DepthUndoRecords.h"
#include "document/Action.h"
#include "foundation/ProgressDisplay.h"
#include "foundation/ProgressUpdater.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxImage.h"
#include "tools/SmoothEdgesBrush.h"

#include <cmath>
#include <optional>

using namespace brushtest;

namespace {

// Waits for the task on the calling thread, as the progress window would, and counts waits.
class WaitingDisplay : public ProgressDisplay
{
public:
    void StartDisplay(bool, bool) override {}
    void EndDisplay() override {}
    void UpdateDisplay() override {}
    void RunModalInternal(VxThread& thread) override
    {
        ++waits;
        thread.WaitForEnd();
    }
    int waits = 0;
};

class SmoothEdgesTest : public BrushTest
{
protected:
    void SetUp() override
    {
        BrushTest::SetUp();
        m_display = std::make_shared<WaitingDisplay>();
        ProgressDisplay::ms_curDisplay = m_display;
        // A soft band over the border, as a hand correction might leave it.
        SetAlphaRect(m_layer, 0, VxRect<long>(14, 0, 18, kSide), 128);
        SetAlphaRect(m_layer, 1, VxRect<long>(14, 0, 18, kSide), 128);
        m_layer->UpdateMultiLabelImage(nullptr);
        Work(0);
    }
    void TearDown() override
    {
        DepthTaskHooks::ms_beforeSolve = nullptr;
        ProgressDisplay::ms_curDisplay.reset();
        BrushTest::TearDown();
    }

    struct State
    {
        std::vector<std::vector<unsigned char>> alphas;
        std::vector<unsigned char> labels;
        bool operator==(const State&) const = default;
    };
    State Snapshot()
    {
        State s;
        for (int i = 0; i < m_layer->GetNumberOfGraphicalObjects(); ++i)
            s.alphas.push_back(AlphaBytes(i));
        s.labels = LabelBytes();
        return s;
    }
    static bool SketchIsClear()
    {
        std::shared_ptr<VxImage> sketch = BrushTool::GetUsedSketchImage();
        for (int y = 0; y < sketch->GetHeight(); ++y)
            for (int x = 0; x < sketch->GetWidth(); ++x)
                if (*sketch->GetPixel(x, y))
                    return false;
        return true;
    }
    bool MattingRectIsZero() const
    {
        const VxRect<double>& r = m_layer->m_sketchRect;
        return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
    }
    // Down the border, inside the picture.
    bool BrushBorder() { return Stroke(&m_tool, {16, 6}, {{16, 16}, {16, 26}}); }
    // The alpha records of the newest undo step.
    int AlphaRecords()
    {
        auto* multi = dynamic_cast<MultiAction*>(m_doc->GetTopAction());
        if (!multi)
            return -1;
        int n = 0;
        for (Action* a : multi->GetActions())
            n += dynamic_cast<ChangeImageAction*>(a) != nullptr;
        return n;
    }

    FineMattingByBrushTool m_tool;
    std::shared_ptr<WaitingDisplay> m_display;
};

TEST_F(SmoothEdgesTest, OneStepChangesTheBandOnlyAndUndoesAndRedoesBitExact)
{
    const State before = Snapshot();
    const int32_t steps = m_doc->GetActionStack().GetIndex();
    ASSERT_TRUE(BrushBorder());
    EXPECT_EQ(m_display->waits, 1);
    EXPECT_EQ(m_doc->GetActionStack().GetIndex(), steps + 1);
    const State after = Snapshot();
    ASSERT_NE(after.alphas, before.alphas);
    // Nothing outside the brushed band grown by 4 pixels changed: the brush is 7 wide, so
    // columns up to 11 and from 21 on, rows above 2 and from 30 on, keep their alpha.
    for (size_t i = 0; i < after.alphas.size(); ++i)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (x < 12 || x > 20 || y < 2 || y > 29) {
                    const size_t at = size_t(x + y * kSide);
                    ASSERT_EQ(after.alphas[i][at], before.alphas[i][at])
                        << i << " " << x << "," << y;
                }
    EXPECT_EQ(m_doc->GetTopAction()->GetUndoName(), L"Undo Smooth Edges");
    EXPECT_EQ(m_doc->GetTopAction()->GetRedoName(), L"Redo Smooth Edges");
    EXPECT_TRUE(SketchIsClear());
    EXPECT_TRUE(MattingRectIsZero());
    // The labels follow the new alphas in the same step.
    m_layer->UpdateMultiLabelImage(nullptr);
    EXPECT_EQ(LabelBytes(), after.labels);

    m_doc->Undo();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(m_doc->GetActionStack().GetIndex(), steps);
    m_doc->Redo();
    EXPECT_EQ(Snapshot(), after);
    m_doc->Undo();
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(SmoothEdgesTest, LockedSubLayerKeepsItsAlphaAndGetsNoRecord)
{
    // The right sub-layer is locked: the brush cannot paint over its opaque pixels, and the
    // matting must not touch it even where the band reaches its soft column.
    Lock(1);
    const State before = Snapshot();
    ASSERT_TRUE(BrushBorder());
    const State after = Snapshot();
    EXPECT_EQ(after.alphas[1], before.alphas[1]);
    int changed = 0;
    for (size_t i = 0; i < after.alphas.size(); ++i)
        changed += after.alphas[i] != before.alphas[i];
    ASSERT_GT(changed, 0);
    EXPECT_EQ(AlphaRecords(), changed);
    m_doc->Undo();
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(SmoothEdgesTest, CancelOrTaskErrorPutsEverythingBackAndRecordsNothing)
{
    struct Case
    {
        const char* name;
        int32_t error; // 0: the user cancels in the progress window
    };
    for (const Case c : {Case{"cancel", 0}, Case{"out of memory", OUT_OF_MEM_ERR}}) {
        SCOPED_TRACE(c.name);
        const State before = Snapshot();
        const int32_t steps = m_doc->GetActionStack().GetIndex();
        const int32_t actions = m_doc->GetActionStack().GetNumberOfActions();
        // Sub-layer 0 is solved first; the stop comes before the next one.
        DepthTaskHooks::ms_beforeSolve = [&](int i) {
            if (i == 0)
                return;
            if (c.error == 0)
                ProgressUpdater::CancelAll();
            else
                throw ErrorException(L"test", c.error);
        };
        std::optional<int32_t> raised;
        try {
            EXPECT_TRUE(BrushBorder());
        } catch (const VxException& e) {
            raised = e.GetMessageId();
        }
        DepthTaskHooks::ms_beforeSolve = nullptr;
        if (c.error) {
            EXPECT_EQ(raised, c.error);
        } else {
            EXPECT_FALSE(raised.has_value());
        }
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(m_doc->GetActionStack().GetIndex(), steps);
        EXPECT_EQ(m_doc->GetActionStack().GetNumberOfActions(), actions);
        EXPECT_EQ(m_doc->GetActionStack().GetOpenMarkCount(), 0);
        EXPECT_TRUE(SketchIsClear());
        EXPECT_TRUE(MattingRectIsZero());
    }
}

TEST_F(SmoothEdgesTest, TheBandIsClippedAtThePictureEdges)
{
    struct Case
    {
        VxPoint<long> at;
        VxRect<double> band; // in picture pixels
    };
    // A dot of radius 3.5 about a pixel corner covers the pixels whose centres lie within it,
    // 3 either side; 4 more on each side, then clipped.
    for (const Case& c : {Case{{1, 1}, VxRect<double>(0, 0, 8, 8)},
                          Case{{30, 30}, VxRect<double>(23, 23, 32, 32)}}) {
        SCOPED_TRACE(c.at.x);
        std::optional<VxRect<double>> seen;
        DepthTaskHooks::ms_beforeSolve = [&](int) {
            if (!seen)
                seen = m_layer->m_sketchRect;
        };
        ASSERT_TRUE(Stroke(&m_tool, c.at));
        DepthTaskHooks::ms_beforeSolve = nullptr;
        ASSERT_TRUE(seen.has_value());
        EXPECT_NEAR(seen->left * kSide, c.band.left, 1e-9);
        EXPECT_NEAR(seen->top * kSide, c.band.top, 1e-9);
        EXPECT_NEAR(seen->right * kSide, c.band.right, 1e-9);
        EXPECT_NEAR(seen->bottom * kSide, c.band.bottom, 1e-9);
        EXPECT_TRUE(MattingRectIsZero());
    }
}

TEST_F(SmoothEdgesTest, NeedsASeparationPaneAndMoreThanOneSubLayer)
{
    m_tool.SetToolPane(&m_pane);
    EXPECT_TRUE(m_tool.CanBeActivated());
    m_toolPane->mode = ToolPane::kModelMode;
    EXPECT_FALSE(m_tool.CanBeActivated());
    m_toolPane->mode = BrushTool::kSeparationMode;
    SetToolPaneProvider(nullptr);
    EXPECT_FALSE(m_tool.CanBeActivated()) << "not an OpenGL pane";

    m_images.push_back(MakeImage(kSide, kSide, ImageModel::ms_RGB, [](int, int) {
        return std::vector<unsigned char>{1, 2, 3};
    }));
    GraphicalObject2DTo3D* single =
        Add({m_images.back().get(), m_images.back().get()},
            {VxRect<long>(0, 0, kSide, kSide), VxRect<long>(0, 0, kSide, kSide)});
    ASSERT_NE(single, nullptr);
    ASSERT_EQ(single->GetNumberOfGraphicalObjects(), 1);
    SetToolPaneProvider(
        [this](VxPane* pane) { return pane == &m_pane ? m_toolPane.get() : nullptr; });
    m_pane.SetContent(single);
    EXPECT_FALSE(m_tool.CanBeActivated());
}

TEST_F(SmoothEdgesTest, NeedsAnUnlockedWorkingSubLayer)
{
    const int32_t actions = m_doc->GetActionStack().GetNumberOfActions();
    NoWork();
    EXPECT_FALSE(BrushBorder());
    Work(0);
    Lock(0);
    EXPECT_FALSE(BrushBorder());
    EXPECT_EQ(m_display->waits, 0);
    EXPECT_EQ(m_doc->GetActionStack().GetNumberOfActions(), actions);
}

} // namespace
