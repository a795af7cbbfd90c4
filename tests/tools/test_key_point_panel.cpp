/*
 * Types into the fields of the properties strip and checks what reaches the document: the bounds
 * of the selected layer, the undo steps and the needs-save flag. The fixture registers the move
 * and resize tool with the strip, selects a layer and activates the tool, so each test starts with
 * a filled panel and an unchanged document. Further tests cover what the panel enables and shows
 * for other selections, and its blinking message. The last ones send undo and redo from a field,
 * as commands and as keys, with and without an active document window, and look at the painted
 * strip.
 */
#include "FieldTestSupport.h"
#include "MoveResizeTestSupport.h"
#include "ArtefactFolder.h"

#include "document/VxEffect.h"
#include "foundation/VxLocale.h"
#include "tools/ToolsPropertiesWnd.h"
#include "ui/TextValidation.h"
#include "ui/UIWindow.h"

#include <QImage>
#include <QWidget>

#include <filesystem>

using namespace VxEvents;
using namespace VxWidgets;
using namespace vxtest;

namespace {

using Panel = KeyPointPropertiesControlsPanel;

class KeyPointPanelTest : public MoveResizeTest
{
protected:
    void SetUp() override
    {
        MoveResizeTest::SetUp();
        m_window = std::make_unique<ToolsPropertiesWnd>();
        m_window->Create();
        m_window->GetPanelContainer()->RegisterTool(m_tool, MoveResizeTool::kToolID);
        ToolManager::GetInstance()->SetPropertiesPanel(m_window->GetPanelContainer());
        SelectLayer();
        Activate();
        // Comes last, because the steps before it may touch the document and the tests watch this
        // flag.
        m_doc->SetNeedsSave(false);
    }
    void TearDown() override
    {
        // The tool manager was given the window's panel container, so it shuts down while the
        // window still exists.
        ToolManager::Shutdown();
        m_window.reset();
        MoveResizeTest::TearDown();
    }
    ControlRef Control(int32_t id) { return m_window->GetWinControlByID(id); }
    tstring Text(int32_t id)
    {
        tstring text;
        GetTextControlData(Control(id), text);
        return text;
    }
    // What the window does with an accepted keystroke in a field of the strip.
    void Type(int32_t id, const tstring& text)
    {
        // Replaces the whole text: typing "12" after "1" is a second call with the full string,
        // not with the added digit.
        SetTextControlData(Control(id), text);
        // What the window does before it hands an edit update on.
        UnitsTextChangeEventHndlr(Control(id));
        m_window->OnEditTextChanged(Control(id));
    }
    Panel* P() { return m_tool->GetPanel().get(); }
    // Counts by undoing everything, so the document is back at its start afterwards. Check bounds
    // before calling it.
    int UndoSteps()
    {
        int steps = 0;
        while (m_doc->CanUndo()) {
            m_doc->Undo();
            ++steps;
        }
        return steps;
    }

    std::unique_ptr<ToolsPropertiesWnd> m_window;
};

TEST_F(KeyPointPanelTest, ThePanelSitsInTheStripWithItsControls)
{
    ASSERT_NE(P(), nullptr);
    EXPECT_EQ(P()->GetPanelNumber(), 220);
    // The bounds read left, top, right, bottom: the X field runs from 196 to 225 across and from 9
    // to 20 down.
    struct Placed
    {
        int32_t id;
        Rect bounds;
    } placed[] = {
        {Panel::kKeyPointID, {70, 9, 170, 20}}, {Panel::kXFieldID, {196, 9, 225, 20}},
        {Panel::kXUnitsID, {233, 7, 252, 20}},  {Panel::kZFieldID, {362, 9, 391, 20}},
        {Panel::kWFieldID, {456, 9, 484, 20}},  {Panel::kHFieldID, {532, 9, 560, 20}},
    };
    for (const Placed& p : placed) {
        ASSERT_NE(Control(p.id), nullptr) << p.id;
        EXPECT_EQ(GetControlBounds(Control(p.id)), p.bounds) << p.id;
        EXPECT_EQ(GetSuperControl(Control(p.id)), Control(220)) << p.id;
    }
    EXPECT_EQ(GetControlValue(Control(Panel::kXUnitsID)), kInches);
    EXPECT_EQ(Text(Panel::kWFieldID), L"100");
    EXPECT_TRUE(IsControlVisible(Control(220)));
}

TEST_F(KeyPointPanelTest, UnfinishedEntriesWaitAndFinishedOnesMove)
{
    // The rows build on each other: left and top are the position expected after all rows so far,
    // so a row that moves nothing repeats the values of the row before.
    struct Case
    {
        const char* what;
        int32_t field;
        const wchar_t* text;
        bool moves;
        double left;
        double top;
    } cases[] = {
        {"a lone minus", Panel::kXFieldID, L"-", false, 0, 0},
        {"negative", Panel::kXFieldID, L"-1", true, -1, 0},
        // While any of the three is unfinished, nothing moves.
        {"a trailing stop", Panel::kYFieldID, L"1.", false, -1, 0},
        {"a decimal", Panel::kYFieldID, L"1.5", true, -1, 1.5},
        {"a second stop ends the number", Panel::kXFieldID, L"1.2.", true, 1.2, 1.5},
    };
    for (const Case& c : cases) {
        // Earlier rows have already recorded steps, so an unfinished entry is compared with the
        // state just before it.
        const bool could = m_doc->CanUndo();
        Type(c.field, c.text);
        EXPECT_NEAR(Bounds().left, c.left, 1e-9) << c.what;
        EXPECT_NEAR(Bounds().top, c.top, 1e-9) << c.what;
        if (!c.moves) {
            EXPECT_EQ(m_doc->CanUndo(), could) << c.what;
        }
    }
}

TEST_F(KeyPointPanelTest, LengthsAreReadInTheFieldsUnit)
{
    // Bounds are in inches whatever the field's unit is: 2.54 cm make 1 inch, and 36 pixels at 72
    // to the inch make 0.5. X and Y each have a unit of their own.
    SetControlValue(Control(Panel::kXUnitsID), kCentimeters);
    Type(Panel::kXFieldID, L"2.54");
    EXPECT_NEAR(Bounds().left, 1.0, 1e-9);
    SetControlValue(Control(Panel::kYUnitsID), kPixels);
    Type(Panel::kYFieldID, L"36");
    EXPECT_NEAR(Bounds().top, 0.5, 1e-9);
}

TEST_F(KeyPointPanelTest, UnderACommaLocaleLengthsAreReadWithTheComma)
{
    const VxLocale comma(',', '.');
    NTextValidation::SetNumberLocale(&comma);
    // The validator holds a pointer to the local locale. This guard is declared after it and so
    // destroyed before it, which takes the pointer back in time, even when an assertion or
    // exception ends the test early.
    struct Restore
    {
        ~Restore() { NTextValidation::SetNumberLocale(nullptr); }
    } restore;
    SetControlValue(Control(Panel::kXUnitsID), kCentimeters);
    // A number ending in the decimal sign is unfinished, as "1." is under the default locale, so
    // nothing moves and no step is recorded.
    Type(Panel::kXFieldID, L"2,");
    EXPECT_NEAR(Bounds().left, 0.0, 1e-9);
    EXPECT_FALSE(m_doc->CanUndo());
    Type(Panel::kXFieldID, L"2,54");
    EXPECT_NEAR(Bounds().left, 1.0, 1e-9);
    EXPECT_EQ(UndoSteps(), 1);
}

TEST_F(KeyPointPanelTest, EveryKeystrokeIsOneUndoStepAndNeedsASave)
{
    Type(Panel::kXFieldID, L"1");
    EXPECT_TRUE(m_doc->GetNeedsSave());
    Type(Panel::kXFieldID, L"12");
    EXPECT_NEAR(Bounds().left, 12, 1e-9);
    m_doc->Undo();
    EXPECT_NEAR(Bounds().left, 1, 1e-9);
    m_doc->Undo();
    EXPECT_NEAR(Bounds().left, 0, 1e-9);
    EXPECT_FALSE(m_doc->CanUndo());
    // Undoing both steps leads back to the state marked as saved in SetUp, which clears the flag
    // again.
    EXPECT_FALSE(m_doc->GetNeedsSave());
    // The same position again changes nothing and records nothing.
    Type(Panel::kXFieldID, L"0");
    EXPECT_FALSE(m_doc->CanUndo());
}

// The layer starts 2 wide and 1 high with its centre at (1, 0.5). 200% makes it 4 wide, from -1 to
// 3, and leaves the height alone; 50% then makes it 0.5 high, from 0.25 to 0.75.
TEST_F(KeyPointPanelTest, PercentagesScaleAboutTheCentre)
{
    Type(Panel::kWFieldID, L"200");
    EXPECT_NEAR(Bounds().left, -1, 1e-9);
    EXPECT_NEAR(Bounds().right, 3, 1e-9);
    EXPECT_NEAR(Bounds().top, 0, 1e-9);
    EXPECT_NEAR(Bounds().bottom, 1, 1e-9);
    EXPECT_EQ(P()->GetWPercent(), 200);
    EXPECT_TRUE(m_doc->GetNeedsSave());
    // Zero and negative percentages are refused: the layer and the last accepted percentage stay
    // as they are.
    for (const wchar_t* text : {L"0", L"-5"}) {
        Type(Panel::kWFieldID, text);
        EXPECT_NEAR(Bounds().right, 3, 1e-9) << text;
        EXPECT_EQ(P()->GetWPercent(), 200) << text;
    }
    Type(Panel::kHFieldID, L"50");
    EXPECT_NEAR(Bounds().top, 0.25, 1e-9);
    EXPECT_NEAR(Bounds().bottom, 0.75, 1e-9);
    EXPECT_NEAR(Bounds().right, 3, 1e-9);
    // Only 200 and 50 were recorded; the two refused entries left no step.
    EXPECT_EQ(UndoSteps(), 2);
}

TEST_F(KeyPointPanelTest, WithoutASelectionTypingOnlyResetsTheScales)
{
    Selection()->ClearGraphicalObjects();
    // The fields show whole percentages, rounded to the nearest: 149.5 becomes 150 and 80.2
    // becomes 80.
    P()->SetXScale(149.5);
    P()->SetYScale(80.2);
    EXPECT_EQ(Text(Panel::kWFieldID), L"150");
    EXPECT_EQ(Text(Panel::kHFieldID), L"80");
    Type(Panel::kXFieldID, L"3");
    EXPECT_EQ(Text(Panel::kWFieldID), L"100");
    EXPECT_EQ(Text(Panel::kHFieldID), L"100");
    EXPECT_EQ(P()->GetWPercent(), 100);
    EXPECT_FALSE(m_doc->CanUndo());
}

TEST_F(KeyPointPanelTest, AFlatShownObjectLeavesTheScalesAt100)
{
    struct Case
    {
        const char* what;
        VxCube<double> cube;
    } cases[] = {
        {"no width", doctest::Cube(0, 0, 0, 0, 1, 0)},
        {"no height", doctest::Cube(0, 0, 0, 2, 0, 0)},
    };
    for (const Case& c : cases) {
        auto* flat = new VxLayer();
        flat->SetDocument(m_doc);
        flat->SetContainer(m_doc);
        m_doc->InsertGraphicalObject(flat, nullptr);
        doctest::AddSegment(flat, 0, 9, c.cube);
        // Starts away from 100, so that the 100 expected below must have been written by the
        // update. One flat side is enough to reset both scales.
        P()->SetXScale(150);
        P()->SetYScale(150);
        Selection()->SetNewSelection(flat);
        m_tool->UpdatePanel();
        EXPECT_EQ(Text(Panel::kWFieldID), L"100") << c.what;
        EXPECT_EQ(Text(Panel::kHFieldID), L"100") << c.what;
    }
}

TEST_F(KeyPointPanelTest, TheSelectionChoosesTheEnabledGroupsAndTheKeyPointShown)
{
    // Key points are indexed from 0 but shown from 1, so selecting index 1 makes the panel show
    // "2".
    auto* move = new VxTranslationEffect();
    move->AddRef();
    move->SetDocument(m_doc);
    move->Initialize(10);
    move->GetKeyPoint(1)->m_selected = true;
    auto* zoom = new VxZoomEffect();
    zoom->AddRef();
    zoom->SetDocument(m_doc);
    zoom->Initialize(10);
    // A translation effect opens only the position group, a zoom effect only the scale group, and
    // a layer both. The unit popup stays enabled in all three cases.
    struct Case
    {
        GraphicalObject* selected;
        bool position;
        bool scale;
        tstring keyPoint;
    } cases[] = {
        {move, true, false, L"2"},
        {zoom, false, true, loadLocalizedString(NONE_MSG)},
        {m_layer, true, true, loadLocalizedString(NONE_MSG)},
    };
    for (const Case& c : cases) {
        Selection()->SetNewSelection(c.selected);
        m_tool->Regenerate();
        EXPECT_EQ(IsControlEnabled(Control(Panel::kXFieldID)), c.position);
        EXPECT_EQ(IsControlEnabled(Control(Panel::kZLabelID)), c.position);
        EXPECT_EQ(IsControlEnabled(Control(Panel::kHFieldID)), c.scale);
        EXPECT_TRUE(IsControlEnabled(Control(Panel::kXUnitsID)));
        EXPECT_EQ(GetControlTitle(Control(Panel::kKeyPointID)), c.keyPoint);
    }
    // Editing a zoom effect without a selected key point blinks; regeneration stops it.
    Selection()->SetNewSelection(zoom);
    Type(Panel::kWFieldID, L"120");
    EXPECT_TRUE(P()->IsKPBlinking());
    m_tool->Regenerate();
    EXPECT_FALSE(P()->IsKPBlinking());
    // The selection lets go of the effects before the test releases its own references to them.
    Selection()->ClearGraphicalObjects();
    move->Release();
    zoom->Release();
}

TEST_F(KeyPointPanelTest, TheBlinkAlternatesTheMessageAndNothing)
{
    // One call both starts and stops the blinking, so calls must come in pairs. The ticks are made
    // by hand, which spares the test the waiting.
    P()->ToggleKPBlink();
    EXPECT_TRUE(P()->IsKPBlinking());
    std::vector<tstring> shown;
    for (int tick = 0; tick < 4; ++tick) {
        P()->HandleKPBlinkTimer(nullptr);
        shown.push_back(GetControlTitle(Control(Panel::kKeyPointID)));
    }
    const tstring message = L"No key point selected!";
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_EQ(shown[0], shown[2]);
    EXPECT_EQ(shown[1], shown[3]);
    // Either phase may come first; only the alternation between message and empty text is
    // required.
    EXPECT_TRUE((shown[0] == message && shown[1].empty()) ||
                (shown[1] == message && shown[0].empty()));
    P()->ToggleKPBlink();
    EXPECT_FALSE(P()->IsKPBlinking());
    // The timer itself ticks every half second, the first time half a second after the start.
    P()->ToggleKPBlink();
    EXPECT_TRUE(P()->GetBlinkTimer().IsTimerInstalled());
    EXPECT_DOUBLE_EQ(P()->GetBlinkTimer().GetFirstDelay(), 0.5);
    EXPECT_DOUBLE_EQ(P()->GetBlinkTimer().GetInterval(), 0.5);
    P()->ToggleKPBlink();
    EXPECT_FALSE(P()->GetBlinkTimer().IsTimerInstalled());
}

class PlainDocWindow : public DocWindow
{
public:
    PlainDocWindow() : DocWindow(L"") { m_bounds = VxQDRect{100, 100, 400, 500}; }
};

TEST_F(KeyPointPanelTest, UndoAndRedoInAFieldGoToTheDocument)
{
    // Takes an array of exactly five characters, four letters and the closing zero, so a string
    // literal fits but a plain pointer does not.
    auto command = [](const char(&code)[5]) {
        HICommand c;
        c.commandID = FourCharCode(code);
        return CreateCommandEvent(kEventCommandProcess, c);
    };
    ControlRef field = Control(Panel::kXFieldID);
    // No document window: the field keeps its own undo.
    EXPECT_EQ(SendEvent(command("undo"), GetControlEventTarget(field)), kEventNotHandledErr);

    PlainDocWindow window;
    window.Create();
    m_windows->SetActiveDocWindow(&window);
    // Fills the field from a known coordinate, and the text it then shows is what each undo or
    // redo must bring back.
    P()->SetXCoord(0);
    const tstring shown = Text(Panel::kXFieldID);
    SetTextControlData(field, tstring(L"7"));
    for (const char* code : {"undo", "redo"}) {
        // Only the text is set and no edit is reported, so the document does not move. If the
        // panel were not refreshed, the 7 would still stand there.
        SetTextControlData(field, tstring(L"7"));
        // The loop variable is a pointer, so its letters are copied into an array that the lambda
        // accepts.
        char c[5] = {code[0], code[1], code[2], code[3], 0};
        EXPECT_EQ(SendEvent(command(c), GetControlEventTarget(field)), kNoErr) << code;
        // The panel shows the document again at once.
        EXPECT_EQ(Text(Panel::kXFieldID), shown) << code;
    }
    // Only undo and redo are passed on; other commands stay with the field even while a document
    // window is active.
    EXPECT_EQ(SendEvent(command("copy"), GetControlEventTarget(field)), kEventNotHandledErr);
    // Runs the event loop while the window is still registered, so that anything queued by the
    // commands finds it. The window is a local and must be removed before it goes out of scope.
    RunEventLoopFor(0.05);
    m_windows->RemoveDocWindow(&window);
}

TEST_F(KeyPointPanelTest, UndoAndRedoKeysTypedInAFieldReachTheDocumentWindow)
{
    ControlRef field = Control(Panel::kXFieldID);
    // No document window: the keys are the line edit's own.
    SetFieldText(field, L"");
    TypeKey(field, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    EXPECT_EQ(GetFieldText(field), L"5");
    // With no document window, Ctrl+Z takes back the typed 5 and leaves the field empty.
    TypeKey(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(GetFieldText(field), L"");

    CountingDocWindow window;
    window.Create();
    m_windows->SetActiveDocWindow(&window);
    P()->SetXCoord(0);
    const tstring shown = GetFieldText(field);
    SetFieldText(field, L"7");
    TypeKey(field, Qt::Key_Z, Qt::ControlModifier);
    // The panel shows the document again at once.
    EXPECT_EQ(GetFieldText(field), shown);
    SetFieldText(field, L"7");
    // Ctrl+Shift+Z is the redo key. It must refresh the panel too, but must not add to the undo
    // count checked below.
    TypeKey(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(GetFieldText(field), shown);
    RunEventLoopFor(0.05);
    // Redo goes the way of every command of the main queue.
    EXPECT_EQ(window.undos, 1);
    m_windows->RemoveDocWindow(&window);
}

TEST_F(KeyPointPanelTest, TheStripGrabShowsThePanelAndTheLinks)
{
    m_window->Show();
    Type(Panel::kXFieldID, L"1.25");
    // Gives the window time to show and paint before it is grabbed.
    RunEventLoopFor(0.05);
    QImage grab = WindowWidget(m_window->GetWinRef())->grab().toImage();
    // The copy and the pixel checks below reach as far as column 1599 and row 29, so a smaller
    // grab ends the test here.
    ASSERT_GE(grab.width(), 1600);
    ASSERT_GE(grab.height(), 30);
    grab.copy(0, 0, 1600, 30)
        .save(QString::fromStdString(vxtest::ArtefactPath("properties_strip.png")));
    // Inside the X and W fields the field's base shows; between them the panel's.
    const QColor field = grab.pixelColor(222, 14);
    const QColor width = grab.pixelColor(481, 14);
    // Column 430 lies between the Z field, which ends at 391, and the W field, which starts at
    // 456; row 25 is below both.
    const QColor panel = grab.pixelColor(430, 25);
    EXPECT_EQ(field, width);
    EXPECT_NE(field, panel);
    // The links stand at the right end: the button's face differs from its placard's edge.
    EXPECT_NE(grab.pixelColor(1383 + 70, 13), grab.pixelColor(1383 + 1, 28));
}

} // namespace
