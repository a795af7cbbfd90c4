// Offscreen grabs of the brush and knife panels as the Properties window holds them, kept as
// artefacts: each control sits inside the strip and shows its text.

#include "BrushTestSupport.h"
#include "ArtefactFolder.h"

#include "foundation/VxException.h"
#include "platform/fs/VxResources.h"
#include "platform/widgets/VxWindows.h"
#include "tools/BrushSizeSelector.h"
#include "tools/KnifeTool.h"
#include "tools/PixelBrushTools.h"
#include "tools/SeparationBrush.h"
#include "tools/SmoothEdgesBrush.h"
#include "tools/TargetSectionSelector.h"

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

using namespace brushtest;

namespace {

// Grab uses these two sizes both for the strip window's bounds and for the rectangle it hands to
// CreatePropertiesPanel, so change them here and the panel still fills its window.
constexpr long kStripWidth = 900;
constexpr long kStripHeight = 36;

class StripWindow : public UIWindow
{
public:
    StripWindow() : UIWindow(L"")
    {
        m_windowClass = VxWidgets::kFloatingWindowClass;
        // The order is top, left, bottom, right, so the strip spans 100 to 136 down and 100 to
        // 1000 across. Grab calls Create after this constructor, when the class and bounds are
        // already set.
        m_bounds = VxQDRect{100, 100, short(100 + kStripHeight), short(100 + kStripWidth)};
    }
};

class BrushPanelGrabTest : public BrushTest
{
protected:
    void SetUp() override
    {
        BrushTest::SetUp();
        // The shipped texts, as people see them. The fixture made the layer under a folder of
        // its own, so its sub-layers are named here as the document would have named them.
        UseShippedTexts();
        // Numbers start at 1, so the sub-layer at index 0 gets its base name followed by " 1".
        for (int i = 0; i < m_layer->GetNumberOfGraphicalObjects(); ++i)
            m_layer->GetGraphicalObject(i)->SetName(m_layer->GetGraphicalObject(i)->GetBaseName() +
                                                    L" " + std::to_wstring(i + 1));
    }
    // Both settings are global and would reach tests that run later, which is why TearDown sets
    // them back to empty.
    static void UseShippedTexts()
    {
        SetVxResourceFolder(VX_PROJECT_SOURCE_DIR "/resources");
        g_stringsFile = L"TesselStrings";
    }
    void TearDown() override
    {
        // The panel was made on one of the strips, so it goes before the windows do, and both go
        // before the base fixture is torn down.
        m_stripPanel.reset();
        m_strips.clear();
        SetVxResourceFolder("");
        g_stringsFile.clear();
        BrushTest::TearDown();
    }
    // The tool's panel in a strip of its own, shown, grabbed and kept.
    QImage Grab(Tool* tool, const char* name)
    {
        // A new strip is added per call and the earlier ones stay open until TearDown, so back()
        // is the strip of the latest grab.
        m_strips.push_back(std::make_unique<StripWindow>());
        StripWindow* strip = m_strips.back().get();
        strip->Create();
        // Replaces the panel of the previous call. The test reads the current panel from this
        // member after Grab returns.
        m_stripPanel =
            tool->CreatePropertiesPanel(strip, VxRect<long>(0, 0, kStripWidth, kStripHeight), 220);
        // The tool gets its pane and is regenerated before the panel shows, so the grab sees
        // controls filled from the layer.
        tool->SetToolPane(&m_pane);
        tool->Regenerate();
        m_stripPanel->Show();
        VxWidgets::ShowWindow(strip->GetWinRef());
        // Lets pending layout and paint events run before the window is grabbed.
        VxEvents::RunEventLoopFor(0.05);
        QImage grab = VxWidgets::WindowWidget(strip->GetWinRef())->grab().toImage();
        grab.save(QString::fromStdString(vxtest::ArtefactPath(std::string("panel-") + name + ".png")));
        return grab;
    }
    // Some pixel in the rectangle is much darker than the strip's background: text is drawn.
    static ::testing::AssertionResult HasText(const QImage& grab, const VxRect<long>& r)
    {
        // Checked first because the loop below reads pixels by coordinate; a control reaching past
        // the strip fails here with its rectangle.
        if (r.left < 0 || r.top < 0 || r.right > grab.width() || r.bottom > grab.height())
            return ::testing::AssertionFailure()
                   << "outside the strip: " << r.left << "," << r.top << "," << r.right << ","
                   << r.bottom << " in " << grab.width() << "x" << grab.height();
        // The background is sampled two pixels in from the bottom right corner, so that spot must
        // stay free of controls. With a background grey of 240, a pixel counts as text below 160.
        const int background = qGray(grab.pixel(grab.width() - 2, grab.height() - 2));
        for (long y = r.top; y < r.bottom; ++y)
            for (long x = r.left; x < r.right; ++x)
                if (qGray(grab.pixel(int(x), int(y))) < background - 80)
                    return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "nothing drawn in " << r.left << "," << r.top;
    }
    // A selector at left 10 and right 10 with width 40 gives 10 to 50; a rectangle already wider
    // than that keeps its right edge.
    static VxRect<long> Extent(const VxRect<long>& r, long width)
    {
        // Selectors are made with no width and lay themselves out from their left edge.
        return VxRect<long>(r.left, r.top, std::max(r.right, r.left + width), r.bottom);
    }

    std::vector<std::unique_ptr<StripWindow>> m_strips;
    std::shared_ptr<ControlsPanel> m_stripPanel;
};

TEST_F(BrushPanelGrabTest, EveryBrushPanelAndTheKnifePanelShowTheirControls)
{
    Work(0);
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<Tool>()> make;
    };
    const Case cases[] = {
        {"smooth-edges", [] { return std::make_unique<FineMattingByBrushTool>(); }},
        {"separation", [] { return std::make_unique<CoarseMattingTool>(); }},
        {"add-pixels", [] { return std::make_unique<AddPixelsToLayerTool>(); }},
        {"remove-pixels", [] { return std::make_unique<RemovePixelsTool>(); }},
        {"knife", [] { return std::make_unique<KnifeTool>(); }},
    };
    // Holds the tools past their own turn in the loop, so the tool behind the old panel is still
    // alive while the next Grab replaces that panel.
    std::vector<std::unique_ptr<Tool>> tools;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools.push_back(c.make());
        const QImage grab = Grab(tools.back().get(), c.name);
        ASSERT_GE(grab.width(), int(kStripWidth));
        if (auto* brush = dynamic_cast<BrushPropertiesControlsPanel*>(m_stripPanel.get())) {
            ASSERT_NE(brush->GetSizeSelector(), nullptr);
            EXPECT_TRUE(HasText(grab, Extent(brush->GetSizeSelector()->GetRect(), 40)));
        }
        // The selector can come from two panel types and stays null for a panel that is neither.
        TargetSectionSelector* selector = nullptr;
        if (auto* alpha = dynamic_cast<ChangeAlphaPropertiesControlsPanel*>(m_stripPanel.get()))
            selector = alpha->GetTargetSelector();
        if (auto* knife = dynamic_cast<KnifePropertiesControlsPanel*>(m_stripPanel.get()))
            selector = knife->GetTargetSelector();
        // True for add-pixels, remove-pixels and knife. The comparison below works both ways: a
        // missing selector fails, and so does one on the smooth-edges or separation panel.
        const bool wantsSelector = std::string(c.name).find("pixels") != std::string::npos ||
                                   std::string(c.name) == "knife";
        EXPECT_EQ(selector != nullptr, wantsSelector);
        if (selector) {
            EXPECT_TRUE(HasText(grab, Extent(selector->GetRect(), 40)));
        }
        // With the shipped font no text is cut: "Source:", "Target:", "Smooth boundaries".
        for (VxWidgets::ControlRef control :
             VxWidgets::GetWindowControls(m_strips.back()->GetWinRef())) {
            const std::wstring title = VxWidgets::GetControlTitle(control);
            if (title.empty())
                continue;
            // Compares the measured text width with the control's own width; controls without a
            // title were skipped above.
            EXPECT_LE(VxWidgets::GetControlTextWidth(control),
                      VxWidgets::GetControlBounds(control).Width())
                << QString::fromStdWString(title).toStdString();
        }
    }
}

TEST_F(BrushPanelGrabTest, TheSeparationStrengthSliderCarriesItsHelpTag)
{
    CoarseMattingTool tool;
    GivePanel(&tool);
    // Control numbers count up from the panel's base of 220, the same base Grab passes, and the
    // slider is looked up at offset 6.
    VxWidgets::ControlRef slider = m_windows.back()->GetWinControlByID(220 + 6);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(VxWidgets::GetControlHelpText(slider), L"Brush strength");
    // Checks the Qt widget as well as the control's stored text, since the tool tip is what the
    // pointer brings up.
    EXPECT_EQ(VxWidgets::ControlWidget(slider)->toolTip().toStdWString(), L"Brush strength");
}

} // namespace
