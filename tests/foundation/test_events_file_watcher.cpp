#include "EventsTestSupport.h"

#include "foundation/FileWatcher.h"
#include "foundation/VxCharConverter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace {

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vx-watch-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        m_path = pattern;
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteFile(const std::string& path, const std::string& content,
               int flags = O_WRONLY | O_CREAT | O_TRUNC)
{
    int fd = open(path.c_str(), flags, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
}

FileLocation Location(const std::string& path)
{
    return FileLocation(VxCharConverter::StringToTString(path.c_str()));
}

struct Reports
{
    std::map<tstring, int> byFile;
    int total = 0;
    bool ChangedCB(FileLocation& file)
    {
        ++byFile[file.GetFullName()];
        ++total;
        return true;
    }
};

class FileWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vxtest::EnsureCoreApplication();
        WriteFile(folder.Path("a.tif"), "first content");
        WriteFile(folder.Path("b.tif"), "other content");
        WriteFile(folder.Path("c.tif"), "not watched");
        files.AddFile(Location(folder.Path("a.tif")));
        files.AddFile(Location(folder.Path("b.tif")));
    }

    std::unique_ptr<FunctorFileWatcher> Watch(const FileList& list)
    {
        return std::make_unique<FunctorFileWatcher>(
            list, new FileChangedMethodFunctor<Reports>(&reports, &Reports::ChangedCB));
    }

    // The watch thread needs a moment before the first change can be seen.
    static void LetTheWatchStart()
    {
        vxtest::PumpUntil([] { return false; }, 0.1);
    }

    TempFolder folder;
    FileList files;
    Reports reports;
};

// A save in place and a save that replaces the file by a rename are each reported once, with
// the right file, and a file of the same folder that is not watched is not reported.
TEST_F(FileWatcherTest, SaveInPlaceAndReplaceByRenameAreReportedOnceEach)
{
    auto watcher = Watch(files);
    // A watcher without a callback receives the same reports and does nothing with them.
    auto silent = std::make_unique<FunctorFileWatcher>(files, nullptr);
    EXPECT_EQ(watcher->GetThreadCount(), 1u);
    LetTheWatchStart();

    auto start = std::chrono::steady_clock::now();
    WriteFile(folder.Path("a.tif"), " appended", O_WRONLY | O_APPEND);
    WriteFile(folder.Path("b.tif.saving"), "replacement");
    ASSERT_EQ(rename(folder.Path("b.tif.saving").c_str(), folder.Path("b.tif").c_str()), 0);
    WriteFile(folder.Path("c.tif"), "changed too");

    ASSERT_TRUE(vxtest::PumpUntil([&] { return reports.total >= 2; }));
    // The main thread waits a second before it reports.
    EXPECT_GE(vxtest::SecondsSince(start), 0.9);
    vxtest::PumpUntil([] { return false; }, 1.5);
    EXPECT_EQ(reports.total, 2);
    EXPECT_EQ(reports.byFile[Location(folder.Path("a.tif")).GetFullName()], 1);
    EXPECT_EQ(reports.byFile[Location(folder.Path("b.tif")).GetFullName()], 1);
}

TEST_F(FileWatcherTest, LaterSaveIsReportedAgainAndASameLengthRewriteCounts)
{
    auto watcher = Watch(files);
    LetTheWatchStart();
    WriteFile(folder.Path("a.tif"), " appended", O_WRONLY | O_APPEND);
    ASSERT_TRUE(vxtest::PumpUntil([&] { return reports.total == 1; }));
    vxtest::PumpUntil([] { return false; }, 1.1);

    // Same length, new content: an image saved again at the same size.
    WriteFile(folder.Path("a.tif"), "FIRST CONTENT appended");
    ASSERT_TRUE(vxtest::PumpUntil([&] { return reports.total == 2; }));
    EXPECT_EQ(reports.byFile[Location(folder.Path("a.tif")).GetFullName()], 2);
}

TEST_F(FileWatcherTest, DestroyedWatcherReportsNothingMore)
{
    auto watcher = Watch(files);
    LetTheWatchStart();
    WriteFile(folder.Path("a.tif"), " appended", O_WRONLY | O_APPEND);
    vxtest::PumpUntil([] { return false; }, 0.3); // reported by the thread, still in the delay
    watcher.reset();
    vxtest::PumpUntil([] { return false; }, 1.5);
    EXPECT_EQ(reports.total, 0);
}

TEST_F(FileWatcherTest, EmptyListStartsNoThread)
{
    FileList none;
    auto watcher = Watch(none);
    EXPECT_EQ(watcher->GetThreadCount(), 0u);
}

TEST_F(FileWatcherTest, FileInAMissingFolderIsNotWatchedAndStopsNothing)
{
    FileList list;
    list.AddFile(Location(folder.Path("missing/x.tif")));
    list.AddFile(Location(folder.Path("a.tif")));
    auto watcher = Watch(list);
    LetTheWatchStart();
    WriteFile(folder.Path("a.tif"), " appended", O_WRONLY | O_APPEND);
    ASSERT_TRUE(vxtest::PumpUntil([&] { return reports.total == 1; }));
    EXPECT_EQ(reports.byFile[Location(folder.Path("a.tif")).GetFullName()], 1);
}

} // namespace
