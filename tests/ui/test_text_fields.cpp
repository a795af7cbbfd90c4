/*
 * Checks how text fields parse, bound and convert numbers, and how popup menus number, mark and
 * limit their items. FieldGrammar tests the parsers alone. FieldTest sends key events to line
 * edits, counts beeps and records messages through RecordingServices; after typing,
 * WindowHandlesEditUpdate must be called by hand to do the window's part, which stores the typed
 * length. PopupTest works on popups whose items are numbered from one, while the Qt index beneath
 * starts at zero. Beeper, UI services and number locale are process-wide and are put back after
 * use.
 */
#include "../image/ColorTestUtil.h"
#include "UiTestSupport.h"

#include "foundation/UIServices.h"
#include "foundation/VxException.h"
#include "foundation/VxLocale.h"
#include "foundation/VxMessageIds.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "platform/widgets/VxFields.h"
#include "platform/widgets/VxPopups.h"
#include "ui/ControlUtils.h"
#include "ui/MacWindow.h"
#include "ui/TextValidation.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

using namespace vxtest;
using namespace VxWidgets;

namespace {

TEST(FieldGrammar, IntegersAndDecimals)
{
    // whole says whether the entire text is an integer; value is what must be stored either way,
    // the leading number where there is one and 0 where there is none.
    struct IntCase
    {
        const char* text;
        bool whole;
        long value;
    };
    // Spaces in front and a sign are accepted, and an empty text counts as 0. Parsing stops at the
    // first character that doesn't fit: 1-2 stores 1 and 0x10 stores 0. Values beyond 32 bits are
    // pinned to the limits and still count as whole.
    const IntCase ints[] = {
        {"", true, 0},
        {"42", true, 42},
        {"  -7", true, -7},
        {"+3", true, 3},
        {"1-2", false, 1},
        {"-", false, 0},
        {"12a", false, 12},
        {"99999999999", true, 2147483647},
        {"-99999999999", true, -2147483648L},
        {"0x10", false, 0},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.text);
        // Starts at -1, which no case expects, so a parser that leaves the value unwritten fails
        // even where 0 is due.
        long value = -1;
        EXPECT_EQ(ParseIntegerText(c.text, &value), c.whole);
        EXPECT_EQ(value, c.value);
    }

    struct DoubleCase
    {
        const char* text;
        char separator;
        bool number;
        double value;
    };
    // Not-a-number, infinities, hexadecimal floats and overflow such as 1e999 store 0 and are
    // refused, though strtod would read them. Text with a valid start keeps that part: 1.2.3
    // stores 1.2 and 3 cm stores 3, both reported as not a number.
    const DoubleCase doubles[] = {
        {"", '.', true, 0.0},       {"2.5", '.', true, 2.5},      {" -0.25", '.', true, -0.25},
        {"1e3", '.', true, 1000},   {".5", '.', true, 0.5},       {"2,5", ',', true, 2.5},
        {"1.2.3", '.', false, 1.2}, {"nan", '.', false, 0},       {"NaN", '.', false, 0},
        {"inf", '.', false, 0},     {"-Infinity", '.', false, 0}, {"0x1p3", '.', false, 0},
        {"1e999", '.', false, 0},   {"-", '.', false, 0},         {"3 cm", '.', false, 3},
    };
    for (const DoubleCase& c : doubles) {
        SCOPED_TRACE(c.text);
        double value = -1;
        EXPECT_EQ(ParseDecimalText(c.text, c.separator, &value), c.number);
        EXPECT_DOUBLE_EQ(value, c.value);
    }
}

// Records what the fields ask the user, in place of the alerts.
class RecordingServices : public UIServices
{
public:
    // Copies the parameters, since the caller's object need not outlive the call. With null
    // parameters the last copy stays, so lastParams may belong to an earlier message than the
    // newest ID.
    void _OKDlgInternal(int messageId, int, const ParamParser* params, const ParamParser*) override
    {
        ids.push_back(messageId);
        if (params)
            lastParams = *params;
    }
    bool _OKCancelDlg(tstring, tstring) override { return false; }
    bool _YesNoDlg(tstring, tstring) override { return false; }
    YesNoCancelAnswer _YesNoCancelDlg(tstring, tstring) override
    {
        return YesNoCancelAnswer::Cancel;
    }
    void _OKDlg(tstring, tstring) override {}
    bool _FindFileOrFolderDlg(int, const ParamParser*, tstring*, bool, tstring*) override
    {
        return false;
    }
    FileLocation* _SaveFileDlg(tstring, FileLocation*, int, const void*, int*) override
    {
        return nullptr;
    }
    int _GenericDlg(tstring, tstring, int, tstring*, tstring*, tstring*) override { return 1; }
    std::vector<int> ids;
    ParamParser lastParams;
};

class FieldTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        m_window = CreateNewWindow(kDocumentWindowClass, 0, Rect{100, 100, 500, 400}, nullptr);
        SetBeeper([this]() { ++m_beeps; });
        m_services = new RecordingServices;
        UIServices::SetUIServices(m_services);
    }
    void TearDown() override
    {
        UIServices::SetUIServices(nullptr);
        SetBeeper(nullptr);
        DisposeWindow(m_window);
        UiTest::TearDown();
    }
    // Stacks the fields 30 apart by m_count, so they don't overlap: the first spans 10 to 32, the
    // second 40 to 62.
    ControlRef Field(const wchar_t* text)
    {
        ControlSpec spec;
        spec.kind = kControlEditText;
        spec.bounds = Rect{10, 10 + 30 * m_count, 110, 32 + 30 * m_count};
        spec.title = text;
        ++m_count;
        return CreateControl(m_window, spec);
    }
    // Items are added in the order of the unit numbers that PickUnit uses: unit 1 is inches, at
    // index 0, and unit 4 is pixels, at index 3.
    ControlRef UnitsPopup()
    {
        ControlSpec spec;
        spec.kind = kControlPopupButton;
        spec.bounds = Rect{200, 10, 300, 32};
        ControlRef popup = CreateControl(m_window, spec);
        static_cast<QComboBox*>(ControlWidget(popup))
            ->addItems({QStringLiteral("inches"), QStringLiteral("cm"), QStringLiteral("mm"),
                        QStringLiteral("pixels")});
        return popup;
    }
    static QLineEdit* Edit(ControlRef field)
    {
        return static_cast<QLineEdit*>(ControlWidget(field));
    }
    // Sends the press and release straight to the field's widget, so the field needs no focus and
    // each key is handled before the call returns.
    static void Key(ControlRef field, int key, const QString& text = {},
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(ControlWidget(field), &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(ControlWidget(field), &release);
    }
    // Sends one key per character. The key code is approximate, Key_A from lowercase a upwards and
    // Key_0 for everything else, digits and separators included; the text in the event carries the
    // real character.
    static void Type(ControlRef field, const QString& text)
    {
        for (QChar c : text)
            Key(field, c.unicode() >= 'a' ? Qt::Key_A : Qt::Key_0, QString(c));
    }
    static void SelectAll(ControlRef field) { Edit(field)->selectAll(); }
    // Selects everything first, so the pasted text replaces the contents. It goes through the
    // clipboard and Ctrl+V so that the field's key handling sees it as it would a user's paste.
    static void Paste(ControlRef field, const QString& text)
    {
        QGuiApplication::clipboard()->setText(text);
        SelectAll(field);
        Key(field, Qt::Key_V, {}, Qt::ControlModifier);
    }
    // What the window does with the edit update of a field.
    static void WindowHandlesEditUpdate(ControlRef control)
    {
        // Both handlers run whatever the control is, because the same call serves length fields
        // and resolution fields.
        UnitsTextChangeEventHndlr(control);
        DpiChangeEventHndlr(control);
    }
    static void PickUnit(ControlRef popup, int unit)
    {
        auto* combo = static_cast<QComboBox*>(ControlWidget(popup));
        // setCurrentIndex does not emit activated, which Qt reserves for the user's choice, so the
        // signal is sent by hand. Unit numbers start at one, indexes at zero.
        combo->setCurrentIndex(unit - 1);
        emit combo->activated(unit - 1);
    }
    static std::wstring Text(ControlRef field) { return GetControlTitle(field); }

    WindowRef m_window = nullptr;
    int m_beeps = 0;
    int m_count = 0;
    RecordingServices* m_services = nullptr;
};

TEST_F(FieldTest, NumericFieldsRefuseKeysAndRestoreTheirBounds)
{
    ControlRef oneToTen = Field(L"5");
    NTextValidation::SetIntTesting(nullptr, oneToTen, 1, 10);
    SelectAll(oneToTen);
    // An empty field counts as 0, below the minimum of 1, so the field beeps and writes the bound.
    Key(oneToTen, Qt::Key_Backspace);
    EXPECT_EQ(Text(oneToTen), L"1");
    EXPECT_EQ(m_beeps, 1);

    ControlRef fromTen = Field(L"15");
    NTextValidation::SetIntTesting(nullptr, fromTen, 10, NTextValidation::kNoIntMax);
    SelectAll(fromTen);
    // The 2 replaces 15 and is below 10, so the bound is applied at this key, not when the field
    // is left.
    Type(fromTen, QStringLiteral("2"));
    EXPECT_EQ(Text(fromTen), L"10");
    EXPECT_EQ(m_beeps, 2);

    ControlRef count = Field(L"3");
    NTextValidation::SetUintTesting(nullptr, count, NTextValidation::kNoUintMin,
                                    NTextValidation::kNoUintMax);
    Edit(count)->end(false);
    // Refused before it reaches the text, because a count has no sign; the refusal costs one beep.
    Key(count, Qt::Key_Minus, QStringLiteral("-"));
    EXPECT_EQ(Text(count), L"3");
    EXPECT_EQ(m_beeps, 3);
    Type(count, QStringLiteral("4"));
    EXPECT_EQ(Text(count), L"34");
    EXPECT_EQ(m_beeps, 3);
    // A pasted negative number is no count.
    Paste(count, QStringLiteral("-5"));
    EXPECT_EQ(Text(count), L"");
    EXPECT_EQ(m_beeps, 4);

    // Editing keys and the window's keys pass; letters do not.
    ControlRef signedField = Field(L"12");
    NTextValidation::SetIntTesting(nullptr, signedField, NTextValidation::kNoIntMin,
                                   NTextValidation::kNoIntMax);
    Key(signedField, Qt::Key_Left);
    Key(signedField, Qt::Key_Tab);
    Key(signedField, Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(Text(signedField), L"12");
    EXPECT_EQ(m_beeps, 5);
}

TEST_F(FieldTest, PastedNonNumbersEmptyTheField)
{
    struct Case
    {
        const char* pasted;
        bool integer;
    };
    const Case cases[] = {{"abc", true},   {"abc", false},   {"nan", false},  {"inf", false},
                          {"0x1A", false}, {"1e999", false}, {"1.2.3", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted);
        ControlRef field = Field(L"5");
        if (c.integer)
            NTextValidation::SetIntTesting(nullptr, field, 1, 10);
        else
            NTextValidation::SetDoubleTesting(nullptr, field, 0.0, 100.0);
        const int before = m_beeps;
        // Exactly one beep is due for the whole paste. Even 1.2.3, whose start parses as 1.2,
        // empties the field and isn't cut down to its valid part.
        Paste(field, QString::fromLatin1(c.pasted));
        EXPECT_EQ(Text(field), L"");
        EXPECT_EQ(m_beeps, before + 1);
    }
}

TEST_F(FieldTest, ADecimalFieldWithEqualBoundsIsInactive)
{
    ControlRef field = Field(L"1");
    // The bounds differ by 1e-12 and still count as equal, so the comparison has a tolerance.
    // Setting the test again with wider bounds enables the field.
    NTextValidation::SetDoubleTesting(nullptr, field, 2.0, 2.0 + 1e-12);
    EXPECT_FALSE(IsControlEnabled(field));
    NTextValidation::SetDoubleTesting(nullptr, field, 2.0, 3.0);
    EXPECT_TRUE(IsControlEnabled(field));
}

TEST_F(FieldTest, ASizeFieldIsTestedWithItsLengthBeforeTheChange)
{
    ControlRef popup = UnitsPopup();
    ControlRef width = Field(L"");
    SetInchSizeSizeTypeDoublet(width, popup, 72.0, 11, 2);
    NTextValidation::SetDoubleTesting(nullptr, width, NTextValidation::kNoDoubleMin, 10.0);
    SetInchSizeControlData(width, 5.0);

    SelectAll(width);
    // Typed digits are tested against the stored length, still 5.0, so 12 gets past the maximum of
    // 10 for now. WindowHandlesEditUpdate then stores 12.0.
    Type(width, QStringLiteral("12"));
    EXPECT_EQ(Text(width), L"12");
    EXPECT_EQ(m_beeps, 0);
    WindowHandlesEditUpdate(width);
    double inches = 0;
    GetInchSizeControlData(width, &inches);
    EXPECT_DOUBLE_EQ(inches, 12.0);

    // The stored length is now 12, over the maximum, so this key makes the field beep and put 10
    // in place of the typed text.
    Type(width, QStringLiteral("3"));
    EXPECT_EQ(Text(width), L"10");
    EXPECT_EQ(m_beeps, 1);
}

VxEvents::OSStatus RecordFocusBack(VxEvents::CallRef, const VxEvents::EventRef& event,
                                   void* userData)
{
    ControlRef control = nullptr;
    event->GetParameter(VxEvents::kParamDirectObject, kTypeControlRef, control);
    static_cast<std::vector<ControlRef>*>(userData)->push_back(control);
    return VxEvents::kNoErr;
}

TEST_F(FieldTest, LeavingASizeFieldOverItsBoundPutsTheBoundBackAndAsksForTheFocus)
{
    VxEvents::EventTarget target;
    std::vector<ControlRef> focusBack;
    VxEvents::InstallHandler(&target, &RecordFocusBack, {{kEventClassVxWindow, kEventVxSetFocus}},
                             &focusBack);
    WindowRef window = CreateNewWindow(kDocumentWindowClass, 0, Rect{100, 100, 400, 300}, &target);
    ControlSpec spec;
    spec.kind = kControlEditText;
    spec.bounds = Rect{10, 10, 110, 32};
    ControlRef width = CreateControl(window, spec);
    spec.bounds = Rect{10, 50, 110, 72};
    ControlRef other = CreateControl(window, spec);
    ControlRef popup = UnitsPopup();
    SetInchSizeSizeTypeDoublet(width, popup, 72.0, 11, 2);
    NTextValidation::SetDoubleTesting(nullptr, width, NTextValidation::kNoDoubleMin, 10.0);
    SetInchSizeControlData(width, 5.0);
    ShowWindow(window);
    SelectWindow(window);
    SetKeyboardFocus(width);
    VxEvents::RunEventLoopFor(0.02);

    SelectAll(width);
    Type(width, QStringLiteral("12"));
    // Stores 12.0, so that the check on leaving finds a length over 10; typing alone hasn't raised
    // a beep.
    WindowHandlesEditUpdate(width);
    EXPECT_EQ(m_beeps, 0);
    // Leaving starts the check: the field beeps once, shows 10 and sends one focus event naming
    // itself. The loop runs before the checks because this may arrive after the call.
    SetKeyboardFocus(other);
    VxEvents::RunEventLoopFor(0.05);
    EXPECT_EQ(Text(width), L"10");
    EXPECT_EQ(m_beeps, 1);
    EXPECT_EQ(focusBack, (std::vector<ControlRef>{width}));

    // A valid field lets the focus go.
    SetKeyboardFocus(width);
    VxEvents::RunEventLoopFor(0.02);
    SetKeyboardFocus(other);
    VxEvents::RunEventLoopFor(0.05);
    EXPECT_EQ(m_beeps, 1);
    EXPECT_EQ(focusBack.size(), 1u);
    DisposeWindow(window);
}

// A window built in code at a place of its own.
class CodeWindow : public MacWindow
{
public:
    // The rectangle lists top, left, bottom, right, so a left edge of 100 gives a window from 100
    // to 400 and 500 one from 500 to 800, side by side. The bounds are set in the constructor so
    // that they are there before Create.
    explicit CodeWindow(int16_t left) : MacWindow(tstring())
    {
        m_bounds = VxQDRect{100, left, 300, int16_t(left + 300)};
    }
};

// Another window taking over checks the focused field of the window left behind without a
// word: the bound goes back in, with no beep, no message and no focus taken back. A move to
// another field of the same window still beeps and takes the focus back.
TEST_F(FieldTest, LeavingTheWindowPutsTheBoundBackSilentlyAndMovesInsideItStillBeep)
{
    CodeWindow left(100);
    CodeWindow right(500);
    left.Create();
    right.Create();
    ControlRef width = nullptr;
    ControlRef other = nullptr;
    ASSERT_TRUE(left.CreateWinEditTextControl(VxRect<long>(10, 10, 110, 32), L"", false, 1, &width));
    ASSERT_TRUE(left.CreateWinEditTextControl(VxRect<long>(10, 50, 110, 72), L"", false, 2, &other));
    SetInchSizeSizeTypeDoublet(width, nullptr, 72.0, 11, 2);
    NTextValidation::SetDoubleTesting(&left, width, NTextValidation::kNoDoubleMin, 10.0);
    SetInchSizeControlData(width, 5.0);
    left.Show();
    right.Show();
    // Brings the field to a stored 12, over its maximum, with the focus in it. It is run before
    // each way of leaving, since the first leaves 10 behind. An ASSERT in a lambda returns from
    // the lambda alone, not from the test.
    auto typeTwelve = [&] {
        left.Activate();
        SetKeyboardFocus(width);
        VxEvents::RunEventLoopFor(0.05);
        ASSERT_TRUE(Edit(width)->hasFocus());
        SelectAll(width);
        Type(width, QStringLiteral("12"));
        WindowHandlesEditUpdate(width);
        ASSERT_EQ(Text(width), L"12");
    };

    typeTwelve();
    // Activating the other window takes the focus away without another field of this window
    // receiving it, which is what separates the silent correction from the beeping one below.
    right.Activate();
    VxEvents::RunEventLoopFor(0.05);
    ASSERT_TRUE(right.IsActive());
    EXPECT_EQ(Text(width), L"10");
    EXPECT_EQ(m_beeps, 0);
    EXPECT_TRUE(m_services->ids.empty());
    EXPECT_EQ(QApplication::activeWindow(), WindowWidget(right.GetWinRef()))
        << "the focus stays in the window the user went to";

    typeTwelve();
    // The field is over its bound again, but now the focus goes to a neighbour in the same window,
    // so one beep is due and the field takes the focus again.
    SetKeyboardFocus(other);
    VxEvents::RunEventLoopFor(0.05);
    EXPECT_EQ(Text(width), L"10");
    EXPECT_EQ(m_beeps, 1);
    EXPECT_TRUE(Edit(width)->hasFocus()) << "the field takes the focus back";
    EXPECT_TRUE(m_services->ids.empty());
}

TEST_F(FieldTest, AtOKAnExceededUpperBoundIsReportedAndKept)
{
    ControlRef field = Field(L"250");
    // Has an upper bound only, so the message is the one for a maximum, and #MAX in its text
    // becomes 100. The parsed text keeps the space after the placeholder.
    NTextValidation::SetIntTesting(nullptr, field, NTextValidation::kNoIntMin, 100);
    // Validation reports the value and returns false but leaves 250 in place, unlike typing, which
    // puts the bound back.
    EXPECT_FALSE(NTextValidation::ValidateControl(field, NTextValidation::kMessage, nullptr));
    ASSERT_EQ(m_services->ids.size(), 1u);
    EXPECT_EQ(m_services->ids[0], PARAM_ERROR_MAX);
    EXPECT_EQ(m_services->lastParams.Parse(L"#MAX "), L"100 ");
    EXPECT_EQ(Text(field), L"250");
    EXPECT_EQ(m_beeps, 0);

    ControlRef both = Field(L"0.5");
    // With both bounds set the message for the pair is used, and the decimal bound is written with
    // two places, 1.00.
    NTextValidation::SetDoubleTesting(nullptr, both, 1.0, 2.0);
    EXPECT_FALSE(NTextValidation::ValidateControl(both, NTextValidation::kMessage, nullptr));
    EXPECT_EQ(m_services->ids.back(), PARAM_ERROR_MIN_MAX);
    EXPECT_EQ(m_services->lastParams.Parse(L"#MIN "), L"1.00 ");

    ControlRef plain = Field(L"anything");
    EXPECT_TRUE(NTextValidation::ValidateControl(plain, NTextValidation::kMessage, nullptr));
}

TEST_F(FieldTest, ASizeFieldFollowsItsUnitAndResolution)
{
    ControlRef popup = UnitsPopup();
    ControlRef dpi = Field(L"72");
    ControlRef length = Field(L"");
    // Links the length to both the unit popup and the resolution field. 2.5 inches then reads 2.5
    // x 2.54 = 6.35 in centimeters and 2.5 x 72 = 180 in pixels.
    SetInchSizeSizeTypeTriplets(length, popup, dpi, 15, 2);
    SetInchSizeControlData(length, 2.5);
    EXPECT_EQ(Text(length), L"2.5");

    PickUnit(popup, kCentimeters);
    EXPECT_EQ(Text(length), L"6.35");
    PickUnit(popup, kPixels);
    EXPECT_EQ(Text(length), L"180");

    SetControlTitle(dpi, L"300");
    // The text changes to 300 x 2.5 = 750 pixels while the stored length stays 2.5 inches: the
    // length is what is kept, the pixel count is derived.
    WindowHandlesEditUpdate(dpi);
    EXPECT_EQ(Text(length), L"750");
    double inches = 0;
    GetInchSizeControlData(length, &inches);
    EXPECT_DOUBLE_EQ(inches, 2.5);

    // An empty or zero resolution keeps the last one instead of dividing by it.
    for (const wchar_t* bad : {L"", L"0", L"-5"}) {
        SCOPED_TRACE(testing::Message()
                     << "resolution \"" << QString::fromWCharArray(bad).toStdString() << "\"");
        SetControlTitle(dpi, bad);
        WindowHandlesEditUpdate(dpi);
        EXPECT_EQ(Text(length), L"750");
        // 600 pixels are read with the kept resolution, 600 / 300 = 2.0 inches.
        SetControlTitle(length, L"600");
        WindowHandlesEditUpdate(length);
        GetInchSizeControlData(length, &inches);
        EXPECT_DOUBLE_EQ(inches, 2.0);
        SetInchSizeControlData(length, 2.5);
    }
}

TEST_F(FieldTest, DecimalsFollowTheLocaleSeparator)
{
    ControlRef field = Field(L"");
    SetTextControlData(field, 2.5, 3);
    EXPECT_EQ(Text(field),
              std::wstring(L"2") + wchar_t(VxLocale::GetInstance().GetDecimalSeparator()) + L"5");
    SetTextControlData(field, 2.0, 2);
    EXPECT_EQ(Text(field), L"2");

    // Handed over by address, so the number locale has to be set back to null before this object
    // goes out of scope.
    const VxLocale comma(',', '.');
    NTextValidation::SetNumberLocale(&comma);
    SetTextControlData(field, 2.5, 3);
    EXPECT_EQ(Text(field), L"2,5");
    double value = 0;
    EXPECT_TRUE(GetDoubleTextControlData(field, &value));
    EXPECT_DOUBLE_EQ(value, 2.5);

    // The comma is typed as the separator; the point is refused.
    ControlRef typed = Field(L"");
    NTextValidation::SetDoubleTesting(nullptr, typed, 0.0, 10.0);
    Type(typed, QStringLiteral("3,7"));
    const int beeps = m_beeps;
    Key(typed, Qt::Key_Period, QStringLiteral("."));
    NTextValidation::SetNumberLocale(nullptr);
    EXPECT_EQ(Text(typed), L"3,7");
    EXPECT_EQ(m_beeps, beeps + 1);
    EXPECT_EQ(beeps, 0);
}

} // namespace

namespace {

class PopupTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        m_window = CreateNewWindow(kDocumentWindowClass, 0, Rect{100, 100, 500, 400}, nullptr);
        ControlSpec spec;
        spec.kind = kControlPopupButton;
        spec.bounds = Rect{10, 10, 200, 32};
        m_popup = CreateControl(m_window, spec);
    }
    void TearDown() override
    {
        DisposeWindow(m_window);
        UiTest::TearDown();
    }
    std::vector<std::wstring> Texts() const { return Texts(m_popup); }
    static std::vector<std::wstring> Texts(ControlRef popup)
    {
        std::vector<std::wstring> texts;
        for (int32_t i = 1; i <= CountPopupItems(popup); ++i)
            texts.push_back(GetPopupItemText(popup, i));
        return texts;
    }
    WindowRef m_window = nullptr;
    ControlRef m_popup = nullptr;
};

TEST_F(PopupTest, ItemsAreNumberedFromOneAndCarryMarksReferencesAndCommands)
{
    // The last argument is the item to insert after, with 0 for the front: B, then B D, then A B
    // D, and C after item 2 gives A B C D.
    InsertMenuItem(m_popup, L"B", 0);
    InsertMenuItem(m_popup, L"D", 1);
    InsertMenuItem(m_popup, L"A", 0);
    InsertMenuItem(m_popup, L"C", 2);
    EXPECT_EQ(Texts(), (std::vector<std::wstring>{L"A", L"B", L"C", L"D"}));

    // Selecting adds a mark and doesn't take the old one away, so 3 and 1 are both checked while
    // the value is 1.
    SelectPopupItem(m_popup, 3);
    SelectPopupItem(m_popup, 1);
    EXPECT_EQ(GetControlValue(m_popup), 1);
    EXPECT_TRUE(IsPopupItemChecked(m_popup, 1));
    EXPECT_TRUE(IsPopupItemChecked(m_popup, 3)) << "other items keep their marks";
    SelectPopupItem(m_popup, 0);
    SelectPopupItem(m_popup, 5);
    EXPECT_EQ(GetControlValue(m_popup), 1);
    // Clears the mark left on item 3 too, not just that of the current item.
    ClearPopupSelection(m_popup);
    EXPECT_FALSE(IsPopupItemChecked(m_popup, 1));
    EXPECT_FALSE(IsPopupItemChecked(m_popup, 3));

    SetPopupItemSeparator(m_popup, 2);
    EXPECT_FALSE(IsPopupItemEnabled(m_popup, 2));
    EXPECT_EQ(GetPopupItemText(m_popup, 2), L"B");
    int profile = 0;
    SetPopupItemRefCon(m_popup, 4, reinterpret_cast<uint64_t>(&profile));
    SetPopupItemCommand(m_popup, 4, VxEvents::FourCharCode("pIxl"));
    EXPECT_EQ(GetPopupItemRefCon(m_popup, 4), reinterpret_cast<uint64_t>(&profile));
    EXPECT_EQ(GetPopupItemRefCon(m_popup, 3), 0u);
    EXPECT_EQ(GetPopupItemCommand(m_popup, 4), VxEvents::FourCharCode("pIxl"));

    ClearMenu(m_popup);
    EXPECT_EQ(CountPopupItems(m_popup), 0);
}

TEST_F(PopupTest, AUnitsMenuHidesTheUnitsNotOfferedAndKeepsTheValue)
{
    struct Case
    {
        UnitsTypeBits units;
        bool visible[4];
    };
    // Each bit offers one item, lowest bit first: 11 is 1 + 2 + 8, so items 1, 2 and 4 show and
    // item 3 is hidden.
    const Case cases[] = {{7, {true, true, true, false}},
                          {11, {true, true, false, true}},
                          {15, {true, true, true, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        // Puts each case on the same starting menu, with value 2 chosen, before the units under
        // test are applied.
        SetUnitsControlMenu(m_popup, 7);
        SetControlValue(m_popup, 2);
        SetUnitsControlMenu(m_popup, c.units);
        // Units not offered are hidden, not removed, so item numbers stay the same whichever units
        // are asked for.
        ASSERT_EQ(CountPopupItems(m_popup), 4);
        for (int32_t item = 1; item <= 4; ++item)
            EXPECT_EQ(!IsPopupItemHidden(m_popup, item), c.visible[item - 1]) << item;
        EXPECT_EQ(GetControlValue(m_popup), 2);
    }
}

TEST_F(PopupTest, AUnitsPopupOffersPixelsAndInches)
{
    ControlRef units = nullptr;
    CreateUnitsPopupButtonControl(m_window, VxRect<long>(20, 40, 120, 58), 7, &units);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(GetControlByID(m_window, kVxControlSignature, 7), units);
    EXPECT_EQ(GetControlBounds(units), (Rect{20, 40, 120, 58}));
    EXPECT_EQ(Texts(units), (std::vector<std::wstring>{L"Pixels", L"Inches"}));
    EXPECT_EQ(GetPopupItemCommand(units, 1), VxEvents::FourCharCode("pIxl"));
    EXPECT_EQ(GetPopupItemCommand(units, 2), VxEvents::FourCharCode("iNch"));
    EXPECT_EQ(GetControlValue(units), 1);
    CreateUnitsPopupButtonControl(nullptr, VxRect<long>(0, 0, 10, 10), 8, &units);
    EXPECT_EQ(units, nullptr);
}

TEST_F(PopupTest, AUnitsPopupGoesNoFurtherThanItsMaximum)
{
    ControlRef units = nullptr;
    CreateUnitsPopupButtonControl(m_window, VxRect<long>(20, 40, 120, 58), 7, &units);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(GetPopupMaximum(units), 2);

    // An item added past the maximum is in the menu but out of reach, by the program and by
    // the keyboard alike.
    InsertMenuItem(units, L"Centimeters", 2);
    ASSERT_EQ(CountPopupItems(units), 3);
    EXPECT_FALSE(IsPopupItemEnabled(units, 3));
    EXPECT_FALSE(IsPopupItemHidden(units, 3)) << "not hidden by itself";
    SetControlValue(units, 3);
    EXPECT_EQ(GetControlValue(units), 2);
    QWidget* combo = ControlWidget(units);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // Down from item 2 must not step onto item 3 through Qt's own keyboard handling.
    QApplication::sendEvent(combo, &down);
    EXPECT_EQ(GetControlValue(units), 2);

    // The units menu raises it to 4 and keeps the value; a separator stays one.
    SetPopupItemSeparator(units, 3);
    SetUnitsControlMenu(units, 11);
    EXPECT_EQ(GetPopupMaximum(units), 4);
    EXPECT_EQ(GetControlValue(units), 2);
    for (int32_t item = 1; item <= 4; ++item)
        EXPECT_TRUE(IsPopupItemEnabled(units, item)) << item;
    SetControlValue(units, 4);
    EXPECT_EQ(GetControlValue(units), 4);

    // Lowering the maximum pins the value; raising it brings back only what it held back.
    SetPopupItemSeparator(units, 2);
    // Item 4 was chosen; with a maximum of 1 the value drops to 1. Raising the limit to 4 enables
    // item 3 again, but item 2 was disabled as a separator, not by the limit, and stays so.
    SetPopupMaximum(units, 1);
    EXPECT_EQ(GetControlValue(units), 1);
    SetPopupMaximum(units, 4);
    EXPECT_FALSE(IsPopupItemEnabled(units, 2)) << "a separator";
    EXPECT_TRUE(IsPopupItemEnabled(units, 3));
}

TEST_F(PopupTest, EnablingAButtonCanMakeItTheOneReturnPresses)
{
    VxEvents::EventTarget target;
    WindowRef window =
        CreateNewWindow(kMovableModalWindowClass, 0, Rect{100, 100, 400, 300}, &target);
    ShowWindow(window);
    ControlSpec spec;
    spec.kind = kControlPushButton;
    spec.title = L"OK";
    spec.bounds = Rect{200, 160, 280, 180};
    ControlRef ok = CreateControl(window, spec);
    SetControlID(ok, kVxControlSignature, 1);
    int clicks = 0;
    // The handler has no captures and gets the counter through the user data pointer, so clicks
    // must live until RemoveHandler at the end.
    auto handler = VxEvents::InstallHandler(
        &target,
        [](VxEvents::CallRef, const VxEvents::EventRef&, void* data) {
            ++*static_cast<int*>(data);
            return VxEvents::kNoErr;
        },
        {{kEventClassControl, 1}}, &clicks);
    // Return goes to the window, not the button, so a click is counted if the window passes the
    // key on to its default button.
    auto pressReturn = [window] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(WindowWidget(window), &key);
    };

    DisableVXControl(window, 1, false);
    EXPECT_FALSE(IsControlEnabled(ok));
    // The last argument decides whether the button also becomes the default one; with false it is
    // merely enabled.
    EnableVXControl(window, 1, false);
    EXPECT_TRUE(IsControlEnabled(ok));
    pressReturn();
    EXPECT_EQ(clicks, 0) << "not the default button yet";

    EnableVXControl(window, 1, true);
    EXPECT_EQ(GetWindowDefaultButton(window), ok);
    pressReturn();
    EXPECT_EQ(clicks, 1);

    // false leaves the button registered as default though disabled, so being the default is not
    // enough for Return to press it. true, further down, removes it, and enabling with false
    // afterwards doesn't bring it back.
    DisableVXControl(window, 1, false);
    pressReturn();
    EXPECT_EQ(clicks, 1) << "a disabled default button is not pressed";
    EXPECT_EQ(GetWindowDefaultButton(window), ok);
    DisableVXControl(window, 1, true);
    EXPECT_EQ(GetWindowDefaultButton(window), nullptr);
    EnableVXControl(window, 1, false);
    pressReturn();
    EXPECT_EQ(clicks, 1);

    EnableVXControl(window, 99, true);
    EXPECT_EQ(GetWindowDefaultButton(window), nullptr) << "no control with that ID";
    EnableVXControl(window, 1, true);
    // Disposing the default button must clear the window's reference to it, or the Return below
    // would reach a control that is gone.
    DisposeControl(ok);
    EXPECT_EQ(GetWindowDefaultButton(window), nullptr);
    pressReturn();
    VxEvents::RemoveHandler(handler);
    DisposeWindow(window);
}

TEST_F(PopupTest, AProfilePopupListsEachProfileOnceAndReadsBackTheManagersCopy)
{
    VxColorProfileManager* manager = VxColorProfileManager::GetInstance();
    // Registers a profile and hands back the manager's shared copy. The variant letter makes the
    // bytes differ, so the two calls add distinct profiles.
    const auto make = [manager](char variant) {
        const std::vector<uint8_t> bytes = ColorTest::DistinctRGB(variant);
        return manager->AddProfile(VxColorProfile(bytes.data(), long(bytes.size())));
    };
    const boost::shared_ptr<VxColorProfile> current = make('y');
    const boost::shared_ptr<VxColorProfile> other = make('b');
    // A CMYK profile besides the default, so that the list ends on a profile whatever the
    // machine has installed.
    const std::vector<uint8_t> cmykBytes = ColorTest::DistinctCMYK('c');
    const boost::shared_ptr<VxColorProfile> otherCmyk =
        manager->AddProfile(VxColorProfile(cmykBytes.data(), long(cmykBytes.size())));
    ASSERT_TRUE(current && other && otherCmyk);
    const auto rgb = manager->GetDefaultRGBProfile();
    const auto cmyk = manager->GetDefaultCMYKProfile();

    // Counts items whose reference is the address of this profile, so it compares identity, not
    // names, and would show a duplicate entry.
    const auto itemsOf = [this](const VxColorProfile* profile) {
        int count = 0;
        for (int32_t i = 1; i <= CountPopupItems(m_popup); ++i)
            count += GetPopupItemRefCon(m_popup, i) == reinterpret_cast<uintptr_t>(profile);
        return count;
    };
    // head holds just the first items, because what follows depends on the profiles installed on
    // the machine. selected is the item number, from one: with No Profile at 1, a current profile
    // is 2.
    struct Case
    {
        const char* name;
        const VxColorProfile* current;
        bool withNoProfile;
        int32_t selected;
        std::vector<std::wstring> head;
    } cases[] = {
        {"nothing current, with No Profile",
         nullptr,
         true,
         1,
         {L"No Profile", L"Default RGB: " + rgb->GetName(), L"Default CMYK: " + cmyk->GetName()}},
        {"current, with No Profile",
         current.get(),
         true,
         2,
         {L"No Profile", L"Current: " + current->GetName(), L"Default RGB: " + rgb->GetName()}},
        {"current only",
         current.get(),
         false,
         1,
         {L"Current: " + current->GetName(), L"Default RGB: " + rgb->GetName()}},
        {"the defaults only", nullptr, false, 1, {L"Default RGB: " + rgb->GetName()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From the second case on, this marks an item of the old list before it is filled again,
        // so that a leftover mark would fail the check below.
        SelectPopupItem(m_popup, 1);
        SetColorProfileControlMenu(m_popup, c.current, c.withNoProfile);
        const std::vector<std::wstring> texts = Texts(m_popup);
        ASSERT_GE(texts.size(), c.head.size());
        EXPECT_EQ(std::vector<std::wstring>(texts.begin(), texts.begin() + long(c.head.size())),
                  c.head);
        EXPECT_EQ(GetControlValue(m_popup), c.selected);
        for (int32_t i = 1; i <= CountPopupItems(m_popup); ++i)
            EXPECT_EQ(IsPopupItemChecked(m_popup, i), i == c.selected) << i;

        // The headings cannot be chosen; under each the profiles by name, defaults and the
        // current one not again.
        const auto rgbHeading = std::find(texts.begin(), texts.end(), L"RGB Profiles");
        const auto cmykHeading = std::find(texts.begin(), texts.end(), L"CMYK Profiles");
        // The ordering plus the test against end() proves both headings were found. Their
        // positions count from zero, so 1 is added for the item number.
        ASSERT_TRUE(rgbHeading < cmykHeading && cmykHeading != texts.end());
        EXPECT_FALSE(IsPopupItemEnabled(m_popup, int32_t(rgbHeading - texts.begin()) + 1));
        EXPECT_FALSE(IsPopupItemEnabled(m_popup, int32_t(cmykHeading - texts.begin()) + 1));
        EXPECT_TRUE(std::is_sorted(rgbHeading + 1, cmykHeading));
        EXPECT_TRUE(std::is_sorted(cmykHeading + 1, texts.end()));
        EXPECT_EQ(itemsOf(other.get()), 1);
        EXPECT_EQ(itemsOf(current.get()), 1) << "listed once, as current or among the RGB ones";
        EXPECT_EQ(itemsOf(rgb.get()), 1);
        EXPECT_EQ(itemsOf(cmyk.get()), 1);
        EXPECT_EQ(itemsOf(otherCmyk.get()), 1);
        for (int32_t i = 1; i <= CountPopupItems(m_popup); ++i)
            EXPECT_FALSE(IsPopupItemHidden(m_popup, i)) << i;
        // A longer list than the last one still reaches its last profile.
        EXPECT_EQ(GetPopupMaximum(m_popup), CountPopupItems(m_popup));
        EXPECT_TRUE(IsPopupItemEnabled(m_popup, CountPopupItems(m_popup)));

        // The result is null for No Profile, else the manager's shared pointer; comparing with
        // current or rgb compares addresses, so an equal copy would fail.
        const auto chosen = GetColorProfilePopupMenuSelection(m_popup);
        if (c.withNoProfile && !c.current)
            EXPECT_FALSE(chosen) << "No Profile";
        else if (c.current)
            EXPECT_EQ(chosen, current);
        else
            EXPECT_EQ(chosen, rgb);
    }
    for (int32_t i = 1; i <= CountPopupItems(m_popup); ++i)
        if (GetPopupItemRefCon(m_popup, i) == reinterpret_cast<uintptr_t>(other.get()))
            SelectPopupItem(m_popup, i);
    EXPECT_EQ(GetColorProfilePopupMenuSelection(m_popup), other);
}

} // namespace
