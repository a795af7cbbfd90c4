// The add-pixels and remove-pixels brushes and their sub-layer popup.

#include "BrushTestSupport.h"

#include "image/VxImage.h"
#include "platform/widgets/VxPopups.h"
#include "tools/PixelBrushTools.h"
#include "tools/TargetSectionSelector.h"

#include <QComboBox>

using namespace brushtest;

namespace {

constexpr int kNone = 3; // the no-sub-layer index with three sub-layers

class PixelBrushTest : public BrushTest
{
protected:
    // Gives the tool its panel, lists the sub-layers for the working one and picks an index
    // (-1 all, 0..2 a sub-layer, 3 none) as the user would.
    template <class T>
    void Prepare(T* tool, int working, int choice)
    {
        Work(working);
        GivePanel(tool);
        tool->SetToolPane(&m_pane);
        tool->Regenerate();
        TargetSectionSelector* selector = Selector();
        ASSERT_NE(selector, nullptr);
        Pick(choice);
    }
    // The user picks the popup's item for an index.
    void Pick(int index)
    {
        auto* combo = static_cast<QComboBox*>(VxWidgets::ControlWidget(Selector()->GetPopup()));
        combo->setCurrentIndex(index + 1);
        emit combo->activated(index + 1);
    }
    TargetSectionSelector* Selector()
    {
        auto* panel = dynamic_cast<ChangeAlphaPropertiesControlsPanel*>(m_panel.get());
        return panel ? panel->GetTargetSelector() : nullptr;
    }
    const VxImage& Tex(int i) { return *(m_textures[size_t(i)] = Texture(m_layer, i)); }
    unsigned char Label(int x, int y) { return m_layer->GetMultiLabelImage().GetRow(y)[x].v; }

    struct State
    {
        std::vector<std::vector<unsigned char>> alphas, textures;
        std::vector<unsigned char> labels;
        bool operator==(const State&) const = default;
    };
    State Capture()
    {
        State s;
        for (int i = 0; i < 3; ++i) {
            s.alphas.push_back(AlphaBytes(i));
            s.textures.push_back(TextureBytes(i));
        }
        s.labels = LabelBytes();
        return s;
    }

    // Sub-layer 0 at the brushed region gets workingAlpha, sub-layer 2 targetAlpha; the rest of
    // the fixture as made; no undo history.
    void SetUp2(unsigned char workingAlpha, unsigned char targetAlpha)
    {
        SetAlphaRect(m_layer, 0, VxRect<long>(0, 0, kSide / 2, kSide), 255);
        SetAlphaRect(m_layer, 1, VxRect<long>(0, 0, kSide / 2, kSide), 0);
        SetAlphaRect(m_layer, 1, VxRect<long>(kSide / 2, 0, kSide, kSide), 255);
        SetAlphaRect(m_layer, 2, VxRect<long>(0, 0, kSide, kSide), targetAlpha);
        SetAlphaRect(m_layer, 0, VxRect<long>(4, 12, 13, 21), workingAlpha);
        m_layer->UpdateMultiLabelImage(nullptr);
    }

    boost::shared_ptr<const VxImage> m_textures[3];
};

TEST_F(PixelBrushTest, RemovedPixelsGoToTheTargetAsTheirAlphaAllows)
{
    struct Case
    {
        const char* what;
        int target;
        unsigned char workingAlpha; // at the brushed dot
        unsigned char targetAlpha;
        unsigned char targetAfter;
        bool takesColour; // the target's texture takes the working colour at the dot
    };
    const Case cases[] = {
        {"no target", kNone, 255, 0, 0, false},
        {"empty target takes pixel and colour", 2, 255, 0, 255, true},
        {"alpha 100 moves, colour stays", 2, 100, 0, 100, false},
        {"alpha 127 moves with its colour", 2, 127, 0, 127, true},
        {"opaque target saturates", 2, 255, 255, 255, true},
        {"partly covered target adds", 2, 200, 100, 255, true},
    };
    for (const Case& c : cases) {
        SetUp2(c.workingAlpha, c.targetAlpha);
        RemovePixelsTool tool;
        Prepare(&tool, 0, c.target);
        const unsigned char workingShade = Tex(0).GetPixel(8, 16)[0];
        const unsigned char ownShade = Tex(2).GetPixel(8, 16)[0];
        ASSERT_NE(workingShade, ownShade);
        ASSERT_TRUE(Stroke(&tool, {8, 16})) << c.what;
        EXPECT_EQ(AlphaAt(0, 8, 16), 0) << c.what;
        EXPECT_EQ(AlphaAt(0, 3, 16), 255) << c.what; // outside the dot
        EXPECT_EQ(AlphaAt(2, 8, 16), c.targetAfter) << c.what;
        EXPECT_EQ(Tex(2).GetPixel(8, 16)[0], c.takesColour ? workingShade : ownShade) << c.what;
        m_textures[0].reset();
        m_textures[2].reset();
        EXPECT_EQ(AlphaAt(1, 8, 16), 0) << c.what;
        EXPECT_EQ(AlphaAt(2, 3, 16), c.targetAlpha) << c.what;
        EXPECT_EQ(m_doc->GetUndoActionString().empty(), false) << c.what;
        m_doc->Undo();
        EXPECT_EQ(AlphaAt(0, 8, 16), c.workingAlpha) << c.what;
        EXPECT_EQ(AlphaAt(2, 8, 16), c.targetAlpha) << c.what;
    }
}

TEST_F(PixelBrushTest, RemovingRebuildsTheLabelsFromTheFrontmostOpaqueSubLayer)
{
    // Sub-layer 1 (middle depth) is opaque at the dot with alpha 128: it takes the pixel.
    SetAlphaRect(m_layer, 1, VxRect<long>(6, 14, 11, 19), 128);
    RemovePixelsTool tool;
    Prepare(&tool, 0, kNone);
    ASSERT_TRUE(Stroke(&tool, {8, 16}));
    EXPECT_EQ(Label(8, 16), 2);
    // Where nothing is opaque the back-most sub-layer takes it.
    SetAlphaRect(m_layer, 1, VxRect<long>(6, 14, 11, 19), 0);
    ASSERT_TRUE(Stroke(&tool, {20, 4}, {{4, 4}}));
    EXPECT_EQ(AlphaAt(0, 4, 4), 0);
    EXPECT_EQ(Label(4, 4), 3);
    EXPECT_EQ(Label(2, 28), 1); // untouched
}

TEST_F(PixelBrushTest, AddedPixelsAreTakenFromTheChosenSource)
{
    struct Case
    {
        const char* what;
        int source;
        unsigned char left, right; // alphas of sub-layers 0 and 1 at their brushed pixels
    };
    const Case cases[] = {
        {"all", TargetSectionSelector::kAll, 0, 0},
        {"one", 1, 255, 0},
        {"none", kNone, 255, 255},
    };
    for (const Case& c : cases) {
        SetUp2(255, 0);
        AddPixelsToLayerTool tool;
        Prepare(&tool, 2, c.source);
        // Across the border of the two halves.
        ASSERT_TRUE(Stroke(&tool, {10, 16}, {{22, 16}})) << c.what;
        EXPECT_EQ(AlphaAt(2, 12, 16), 255) << c.what;
        EXPECT_EQ(AlphaAt(2, 20, 16), 255) << c.what;
        EXPECT_EQ(AlphaAt(2, 16, 2), 0) << c.what;
        EXPECT_EQ(AlphaAt(0, 12, 16), c.left) << c.what;
        EXPECT_EQ(AlphaAt(1, 20, 16), c.right) << c.what;
        // Sub-layer 2 is the back-most: it owns the pixel only where no one opaque is left in
        // front of it.
        EXPECT_EQ(Label(12, 16), c.left ? 1 : 3) << c.what;
        EXPECT_EQ(Label(20, 16), c.right ? 2 : 3) << c.what;
        m_doc->Undo();
    }
}

TEST_F(PixelBrushTest, OneUndoAndRedoRestoreEveryAlphaTextureAndLabelBitForBit)
{
    SetAlphaRect(m_layer, 0, VxRect<long>(4, 10, 12, 20), 90);
    RemovePixelsTool remove;
    Prepare(&remove, 0, 2);
    const State before = Capture();
    ASSERT_TRUE(Stroke(&remove, {4, 12}, {{12, 18}}));
    const State after = Capture();
    ASSERT_NE(before, after);
    ASSERT_NE(before.textures[2], after.textures[2]);
    m_doc->Undo();
    EXPECT_EQ(Capture(), before);
    m_doc->Redo();
    EXPECT_EQ(Capture(), after);
}

TEST_F(PixelBrushTest, ClicksWithoutAnUnlockedWorkingSubLayerDoNothing)
{
    RemovePixelsTool tool;
    Prepare(&tool, 0, kNone);
    const State before = Capture();
    Action* top = m_doc->GetTopAction();
    NoWork();
    EXPECT_FALSE(Stroke(&tool, {8, 16}));
    Work(0);
    Lock(0);
    EXPECT_FALSE(Stroke(&tool, {8, 16}));
    EXPECT_EQ(Capture(), before);
    EXPECT_EQ(m_doc->GetTopAction(), top);
}

TEST(TargetRule, OnlyAnOfferedItemOtherThanTheWorkingSubLayerIsUsed)
{
    struct Case
    {
        int raw, working;
        bool allOffered;
        int used;
    };
    // Three sub-layers: 3 is none.
    const Case cases[] = {
        {0, 1, false, 0},  {2, 1, false, 2},  {1, 1, false, 3}, // the working one: none
        {3, 1, false, 3},  {4, 1, false, 3},  {17, 0, true, 3}, // past the end
        {-1, 0, true, -1}, {-1, 0, false, 3},                   // all only where offered
        {-2, 0, true, 3},  {-2, 0, false, 3},                   // an empty popup
    };
    for (const Case& c : cases)
        EXPECT_EQ(TargetSectionSelector::UsableTarget(c.raw, 3, c.working, c.allOffered), c.used)
            << c.raw << " " << c.working << " " << c.allOffered;
}

TEST_F(PixelBrushTest, PopupHidesTheWorkingSubLayerAndRemembersAChoicePerSubLayer)
{
    RemovePixelsTool tool;
    Prepare(&tool, 0, 2);
    TargetSectionSelector* selector = Selector();
    VxWidgets::ControlRef popup = selector->GetPopup();
    ASSERT_EQ(VxWidgets::CountPopupItems(popup), 5);
    EXPECT_TRUE(VxWidgets::IsPopupItemHidden(popup, 1));  // all
    EXPECT_TRUE(VxWidgets::IsPopupItemHidden(popup, 2));  // the working sub-layer
    EXPECT_FALSE(VxWidgets::IsPopupItemHidden(popup, 3)); // sub-layer 1
    EXPECT_FALSE(VxWidgets::IsPopupItemHidden(popup, 5)); // none
    EXPECT_EQ(selector->GetTargetDepthObjectIndex(), 2);

    Work(1);
    tool.Regenerate();
    EXPECT_EQ(selector->GetTargetDepthObjectIndex(), 0); // the default: the first other one
    Pick(kNone);
    Work(0);
    tool.Regenerate();
    EXPECT_EQ(selector->GetTargetDepthObjectIndex(), 2);
    Work(1);
    tool.Regenerate();
    EXPECT_EQ(selector->GetTargetDepthObjectIndex(), kNone);

    // Without a working sub-layer the popup is empty and names nothing usable.
    NoWork();
    tool.Regenerate();
    EXPECT_EQ(VxWidgets::CountPopupItems(popup), 0);
    EXPECT_EQ(selector->GetUsableTarget(3, -1, false), kNone);
}

TEST_F(PixelBrushTest, FreshPopupsStartOnAllOrOnTheFirstOtherSubLayer)
{
    AddPixelsToLayerTool add;
    Work(0);
    GivePanel(&add);
    add.SetToolPane(&m_pane);
    add.Regenerate();
    EXPECT_EQ(Selector()->GetTargetDepthObjectIndex(), TargetSectionSelector::kAll);
    EXPECT_FALSE(VxWidgets::IsPopupItemHidden(Selector()->GetPopup(), 1));

    RemovePixelsTool remove;
    GivePanel(&remove);
    remove.SetToolPane(&m_pane);
    remove.Regenerate();
    EXPECT_EQ(Selector()->GetTargetDepthObjectIndex(), 1);
}

} // namespace

namespace {

TEST_F(PixelBrushTest, APopupLeftInItsWindowReachesNoSelectorOnceThePanelIsGone)
{
    RemovePixelsTool tool;
    Prepare(&tool, 0, 2);
    VxWidgets::ControlRef popup = Selector()->GetPopup();
    ASSERT_NE(popup, nullptr);
    // A new panel replaces the first, whose popup stays in the first window.
    GivePanel(&tool);
    tool.Regenerate();
    ASSERT_NE(Selector()->GetPopup(), popup);
    const int chosen = Selector()->GetTargetDepthObjectIndex();
    auto* combo = static_cast<QComboBox*>(VxWidgets::ControlWidget(popup));
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    EXPECT_EQ(Selector()->GetTargetDepthObjectIndex(), chosen);
}

} // namespace
