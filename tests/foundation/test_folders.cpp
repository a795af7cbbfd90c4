// The user's folders, the private scratch folders and temporary names.

#include "FilesTestSupport.h"

#include "foundation/FileLocation.h"
#include "foundation/FilesIterator.h"
#include "platform/fs/VxScratchFolders.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <set>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>

namespace {

using vxtest::ExpectError;
using UserFolders = vxtest::FilesTest;
using ScratchFolders = vxtest::FilesTest;
using TemporaryNames = vxtest::FilesTest;

using vxtest::T;
// The tests check which folders are derived from the user's environment, how the private scratch
// folders are created, locked and deleted, and what temporary names look like. They arrange the
// environment and files below the fixture's home folder, then call the static methods of
// FileLocation. A scratch folder counts as live while some process holds the flock on its lock
// file, so forked children play the other instances. The temporary names are tested for their
// form, their repeat counter and their uniqueness across threads.
TEST_F(UserFolders, BaseFoldersFollowTheEnvironmentAndAreCreated)
{
    EXPECT_EQ(FileLocation::GetPreferencesFolder(), FileLocation(T(m_home + "/config")));
    EXPECT_EQ(FileLocation::GetTemporaryDirectory(), FileLocation(T(m_home + "/cache")));
    EXPECT_EQ(Mode(m_home + "/config"), 0700u);
    EXPECT_EQ(Mode(m_home + "/cache"), 0700u);

    // Unset, empty or relative: the defaults under HOME.
    m_config.Unset();
    m_cache.Set("");
    EXPECT_EQ(FileLocation::GetPreferencesFolder(), FileLocation(T(m_home + "/.config")));
    EXPECT_EQ(FileLocation::GetTemporaryDirectory(), FileLocation(T(m_home + "/.cache")));
    m_config.Set("relative/config");
    EXPECT_EQ(FileLocation::GetPreferencesFolder(), FileLocation(T(m_home + "/.config")));
    EXPECT_TRUE(Present(m_home + "/.config"));
}

TEST_F(UserFolders, DesktopFromUserDirsOrBesideHome)
{
    MakeDir(m_home + "/config");
    MakeDir(m_home + "/Schreibtisch");
    // The documents entry names the home folder itself, with a trailing separator that must not
    // show up in the result.
    WriteText(m_home + "/config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
              "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
    EXPECT_EQ(FileLocation::GetDesktopFolder(false), FileLocation(T(m_home + "/Schreibtisch")));
    EXPECT_EQ(FileLocation::GetMacFolder(FileLocation::kUserDomain,
                                         FileLocation::kDocumentsFolderType, false),
              FileLocation(T(m_home)));

    unlink((m_home + "/config/user-dirs.dirs").c_str());
    // No Desktop folder has been made, so with true the call has to yield the path where, in the
    // next test, false raises an error.
    EXPECT_EQ(FileLocation::GetDesktopFolder(true), FileLocation(T(m_home + "/Desktop")));
}

TEST_F(UserFolders, MissingFolderRaisesWithItsLocalizedName)
{
    EXPECT_EQ(
        ExpectError([] { FileLocation::GetDesktopFolder(false); }, CANT_FIND_FOLDER_ERR, L"FOLDER"),
        loadLocalizedString(DESKTOP_FOLDER_MSG));
    // The failed lookup must not create the folder as a side effect.
    EXPECT_FALSE(Present(m_home + "/Desktop"));

    // A folder type without a name of its own reports an empty one.
    EXPECT_EQ(
        ExpectError([] { FileLocation::GetMacFolder(FileLocation::kUserDomain, 0x78787878, true); },
                    CANT_FIND_FOLDER_ERR, L"FOLDER"),
        L"");
}

// ---------------------------------------------------------------------------------------
// Scratch folders

// A second process that holds the owner lock of `folder` until told to go.
class OtherOwner
{
public:
    // Two pipes join the processes. The child tries the lock and sends one byte, y or n; the
    // parent waits for it, so Holding() is settled once the constructor returns. The child then
    // blocks on the other pipe until End() closes it.
    explicit OtherOwner(const std::string& folder)
    {
        int toChild[2], toParent[2];
        if (pipe(toChild) != 0 || pipe(toParent) != 0)
            return;
        // Built before the fork, because allocating memory in the child would not be
        // async-signal-safe.
        std::string lock = folder + "/" + VxFs::kOwnerLockName;
        m_pid = fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls between fork and _exit. The parent's end of the
            // release pipe is closed here too, so that its closing reaches this read.
            close(toChild[1]);
            close(toParent[0]);
            int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
            // LOCK_NB makes a lock held elsewhere come back as 'n' at once; a blocking call would
            // leave the parent waiting for its byte.
            char ok = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
            (void)!write(toParent[1], &ok, 1);
            char c;
            (void)!read(toChild[0], &c, 1);
            // Skips the exit handlers and destructors copied from the test process. Ending closes
            // the descriptor, which releases the lock.
            _exit(0);
        }
        close(toChild[0]);
        // With the parent's own write end closed, a child that dies without reporting gives end of
        // file instead of a hang, and m_holding stays false.
        close(toParent[1]);
        m_release = toChild[1];
        char ok = 'n';
        if (read(toParent[0], &ok, 1) == 1)
            m_holding = ok == 'y';
        close(toParent[0]);
    }
    ~OtherOwner() { End(); }
    bool Holding() const { return m_holding; }
    void End()
    {
        // Covers a failed pipe or fork as well as a second call: the destructor runs this again
        // after a test has called it.
        if (m_pid <= 0)
            return;
        // Closing sends end of file to the child's read. It has to come before waitpid, or each
        // process would wait for the other.
        close(m_release);
        int status = 0;
        // Once the child has been reaped its lock is gone, so a caller can rely on the folder
        // being free.
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_holding = false;
};

// Whether another process finds the folder's lock taken.
bool LockedForOthers(const std::string& folder)
{
    std::string lock = folder + "/" + VxFs::kOwnerLockName;
    pid_t pid = fork();
    if (pid == 0) {
        // Opened anew because a flock belongs to the open file description: a descriptor inherited
        // from the parent would share its lock and see no conflict. Without O_CREAT, a missing
        // lock file counts as not locked.
        int fd = open(lock.c_str(), O_RDWR);
        // Exit code 1 means taken. Closing inherited descriptors here does not free the parent's
        // lock, as the parent still has the description open.
        _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as not locked.
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_F(ScratchFolders, MadePrivateInTheCacheAndDataFolders)
{
    // With the mask at 0, mode 0700 has to come from the creating code itself; a usual mask could
    // hide too wide a mode.
    mode_t saved = umask(0);
    FileLocation temporary = FileLocation::GetVxTemporaryDirectory();
    FileLocation unsaved = FileLocation::GetVxUnsavedDocumentsDirectory();
    umask(saved);

    EXPECT_EQ(temporary, FileLocation(T(m_home + "/cache/vx20-tmp")));
    EXPECT_EQ(unsaved, FileLocation(T(m_home + "/data/vx21-l")));
    for (const FileLocation& folder : {temporary, unsaved}) {
        EXPECT_EQ(Mode(folder.GetPosixPath()), 0700u);
        // The same lock looks different from each side: another process finds it taken, while the
        // owner's own query reports no foreign use.
        EXPECT_TRUE(LockedForOthers(folder.GetPosixPath()));
        EXPECT_FALSE(FileLocation::IsScratchFolderInUse(folder)); // ours, not another's
    }

    // A folder of ours left too open is narrowed.
    FileLocation::DeleteVxTemporaryDirectory();
    MakeDir(m_home + "/cache/vx20-tmp");
    // Sets exactly 0755, whatever the umask left of the mode in MakeDir.
    chmod((m_home + "/cache/vx20-tmp").c_str(), 0755);
    FileLocation::GetVxTemporaryDirectory();
    EXPECT_EQ(Mode(m_home + "/cache/vx20-tmp"), 0700u);
}

TEST_F(ScratchFolders, NeverReachedThroughASymlink)
{
    MakeDir(P("elsewhere"));
    WriteText(P("elsewhere/precious.txt"), "precious");
    MakeDir(m_home + "/cache");
    MakeDir(m_home + "/data");
    // The links lead to a real, writable folder, so only a look at the link itself can tell that
    // it must be refused.
    Link(P("elsewhere"), m_home + "/cache/vx20-tmp");
    Link(P("elsewhere"), m_home + "/data/vx21-l");

    ExpectError([] { FileLocation::GetVxTemporaryDirectory(); }, CANT_CREATE_FOLDER_ERR, L"FOLDER");
    ExpectError([] { FileLocation::GetVxUnsavedDocumentsDirectory(); }, CANT_CREATE_FOLDER_ERR,
                L"FOLDER");
    // Without a folder of its own the name goes into the scratch folder, and so meets the same
    // refusal.
    ExpectError([] { FileLocation::CreateTemporaryFileLocation(nullptr, L"tif", L"img"); },
                CANT_CREATE_FOLDER_ERR, L"FOLDER");
    // Start-up leaves the link, and what it points at, alone.
    EXPECT_FALSE(FileLocation::DeleteVxTemporaryDirectory());

    EXPECT_TRUE(Present(m_home + "/cache/vx20-tmp"));
    EXPECT_EQ(ReadText(P("elsewhere/precious.txt")), "precious");
    // Neither the lock file nor the narrowing to 0700 may reach the folder behind the link.
    EXPECT_FALSE(Present(P("elsewhere/") + VxFs::kOwnerLockName));
    EXPECT_EQ(Mode(P("elsewhere")), 0755u);

    // Nor is a file in its place taken for it.
    unlink((m_home + "/cache/vx20-tmp").c_str());
    WriteText(m_home + "/cache/vx20-tmp", "a file");
    ExpectError([] { FileLocation::GetVxTemporaryDirectory(); }, CANT_CREATE_FOLDER_ERR, L"FOLDER");
    EXPECT_EQ(ReadText(m_home + "/cache/vx20-tmp"), "a file");
}

TEST_F(ScratchFolders, StartUpDeletesAStaleFolderAndKeepsALiveOne)
{
    const std::string folder = m_home + "/cache/vx20-tmp";

    // Left by a run that ended abnormally: the lock file is there, nobody holds it.
    MakeDir(m_home + "/cache");
    MakeDir(folder);
    WriteText(folder + "/" + VxFs::kOwnerLockName, "");
    WriteText(folder + "/vxTmp123.tif", "left over");
    MakeDir(folder + "/vxTmp124");
    // The presence of the lock file proves nothing; only a held lock marks the folder as in use.
    EXPECT_FALSE(FileLocation::IsScratchFolderInUse(FileLocation(T(folder))));
    // The folder goes with all its contents, the nested folder and the lock file included.
    EXPECT_TRUE(FileLocation::DeleteVxTemporaryDirectory());
    EXPECT_FALSE(Present(folder));

    // In use by another running instance.
    MakeDir(folder);
    WriteText(folder + "/vxTmp125.tif", "in use");
    {
        // The folder was just made without a lock file; the child's O_CREAT supplies it.
        OtherOwner other(folder);
        ASSERT_TRUE(other.Holding());
        EXPECT_TRUE(FileLocation::IsScratchFolderInUse(FileLocation(T(folder))));
        EXPECT_FALSE(FileLocation::DeleteVxTemporaryDirectory());
        EXPECT_EQ(ReadText(folder + "/vxTmp125.tif"), "in use");
        // This process may still use the folder, without taking it over.
        EXPECT_NO_THROW(FileLocation::GetVxTemporaryDirectory());
        // Using the folder must not have made it ours, or this call would delete the files of the
        // running owner.
        EXPECT_FALSE(FileLocation::DeleteVxTemporaryDirectory());
        // Returns only after the child has ended, so the check below cannot run too early.
        other.End();
    }
    // Once its owner has ended, it is stale.
    EXPECT_FALSE(FileLocation::IsScratchFolderInUse(FileLocation(T(folder))));
    EXPECT_TRUE(FileLocation::DeleteVxTemporaryDirectory());
    EXPECT_FALSE(Present(folder));
}

TEST_F(ScratchFolders, OwnFolderIsDeletedAtExitAndMadeAnewOnUse)
{
    FileLocation folder = FileLocation::GetVxTemporaryDirectory();
    WriteText(folder.GetPosixPath() + "/work.dat", "x");
    // Our own lock does not stop the deletion; only a lock held by another process does.
    EXPECT_TRUE(FileLocation::DeleteVxTemporaryDirectory());
    EXPECT_FALSE(Present(folder.GetPosixPath()));

    // A null folder selects the scratch folder, which has to be created again for this name.
    FileLocation name = FileLocation::CreateTemporaryFileLocation(nullptr, L"dat", L"");
    EXPECT_TRUE(name.IsContainedIn(folder));
    EXPECT_TRUE(folder.IsFolder());
    // A lock kept from before would sit on the deleted file and guard nothing in the new folder.
    EXPECT_TRUE(LockedForOthers(folder.GetPosixPath())) << "the new folder must be locked again";
}

TEST_F(ScratchFolders, ListingShowsEveryEntryOnce)
{
    FileLocation folder = L("list");
    ASSERT_TRUE(folder.CreateFolder(0, 0, false));
    WriteText(P("list/a.txt"), "");
    WriteText(P("list/.hidden"), "");
    MakeDir(P("list/sub"));
    WriteText(P("list/sub/inner.txt"), "");

    std::set<tstring> names;
    DirectoryFilesIterator it(folder);
    FileLocation entry;
    while (it.Next(entry)) {
        EXPECT_TRUE(entry.IsContainedIn(folder));
        // A set hides repeats, so each insertion is checked: second is false for a name already
        // seen.
        EXPECT_TRUE(names.insert(entry.GetName(true)).second);
    }
    // Hidden names are listed, but not "." and "..", nor inner.txt, which lies one level deeper.
    EXPECT_EQ(names, (std::set<tstring>{L"a.txt", L".hidden", L"sub"}));
    // Asking again after the end keeps returning false.
    EXPECT_FALSE(it.Next(entry));
}

TEST_F(ScratchFolders, ListingOfEmptyFileOrMissingFolder)
{
    FileLocation entry;
    MakeDir(P("empty"));
    EXPECT_FALSE(DirectoryFilesIterator(L("empty")).Next(entry));
    WriteText(P("file"), "x");
    // A plain file lists as empty, whereas a missing folder raises an error from the constructor.
    EXPECT_FALSE(DirectoryFilesIterator(L("file")).Next(entry));
    EXPECT_EQ(ExpectError([&] { DirectoryFilesIterator it(L("missing")); }, CANT_FIND_FOLDER_ERR,
                          L"FOLDER"),
              L"missing");
}

// ---------------------------------------------------------------------------------------
// Temporary names

// prefix, nine digits of seconds since 2001, up to three decimals (the g form drops
// trailing zeros), "-" and a repeat counter, then "." and the extension when asked for.
bool HasTemporaryForm(const tstring& name, const tstring& prefix, const tstring& extension)
{
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    size_t i = prefix.size();
    // Moves i past at most max digits and tells whether there were at least min.
    auto digits = [&](size_t min, size_t max) {
        size_t n = 0;
        while (i < name.size() && iswdigit(name[i]) && n < max)
            ++i, ++n;
        return n >= min;
    };
    if (!digits(9, 9))
        return false;
    // A dot starts the decimals only if a digit follows; otherwise it belongs to the extension. In
    // "layer781234567.5-2.tif" the steps take the nine digits, ".5" and "-2", and leave ".tif".
    if (i < name.size() && name[i] == L'.' && i + 1 < name.size() && iswdigit(name[i + 1])) {
        ++i;
        digits(1, 3);
    }
    if (i < name.size() && name[i] == L'-') {
        ++i;
        if (!digits(1, 10))
            return false;
    }
    // The whole rest has to match, so a fourth decimal or an unexpected extension fails.
    return name.substr(i) == (extension.empty() ? tstring() : L"." + extension);
}

TEST_F(TemporaryNames, FormOfTheName)
{
    FileLocation folder = L("");
    for (int i = 0; i < 50; ++i) {
        FileLocation a = FileLocation::CreateTemporaryFileLocation(&folder, L"", L"");
        FileLocation b = FileLocation::CreateTemporaryFileLocation(&folder, L"tif", L"layer");
        EXPECT_EQ(a.GetParent(), folder);
        // An empty prefix falls back to vxTmp.
        EXPECT_TRUE(HasTemporaryForm(a.GetName(true), L"vxTmp", L""))
            << VxCharConverter::TStringToString(a.GetName(true));
        EXPECT_TRUE(HasTemporaryForm(b.GetName(true), L"layer", L"tif"))
            << VxCharConverter::TStringToString(b.GetName(true));
        // Only a name is made; no file is created for it.
        EXPECT_FALSE(a.IsExisting());
    }
    // Tests the checker itself: ".dat" is left over after the decimals, and with no extension
    // asked for that must fail.
    EXPECT_FALSE(HasTemporaryForm(L"vxTmp781234567.123.dat", L"vxTmp", L""));
}

TEST_F(TemporaryNames, RepeatsWithinOneTimeTextAreNumbered)
{
    FileLocation folder = L("");
    std::vector<tstring> names;
    for (int i = 0; i < 2000; ++i)
        names.push_back(
            FileLocation::CreateTemporaryFileLocation(&folder, L"", L"run").GetName(true));
    // Within a run of one time text: no suffix, then -1, -2, ...
    size_t runs = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        // The prefix has no dash, so the first one found starts the counter.
        size_t dash = names[i].find(L'-');
        tstring base = names[i].substr(0, dash);
        if (dash == tstring::npos) {
            ++runs;
            continue;
        }
        // A numbered name needs one before it with the same time text, so the very first cannot
        // carry a suffix.
        ASSERT_GT(i, 0u);
        long n = std::stol(names[i].substr(dash + 1));
        tstring previous = names[i - 1];
        size_t previousDash = previous.find(L'-');
        EXPECT_EQ(previous.substr(0, previousDash), base);
        // A name without a suffix counts as 0, so the one after it must be -1, then -2.
        long previousN =
            previousDash == tstring::npos ? 0 : std::stol(previous.substr(previousDash + 1));
        EXPECT_EQ(n, previousN + 1);
    }
    // If each name had a time text of its own, runs would reach 2000 and the numbering would go
    // untested.
    EXPECT_LT(runs, names.size())
        << "2000 names within distinct milliseconds: no repeat was tested";
}

TEST_F(TemporaryNames, UniqueAcrossThreadsAndPrefixes)
{
    FileLocation folder = L("");
    const int threads = 8, perThread = 1500;
    // Sized before the threads start, so each one appends only to its own inner vector and no lock
    // is needed.
    std::vector<std::vector<tstring>> made(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Two prefixes taking turns: a name of one must not reset the other's counter.
            for (int i = 0; i < perThread; ++i)
                made[t].push_back(FileLocation::CreateTemporaryFileLocation(&folder, L"dat",
                                                                            (i % 2) ? L"a" : L"b")
                                      .GetFullName());
        });
    // All threads must have ended before their vectors are read.
    for (std::thread& w : workers)
        w.join();
    std::set<tstring> all;
    for (const auto& list : made)
        all.insert(list.begin(), list.end());
    // 8 times 1500 gives 12000 names; any duplicate would merge in the set and lower the count.
    EXPECT_EQ(all.size(), static_cast<size_t>(threads * perThread));
}

} // namespace
