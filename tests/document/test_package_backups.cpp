#include "PackageTestSupport.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace packagetest;

namespace {

// Makes a folder tree take no changes, as read-only media would, until the end of its scope.
// Permissions stop an ordinary user; a privileged one, whom permissions do not stop, gets
// the immutable flag instead, where the file system has it.
class ReadOnlyTree
{
public:
    explicit ReadOnlyTree(const fs::path& root)
    {
        std::vector<fs::path> items{root};
        for (const auto& entry : fs::recursive_directory_iterator(root))
            items.push_back(entry.path());
        for (const fs::path& item : items) {
            if (!Lock(item)) {
                m_why = geteuid() == 0 ? "running as root, whom permissions do not stop, on a "
                                         "file system without the immutable flag"
                                       : "cannot take write permission away";
                return;
            }
            m_locked.push_back(item);
        }
    }
    ~ReadOnlyTree()
    {
        for (auto it = m_locked.rbegin(); it != m_locked.rend(); ++it)
            Unlock(*it);
    }
    ReadOnlyTree(const ReadOnlyTree&) = delete;
    ReadOnlyTree& operator=(const ReadOnlyTree&) = delete;

    // Empty when the tree is read-only, else why it could not be made so.
    const std::string& Why() const { return m_why; }

private:
    static bool SetImmutable(const fs::path& item, bool on)
    {
        const int fd = open(item.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        close(fd);
        return done;
    }
    static bool Lock(const fs::path& item)
    {
        if (geteuid() == 0)
            return SetImmutable(item, true);
        return chmod(item.c_str(), fs::is_directory(item) ? 0555 : 0444) == 0;
    }
    static void Unlock(const fs::path& item)
    {
        if (geteuid() == 0)
            SetImmutable(item, false);
        else
            chmod(item.c_str(), fs::is_directory(item) ? 0755 : 0644);
    }

    std::vector<fs::path> m_locked;
    std::string m_why;
};

class BackupTest : public PackageTest
{
protected:
    // A saved package holding "saved" whose backup holds "backup", as a crash leaves it.
    fs::path CrashedPackage(const char* name)
    {
        const fs::path package = m_root / name;
        {
            FileLocation location = Loc(package);
            ElementLink link(NewStandIn(L"saved", {"s0"}), &location);
            ElementManager::GetInstance()->SaveElement(*link.GetElement(), false);
            Doc(link)->m_text = L"backup";
            Doc(link)->m_parts = {"b0"};
            ElementManager::GetInstance()->SaveElement(*link.GetElement(), true);
            // Closing removes the backup; the crash would not have.
            fs::rename(package / "Contents/Backup", m_root / "kept");
        }
        fs::rename(m_root / "kept", package / "Contents/Backup");
        return package;
    }

    // What reopening the package would restore after a crash at this moment: a copy of it
    // as it lies on disk, opened from its backup without asking.
    std::wstring RestoredAfterACrash(const fs::path& package)
    {
        const fs::path copy = m_root / ("crash" + std::to_string(++m_crashes) + ".ldoc");
        fs::copy(package, copy, fs::copy_options::recursive);
        const bool hasBackup = fs::exists(copy / "Contents/Backup/ElementBackup.xml");
        ElementManager::GetInstance()->SetBackupXmlParams(true);
        ElementLink link(Loc(copy));
        try {
            link.Link(true);
        } catch (VxException& e) {
            ADD_FAILURE() << VxCharConverter::TStringToString(e.GetText());
        }
        ElementManager::GetInstance()->SetBackupXmlParams(false);
        if (!link)
            return L"<nothing>";
        if (!hasBackup)
            return L"<no backup> " + Doc(link)->m_text;
        return Doc(link)->m_text + L" " +
               VxCharConverter::StringToTString(Doc(link)->m_parts.at(0));
    }

    int m_crashes = 0;
};

TEST_F(BackupTest, ARestoredBackupStaysUntilTheNextBackupOrSaveReplacesIt)
{
    const fs::path package = CrashedPackage("doc.ldoc");
    m_ui->m_yesNoCancel = {YesNoCancelAnswer::Yes};
    ElementLink link(Loc(package));
    ASSERT_TRUE(static_cast<bool>(link));
    EXPECT_EQ(Doc(link)->m_text, L"backup");
    EXPECT_TRUE(link.GetElement()->GetNeedsSave());
    // A second crash before anything else holds the restored work loses none of it.
    EXPECT_EQ(RestoredAfterACrash(package), L"backup b0");

    Doc(link)->m_text = L"later";
    Doc(link)->m_parts = {"l0"};
    ElementManager::GetInstance()->SaveElement(*link.GetElement(), true);
    EXPECT_EQ(RestoredAfterACrash(package), L"later l0");

    ElementManager::GetInstance()->SaveElement(*link.GetElement(), false);
    EXPECT_FALSE(fs::exists(package / "Contents/Backup"));
    EXPECT_EQ(RestoredAfterACrash(package), L"<no backup> later");
}

TEST_F(BackupTest, AReadOnlyPackageWithABackupOpensReadOnlyAndSaysSo)
{
    struct Case
    {
        const char* what;
        YesNoCancelAnswer answer;
        const wchar_t* expectedText;
    } cases[] = {
        {"the backup", YesNoCancelAnswer::Yes, L"backup"},
        {"the last save", YesNoCancelAnswer::No, L"saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path package = CrashedPackage((std::string(c.what) + ".ldoc").c_str());
        const auto before = Snapshot(package);
        {
            ReadOnlyTree readOnly(package);
            if (!readOnly.Why().empty())
                GTEST_SKIP() << readOnly.Why();
            m_calls.clear();
            m_ui->m_yesNoCancel = {c.answer};
            ElementLink link(Loc(package));
            ASSERT_NO_THROW(link.Link(true));
            ASSERT_TRUE(static_cast<bool>(link));
            EXPECT_EQ(Doc(link)->m_text, c.expectedText);
            EXPECT_TRUE(ElementManager::GetInstance()->IsReadOnly(*link.GetElement()));
            ASSERT_EQ(m_calls.size(), 2u);
            EXPECT_EQ(m_calls[0].messageId, BACKUP_EXISTS_MESSAGE);
            EXPECT_EQ(m_calls[1].kind, "OK");
            EXPECT_NE(m_calls[1].lensName.find(L"read-only"), tstring::npos);

            // Opened once and counted: a second holder shares it and may let it go.
            {
                ElementLink again(Loc(package));
                ASSERT_NO_THROW(again.Link(true));
                EXPECT_EQ(again.GetElement(), link.GetElement());
            }
            EXPECT_EQ(ElementManager::GetInstance()->FindElement(Loc(package)),
                      link.GetElement());
            // An auto-save has nowhere to go and is no error.
            EXPECT_NO_THROW(ElementManager::GetInstance()->SaveElement(*link.GetElement(), true));
            EXPECT_NO_THROW(link.UnLink());
        }
        EXPECT_EQ(ElementManager::GetInstance()->FindElement(Loc(package)), nullptr);
        EXPECT_EQ(Snapshot(package), before);
    }
}

TEST_F(BackupTest, ABackupThatCannotBeRemovedLeavesNothingHalfOpen)
{
    const fs::path package = CrashedPackage("doc.ldoc");
    fs::create_directories(package / "Contents/Backup/stuck");
    WriteBytes(package / "Contents/Backup/stuck/file", "x");
    ReadOnlyTree stuck(package / "Contents/Backup/stuck");
    if (!stuck.Why().empty())
        GTEST_SKIP() << stuck.Why();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        m_ui->m_yesNoCancel = {YesNoCancelAnswer::No};
        ElementLink link(Loc(package));
        EXPECT_THROW(link.Link(true), VxException);
        EXPECT_EQ(link.GetElement(), nullptr);
        EXPECT_EQ(ElementManager::GetInstance()->FindElement(Loc(package)), nullptr);
    }
}

} // namespace
