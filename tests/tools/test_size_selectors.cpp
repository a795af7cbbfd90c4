/*
 * Drives a size selector through its slider, its text field and the bracket keys, and checks that
 * size, field text and slider position stay in step. The fixture stacks a window, a controls panel
 * and one selector; Make builds the plain or the brush selector on that panel, and Slide, Type and
 * Key act on whatever m_selector holds, so Make has to come before them. The later tests cover the
 * brush selector's curve, its cursor image, the reuse of the shown cursor and the cursor-change
 * event sent to the active document window.
 */
#include "ToolsTestSupport.h"

#include "image/VxImage.h"
#include "platform/widgets/VxScrollBars.h"
#include "tools/BrushSizeSelector.h"
#include "tools/SizeSelector.h"
#include "ui/PlatformUtils.h"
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
        // VxQDRect takes top, left, bottom, right: 136 - 100 gives 36 high and 700 - 100 gives 600
        // wide, the size of the panel that SetUp puts in the window.
        m_bounds = VxQDRect{100, 100, 136, 700};
    }
};

class SizeSelectorTest : public ToolsTest
{
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        m_window = std::make_unique<PanelWindow>();
        m_window->Create();
        m_panel = std::make_unique<ControlsPanel>(m_window.get(), VxRect<long>(0, 0, 600, 36), 220);
        m_panel->Create();
    }
    void TearDown() override
    {
        // Goes down in the reverse order of SetUp, because the selector was built on a raw pointer
        // to the panel and the panel on one to the window.
        m_selector.reset();
        m_panel.reset();
        m_window.reset();
        ToolsTest::TearDown();
    }
    // Builds a selector from ID 230 in a rectangle without width, whose right edge comes from the
    // layout. The fixture owns it; the returned pointer is good until the next Make or TearDown.
    template <class T, class... Args>
    T* Make(Args... args)
    {
        auto selector =
            std::make_unique<T>(m_panel.get(), VxRect<long>(10, 0, 10, 36), 230, args...);
        T* raw = selector.get();
        m_selector = std::move(selector);
        raw->Create();
        return raw;
    }
    // Setting the value is followed by the action for the indicator part, which stands for a drag
    // of the thumb; the size returned is what the selector made of that position.
    int Slide(int position)
    {
        ControlRef slider = m_selector->GetSlider();
        SetScrollBarValue(slider, position);
        TriggerControlAction(slider, kControlIndicatorPart);
        return m_selector->GetSize();
    }
    void Type(const tstring& text)
    {
        SetTextControlData(m_selector->GetEditField(), text);
        m_selector->OnEditTextChanged(m_selector->GetEditField());
    }
    tstring FieldText()
    {
        tstring text;
        GetTextControlData(m_selector->GetEditField(), text);
        return text;
    }
    OSStatus Key(wchar_t character, uint32_t qtModifiers = 0, uint32_t kind = kEventRawKeyDown)
    {
        EventRef key = CreateEvent(kEventClassKeyboard, kind);
        key->SetParameter(kParamKeyText, kTypeUInt32, uint32_t(character));
        key->SetParameter(kParamKeyModifiers, kTypeUInt32, qtModifiers);
        return m_selector->HandleKeyboardEvents(nullptr, key);
    }

    std::unique_ptr<PanelWindow> m_window;
    std::unique_ptr<ControlsPanel> m_panel;
    std::unique_ptr<SizeSelector> m_selector;
};

TEST_F(SizeSelectorTest, CreatePlacesLabelSliderAndFieldAfterTheLabel)
{
    SizeSelector* selector = Make<SizeSelector>(tstring(L"Size:"));
    ControlRef label = m_window->GetWinControlByID(230);
    ASSERT_NE(label, nullptr);
    // The label's width depends on the font, so the expected rectangles are measured from it: a
    // gap of 6, a slider 112 wide, a gap of 12 and a field 40 wide.
    const int32_t w = GetControlTextWidth(label);
    EXPECT_GT(w, 0);
    EXPECT_EQ(GetControlBounds(label), (Rect{10, 9, 10 + w, 20}));
    EXPECT_EQ(GetControlBounds(selector->GetSlider()), (Rect{10 + w + 6, 8, 10 + w + 118, 24}));
    EXPECT_EQ(GetControlBounds(selector->GetEditField()),
              (Rect{10 + w + 130, 9, 10 + w + 170, 20}));
    // The selector ends 10 pixels after its field, where the next control may start.
    EXPECT_EQ(selector->GetRect().right, 10 + w + 180);
    EXPECT_EQ(GetSuperControl(selector->GetSlider()), m_panel->GetPlacard());
    // Created at 7 within 1 to 300: the field shows it, the slider sits below it.
    EXPECT_EQ(selector->GetSize(), 7);
    EXPECT_EQ(FieldText(), L"7");
    EXPECT_EQ(GetScrollBarValue(selector->GetSlider()), 2);
}

TEST_F(SizeSelectorTest, TheLinearScaleBothWays)
{
    SizeSelector* selector = Make<SizeSelector>(tstring(L"Size:"));
    struct Slid
    {
        int position;
        int size;
    } slides[] = {{0, 1}, {50, 150}, {100, 300}};
    for (const Slid& s : slides) {
        // The sizes fit 1 + position * 299 / 100 rounded down: position 50 gives 150.5 and so 150.
        EXPECT_EQ(Slide(s.position), s.size) << s.position;
        EXPECT_EQ(FieldText(), std::to_wstring(s.size));
        EXPECT_EQ(GetScrollBarValue(selector->GetSlider()), s.position);
    }
    // A typed size puts the slider on the position that maps to it, or else on the last
    // position whose size is below it.
    struct Typed
    {
        const wchar_t* text;
        int size;
        int position;
    } typed[] = {{L"300", 300, 99}, {L"7", 7, 2},      {L"9", 9, 3},
               {L"10", 10, 3},    {L"150", 150, 50}, {L"151", 151, 50}};
    // A typed 10 shows the fallback: position 3 gives 9 and position 4 gives 12, so the slider
    // goes to 3 while the size stays 10.
    for (const Typed& t : typed) {
        Type(t.text);
        EXPECT_EQ(selector->GetSize(), t.size) << t.text;
        EXPECT_EQ(GetScrollBarValue(selector->GetSlider()), t.position) << t.text;
    }
}

TEST_F(SizeSelectorTest, BracketsStepWithinTheRangeAndOnlyWithoutModifiers)
{
    SizeSelector* selector = Make<SizeSelector>(tstring(L"Size:"));
    selector->SetMinMax(5, 8);
    selector->SetSize(6);
    // The rows run on one selector, and the size left by one row is the start of the next, so
    // adding or moving a row changes the sizes expected after it.
    struct Case
    {
        const char* what;
        wchar_t key;
        uint32_t qtModifiers;
        uint32_t kind;
        OSStatus status;
        int size;
    } cases[] = {
        {"[ steps down", L'[', 0, kEventRawKeyDown, kNoErr, 5},
        {"[ at the minimum stays", L'[', 0, kEventRawKeyDown, kNoErr, 5},
        {"] steps up", L']', 0, kEventRawKeyDown, kNoErr, 6},
        {"] repeats", L']', 0, 2, kNoErr, 7},
        {"] again", L']', 0, kEventRawKeyDown, kNoErr, 8},
        {"] at the maximum stays", L']', 0, kEventRawKeyDown, kNoErr, 8},
        {"with command", L'[', Qt::ControlModifier, kEventRawKeyDown, kEventNotHandledErr, 8},
        {"with option", L'[', Qt::AltModifier, kEventRawKeyDown, kEventNotHandledErr, 8},
        {"AltGr is no modifier", L'[', Qt::GroupSwitchModifier, kEventRawKeyDown, kNoErr, 7},
        {"another key", L'a', 0, kEventRawKeyDown, kEventNotHandledErr, 7},
        {"a key going up", L'[', 0, kEventRawKeyUp, kEventNotHandledErr, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Key(c.key, c.qtModifiers, c.kind), c.status) << c.what;
        EXPECT_EQ(selector->GetSize(), c.size) << c.what;
        EXPECT_EQ(FieldText(), std::to_wstring(c.size)) << c.what;
    }
}

TEST_F(SizeSelectorTest, NarrowingTheRangeBringsTheSizeInside)
{
    SizeSelector* selector = Make<SizeSelector>(tstring(L"Size:"));
    selector->SetSize(200);
    selector->SetMinMax(1, 100);
    EXPECT_EQ(selector->GetSize(), 100);
    EXPECT_EQ(FieldText(), L"100");
    // The size moves up from 100, not back to 200, although 200 would fit 150 to 300: the value
    // given up by the first narrowing isn't remembered.
    selector->SetMinMax(150, 300);
    EXPECT_EQ(selector->GetSize(), 150);
    EXPECT_EQ(FieldText(), L"150");
}

TEST_F(SizeSelectorTest, TheBrushCurveKeepsSmallSizesEasyToPick)
{
    BrushSizeSelector* brush = Make<BrushSizeSelector>();
    EXPECT_EQ(GetControlTitle(m_window->GetWinControlByID(230)), L"Brush:");
    // A half raised to this exponent is 1/199, and the rows below fit minimum + position +
    // (maximum - minimum - 100) * (position / 100) ^ exponent, rounded down. For 1 to 300,
    // position 50 gives 1 + 50 + 199 / 199 = 52 and position 100 gives 1 + 100 + 199 = 300, while
    // at 25 the power term adds about 0.005 and leaves 26.
    EXPECT_NEAR(brush->GetExponent(), std::log2(199.0), 1e-12);
    EXPECT_NEAR(brush->GetExponent(), 7.64, 0.005);
    struct Case
    {
        int minimum;
        int maximum;
        int position;
        int size;
    } cases[] = {
        {1, 300, 0, 1},   {1, 300, 25, 26},   {1, 300, 50, 52},     {1, 300, 100, 300},
        {1, 100, 50, 50}, {1, 100, 100, 100}, {5, 1000, 100, 1000},
    };
    for (const Case& c : cases) {
        brush->SetMinMax(c.minimum, c.maximum);
        EXPECT_EQ(Slide(c.position), c.size)
            << c.minimum << ".." << c.maximum << " at " << c.position;
    }
    // The field searches the same curve: 52 is position 50's size, 51 lies below it.
    brush->SetMinMax(1, 300);
    Type(L"52");
    EXPECT_EQ(GetScrollBarValue(brush->GetSlider()), 50);
    Type(L"51");
    EXPECT_EQ(GetScrollBarValue(brush->GetSlider()), 49);
}

bool Opaque(const VxImage& image, int x, int y)
{
    return image.GetPixel(x, y)[0] == 255;
}

TEST_F(SizeSelectorTest, SmallBrushCursorsGetACrossHair)
{
    BrushSizeSelector* brush = Make<BrushSizeSelector>();
    brush->SetSize(9);
    std::shared_ptr<VxImage> small = brush->GetBrushCursorImage();
    ASSERT_EQ(small->GetWidth(), 16);
    ASSERT_EQ(small->GetHeight(), 16);
    // The cross hair's dashes are two pixels long: the indices checked as white leave 0 or 1 when
    // divided by 4, the black ones 2 or 3. Row 8 and column 8 run through the centre of the image.
    for (int i : {0, 1, 4, 5, 12, 13}) {
        for (const unsigned char* p : {small->GetPixel(i, 8), small->GetPixel(8, i)}) {
            EXPECT_EQ(p[0], 255) << i;
            EXPECT_EQ(p[1], 255) << i;
            EXPECT_EQ(p[3], 255) << i;
        }
    }
    for (int i : {2, 3, 14, 15}) {
        const unsigned char* p = small->GetPixel(i, 8);
        EXPECT_EQ(p[0], 255) << i;
        EXPECT_EQ(p[1] | p[2] | p[3], 0) << i;
    }
    // The circle of radius 4.5 about (8, 8): on it opaque, inside and outside clear.
    EXPECT_TRUE(Opaque(*small, 11, 11));
    // (11, 11) lies about 4.24 from the centre, close to the radius, while (10, 10) at 2.83 and
    // (1, 1) at 9.9 are well off the line.
    EXPECT_FALSE(Opaque(*small, 10, 10));
    EXPECT_FALSE(Opaque(*small, 1, 1));

    // At size 10 the image is as wide as the brush and its middle stays clear, where size 9 had 16
    // pixels and a cross hair.
    brush->SetSize(10);
    std::shared_ptr<VxImage> plain = brush->GetBrushCursorImage();
    ASSERT_EQ(plain->GetWidth(), 10);
    ASSERT_EQ(plain->GetHeight(), 10);
    for (int x : {3, 4, 5, 6})
        EXPECT_FALSE(Opaque(*plain, x, 5)) << x;
    EXPECT_TRUE(Opaque(*plain, 0, 5));

    // Black and white dashes alternate round a larger circle.
    brush->SetSize(40);
    std::shared_ptr<VxImage> large = brush->GetBrushCursorImage();
    int black = 0;
    int white = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const unsigned char* p = large->GetPixel(x, y);
            if (p[0] == 255 && p[1] == 0)
                ++black;
            if (p[0] == 255 && p[1] == 255)
                ++white;
        }
    EXPECT_GT(black, 20);
    EXPECT_GT(white, 20);
}

TEST_F(SizeSelectorTest, TheCursorIsBuiltOncePerSize)
{
    BrushSizeSelector* brush = Make<BrushSizeSelector>();
    brush->SetSize(25);
    brush->SetBrushCursor();
    EXPECT_EQ(VxGetCurCursorID(), L"RoundBrush:25");
    const uint64_t first = GetShownImageCursor();
    EXPECT_NE(first, 0u);
    brush->SetBrushCursor();
    EXPECT_EQ(GetShownImageCursor(), first);
    brush->SetSize(26);
    brush->SetBrushCursor();
    EXPECT_EQ(VxGetCurCursorID(), L"RoundBrush:26");
    EXPECT_NE(GetShownImageCursor(), first);
    // Someone else's cursor in between: the brush cursor is made again.
    ShowForeignCursor();
    const uint64_t before = GetShownImageCursor();
    brush->SetBrushCursor();
    // Compared with the foreign cursor, not with the one first made for 26, so this shows that the
    // brush cursor has replaced the foreign one.
    EXPECT_NE(GetShownImageCursor(), before);
    EXPECT_EQ(VxGetCurCursorID(), L"RoundBrush:26");
}

class CursorWindow : public DocWindow
{
public:
    CursorWindow() : DocWindow(L"") { m_bounds = VxQDRect{100, 100, 300, 400}; }
};

// Counts a cursor-change event if it carries a mouse position, and answers not handled so that the
// counter doesn't use the event up.
OSStatus CountCursorChange(CallRef, const EventRef& event, void* userData)
{
    Point where;
    if (event->GetParameter(kParamMouseLocation, kTypePoint, where))
        ++*static_cast<int*>(userData);
    return kEventNotHandledErr;
}

TEST_F(SizeSelectorTest, ANewSizeAsksTheDocumentWindowForItsCursor)
{
    BrushSizeSelector* brush = Make<BrushSizeSelector>();
    CursorWindow window;
    window.Create();
    int asked = 0;
    HandlerRef counter = InstallHandler(window.GetEventTarget(), &CountCursorChange,
                                        {{kEventClassWindow, kEventWindowCursorChange}}, &asked);
    // No active document window: nothing is asked.
    brush->SetSize(12);
    // The event loop runs before the count is read, so that a request still waiting in the queue
    // would show up in it.
    RunEventLoopFor(0.05);
    EXPECT_EQ(asked, 0);
    m_windows->SetActiveDocWindow(&window);
    brush->SetSize(13);
    RunEventLoopFor(0.05);
    EXPECT_EQ(asked, 1);
    // The handler writes to asked and the manager was handed the window's address, both locals of
    // this test, so they are detached before the function ends.
    RemoveHandler(counter);
    m_windows->RemoveDocWindow(&window);
}

} // namespace
