#include "tools/ToolPane.h"

namespace {

ToolPaneProvider s_provider;

} // namespace

void SetToolPaneProvider(ToolPaneProvider provider)
{
    s_provider = std::move(provider);
}

ToolPane* GetToolPane(VxPane* pane)
{
    return pane && s_provider ? s_provider(pane) : nullptr;
}
