// Every message the program raises, found where it is raised: the text exists and every
// parameter it names is given there, so no alert shows a "#NAME" left unfilled.

#include "foundation/VxException.h"

#include "platform/fs/VxResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The test reads the source tree when it runs, so the directory set at build time must still be
// there.
const fs::path kSource = fs::path(VX_PROJECT_SOURCE_DIR) / "src";

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text without comments; string and character literals stay as they are.
std::string WithoutComments(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Literals are copied whole, so a "//" inside a string does not start a comment. A
        // backslash skips the next character, which keeps an escaped quote from ending the
        // literal.
        if (c == '"' || c == '\'') {
            const size_t start = i;
            for (++i; i < text.size() && text[i] != c; ++i)
                if (text[i] == '\\')
                    ++i;
            out.append(text, start, i - start + 1);
        } else if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n')
                ++i;
            out.push_back('\n');
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            // Newlines inside a block comment are kept, as is the one after a line comment, so
            // that line numbers counted in the stripped text match the source. A block comment
            // with no end runs to the end of the text.
            for (size_t k = i; k < std::min(end, text.size()); ++k)
                if (text[k] == '\n')
                    out.push_back('\n');
            i = end == std::string::npos ? text.size() : end + 1;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Maps each message name in the header to its number. Only plain decimal constants in the form of
// the pattern below are picked up.
std::map<std::string, int> MessageIds()
{
    std::map<std::string, int> ids;
    const std::string header = ReadAll(kSource / "foundation" / "VxMessageIds.h");
    const std::regex entry(R"(constexpr\s+int32_t\s+(\w+)\s*=\s*(\d+)\s*;)");
    for (std::sregex_iterator it(header.begin(), header.end(), entry), end; it != end; ++it)
        ids[(*it)[1]] = std::stoi((*it)[2]);
    return ids;
}

// The arguments of the call whose "(" is at open, split at the top level.
std::vector<std::string> Arguments(const std::string& text, size_t open)
{
    // Starts with one empty entry so that back() is valid from the first character; a call with no
    // arguments therefore gives one empty string.
    std::vector<std::string> args(1);
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        // A string is copied in one go, so commas and brackets inside it neither split nor nest.
        if (c == '"') {
            const size_t start = i;
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            args.back().append(text, start, i - start + 1);
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            // The outermost bracket is dropped and inner ones are kept: "(a, f(b, c))" gives "a"
            // and " f(b, c)", because the second comma is at depth 2.
            if (depth++ > 0)
                args.back().push_back(c);
            continue;
        }
        if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0)
                return args;
            args.back().push_back(c);
            continue;
        }
        if (c == ',' && depth == 1) {
            args.emplace_back();
            continue;
        }
        args.back().push_back(c);
    }
    // Reached only if the text ends before the call is closed; what was collected so far is
    // returned.
    return args;
}

// The names that AddVar calls in the text give (either branch of a choice counts), and those
// of the file and folder parameter sets it makes.
std::set<std::string> AddedNames(const std::string& text)
{
    std::set<std::string> names;
    if (text.find("FileParams(") != std::string::npos)
        names.insert("FILE");
    if (text.find("FolderParams(") != std::string::npos)
        names.insert("FOLDER");
    // The capture runs to the semicolon rather than to a closing parenthesis, since a nested call
    // may close one earlier. That also takes in both names of AddVar(b ? L"FILE" : L"FOLDER", v).
    const std::regex call(R"(AddVar\s*\(([^;]*))");
    const std::regex literal(R"re(L"(\w+)")re");
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
        const std::string args = (*it)[1];
        for (std::sregex_iterator n(args.begin(), args.end(), literal); n != end; ++n)
            names.insert((*n)[1]);
    }
    return names;
}

// From the start of the function around pos (functions end with "}" in the first column).
std::string EnclosingFunction(const std::string& text, size_t pos)
{
    // Searches backwards for the end of the previous function, or uses the start of the file if
    // there is none. The slice stops at pos, so parameters added after the call do not count.
    const size_t end = text.rfind("\n}", pos);
    return text.substr(end == std::string::npos ? 0 : end, pos - (end == std::string::npos ? 0 : end));
}

// The body of a helper of this file that raises on its caller's behalf.
std::string HelperBody(const std::string& text, const std::string& name)
{
    // The name goes into the pattern as it stands, so it must consist of word characters, as the
    // callee matched in RaiseSites does. Requiring "{" after the parameter list passes over
    // declarations and calls. If no such definition is in the text the result is empty and adds no
    // names.
    const std::regex definition("(?:^|\\n)[^\\n;]*\\bvoid\\s+" + name + "\\s*\\([^;{]*\\)\\s*\\{");
    std::smatch found;
    if (!std::regex_search(text, found, definition))
        return {};
    const size_t start = size_t(found.position(0) + found.length(0));
    const size_t end = text.find("\n}", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::set<std::string> Placeholders(const tstring& text)
{
    std::set<std::string> names;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'#')
            continue;
        // A doubled "#" is skipped as a pair and names nothing: "#FILE is 5## full" yields only
        // FILE.
        if (i + 1 < text.size() && text[i + 1] == L'#') {
            ++i;
            continue;
        }
        std::string name;
        for (size_t k = i + 1; k < text.size() && (iswalnum(text[k]) || text[k] == L'_'); ++k)
            name.push_back(char(text[k]));
        // A "#" with no name after it adds an empty name, which the test also reports as unfilled.
        names.insert(name);
    }
    return names;
}

// One call that raises a known message: where it stands as path and line, the message constant,
// and the parameter names, without "#", that are taken as given there.
struct RaiseSite
{
    std::string where;
    std::string id;
    std::set<std::string> given;
};

std::vector<RaiseSite> RaiseSites(const std::map<std::string, int>& ids)
{
    std::vector<RaiseSite> sites;
    // The optional word lets a named object such as "ErrorException e(" match as well as a
    // temporary. The match always ends on the "(", which is why open is the match's end minus one.
    const std::regex raise(R"(\b(ErrorException|VxException|Raise\w*)(\s+\w+)?\s*\()");
    for (const auto& entry : fs::recursive_directory_iterator(kSource)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h")
            continue;
        const std::string text = WithoutComments(ReadAll(entry.path()));
        for (std::sregex_iterator it(text.begin(), text.end(), raise), end; it != end; ++it) {
            const size_t open = size_t(it->position(0) + it->length(0) - 1);
            const std::vector<std::string> args = Arguments(text, open);
            RaiseSite site;
            for (const std::string& arg : args) {
                const std::string token = std::regex_replace(arg, std::regex(R"(^\s+|\s+$)"), "");
                // An argument counts only if it is exactly a known constant once trimmed. If
                // several are, the last one is kept.
                if (ids.count(token))
                    site.id = token;
            }
            // Definitions and forwarders name no message of their own.
            if (site.id.empty())
                continue;
            const size_t line = size_t(std::count(text.begin(), text.begin() + long(open), '\n')) + 1;
            site.where = fs::relative(entry.path(), kSource).string() + ":" + std::to_string(line);
            // These two are taken as filled in for every message, whatever the call passes.
            site.given = {"APPNAME", "COMPANYNAME"};
            const std::string callee = (*it)[1];
            // A Raise helper adds parameters in its own body, so those names count for its
            // callers. The body is looked up in the same file only.
            if (callee.rfind("Raise", 0) == 0)
                for (const std::string& name : AddedNames(HelperBody(text, callee)))
                    site.given.insert(name);
            for (const std::string& arg : args) {
                if (arg.find("FileParams(") != std::string::npos)
                    site.given.insert("FILE");
                if (arg.find("FolderParams(") != std::string::npos)
                    site.given.insert("FOLDER");
                std::smatch literal;
                // Only an argument that is nothing but a wide literal counts as a name: L"FILE"
                // does, tstring(L"FILE") does not.
                if (std::regex_search(arg, literal, std::regex(R"re(^\s*L"(\w+)"\s*$)re")))
                    site.given.insert(literal[1]);
                // A parameter set built beforehand in the same function.
                if (std::regex_match(arg, std::regex(R"(\s*\w+\s*)")) && !ids.count(arg) &&
                    arg.find("VX_LOC") == std::string::npos)
                    for (const std::string& name : AddedNames(EnclosingFunction(text, open)))
                        site.given.insert(name);
            }
            sites.push_back(site);
        }
    }
    return sites;
}

class RaisedMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The strings file name is a global that later tests in the same process would see
        // changed, so TearDown puts it back.
        m_savedStringsFile = g_stringsFile;
        SetVxResourceFolder(std::string(VX_PROJECT_SOURCE_DIR) + "/resources");
        g_stringsFile = L"TesselStrings";
    }
    void TearDown() override
    {
        SetVxResourceFolder("");
        g_stringsFile = m_savedStringsFile;
    }
    tstring m_savedStringsFile;
};

TEST_F(RaisedMessagesTest, EveryRaisedMessageHasItsTextAndEveryParameterItNames)
{
    const std::map<std::string, int> ids = MessageIds();
    // With no ids, RaiseSites would recognise no message and the loop over the sites would pass
    // without checking anything.
    ASSERT_GT(ids.size(), 100u);
    const std::vector<RaiseSite> sites = RaiseSites(ids);
    // The scan finds the sites it must: a broken scan would pass everything.
    std::set<std::string> raised;
    for (const RaiseSite& site : sites)
        raised.insert(site.id);
    for (const char* id :
         {"LOAD_ELEMENT_ERR", "CANT_CREATE_FILE_ERR", "LOGICAL_ERROR", "CANT_CREATE_WINDOW_ERR",
          "PICTURE_DAMAGED_MSG", "PICTURE_FORMAT_UNSUPPORTED_ERR"})
        EXPECT_TRUE(raised.count(id)) << id;

    // Raised while a stored document is read: the reader adds the file and, for a refused
    // value, where in the document it stood.
    const std::set<std::string> loadMessages = {"LOAD_ELEMENT_ERR", "LOAD_NOT_ELEMENT_FILE",
                                                "LOAD_VERSION_ERR"};
    for (const RaiseSite& site : sites) {
        SCOPED_TRACE(site.where + " " + site.id);
        const int id = ids.at(site.id);
        const tstring text = loadLocalizedString(id);
        // A number with no entry is recognised by this fallback text.
        EXPECT_NE(text, L"String not found");
        std::set<std::string> given = site.given;
        if (loadMessages.count(site.id))
            given.insert({"FILE", "EXT", "ELEMENT"});
        // Fills in every given name, so whatever placeholder is left in the shown text is one the
        // site did not give. With FILE alone given, "#FILE in #FOLDER" still shows #FOLDER and
        // fails.
        ParamParser params;
        for (const std::string& name : given)
            params.AddVar(tstring(name.begin(), name.end()), L"x");
        const tstring shown = msgAndParams2tstring(id, &params);
        for (const std::string& name : Placeholders(shown))
            ADD_FAILURE() << "\"#" << name << "\" left unfilled";
    }
}

} // namespace
