/*
 * Checks the brush panels from the outside: a fixture puts one panel in a floating window, and the
 * tests change its values through the slider, the popup commands and the edit fields, then read
 * back the result. The fall-off formula is tested first, without a window, against tables worked
 * out by hand. The slider test then follows one value from the thumb to the exponent, the icon and
 * the stamp. The fields are filled by setting their text and then reporting the edit to the panel,
 * which must find the selector concerned.
 */
#include "ToolsTestSupport.h"

#include "image/VxImage.h"
#include "platform/widgets/VxPopups.h"
#include "platform/widgets/VxScrollBars.h"
#include "tools/BrushSizeSelector.h"
#include "tools/DepthBrushControlsPanel.h"
#include "ui/TextValidation.h"
#include "ui/UIWindow.h"

#include <cmath>

using namespace VxEvents;
using namespace VxWidgets;
using namespace vxtest;

namespace {

class PanelWindow : public UIWindow
{
public:
    PanelWindow() : UIWindow(L"")
    {
        m_windowClass = kFloatingWindowClass;
        m_bounds = VxQDRect{100, 100, 136, 900};
    }
};

using Shape = CurveSelector::ShapeImage;

// Flattens the shape row by row, so value i belongs to x + y * width, the order in which the
// expected tables are written.
std::vector<float> Values(const Shape& s)
{
    std::vector<float> out;
    for (int y = 0; y < s.GetHeight(); ++y)
        for (int x = 0; x < s.GetWidth(); ++x)
            out.push_back(s.Pixel(x, y).v);
    return out;
}

class DepthBrushPanelTest : public ToolsTest
{
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        m_window = std::make_unique<PanelWindow>();
        m_window->Create();
    }
    void TearDown() override
    {
        // The panel was built with a raw pointer to the window, so it goes first.
        m_panel.reset();
        m_window.reset();
        ToolsTest::TearDown();
    }
    // The fixture owns the panel, and the returned pointer lasts until TearDown or the next Make.
    // Controls are numbered upwards from 220.
    template <class T>
    T* Make()
    {
        auto panel = std::make_unique<T>(m_window.get(), VxRect<long>(0, 0, 860, 36), 220);
        T* raw = panel.get();
        m_panel = std::move(panel);
        raw->Create();
        return raw;
    }
    // Moves the curve slider as a drag of its thumb does.
    void Curve(DepthBrushControlsPanelBase* panel, int value)
    {
        ControlRef slider = panel->GetCurveSelector()->GetSlider();
        // The value goes in before the action fires, so that the handler finds the new position.
        SetScrollBarValue(slider, value);
        TriggerControlAction(slider, kControlIndicatorPart);
    }
    static void Type(SizeSelector* selector, ControlsPanel* panel, const tstring& text)
    {
        SetTextControlData(selector->GetEditField(), text);
        panel->OnEditTextChanged(selector->GetEditField());
    }

    std::unique_ptr<PanelWindow> m_window;
    std::unique_ptr<ControlsPanel> m_panel;
};

} // namespace

// The tables follow (1 - d^2 / R^2)^p. For odd sizes d is counted from the middle pixel and R is
// (size + 1) / 2: size 5 has R = 3, so a corner with d^2 = 8 gives 1/9. For even sizes d is
// counted from the middle four pixels and R is size / 2: size 4 has R = 2, so a corner with d^2 =
// 2 gives 0.5.
TEST(CurveShape, FallOffTable)
{
    // The exponent is 2^((slider - 50) / 20): 30 gives 0.5, 50 gives 1 and 90 gives 4.
    const double p = std::pow(2.0, -1.0); // slider 30
    struct Case
    {
        const char* name;
        int size;
        double exponent;
        std::vector<float> values;
    };
    const float a = float(std::pow(0.75, p)), b = float(std::pow(0.5, p));
    const Case cases[] = {
        {"one pixel", 1, p, {1.0f}},
        {"two pixels", 2, p, {1, 1, 1, 1}},
        {"three pixels", 3, p, {b, a, b, a, 1, a, b, a, b}},
        {"five, parabolic", 5, 1.0, {1.f / 9, 4.f / 9, 5.f / 9, 4.f / 9, 1.f / 9, //
                                     4.f / 9, 7.f / 9, 8.f / 9, 7.f / 9, 4.f / 9, //
                                     5.f / 9, 8.f / 9, 1,       8.f / 9, 5.f / 9, //
                                     4.f / 9, 7.f / 9, 8.f / 9, 7.f / 9, 4.f / 9, //
                                     1.f / 9, 4.f / 9, 5.f / 9, 4.f / 9, 1.f / 9}},
        {"four, parabolic",
         4,
         1.0,
         {0.5f, 0.75f, 0.75f, 0.5f, 0.75f, 1, 1, 0.75f, 0.75f, 1, 1, 0.75f, 0.5f, 0.75f, 0.75f,
          0.5f}},
    };
    for (const Case& c : cases) {
        Shape shape(c.size, c.size, 0);
        // No expected value is negative, so a pixel that FillShape leaves out shows up as -7.
        shape.Fill(IntensityPix<float>{-7});
        CurveSelector::FillShape(&shape, c.exponent);
        const std::vector<float> got = Values(shape);
        ASSERT_EQ(got.size(), c.values.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.values[i], 1e-6) << c.name << " at " << i;
    }
}

TEST_F(DepthBrushPanelTest, CurveSliderRedrawsTheIconAndTheNextStamp)
{
    auto* panel = Make<DepthBrushControlsPanel>();
    CurveSelector* curve = panel->GetCurveSelector();
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetSliderValue(), 50);
    EXPECT_TRUE(HasControlIcon(curve->GetImageWell()));
    // p = 1: the middle columns are full; the outermost ones (17 from the middle) are
    // 1 - (17/18)^2 high, from row 15; a column 9 from the middle is 1 - (9/18)^2 = 0.75 high,
    // so its bar starts at row round(0.25 x 17) = 4.
    const VxImage& icon = *curve->GetIcon();
    // Byte 0 of an icon pixel is its alpha and byte 3 its blue.
    auto opaque = [&](int x, int y) { return icon.GetPixel(x, y)[0] == 255; };
    EXPECT_TRUE(opaque(17, 0));
    EXPECT_TRUE(opaque(18, 0));
    EXPECT_FALSE(opaque(0, 14));
    EXPECT_TRUE(opaque(0, 15));
    EXPECT_FALSE(opaque(35, 14));
    EXPECT_TRUE(opaque(35, 15));
    EXPECT_FALSE(opaque(8, 3));
    EXPECT_TRUE(opaque(8, 4));
    EXPECT_EQ(icon.GetPixel(8, 4)[3], 255) << "blue";

    Shape* stamp = panel->GetShapeImage(5);
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(panel->GetShapeImage(5), stamp) << "asked twice without a change";
    // Pixel (0, 2) lies 2 left of the middle: 1 - 4/9 = 5/9.
    EXPECT_NEAR(stamp->Pixel(0, 2).v, 5.0 / 9, 1e-6);

    Curve(panel, 90);
    // At exponent 4 the column is 0.75^4 = 0.32 high and starts near row 12. The reference taken
    // before the move is read again, so the icon must be redrawn in the same image.
    EXPECT_FALSE(opaque(8, 4)) << "a sharper peak leaves that column lower";
    const double p = std::pow(2.0, 2.0);
    EXPECT_NEAR(panel->GetShapeImage(5)->Pixel(0, 2).v, std::pow(5.0 / 9, p), 1e-6);
}

TEST_F(DepthBrushPanelTest, DepthBrushPanelControlsAndAction)
{
    auto* panel = Make<DepthBrushControlsPanel>();
    for (int id : {221, 222, 223, 225, 226, 227, 229, 230, 231, 233})
        EXPECT_NE(m_window->GetWinControlByID(id), nullptr) << id;
    EXPECT_EQ(panel->GetAction(), DepthBrushControlsPanel::kPull);
    EXPECT_EQ(panel->GetStrength(), 10);
    EXPECT_EQ(panel->GetStrengthSelector()->GetMaximum(), 100);

    // Popup items count from 1, so Pull is value 1 and Push is value 2.
    ControlRef popup = panel->GetActionPopup();
    ASSERT_EQ(CountPopupItems(popup), 2);
    EXPECT_EQ(GetPopupItemText(popup, 1), L"Pull");
    EXPECT_EQ(GetPopupItemText(popup, 2), L"Push");
    HICommand push;
    push.commandID = DepthBrushControlsPanel::kPushCommand;
    EXPECT_EQ(panel->ProcessCommand(push), kNoErr);
    EXPECT_EQ(panel->GetAction(), DepthBrushControlsPanel::kPush);
    EXPECT_EQ(GetControlValue(popup), 2);
    HICommand pull;
    pull.commandID = DepthBrushControlsPanel::kPullCommand;
    // Calls the handler directly, while the push above went through ProcessCommand.
    panel->ChangeActionCmdCB(pull);
    EXPECT_EQ(panel->GetAction(), DepthBrushControlsPanel::kPull);

    Type(panel->GetStrengthSelector(), panel, L"37");
    EXPECT_EQ(panel->GetStrength(), 37);
    Type(panel->GetBrushSizeSelector(), panel, L"12");
    EXPECT_EQ(panel->GetBrushSize(), 12);
    EXPECT_EQ(panel->GetStrength(), 37) << "each selector hears only its own field";
}

TEST_F(DepthBrushPanelTest, PushPullPanelVolume)
{
    auto* panel = Make<DepthPushPullControlsPanel>();
    EXPECT_NE(m_window->GetWinControlByID(225), nullptr);
    EXPECT_EQ(panel->GetVolume(), 10);
    Type(panel->GetVolumeSelector(), panel, L"64");
    EXPECT_EQ(panel->GetVolume(), 64);
    EXPECT_EQ(panel->GetVolumeSelector()->GetMaximum(), 100);
}
