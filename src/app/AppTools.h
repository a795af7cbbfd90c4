#pragma once
// The editing tools the application registers at start-up, in palette order, and the hook
// through which the tools layer makes them. The application decides which tools and in which
// order; the tools layer knows their classes.

#include <cstdint>
#include <functional>

struct AppToolEntry
{
    uint32_t id;
    // The tool manager makes the tool's properties panel.
    bool withPanel;
};

inline constexpr int kAppToolCount = 19;
extern const AppToolEntry g_appTools[kAppToolCount];

// Makes the tool of that id and registers it with the tool manager; false when the tools layer
// has no tool of that id. Empty until the tools layer's registration fills it.
using AppToolRegistrar = std::function<bool(const AppToolEntry& tool)>;
void SetAppToolRegistrar(AppToolRegistrar registrar);
const AppToolRegistrar& GetAppToolRegistrar();

// The program's registrar: makes every tool of the table and registers it with the tool manager.
bool MakeAppTool(const AppToolEntry& entry);
