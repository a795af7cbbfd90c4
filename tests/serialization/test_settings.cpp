/*
 * Checks typed settings from single values up to whole stored tables: the text a setting gives,
 * how a table replaces and keeps its entries, and what returns after SaveSelf and LoadSelf take it
 * through a file. The tests that store a table share one file, "table", so each save overwrites
 * what the previous one left. One test edits that file as text before loading it, to see how a
 * changed entry is read. Stored entries are found again by class name, so the classes must be
 * registered before any table is loaded.
 */
#include "foundation/FilesTestSupport.h"
#include "foundation/VxMessageIds.h"
#include "serialization/Features.h"
#include "serialization/SerTestSupport.h"
#include "serialization/VxCipherSettings.h"
#include "serialization/VxCryptor.h"

#include <gtest/gtest.h>

namespace {

using vxtest::ExpectError;

// L("table") and P("table") must name the same file: tables are saved and loaded through the
// first, while the tests read and edit the raw bytes through the second.
class Settings : public vxtest::FilesTest
{
protected:
    // googletest calls this once, before the first test of the suite.
    static void SetUpTestSuite() { sertest::StartUp(); }

    // Saves `table` as the preferences do and reads it into `back`.
    void RoundTrip(FeaturesTable& table, FeaturesTable& back, VxCryptor* cryptor)
    {
        // Save and load must agree on both names and on the cryptor. A null cryptor stores
        // readable XML.
        table.SaveSelf(L("table"), L"SettingsDoc", "Settings", nullptr, nullptr, cryptor);
        back.LoadSelf(L("table"), L"SettingsDoc", "Settings", nullptr, cryptor);
    }

    void Load(FeaturesTable& table)
    {
        // No cryptor is passed, so this suits only files that were saved without one.
        table.LoadSelf(L("table"), L"SettingsDoc", "Settings", nullptr, nullptr);
    }

    static void Replace(std::string& text, const std::string& from, const std::string& to)
    {
        // Only the first match is replaced. ASSERT_NE leaves this helper but not the calling test,
        // which goes on with the text unchanged and the failure recorded.
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
};

// ToString gives name, type, value and description separated by tabs. A case with a null `text`
// skips the whole-line check and compares just the value column.
TEST_F(Settings, TextForms)
{
    // The list holds a file, yet its value column is expected to be empty: a file list shows no
    // value as text.
    FileList files;
    files.AddFile(FileLocation(L"/a/b"));
    const struct
    {
        Feature* feature;
        const wchar_t* data;
        const wchar_t* text;
    } cases[] = {
        {new FeatureT<bool>(L"Pref_AutoSave", L"", true), L"On", L"Pref_AutoSave\ton/off\tOn\t"},
        {new FeatureT<bool>(L"b", L"d", false), L"Off", L"b\ton/off\tOff\td"},
        {new FeatureT<int32_t>(L"n", L"", -1234567), L"-1234567",
         L"n\tnumeric (long int)\t-1234567\t"},
        {new FeatureT<double>(L"x", L"", 2.5), L"2.5", L"x\tnumeric (floating point)\t2.5\t"},
        {new FeatureT<double>(L"x", L"", 1.0 / 3.0), L"0.333333", nullptr},
        {new FeatureT<double>(L"x", L"", 5.0), L"5", nullptr},
        {new FeatureT<VxRGBColor>(L"c", L"", VxRGBColor(65535, 0, 32768)), L"65535,0,32768",
         L"c\tcolor\t65535,0,32768\t"},
        {new FeatureT<VxRect<int>>(L"r", L"", VxRect<int>(1, 2, 30, 40)), L"(1, 2) - (30, 40)",
         L"r\tinteger rect\t(1, 2) - (30, 40)\t"},
        {new FeatureT<VxRect<int>>(L"r", L"", VxRect<int>(-1, -2, 3, 4)), L"(-1, -2) - (3, 4)",
         nullptr},
        {new FeatureT<FileList>(L"l", L"", files), L"", L"l\tfile list\t\t"},
        {new FeatureT<FileLocation>(L"f", L"", FileLocation(L"/x/y z")), L"/x/y z",
         L"f\tfile location\t/x/y z\t"},
    };
    for (const auto& c : cases) {
        // Takes over the object made in the table above, so it is freed at the end of its round
        // even if an expectation fails.
        std::unique_ptr<Feature> owner(c.feature);
        const tstring full = c.feature->ToString();
        if (c.text) {
            EXPECT_EQ(full, c.text);
        }
        // DataToString is the third column.
        const size_t first = full.find(L'\t');
        const size_t second = full.find(L'\t', first + 1);
        const size_t third = full.find(L'\t', second + 1);
        // For "b\ton/off\tOff\td" the tabs are at 1, 8 and 12, so the value is the 12 - 8 - 1 = 3
        // characters from 9, "Off". The third tab is there even when the description is empty.
        EXPECT_EQ(full.substr(second + 1, third - second - 1), c.data) << full.c_str();
        EXPECT_EQ(c.feature->FeatureType(), -1);
    }
    // The untyped base has no type or value column, so one tab separates name and description.
    Feature plain(L"name", L"what");
    EXPECT_EQ(plain.ToString(), L"name\twhat");
}

TEST_F(Settings, AddingAndReplacing)
{
    FeaturesTable table;
    auto* number = new FeatureT<int32_t>(L"Pref_AutoSave", L"", 1);
    table.AddFeature(number);
    EXPECT_EQ(table.FindFeature(L"Pref_AutoSave"), number);

    // The same name with another type replaces it.
    auto* flag = new FeatureT<bool>(L"Pref_AutoSave", L"", true);
    // The table owns what it is given, so `number` must not be used after it has been replaced.
    table.AddFeature(flag);
    EXPECT_EQ(table.FindFeature(L"Pref_AutoSave"), flag);
    EXPECT_EQ(table.GetFeatures().size(), 1u);

    // Adding the setting it already holds keeps it alive; null changes nothing.
    table.AddFeature(flag);
    table.AddFeature(nullptr);
    EXPECT_EQ(table.FindFeature(L"Pref_AutoSave"), flag);
    // Reads through the pointer on purpose: if adding the same setting again had deleted it as a
    // replaced entry, `flag` would now dangle.
    EXPECT_TRUE(flag->m_data);
    EXPECT_EQ(table.FindFeature(L"absent"), nullptr);

    table.RemoveAllFeatures();
    EXPECT_TRUE(table.GetFeatures().empty());
}

TEST_F(Settings, TableRoundTripsPlainAndEnciphered)
{
    VxBlowFishCryptor3 cryptor(VxCipherSettings::kDocumentKey, VxCipherSettings::kKeyLength);
    FileList files;
    files.AddFile(FileLocation(L"/docs/one.ldoc"));
    // The characters & < > have to be escaped in the XML and must come back as they were.
    files.AddFile(FileLocation(L"/docs/two & <three>.ldoc"));
    // Both casts give VxCryptor*, because a braced list in a range-for needs elements of one type.
    // The enciphered pass must stay last: the check of the file's first byte below relies on it.
    for (VxCryptor* c : {static_cast<VxCryptor*>(nullptr), static_cast<VxCryptor*>(&cryptor)}) {
        SCOPED_TRACE(c ? "enciphered" : "plain");
        FeaturesTable table;
        table.AddFeature(new FeatureT<bool>(L"flag", L"", false));
        table.AddFeature(new FeatureT<int32_t>(L"number", L"", -2000000000));
        table.AddFeature(new FeatureT<double>(L"real", L"", 3.14159265));
        table.AddFeature(new FeatureT<VxRGBColor>(L"colour", L"", VxRGBColor(19660, 32767, 45874)));
        table.AddFeature(new FeatureT<FileList>(L"files", L"", files));
        table.AddFeature(new FeatureT<FileLocation>(L"file", L"", FileLocation(L"/home/u/é.tif")));
        table.AddFeature(
            new FeatureT<VxRect<int>>(L"bounds", L"described", VxRect<int>(-5, 10, 300, 400)));

        FeaturesTable back;
        RoundTrip(table, back, c);
        ASSERT_EQ(back.GetFeatures().size(), 7u);
        EXPECT_FALSE(dynamic_cast<FeatureT<bool>*>(back.FindFeature(L"flag"))->m_data);
        EXPECT_EQ(dynamic_cast<FeatureT<int32_t>*>(back.FindFeature(L"number"))->m_data,
                  -2000000000);
        // The value travels as text and may lose digits, so the tolerance accepts both 3.14159 and
        // the 3.14159265 that was put in.
        EXPECT_NEAR(dynamic_cast<FeatureT<double>*>(back.FindFeature(L"real"))->m_data, 3.14159,
                    1e-5);
        const VxRGBColor colour =
            dynamic_cast<FeatureT<VxRGBColor>*>(back.FindFeature(L"colour"))->m_data;
        // Each component may come back one unit off.
        EXPECT_NEAR(colour.red, 19660, 1);
        EXPECT_NEAR(colour.green, 32767, 1);
        EXPECT_NEAR(colour.blue, 45874, 1);
        const FileList& list =
            dynamic_cast<FeatureT<FileList>*>(back.FindFeature(L"files"))->m_data;
        ASSERT_EQ(list.GetNumOfFiles(), 2u);
        EXPECT_EQ(list.GetNthFile(1).GetFullName(), L"/docs/two & <three>.ldoc");
        EXPECT_EQ(
            dynamic_cast<FeatureT<FileLocation>*>(back.FindFeature(L"file"))->m_data.GetFullName(),
            L"/home/u/é.tif");
        auto* bounds = dynamic_cast<FeatureT<VxRect<int>>*>(back.FindFeature(L"bounds"));
        ASSERT_NE(bounds, nullptr);
        EXPECT_EQ(bounds->DataToString(), L"(-5, 10) - (300, 400)");
        EXPECT_EQ(bounds->GetDescription(), L"described");
    }
    // The stored form names every class as registered.
    const std::string bytes = ReadText(P("table"));
    // This is the file of the last, enciphered pass. It starts with a zero byte, which readable
    // XML does not.
    EXPECT_EQ(bytes[0], '\0');
    FeaturesTable table;
    table.AddFeature(new FeatureT<VxRect<int>>(L"r", L"", VxRect<int>()));
    table.AddFeature(new FeatureT<int32_t>(L"n", L"", 1));
    table.SaveSelf(L("table"), L"SettingsDoc", "Settings", nullptr, nullptr, nullptr);
    const std::string plain = ReadText(P("table"));
    EXPECT_NE(plain.find("class=\"FeatureT&lt;VxRect&lt;int&gt; &gt;\""), std::string::npos)
        << plain;
    // The setting was made as FeatureT<int32_t> but is stored under the registered name
    // FeatureT<long>; files depend on that name, not on the C++ type.
    EXPECT_NE(plain.find("class=\"FeatureT&lt;long&gt;\""), std::string::npos);
    EXPECT_NE(plain.find("<Features"), std::string::npos);
}

TEST_F(Settings, StoredFilesWithDuplicatesOrDamagedEntries)
{
    FeaturesTable table;
    table.AddFeature(new FeatureT<double>(L"a", L"", 1.0));
    table.AddFeature(new FeatureT<double>(L"b", L"", 2.0));
    table.SaveSelf(L("table"), L"SettingsDoc", "Settings", nullptr, nullptr, nullptr);
    // Each case below edits a fresh copy of this text, so the changes do not add up.
    const std::string original = ReadText(P("table"));

    // Two entries under one key: the first one read stays.
    std::string text = original;
    Replace(text, "<Key>b</Key>", "<Key>a</Key>");
    WriteText(P("table"), text);
    {
        FeaturesTable back;
        Load(back);
        // Loading differs here from AddFeature, where the later setting of a name replaces the
        // earlier one.
        ASSERT_EQ(back.GetFeatures().size(), 1u);
        EXPECT_EQ(dynamic_cast<FeatureT<double>*>(back.FindFeature(L"a"))->m_data, 1.0);
    }

    // A setting without its value, or of a class nobody registered, fails the read.
    text = original;
    // 2.0 is written as "2", so this removes the value of b and leaves its other parts in place.
    Replace(text, "<data>2</data>", "");
    WriteText(P("table"), text);
    {
        FeaturesTable back;
        ExpectError([&] { Load(back); }, LOAD_VERSION_ERR, L"FILE");
    }
    text = original;
    // Both entries have this class, but only the first is renamed; one bad entry is enough to fail
    // the whole load. The error is the same as for a missing value.
    Replace(text, "FeatureT&lt;double&gt;", "FeatureT&lt;string&gt;");
    WriteText(P("table"), text);
    {
        FeaturesTable back;
        ExpectError([&] { Load(back); }, LOAD_VERSION_ERR, L"FILE");
    }
}

} // namespace
