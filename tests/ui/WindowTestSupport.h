#pragma once

// The fixture of tests that open windows: a window manager for the test's lifetime and a log
// that the test windows write to.

#include "TestWindows.h"
#include "UiTestSupport.h"

#include "ui/WindowManager.h"

namespace vxtest {

class WindowManagerFixture : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        m_manager = new WindowManager;
    }
    void TearDown() override
    {
        delete m_manager;
        UiTest::TearDown();
    }
    WindowManager* m_manager = nullptr;
    WindowLog m_log;
};

} // namespace vxtest
