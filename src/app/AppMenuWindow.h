#pragma once
// The small window that carries the menu bar while no document window is open, so the
// program's commands stay reachable. Closing it is quitting.

#include "ui/UIWindow.h"

class AppMenuWindow : public UIWindow
{
public:
    AppMenuWindow();
    void Create() override;
    // Asks the program to quit; the window itself stays until the quit goes through.
    bool OnWindowClose() override;
};
