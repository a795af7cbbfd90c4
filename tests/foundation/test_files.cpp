// Items on disk: creating, replacing and deleting files and folders, and the contents of
// files through VxFile.

#include "FilesTestSupport.h"

#include "foundation/FileLocation.h"
#include "foundation/FilesIterator.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <grp.h>
#include <memory>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

namespace {

using vxtest::ExpectError;
using FileItems = vxtest::FilesTest;
using VxFileTest = vxtest::FilesTest;

TEST_F(FileItems, CreateFolderMakesMissingParentsOnlyWhenAsked)
{
    FileLocation deep = L("a/b/c");
    // The last argument asks for missing parents. Without it the call fails at "a" and leaves
    // nothing behind.
    EXPECT_FALSE(deep.CreateFolder(0, 0, false));
    EXPECT_FALSE(Present(P("a")));

    EXPECT_TRUE(deep.CreateFolder(0, 0, true));
    EXPECT_TRUE(deep.IsFolder());
    EXPECT_TRUE(deep.CreateFolder(0, 0, false)); // already there

    WriteText(P("file"), "x");
    EXPECT_FALSE(L("file").CreateFolder(0, 0, false)); // a file is no folder
    // The parent is a file, so even permission to make parents does not help.
    EXPECT_FALSE(L("file/sub").CreateFolder(0, 0, true));
}

TEST_F(FileItems, CreateFileReplacesSilentlyAndNeedsItsFolder)
{
    WriteText(P("doc.txt"), "old contents");
    EXPECT_TRUE(L("doc.txt").CreateFile(0, false, FileLocation::kVxCreator));
    EXPECT_TRUE(Present(P("doc.txt")));
    EXPECT_EQ(ReadText(P("doc.txt")), "");

    // A missing folder and a location without a path are reported by false. An exception is kept
    // for a file the system refuses to create, as the next test shows.
    EXPECT_FALSE(L("missing/doc.txt").CreateFile(0, false, 0));
    EXPECT_FALSE(FileLocation().CreateFile(0, false, 0));

    // A link in the file's place is replaced, not written through.
    WriteText(P("target.txt"), "keep me");
    Link(P("target.txt"), P("link.txt"));
    EXPECT_TRUE(L("link.txt").CreateFile(0, false, 0));
    EXPECT_EQ(ReadText(P("target.txt")), "keep me");
    // lstat describes the entry itself. stat would follow a link and report a regular file even if
    // the link were still there.
    struct stat st;
    ASSERT_EQ(lstat(P("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(FileItems, CreateFileThatTheSystemRefusesRaises)
{
    // A name longer than any file system takes: refused whoever runs the test.
    const tstring longName(300, L'n');
    // The error carries the name of the item, which ExpectError returns for the comparison.
    EXPECT_EQ(ExpectError([&] { FileLocation(L(""), longName).CreateFile(0, false, 0); },
                          CANT_CREATE_FILE_ERR, L"FILE"),
              longName);
}

// Deleting something that is not there raises the folder error whatever the item was meant to be,
// and names only its last segment. The default location is named by its blank.
TEST_F(FileItems, DeleteOfAMissingItemRaisesWithItsName)
{
    EXPECT_EQ(
        ExpectError([&] { L("nothing.here").DeleteFile(true); }, CANT_FIND_FOLDER_ERR, L"FOLDER"),
        L"nothing.here");
    EXPECT_EQ(
        ExpectError([&] { FileLocation().DeleteFile(true); }, CANT_FIND_FOLDER_ERR, L"FOLDER"),
        L" ");
}

TEST_F(FileItems, RecursiveDeleteNeverLeavesTheTree)
{
    // Outside the tree: a folder and a file that links inside the tree point at.
    MakeDir(P("outside"));
    WriteText(P("outside/precious.txt"), "precious");
    WriteText(P("outside.txt"), "also precious");

    MakeDir(P("tree"));
    MakeDir(P("tree/sub"));
    MakeDir(P("tree/sub/deeper"));
    WriteText(P("tree/a.txt"), "a");
    WriteText(P("tree/sub/deeper/b.txt"), "b");
    WriteText(P("tree/.hidden"), "h");
    // The links cover a folder and a file outside, a missing target, and a relative target, at the
    // top and deeper down. Following one of them during the delete would destroy the files checked
    // at the end.
    Link(P("outside"), P("tree/folder-link"));
    Link(P("outside"), P("tree/sub/deeper/folder-link"));
    Link(P("outside.txt"), P("tree/file-link"));
    Link(P("nowhere"), P("tree/dangling"));
    // Resolved from "tree/sub", so two steps up lead out of the tree to its neighbour "outside".
    Link("../../outside", P("tree/sub/relative-link"));

    EXPECT_TRUE(L("tree").DeleteFile(true));
    EXPECT_FALSE(Present(P("tree")));
    EXPECT_EQ(ReadText(P("outside/precious.txt")), "precious");
    EXPECT_EQ(ReadText(P("outside.txt")), "also precious");
}

TEST_F(FileItems, DeletingALinkRemovesOnlyTheLink)
{
    MakeDir(P("outside"));
    WriteText(P("outside/precious.txt"), "precious");
    Link(P("outside"), P("link"));
    Link(P("nowhere"), P("dangling"));

    EXPECT_TRUE(L("link").DeleteFile(true));
    // A link without a target is still an item. A test for existence that follows links would take
    // it for missing and raise.
    EXPECT_TRUE(L("dangling").DeleteFile(true));
    EXPECT_FALSE(Present(P("link")));
    EXPECT_FALSE(Present(P("dangling")));
    EXPECT_EQ(ReadText(P("outside/precious.txt")), "precious");
}

TEST_F(FileItems, DeleteThatCannotFinishReportsFalse)
{
    // The system's own items resist even root.
    EXPECT_FALSE(FileLocation(L"/proc/self/status").DeleteFile(true));

    MakeDir(P("tree"));
    MakeDir(P("tree/locked"));
    WriteText(P("tree/locked/stuck.txt"), "x");
    WriteText(P("tree/free.txt"), "x");
    // Permissions do not bind root, which is how CI runs: there the delete runs in a child
    // that has given up root for an ordinary user owning the tree.
    const bool asRoot = geteuid() == 0;
    const uid_t user = 65534;
    if (asRoot) {
        // The ordinary user has to be able to pass through the test folder to reach the tree.
        ASSERT_EQ(chmod(m_root.c_str(), 0755), 0);
        for (const char* item : {"tree", "tree/locked", "tree/locked/stuck.txt", "tree/free.txt"})
            ASSERT_EQ(chown(P(item).c_str(), user, user), 0) << item;
    }
    // Read and enter, but no write: the entry inside can be listed but not removed.
    chmod(P("tree/locked").c_str(), 0500);
    bool deleted = false;
    if (asRoot) {
        // Giving up root cannot be undone and holds for the whole process, so it happens in a
        // child.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The groups go first and the user last, because after setuid the process no longer
            // has the right to change its groups.
            if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)
                _exit(2);
            // Status 1 means deleted, 0 means the delete reported false, and 2 is kept for a
            // failed change of user. _exit leaves out the exit handlers and output buffers copied
            // from the parent.
            _exit(L("tree").DeleteFile(true) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "the child could not give up root";
        deleted = WEXITSTATUS(status) == 1;
    } else {
        deleted = L("tree").DeleteFile(true);
    }
    // Write permission comes back so that the tree can be cleared away afterwards.
    chmod(P("tree/locked").c_str(), 0700);
    EXPECT_FALSE(deleted);
    // One item that resists does not keep the others from being deleted.
    EXPECT_FALSE(Present(P("tree/free.txt")));
    EXPECT_TRUE(Present(P("tree/locked/stuck.txt")));
}

TEST_F(FileItems, NextAvailableFileCountsPastExistingSiblings)
{
    WriteText(P("shot1.tif"), "");
    WriteText(P("shot2.tif"), "");
    int counter = 1;
    // 1 and 2 are taken, 3 is free, and the counter is left at 4, the next number to try.
    EXPECT_EQ(L("shot.tif").GetNextAvailableFile(&counter, 0), L("shot3.tif"));
    EXPECT_EQ(counter, 4);
    // Without a counter the search starts at 1. Padded to three digits the name is "shot001.tif",
    // which does not collide with "shot1.tif".
    EXPECT_EQ(L("shot.tif").GetNextAvailableFile(nullptr, 3), L("shot001.tif"));
    EXPECT_EQ(L("plain").GetNextAvailableFile(nullptr, 2), L("plain01"));
}

TEST_F(FileItems, CreatorAndTypeAreZeroForAnExistingItem)
{
    WriteText(P("a.dat"), "x");
    // Set to 1 beforehand, so the zeros below prove that the call wrote them.
    OSType creator = 1, type = 1;
    L("a.dat").GetFileCreatorAndType(&creator, &type);
    EXPECT_EQ(creator, 0u);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(ExpectError([&] { L("b.dat").GetFileCreatorAndType(&creator, nullptr); },
                          CANT_FIND_FILE_ERR, L"FILE"),
              L"b.dat");
}

TEST_F(FileItems, MoveToReplacesTheDestination)
{
    WriteText(P("new.xml"), "new");
    WriteText(P("doc.xml"), "old");
    L("new.xml").MoveTo(L("doc.xml"));
    EXPECT_EQ(ReadText(P("doc.xml")), "new");
    EXPECT_FALSE(Present(P("new.xml")));
    // The source is gone after the first move. The error names the destination and not the missing
    // source, and the destination keeps its contents.
    EXPECT_EQ(
        ExpectError([&] { L("new.xml").MoveTo(L("doc.xml")); }, CANT_CREATE_FILE_ERR, L"FILE"),
        L"doc.xml");
    EXPECT_EQ(ReadText(P("doc.xml")), "new");
}

// ---------------------------------------------------------------------------------------
// VxFile

std::string Bytes(size_t n)
{
    std::string s;
    // The letters repeat every 26 bytes, so each position has a known value: index 15 is "p" and
    // index 90 is "m".
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

TEST_F(VxFileTest, AppendStartsAtTheEnd)
{
    WriteText(P("f"), Bytes(10));
    VxFile file(L("f"));
    ASSERT_TRUE(file.Open(VxFile::kAppendMode));
    // A move by 0 from the current place only asks for the position, here the length of the old
    // contents.
    EXPECT_EQ(file.Seek(0, VxFile::kFromCurrent), 10);
    EXPECT_EQ(file.Write("XYZ", 3), 0);
    EXPECT_EQ(file.GetLength(), 13);
    file.Close();
    EXPECT_EQ(ReadText(P("f")), Bytes(10) + "XYZ");
}

TEST_F(VxFileTest, SeekAnchors)
{
    WriteText(P("f"), Bytes(100));
    VxFile file(L("f"));
    ASSERT_TRUE(file.Open(VxFile::kReadMode));
    // Anchored at the end, the offset counts backwards: 100 - 4 = 96.
    EXPECT_EQ(file.Seek(-4, VxFile::kFromEnd), 96);
    EXPECT_EQ(file.Seek(10, VxFile::kFromStart), 10);
    EXPECT_EQ(file.Seek(5, VxFile::kFromCurrent), 15);
    // Any other anchor leaves the position where it is.
    EXPECT_EQ(file.Seek(50, static_cast<VxFile::SeekAnchor>(3)), 15);
    EXPECT_EQ(file.Seek(50, static_cast<VxFile::SeekAnchor>(0)), 15);
    // A target in front of the first byte fails with -1 and does not move the position; the read
    // below still gets the byte at 15.
    EXPECT_EQ(file.Seek(-1, VxFile::kFromStart), -1);
    char c = 0;
    EXPECT_EQ(file.Read(&c, 1), 1);
    EXPECT_EQ(c, Bytes(100)[15]);
}

TEST_F(VxFileTest, ReadPastTheEndGivesWhatRemained)
{
    WriteText(P("f"), Bytes(100));
    VxFile file(L("f"));
    ASSERT_TRUE(file.Open(VxFile::kReadMode));
    ASSERT_EQ(file.Seek(90, VxFile::kFromStart), 90);
    char buffer[64];
    // 64 bytes are asked for and 10 are left. The short count is no error, and the next read
    // returns 0 for the end.
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 10);
    EXPECT_EQ(std::string(buffer, 10), Bytes(100).substr(90));
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0);
}

TEST_F(VxFileTest, CreateEmptiesAndWriteModeDiscardsOldContents)
{
    WriteText(P("f"), Bytes(50));
    VxFile file(L("f"));
    ASSERT_TRUE(file.Create(0, FileLocation::kVxCreator));
    EXPECT_EQ(ReadText(P("f")), "");

    WriteText(P("f"), Bytes(50));
    // Opening for writing empties the file. Otherwise 45 of the 50 old bytes would follow "short".
    ASSERT_TRUE(file.Open(VxFile::kWriteMode));
    EXPECT_EQ(file.Write("short", 5), 0);
    file.Close();
    EXPECT_EQ(ReadText(P("f")), "short");
}

TEST_F(VxFileTest, OpenFailsForMissingFilesAndFolders)
{
    MakeDir(P("dir"));
    EXPECT_FALSE(VxFile(L("missing")).Open(VxFile::kReadMode));
    EXPECT_FALSE(VxFile(L("missing")).Open(VxFile::kWriteMode)); // Create makes files, not Open
    EXPECT_FALSE(VxFile(L("dir")).Open(VxFile::kReadMode));
    EXPECT_FALSE(VxFile(FileLocation()).Open(VxFile::kReadMode));
    // The failed open for writing must not have made the file in passing.
    EXPECT_FALSE(Present(P("missing")));
}

TEST_F(VxFileTest, OnlyRegularFilesOpenForReading)
{
    // A pipe without a writer would hold a blocking open for ever: each open runs on a thread
    // the test waits for with a deadline, and a pipe left blocked gets a writer afterwards so
    // that the thread can end.
    ASSERT_EQ(mkfifo(P("pipe").c_str(), 0600), 0);
    MakeDir(P("folder"));
    WriteText(P("plain"), "abc");
    const struct
    {
        std::string path;
        // "/dev/zero" would open at once and deliver bytes without end, so it is refused for its
        // kind and not because it blocks.
        bool opens;
    } cases[] = {
        {P("pipe"), false}, {"/dev/zero", false}, {P("folder"), false}, {P("plain"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto opened = std::make_shared<std::promise<bool>>();
        std::future<bool> result = opened->get_future();
        const tstring path = VxCharConverter::StringToTString(c.path);
        std::thread opener([opened, path] {
            VxFile file{FileLocation(path)};
            opened->set_value(file.Open(VxFile::kReadMode));
        });
        const bool ended = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!ended) {
            // With a reader waiting in its open, this succeeds and releases it. Without one,
            // O_NONBLOCK makes the call fail at once instead of blocking the test as well.
            const int writer = open(P("pipe").c_str(), O_WRONLY | O_NONBLOCK);
            opener.join();
            if (writer >= 0)
                close(writer);
        } else {
            opener.join();
        }
        // Checked only after the join: leaving the test with a thread that is not joined would end
        // the whole program.
        ASSERT_TRUE(ended) << "the open blocked";
        EXPECT_EQ(result.get(), c.opens);
    }

    // A file that opened reads normally: the open's no-wait mode is not left on.
    VxFile file(L("plain"));
    ASSERT_TRUE(file.Open(VxFile::kReadMode));
    // The flag belongs to the open descriptor, so it has to be cleared after the open for later
    // reads to wait as usual.
    EXPECT_EQ(fcntl(file.GetDescriptor(), F_GETFL) & O_NONBLOCK, 0);
    char text[3] = {};
    EXPECT_EQ(file.Read(text, 3), 3);
}

TEST_F(VxFileTest, NamesThatAreNotUtf8OpenAndList)
{
    // Written by another program in Latin-1, plus a cut UTF-8 sequence.
    const std::string names[] = {"caf\xE9.txt", "x\xE2\x82", "ok-\xC3\xA9"};
    for (const std::string& name : names)
        WriteText(P(name), "content of " + name);

    // Listed through the folder, each entry opens and reads its own file.
    std::set<std::string> seen;
    DirectoryFilesIterator listing(L(""));
    FileLocation entry;
    while (listing.Next(entry)) {
        // An entry of the test folder that this test did not make.
        if (entry.GetName(true) == L"home")
            continue;
        const std::string posix = entry.GetPosixPath();
        // Cut from the system's path and not taken from GetName, because the comparison is about
        // the exact bytes.
        const std::string name = posix.substr(posix.rfind('/') + 1);
        seen.insert(name);
        VxFile file(entry);
        ASSERT_TRUE(file.Open(VxFile::kReadMode)) << name;
        std::string text(100, '\0');
        // The buffer shrinks to the count that was read, so the comparison does not include the
        // zero filling.
        text.resize(static_cast<size_t>(file.Read(text.data(), 100)));
        EXPECT_EQ(text, "content of " + name);
    }
    EXPECT_EQ(seen, std::set<std::string>(std::begin(names), std::end(names)));

    // A name built from the text form reaches the same file, and a new one is made under the
    // exact bytes.
    const FileLocation latin(L(""), L"caf\xDCE9.txt");
    // A byte that is not valid UTF-8 appears in the text as 0xDC00 plus its value: U+DCE9 is the
    // byte 0xE9, and U+DCFF below is 0xFF.
    EXPECT_TRUE(latin.IsExisting());
    EXPECT_EQ(latin.GetPosixPath(), P("caf\xE9.txt"));
    const FileLocation made(L(""), L"new\xDCFF");
    VxFile created(made);
    ASSERT_TRUE(created.Create(0, 0));
    EXPECT_TRUE(Present(P("new\xFF")));
}

TEST_F(VxFileTest, InjectedWriteFailuresRaise)
{
    // A full device.
    if (Present("/dev/full")) {
        VxFile full(FileLocation(L"/dev/full"));
        // This device opens like any other, and each write to it fails for lack of space.
        ASSERT_TRUE(full.Open(VxFile::kWriteMode));
        EXPECT_EQ(ExpectError([&] { full.Write("data", 4); }, CANT_CREATE_FILE_ERR, L"FILE"),
                  L"full");
    }

    // A file size limit: the first bytes go, the rest fails part way through one Write.
    WriteText(P("limited"), "");
    struct sigaction ignore
    {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    // Writing beyond the limit raises SIGXFSZ, which by default ends the process. When it is
    // ignored, the write returns an error that Write can report.
    sigaction(SIGXFSZ, &ignore, &saved);
    rlimit oldLimit{};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit small = oldLimit;
    // Only the soft limit is lowered, so the process may raise it again without special rights.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    {
        VxFile file(L("limited"));
        ASSERT_TRUE(file.Open(VxFile::kWriteMode));
        std::string data = Bytes(4000);
        // Of 4000 bytes the system takes 1000 and refuses the rest. A short first write must
        // therefore not pass for success.
        EXPECT_EQ(ExpectError([&] { file.Write(data.data(), static_cast<int64_t>(data.size())); },
                              CANT_CREATE_FILE_ERR, L"FILE"),
                  L"limited");
    }
    // Limit and signal handling apply to the whole process and must be restored before other files
    // are written.
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    sigaction(SIGXFSZ, &saved, nullptr);
    // The bytes written before the failure stay in the file; Write does not take them back.
    EXPECT_EQ(ReadText(P("limited")).size(), 1000u);

    // Handles that cannot write.
    WriteText(P("f"), "x");
    VxFile reader(L("f"));
    ASSERT_TRUE(reader.Open(VxFile::kReadMode));
    ExpectError([&] { reader.Write("y", 1); }, CANT_CREATE_FILE_ERR, L"FILE");
    reader.Close();
    // The first attempt was on a handle open for reading, this one is on a closed handle. Both
    // raise the same error, and the file keeps its "x".
    ExpectError([&] { reader.Write("y", 1); }, CANT_CREATE_FILE_ERR, L"FILE");
    EXPECT_EQ(ReadText(P("f")), "x");

    // A descriptor closed behind the handle's back.
    VxFile writer(L("f"));
    ASSERT_TRUE(writer.Open(VxFile::kWriteMode));
    close(writer.GetDescriptor());
    ExpectError([&] { writer.Write("y", 1); }, CANT_CREATE_FILE_ERR, L"FILE");
    // Makes the handle forget the number, so its destructor does not close it again when it may
    // already belong to another file.
    writer.ReleaseDescriptor(); // already closed above
}

TEST_F(VxFileTest, DescriptorIsClosedAtMostOnce)
{
    WriteText(P("a"), "a");
    WriteText(P("b"), "b");
    int other = -1;
    {
        VxFile file(L("a"));
        ASSERT_TRUE(file.Open(VxFile::kReadMode));
        EXPECT_GE(file.GetDescriptor(), 0);
        file.Close();
        EXPECT_EQ(file.GetDescriptor(), -1);
        // The lowest free number: most likely the one the handle just gave back.
        other = open(P("b").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        // A handle that still remembered its old number would now close the other file.
        file.Close();
    } // and the destructor
    // F_GETFD fails on a closed descriptor, so it tells whether the number is still open without
    // touching the file.
    EXPECT_NE(fcntl(other, F_GETFD), -1) << "another file's descriptor was closed";
    char c = 0;
    EXPECT_EQ(read(other, &c, 1), 1);
    EXPECT_EQ(c, 'b');
    close(other);
}

TEST_F(VxFileTest, ReleasedDescriptorBelongsToTheCaller)
{
    WriteText(P("a"), "abc");
    int fd = -1;
    {
        VxFile file(L("a"));
        ASSERT_TRUE(file.Open(VxFile::kReadMode));
        int borrowed = file.GetDescriptor();
        // Hands the number over without closing it. The handle counts as closed from here on, and
        // a second release has only -1 to give.
        fd = file.ReleaseDescriptor();
        EXPECT_EQ(fd, borrowed);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.ReleaseDescriptor(), -1);
    }
    // The handle's destructor has run by now and must have left the descriptor open.
    ASSERT_NE(fcntl(fd, F_GETFD), -1);
    char buffer[3];
    EXPECT_EQ(read(fd, buffer, 3), 3);
    // Closing is now the caller's duty, and the success shows that nobody did it before.
    EXPECT_EQ(close(fd), 0);
}

} // namespace
