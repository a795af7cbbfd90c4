/*
 * Checks the preferences, which are held in memory and saved as one XML file in the config folder.
 * Settings are looked up by name and type, and the caller's default stands in for one that is
 * absent. Preferences is a single shared object, so the fixture empties it and resets its file
 * location around each test. Round trips clear the table before Load, so what they read comes from
 * the file. Load and Save report failure by returning false.
 */
#include "foundation/FilesTestSupport.h"
#include "foundation/VxMessageIds.h"
#include "serialization/Preferences.h"
#include "serialization/SerTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

namespace {

// One string for the three channels, so a failed comparison prints them together.
std::string Channels(const VxRGBColor& c)
{
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

// The process-wide preferences, pointed at the file in this test's own config folder and
// emptied before and after.
class Prefs : public vxtest::FilesTest
{
protected:
    static void SetUpTestSuite() { sertest::StartUp(); }

    // The base class goes first because the default location is taken from the folders it
    // prepares.
    void SetUp() override
    {
        vxtest::FilesTest::SetUp();
        Reset();
        m_prefs.m_fileLocation = Preferences::GetDefaultLocation();
    }
    void TearDown() override
    {
        // Emptied before the base class cleans up, so the shared object does not keep a location
        // from this test.
        Reset();
        vxtest::FilesTest::TearDown();
    }
    void Reset()
    {
        m_prefs.m_features.RemoveAllFeatures();
        m_prefs.m_fileLocation = FileLocation();
    }
    std::string File() const { return m_home + "/config/Re2D-uv-3O Preferences"; }

    Preferences& m_prefs = Preferences::GetInstance();
};

TEST_F(Prefs, TheFileLivesInTheConfigFolder)
{
    EXPECT_EQ(&Preferences::GetInstance(), &m_prefs);
    EXPECT_EQ(m_prefs.m_fileLocation.GetFullName(), vxtest::T(File()));
    m_prefs.SetFeatureValueT<bool>(L"Pref_AutoSave", false);
    EXPECT_TRUE(m_prefs.Save());
    const std::string text = ReadText(File());
    EXPECT_EQ(text.rfind("<?xml ", 0), 0u);
    EXPECT_NE(text.find("<PreferencesDoc "), std::string::npos);
    EXPECT_NE(text.find("<Preferences class=\"FeaturesTable\""), std::string::npos);
    EXPECT_NE(text.find("<Key>Pref_AutoSave</Key>"), std::string::npos);
    // Inside an attribute value the angle brackets of the type name are written as entities.
    EXPECT_NE(text.find("class=\"FeatureT&lt;bool&gt;\""), std::string::npos);
}

TEST_F(Prefs, WithoutAFileEveryReaderGetsItsDefaultAndSavesWriteOnlyWhatWasSet)
{
    EXPECT_FALSE(m_prefs.Load());
    EXPECT_TRUE(m_prefs.GetFeatureValueT<bool>(L"Pref_AutoSave", true));
    EXPECT_EQ(m_prefs.GetFeatureValueT<double>(L"Pref_AutoSaveTime", 5.0), 5.0);
    EXPECT_EQ(Channels(m_prefs.GetColor(L"Pref_BackgroundColor", VxRGBColor(49151, 49151, 49151))),
              "49151,49151,49151");
    EXPECT_EQ(m_prefs.GetFeatureT<FileList>(L"Pref_OpenDocuments", FileList(), false), nullptr);
    // Neither reading with a default nor asking with the create flag off adds an entry, so a later
    // save does not turn defaults into stored settings.
    EXPECT_TRUE(m_prefs.m_features.GetFeatures().empty());

    m_prefs.SetFeatureValueT<double>(L"Pref_DefaultUnits", 3.0);
    m_prefs.SetColor(L"Pref_ShadowsColor", VxRGBColor(32767, 0, 0));
    m_prefs.SetFeatureValueT<VxRect<int>>(L"Pref_TW_Layers", VxRect<int>(10, 20, 310, 520));
    m_prefs.SetFeatureValueT<int32_t>(L"Pref_ExternalApp", 0x38424953);
    m_prefs.GetFileListFeature(L"Pref_OpenDocuments", true)
        ->m_data.AddFile(FileLocation(L"/d/a.ldoc"));
    ASSERT_TRUE(m_prefs.Save());

    m_prefs.m_features.RemoveAllFeatures();
    ASSERT_TRUE(m_prefs.Load());
    // The five are the units, the colour, the rectangle, the number and the file list.
    // Pref_AutoSave was read but not set, so it is not among them.
    EXPECT_EQ(m_prefs.m_features.GetFeatures().size(), 5u);
    EXPECT_EQ(m_prefs.GetFeatureValueT<double>(L"Pref_DefaultUnits", 1.0), 3.0);
    EXPECT_EQ(Channels(m_prefs.GetColor(L"Pref_ShadowsColor", VxRGBColor())), "32767,0,0");
    EXPECT_EQ(m_prefs.GetFeatureValueT<VxRect<int>>(L"Pref_TW_Layers", VxRect<int>()),
              VxRect<int>(10, 20, 310, 520));
    EXPECT_EQ(m_prefs.GetFeatureValueT<int32_t>(L"Pref_ExternalApp", 0), 0x38424953);
    FeatureT<FileList>* open = m_prefs.GetFileListFeature(L"Pref_OpenDocuments", false);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->m_data.GetNthFile(0).GetFullName(), L"/d/a.ldoc");
    EXPECT_TRUE(m_prefs.GetFeatureValueT<bool>(L"Pref_AutoSave", true));
}

TEST_F(Prefs, ASettingOfAnotherTypeCountsAsAbsentUntilReplaced)
{
    m_prefs.SetFeatureValueT<int32_t>(L"Pref_AutoSave", 0);
    ASSERT_TRUE(m_prefs.Save());
    m_prefs.m_features.RemoveAllFeatures();
    ASSERT_TRUE(m_prefs.Load());

    // The stored 0 is not converted to false: a lookup with another type misses, and the default
    // of true comes back.
    EXPECT_TRUE(m_prefs.GetFeatureValueT<bool>(L"Pref_AutoSave", true));
    EXPECT_EQ(m_prefs.GetFeatureT<bool>(L"Pref_AutoSave", true, false), nullptr);
    // Reading changed nothing.
    EXPECT_NE(dynamic_cast<FeatureT<int32_t>*>(m_prefs.m_features.FindFeature(L"Pref_AutoSave")),
              nullptr);

    m_prefs.SetFeatureValueT<bool>(L"Pref_AutoSave", false);
    EXPECT_FALSE(m_prefs.GetFeatureValueT<bool>(L"Pref_AutoSave", true));
    // One entry left means that the bool took the place of the number under the same name.
    EXPECT_EQ(m_prefs.m_features.GetFeatures().size(), 1u);

    // In place when the type matches: the same setting object keeps its value changed.
    Feature* before = m_prefs.m_features.FindFeature(L"Pref_AutoSave");
    m_prefs.SetFeatureValueT<bool>(L"Pref_AutoSave", true);
    EXPECT_EQ(m_prefs.m_features.FindFeature(L"Pref_AutoSave"), before);
}

TEST_F(Prefs, CreatingASettingOnFirstUseReturnsTheSameOneAfterwards)
{
    FeatureT<FileList>* first = m_prefs.GetFileListFeature(L"Pref_OpenDocuments", true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_data.GetNumOfFiles(), 0u);
    EXPECT_EQ(m_prefs.GetFileListFeature(L"Pref_OpenDocuments", true), first);
    FeatureT<double>* made = m_prefs.GetFeatureT<double>(L"Pref_LayerBoundaryThickness", 3.0, true);
    EXPECT_EQ(made->m_data, 3.0);
    // The default given at creation became the stored value, so the 9.0 offered now is ignored.
    EXPECT_EQ(m_prefs.GetFeatureValueT<double>(L"Pref_LayerBoundaryThickness", 9.0), 3.0);
}

TEST_F(Prefs, FactoryResetSavesAnEmptyTable)
{
    m_prefs.SetFeatureValueT<bool>(L"Pref_AutoSave", false);
    ASSERT_TRUE(m_prefs.Save());
    m_prefs.m_features.RemoveAllFeatures();
    ASSERT_TRUE(m_prefs.Save());
    EXPECT_NE(ReadText(File()).find("size=\"0\""), std::string::npos);
    m_prefs.SetFeatureValueT<bool>(L"Pref_Other", true);
    ASSERT_TRUE(m_prefs.Load());
    // The first save held false. Getting the default back shows that the empty table replaced it
    // in the file.
    EXPECT_TRUE(m_prefs.GetFeatureValueT<bool>(L"Pref_AutoSave", true));
}

TEST_F(Prefs, DamagedFilesAndFailedSavesNeverStopTheProgram)
{
    m_prefs.SetColor(L"Pref_GridsColor", VxRGBColor(1, 2, 3));
    ASSERT_TRUE(m_prefs.Save());
    const std::string good = ReadText(File());

    // A damaged file: the load reports failure and the readers fall back on their defaults.
    WriteText(File(), good.substr(0, good.size() / 2));
    m_prefs.m_features.RemoveAllFeatures();
    EXPECT_FALSE(m_prefs.Load());
    EXPECT_EQ(Channels(m_prefs.GetColor(L"Pref_GridsColor", VxRGBColor(65535, 65535, 65535))),
              "65535,65535,65535");

    // A save that the disk cuts short: the settings stay in memory, the file as it was.
    WriteText(File(), good);
    // The names alone come to 2690 characters, more than the 2048 bytes that the limit below
    // allows, so the save is sure to be cut short.
    for (int i = 0; i < 200; ++i)
        m_prefs.SetFeatureValueT<double>(L"Pref_Filler" + std::to_wstring(i), i);
    struct sigaction ignore
    {
    }, saved{};
    // Without this, SIGXFSZ would end the test program when the limit is passed; ignored, it
    // leaves a failed write that Save can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved);
    rlimit oldLimit{};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit small = oldLimit;
    small.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Held until the limit and the signal handling are restored, so that a failing check does not
    // print under the limit.
    const bool saved_ = m_prefs.Save();
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    sigaction(SIGXFSZ, &saved, nullptr);
    EXPECT_FALSE(saved_);
    EXPECT_EQ(ReadText(File()), good);
    EXPECT_EQ(m_prefs.GetFeatureValueT<double>(L"Pref_Filler199", -1.0), 199.0);
}

} // namespace
