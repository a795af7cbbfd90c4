/*
 * Provides small document, tool and dialog windows that report to a WindowLog owned by the test.
 * Overrides count a call and, where needed, pass it on to the framework's class. Windows may share
 * one log, whose order list then shows how their events interleave. Destructors write to the log
 * too, so it has to outlive the windows, and it must not be null.
 */
#pragma once

// Small windows of each kind, built in code, that count what happens to them.

#include "ui/UIWindow.h"
#include "ui/WindowManager.h"

#include <map>
#include <string>
#include <vector>

namespace vxtest {

struct WindowLog
{
    int closes = 0;
    int deletions = 0;
    int bounds = 0;
    int resizes = 0;
    int edits = 0;
    int updates = 0;
    // Holds "bounds", "resize" and the "adjust:" entries in the order they happened, which the
    // counters alone cannot show.
    std::vector<std::string> order;
};

class TestDocWindow : public DocWindow
{
public:
    TestDocWindow(WindowLog* log, VxRect<int> bounds = VxRect<int>(100, 100, 500, 400))
        : DocWindow(L""), m_log(log)
    {
        // The order changes from left, top, right, bottom to top, left, bottom, right, and the
        // values are narrowed to 16 bits. The default becomes {100, 100, 400, 500}.
        m_bounds = VxQDRect{int16_t(bounds.top), int16_t(bounds.left), int16_t(bounds.bottom),
                            int16_t(bounds.right)};
    }
    ~TestDocWindow() override { ++m_log->deletions; }
    bool OnWindowClose() override
    {
        // Counts attempts to close; the base class decides the outcome, and deletions are counted
        // apart in the destructor.
        ++m_log->closes;
        return DocWindow::OnWindowClose();
    }
    void OnBoundsChanged(const VxRect<int>& r) override
    {
        ++m_log->bounds;
        // Logged before the base call, so whatever that call sets off comes later in the list.
        m_log->order.push_back("bounds");
        DocWindow::OnBoundsChanged(r);
    }
    void ResizeWindow() override
    {
        ++m_log->resizes;
        m_log->order.push_back("resize");
        DocWindow::ResizeWindow();
    }
    void OnEditTextChanged(VxWidgets::ControlRef) override { ++m_log->edits; }
    VxDocument* GetDocument() override { return m_document; }
    void SetDocument(VxDocument* document) override { m_document = document; }
    tstring GetWindowTitle() override { return m_titleText; }

    // Borrowed: the window stores the pointer and does not delete the document.
    VxDocument* m_document = nullptr;
    tstring m_titleText = L"Untitled";

private:
    WindowLog* m_log;
};

// Records, for every adjustment, whether a document window was active then.
class TestToolWindow : public ToolWindow
{
public:
    TestToolWindow(WindowLog* log, const tstring& title, VxRect<int> defaults,
                   uint16_t virtualKey = 0, bool resizable = false)
        : ToolWindow(L""), m_log(log), m_defaults(defaults), m_key(virtualKey)
    {
        m_title = title;
        if (resizable)
            m_windowAttributes |= VxWidgets::kWindowResizableAttribute;
        m_bounds = VxQDRect{int16_t(defaults.top), int16_t(defaults.left), int16_t(defaults.bottom),
                            int16_t(defaults.right)};
    }
    ~TestToolWindow() override { ++m_log->deletions; }
    bool CanBeVisible() override { return m_canBeVisible; }
    void UpdateToolWindowDisplay() override
    {
        ++m_log->updates;
        WindowManager* manager = WindowManager::GetInstance();
        // A missing manager is logged as "adjust:none", the same as having no active document
        // window.
        m_log->order.push_back(manager && manager->GetActiveDocWindow() ? "adjust:doc"
                                                                        : "adjust:none");
    }
    VxRect<int> GetDefaultBounds() override { return m_defaults; }
    uint16_t GetVirtualKey() override { return m_key; }

    // Public, so a test can change the answer of CanBeVisible while the window exists.
    bool m_canBeVisible = true;

private:
    WindowLog* m_log;
    VxRect<int> m_defaults;
    uint16_t m_key;
};

// A second class, so two tool windows of different classes can be registered.
class OtherToolWindow : public TestToolWindow
{
public:
    using TestToolWindow::TestToolWindow;
};

class TestDialog : public DialogWindow
{
public:
    explicit TestDialog(WindowLog* log) : DialogWindow(L""), m_log(log)
    {
        // Top, left, bottom, right: 300 wide and 120 high.
        m_bounds = VxQDRect{0, 0, 120, 300};
    }
    ~TestDialog() override { ++m_log->deletions; }

private:
    WindowLog* m_log;
};

} // namespace vxtest
