// The file operations that ask the user: replacing a file, and finding a moved one. A
// scripted service answers in place of the window framework.

#include "FilesTestSupport.h"

#include "foundation/FileList.h"
#include "foundation/UIServices.h"

#include <gtest/gtest.h>

namespace {

using vxtest::T;

// A scripted UI service records what the file code asks and gives back a preset reply, so a test
// can check the question as well as the outcome. The fixture installs a new one before each test.
// A test sets the reply first, runs the file operation, then reads the records: m_ok decides the
// replace question, m_answer the find dialog.
class AnsweringServices : public UIServices
{
public:
    bool _OKCancelDlg(tstring message, tstring) override
    {
        m_questions.push_back(message);
        return m_ok;
    }
    bool _YesNoDlg(tstring, tstring) override { return false; }
    YesNoCancelAnswer _YesNoCancelDlg(tstring, tstring) override
    {
        return YesNoCancelAnswer::Cancel;
    }
    void _OKDlg(tstring, tstring) override {}
    bool _FindFileOrFolderDlg(int promptId, const ParamParser* params, tstring* path,
                              bool chooseFolder, tstring*) override
    {
        m_prompts.push_back(promptId);
        // The start folder arrives in *path, so it has to be recorded before the answer overwrites
        // it.
        m_startedAt.push_back(*path);
        m_fileName = params->Parse(L"#FILENAME");
        m_fileDir = params->Parse(L"#FILEDIR");
        m_choseFolder = chooseFolder;
        // An empty answer plays the user cancelling: the result is false and *path keeps its start
        // value.
        if (m_answer.empty())
            return false;
        *path = m_answer;
        return true;
    }
    FileLocation* _SaveFileDlg(tstring, FileLocation*, int, const void*, int*) override
    {
        return nullptr;
    }
    int _GenericDlg(tstring, tstring, int, tstring*, tstring*, tstring*) override { return -1; }

    bool m_ok = false;
    std::vector<tstring> m_questions;
    tstring m_answer;
    std::vector<int> m_prompts;
    std::vector<tstring> m_startedAt;
    tstring m_fileName, m_fileDir;
    bool m_choseFolder = false;
};

class FileDialogs : public vxtest::FilesTest
{
protected:
    void SetUp() override
    {
        vxtest::FilesTest::SetUp();
        // Made anew for each test, so the counts of questions and prompts start at zero.
        m_ui = new AnsweringServices;
        UIServices::SetUIServices(m_ui);
    }
    void TearDown() override
    {
        // Uninstalled first, so the base tear-down and later tests no longer reach this service.
        UIServices::SetUIServices(nullptr);
        vxtest::FilesTest::TearDown();
    }
    AnsweringServices* m_ui = nullptr;
};

TEST_F(FileDialogs, ReplacingAFileAsksFirst)
{
    WriteText(P("doc.txt"), "old");
    m_ui->m_ok = false;
    EXPECT_FALSE(L("doc.txt").CreateFile(0, true, 0));
    // The refusal has to come before the file is opened for writing, or the old text would be
    // lost.
    EXPECT_EQ(ReadText(P("doc.txt")), "old");
    ASSERT_EQ(m_ui->m_questions.size(), 1u);

    m_ui->m_ok = true;
    EXPECT_TRUE(L("doc.txt").CreateFile(0, true, 0));
    EXPECT_EQ(ReadText(P("doc.txt")), "");

    // Nothing to replace, or nowhere to create: no question.
    EXPECT_TRUE(L("new.txt").CreateFile(0, true, 0));
    EXPECT_FALSE(L("missing/new.txt").CreateFile(0, true, 0));
    // Still 2, one refused and one accepted question; neither call above added to it.
    EXPECT_EQ(m_ui->m_questions.size(), 2u);
}

TEST_F(FileDialogs, ChosenFolderJoinsTheSearchFolders)
{
    MakeDir(P("doc"));
    MakeDir(P("moved"));
    WriteText(P("moved/a.tif"), "a");
    WriteText(P("moved/b.tif"), "b");
    FileSearchInfo criteria(FileSearchInfo::kAskForFolder);
    criteria.AddSearchFolder(T(P("doc")));

    // Cancelled: nothing changes.
    FileLocation a;
    EXPECT_FALSE(a.FindStoredName(L"a.tif", criteria));
    // Even after a failure the location holds the stored name, not an empty path.
    EXPECT_EQ(a.GetFullName(), L"a.tif");
    EXPECT_EQ(criteria.GetSearchFolders().size(), 1u);
    ASSERT_EQ(m_ui->m_prompts.size(), 1u);
    EXPECT_EQ(m_ui->m_prompts[0], FIND_DIR_FOR_FILE_MSG);
    EXPECT_TRUE(m_ui->m_choseFolder);
    EXPECT_EQ(m_ui->m_fileName, L"a.tif");
    EXPECT_EQ(m_ui->m_fileDir, T(P("doc"))); // a bare name starts at the first search folder
    EXPECT_EQ(m_ui->m_startedAt[0], T(P("doc")));

    // The answer ends in a separator, yet the folder must be listed without it, as the check of
    // entry 1 shows.
    m_ui->m_answer = T(P("moved") + "/");
    EXPECT_TRUE(a.FindStoredName(L"a.tif", criteria));
    EXPECT_EQ(a, L("moved/a.tif"));
    ASSERT_EQ(criteria.GetSearchFolders().size(), 2u);
    EXPECT_EQ(criteria.GetSearchFolders()[1], T(P("moved")));

    // The next file of the same document is found there without asking again.
    FileLocation b;
    EXPECT_TRUE(b.FindStoredName(L"b.tif", criteria));
    EXPECT_EQ(b, L("moved/b.tif"));
    // Two prompts in all: the cancelled one and the answered one.
    EXPECT_EQ(m_ui->m_prompts.size(), 2u);

    // A folder that does not hold the file is no success.
    FileLocation c;
    // The scripted answer still names the moved folder, which is already listed, so it must not be
    // added a second time.
    EXPECT_FALSE(c.FindStoredName(L"c.tif", criteria));
    EXPECT_EQ(criteria.GetSearchFolders().size(), 2u);
}

TEST_F(FileDialogs, ChosenFileIsTakenWithItsFolder)
{
    MakeDir(P("renamed"));
    WriteText(P("renamed/new-name.tif"), "x");
    FileSearchInfo criteria(FileSearchInfo::kAskForFile);
    m_ui->m_answer = T(P("renamed/new-name.tif"));
    FileLocation loc = L("old/old-name.tif");
    EXPECT_TRUE(loc.SearchForFile(criteria));
    EXPECT_EQ(m_ui->m_prompts.at(0), FIND_FILE_MSG);
    EXPECT_FALSE(m_ui->m_choseFolder);
    EXPECT_EQ(m_ui->m_startedAt[0], T(P("old")));
    // The chosen file has another name than the one sought, and the location takes over both its
    // folder and its name.
    EXPECT_EQ(loc, L("renamed/new-name.tif"));
    EXPECT_EQ(criteria.GetSearchFolders(), std::vector<tstring>{T(P("renamed"))});
}

} // namespace
