/*
 * Drives the move, brush, push/pull, plane and rotate depth tools with simulated drags and checks
 * the depth map and the undo record they leave. A fixture builds small sub-layers with Build, and
 * a test copies the map with Depths, presses and moves a tool through Drag or DoClick, then
 * compares maps bit for bit or within a tolerance. The cameras held in m_toolPane decide whether a
 * pane point means a place on the map or a depth, so they have to be set before a point is
 * projected or pressed. Scripted drags with Escape run through tooltest::RealDrag, which the pane
 * points to only while the click lasts. The last group draws tool overlays into an offscreen
 * OpenGL buffer and reads pixels back.
 */
#include "DepthToolsTestSupport.h"
#include "ArtefactFolder.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "document/VxLayer.h"
#include "foundation/Observer.h"
#include "platform/widgets/VxWindows.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGLContext.h"
#include "tools/BrushSizeSelector.h"
#include "tools/DepthBrushControlsPanel.h"
#include "tools/DepthBrushTools.h"
#include "tools/DepthMoveTool.h"
#include "tools/DepthPlaneTool.h"
#include "tools/DepthRotateTool.h"

#include <QImage>
#include <Qt>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <numbers>

using namespace depthtest;
using namespace VxEvents;
using namespace VxWidgets;

namespace {

// For depths that went through float arithmetic. Pixels that must stay untouched are compared
// exactly instead, with SameBits or EXPECT_EQ.
constexpr float kTolerance = 1e-5f;

// Builds a keyboard event without a window. With the default code of 0, the character alone has to
// identify the key, which lets the bracket test tell the two ways of recognising a key apart.
EventRef Key(uint32_t character, uint32_t code = 0, uint32_t qtModifiers = 0,
             uint32_t kind = kEventRawKeyDown)
{
    EventRef key = CreateEvent(kEventClassKeyboard, kind);
    key->SetParameter(kParamKeyText, kTypeUInt32, character);
    key->SetParameter(kParamKeyCode, kTypeUInt32, code);
    key->SetParameter(kParamKeyModifiers, kTypeUInt32, qtModifiers);
    return key;
}

// Catches NaN and infinity in the result of an extreme drag. An empty map counts as finite.
bool AllFinite(const Map& m)
{
    return std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); });
}

// Fails the document's notice of a depth change, as a failing window would.
class FailingObserver : public Observer
{
public:
    // Throws for the depth subtype and lets other notices pass, so the failure strikes while a
    // depth change is being announced and not at some earlier update. A null hint is tolerated.
    void ObservableUpdated(Observable*, UpdateHint* hint) override
    {
        if (hint && hint->m_subType == DepthObject::kUpdateSubType)
            throw std::runtime_error("observer failed");
    }
};

} // namespace

// --- every depth tool

class DepthToolsActivation : public DepthToolTest
{
protected:
    // Calls LayerTest::SetUp directly, passing over DepthToolTest, because the fixture picks its
    // own map size: here 8 by 8 pixels.
    void SetUp() override
    {
        LayerTest::SetUp();
        Build(8);
    }
};

// Separates two decisions: whether a tool may be active, which depends on the number of selected
// sub-layers, and whether a press may change depths, which also depends on the lock and the
// visibility.
TEST_F(DepthToolsActivation, NeedsExactlyOneSubLayerAndRefusesLockedOrHiddenClicks)
{
    // The same tool objects go through all the cases, so a tool must answer from the present
    // selection and not from what it found in an earlier case.
    std::vector<std::unique_ptr<DepthTool>> tools;
    tools.push_back(std::make_unique<DepthMoveTool>());
    tools.push_back(std::make_unique<DepthBrushTool>());
    tools.push_back(std::make_unique<DepthPushPullTool>());
    tools.push_back(std::make_unique<DepthPlaneTool>());
    tools.push_back(std::make_unique<DepthRotateTool>());
    GraphicalObject* sub0 = m_layer->GetGraphicalObject(0);
    GraphicalObject* sub1 = m_layer->GetGraphicalObject(1);
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        bool activatable;
    };
    // Locked and hidden expect true: such a sub-layer can still be the working one. The refusal
    // comes at the press, which the second loop checks.
    const Case cases[] = {
        {"none selected", [&] { m_layer->GetSelection()->ClearGraphicalObjects(); }, false},
        {"one selected", [&] { Work(0); }, true},
        {"two selected",
         [&] {
             Work(0);
             m_layer->AddToSelection(sub1);
         },
         false},
        {"locked", [&] { Work(0), sub0->m_locked = true; }, true},
        {"hidden", [&] { Work(0), sub0->m_visible = false; }, true},
    };
    for (const Case& c : cases) {
        // The arrange functions set these flags and don't clear them. Without the reset, the
        // "hidden" case would run on a sub-layer that is still locked.
        sub0->m_locked = false;
        sub0->m_visible = true;
        c.arrange();
        for (auto& tool : tools) {
            tool->SetToolPane(&m_pane);
            EXPECT_EQ(tool->CanBeActivated(), c.activatable) << c.name << " " << tool->GetToolID();
            EXPECT_EQ(tool->GetPaletteGroup(), DepthTool::kPaletteGroup);
        }
    }
    // Locked and hidden sub-layers are shown but not changed: a press does nothing.
    for (auto arrange : {std::function<void()>([&] { sub0->m_locked = true; }),
                         std::function<void()>([&] { sub0->m_visible = false; })}) {
        // The table above leaves the sub-layer hidden, and the first pass here leaves it locked,
        // so both flags are cleared before one is set. Each pass then tests a single reason for
        // refusal.
        sub0->m_locked = false;
        sub0->m_visible = true;
        Work(0);
        arrange();
        // Taken once for all five tools: none of them may change a bit, so the copy stays valid
        // through the loop.
        const Map before = Depths(0);
        for (auto& tool : tools)
            EXPECT_FALSE(Drag(tool.get(), {4, 4}, {{6, 4}}, Camera::kSide)) << tool->GetToolID();
        EXPECT_TRUE(SameBits(Depths(0), before));
        EXPECT_FALSE(Recorded());
    }
}

// --- move

class DepthMoveToolTest : public DepthToolTest
{
protected:
    // The depth origin of 4 is the pane column where the drags of this fixture press, so a drag
    // back to column 4 means an amount of zero.
    void SetUp() override
    {
        LayerTest::SetUp();
        Build(8);
        m_toolPane->depthOrigin = 4;
        m_toolPane->baseDepth = 0;
    }
    // A drag from the middle that lifts the sub-layer by amount.
    bool Lift(double amount)
    {
        // A drag ends on a whole pane pixel, so the lift equals the asked amount only if
        // PaneAtDepth gives a whole number for it. Tests that need the true amount read it back
        // with GetAmount.
        const long to = long(std::lround(m_toolPane->PaneAtDepth(amount)));
        return Drag(&m_tool, {4, 4}, {{to, 4}}, Camera::kSide);
    }
    DepthMoveTool m_tool;
};

// Starts from a flat map at depth 0, so after the lift each pixel must hold the amount itself.
// Lifting past 0.25 is what makes the labels change, which gives the undo check something to
// restore.
TEST_F(DepthMoveToolTest, ShiftsEveryPixelAndUndoesBitForBitWithTheLabels)
{
    const Map before = Depths(0);
    const std::vector<unsigned char> labels = Labels();
    ASSERT_TRUE(Lift(0.5));
    EXPECT_NEAR(m_tool.GetAmount(), 0.5, 1e-4);
    for (float v : Depths(0))
        EXPECT_NEAR(v, 0.5, 1e-4);
    // Sub-layer 0 now lies in front of sub-layer 1 (0.25) everywhere.
    EXPECT_NE(Labels(), labels);
    ExpectUndoRedo(0, before, labels);
    EXPECT_TRUE(m_doc->GetNeedsSave());
}

TEST_F(DepthMoveToolTest, SaturatesAtOneAndFollowsTheMask)
{
    // Column 0 starts at 0.9, so a lift of 0.5 would give 1.4 and has to stop at 1. The other
    // columns start at 0 and show the lift itself.
    SetDepths(0, [](int x, int) { return x == 0 ? 0.9f : 0.0f; });
    // Columns 0 and 1 are fully selected, 2 and 3 not at all, 4 and 5 at 128, 6 and 7 fully. The
    // checks below sample one column from each band, and both columns of the first.
    Select([](int x, int) -> unsigned char { return x < 2 ? 255 : x < 4 ? 0 : x < 6 ? 128 : 255; });
    ASSERT_TRUE(Lift(0.5));
    // The amount really applied, after rounding to a pane pixel. Comparing with 0.5 would mix that
    // rounding into the tight tolerance below.
    const double amount = m_tool.GetAmount();
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(DepthAt(0, 0, y), 1.0f) << "a pixel at the limit stays there";
        EXPECT_NEAR(DepthAt(0, 1, y), amount, kTolerance);
        EXPECT_EQ(DepthAt(0, 3, y), 0.0f) << "mask 0";
        // The mask scales the lift linearly: for an amount of 0.5, 128 / 255 * 0.5 is about 0.251.
        EXPECT_NEAR(DepthAt(0, 5, y), 128 / 255.0 * amount, kTolerance) << "mask 128";
        EXPECT_NEAR(DepthAt(0, 7, y), amount, kTolerance);
    }
}

TEST_F(DepthMoveToolTest, StepsDrawSimplifiedPatchesAndTheReleaseDrawsTheFullGrids)
{
    // A drag of three moves, and one whose tracker fails after the first move: the press and
    // every move draw, and so does the end, with the full grids.
    for (int throwAfter : {-1, 1}) {
        SCOPED_TRACE(throwAfter);
        const auto& shown = WatchRedraws(0);
        // A value of -1 lets the drag run to its end; 1 makes the tracker throw after the first
        // move.
        m_toolPane->throwAfter = throwAfter;
        const std::vector<VxPoint<long>> path{{20, 4}, {30, 4}, {12, 4}};
        if (throwAfter < 0) {
            ASSERT_TRUE(Drag(&m_tool, {4, 4}, path, Camera::kSide));
            // One drawing for the press and one for each of the three moves, so four simplified
            // steps come before the full one.
            ExpectSimplifiedStepsAndAFullRelease(shown, 1 + path.size());
        } else {
            // The full grids must be drawn even while the exception leaves the tool, or the pane
            // would keep showing simplified patches. The press and one move give two steps here.
            EXPECT_THROW(Drag(&m_tool, {4, 4}, path, Camera::kSide), std::runtime_error);
            ExpectSimplifiedStepsAndAFullRelease(shown, 1 + size_t(throwAfter));
        }
        m_toolPane->throwAfter = -1;
    }
}

// The amount ends at zero, so the depths agree with the old ones, yet the drag has written to the
// map and must leave an undo step.
TEST_F(DepthMoveToolTest, DragBackToThePressRestoresAndIsStillOneStep)
{
    const Map before = Depths(0);
    ASSERT_TRUE(Drag(&m_tool, {4, 4}, {{30, 4}, {4, 4}}, Camera::kSide));
    const Map after = Depths(0);
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_NEAR(after[i], before[i], kTolerance);
    // Recording follows from the drag having moved, not from a comparison of the old and new
    // depths.
    EXPECT_TRUE(Recorded());
}

// The tracker throws after one move, when the map may already hold shifted depths. The old map
// must come back bit for bit, not by shifting in the other direction, which could leave rounding
// errors.
TEST_F(DepthMoveToolTest, AFailingDragPutsTheMapBackAndRecordsNothing)
{
    const Map before = Depths(0);
    m_toolPane->throwAfter = 1;
    EXPECT_THROW(Drag(&m_tool, {4, 4}, {{20, 4}, {30, 4}}, Camera::kSide), std::runtime_error);
    EXPECT_TRUE(SameBits(Depths(0), before));
    EXPECT_FALSE(Recorded());
}

// Here the drag itself succeeds and the failure comes from the document's notice of the change.
// The map, the labels and the undo record must all be as they were, and the exception must still
// reach the caller.
TEST_F(DepthMoveToolTest, AFailureWhileRecordingAbortsTheGroupAndTakesTheChangeBack)
{
    const Map before = Depths(0);
    const std::vector<unsigned char> labels = Labels();
    FailingObserver observer;
    observer.AddObserverToObservable(static_cast<VxDocument*>(m_doc));
    EXPECT_THROW(Lift(0.5), std::runtime_error);
    // Detached before the checks, so that no later depth notice throws and the document keeps no
    // pointer to a local object that is about to go.
    observer.RemoveObserverFromObservable(static_cast<VxDocument*>(m_doc));
    EXPECT_TRUE(SameBits(Depths(0), before));
    EXPECT_EQ(Labels(), labels);
    EXPECT_FALSE(Recorded());
}

// --- depth brush

class DepthBrushToolTest : public DepthToolTest
{
protected:
    // The panel must be given to the tool before its size selector can be set. Size 5 is the
    // default for these tests; those that need a single-pixel line set 1.
    void SetUp() override
    {
        LayerTest::SetUp();
        Build(16);
        GivePanel(&m_tool);
        Panel()->GetBrushSizeSelector()->SetSize(5);
    }
    DepthBrushControlsPanel* Panel()
    {
        // The cast holds because SetUp gave the panel to a DepthBrushTool. It must not be called
        // before GivePanel.
        return static_cast<DepthBrushControlsPanel*>(m_panel.get());
    }
    // Switches the brush to push by sending the panel's own command, the way its control would.
    // The tests send it at most once and have no way back to pull, so cases that pull must run
    // first.
    void Push()
    {
        HICommand command;
        command.commandID = DepthBrushControlsPanel::kPushCommand;
        Panel()->ChangeActionCmdCB(command);
    }
    // Strokes run along row 8 by default, from column 2. An empty path is a click without
    // movement.
    bool Stroke(std::vector<VxPoint<long>> path, VxPoint<long> start = {2, 8})
    {
        return Drag(&m_tool, start, std::move(path));
    }
    void TearDown() override
    {
        // The panel goes before the window that holds its controls.
        m_owned.reset();
        DepthToolTest::TearDown();
    }
    // Held by pointer so that TearDown can destroy the tool before the base fixture tears down the
    // window. It must be declared before m_tool, whose initialiser dereferences it, and m_tool
    // must not be used after the reset.
    std::unique_ptr<DepthBrushTool> m_owned = std::make_unique<DepthBrushTool>();
    DepthBrushTool& m_tool = *m_owned;
};

TEST_F(DepthBrushToolTest, PullNeverLowersAndPushNeverRaises)
{
    // Depths from -0.2 to 0.2 in steps of 0.1, changing from pixel to pixel. A brush that set a
    // fixed depth instead of adding to the old one would lower some pixels here and fail.
    SetDepths(0, [](int x, int y) { return float((x + y) % 5) * 0.1f - 0.2f; });
    const Map before = Depths(0);
    ASSERT_TRUE(Stroke({{6, 8}, {12, 9}}));
    const Map pulled = Depths(0);
    int raised = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_GE(pulled[i], before[i]);
        raised += pulled[i] > before[i];
    }
    // The comparison in the loop would also pass if the stroke did nothing, so a minimum number of
    // raised pixels is asked for as well.
    EXPECT_GT(raised, 20);

    // The push stroke works on the pulled map, which is why its results are compared with pulled
    // and not with before.
    Push();
    ASSERT_TRUE(Stroke({{6, 8}, {12, 9}}));
    const Map pushed = Depths(0);
    int lowered = 0;
    for (size_t i = 0; i < pulled.size(); ++i) {
        EXPECT_LE(pushed[i], pulled[i]);
        lowered += pushed[i] < pulled[i];
    }
    EXPECT_GT(lowered, 20);
}

// Within one stroke a pixel passed again gains nothing more; a new press starts a new stroke,
// which adds to what the last one left.
TEST_F(DepthBrushToolTest, ACrossingRisesOneStampOnlyAndASecondStrokeRisesFurther)
{
    ASSERT_TRUE(Stroke({{12, 8}}));
    const Map once = Depths(0);
    // Puts the flat map back, so that both strokes start from the same depths and can be compared
    // bit for bit.
    m_doc->Undo();
    ASSERT_TRUE(Stroke({{12, 8}, {2, 8}, {12, 8}}));
    EXPECT_TRUE(SameBits(Depths(0), once)) << "back and forth equals one pass";
    // Column 7 lies halfway between the ends of the stroke, on its centre row, so the stroke
    // passes straight over it.
    const float first = DepthAt(0, 7, 8);
    EXPECT_GT(first, 0.0f);
    ASSERT_TRUE(Stroke({{12, 8}}));
    EXPECT_GT(DepthAt(0, 7, 8), first);
}

TEST_F(DepthBrushToolTest, SaturatesAtTheLimits)
{
    Panel()->GetStrengthSelector()->SetSize(100);
    struct Case
    {
        float start;
        bool push;
        float limit;
    };
    // The pull case has to come first, because Push stays in effect for the rest of the test.
    // SetDepths refills the whole map, so the second case doesn't build on the first.
    for (const Case& c : {Case{0.9f, false, 1.0f}, Case{-0.9f, true, -1.0f}}) {
        SetDepths(0, [&](int, int) { return c.start; });
        if (c.push)
            Push();
        ASSERT_TRUE(Stroke({{12, 8}}));
        const Map m = Depths(0);
        // An exact comparison: a clamped depth is the limit itself, not a value close to it.
        EXPECT_EQ(DepthAt(0, 7, 8), c.limit);
        for (float v : m) {
            EXPECT_LE(v, 1.0f);
            EXPECT_GE(v, -1.0f);
        }
    }
}

TEST_F(DepthBrushToolTest, MaskZeroBlocksAndMaskHalfScales)
{
    // The unmasked stroke is measured first and undone. It then serves as the yardstick for the
    // same stroke under the mask, so the test needs no knowledge of the brush's profile.
    ASSERT_TRUE(Stroke({{12, 8}}));
    const Map full = Depths(0);
    m_doc->Undo();
    // A selection needs one pixel above half; the stroke stays clear of it.
    Select([](int x, int y) -> unsigned char { return x < 7 ? 0 : y == 0 ? 255 : 128; });
    ASSERT_TRUE(Stroke({{12, 8}}));
    const Map masked = Depths(0);
    // Row 0 is left out because its right part is selected fully, to make the selection valid. A
    // brush of size 5 on row 8 stays far from it.
    for (int y = 1; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The map is stored row by row, 16 pixels to a row: (7, 8) is element 8 * 16 + 7 =
            // 135.
            const size_t i = size_t(y * 16 + x);
            if (x < 7)
                EXPECT_EQ(masked[i], 0.0f) << x << "," << y;
            else
                EXPECT_NEAR(masked[i], full[i] * 128 / 255.0, kTolerance) << x << "," << y;
        }
}

// One single move takes the pointer from column 1 to column 14, so the tool itself has to fill the
// twelve columns between. With a brush of size 1, a missed column can't be hidden by a
// neighbouring stamp.
TEST_F(DepthBrushToolTest, AFastDragLeavesNoGaps)
{
    Panel()->GetBrushSizeSelector()->SetSize(1);
    ASSERT_TRUE(Stroke({{14, 8}}, {1, 8}));
    for (int x = 0; x < 16; ++x) {
        // Compares two truth values, so it checks both directions: columns 1 to 14 must be raised,
        // and columns 0 and 15 must not.
        EXPECT_EQ(DepthAt(0, x, 8) > 0, x >= 1 && x <= 14) << x;
        // The row above the line shows that a brush of size 1 doesn't spill sideways.
        EXPECT_EQ(DepthAt(0, x, 7), 0.0f) << x;
    }
}

TEST_F(DepthBrushToolTest, AClickWithoutMovementRecordsNothing)
{
    const Map before = Depths(0);
    // The click counts as taken although nothing was drawn, so the return value alone doesn't tell
    // whether there is a step to undo.
    EXPECT_TRUE(Stroke({}));
    EXPECT_TRUE(SameBits(Depths(0), before));
    EXPECT_FALSE(Recorded());
}

TEST_F(DepthBrushToolTest, StrokeUndoesAndRedoesBitForBitWithTheLabels)
{
    // The stroke must lift sub-layer 0 above the 0.25 of sub-layer 1, or the labels would not
    // change and the undo check would say nothing about them.
    Panel()->GetStrengthSelector()->SetSize(100);
    const Map before = Depths(0);
    const std::vector<unsigned char> labels = Labels();
    ASSERT_TRUE(Stroke({{12, 8}}));
    EXPECT_NE(Labels(), labels) << "the stroke should bring sub-layer 0 to the front";
    ExpectUndoRedo(0, before, labels);
}

// The key handler reports whether it took the key, and the selector shows whether the size
// changed. At either limit the key is still taken, so the two results have to be checked
// separately.
TEST_F(DepthBrushToolTest, BracketsStepOnKeyDownAndRepeatWithinTheLimits)
{
    BrushSizeSelector* size = Panel()->GetBrushSizeSelector();
    struct Case
    {
        const char* name;
        uint32_t character;
        uint32_t code;
        uint32_t modifiers;
        uint32_t kind;
        OSStatus status;
        int size;
    };
    size->SetSize(2);
    const int top = size->GetMaximum();
    // The rows depend on their order, since the selector keeps its size from one to the next. From
    // 2 it goes to 1, 1, 2, 2, 3, 3, 3; a row added in the middle shifts the sizes expected after
    // it.
    const Case cases[] = {
        {"[ by character", '[', 0, 0, kEventRawKeyDown, kNoErr, 1},
        {"[ at 1 stays", '[', 0, 0, 2, kNoErr, 1},
        {"] by key code, any character", 0, 0x5d, 0, kEventRawKeyDown, kNoErr, 2},
        {"release does not step", ']', 0x5d, 0, kEventRawKeyUp, kEventNotHandledErr, 2},
        {"AltGr is no modifier", ']', 0, Qt::GroupSwitchModifier, kEventRawKeyDown, kNoErr, 3},
        {"control", ']', 0x5d, Qt::ControlModifier, kEventRawKeyDown, kEventNotHandledErr, 3},
        {"another key", 'a', 0x41, 0, kEventRawKeyDown, kEventNotHandledErr, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            m_tool.HandleKeyboardEvents(nullptr, Key(c.character, c.code, c.modifiers, c.kind)),
            c.status)
            << c.name;
        EXPECT_EQ(size->GetSize(), c.size) << c.name;
    }
    // The upper limit is read from the selector and not written as a number, so the check holds if
    // the range changes.
    size->SetSize(top);
    EXPECT_EQ(m_tool.HandleKeyboardEvents(nullptr, Key(']')), kNoErr);
    EXPECT_EQ(size->GetSize(), top);
}

// --- push/pull

class DepthPushPullToolTest : public DepthToolTest
{
protected:
    // The depth origin of 8 is the column where the drags press. The panel is given before any
    // drag, as in the brush fixture.
    void SetUp() override
    {
        LayerTest::SetUp();
        Build(16);
        GivePanel(&m_tool);
        m_toolPane->depthOrigin = 8;
    }
    // The pane column for an absolute depth, rounded to a whole pixel. Small differences between
    // the asked and the reached depth come from this rounding.
    long PaneFor(double depth) { return long(std::lround(m_toolPane->PaneAtDepth(depth))); }
    void TearDown() override
    {
        // The panel goes before the window that holds its controls.
        m_owned.reset();
        DepthToolTest::TearDown();
    }
    // A pointer for the same reason as in the brush fixture: the tool has to go before the window,
    // and m_tool refers to it until then.
    std::unique_ptr<DepthPushPullTool> m_owned = std::make_unique<DepthPushPullTool>();
    DepthPushPullTool& m_tool = *m_owned;
};

// The second drag rises by 0.3, falls to 0.15 and ends at the depth it was pressed at. Adding and
// taking away float steps could leave small errors, so the bit-for-bit check asks that a step
// doesn't build on the rounded result of the one before.
TEST_F(DepthPushPullToolTest, ABumpPushedBackLeavesTheOldDepthsExactly)
{
    // 136/512 under the press, which the side camera shows at a whole pixel.
    SetDepths(0, [](int x, int y) { return float(x * 16 + y) / 512.0f; });
    const Map before = Depths(0);
    // Row 8, column 8 of the 16-wide map: 136 / 512 = 0.265625, which a float holds exactly.
    const double d = before[8 * 16 + 8];
    ASSERT_TRUE(Drag(&m_tool, {8, 8}, {{PaneFor(d + 0.3), 8}}, Camera::kSide));
    const Map raised = Depths(0);
    // The drag asks for 0.3, while 0.2 is enough here; the margin covers the rounding to a pane
    // pixel.
    EXPECT_GT(raised[8 * 16 + 8], before[8 * 16 + 8] + 0.2f);
    // The stamp size must have grown with the drag, or the second drag would not test the way back
    // from a larger stamp.
    EXPECT_GT(m_tool.GetPreviousSize(), 1);
    // The second drag has to start from the same map as the first, since its target columns were
    // worked out from the old depth d.
    m_doc->Undo();
    ASSERT_TRUE(Drag(&m_tool, {8, 8},
                     {{PaneFor(d + 0.3), 8}, {PaneFor(d + 0.15), 8}, {PaneFor(d), 8}},
                     Camera::kSide));
    EXPECT_TRUE(SameBits(Depths(0), before));
    EXPECT_TRUE(Recorded()) << "the drag wrote, even if it wrote the old values back";
}

// A depth of 500 is far outside the range of -1 to 1. The stamp must stay within kMaxStampFactor
// times the map's side of 16, and the depths must still be finite and clamped.
TEST_F(DepthPushPullToolTest, ALongDragStopsTheStampGrowing)
{
    ASSERT_TRUE(Drag(&m_tool, {8, 8}, {{PaneFor(0.5), 8}, {PaneFor(500.0), 8}}, Camera::kSide));
    EXPECT_LE(m_tool.GetPreviousSize(), DepthPushPullTool::kMaxStampFactor * 16);
    const Map m = Depths(0);
    EXPECT_TRUE(AllFinite(m));
    EXPECT_EQ(DepthAt(0, 8, 8), 1.0f);
}

// 0.6 lies above the 0.25 of sub-layer 1, so the bump comes to the front at the press and the
// labels change along with the depths.
TEST_F(DepthPushPullToolTest, UndoAndRedoAreBitForBitWithTheLabels)
{
    const Map before = Depths(0);
    const std::vector<unsigned char> labels = Labels();
    ASSERT_TRUE(Drag(&m_tool, {8, 8}, {{PaneFor(0.6), 8}}, Camera::kSide));
    ExpectUndoRedo(0, before, labels);
}

// --- plane

class DepthPlaneToolTest : public DepthToolTest
{
protected:
    // The depth origin of 40 puts depth 0 right of the map's 16 columns, so a pane point of the
    // side view doesn't coincide with a map pixel. The tool gets its pane before it is activated.
    void SetUp() override
    {
        LayerTest::SetUp();
        Build(16);
        m_toolPane->depthOrigin = 40;
        m_tool.SetToolPane(&m_pane);
        m_tool.Activate();
    }
    // The segment from (2, 8) to (13, 8), drawn from the front.
    void Segment()
    {
        // Without this check, a step left over from earlier would be blamed on the segment. A
        // failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_FALSE(Recorded());
        // What the drag returns doesn't matter here. The line fails only if the drag both reports
        // success and has recorded a step.
        EXPECT_FALSE(Drag(&m_tool, {2, 8}, {{13, 8}}) && Recorded());
        ASSERT_TRUE(m_tool.IsPending());
    }
    // Grabs the handle in a side view and drags it to that depth.
    bool DepthDrag(GenericDataHandle* handle, double depth)
    {
        // Both cameras are set before the handle is projected, so the press lands on the handle as
        // it appears from the side.
        m_toolPane->pressCamera = Camera::kSide;
        m_toolPane->camera = Camera::kSide;
        VxPoint<double> at;
        m_toolPane->DepthProject(handle->GetPoint(), nullptr, at);
        // The pane row stays the same from press to release, so the drag changes the handle's
        // depth and nothing else.
        const bool done =
            Drag(&m_tool, {std::lround(at.x), std::lround(at.y)},
                 {{std::lround(m_toolPane->PaneAtDepth(depth)), std::lround(at.y)}}, Camera::kSide);
        // Back to the front view, in which the tests draw their segments and drag handles over the
        // surface.
        m_toolPane->pressCamera = Camera::kFront;
        m_toolPane->camera = Camera::kFront;
        return done;
    }
    void TearDown() override
    {
        // Its handles leave the registry with it.
        m_owned.reset();
        DepthToolTest::TearDown();
    }
    // Declared before m_tool, which is bound to the object it owns.
    std::unique_ptr<DepthPlaneTool> m_owned = std::make_unique<DepthPlaneTool>();
    DepthPlaneTool& m_tool = *m_owned;
};

// From the front a handle moves across the surface; writing depths takes a drag in depth. Placing
// and sliding handles must therefore leave both the map and the undo record alone.
TEST_F(DepthPlaneToolTest, AFrontViewDragMovesOnlyTheHandles)
{
    const Map before = Depths(0);
    Segment();
    EXPECT_TRUE(SameBits(Depths(0), before));
    EXPECT_FALSE(Recorded());
    // Dragging handle B from the front slides it over the surface; the depths stay.
    EXPECT_TRUE(Drag(&m_tool, {13, 8}, {{13, 3}}));
    EXPECT_NEAR(Surface(0).SurfaceToImage(m_tool.GetHandleB()->GetPoint()).y, 3.0, 1e-6);
    EXPECT_TRUE(SameBits(Depths(0), before));
    EXPECT_FALSE(Recorded());
    // A press beside both handles takes nothing.
    EXPECT_FALSE(Drag(&m_tool, {8, 14}, {{9, 14}}));
    // A missed press doesn't drop the handles, so the user can try again.
    EXPECT_TRUE(m_tool.IsPending());
}

// A stays at depth 0 in column 2 and B goes to 0.5 in column 13. The ramp runs along x, so all
// rows agree, and outside the segment it keeps the value of the nearer end instead of rising
// further.
TEST_F(DepthPlaneToolTest, ADepthDragLaysARampHeldBeyondTheEnds)
{
    Segment();
    const Map before = Depths(0);
    const std::vector<unsigned char> labels = Labels();
    ASSERT_TRUE(DepthDrag(m_tool.GetHandleB(), 0.5));
    for (int y = 0; y < 16; ++y) {
        EXPECT_NEAR(DepthAt(0, 13, y), 0.5, 1e-4) << "at B's column";
        EXPECT_NEAR(DepthAt(0, 15, y), 0.5, 1e-4) << "beyond B";
        EXPECT_NEAR(DepthAt(0, 2, y), 0.0, 1e-6) << "at A's column";
        EXPECT_NEAR(DepthAt(0, 0, y), 0.0, 1e-6) << "beyond A";
        // Column 7 is 5 of the 11 columns from A to B, so its depth is 0.5 * 5 / 11, about 0.227.
        EXPECT_NEAR(DepthAt(0, 7, y), 0.5 * 5 / 11, 1e-4) << "along the segment";
    }
    ExpectUndoRedo(0, before, labels);
}

TEST_F(DepthPlaneToolTest, DepthStepsDrawSimplifiedPatchesAndTheReleaseDrawsTheFullGrids)
{
    Segment();
    // Started after Segment, so that the drawings made while the handles were placed aren't
    // counted.
    const auto& shown = WatchRedraws(0);
    ASSERT_TRUE(DepthDrag(m_tool.GetHandleB(), 0.5));
    // The press and the move.
    ExpectSimplifiedStepsAndAFullRelease(shown, 2);
    EXPECT_NEAR(DepthAt(0, 15, 0), 0.5, 1e-4);
}

// The ramp is made of the handles' offsets from the surface below them, not of their depths. With
// the same offset at both ends it becomes a plain shift, and the relief of the sub-layer survives.
TEST_F(DepthPlaneToolTest, EqualOffsetsShiftTheWholeSubLayer)
{
    Segment();
    // The surface sank under both handles since they were placed: each end is 20/64 above
    // it (depths in whole pixels of the side camera).
    const double offset = 20.0 / 64;
    SetDepths(0, [&](int x, int) { return float(-offset + (x % 4) * 3 / 64.0); });
    const Map before = Depths(0);
    // Column 13 has 13 % 4 = 1, so the surface there is at -0.3125 + 3/64 = -0.265625, and B goes
    // to 0.046875. Uniform coordinates are pixels divided by 16, with the depth as z.
    m_tool.GetHandleB()->SetPoint(Surface(0).UniformToAntiProjected(
        VxPoint3d<double>(13.0 / 16, 8.0 / 16, offset + before[8 * 16 + 13])));
    // Column 2 has 2 % 4 = 2, so its surface is at -0.21875 and A is dragged to 0.09375. That is
    // again 0.3125 above the surface, like B.
    ASSERT_TRUE(DepthDrag(m_tool.GetHandleA(), offset + before[8 * 16 + 2]));
    const Map after = Depths(0);
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_NEAR(after[i], before[i] + offset, 1e-4) << i;
}

TEST_F(DepthPlaneToolTest, EscapeAndAContextualClickDropTheHandles)
{
    for (int way = 0; way < 2; ++way) {
        // The handles are gone after each way of dropping them, so the segment is drawn anew.
        Segment();
        const Map before = Depths(0);
        if (way == 0) {
            EXPECT_EQ(m_tool.HandleKeyboardEvents(nullptr, Key(0x1b, kEscapeKeyCode)), kNoErr);
        } else {
            EXPECT_TRUE(m_tool.DoClick(Point{2, 8}, &m_pane, true));
        }
        EXPECT_FALSE(m_tool.IsPending());
        EXPECT_TRUE(SameBits(Depths(0), before));
    }
    // Checked once the handles are gone: a key the tool has no use for must be passed on, so that
    // others can act on it.
    EXPECT_EQ(m_tool.HandleKeyboardEvents(nullptr, Key('x', 0x58)), kEventNotHandledErr);
}

// Handles placed on one sub-layer belong to it: once another sub-layer is the working one,
// a side-view drag where a handle was shown lays no ramp on it from the first one's depths.
TEST_F(DepthPlaneToolTest, AnotherWorkingSubLayerDropsTheHandles)
{
    Segment();
    // Leaves B at depth 0.5 and one step in the undo record. A ramp wrongly laid on sub-layer 1
    // would then show clearly in its depths.
    ASSERT_TRUE(DepthDrag(m_tool.GetHandleB(), 0.5));
    Work(1);
    const Map before = Depths(1);
    // The ramp above is already recorded, so the test compares the top action itself; a new step
    // would put another one there.
    const Action* top = m_doc->GetTopAction();
    // The side camera shows depths right of the map's own pixels.
    m_pane.SetPaneRect(VxRect<long>(0, 0, 100, 100));
    m_toolPane->pressCamera = m_toolPane->dragCamera = m_toolPane->camera = Camera::kSide;
    VxPoint<double> at;
    m_toolPane->DepthProject(m_tool.GetHandleB()->GetPoint(), nullptr, at);
    // The moves are written down before the click, and the tracker plays them back during it. The
    // pane holds a plain pointer to this local object, so the pointer is cleared right after the
    // click.
    tooltest::RealDrag drag;
    const long to = std::lround(m_toolPane->PaneAtDepth(0.75));
    drag.Move(to, std::lround(at.y));
    drag.Release(to, std::lround(at.y));
    m_toolPane->realDrag = &drag;
    m_tool.SetToolPane(&m_pane);
    // The return value is left unchecked: whether the click is taken is open, as long as it
    // changes no depth and records nothing.
    m_tool.DoClick(Point{int32_t(std::lround(at.x)), int32_t(std::lround(at.y))}, &m_pane, false);
    m_toolPane->realDrag = nullptr;
    EXPECT_TRUE(SameBits(Depths(1), before)) << "B's column " << DepthAt(1, 13, 8)
                                             << ", A's column " << DepthAt(1, 2, 8);
    EXPECT_EQ(m_doc->GetTopAction(), top);
}

TEST_F(DepthPlaneToolTest, HandlesOnOnePixelChangeNothingAndRecordNothing)
{
    // A click without a drag leaves no handles.
    EXPECT_FALSE(Drag(&m_tool, {5, 5}, {}));
    EXPECT_FALSE(m_tool.IsPending());

    Segment();
    const Map before = Depths(0);
    // B a third of a pixel from A: different points on the same pixel.
    m_tool.GetHandleB()->SetPoint(Surface(0).ImageToSurface(VxPoint<double>(2.3, 8)));
    // The press does take the handle, hence true, but two ends on one pixel give no direction for
    // a ramp, so nothing is written or recorded.
    ASSERT_TRUE(DepthDrag(m_tool.GetHandleB(), 0.5));
    EXPECT_TRUE(SameBits(Depths(0), before));
    EXPECT_FALSE(Recorded());
}

// --- Escape

class DepthEscapeTest : public DepthToolTest
{
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        Build(16);
        m_toolPane->depthOrigin = 40;
        // The plane tool is activated once here. The move tool gets its pane inside the test, just
        // before its click.
        m_plane.SetToolPane(&m_pane);
        m_plane.Activate();
    }
    void TearDown() override
    {
        m_owned.reset();
        DepthToolTest::TearDown();
    }
    DepthMoveTool m_move;
    // Only the plane tool is held by pointer and destroyed early in TearDown. It must be declared
    // before m_plane, which refers to it.
    std::unique_ptr<DepthPlaneTool> m_owned = std::make_unique<DepthPlaneTool>();
    DepthPlaneTool& m_plane = *m_owned;
};

// Depth drags run by the real tracker in a real window, seen from the side: released, each
// changes the depths and records one step; Escape typed during the drag gives the map back as
// the press found it, meshes included, and records nothing.
TEST_F(DepthEscapeTest, EscapeDuringADepthDragPutsTheMapBackAndRecordsNothing)
{
    struct Case
    {
        const char* what;
        DepthTool* tool;
        // The press, in the press camera's pane pixels.
        std::function<VxPoint<long>()> press;
        Camera pressCamera;
    } cases[] = {
        {"move", &m_move, [] { return VxPoint<long>(8, 8); }, Camera::kFront},
        {"plane handle", &m_plane,
         [this] {
             // A segment drawn from the front, whose end B is grabbed from the side.
             if (!m_plane.IsPending())
                 Drag(&m_plane, {2, 8}, {{13, 8}});
             EXPECT_TRUE(m_plane.IsPending());
             // DepthProject uses the pane's present camera, so this must come before the
             // projection, or the press would miss the handle.
             m_toolPane->camera = Camera::kSide;
             VxPoint<double> at;
             m_toolPane->DepthProject(m_plane.GetHandleB()->GetPoint(), nullptr, at);
             return VxPoint<long>(std::lround(at.x), std::lround(at.y));
         },
         Camera::kSide},
    };
    // The side camera shows depths right of the map's own pixels.
    m_pane.SetPaneRect(VxRect<long>(0, 0, 100, 100));
    for (const Case& c : cases) {
        // Escape runs first and must leave the map untouched for the released run. The released
        // run is undone at its end, so the next tool again starts from the same depths.
        for (const bool escape : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (escape ? ", Escape" : ", released"));
            const VxPoint<long> press = c.press();
            // The meshes a tool change leaves.
            Surface(0).Optimize();
            const std::vector<bool> meshes = Surface(0).OptimizedMeshes();
            ASSERT_FALSE(meshes.empty());
            const Map before = Depths(0);
            const std::vector<unsigned char> labels = Labels();
            const Action* top = m_doc->GetTopAction();
            tooltest::RealDrag drag;
            const long to = std::lround(m_toolPane->PaneAtDepth(0.5));
            // Two moves before the end, so that the drag has already changed the map when Escape
            // arrives and there is something to put back.
            drag.Move(to - 10, press.y);
            drag.Move(to, press.y);
            if (escape)
                drag.Escape();
            else
                drag.Release(to, press.y);
            m_toolPane->realDrag = &drag;
            // The press is read with the tool's own press camera and the drag from the side. The
            // move tool is pressed from the front, so the two differ for it.
            m_toolPane->pressCamera = m_toolPane->camera = c.pressCamera;
            m_toolPane->dragCamera = Camera::kSide;
            c.tool->SetToolPane(&m_pane);
            const bool done = c.tool->DoClick(
                Point{int32_t(press.x), int32_t(press.y)}, &m_pane, false);
            m_toolPane->realDrag = nullptr;
            // Back to the front, since the next press function may draw a segment and counts on
            // that view.
            m_toolPane->pressCamera = m_toolPane->camera = Camera::kFront;
            // Shows that the tracker really ran, and just once. If it had never started, the
            // Escape checks would pass without testing anything.
            EXPECT_EQ(drag.drags, 1);
            if (escape) {
                EXPECT_FALSE(done);
                EXPECT_TRUE(SameBits(Depths(0), before));
                EXPECT_EQ(Labels(), labels);
                EXPECT_EQ(m_doc->GetTopAction(), top) << "nothing recorded";
                // The surface shows the map it holds again.
                EXPECT_EQ(Surface(0).GetMaxDepth(),
                          Surface(0).GetCalculator().ForwardDepth(
                              *std::max_element(before.begin(), before.end())));
                // With the meshes it had: planes where it had planes.
                EXPECT_EQ(Surface(0).OptimizedMeshes(), meshes);
            } else {
                EXPECT_TRUE(done);
                EXPECT_FALSE(SameBits(Depths(0), before));
                // A different top action is the proof that the release recorded a step.
                EXPECT_NE(m_doc->GetTopAction(), top);
                m_doc->Undo();
            }
        }
    }
}

// The frame drawn last after Escape is the one the pane keeps showing: a handle given up in
// the middle of its depth drag is back at its press point there, and the drag's guide gone.
TEST_F(DepthEscapeTest, TheLastFrameOfAGivenUpHandleDragShowsNoDrag)
{
    m_pane.SetPaneRect(VxRect<long>(0, 0, 100, 100));
    Drag(&m_plane, {2, 8}, {{13, 8}});
    ASSERT_TRUE(m_plane.IsPending());
    m_toolPane->camera = Camera::kSide;
    // A copy of the exact point, so the last frame can be compared with it for equality and not
    // just for closeness.
    const VxPoint3d<double> pressPoint = m_plane.GetHandleB()->GetPoint();
    VxPoint<double> at;
    m_toolPane->DepthProject(pressPoint, nullptr, at);
    const VxPoint<long> press(std::lround(at.x), std::lround(at.y));

    // What an overlay drawn at that moment would show: where handle B is and whether the tool
    // reports a drag.
    struct Frame
    {
        VxPoint3d<double> handle;
        bool dragging;
    };
    std::vector<Frame> frames;
    // Set after the segment is drawn, so the list holds just the frames of the scripted drag. The
    // function refers to local variables, which is why it is cleared as soon as the click returns.
    m_pane.onRedraw = [&] {
        frames.push_back({m_plane.GetHandleB()->GetPoint(), m_plane.IsDragging()});
    };
    tooltest::RealDrag drag;
    const long to = std::lround(m_toolPane->PaneAtDepth(0.5));
    drag.Move(to - 10, press.y);
    drag.Move(to, press.y);
    drag.Escape();
    m_toolPane->realDrag = &drag;
    m_toolPane->pressCamera = m_toolPane->dragCamera = Camera::kSide;
    m_plane.SetToolPane(&m_pane);
    EXPECT_FALSE(m_plane.DoClick(Point{int32_t(press.x), int32_t(press.y)}, &m_pane, false));
    m_toolPane->realDrag = nullptr;
    m_pane.onRedraw = nullptr;

    // Stops the test on a short list, because back() on an empty vector is undefined.
    ASSERT_GE(frames.size(), 2u);
    // At least one frame must show the handle away from its press point. Otherwise the checks on
    // the last frame would also pass for a handle that never moved.
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const Frame& f) {
        return f.dragging && !(f.handle == pressPoint);
    })) << "the handle followed the drag";
    EXPECT_FALSE(frames.back().dragging) << "the guide drawn after Escape";
    EXPECT_TRUE(frames.back().handle == pressPoint) << "the handle drawn where the drag left it";
    // Escape during a drag gives up the drag alone; the handles stay. Pressed with no drag
    // running, it drops them.
    EXPECT_TRUE(m_plane.IsPending());
}

// --- rotate

class DepthRotateToolTest : public DepthToolTest
{
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        Build(16);
        m_tool.SetToolPane(&m_pane);
        m_tool.Activate();
        // The tests use the centre without checking it. A fatal failure in SetUp keeps googletest
        // from running the test body, so a null pointer isn't followed.
        ASSERT_NE(m_tool.GetCentre(), nullptr);
    }
    // Grabs the circle's marker from the side (x circle) or from above (y circle) and turns it
    // towards the pane points of the path.
    bool Turn(GenericCircleHandle* circle, const std::function<VxPoint<long>(VxPoint<double>)>& to)
    {
        // Each circle is turned in the view from which the tests reach its marker. The cameras
        // must be set before MarkerPoint and DepthProject are called, because both work through
        // the pane.
        const Camera camera =
            circle->GetType() == GenericCircleHandle::kXCircle ? Camera::kSide : Camera::kTop;
        m_toolPane->pressCamera = camera;
        m_toolPane->camera = camera;
        VxPoint3d<double> marker;
        EXPECT_TRUE(circle->MarkerPoint(m_toolPane.get(), nullptr, marker));
        VxPoint<double> at, centre;
        m_toolPane->DepthProject(marker, nullptr, at);
        m_toolPane->DepthProject(circle->GetPoint(), nullptr, centre);
        // The press is on the marker, but the target is worked out from the circle's centre: the
        // direction from the centre to the pointer gives the angle, so callers can ask for
        // "straight back" without knowing the radius.
        const bool done =
            Drag(&m_tool, {std::lround(at.x), std::lround(at.y)}, {to(centre)}, camera);
        m_toolPane->pressCamera = Camera::kFront;
        m_toolPane->camera = Camera::kFront;
        return done;
    }
    void TearDown() override
    {
        // Its handles leave the registry with it.
        m_owned.reset();
        DepthToolTest::TearDown();
    }
    std::unique_ptr<DepthRotateTool> m_owned = std::make_unique<DepthRotateTool>();
    DepthRotateTool& m_tool = *m_owned;
};

// At full tilt the depth changes by 1 over the height of the map. Row 0 is 8 of 16 rows from the
// centre, which gives 0.5, and row 8 stays at 0.
TEST_F(DepthRotateToolTest, AFullTurnTiltsByHalfAtHalfTheMapAndKeepsTheCentre)
{
    const std::vector<unsigned char> labels = Labels();
    const Map before = Depths(0);
    // The x circle's marker turned to the far end of its half circle (straight back in depth).
    ASSERT_TRUE(Turn(m_tool.GetXCircle(), [](VxPoint<double> c) {
        return VxPoint<long>(std::lround(c.x) - 30, std::lround(c.y));
    }));
    EXPECT_NEAR(DepthAt(0, 8, 8), 0.0, 1e-6) << "the centre";
    EXPECT_NEAR(DepthAt(0, 8, 0), 0.5, 1e-6) << "H/2 above the centre: half the tilt";
    EXPECT_NEAR(DepthAt(0, 3, 0), 0.5, 1e-6) << "a tilt along y only";
    // The turn is applied on release and the marker goes back to its neutral angle, so the next
    // turn adds a new tilt instead of repeating this one.
    EXPECT_EQ(m_tool.GetXCircle()->GetMarkerAngle(), std::numbers::pi / 2) << "neutral again";
    EXPECT_EQ(m_tool.GetTiltY(), 0.0);
    ExpectUndoRedo(0, before, labels);
}

TEST_F(DepthRotateToolTest, TurnStepsDrawSimplifiedPatchesAndTheReleaseDrawsTheFullGrids)
{
    // Fetched before the turn, since the list must be watching when the first step is drawn.
    const auto& shown = WatchRedraws(0);
    ASSERT_TRUE(Turn(m_tool.GetXCircle(), [](VxPoint<double> c) {
        return VxPoint<long>(std::lround(c.x) - 30, std::lround(c.y));
    }));
    // The press draws nothing; the turn, then the release.
    ExpectSimplifiedStepsAndAFullRelease(shown, 1);
    EXPECT_NEAR(DepthAt(0, 8, 0), 0.5, 1e-6);
}

// Escape typed during a turn or a move of the centre, under the real tracker: the map, the
// markers, the tilt and the centre are as the press found them, and nothing is recorded.
TEST_F(DepthRotateToolTest, EscapeDuringATurnOrACentreMovePutsTheHandlesBack)
{
    m_pane.SetPaneRect(VxRect<long>(0, 0, 100, 100));
    for (const bool centre : {false, true}) {
        SCOPED_TRACE(centre ? "centre" : "x circle");
        GenericCircleHandle* circle = m_tool.GetXCircle();
        const Camera camera = centre ? Camera::kFront : Camera::kSide;
        m_toolPane->pressCamera = m_toolPane->camera = camera;
        // Starts as the centre's point and is replaced by the marker's when the circle is the one
        // tested, so both cases share the code below.
        VxPoint3d<double> grabbed = m_tool.GetCentre()->GetPoint();
        if (!centre) {
            ASSERT_TRUE(circle->MarkerPoint(m_toolPane.get(), nullptr, grabbed));
        }
        VxPoint<double> at;
        m_toolPane->DepthProject(grabbed, nullptr, at);
        const VxPoint<long> press(std::lround(at.x), std::lround(at.y));
        const VxPoint3d<double> centreBefore = m_tool.GetCentre()->GetPoint();
        const Map before = Depths(0);
        const Action* top = m_doc->GetTopAction();

        tooltest::RealDrag drag;
        // The moves change both pane coordinates, so a centre put back in only one direction would
        // be noticed.
        drag.Move(press.x - 15, press.y + 3);
        drag.Move(press.x - 30, press.y + 6);
        drag.Escape();
        m_toolPane->realDrag = &drag;
        m_toolPane->dragCamera = camera;
        const bool done = m_tool.DoClick(Point{int32_t(press.x), int32_t(press.y)}, &m_pane, false);
        m_toolPane->realDrag = nullptr;
        m_toolPane->pressCamera = m_toolPane->camera = m_toolPane->dragCamera = Camera::kFront;

        EXPECT_EQ(drag.drags, 1);
        EXPECT_FALSE(done);
        EXPECT_TRUE(SameBits(Depths(0), before));
        EXPECT_EQ(m_doc->GetTopAction(), top) << "nothing recorded";
        EXPECT_EQ(circle->GetMarkerAngle(), std::numbers::pi / 2);
        EXPECT_EQ(m_tool.GetTiltY(), 0.0);
        // The centre and both circles share one point and have to move back together. The
        // comparison is exact, because the old point is to be restored and not worked out again.
        for (const VxPoint3d<double>& p :
             {m_tool.GetCentre()->GetPoint(), circle->GetPoint(), m_tool.GetYCircle()->GetPoint()})
            EXPECT_TRUE(p.x == centreBefore.x && p.y == centreBefore.y && p.z == centreBefore.z);
    }
}

// An offset of -3 against 30 carries the pointer about 5.7 degrees past the end of the half
// circle. The tilt must keep the value of that end and neither grow nor jump to the other one.
TEST_F(DepthRotateToolTest, TiltIsHeldAtEitherEnd)
{
    struct Case
    {
        const char* name;
        long dx;
        long dy;
        float atTop;
    };
    // From above, pane y grows with depth. The marker turned straight back tilts the map up
    // on the left, straight to the front down; past either end the tilt holds.
    const Case cases[] = {
        {"back", 0, -30, 0.5f},
        {"past back", -3, -30, 0.5f},
        {"front", 0, 30, -0.5f},
        {"past front", -3, 30, -0.5f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Turn(m_tool.GetYCircle(), [&](VxPoint<double> p) {
            return VxPoint<long>(std::lround(p.x) + c.dx, std::lround(p.y) + c.dy);
        })) << c.name;
        EXPECT_NEAR(DepthAt(0, 0, 5), c.atTop, 1e-5) << c.name << ": W/2 left of the centre";
        EXPECT_NEAR(DepthAt(0, 8, 5), 0.0, 1e-6) << c.name;
        // Each case expects the depths of a single turn from the flat map, so the turn is undone
        // before the next.
        m_doc->Undo();
    }
}

// Written out without Turn, which takes a single target; this drag needs a second one, back at the
// press.
TEST_F(DepthRotateToolTest, TurningBackToNeutralRestoresButStillRecords)
{
    const Map before = Depths(0);
    GenericCircleHandle* circle = m_tool.GetXCircle();
    m_toolPane->pressCamera = m_toolPane->camera = Camera::kSide;
    VxPoint3d<double> marker;
    ASSERT_TRUE(circle->MarkerPoint(m_toolPane.get(), nullptr, marker));
    VxPoint<double> at, centre;
    m_toolPane->DepthProject(marker, nullptr, at);
    m_toolPane->DepthProject(circle->GetPoint(), nullptr, centre);
    const VxPoint<long> start(std::lround(at.x), std::lround(at.y));
    ASSERT_TRUE(Drag(&m_tool, start, {{std::lround(centre.x) - 30, std::lround(centre.y)}, start},
                     Camera::kSide));
    // The last point is the very pixel of the press, so the tilt returns to zero and the old
    // depths must come back without rounding errors.
    EXPECT_TRUE(SameBits(Depths(0), before));
    EXPECT_TRUE(Recorded());
}

TEST_F(DepthRotateToolTest, MaskZeroNeverTilts)
{
    Select([](int x, int) -> unsigned char { return x < 4 ? 0 : 255; });
    ASSERT_TRUE(Turn(m_tool.GetXCircle(), [](VxPoint<double> c) {
        return VxPoint<long>(std::lround(c.x) - 30, std::lround(c.y));
    }));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(DepthAt(0, x, y), 0.0f);
    // Without a changed pixel in the selected part, a turn that did nothing would pass.
    EXPECT_NE(DepthAt(0, 6, 0), 0.0f);
}

TEST_F(DepthRotateToolTest, OnlyTheMarkersAndTheCentreCanBeGrabbed)
{
    m_toolPane->pressCamera = m_toolPane->camera = Camera::kSide;
    GenericCircleHandle* circle = m_tool.GetXCircle();
    VxPoint3d<double> marker;
    ASSERT_TRUE(circle->MarkerPoint(m_toolPane.get(), nullptr, marker));
    // The point of the circle's line a quarter turn from the marker.
    circle->SetMarkerAngle(0);
    VxPoint3d<double> line;
    ASSERT_TRUE(circle->MarkerPoint(m_toolPane.get(), nullptr, line));
    circle->SetMarkerAngle(std::numbers::pi / 2);
    VxPoint<double> at;
    m_toolPane->DepthProject(line, nullptr, at);
    const Map before = Depths(0);
    EXPECT_FALSE(Drag(&m_tool, {std::lround(at.x), std::lround(at.y)}, {{0, 0}}, Camera::kSide));
    EXPECT_TRUE(SameBits(Depths(0), before));
}

TEST_F(DepthRotateToolTest, MovingTheCentreChangesNoDepthAndRecordsNothing)
{
    // A slope along x, so the surface has another depth at the new place: 8/32 under the old
    // centre, 3/32 under the new one. On a flat map the last check would prove nothing.
    SetDepths(0, [](int x, int) { return float(x) / 32.0f; });
    // The handles were placed when the map was still flat, so they are set up again on the new
    // surface before the centre is grabbed at (8, 8).
    m_tool.Regenerate();
    const Map before = Depths(0);
    ASSERT_TRUE(Drag(&m_tool, {8, 8}, {{3, 12}}));
    EXPECT_TRUE(SameBits(Depths(0), before));
    EXPECT_FALSE(Recorded());
    const VxPoint3d<double> c = Surface(0).AntiProjectedToUniform(m_tool.GetCentre()->GetPoint());
    EXPECT_NEAR(c.x * 16, 3.0, 1e-6);
    EXPECT_NEAR(c.y * 16, 12.0, 1e-6);
    EXPECT_NEAR(c.z, 3.0 / 32, 1e-6) << "the centre sits on the surface";
}

// --- overlays, drawn offscreen over a dark ground and kept as pictures

class DepthToolOverlay : public DepthToolTest
{
protected:
    // Buffer pixels for each map pixel, which makes the buffer 160 by 160. Overlay lines a pixel
    // or so wide can then be located to a tenth of a map pixel.
    static constexpr int kScale = 10;
    void SetUp() override
    {
        LayerTest::SetUp();
        Build(16);
        m_context = std::make_unique<VxOpenGLContext>(true);
        // The context must be current before the buffer is set and before the gl calls that
        // follow, as these act on the current context.
        m_context->SetCurrent();
        ASSERT_TRUE(m_context->SetPBuffer(VxSize<long>(16 * kScale, 16 * kScale)));
        glViewport(0, 0, 16 * kScale, 16 * kScale);
        // The layer's coordinates of the map's corners, top row up.
        const VxMatrix4x4 m =
            GraphicalObject::GetMatrixBetweenLevels(m_layer, m_layer->GetDepthObject(0), 0);
        const VxPoint3d<double> a = m * Surface(0).ImageToSurface(VxPoint<double>(0, 0));
        const VxPoint3d<double> b = m * Surface(0).ImageToSurface(VxPoint<double>(16, 16));
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom and top are given so that map row 0 lies at the upper edge of the buffer. One map
        // pixel covers kScale buffer pixels in both directions.
        glOrtho(a.x, b.x, b.y, a.y, -1000, 1000);
        // The projection was changed through OpenGL directly, so the context has to be told.
        m_context->ProjectionMatrixChanged();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // 0.2 * 255 = 51, the grey that MarkedNear takes for bare ground. The two values must be
        // changed together.
        glClearColor(0.2f, 0.2f, 0.2f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override
    {
        // The context goes first, while the things set up by the base fixture still exist.
        m_context.reset();
        DepthToolTest::TearDown();
    }
    // Grey level at map point (x, y), read back from the buffer.
    int GreyAt(double x, double y)
    {
        unsigned char rgba[4] = {};
        // OpenGL counts rows from the bottom, so the map row is turned round: y = 8 reads buffer
        // row 160 - 1 - 80 = 79.
        glReadPixels(int(x * kScale), 16 * kScale - 1 - int(y * kScale), 1, 1, GL_RGBA,
                     GL_UNSIGNED_BYTE, rgba);
        return rgba[0];
    }
    // Whether anything but the ground was drawn within a pixel of map point (x, y).
    bool MarkedNear(double x, double y)
    {
        // Looks at 3 by 3 buffer pixels, a tenth of a map pixel apart, so a line that falls one
        // pixel to the side through rounding still counts.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (GreyAt(x + dx / double(kScale), y + dy / double(kScale)) != 51)
                    return true;
        return false;
    }
    void Keep(const char* name)
    {
        // Waits until the drawing is complete before the buffer is read.
        glFinish();
        QImage picture(16 * kScale, 16 * kScale, QImage::Format_RGBA8888);
        glReadPixels(0, 0, 16 * kScale, 16 * kScale, GL_RGBA, GL_UNSIGNED_BYTE, picture.bits());
        // The buffer is read from the bottom row up while an image starts at the top, so the
        // picture is flipped vertically before it is saved.
        picture.mirrored(false, true)
            .save(QString::fromStdString(vxtest::ArtefactPath(name)));
    }
    std::unique_ptr<VxOpenGLContext> m_context;
};

TEST_F(DepthToolOverlay, BrushOutlineFollowsThePointer)
{
    DepthBrushTool tool;
    GivePanel(&tool);
    static_cast<DepthBrushControlsPanel*>(m_panel.get())->GetBrushSizeSelector()->SetSize(9);
    tool.SetToolPane(&m_pane);
    tool.SetMouseCursor(Point{8, 8});
    // Made current again, in case one of the calls since SetUp made another context current.
    m_context->SetCurrent();
    tool.Draw(m_context.get());
    Keep("depth-brush-outline.png");
    // A dashed ring of radius 4.5 map pixels round the pointer; nothing at its centre.
    int marked = 0;
    // Samples the ring at 16 directions, 22.5 degrees apart, starting at (12.5, 8). All of them
    // must find a mark within one buffer pixel, so the gaps between the dashes have to be small.
    for (int i = 0; i < 16; ++i) {
        const double a = 2 * std::numbers::pi * i / 16;
        marked += MarkedNear(8 + 4.5 * std::cos(a), 8 + 4.5 * std::sin(a));
    }
    EXPECT_EQ(marked, 16);
    EXPECT_FALSE(MarkedNear(8, 8));
    // A point between the centre and the ring: the outline must not be a filled disc.
    EXPECT_FALSE(MarkedNear(8 + 2.5, 8));
    // The panel is released here, while the local tool it was given to still exists.
    m_panel.reset();
}

TEST_F(DepthToolOverlay, PlaneSegmentAndHandles)
{
    DepthPlaneTool tool;
    tool.SetToolPane(&m_pane);
    tool.Activate();
    // The return value is ignored; the check that the handles are pending tells whether the
    // segment was placed.
    Drag(&tool, {2, 8}, {{13, 8}});
    ASSERT_TRUE(tool.IsPending());
    m_context->SetCurrent();
    tool.Draw(m_context.get());
    Keep("depth-plane-handles.png");
    // Halfway between the handles the line must be bright, well above the ground's 51 and not
    // merely different from it.
    EXPECT_GT(GreyAt(7.5, 8), 200) << "the segment";
    EXPECT_TRUE(MarkedNear(2, 8 - 0.5)) << "A's square, five pixels above its centre";
    EXPECT_TRUE(MarkedNear(13, 8 + 0.5)) << "B's square";
    // Four map pixels, or 40 buffer pixels, above the segment the ground must be untouched.
    EXPECT_FALSE(MarkedNear(7.5, 4));
}
