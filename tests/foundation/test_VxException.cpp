/*
 * Checks what an exception object carries from its construction through throw, catch and copy to
 * being shown. The brand names and the show function are static members of VxException, so tests
 * that change them save the old value and put it back for the tests that follow. Location strings
 * are checked both through MakeLocString and through the VX_LOC macro.
 */
#include "foundation/VxException.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads both brand parameters in one go by letting the exception's own parameter set expand a
// template. The bar keeps the two values apart, so swapped or missing names cannot pass.
tstring Brand(const VxException& e)
{
    return e.GetParams().Parse(L"#APPNAME|#COMPANYNAME");
}

TEST(VxExceptionTest, ConstructionCarriesIdSeverityLocationAndBrandParameters)
{
    const VxException plain(LOGICAL_ERROR, VxException::kNotShown, L"here");
    EXPECT_EQ(plain.GetMessageId(), LOGICAL_ERROR);
    EXPECT_EQ(plain.GetSeverity(), VxException::kNotShown);
    EXPECT_EQ(plain.GetLocation(), L"here");
    EXPECT_TRUE(plain.GetText().empty());
    EXPECT_EQ(Brand(plain), VxException::ms_appName + L"|" + VxException::ms_companyName);

    // The caller sets the brand names as well, to show that the exception's own values win over
    // them while an unrelated parameter such as FILE gets through.
    ParamParser params;
    params.AddVar(L"APPNAME", L"Caller's name");
    params.AddVar(L"COMPANYNAME", L"Caller's company");
    params.AddVar(L"FILE", L"/tmp/a.tif");
    const ErrorException error(L"loc", CANT_OPEN_FILE_ERR, params);
    EXPECT_EQ(error.GetMessageId(), CANT_OPEN_FILE_ERR);
    EXPECT_EQ(error.GetSeverity(), VxException::kError);
    EXPECT_EQ(Brand(error), VxException::ms_appName + L"|" + VxException::ms_companyName);
    EXPECT_EQ(error.GetParams().Parse(L"#FILE"), L"/tmp/a.tif");
    // The caller's set is copied, not changed.
    EXPECT_EQ(params.Parse(L"#APPNAME"), L"Caller's name");

    const ErrorException bare(L"loc", OUT_OF_MEM_ERR);
    EXPECT_EQ(bare.GetSeverity(), VxException::kError);
    EXPECT_EQ(Brand(bare), VxException::ms_appName + L"|" + VxException::ms_companyName);

    const WarningException warning(L"psd");
    EXPECT_EQ(warning.GetMessageId(), 0);
    EXPECT_EQ(warning.GetSeverity(), VxException::kWarning);
    EXPECT_EQ(warning.GetLocation(), L"psd");
}

TEST(VxExceptionTest, BrandParametersAreTakenWhenTheExceptionIsMade)
{
    // The static name is put back before the check. The exception can then report "Renamed" only
    // if it took the value when it was made.
    const tstring savedApp = VxException::ms_appName;
    VxException::ms_appName = L"Renamed";
    const VxException e(0, VxException::kError, L"");
    VxException::ms_appName = savedApp;
    EXPECT_EQ(e.GetParams().Parse(L"#APPNAME"), L"Renamed");
}

TEST(VxExceptionTest, ThrownErrorsKeepEverythingThroughCopies)
{
    ParamParser params;
    params.AddVar(L"FILE", L"a.tif");
    try {
        throw ErrorException(VX_LOC, CANT_FIND_FILE_ERR, params);
    } catch (VxException& caught) {
        // Caught by non-const reference, so the text is set on the thrown object itself and the
        // copy made next has to carry it.
        caught.SetText(L"ready text");
        VxException copy(caught);
        copy.GetParams().AddVar(L"FILE", L"changed");
        EXPECT_EQ(copy.GetMessageId(), CANT_FIND_FILE_ERR);
        EXPECT_EQ(copy.GetSeverity(), VxException::kError);
        EXPECT_EQ(copy.GetText(), L"ready text");
        EXPECT_EQ(copy.GetLocation(), caught.GetLocation());
        EXPECT_NE(caught.GetLocation().find(L"test_VxException.cpp"), tstring::npos);
        EXPECT_EQ(caught.GetParams().Parse(L"#FILE"), L"a.tif");
        // Leaves the test on success; control gets to FAIL below only when nothing was thrown.
        return;
    }
    FAIL() << "nothing caught";
}

TEST(VxExceptionTest, MakeLocStringNamesFileAndLine)
{
    EXPECT_EQ(MakeLocString("src/x.cpp", 42), L"\nFile: src/x.cpp\nLine: 42 ");
    EXPECT_EQ(MakeLocString("x", -7), L"\nFile: x\nLine: -7 ");
    // Each byte of the name is one character, even in a UTF-8 name.
    EXPECT_EQ(MakeLocString("\xC3\xA4", 1), L"\nFile: \u00c3\u00a4\nLine: 1 ");
    EXPECT_EQ(MakeLocString(nullptr, 1), L"\nFile: \nLine: 1 ");
    // The macro must stay on the line directly after this one, or the expected number is wrong.
    const int line = __LINE__ + 1;
    const tstring here = VX_LOC;
    EXPECT_NE(here.find(L"\nLine: " + std::to_wstring(line) + L" "), tstring::npos);
}

int s_shownCount = 0;
const VxException* s_shown = nullptr;

int RecordShow(VxException& e)
{
    ++s_shownCount;
    s_shown = &e;
    // A value other than the 0 expected without a function, so the result must have come from
    // here.
    return 17;
}

TEST(VxExceptionTest, ShowExceptionUsesTheInstalledFunctionOnly)
{
    // The checks below are EXPECTs, which carry on after a failure, so the restore at the end is
    // still reached.
    const VxException::ShowFunc saved = VxException::m_defaultShowFunc;
    VxException e(MISC_ERR, VxException::kError, L"");

    VxException::m_defaultShowFunc = nullptr;
    s_shownCount = 0;
    EXPECT_EQ(VxException::ShowException(e), 0);
    EXPECT_EQ(s_shownCount, 0);

    VxException::m_defaultShowFunc = &RecordShow;
    EXPECT_EQ(VxException::ShowException(e), 17);
    EXPECT_EQ(s_shownCount, 1);
    // Comparing addresses shows that the function got the caller's object and not a copy.
    EXPECT_EQ(s_shown, &e);
    VxException::m_defaultShowFunc = saved;
}

} // namespace
