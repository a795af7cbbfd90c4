// The path algebra of FileLocation: pure text operations, then the canonical identity.

#include "FilesTestSupport.h"

#include "foundation/FileLocation.h"

#include <gtest/gtest.h>

namespace {

using vxtest::FilesTest;
using vxtest::T;

struct NameCase
{
    const wchar_t* path;
    const wchar_t* folder;
    const wchar_t* name;
    const wchar_t* stem;
    const wchar_t* extension;
};

// The last separator splits folder from name and the last dot splits stem from extension, so
// "arch.tar.gz" gives "arch.tar" and "gz", and ".hidden" has an empty stem. Dots in the folder
// part, as in "/P/dir.d/file", do not count.
TEST(FileLocationAlgebra, FolderNameAndExtension)
{
    const NameCase cases[] = {
        {L"/P/doc/arch.tar.gz", L"/P/doc", L"arch.tar.gz", L"arch.tar", L"gz"},
        {L"/P/README", L"/P", L"README", L"README", L""},
        {L"/P/a.TIF", L"/P", L"a.TIF", L"a", L"TIF"},
        {L"/P/.hidden", L"/P", L".hidden", L"", L"hidden"},
        {L"/P/trailing.", L"/P", L"trailing.", L"trailing", L""},
        {L"/top.tif", L"", L"top.tif", L"top", L"tif"},
        {L"bare.txt", L"", L"bare.txt", L"bare", L"txt"},
        {L" ", L"", L" ", L" ", L""},
        // Percent signs are plain characters of the name: paths are never URL-decoded.
        {L"/P/50%20off.tif", L"/P", L"50%20off.tif", L"50%20off", L"tif"},
        {L"/P/Bild \u00e4 \u2013 \U0001F600.Tif", L"/P", L"Bild \u00e4 \u2013 \U0001F600.Tif",
         L"Bild \u00e4 \u2013 \U0001F600", L"Tif"},
        {L"/P/dir.d/file", L"/P/dir.d", L"file", L"file", L""},
    };
    for (const NameCase& c : cases) {
        FileLocation loc(c.path);
        SCOPED_TRACE(testing::Message() << "path " << VxCharConverter::TStringToString(c.path));
        EXPECT_EQ(loc.GetPath(), c.folder);
        EXPECT_EQ(loc.GetName(true), c.name);
        EXPECT_EQ(loc.GetName(false), c.stem);
        EXPECT_EQ(loc.GetExtension(), c.extension);
        // The parent is the same text as GetPath. An item of the root and a bare name both give
        // the empty text.
        EXPECT_EQ(loc.GetParent().GetFullName(), c.folder);
    }
}

TEST(FileLocationAlgebra, DefaultLocationIsOneBlankAndNamesNothing)
{
    FileLocation none;
    // The empty text already stands for the root folder, so a location that names nothing holds a
    // blank instead.
    EXPECT_EQ(none.GetFullName(), L" ");
    EXPECT_FALSE(none.IsExisting());
    EXPECT_EQ(none.GetPath(), L"");
    EXPECT_EQ(none.GetName(true), L" ");
    // A blank is not an absolute path, so there is nothing to hand to the system.
    EXPECT_EQ(none.GetPosixPath(), "");
}

TEST(FileLocationAlgebra, TrailingSeparators)
{
    struct Case
    {
        const wchar_t* given;
        const wchar_t* held;
    } cases[] = {
        {L"/a/b/", L"/a/b"},
        {L"/a/b//", L"/a/b/"}, // only one is removed
        {L"/a/b", L"/a/b"},
        {L"/", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileLocation(c.given).GetFullName(), c.held);
        // The setter has to trim exactly as the constructor does, so each row goes through both.
        FileLocation set;
        set.SetFullFileName(c.given);
        EXPECT_EQ(set.GetFullName(), c.held);
    }

    // Folder plus name drops one separator of the folder; the root folder is the empty text.
    EXPECT_EQ(FileLocation(FileLocation(L"/a//"), L"x").GetFullName(), L"/a/x");
    // "/" is held as the empty text, and joining adds one separator, which gives "/x" and not
    // "//x".
    EXPECT_EQ(FileLocation(FileLocation(L"/"), L"x").GetFullName(), L"/x");
    // Joining does not trim the name: the separator at the end of "x/" stays, unlike in the
    // constructor that takes a single text.
    EXPECT_EQ(FileLocation(FileLocation(L"/a"), L"x/").GetFullName(), L"/a/x/");
}

// Everything after the last separator is exchanged. Without a separator the whole text is the
// name, so "bare" and the default blank are replaced completely.
TEST(FileLocationAlgebra, SetFileNameReplacesTheLastSegment)
{
    struct Case
    {
        const wchar_t* path;
        const wchar_t* name;
        const wchar_t* result;
    } cases[] = {
        {L"/a/b.txt", L"c.tif", L"/a/c.tif"},
        {L"/b", L"c", L"/c"}, // an item of the root stays absolute
        {L"bare", L"other", L"other"},
        {L" ", L"x", L"x"},
    };
    for (const Case& c : cases) {
        FileLocation loc(c.path);
        loc.SetFileName(c.name);
        EXPECT_EQ(loc.GetFullName(), c.result);
    }
}

// The folder's text must be followed by a separator in the item: "/P/ab" starts with "/P/a" but
// goes on with "b". With the empty root text, "/x" goes on with its separator at once and is
// contained.
TEST(FileLocationAlgebra, Containment)
{
    struct Case
    {
        const wchar_t* item;
        const wchar_t* folder;
        bool contained;
    } cases[] = {
        {L"/P/a/b", L"/P/a", true}, {L"/P/a/b/c.tif", L"/P/a", true},
        {L"/P/a", L"/P/a", false},  // not in itself
        {L"/P/ab", L"/P/a", false}, // a shared prefix is no containment
        {L"/P", L"/P/a", false},    {L"/P/A/b", L"/P/a", false}, // case matters
        {L"/x", L"", true}, // the root folder holds every absolute path
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileLocation(c.item).IsContainedIn(FileLocation(c.folder)), c.contained)
            << VxCharConverter::TStringToString(c.item) << " in "
            << VxCharConverter::TStringToString(c.folder);
}

// Shared leading segments fall away, each segment left in the base becomes one "..", and the rest
// of the item follows. "/P/doc/a" seen from "/P/other/deep/er" shares only "/P", leaves three
// segments and gives "../../../doc/a". Equal paths give the empty text.
TEST(FileLocationAlgebra, RelativePaths)
{
    struct Case
    {
        const wchar_t* item;
        const wchar_t* base;
        const wchar_t* relative;
    } cases[] = {
        {L"/P/doc/img/x.tif", L"/P/doc", L"img/x.tif"},
        {L"/P/doc/img/x.tif", L"/P/doc2", L"../doc/img/x.tif"},
        {L"/P/doc", L"/P/doc/img", L".."},
        {L"/P/doc", L"/P/doc", L""},
        {L"/P/doc/a", L"/P/other/deep/er", L"../../../doc/a"},
        {L"/P/doc/img/", L"/P/doc", L"img"}, // never ends with a separator
        {L"/P/x", L"", L"/P/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileLocation(c.item).GetRelativeTo(FileLocation(c.base)), c.relative)
            << VxCharConverter::TStringToString(c.item) << " from "
            << VxCharConverter::TStringToString(c.base);
}

// Each "../" takes the segment in front of it away: "/P/a/b/../../c" becomes "/P/a/../c" and then
// "/P/c". This is work on text alone, the disk is not asked.
TEST(FileLocationAlgebra, MakeCanonicalRemovesDotDotSteps)
{
    struct Case
    {
        const wchar_t* given;
        const wchar_t* result;
    } cases[] = {
        {L"/P/a/b/../c", L"/P/a/c"}, {L"/P/a/b/../../c", L"/P/c"},
        {L"b/../c", L"/c"},          {L"../x", L"../x"}, // a leading ".." has nothing to remove
        {L"/P/a/..", L"/P/a/.."},                        // only "../" is a step
        {L"/P/./a", L"/P/./a"},                          // "." segments stay
        {L"/P/a", L"/P/a"},
    };
    for (const Case& c : cases) {
        // MakeCanonical changes the text in place, so it gets a copy of the row's literal.
        tstring text = c.given;
        FileLocation::MakeCanonical(&text);
        EXPECT_EQ(text, c.result) << VxCharConverter::TStringToString(c.given);
    }
}

TEST(FileLocationAlgebra, ComparisonIsExact)
{
    EXPECT_NE(FileLocation(L"/a/B"), FileLocation(L"/a/b"));
    EXPECT_EQ(FileLocation(L"/a/b/"), FileLocation(L"/a/b"));
    EXPECT_TRUE(FileLocation(L"/a/b") < FileLocation(L"/a/b/c")); // a proper prefix first
    // Ordered by character code, where "B" (0x42) comes before "b" (0x62).
    EXPECT_TRUE(FileLocation(L"/a/B") < FileLocation(L"/a/b"));
    // Equal paths are not less than each other, as sorted containers require.
    EXPECT_FALSE(FileLocation(L"/a/b") < FileLocation(L"/a/b"));
}

// Only the last segment survives, so a stored path cannot lead out of the folder its name is later
// joined to. Texts without a usable name, such as ".." or "/", give the empty text, which a caller
// has to expect.
TEST(FileLocationAlgebra, PlainNameComponent)
{
    struct Case
    {
        const wchar_t* stored;
        const wchar_t* name;
    } cases[] = {
        {L"x.tif", L"x.tif"},
        {L"/etc/passwd", L"passwd"},
        {L"../../x.tif", L"x.tif"},
        {L"a/b/", L"b"},
        {L"..", L""},
        {L".", L""},
        {L"", L""},
        {L"/", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileLocation::PlainNameComponent(c.stored), c.name)
            << VxCharConverter::TStringToString(c.stored);
}

// ---------------------------------------------------------------------------------------
// Against the file system

using FileLocationOnDisk = FilesTest;

TEST_F(FileLocationOnDisk, RelativeTextsNeverResolveAgainstTheWorkingFolder)
{
    // Both files lie in the folder that becomes the working folder below, so a lookup relative to
    // it would find them and make the test fail.
    WriteText(P(" "), "blank");
    WriteText(P("rel.txt"), "x");
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
    ASSERT_EQ(chdir(m_root.c_str()), 0);
    // The answers are kept and judged only after the old working folder is back, since that folder
    // applies to the whole process.
    bool blank = FileLocation().IsExisting();
    bool relative = FileLocation(L"rel.txt").IsExisting();
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_FALSE(blank);
    EXPECT_FALSE(relative);
    // The same file is found by its absolute path, so the false above comes from the relative text
    // and not from a missing file.
    EXPECT_TRUE(L("rel.txt").IsExisting());

    // A U+0000 would cut the system's path short and name the folder in front of it.
    const tstring cut = T(m_root) + tstring(L"\0/rel.txt", 9);
    // The text was built with an explicit length of 9, which keeps the zero character and the
    // eight characters after it; the literal alone would end at the zero.
    EXPECT_EQ(FileLocation(cut).GetPosixPath(), "");
    EXPECT_FALSE(FileLocation(cut).IsExisting());
    // Cut at the zero character, this text would name the test folder itself, which does exist.
    EXPECT_FALSE(FileLocation(T(m_root) + tstring(L"\0", 1)).IsFolder());
}

TEST_F(FileLocationOnDisk, CanonicalFormIsTheIdentityOfAnItem)
{
    MakeDir(P("real"));
    WriteText(P("real/doc.ldoc"), "x");
    Link(P("real"), P("alias"));

    const FileLocation direct = L("real/doc.ldoc");
    const FileLocation names[] = {L("alias/doc.ldoc"), L("real/../real/doc.ldoc"),
                                  L("real/./doc.ldoc"), FileLocation(direct.GetFullName() + L"/")};
    // Compared with the canonical form and not with the direct path, because the path of the test
    // folder may itself run through links.
    const FileLocation canonical = direct.GetCanonical();
    for (const FileLocation& other : names)
        EXPECT_EQ(other.GetCanonical(), canonical)
            << VxCharConverter::TStringToString(other.GetFullName());

    // A name not made yet takes the canonical form of its folder.
    EXPECT_EQ(L("alias/new.ldoc").GetCanonical(),
              FileLocation(L("real").GetCanonical(), L"new.ldoc"));
    // Nothing to resolve: the text stays.
    EXPECT_EQ(L("gone/deeper/x").GetCanonical(), L("gone/deeper/x"));
}

} // namespace
