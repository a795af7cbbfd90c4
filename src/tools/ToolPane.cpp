/*
 * Keeps the application's pane provider, looks panes up through it and supplies the default
 * pointer ray.
 */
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
    // The provider is tested because calling an empty std::function throws.
    return pane && s_provider ? s_provider(pane) : nullptr;
}

void ToolPane::PaneToRay(const VxPoint<long>& point, VxPoint3d<double>& nearPoint,
                         VxPoint3d<double>& farPoint)
{
    nearPoint = PaneToData(point);
    farPoint = VxPoint3d<double>(nearPoint.x, nearPoint.y, nearPoint.z - 1.0);
}
