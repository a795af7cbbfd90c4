/*
 * Checks how a message id becomes display text through loadLocalizedString and
 * msgAndParams2tstring. The fixture tests write small tables into a temporary resource folder, so
 * that a lookup meets known entries. The last test instead parses the ids out of the header in the
 * source tree, looks each one up in the program's own tables and runs the text through ParamParser
 * to catch misspelt parameter names. The resource folder and g_stringsFile are process-wide, so
 * whatever one test leaves in them reaches the next.
 */
#include "foundation/VxException.h"

#include "platform/fs/VxResources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A resource folder of its own with small strings tables; the program's folder and table
// name come back afterwards.
class LocalizedStringsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the X characters in place, so the pattern must be a writable array, not
        // a pointer to a literal.
        char pattern[] = "/tmp/vx-strings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        fs::create_directories(m_folder + "/strings");
        m_savedStringsFile = g_stringsFile;
        SetVxResourceFolder(m_folder);
    }

    void TearDown() override
    {
        SetVxResourceFolder("");
        g_stringsFile = m_savedStringsFile;
        // With an error_code, remove_all reports a filesystem error there instead of throwing out
        // of TearDown.
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    // The temporary stream closes at the end of the statement, so the table is written out before
    // the test looks anything up. Binary mode passes line ends and invalid bytes through as given.
    void WriteTable(const std::string& name, const std::string& content)
    {
        std::ofstream(m_folder + "/strings/" + name + ".strings", std::ios::binary) << content;
    }

    std::string m_folder;
    tstring m_savedStringsFile;
};

TEST_F(LocalizedStringsTest, DefaultTableFirstThenNamedTableThenNotFound)
{
    WriteTable("Localizable", "10001 = \"From the default table\"\n"
                              "10002 = \"10002\"\n"
                              "10005 = \"10005\"\n"
                              "-3 = \"Negative key\"\n"
                              "10007 = \"Default wins\"\n");
    // 10007 stands in both tables to show which one is asked first. 10008 equals its own key here,
    // which counts as missing in the named table too.
    WriteTable("AppStrings", "10002 = \"From the named table\"\n"
                             "10003 = \"Only in the named table\"\n"
                             "10007 = \"Named loses\"\n"
                             "10008 = \"10008\"\n");
    g_stringsFile = L"AppStrings";

    const std::pair<int, const wchar_t*> cases[] = {
        {10001, L"From the default table"},
        {10002, L"From the named table"}, // the default entry equals its key: missing
        {10003, L"Only in the named table"},
        {10007, L"Default wins"},
        {10004, L"String not found"},
        {10005, L"String not found"},
        {10008, L"String not found"},
        {-3, L"Negative key"},
        {0, L"String not found"},
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(loadLocalizedString(id), expected) << id;
}

TEST_F(LocalizedStringsTest, WithoutATableNameOnlyTheDefaultTableIsRead)
{
    WriteTable("Localizable", "10001 = \"Default\"\n");
    WriteTable("AppStrings", "10003 = \"Named\"\n");
    g_stringsFile.clear();
    EXPECT_EQ(loadLocalizedString(10001), L"Default");
    EXPECT_EQ(loadLocalizedString(10003), L"String not found");

    // A name that is not a plain file name reads nothing outside the strings folder.
    g_stringsFile = L"../strings/AppStrings";
    // Joined to the strings folder, this name would lead back to the AppStrings table written
    // above, which does hold 10003. The lookup fails because the name is refused, not because the
    // file is absent.
    EXPECT_EQ(loadLocalizedString(10003), L"String not found");
}

TEST_F(LocalizedStringsTest, MissingTablesGiveStringNotFound)
{
    g_stringsFile = L"NoSuchTable";
    EXPECT_EQ(loadLocalizedString(10001), L"String not found");
}

TEST_F(LocalizedStringsTest, TableLinesAreReadStrictly)
{
    // One malformed line is dropped by itself and the lines after it still count. Within a table
    // the later duplicate wins, and a key with a leading zero does not match its number. The
    // literal for 10004 is split before "e" because a hex escape would otherwise take that letter
    // as another digit.
    WriteTable("Localizable",
               "\xEF\xBB\xBF" // a byte-order mark
               "10001 = \"Quote \\\" backslash \\\\ line\\nbreak\\ttab\"\n"
               "# 10002 = \"a comment\"\n"
               "\n"
               "   10003=\"no blanks, leading blanks\";  \r\n" // CRLF and a trailing ';'
               "10004 = \"Gr\xC3\xB6\xC3\x9F"
               "e \xF0\x9F\x98\x80\"\n"
               "10005 = \"unterminated\n"
               "10006 = \"unknown escape \\q\"\n"
               "10007 = \"trailing\" garbage\n"
               "010008 = \"leading zero\"\n"
               "10009 = \"first\"\n"
               "10009 = \"second\"\n"
               "10010 = \"bad \xFF byte\"\n"
               "10011 = \"\"\n"
               "10012 \"no equals sign\"\n"
               "10013 = \"#FILE and ## stay as written\""); // no final newline
    // 10011 gives an empty text, which differs from a missing entry. The invalid byte in 10010
    // becomes U+FFFD and the rest of that line survives.
    const std::pair<int, const wchar_t*> cases[] = {
        {10001, L"Quote \" backslash \\ line\nbreak\ttab"},
        {10002, L"String not found"},
        {10003, L"no blanks, leading blanks"},
        {10004, L"Gr\u00f6\u00dfe \U0001F600"},
        {10005, L"String not found"},
        {10006, L"String not found"},
        {10007, L"String not found"},
        {10008, L"String not found"},
        {10009, L"second"},
        {10010, L"bad \uFFFD byte"},
        {10011, L""},
        {10012, L"String not found"},
        {10013, L"#FILE and ## stay as written"},
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(loadLocalizedString(id), expected) << id;
}

TEST_F(LocalizedStringsTest, MessagesFillInTheirParameters)
{
    // Two layers of escaping: the C++ literal puts \" into the file, and the table reader turns
    // that into a plain quote.
    WriteTable("Localizable", "10052 = \"Cannot find the file \\\"#FILE\\\".\"\n");
    ParamParser params;
    params.AddVar(L"FILE", L"/tmp/a.tif");
    EXPECT_EQ(msgAndParams2tstring(10052, &params), L"Cannot find the file \"/tmp/a.tif\".");
    // Without a parser the text comes back with its parameter names unreplaced. Id -1 has no entry
    // in this table, yet it gives a single blank and not the "String not found" text.
    EXPECT_EQ(msgAndParams2tstring(10052, nullptr), L"Cannot find the file \"#FILE\".");
    EXPECT_EQ(msgAndParams2tstring(-1, nullptr), L" ");
    EXPECT_EQ(msgAndParams2tstring(-1, &params), L" ");
    EXPECT_EQ(msgAndParams2tstring(10053, &params), L"String not found");
}

// The ids and their values, read from the header itself so that an id added later without
// a text fails here.
fs::path MessageIdsHeader()
{
    // The path is fixed at build time, so the test needs the source tree to be present when it
    // runs.
    return fs::path(VX_PROJECT_SOURCE_DIR) / "src/foundation/VxMessageIds.h";
}

std::map<std::string, int> MessageIdsFromHeader()
{
    std::ifstream file(MessageIdsHeader());
    std::map<std::string, int> ids;
    const std::string prefix = "inline constexpr int32_t ";
    std::string text;
    while (std::getline(file, text)) {
        // The declaration must start in the first column with exactly this prefix; other lines are
        // passed over. From "NAME = 12;" the stream reads NAME, "=" and 12, stopping at the
        // semicolon, so blanks are needed around the equals sign. A header that can't be opened
        // gives an empty map.
        if (text.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::istringstream rest(text.substr(prefix.size()));
        std::string name, equals;
        int value = 0;
        if (rest >> name >> equals >> value && equals == "=")
            ids[name] = value;
    }
    return ids;
}

TEST(ShippedStringsTest, EveryMessageIdHasATextWithKnownParameters)
{
    SetVxResourceFolder("");
    const tstring savedStringsFile = g_stringsFile;
    g_stringsFile = L"TesselStrings";

    ASSERT_TRUE(fs::exists(MessageIdsHeader())) << MessageIdsHeader();
    const std::map<std::string, int> ids = MessageIdsFromHeader();
    // The count must change whenever an id is added or removed. It guards the simple line parser:
    // a declaration written in another form would be skipped silently and its text never checked.
    ASSERT_EQ(ids.size(), 143u) << "VxMessageIds.h was not read completely";
    // Compares two parsed values with the compiled constants, to show that the parser reads names
    // and numbers correctly.
    EXPECT_EQ(ids.at("CANT_FIND_FILE_ERR"), CANT_FIND_FILE_ERR);
    EXPECT_EQ(ids.at("ONLINE_HELP_STR"), ONLINE_HELP_STR);

    // Every parameter name a raising site sets; a text naming anything else has a typo.
    ParamParser known;
    for (const wchar_t* name :
         {L"APPNAME", L"COMPANYNAME", L"FILE",          L"ErrorStatus", L"FOLDER", L"FILENAME",
          L"FILEDIR", L"EXT",         L"ELEMENT",       L"FIELDNAME",   L"VALUE",  L"DPI",
          L"LPI",     L"WIDTH",       L"HEIGHT",        L"MIN",         L"MAX",    L"WINDOW_NAME",
          L"ERR",     L"LENS_NAME",   L"DOCUMENT_NAME", L"FORMAT",      L"LAYERS", L"NUMBER"})
        known.AddVar(name, L"x");

    std::set<int> values;
    for (const auto& [name, id] : ids) {
        // insert reports false in second when the value is already in the set, so two names
        // sharing one id are caught.
        EXPECT_TRUE(values.insert(id).second) << name << " repeats the value " << id;
        const tstring text = loadLocalizedString(id);
        EXPECT_NE(text, L"String not found") << name << " (" << id << ") has no text";
        EXPECT_FALSE(text.empty()) << name;
        bool allFound = false;
        // The substituted text is of no interest here; the flag alone tells whether the parser
        // knew the names used.
        known.Parse(text, &allFound);
        EXPECT_TRUE(allFound) << name << " uses an unknown parameter";
    }
    EXPECT_EQ(loadLocalizedString(UNDO) + L" " + loadLocalizedString(FIT_DOCUMENT_TO_LAYER_STR),
              L"Undo Fit Document to Layer");
    g_stringsFile = savedStringsFile;
}

} // namespace
