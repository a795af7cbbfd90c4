/*
 * Checks that the opacity panel and the selection stay in step. Slider moves and typed text go in
 * through the panel, which writes to the selected layer or to the selected key point of an opacity
 * effect and marks the document as needing a save. Regenerate goes the other way and loads the
 * field, the slider and the key point text from the selection. The panel works in percent, while
 * layers and key points store 0 to 1. Without a selected key point, an opacity effect is left
 * unchanged and the panel blinks a message instead.
 */
#include "MoveResizeTestSupport.h"

#include "FieldTestSupport.h"
#include "document/VxEffect.h"
#include "platform/widgets/VxScrollBars.h"
#include "tools/OpacityTool.h"
#include "tools/ToolsPropertiesWnd.h"

using namespace VxEvents;
using namespace VxWidgets;
using namespace vxtest;

namespace {

using Panel = OpacityPropertiesControlsPanel;

class OpacityTest : public MoveResizeTest
{
protected:
    void SetUp() override
    {
        MoveResizeTest::SetUp();
        m_opacity = new OpacityTool();
        ToolManager::GetInstance()->AddTool(m_opacity, false);
        // The tool is activated last, when its window, panel container, selection and pane are all
        // in place.
        m_window = std::make_unique<ToolsPropertiesWnd>();
        m_window->Create();
        m_window->GetPanelContainer()->RegisterTool(m_opacity, OpacityTool::kToolID);
        ToolManager::GetInstance()->SetPropertiesPanel(m_window->GetPanelContainer());
        SelectLayer();
        ToolManager::GetInstance()->SetPane(&m_pane);
        ToolManager::GetInstance()->SetActiveTool(long(OpacityTool::kToolID), false);
        // The set-up itself may have marked the document; the tests need to see only their own
        // changes.
        m_doc->SetNeedsSave(false);
    }
    void TearDown() override
    {
        // The selection lets go of the effects before their references are given back. The manager
        // is shut down while the window still exists, because it was given that window's panel
        // container.
        Selection()->ClearGraphicalObjects();
        for (VxEffect* effect : m_effects)
            effect->Release();
        ToolManager::Shutdown();
        m_window.reset();
        MoveResizeTest::TearDown();
    }
    Panel* P() { return m_opacity->GetPanel().get(); }
    ControlRef Control(int32_t id) { return m_window->GetWinControlByID(id); }
    tstring Field() { return GetFieldText(Control(Panel::kFieldID)); }
    void Type(const tstring& text)
    {
        // Sets the text and then calls the handler for an edited field, as typing would.
        SetFieldText(Control(Panel::kFieldID), text);
        m_window->OnEditTextChanged(Control(Panel::kFieldID));
    }
    // An effect the test holds, with key points on views 0..count-1 and the given one selected
    // (-1: none), made the selection.
    template <class Effect>
    Effect* SelectEffect(int count, int selected)
    {
        auto* effect = new Effect();
        // This reference is kept in m_effects and released in TearDown, so a test can select
        // several effects in turn and still read the earlier ones.
        effect->AddRef();
        effect->SetDocument(m_doc);
        for (int view = 0; view < count; ++view) {
            auto* point = new VxKeyPoint(view);
            point->SetContainer(effect);
            point->SetDocument(m_doc);
            effect->InsertGraphicalObject(point, nullptr);
        }
        if (selected >= 0)
            effect->GetKeyPoint(selected)->m_selected = true;
        m_effects.push_back(effect);
        Selection()->SetNewSelection(effect);
        // Brings the panel up to date with the new selection before the test goes on.
        m_opacity->Regenerate();
        return effect;
    }

    OpacityTool* m_opacity = nullptr;
    std::unique_ptr<ToolsPropertiesWnd> m_window;
    std::vector<VxEffect*> m_effects;
};

TEST_F(OpacityTest, ASliderStepSetsTheLayersOpacityAndNeedsASave)
{
    EXPECT_EQ(P()->GetSliderPosition(), 100);
    EXPECT_EQ(Field(), L"100");
    P()->SliderMoved(37);
    m_doc->SetNeedsSave(false);
    P()->SliderMoved(38);
    EXPECT_EQ(m_layer->GetOpacity(), 0.38);
    EXPECT_EQ(Field(), L"38");
    // The step is the difference from the previous position: 38 - 37 = 1.
    EXPECT_EQ(P()->GetLastStep(), 1);
    // Not undoable, so only the mark tells a close that there is work to keep.
    EXPECT_FALSE(m_doc->CanUndo());
    EXPECT_TRUE(m_doc->GetNeedsSave());
    // An unchanged value reaches nobody.
    m_layer->SetOpacity(0.9);
    P()->SliderMoved(38);
    EXPECT_EQ(m_layer->GetOpacity(), 0.9);
}

TEST_F(OpacityTest, TheBarsStepsReachTheLayer)
{
    ControlRef slider = Control(P()->SliderID());
    ASSERT_NE(slider, nullptr);
    // The arrow keys and the wheel arrive as the bar's step parts.
    TriggerControlAction(slider, kControlUpButtonPart);
    EXPECT_EQ(m_layer->GetOpacity(), 0.99);
    TriggerControlAction(slider, kControlPageUpPart);
    EXPECT_EQ(m_layer->GetOpacity(), 0.89);
    EXPECT_EQ(P()->GetSliderPosition(), 89);
    EXPECT_EQ(Field(), L"89");
    // At the end of the range a step has nowhere to go.
    TriggerControlAction(slider, kControlPageDownPart);
    // The first page brings 89 to 99; the second would pass the end and stops at 100.
    TriggerControlAction(slider, kControlPageDownPart);
    EXPECT_EQ(m_layer->GetOpacity(), 1.0);
    EXPECT_EQ(P()->GetSliderPosition(), 100);
}

TEST_F(OpacityTest, TypedPercentagesOnALayerAndOnAKeyPoint)
{
    Type(L"50.4");
    EXPECT_DOUBLE_EQ(m_layer->GetOpacity(), 0.504);
    EXPECT_EQ(Field(), L"50.4");
    // The slider has whole positions only, so 50.4 shows as 50 while the layer keeps 0.504.
    EXPECT_EQ(P()->GetSliderPosition(), 50);
    EXPECT_TRUE(m_doc->GetNeedsSave());

    auto* effect = SelectEffect<VxOpacityEffect>(3, 1);
    m_doc->SetNeedsSave(false);
    Type(L"50.4");
    EXPECT_DOUBLE_EQ(effect->GetKeyPoint(1)->GetOpacity(), 0.504);
    EXPECT_EQ(effect->GetKeyPoint(0)->GetOpacity(), 1.0);
    // For a key point the field is rewritten as a whole number, though the stored opacity keeps
    // the fraction.
    EXPECT_EQ(Field(), L"50");
    EXPECT_EQ(P()->GetSliderPosition(), 50);
    EXPECT_TRUE(m_doc->GetNeedsSave());
}

TEST_F(OpacityTest, OutOfRangeEntriesChangeNothing)
{
    // Such entries are refused, not cut to the range. For 100.5 only the save mark can tell, since
    // a cut value would equal the 1.0 already there.
    for (const wchar_t* text : {L"100.5", L"-1", L"-0.01"}) {
        Type(text);
        EXPECT_EQ(m_layer->GetOpacity(), 1.0) << text;
        EXPECT_FALSE(m_doc->GetNeedsSave()) << text;
    }
    Type(L"0");
    EXPECT_EQ(m_layer->GetOpacity(), 0.0);
    Type(L"100");
    EXPECT_EQ(m_layer->GetOpacity(), 1.0);
}

TEST_F(OpacityTest, KeyPointNumbersAreShownInHexadecimal)
{
    // The number shown is the index plus one: 9 gives 10, shown as A, and 10 gives 11, shown as B.
    struct Case
    {
        int selected;
        const wchar_t* shown;
    } cases[] = {{0, L"1"}, {9, L"A"}, {10, L"B"}, {-1, L"No key point selected"}};
    for (const Case& c : cases) {
        SelectEffect<VxOpacityEffect>(12, c.selected);
        EXPECT_EQ(GetControlTitle(Control(Panel::kKeyPointID)), c.shown) << c.selected;
    }
    SelectLayer();
    m_opacity->Regenerate();
    EXPECT_EQ(GetControlTitle(Control(Panel::kKeyPointID)), L"No key point selected");
}

TEST_F(OpacityTest, RegeneratingShowsTheSelectionsOpacity)
{
    m_layer->SetOpacity(0.255);
    m_opacity->Regenerate();
    // 25.5 percent is rounded up to 26, not cut to 25.
    EXPECT_EQ(Field(), L"26");
    EXPECT_EQ(P()->GetSliderPosition(), 26);
    auto* effect = SelectEffect<VxOpacityEffect>(2, 0);
    effect->GetKeyPoint(0)->SetOpacity(0.7);
    // The opacity was set after SelectEffect had refreshed the panel, so it has to be refreshed
    // again.
    m_opacity->Regenerate();
    EXPECT_EQ(Field(), L"70");
}

TEST_F(OpacityTest, OtherEffectsAreLeftAloneAndKeyPointlessOnesBlink)
{
    auto* rotation = SelectEffect<VxRotationEffect>(2, 0);
    P()->SliderMoved(20);
    Type(L"30");
    EXPECT_EQ(rotation->GetKeyPoint(0)->GetOpacity(), 1.0);
    EXPECT_EQ(m_layer->GetOpacity(), 1.0);
    EXPECT_FALSE(m_doc->GetNeedsSave());
    EXPECT_FALSE(P()->IsKPBlinking());

    auto* fade = SelectEffect<VxOpacityEffect>(2, -1);
    P()->SliderMoved(40);
    EXPECT_TRUE(P()->IsKPBlinking());
    // A further slider move must leave the blink running, whereas the typed value below switches
    // it off.
    P()->SliderMoved(41);
    EXPECT_TRUE(P()->IsKPBlinking());
    // A typed value toggles it.
    Type(L"30");
    EXPECT_FALSE(P()->IsKPBlinking());
    EXPECT_EQ(fade->GetKeyPoint(0)->GetOpacity(), 1.0);
    EXPECT_EQ(fade->GetKeyPoint(1)->GetOpacity(), 1.0);
    EXPECT_FALSE(m_doc->GetNeedsSave());

    // A click in the pane is taken and changes nothing.
    EXPECT_TRUE(m_opacity->DoClick(Point{60, 70}, &m_pane, false));
    EXPECT_EQ(Selection()->GetNumberOfGraphicalObjects(), 1);
}

TEST_F(OpacityTest, TheBlinkAlternatesTheMessageAndNothing)
{
    P()->ToggleKPBlink();
    std::vector<tstring> shown;
    // The timer handler is called by hand, so no waiting is needed. Three ticks show both states
    // and the return to the first, without fixing which one comes first.
    for (int tick = 0; tick < 3; ++tick) {
        P()->HandleKPBlinkTimer(nullptr);
        shown.push_back(GetControlTitle(Control(Panel::kKeyPointID)));
    }
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_EQ(shown[0], shown[2]);
    EXPECT_TRUE(shown[0] == L"No key point selected!" || shown[1] == L"No key point selected!");
    EXPECT_TRUE(shown[0].empty() || shown[1].empty());
    // Regenerating the tool ends a running blink.
    m_opacity->Regenerate();
    EXPECT_FALSE(P()->IsKPBlinking());
}

} // namespace
