// The dialog service: forwarding of the statics, the texts of the id forms, exception
// display and the installed object's lifetime. A scripted service stands in for the window
// framework's.

#include "foundation/UIServices.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One recorded dialog call. The last two fields keep their defaults except for the generic dialog.
struct Call
{
    std::string dialog;
    tstring message;
    tstring explanation;
    int buttonCount = 0;
    bool nullTitles = false;
};

// Records the calls it receives and gives scripted answers. The installed service is deleted by
// SetUIServices, so its end is reported through a flag that lives outside the object.
class ScriptedServices : public UIServices
{
public:
    explicit ScriptedServices(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~ScriptedServices() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }

    bool _OKCancelDlg(tstring message, tstring explanation) override
    {
        m_calls.push_back({"OKCancel", message, explanation});
        return m_okCancel;
    }
    bool _YesNoDlg(tstring message, tstring explanation) override
    {
        m_calls.push_back({"YesNo", message, explanation});
        return true;
    }
    YesNoCancelAnswer _YesNoCancelDlg(tstring message, tstring explanation) override
    {
        m_calls.push_back({"YesNoCancel", message, explanation});
        return m_yesNoCancel;
    }
    void _OKDlg(tstring message, tstring explanation) override
    {
        m_calls.push_back({"OK", message, explanation});
    }
    bool _FindFileOrFolderDlg(int, const ParamParser*, tstring* path, bool chooseFolder,
                              tstring*) override
    {
        // The dialog name tells the tests which way chooseFolder arrived. The path is written
        // without a null check, so callers must pass one.
        m_calls.push_back({chooseFolder ? "FindFolder" : "FindFile", L"", L""});
        *path = L"/chosen";
        return true;
    }
    FileLocation* _SaveFileDlg(tstring suggestedName, FileLocation*, int, const void*,
                               int* chosenType) override
    {
        // The suggested name is kept in the message field, as this dialog has no message of its
        // own.
        m_calls.push_back({"Save", suggestedName, L""});
        if (chosenType)
            *chosenType = 2;
        // Null is also the answer when no service is installed, so it is the chosen type of 2 that
        // shows the call came through.
        return nullptr;
    }
    int _GenericDlg(tstring message, tstring explanation, int buttonCount, tstring* button1,
                    tstring* button2, tstring* button3) override
    {
        m_calls.push_back(
            {"Generic", message, explanation, buttonCount, !button1 && !button2 && !button3});
        // The index of the last button counted from 0: 2 buttons give 1, 3 give 2. It differs from
        // the -1 given without a service.
        return buttonCount - 1;
    }

    std::vector<Call> m_calls;
    bool m_okCancel = true;
    YesNoCancelAnswer m_yesNoCancel = YesNoCancelAnswer::No;
    bool* m_destroyed;
};

class UIServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetUIServices returns the service now installed, which is the one just passed in, so the
        // downcast holds. The fixture keeps the pointer only to look at it and must not delete it.
        m_services =
            static_cast<ScriptedServices*>(UIServices::SetUIServices(new ScriptedServices));
    }
    // Deletes the service and leaves none installed, which the test without a service relies on.
    void TearDown() override { UIServices::SetUIServices(nullptr); }

    ScriptedServices* m_services = nullptr;
};

} // namespace

TEST_F(UIServicesTest, IdFormsBuildTheirTextsFromTheTables)
{
    ParamParser params;
    params.AddVar(L"FILE", L"/tmp/a.ldoc");
    // An explanation id of -1 stands for no explanation.
    EXPECT_TRUE(UIServices::OKCancelDlg(CANT_FIND_FILE_ERR, -1, &params, nullptr));
    ASSERT_EQ(m_services->m_calls.size(), 1u);
    EXPECT_EQ(m_services->m_calls[0].dialog, "OKCancel");
    // The expected text comes from the same tables, so a change of wording doesn't break the test.
    // The search below makes sure the parameter was really filled in.
    EXPECT_EQ(m_services->m_calls[0].message, msgAndParams2tstring(CANT_FIND_FILE_ERR, &params));
    EXPECT_NE(m_services->m_calls[0].message.find(L"/tmp/a.ldoc"), tstring::npos);
    // No explanation: a single blank.
    EXPECT_EQ(m_services->m_calls[0].explanation, L" ");

    // The parameters belong to the message; the explanation has its own, null here, and is
    // expected to be built without FILE.
    UIServices::OKDlg(CANT_FIND_FILE_ERR, CONTACT_VENDOR_MSG, &params, nullptr);
    EXPECT_EQ(m_services->m_calls[1].dialog, "OK");
    EXPECT_EQ(m_services->m_calls[1].explanation,
              msgAndParams2tstring(CONTACT_VENDOR_MSG, nullptr));
}

TEST_F(UIServicesTest, StaticsForwardTheAnswers)
{
    m_services->m_yesNoCancel = YesNoCancelAnswer::Cancel;
    EXPECT_EQ(UIServices::YesNoCancelDlg(MSG_YES, -1, nullptr, nullptr), YesNoCancelAnswer::Cancel);
    m_services->m_okCancel = false;
    EXPECT_FALSE(UIServices::OKCancelDlg(MSG_YES, -1, nullptr, nullptr));

    // The path goes in and out: the service replaces the start value.
    tstring path = L"/start";
    EXPECT_TRUE(UIServices::FindFileOrFolderDlg(CANT_FIND_FILE_ERR, nullptr, &path, true, nullptr));
    EXPECT_EQ(path, L"/chosen");
    EXPECT_EQ(m_services->m_calls.back().dialog, "FindFolder");

    int chosen = 0;
    EXPECT_EQ(UIServices::SaveFileDlg(L"name.ldoc", nullptr, 1, nullptr, &chosen), nullptr);
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(m_services->m_calls.back().message, L"name.ldoc");

    // Two buttons without titles reach the implementation as such; it picks the defaults.
    EXPECT_EQ(UIServices::GenericDlg(L"message", L"explanation", 2, nullptr, nullptr, nullptr), 1);
    EXPECT_TRUE(m_services->m_calls.back().nullTitles);
    EXPECT_EQ(m_services->m_calls.back().buttonCount, 2);
    // The id form builds its message from the tables and then reaches the same generic dialog; 3
    // buttons give 2.
    EXPECT_EQ(UIServices::GenericDlg(MSG_YES, -1, 3, nullptr, nullptr, nullptr, nullptr, nullptr),
              2);
    EXPECT_EQ(m_services->m_calls.back().message, msgAndParams2tstring(MSG_YES, nullptr));

    // The answers of a yes-no-cancel question are the same numbers for every caller.
    EXPECT_EQ(static_cast<int>(YesNoCancelAnswer::Yes), 0);
    EXPECT_EQ(static_cast<int>(YesNoCancelAnswer::Cancel), 1);
    EXPECT_EQ(static_cast<int>(YesNoCancelAnswer::No), 2);
}

TEST_F(UIServicesTest, ExceptionsAreShownByTheirSeverity)
{
    ParamParser params;
    params.AddVar(L"FILE", L"x");
    ErrorException error(VX_LOC, CANT_FIND_FILE_ERR, params);
    WarningException warning(VX_LOC);
    // This exception gets its text directly instead of an id, and the dialog must show that text
    // unchanged.
    warning.SetText(L"ready text");

    EXPECT_EQ(UIServices::ShowException(error), 0);
    EXPECT_EQ(UIServices::ShowException(warning), 0);
    ASSERT_EQ(m_services->m_calls.size(), 2u);
    // Both go through the same one-button dialog with the same explanation.
    for (const Call& call : m_services->m_calls) {
        EXPECT_EQ(call.dialog, "OK");
        EXPECT_EQ(call.explanation, msgAndParams2tstring(CONTACT_VENDOR_MSG, nullptr));
    }
    EXPECT_EQ(m_services->m_calls[0].message,
              msgAndParams2tstring(CANT_FIND_FILE_ERR, &error.GetParams()));
    EXPECT_EQ(m_services->m_calls[1].message, L"ready text");

    // With this severity no dialog is opened: the call count stays at 2, though the return value
    // is still 0.
    VxException silent(CANT_FIND_FILE_ERR, VxException::kNotShown, L"");
    EXPECT_EQ(UIServices::ShowException(silent), 0);
    EXPECT_EQ(m_services->m_calls.size(), 2u);
}

TEST(UIServices, InstallingAnotherServiceDeletesThePrevious)
{
    bool firstDestroyed = false;
    bool secondDestroyed = false;
    auto* first = new ScriptedServices(&firstDestroyed);
    EXPECT_EQ(UIServices::SetUIServices(first), first);
    // Deleting the old service without comparing the pointers would destroy the very object being
    // installed.
    EXPECT_EQ(UIServices::SetUIServices(first), first); // the same one again: kept
    EXPECT_FALSE(firstDestroyed);
    UIServices::SetUIServices(new ScriptedServices(&secondDestroyed));
    EXPECT_TRUE(firstDestroyed);
    EXPECT_FALSE(secondDestroyed);
    // Null installs nothing but still deletes the current service, so no service is left for later
    // tests.
    UIServices::SetUIServices(nullptr);
    EXPECT_TRUE(secondDestroyed);
}

TEST(UIServices, WithoutAServiceQuestionsAreCancelled)
{
    // Everything below depends on this, so the test stops here if an earlier one left a service
    // installed.
    ASSERT_EQ(UIServices::GetUIServices(), nullptr);
    tstring path = L"/start";
    EXPECT_FALSE(UIServices::OKCancelDlg(MSG_YES, -1, nullptr, nullptr));
    EXPECT_EQ(UIServices::YesNoCancelDlg(MSG_YES, -1, nullptr, nullptr), YesNoCancelAnswer::Cancel);
    EXPECT_FALSE(UIServices::FindFileOrFolderDlg(MSG_YES, nullptr, &path, false, nullptr));
    // No dialog ran, so the caller's path must keep its value.
    EXPECT_EQ(path, L"/start");
    EXPECT_EQ(UIServices::SaveFileDlg(L"x", nullptr, 0, nullptr, nullptr), nullptr);
    // Lies outside the button indexes, which start at 0, so no answer can't be taken for the first
    // button.
    EXPECT_EQ(UIServices::GenericDlg(L"m", L"e", 2, nullptr, nullptr, nullptr), -1);
    ErrorException error(VX_LOC, CANT_FIND_FILE_ERR);
    EXPECT_EQ(UIServices::ShowException(error), 0); // goes to standard error
}
