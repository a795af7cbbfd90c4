// The Lenticular Image Info window: the active document's settings in the default unit,
// zeros without a document, refreshed by settings and preference changes only. Size fields
// show up to two decimals, without trailing zeros.

#include "AppTestSupport.h"
#include "ArtefactFolder.h"

#include "app/LenticularImageInfoWnd.h"

#include <QWidget>

using namespace apptest;

namespace {

// Drives the info window inside a running application and compares the text of its controls with
// expected strings. The fixture creates the window before each test, and a test then opens a
// document, closes it or sends an update hint before reading the fields again. Document,
// preferences and window meet only through the window manager's adjustment and the observers'
// hints, so a changed value has to be followed by one of these before it can be expected on
// screen.
class InfoWindowTest : public RunningAppTest
{
protected:
    void SetUp() override
    {
        RunningAppTest::SetUp();
        m_window = new LenticularImageInfoWnd(); // the window manager owns it from Create on
        m_window->Create();
    }
    void TearDown() override
    {
        // The document windows go first, and the adjustment then lets the info window drop the
        // document it shows. Only after that is the link released and the application taken down
        // by the base class.
        m_windows.clear();
        m_app->GetWindowManager()->AdjustToolWindows();
        m_link.UnLink();
        RunningAppTest::TearDown();
    }

    tstring Text(int32_t id) { return VxWidgets::GetControlTitle(m_window->GetWinControlByID(id)); }
    // The order here is the order of every expected list: width, height, depth, views, distance,
    // lens.
    std::vector<tstring> Values()
    {
        using W = LenticularImageInfoWnd;
        return {Text(W::kWidth), Text(W::kHeight),   Text(W::kDepth),
                Text(W::kViews), Text(W::kDistance), Text(W::kLens)};
    }
    void SetDefaultUnits(double units)
    {
        Preferences& prefs = Preferences::GetInstance();
        prefs.SetFeatureValueT<double>(L"Pref_DefaultUnits", units);
        // Storing the preference and announcing it are separate steps; the hint carries the
        // preferences object as its source.
        UpdateHint hint(nullptr, &prefs, nullptr, UpdateHint::kPreferencesSubType,
                        UpdateHint::kChanged);
        prefs.UpdateAllObservers(&hint);
    }
    LenticularImage* OpenA4()
    {
        LenticularImage* doc = NewDocument(m_link);
        doc->SetDimensions(8.27, 11.69, 2);
        doc->m_settings.m_numViews = 12;
        doc->m_settings.m_viewingDistance = 20;
        AddWindow(doc);
        // The info window takes up the newly active document during this adjustment, so the fields
        // can be read as soon as the helper returns.
        m_app->GetWindowManager()->AdjustToolWindows();
        return doc;
    }

    LenticularImageInfoWnd* m_window = nullptr;
    TElementLink<LenticularImage> m_link;
};

TEST_F(InfoWindowTest, ShowsTheActiveDocumentInTheDefaultUnit)
{
    LenticularImage* doc = OpenA4();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_window->GetShownDocument(), doc);
    // Read from the document, so the test does not depend on which lens a new one gets.
    const tstring lens = doc->m_settings.GetLens().GetName();
    EXPECT_EQ(Values(), (std::vector<tstring>{L"8.27", L"11.69", L"1", L"12", L"20", lens}));

    // A new default unit shows at once, in all four popups.
    SetDefaultUnits(2);
    // Lengths are multiplied by 2.54 and rounded: 8.27 gives 21.0058, shown as 21.01, and 20 gives
    // 50.8. The view count is no length and stays 12.
    EXPECT_EQ(Values(), (std::vector<tstring>{L"21.01", L"29.69", L"2.54", L"12", L"50.8", lens}));
    for (int32_t popup : {LenticularImageInfoWnd::kWidthUnits, LenticularImageInfoWnd::kDepthUnits,
                          LenticularImageInfoWnd::kDistanceUnits})
        EXPECT_EQ(VxWidgets::GetControlValue(m_window->GetWinControlByID(popup)), 2);

    const fs::path out =
        vxtest::ArtefactFolder() / "lenticular-image-info-offscreen.png";
    VxWidgets::WindowWidget(m_window->GetWinRef())
        ->grab()
        .save(QString::fromStdString(out.string()));
}

TEST_F(InfoWindowTest, WindowMenuItemHasF7)
{
    VxWidgets::Menu* menu = WindowManager::GetWindowMenuRef();
    ASSERT_NE(menu, nullptr);
    // Menu items count from 1, so 0 can stand for not found.
    uint16_t found = 0;
    for (uint16_t i = 1; i <= menu->CountItems(); ++i)
        if (menu->GetItemText(i) == L"Lenticular Image Info")
            found = i;
    ASSERT_NE(found, 0);
    EXPECT_EQ(menu->GetItemShortcutText(found), L"F7");
}

TEST_F(InfoWindowTest, ZerosWithoutADocument)
{
    m_app->GetWindowManager()->AdjustToolWindows();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(Values(), (std::vector<tstring>{L"0", L"0", L"0", L"0", L"0", L""}));
    // Opening and closing a document checks that its values are cleared again, not just absent at
    // the start.
    OpenA4();
    m_windows.clear();
    m_app->GetWindowManager()->AdjustToolWindows();
    EXPECT_EQ(m_window->GetShownDocument(), nullptr);
    EXPECT_EQ(Text(LenticularImageInfoWnd::kWidth), L"0");
}

TEST_F(InfoWindowTest, RefreshedBySettingsChangesNotByLayerEdits)
{
    LenticularImage* doc = OpenA4();
    // The new width is set without a settings hint, so the field must still show the old 8.27
    // after the layer hint.
    doc->SetDimensions(10, 11.69, 2);
    UpdateHint layer(nullptr, nullptr, nullptr, UpdateHint::kTimelineLayerSubType,
                     UpdateHint::kChanged);
    doc->UpdateAllObservers(&layer);
    EXPECT_EQ(Text(LenticularImageInfoWnd::kWidth), L"8.27");

    UpdateHint settings(nullptr, doc, nullptr, UpdateHint::kLenticularSettingsSubType,
                        UpdateHint::kChanged);
    // Nothing but the hint's subtype differs from the earlier notice in what should matter, and
    // now the width of 10 appears.
    doc->UpdateAllObservers(&settings);
    EXPECT_EQ(Text(LenticularImageInfoWnd::kWidth), L"10");
}

} // namespace
