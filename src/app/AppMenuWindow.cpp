/*
 * Sets up the window that carries the menu bar and turns its close box into a quit request.
 */
#include "app/AppMenuWindow.h"

#include "foundation/VxException.h"
#include "platform/widgets/VxApplication.h"
#include "platform/widgets/VxMenus.h"

AppMenuWindow::AppMenuWindow() : UIWindow(L"")
{
    m_windowClass = VxWidgets::kDocumentWindowClass;
    m_windowAttributes = VxWidgets::kWindowCloseBoxAttribute;
    // Beside the tool palette, which stands at the left edge.
    m_bounds = VxQDRect{60, 80, 100, 680};
}

void AppMenuWindow::Create()
{
    UIWindow::Create();
    SetWindowTitle(VxException::ms_appName);
    // Needs m_window, so the base Create has to run first.
    VxWidgets::AttachMenuBar(m_window);
}

bool AppMenuWindow::OnWindowClose()
{
    VxWidgets::DeliverAppleEvent(VxWidgets::kAEQuitApplication);
    // False keeps the window open.
    return false;
}
