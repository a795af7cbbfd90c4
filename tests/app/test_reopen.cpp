#include "AppTestSupport.h"

#include "app/UnsavedDocsList.h"

#include <fstream>

using namespace apptest;

namespace {

class ReopenTest : public RunningAppTest
{
protected:
    // A package as a crash leaves it: saved (unless never saved), with its auto-save backup.
    fs::path CrashedPackage(const fs::path& where, bool saved = true)
    {
        TElementLink<LenticularImage> link;
        LenticularImage* document = saved ? NewDocument(link, where) : NewDocument(link);
        fs::path package = fs::path(document->GetPackage().GetPosixPath());
        if (saved)
            ElementManager::GetInstance()->SaveElement(*document, false);
        ElementManager::GetInstance()->SaveElement(*document, true);
        const fs::path copy = m_root / "crash-copy";
        fs::copy(package, copy, fs::copy_options::recursive);
        link.UnLink();
        fs::remove_all(package);
        fs::rename(copy, package);
        return package;
    }

    void List(const std::vector<fs::path>& packages)
    {
        FileList list;
        for (const fs::path& p : packages)
            list.AddFile(FileLocation(p.wstring()));
        Preferences::GetInstance().SetFeatureValueT<FileList>(L"Pref_OpenDocuments", list);
    }

    size_t ListedCount()
    {
        auto* feature = Preferences::GetInstance().GetFileListFeature(L"Pref_OpenDocuments", false);
        return feature ? feature->m_data.GetNumOfFiles() : size_t(-1);
    }

    // Windows made for opened documents hold them as the document window will.
    void WindowsHoldTheirDocuments()
    {
        TesselWindowManager::ms_docWindowFactory = [this](VxDocument* document) -> DocWindow* {
            auto* image = dynamic_cast<LenticularImage*>(document);
            auto window = std::make_unique<StandInDocWindow>(image);
            window->m_link = ElementLink(image->GetPackage());
            window->m_link.Link(true);
            m_windows.push_back(std::move(window));
            return m_windows.back().get();
        };
    }
};

TEST_F(ReopenTest, NoListMeansAnEmptyOneAndNothingOffered)
{
    UnsavedDocsList list;
    list.Collect({});
    EXPECT_EQ(list.GetPackages().GetNumOfFiles(), 0u);
    EXPECT_EQ(ListedCount(), 0u) << "an empty list now exists";
}

TEST_F(ReopenTest, OffersOnlyBackedUpPackagesNoWindowShows)
{
    const fs::path a = CrashedPackage(m_root / "docs" / "A doc.ldoc");
    const fs::path shown = CrashedPackage(m_root / "docs" / "shown.ldoc");
    const fs::path u1 = CrashedPackage({}, false);
    const fs::path u2 = CrashedPackage({}, false);
    const fs::path noBackup = m_root / "docs" / "clean.ldoc";
    fs::create_directories(noBackup / "Contents");
    List({u1, a, noBackup, shown, u2});

    WindowsHoldTheirDocuments();
    m_dialogs->m_answers.push_back(YesNoCancelAnswer::No); // the saved copy, not the backup
    ASSERT_TRUE(m_app->OpenDocument(FileLocation(shown.wstring())));
    UnsavedDocsList list;
    list.Collect(m_app->GetDocumentWindows());
    ASSERT_EQ(list.GetPackages().GetNumOfFiles(), 3u);
    EXPECT_EQ(list.GetPackages().GetNthFile(0).GetPosixPath(), u1.string());
    EXPECT_EQ(list.GetPackages().GetNthFile(1).GetPosixPath(), a.string());
    EXPECT_EQ(list.GetPackages().GetNthFile(2).GetPosixPath(), u2.string());
    EXPECT_EQ(list.GetNames(), (std::vector<tstring>{L"Untitled-1", L"A doc.ldoc", L"Untitled-2"}));
    EXPECT_EQ(ListedCount(), 0u) << "what is not chosen now is not offered again";
}

TEST_F(ReopenTest, ChosenDocumentsOpenModifiedAndABrokenOneShowsItsError)
{
    const fs::path a = CrashedPackage(m_root / "docs" / "a.ldoc");
    const fs::path broken = m_root / "docs" / "broken.ldoc";
    fs::create_directories(broken / "Contents" / "Backup");
    std::ofstream(broken / "Contents" / "Backup" / "ElementBackup.xml") << "<not a document";
    const fs::path u = CrashedPackage({}, false);
    List({a, broken, u});

    WindowsHoldTheirDocuments();
    UnsavedDocsList list;
    list.Collect({});
    ASSERT_EQ(list.GetPackages().GetNumOfFiles(), 3u);
    EXPECT_EQ(list.Reopen({0, 1, 2}, *m_app->GetWindowManager()), 2);
    EXPECT_EQ(Calls("Exception").size(), 1u);
    ASSERT_EQ(m_windows.size(), 2u);
    for (auto& window : m_windows)
        EXPECT_TRUE(window->GetSavedDocument()->GetNeedsSave()) << "a backup is unsaved work";
    EXPECT_EQ(m_app->GetWindowManager()->GetActiveDocWindow(), m_windows.back().get());
    EXPECT_TRUE(Calls("YesNoCancel").empty()) << "backups open without a question";
}

} // namespace

namespace {

TEST_F(ReopenTest, AFailedPreferencesWriteIsToldOnce)
{
    std::ofstream(m_root / "not-a-folder") << "x";
    Preferences::GetInstance().m_fileLocation =
        FileLocation((m_root / "not-a-folder" / "prefs").wstring());
    EXPECT_FALSE(m_app->SavePreferences());
    EXPECT_FALSE(m_app->SavePreferences());
    EXPECT_EQ(Calls("OK").size(), 1u);
    Preferences::GetInstance().m_fileLocation = Preferences::GetDefaultLocation();
    EXPECT_TRUE(m_app->SavePreferences());
}

} // namespace
