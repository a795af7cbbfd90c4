// The Document Settings dialog: filled from a document, its fields and popups following each
// other, and OK applying everything as one undoable step.

#include "AppTestSupport.h"

#include "app/DocumentSettingsDlg.h"
#include "app/DocumentSettingsDlgModel.h"
#include "platform/widgets/VxPopups.h"
#include "ui/PlatformUtils.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QWidget>

#include <cmath>

namespace {

using Dlg = LenticularImageSettingsWnd;

class DocumentSettingsTest : public apptest::AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        m_dialogs = new apptest::ScriptedDialogs(&m_calls);
        UIServices::SetUIServices(m_dialogs);
        LensTypeManager::DestroyInstance();
        const auto* certified = LensTypeManager::GetInstance()->GetCertifiedLens();
        ASSERT_GE(certified->size(), 2u);
        m_lensA = certified->begin()->second;
        m_lensB = std::next(certified->begin())->second;
        m_document = NewDocument(m_link);
        Shape(8.5, 11, 0.5, *m_lensA, 40, 10);
    }
    void TearDown() override
    {
        m_dialog.reset();
        m_link = TElementLink<LenticularImage>();
        LensTypeManager::DestroyInstance();
        AppTest::TearDown();
    }

    void Shape(double width, double height, double depth, const LensType& lens, double distance,
               int views)
    {
        m_document->SetDimensions(width, height, 2 * depth);
        m_document->m_settings.Set(lens, distance, views);
        m_document->SetNeedsSave(false);
    }

    Dlg& Open()
    {
        m_dialog = std::make_unique<Dlg>();
        EXPECT_TRUE(m_dialog->CreateDialog());
        m_dialog->SetDocument(m_document);
        m_dialog->Show();
        return *m_dialog;
    }

    double Inches(int32_t id) { return m_dialog->Inches(id); }
    QLineEdit* Edit(int32_t id)
    {
        return qobject_cast<QLineEdit*>(VxWidgets::ControlWidget(m_dialog->Control(id)));
    }
    // As the user types it: the edit reaches the window through the field's own checks.
    void Type(int32_t id, const tstring& text)
    {
        QLineEdit* edit = Edit(id);
        ASSERT_NE(edit, nullptr);
        const QString typed = QString::fromStdWString(text);
        edit->setText(typed);
        emit edit->textEdited(typed);
        // The field posts its edit update to the focused window; offscreen no window has the
        // focus, so the update goes to the dialog as it would when it is in front.
        auto update = VxEvents::CreateEvent(kEventClassVxWindow, kEventVxEditTextChanged);
        update->SetParameter(VxEvents::kParamDirectObject, VxWidgets::kTypeControlRef,
                             m_dialog->Control(id));
        update->SetParameter(kParamVxForwarded, kTypeBoolean, false);
        VxEvents::SendEvent(update, m_dialog->GetEventTarget());
    }
    void Choose(int32_t popup, int32_t item)
    {
        VxWidgets::SetControlValue(m_dialog->Control(popup), item);
        m_dialog->OnControlChanged(m_dialog->Control(popup));
    }
    // A click on a check box or radio button: toggling it notifies the window.
    void Click(int32_t id)
    {
        VxWidgets::ControlRef c = m_dialog->Control(id);
        VxWidgets::SetControlValue(c, VxWidgets::GetControlValue(c) ? 0 : 1);
    }
    int32_t Value(int32_t id) { return VxWidgets::GetControlValue(m_dialog->Control(id)); }
    tstring PresetText()
    {
        VxWidgets::ControlRef preset = m_dialog->Control(Dlg::kPresetPopup);
        return VxWidgets::GetPopupItemText(preset, VxWidgets::GetControlValue(preset));
    }
    double Recommended(const LensType& lens, double width, double distance, int views)
    {
        return docsettings::RecommendedDepth(lens, width, distance, views);
    }
    void Command(const char (&code)[5])
    {
        VxEvents::SendEvent(CreateCommandEvent(VxEvents::FourCharCode(code)),
                            m_dialog->GetEventTarget());
    }

    TElementLink<LenticularImage> m_link;
    LenticularImage* m_document = nullptr;
    LensType* m_lensA = nullptr;
    LensType* m_lensB = nullptr;
    std::unique_ptr<Dlg> m_dialog;
};

TEST_F(DocumentSettingsTest, PresetShowsTheStandardSizeOfTheDocument)
{
    const tstring custom = msgAndParams2tstring(CUSTOM_STR, nullptr);
    struct Case
    {
        double width, height;
        const wchar_t* preset; // null: the custom item
    };
    const Case cases[] = {
        {210 / 25.4, 297 / 25.4, L"A4"},
        {297 / 25.4, 210 / 25.4, nullptr}, // A4 turned to landscape
        {210 / 25.4 + 0.009, 297 / 25.4 - 0.009, L"A4"},
        {210 / 25.4 + 0.02, 297 / 25.4, nullptr},
        {5, 7, nullptr},
    };
    for (const Case& c : cases) {
        Shape(c.width, c.height, 0.5, *m_lensA, 40, 10);
        Open();
        EXPECT_EQ(PresetText(), c.preset ? tstring(c.preset) : custom)
            << c.width << "x" << c.height;
        EXPECT_NEAR(Inches(Dlg::kWidthField), c.width, 1e-9);
        EXPECT_NEAR(Inches(Dlg::kHeightField), c.height, 1e-9);
    }
}

TEST_F(DocumentSettingsTest, PresetsOrientationAndConstrainedProportions)
{
    Open();
    // Landscape swaps the fields and refreshes the recommended depth.
    Click(Dlg::kLandscapeRadio);
    EXPECT_EQ(Value(Dlg::kPortraitRadio), 0);
    EXPECT_DOUBLE_EQ(Inches(Dlg::kWidthField), 11);
    EXPECT_DOUBLE_EQ(Inches(Dlg::kHeightField), 8.5);
    EXPECT_NEAR(Inches(Dlg::kRecommendedText), Recommended(*m_lensA, 11, 40, 10), 1e-12);
    // Clicking the button already on changes nothing.
    Click(Dlg::kLandscapeRadio);
    EXPECT_EQ(Value(Dlg::kLandscapeRadio), 1);
    EXPECT_DOUBLE_EQ(Inches(Dlg::kWidthField), 11);

    // A preset chosen in landscape turns portrait on with the portrait size.
    Choose(Dlg::kPresetPopup, 1);
    const VxSize<double> first = docsettings::StandardSize(0);
    EXPECT_EQ(Value(Dlg::kPortraitRadio), 1);
    EXPECT_EQ(Value(Dlg::kLandscapeRadio), 0);
    EXPECT_DOUBLE_EQ(Inches(Dlg::kWidthField), first.width);
    EXPECT_DOUBLE_EQ(Inches(Dlg::kHeightField), first.height);
    // The custom item changes nothing.
    Choose(Dlg::kPresetPopup, int32_t(docsettings::StandardSizeCount()) + 1);
    EXPECT_DOUBLE_EQ(Inches(Dlg::kWidthField), first.width);

    // Unconstrained, a height alone changes neither the width nor the recommended depth.
    const double recommended = Inches(Dlg::kRecommendedText);
    Type(Dlg::kHeightField, L"20");
    EXPECT_DOUBLE_EQ(Inches(Dlg::kWidthField), first.width);
    EXPECT_DOUBLE_EQ(Inches(Dlg::kRecommendedText), recommended);

    Type(Dlg::kWidthField, L"10");
    Click(Dlg::kConstrainBox);
    EXPECT_DOUBLE_EQ(m_dialog->GetAspectRatio(), 0.5);
    EXPECT_TRUE(VxWidgets::IsControlVisible(m_dialog->Control(Dlg::kConstrainIcon)));
    Type(Dlg::kWidthField, L"6");
    EXPECT_DOUBLE_EQ(Inches(Dlg::kHeightField), 12);
    Type(Dlg::kHeightField, L"4");
    EXPECT_DOUBLE_EQ(Inches(Dlg::kWidthField), 2);
    EXPECT_NEAR(Inches(Dlg::kRecommendedText), Recommended(*m_lensA, 2, 40, 10), 1e-12);
    Click(Dlg::kConstrainBox);
    EXPECT_EQ(m_dialog->GetAspectRatio(), 0);
    EXPECT_FALSE(VxWidgets::IsControlVisible(m_dialog->Control(Dlg::kConstrainIcon)));

    // Turned on with no height, the proportions stay free.
    Type(Dlg::kHeightField, L"0");
    Click(Dlg::kConstrainBox);
    EXPECT_EQ(m_dialog->GetAspectRatio(), 0);
    Type(Dlg::kWidthField, L"3");
    EXPECT_EQ(Inches(Dlg::kHeightField), 0);
}

TEST_F(DocumentSettingsTest, DepthFollowsTheRecommendedDepthUntilTyped)
{
    // A document at its recommended depth keeps following it.
    const double recommended = Recommended(*m_lensA, 8.5, 40, 10);
    Shape(8.5, 11, recommended, *m_lensA, 40, 10);
    Open();
    EXPECT_FALSE(m_dialog->IsDepthEdited());
    struct Step
    {
        std::function<void()> act;
        double width, distance;
        const LensType* lens;
    };
    const Step steps[] = {
        {[&] { Type(Dlg::kWidthField, L"12"); }, 12, 40, m_lensA},
        {[&] { Type(Dlg::kDistanceField, L"80"); }, 12, 80, m_lensA},
        {[&] { Choose(Dlg::kLensPopup, 2); }, 12, 80, m_lensB},
    };
    for (const Step& step : steps) {
        step.act();
        const double want = Recommended(*step.lens, step.width, step.distance, 10);
        EXPECT_NEAR(Inches(Dlg::kRecommendedText), want, 1e-12);
        EXPECT_NEAR(Inches(Dlg::kDepthField), want, 1e-12);
    }
    Type(Dlg::kDepthField, L"3");
    Type(Dlg::kWidthField, L"9");
    EXPECT_DOUBLE_EQ(Inches(Dlg::kDepthField), 3);
    EXPECT_NEAR(Inches(Dlg::kRecommendedText), Recommended(*m_lensB, 9, 80, 10), 1e-12);

    // A document of its own depth keeps it.
    Shape(8.5, 11, 0.25, *m_lensA, 40, 10);
    Open();
    EXPECT_TRUE(m_dialog->IsDepthEdited());
    EXPECT_DOUBLE_EQ(Inches(Dlg::kDepthField), 0.25);
}

TEST_F(DocumentSettingsTest, LensPopupKeepsALensOfNeitherTable)
{
    LensType foreign = *m_lensA;
    foreign.m_name = L"Lens from elsewhere";
    Shape(8.5, 11, 0.5, foreign, 40, 10);
    Open();
    VxWidgets::ControlRef popup = m_dialog->Control(Dlg::kLensPopup);
    const int32_t count = VxWidgets::CountPopupItems(popup);
    const size_t tables = LensTypeManager::GetInstance()->GetCertifiedLens()->size() +
                          LensTypeManager::GetInstance()->GetCustomLens()->size();
    ASSERT_GE(count, 3);
    EXPECT_FALSE(VxWidgets::IsPopupItemEnabled(popup, count - 1)); // the separator
    EXPECT_EQ(VxWidgets::GetPopupItemText(popup, count), L"Lens from elsewhere");
    EXPECT_EQ(size_t(count),
              tables + 2 + (LensTypeManager::GetInstance()->GetCustomLens()->empty() ? 0 : 1));
    LensType* chosen = nullptr;
    EXPECT_EQ(GetLensPopupMenuSelection(popup, &chosen), VxEvents::kNoErr);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->GetName(), L"Lens from elsewhere");
    EXPECT_TRUE(VxWidgets::IsControlEnabled(popup));

    // The separator carries no lens.
    VxWidgets::SetControlValue(popup, count - 1);
    EXPECT_EQ(GetLensPopupMenuSelection(popup, &chosen), kLensNotFoundErr);
    EXPECT_EQ(chosen, nullptr);

    // Kept through OK.
    VxWidgets::SetControlValue(popup, count);
    Command("ok  ");
    EXPECT_EQ(m_document->m_settings.GetLens().GetName(), L"Lens from elsewhere");
}

TEST_F(DocumentSettingsTest, OkAppliesOneUndoableStepAndCancelNothing)
{
    Open();
    Type(Dlg::kWidthField, L"5");
    Command("not!");
    EXPECT_TRUE(m_dialog->WasCancelled());
    EXPECT_DOUBLE_EQ(m_document->m_dimensions.right, 8.5);
    EXPECT_FALSE(m_document->CanUndo());

    Open();
    Type(Dlg::kWidthField, L"5");
    Type(Dlg::kDepthField, L"0.75");
    Type(Dlg::kViewsField, L"12");
    Type(Dlg::kDistanceField, L"60");
    Command("ok  ");
    EXPECT_FALSE(m_dialog->WasCancelled());
    EXPECT_DOUBLE_EQ(m_document->m_dimensions.right, 5);
    EXPECT_DOUBLE_EQ(m_document->m_dimensions.bottom, 11);
    EXPECT_DOUBLE_EQ(m_document->m_dimensions.front - m_document->m_dimensions.back, 1.5);
    EXPECT_EQ(m_document->GetNumberOfViews(), 12);
    EXPECT_DOUBLE_EQ(m_document->m_settings.GetViewingDistance(), 60);
    ASSERT_TRUE(m_document->CanUndo());
    m_document->Undo();
    EXPECT_DOUBLE_EQ(m_document->m_dimensions.right, 8.5);
    EXPECT_EQ(m_document->GetNumberOfViews(), 10);
    EXPECT_FALSE(m_document->CanUndo());
}

// OK is the dialog's default button: Return typed in a field applies the settings as a click
// on OK does.
TEST_F(DocumentSettingsTest, ReturnInAFieldPressesOk)
{
    Open();
    Type(Dlg::kWidthField, L"5");
    QLineEdit* edit = Edit(Dlg::kWidthField);
    ASSERT_NE(edit, nullptr);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(edit, &key);
    EXPECT_FALSE(m_dialog->WasCancelled());
    EXPECT_DOUBLE_EQ(m_document->m_dimensions.right, 5);
    EXPECT_TRUE(m_document->CanUndo());
}

// A number of views outside 1 to 1000 keeps the dialog open and applies nothing, also when
// the text got past the checks made while typing (which put the bound back); one view is a
// valid document whose camera does not move.
TEST_F(DocumentSettingsTest, InvalidFieldsAreRefusedAndOneViewIsValid)
{
    struct Case
    {
        int32_t field;
        const wchar_t* text;
    };
    const Case refused[] = {
        {Dlg::kViewsField, L"0"},
        {Dlg::kViewsField, L"1001"},
        {Dlg::kViewsField, L""},
        {Dlg::kViewsField, L"x"},
    };
    for (const Case& c : refused) {
        Open();
        Edit(c.field)->setText(QString::fromWCharArray(c.text));
        m_calls.clear();
        Command("ok  ");
        EXPECT_TRUE(VxWidgets::IsWindowVisible(m_dialog->GetWinRef())) << c.text;
        EXPECT_FALSE(m_document->CanUndo()) << c.text;
        EXPECT_FALSE(m_calls.empty()) << "the field's message is shown: " << c.text;
    }
    // Typed, an out-of-range count does not even stay in the field.
    Open();
    Type(Dlg::kViewsField, L"0");
    EXPECT_EQ(Edit(Dlg::kViewsField)->text(), "1");

    // A canvas side or a viewing distance of zero or below never reaches the document.
    for (const Case& c : {Case{Dlg::kWidthField, L"0"}, Case{Dlg::kHeightField, L"-3"},
                          Case{Dlg::kDistanceField, L"0"}, Case{Dlg::kDistanceField, L"-3"}}) {
        Open();
        Type(c.field, c.text);
        Command("ok  ");
        const VxCube<double> cube = m_document->GetRelativeBoundingCube(0);
        EXPECT_GT(cube.right - cube.left, 0) << c.text;
        EXPECT_GT(cube.bottom - cube.top, 0) << c.text;
        EXPECT_GT(m_document->m_settings.GetViewingDistance(), 0) << c.text;
    }

    Open();
    Type(Dlg::kViewsField, L"1");
    Command("ok  ");
    EXPECT_FALSE(VxWidgets::IsWindowVisible(m_dialog->GetWinRef()));
    EXPECT_EQ(m_document->GetNumberOfViews(), 1);
    EXPECT_EQ(m_document->GetCameraMovementForView(0), 0);
    Open();
    EXPECT_EQ(Edit(Dlg::kViewsField)->text(), "1");
}

// The dialog as a person sees it; kept as an artefact when VX_ARTEFACT_DIR names a folder.
TEST_F(DocumentSettingsTest, OffscreenGrabShowsTheDialog)
{
    Open();
    QWidget* window = VxWidgets::WindowWidget(m_dialog->GetWinRef());
    ASSERT_NE(window, nullptr);
    const QImage grab = window->grab().toImage();
    EXPECT_EQ(grab.width(), 337);
    EXPECT_EQ(grab.height(), 483);
    if (const char* dir = std::getenv("VX_ARTEFACT_DIR"))
        grab.save(QString::fromUtf8(dir) + "/document-settings-offscreen.png");
}

} // namespace
