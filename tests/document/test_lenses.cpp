#include "SettingsTestSupport.h"

#include "document/LensType.h"

#include <cmath>
#include <cstring>

using namespace settingstest;

namespace {

LensType Lens(const wchar_t* name, double lpi, double angle)
{
    LensType lens;
    lens.SetValues(name, lpi, angle, 1, 10, 0.1, 0.5, 12, false);
    return lens;
}

} // namespace

using LensTypeTest = SettingsTest;

TEST_F(LensTypeTest, BuiltInLensesCarryTheirValuesAndAutomaticNames)
{
    struct Case
    {
        int value;
        const wchar_t* name;
        double lpi, angle, minSize, maxSize, minParallax, maxParallax;
        int views;
        bool is3D;
    } cases[] = {
        {1, L"10 lpi ", 10, 49, 20, 100, 2, 4, 50, false},
        {4, L"20 lpi 3D", 20, 29, 10, 50, 1, 3, 45, true},
        {9, L"70 lpi 3D", 70, 46, 3.5, 8, 0.45, 0.55, 14, true},
        {10, L"75 lpi ", 75, 49, 2, 28, 0.30000001192092896, 0.699999988079071, 12, false},
        {11, L"90 lpi 3D", 90, 29, 2, 28, 0.4000000059604645, 0.800000011920929, 15, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        LensType lens(static_cast<LensTypeEnum>(c.value));
        EXPECT_EQ(lens.GetName(), c.name);
        EXPECT_EQ(lens.m_lpi, c.lpi);
        EXPECT_EQ(lens.m_viewingAngle, c.angle);
        EXPECT_EQ(lens.m_minImageSize, c.minSize);
        EXPECT_EQ(lens.m_maxImageSize, c.maxSize);
        EXPECT_EQ(lens.m_minParallax, c.minParallax);
        EXPECT_EQ(lens.m_maxParallax, c.maxParallax);
        EXPECT_EQ(lens.m_numberOfViews, c.views);
        EXPECT_EQ(lens.m_is3DLens, c.is3D);
    }

    const LensType unknown;
    EXPECT_EQ(unknown.GetName(), L"Unknown");
    for (int outside : {0, -3, 12, 400})
        EXPECT_TRUE(LensType(static_cast<LensTypeEnum>(outside)).HasSameFields(unknown)) << outside;
}

TEST_F(LensTypeTest, SetValuesNamesAnUnnamedLensByItsPitch)
{
    LensType lens;
    lens.SetValues(L"", 62, 40, 1, 2, 0.1, 0.2, 10, false);
    EXPECT_EQ(lens.GetName(), L"62 lpi ");
    lens.SetValues(L"", 62, 40, 1, 2, 0.1, 0.2, 10, true);
    EXPECT_EQ(lens.GetName(), L"62 lpi 3D");
    lens.SetValues(L"", 62.5, 40, 1, 2, 0.1, 0.2, 10, false);
    EXPECT_EQ(lens.GetName(), L"62.5 lpi ");
    lens.SetValues(L"Mine", 62, 40, 1, 2, 0.1, 0.2, 10, true);
    EXPECT_EQ(lens.GetName(), L"Mine");
}

TEST_F(LensTypeTest, RecommendedParallaxExtrapolatesAndNeverGoesNegative)
{
    const LensType lens1(static_cast<LensTypeEnum>(1));
    const LensType lens3(static_cast<LensTypeEnum>(3));
    struct Case
    {
        const LensType* lens;
        double size;
        double expected;
    } cases[] = {
        {&lens1, 20, 2},  {&lens1, 100, 4}, {&lens1, 60, 3},    {&lens1, 120, 4.5},
        {&lens1, 0, 1.5}, {&lens3, 0, 0.5}, {&lens3, -30, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.lens->CalcSpecificRecommendedParallax(c.size), c.expected) << c.size;

    LensType none;
    none.SetValues(L"none", 10, 10, -1, 5, -1, 3, 10, false);
    EXPECT_EQ(none.CalcSpecificRecommendedParallax(3), -1);
}

TEST_F(LensTypeTest, ShippedCertifiedTableIsTheGeneratorsOutput)
{
    FileLocation written = Loc(m_root / "generated.vxl.xml");
    WriteBuiltInLensTable(written);
    const std::string shipped = ReadBytes(fs::path(VX_PROJECT_SOURCE_DIR) / "resources/.vxl.xml");
    ASSERT_FALSE(shipped.empty());
    EXPECT_EQ(ReadBytes(m_root / "generated.vxl.xml"), shipped)
        << "rebuild it with the vx_regenerate_lens_table target";

    // And it reads back as the eleven built-in lenses.
    fs::copy_file(fs::path(VX_PROJECT_SOURCE_DIR) / "resources/.vxl.xml", m_root / "res/.vxl.xml");
    auto* certified = LensTypeManager::GetInstance()->GetCertifiedLens();
    ASSERT_EQ(certified->size(), 11u);
    for (int value = 1; value <= 11; ++value) {
        const LensType builtIn(static_cast<LensTypeEnum>(value));
        const LensType* found = LensTypeManager::GetInstance()->GetLensByName(builtIn.GetName());
        ASSERT_NE(found, nullptr) << value;
        // Stored numbers keep six significant digits, so the widened single-precision limits
        // of lenses 10 and 11 come back as their decimal values.
        LensType rounded = *found;
        EXPECT_NEAR(rounded.m_minParallax, builtIn.m_minParallax, 1e-6) << value;
        EXPECT_NEAR(rounded.m_maxParallax, builtIn.m_maxParallax, 1e-6) << value;
        rounded.m_minParallax = builtIn.m_minParallax;
        rounded.m_maxParallax = builtIn.m_maxParallax;
        EXPECT_TRUE(rounded.HasSameFields(builtIn)) << value;
    }
}

TEST_F(LensTypeTest, ManagerReadsBothTablesCertifiedFirst)
{
    WriteLensTable(m_root / "res/.vxl.xml", {Lens(L"Shared", 40, 30), Lens(L"Certified", 50, 30)});
    // The custom table names a lens like the certified one; reading a table renames nothing.
    WriteLensTable(CustomTablePath(), {Lens(L"Shared", 41, 30), Lens(L"Own", 60, 20)});

    LensTypeManager* manager = LensTypeManager::GetInstance();
    EXPECT_EQ(manager->GetCertifiedLens()->size(), 2u);
    EXPECT_EQ(manager->GetCustomLens()->size(), 2u);
    ASSERT_NE(manager->GetLensByName(L"Shared"), nullptr);
    EXPECT_EQ(manager->GetLensByName(L"Shared")->GetImageLpi(), 40);
    ASSERT_NE(manager->GetLensByName(L"Own"), nullptr);
    EXPECT_EQ(manager->GetLensByName(L"Own")->GetImageLpi(), 60);
    EXPECT_EQ(manager->GetLensByName(L"Shared#1"), nullptr);
    EXPECT_EQ(manager->GetLensByName(L"10 lpi "), nullptr);
    EXPECT_TRUE(m_calls.empty());
}

TEST_F(LensTypeTest, MissingOrDamagedCertifiedTableFallsBackToTheBuiltInLenses)
{
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        LensTypeManager::DestroyInstance();
        fs::remove(m_root / "res/.vxl.xml");
        if (damaged)
            WriteBytes(m_root / "res/.vxl.xml", "\x01\x02not a table at all");
        LensTypeManager* manager = LensTypeManager::GetInstance();
        EXPECT_EQ(manager->GetCertifiedLens()->size(), 11u);
        ASSERT_NE(manager->GetLensByName(L"75 lpi "), nullptr);
        EXPECT_EQ(manager->GetLensByName(L"75 lpi ")->GetImageLpi(), 75);
        EXPECT_TRUE(manager->GetCustomLens()->empty());
    }
    // No custom file appears at exit when there was none.
    LensTypeManager::DestroyInstance();
    EXPECT_FALSE(fs::exists(CustomTablePath()));
}

TEST_F(LensTypeTest, UnreadableCustomTableIsReportedOnceKeptEmptyAndNeverWritten)
{
    const std::string garbage = std::string("\x00\x13garbage", 9) + std::string(40, 'x');
    WriteBytes(CustomTablePath(), garbage);

    LensTypeManager* manager = LensTypeManager::GetInstance();
    EXPECT_TRUE(manager->GetCustomLens()->empty());
    EXPECT_TRUE(manager->IsCustomTableUnreadable());
    EXPECT_EQ(manager->GetCertifiedLens()->size(), 11u);
    LensTypeManager::GetInstance();
    LensTypeManager::GetInstance()->GetLensByName(L"x");
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].kind, "Exception");

    LensTypeManager::DestroyInstance();
    EXPECT_EQ(ReadBytes(CustomTablePath()), garbage);
}

TEST_F(LensTypeTest, DocumentLensTakenByADifferentTableLensIsRenamed)
{
    WriteLensTable(m_root / "res/.vxl.xml", {Lens(L"A", 40, 30), Lens(L"B", 50, 30)});
    WriteLensTable(CustomTablePath(), {Lens(L"B#1", 51, 30), Lens(L"B#2", 52, 31)});
    struct Case
    {
        LensType stored;
        const wchar_t* expectedName;
        bool alert;
    } cases[] = {
        {Lens(L"A", 40, 30), L"A", false},  // the same lens: nothing to say
        {Lens(L"A", 41, 30), L"A#1", true}, // pitch differs, A#1 free
        {Lens(L"A", 40, 31), L"A#1", true}, // angle differs
        {Lens(L"B", 52, 31), L"B#2", true}, // B and B#1 differ, B#2 is the same lens
        {Lens(L"B", 53, 30), L"B#3", true}, // all taken by others
        {Lens(L"Free", 9, 9), L"Free", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedName);
        m_calls.clear();
        LensType stored = c.stored;
        const std::string xml = WriteEmbedded(stored, "lens");
        LensType read;
        ReadEmbedded(xml, read, "lens");
        EXPECT_EQ(read.GetName(), c.expectedName);
        EXPECT_EQ(read.GetImageLpi(), c.stored.GetImageLpi());
        if (c.alert) {
            ASSERT_EQ(m_calls.size(), 1u);
            EXPECT_EQ(m_calls[0].kind, "OK");
            EXPECT_EQ(m_calls[0].messageId, IMPORTED_LENS_EXISTS);
            EXPECT_EQ(m_calls[0].lensName, c.expectedName);
        } else {
            EXPECT_TRUE(m_calls.empty());
        }
    }
    // The renamed lens joins no table.
    EXPECT_EQ(LensTypeManager::GetInstance()->GetLensByName(L"A#1"), nullptr);
}

TEST_F(LensTypeTest, MissingStoredFieldsKeepTheValuesBeforeReading)
{
    LensType full(static_cast<LensTypeEnum>(6));
    std::string written = WriteEmbedded(full, "lens");
    // Drop the pitch and the views from the stored lens.
    for (const char* key : {"Lpi", "numberOfViews"}) {
        const size_t at = written.find(std::string("<") + key);
        ASSERT_NE(at, std::string::npos) << written;
        const size_t end = written.find(std::string("</") + key + ">", at);
        written.erase(at, end + std::string("</").size() + std::strlen(key) + 1 - at);
    }
    LensType read(static_cast<LensTypeEnum>(11));
    ReadEmbedded(written, read, "lens");
    EXPECT_EQ(read.GetImageLpi(), 90);
    EXPECT_EQ(read.m_numberOfViews, 15);
    EXPECT_EQ(read.GetLensViewingAngle(), 25);
    // Its pitch is now 90, so it is no longer the certified "40 lpi 3D".
    EXPECT_EQ(read.GetName(), L"40 lpi 3D#1");
}
