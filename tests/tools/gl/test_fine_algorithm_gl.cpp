// Fine edges inside a lasso: one undo step for alphas and labels, and nothing left behind by a
// cancel, a locked sub-layer or a failing solve.

#include "LassoTestSupport.h"

#include "depth/DepthTasks.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/Action.h"
#include "foundation/ProgressDisplay.h"
#include "foundation/ProgressUpdater.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "foundation/VxThread.h"
#include "tools/FineAlgorithmTool.h"

using namespace lassotest;

namespace {

// Waits for the worker as the progress window would.
class WaitingDisplay : public ProgressDisplay
{
public:
    void StartDisplay(bool, bool) override {}
    void EndDisplay() override {}
    void UpdateDisplay() override {}
    void RunModalInternal(VxThread& thread) override { thread.WaitForEnd(); }
};

class OutlineTool : public FineAlgorithmTool
{
public:
    void SetVertices(std::vector<VxPoint<double>> v) { m_vertices = std::move(v); }
};

class FineAlgorithmTest : public LassoTest
{
protected:
    void SetUp() override
    {
        LassoTest::SetUp();
        PaneShowsContainer();
        ProgressDisplay::ms_curDisplay = std::make_shared<WaitingDisplay>();
        // A soft band across the edge between the two halves gives the solve work to do.
        SetAlphaRect(m_layer, 0, VxRect<long>(14, 0, 18, kSide), 128);
        SetAlphaRect(m_layer, 1, VxRect<long>(14, 0, 18, kSide), 128);
        m_layer->UpdateMultiLabelImage(nullptr);
        tool.SetToolPane(&m_pane);
        DepthTaskHooks::ms_beforeSolve = [this](int i) {
            solved.push_back(i);
            rects.push_back(m_layer->m_sketchRect);
            if (onSolve)
                onSolve(i);
        };
    }
    void TearDown() override
    {
        DepthTaskHooks::ms_beforeSolve = nullptr;
        ProgressDisplay::ms_curDisplay.reset();
        LassoTest::TearDown();
    }
    bool Lasso(long x0, long y0, long x1, long y1)
    {
        return Click(tool, x0, y0, Square(x0, y0, x1, y1));
    }
    auto State()
    {
        return std::make_tuple(AlphaBytes(0), AlphaBytes(1), AlphaBytes(2), LabelBytes());
    }
    void ExpectNothingLeft()
    {
        EXPECT_TRUE(tool.GetVertices().empty());
        const VxRect<double> r = m_layer->m_sketchRect;
        EXPECT_TRUE(r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0);
    }

    OutlineTool tool;
    std::vector<int> solved;
    std::vector<VxRect<double>> rects;
    std::function<void(int)> onSolve;
};

TEST_F(FineAlgorithmTest, OneUndoStepCoversTheAlphasAndTheLabels)
{
    const auto before = State();
    ASSERT_TRUE(Lasso(8, 4, 24, 28));
    EXPECT_FALSE(solved.empty());
    const auto after = State();
    ASSERT_NE(before, after);
    // Nothing outside the outline's box and margin moves; the empty sub-layer stays empty.
    EXPECT_EQ(std::get<2>(after), std::get<2>(before));
    ExpectNothingLeft();
    EXPECT_EQ(m_doc->GetUndoActionString(), L"Undo Smooth Edges");
    m_doc->Undo();
    EXPECT_EQ(State(), before);
    EXPECT_EQ(m_doc->GetRedoActionString(), L"Redo Smooth Edges");
    m_doc->Redo();
    EXPECT_EQ(State(), after);
}

TEST_F(FineAlgorithmTest, ALockedSubLayerKeepsItsAlphaBitForBit)
{
    Lock(1);
    const auto locked = AlphaBytes(1);
    const auto free = AlphaBytes(0);
    ASSERT_TRUE(Lasso(8, 4, 24, 28));
    EXPECT_EQ(std::count(solved.begin(), solved.end(), 1), 0);
    EXPECT_EQ(AlphaBytes(1), locked);
    const auto solvedFree = AlphaBytes(0);
    ASSERT_NE(solvedFree, free);
    m_doc->Undo();
    EXPECT_EQ(AlphaBytes(1), locked);
    EXPECT_EQ(AlphaBytes(0), free);
    m_doc->Redo();
    EXPECT_EQ(AlphaBytes(1), locked);
    EXPECT_EQ(AlphaBytes(0), solvedFree);
}

TEST_F(FineAlgorithmTest, CancelOrTaskErrorRestoresEverythingAndRecordsNothing)
{
    struct Case
    {
        const char* what;
        int32_t error; // 0: the progress window's Cancel
    };
    for (const Case c : {Case{"cancel", 0}, Case{"out of memory", OUT_OF_MEM_ERR}}) {
        SCOPED_TRACE(c.what);
        const auto before = State();
        Action* top = m_doc->GetTopAction();
        // The second sub-layer's solve stops the task, after the first was solved.
        onSolve = [&](int i) {
            if (i != 1)
                return;
            if (c.error == 0)
                ProgressUpdater::CancelAll();
            else
                throw ErrorException(L"test", c.error);
        };
        if (c.error == 0) {
            EXPECT_TRUE(Lasso(8, 4, 24, 28));
        } else {
            try {
                Lasso(8, 4, 24, 28);
                ADD_FAILURE() << "the task's error did not reach the caller";
            } catch (const VxException& e) {
                EXPECT_EQ(e.GetMessageId(), c.error);
            }
        }
        EXPECT_EQ(State(), before);
        EXPECT_EQ(m_doc->GetTopAction(), top);
        ExpectNothingLeft();
        onSolve = nullptr;
    }
}

TEST_F(FineAlgorithmTest, TheSolveRectangleIsTheOutlinePlusMarginInsideThePicture)
{
    // Near the bottom right corner the margin is cut at the picture's edge.
    ASSERT_TRUE(Lasso(20, 20, 28, 28));
    ASSERT_FALSE(rects.empty());
    const VxRect<double> r = rects.front();
    EXPECT_DOUBLE_EQ(r.right, 1.0);
    EXPECT_DOUBLE_EQ(r.bottom, 1.0);
    // The outline's box starts at pixel 19 or 20 (the stroke); ten pixels more to the left.
    EXPECT_GE(r.left, 9.0 / kSide);
    EXPECT_LE(r.left, 10.0 / kSide);
    EXPECT_DOUBLE_EQ(r.left, r.top);
    rects.clear();
    ASSERT_TRUE(Lasso(2, 2, 8, 8));
    ASSERT_FALSE(rects.empty());
    EXPECT_DOUBLE_EQ(rects.front().left, 0.0);
    EXPECT_DOUBLE_EQ(rects.front().top, 0.0);
    EXPECT_LT(rects.front().right, 1.0);
}

TEST_F(FineAlgorithmTest, RefusedClicksAndEmptyOutlinesChangeNothing)
{
    const auto before = State();
    Action* top = m_doc->GetTopAction();
    // A cancelled lasso.
    EXPECT_FALSE(Click(tool, 8, 4, {Drag(24, 4), Drag(24, 28), Escape()}));
    // A locked working sub-layer: no lasso at all.
    Work(0);
    Lock(0);
    const int drags = Tracking().drags;
    EXPECT_FALSE(tool.DoClick(VxWidgets::Point{8, 4}, &m_pane, false));
    EXPECT_EQ(Tracking().drags, drags);
    // An outline wholly off the picture solves nothing.
    NoWork();
    tool.SetVertices({{2.0, 2.0}, {3.0, 2.0}, {3.0, 3.0}, {2.0, 2.0}});
    EXPECT_FALSE(tool.MatteInside(m_layer, 1.0 / kSide));
    EXPECT_TRUE(solved.empty());
    EXPECT_EQ(State(), before);
    EXPECT_EQ(m_doc->GetTopAction(), top);
    ExpectNothingLeft();
}

TEST_F(FineAlgorithmTest, OnlyTheSeparationViewOfALayerWithTwoSubLayersActivatesIt)
{
    EXPECT_TRUE(tool.CanBeActivated());
    m_toolPane->mode = 4;
    EXPECT_FALSE(tool.CanBeActivated());
    m_toolPane->mode = BrushTool::kSeparationMode;
    GraphicalObject2DTo3D* single =
        Add({m_images[0].get(), m_images[1].get()},
            {VxRect<long>(0, 0, kSide, kSide), VxRect<long>(0, 0, kSide, kSide)});
    ASSERT_NE(single, nullptr);
    ASSERT_EQ(single->GetNumberOfGraphicalObjects(), 1);
    m_pane.SetContent(single);
    EXPECT_FALSE(tool.CanBeActivated());
    m_pane.SetContent(nullptr);
    EXPECT_FALSE(tool.CanBeActivated());
    EXPECT_FALSE(tool.DoClick(VxWidgets::Point{8, 4}, &m_pane, false));
}

} // namespace
