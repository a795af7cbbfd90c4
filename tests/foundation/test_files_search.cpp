// File lists and the search for files that have moved.

#include "FilesTestSupport.h"

#include "foundation/FileList.h"

#include <gtest/gtest.h>

namespace {

using FileSearch = vxtest::FilesTest;
using vxtest::T;

// The tests pin down how file lists order, number and copy their entries, then how a file is found
// again from an old path. Two helpers convert between lists and plain paths, so an expected order
// can be written out directly. The list tests work on paths alone, while the search tests build
// real folders and hand them over in a FileSearchInfo, which a successful search may leave
// unchanged.
std::vector<tstring> Paths(const FileList& list)
{
    std::vector<tstring> paths;
    for (size_t i = 0; i < list.GetNumOfFiles(); ++i)
        paths.push_back(list[i].GetFullName());
    return paths;
}

FileList ListOf(std::initializer_list<const wchar_t*> paths)
{
    FileList list;
    for (const wchar_t* p : paths)
        list.AddFile(FileLocation(p));
    return list;
}

TEST(FileLists, IndexIsExactAndRemovalOutOfRangeDoesNothing)
{
    FileList list = ListOf({L"/d/a.tif", L"/d/B.tif", L"/d/a.tif"});
    // The list keeps duplicates, and the lookup returns the first one: 0, not 2. Names differing
    // only in case do not match.
    EXPECT_EQ(list.GetFileIndex(FileLocation(L"/d/a.tif")), 0);
    EXPECT_EQ(list.GetFileIndex(FileLocation(L"/d/A.tif")), -1);
    EXPECT_EQ(list.GetFileIndex(FileLocation(L"/d/b.tif")), -1);

    // Index 3 equals the count, one past the last entry.
    list.RemoveFile(3);
    EXPECT_EQ(list.GetNumOfFiles(), 3u);
    list.RemoveFile(0);
    EXPECT_EQ(Paths(list), (std::vector<tstring>{L"/d/B.tif", L"/d/a.tif"}));
    // Two entries remain, so 2 is just past the end; reading there throws, where removing does
    // nothing.
    EXPECT_THROW(list.GetNthFile(2), ErrorException);
}

TEST(FileLists, AddFileListAtAPositionKeepsTheOrder)
{
    FileList list = ListOf({L"/0", L"/1", L"/2", L"/3"});
    // The added entries go in front of the entry that was at position 2, in their own order.
    list.AddFileList(ListOf({L"/x", L"/y"}), 2);
    EXPECT_EQ(Paths(list), (std::vector<tstring>{L"/0", L"/1", L"/x", L"/y", L"/2", L"/3"}));
    // Position -1 appends: six entries are there, so the new one gets index 6.
    list.AddFileList(ListOf({L"/z"}), -1);
    EXPECT_EQ(list[6].GetFullName(), L"/z");

    // Adding a list to itself adds each entry once.
    FileList self = ListOf({L"/a", L"/b"});
    // Source and target are the same object here, so a loop that read the growing list would
    // repeat entries or never end.
    self.AddFileList(self, 0);
    EXPECT_EQ(Paths(self), (std::vector<tstring>{L"/a", L"/b", L"/a", L"/b"}));
}

TEST(FileLists, SortByNameOnlyWithCapitalsFirst)
{
    // The folders are chosen so that sorting by full path would give another order, starting with
    // /a/b.tif.
    FileList list = ListOf({L"/z/a.tif", L"/y/B.tif", L"/a/b.tif", L"/x/A.tif"});
    list.Sort(true);
    EXPECT_EQ(Paths(list),
              (std::vector<tstring>{L"/x/A.tif", L"/y/B.tif", L"/z/a.tif", L"/a/b.tif"}));
    list.Sort(false);
    EXPECT_EQ(Paths(list),
              (std::vector<tstring>{L"/a/b.tif", L"/z/a.tif", L"/y/B.tif", L"/x/A.tif"}));

    // A character beyond U+FFFF sorts by its surrogate, before U+E000..U+FFFF.
    FileList wide = ListOf({L"/d/\uFF21", L"/d/\U0001F600"});
    wide.Sort(true);
    EXPECT_EQ(wide[0].GetName(true), L"\U0001F600");
}

TEST(FileLists, AddFilesWithSortingSortsTheWholeList)
{
    FileList list = ListOf({L"/d/z.tif"});
    // The empty path is skipped and the trailing separator dropped; z.tif, already in the list, is
    // sorted along with the new files.
    list.AddFiles({L"/d/m.tif", L"", L"/d/a.tif/"}, true);
    EXPECT_EQ(Paths(list), (std::vector<tstring>{L"/d/a.tif", L"/d/m.tif", L"/d/z.tif"}));
}

TEST(FileLists, CopiesAreDeep)
{
    FileList list = ListOf({L"/a"});
    FileList copy(list);
    FileList assigned;
    assigned = list;
    list.RemoveFile(0);
    EXPECT_EQ(Paths(copy), (std::vector<tstring>{L"/a"}));
    EXPECT_EQ(Paths(assigned), (std::vector<tstring>{L"/a"}));
}

TEST(FileLists, ImageIndexesStayInStepWithTheFiles)
{
    ImageFileList list;
    list.AddFile(FileLocation(L"/d/c.tif"), -1, 30);
    list.AddFile(FileLocation(L"/d/a.tif"), -1, 10);
    list.AddFile(FileLocation(L"/d/b.tif"), 1, 20);
    ImageFileList more;
    more.AddFile(FileLocation(L"/d/e.tif"), -1, 50);
    more.AddFile(FileLocation(L"/d/d.tif"), -1, 40);
    // The indexes stand at 30, 20, 10 here, since b.tif went in at position 1; inserting at 0 puts
    // 50, 40 in front.
    list.AddFileList(more, 0);
    FileList plain = ListOf({L"/d/f.tif"});
    list.AddFileList(plain, -1); // a plain list brings index 0

    EXPECT_EQ(list.GetImageIndexes(), (std::vector<int32_t>{50, 40, 30, 20, 10, 0}));
    list.Sort(true);
    EXPECT_EQ(Paths(list), (std::vector<tstring>{L"/d/a.tif", L"/d/b.tif", L"/d/c.tif", L"/d/d.tif",
                                                 L"/d/e.tif", L"/d/f.tif"}));
    EXPECT_EQ(list.GetImageIndexes(), (std::vector<int32_t>{10, 20, 30, 40, 50, 0}));
    // Removes b.tif together with its 20; the call with 99 must leave both files and indexes
    // alone.
    list.RemoveFile(1);
    list.RemoveFile(99);
    EXPECT_EQ(list.GetImageIndexes(), (std::vector<int32_t>{10, 30, 40, 50, 0}));
    EXPECT_EQ(list.GetFileIndex(FileLocation(L"/d/c.tif")), 1);
    EXPECT_EQ(list.GetImageIndex(1), 30);
}

// ---------------------------------------------------------------------------------------
// Search

TEST_F(FileSearch, ExistingLocationIsKeptWithoutLooking)
{
    WriteText(P("here.tif"), "");
    FileLocation loc = L("here.tif");
    FileSearchInfo nowhere(FileSearchInfo::kAskForFolder); // would ask, if it had to
    // No search folder is listed, so success can only come from the file being where the location
    // points.
    EXPECT_TRUE(loc.SearchForFile(nowhere));
    EXPECT_EQ(loc, L("here.tif"));

    FileLocation missing = L("gone.tif");
    FileSearchInfo none;
    EXPECT_FALSE(missing.SearchForFile(none));
    // A failed search leaves the location as it was.
    EXPECT_EQ(missing, L("gone.tif"));
}

TEST_F(FileSearch, FoundInTheFirstFolderThatHoldsIt)
{
    MakeDir(P("one"));
    MakeDir(P("two"));
    MakeDir(P("two/sub"));
    WriteText(P("two/x.tif"), "two");
    FileSearchInfo criteria;
    criteria.AddSearchFolder(T(P("one")));
    criteria.AddSearchFolder(T(P("two/sub/..") + "/")); // ".." steps and a trailing separator
    // This folder is not among the search folders; only the name x.tif can lead to the match.
    FileLocation loc(L"/old/place/x.tif");
    EXPECT_TRUE(loc.SearchForFile(criteria));
    EXPECT_EQ(loc, L("two/x.tif"));
    EXPECT_EQ(criteria.GetSearchFolders().size(), 2u);
}

TEST_F(FileSearch, StoredNamesResolveOnlyInsideTheSearchFolders)
{
    // The document's folder, and files outside it that hostile stored names point at.
    MakeDir(P("doc"));
    MakeDir(P("doc/Contents"));
    WriteText(P("secret.txt"), "outside");
    WriteText(P("doc/Contents/img.tif"), "inside");
    Link(P("secret.txt"), P("doc/Contents/link.txt"));
    FileSearchInfo criteria;
    criteria.AddSearchFolder(T(P("doc/Contents")));

    // Only the last part of a stored name is looked up: "../../img.tif" becomes img.tif inside
    // doc/Contents. A name without a usable last part ends as a single space.
    struct Case
    {
        std::string stored;
        bool found;
        std::string result; // relative to the test folder, or the bare name kept
    } cases[] = {
        {"img.tif", true, "doc/Contents/img.tif"},
        {"/somewhere/else/img.tif", true, "doc/Contents/img.tif"},
        {"../../img.tif", true, "doc/Contents/img.tif"},
        {P("secret.txt"), false, "secret.txt"}, // exists where it points: not taken
        {"../../secret.txt", false, "secret.txt"},
        {"link.txt", false, "link.txt"}, // a link out of the folder
        {"..", false, " "},
        {".", false, " "},
        {"", false, " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        FileLocation loc;
        // link.txt does lie in the search folder, but its target is two levels up, so finding the
        // entry is not enough: where it leads counts too.
        EXPECT_EQ(loc.FindStoredName(T(c.stored), criteria), c.found);
        if (c.found)
            EXPECT_EQ(loc, L(c.result));
        else
            EXPECT_EQ(loc.GetFullName(), T(c.result));
        // No case may widen the search, or a later one could succeed through a folder added by an
        // earlier one.
        EXPECT_EQ(criteria.GetSearchFolders().size(), 1u);
    }
}

} // namespace
