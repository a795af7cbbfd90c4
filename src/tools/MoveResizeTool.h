#pragma once
// The document window's tool that moves the selected layers, resizes them and pushes them in
// depth by dragging handles drawn on the selection, or edits the selected key point of a
// translation or zoom effect the same way. Every change is one undoable step. Its properties
// panel shows the selection's position and scale and turns typed values into the same steps.

#include "foundation/VxMatrix4x4.h"
#include "tools/DocumentPaneTool.h"

#include <functional>
#include <memory>
#include <vector>

class GraphicalObject;
class GraphicalObjectChangeData;
class KeyPointPropertiesControlsPanel;
class LenticularImage;
class ToolPane;
class VxCubeSelection;
class VxDataHandle;
class VxSelectionOwner;

class MoveResizeTool : public DocumentPaneTool
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("mVrs");
    static constexpr uint32_t kIconID = 10000;
    // The controls sets of the panel.
    static constexpr int kPositionSet = 1;
    static constexpr int kScaleSet = 2;
    static constexpr int kBothSets = 3;

    MoveResizeTool();
    ~MoveResizeTool() override;

    bool CanBeActivated() override;
    void Activate() override;
    void Deactivate() override;
    bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) override;
    void NotifyChange() override {}
    void SetMouseCursor(const VxWidgets::Point& point) override;
    void Draw(VxOpenGLContext* context) override;
    void Regenerate() override;
    void UpdatePanel() override;
    std::shared_ptr<ControlsPanel> CreatePropertiesPanel(UIContainer* container,
                                                         const VxRect<long>& bounds,
                                                         int32_t controlId) override;
    virtual void InformSelectionOfChange(GraphicalObjectChangeData* change);

    bool IsEditingAllowed();
    // The 8-pixel square about the handle's projected centre (pane pixels, y down).
    bool IsPointInsideHandle(const VxPoint<double>& point, VxDataHandle* handle, int view);

    const std::vector<std::shared_ptr<VxDataHandle>>& GetHandles() const { return m_handles; }
    const std::shared_ptr<KeyPointPropertiesControlsPanel>& GetPanel() const { return m_panel; }

    // The depth layer's objects cannot be moved here; the depth layer tells which they are.
    static void SetDepthObjectTest(std::function<bool(const GraphicalObject*)> test);
    static bool IsDepthObject(const GraphicalObject* object);

private:
    // The position the panel shows: left, top and the z translation without the last rotation.
    VxPoint3d<double> PanelPosition(VxCubeSelection* selection);
    void SendSelectionNotice(void* sender, void* data);
    void Record(VxCubeSelection* selection, const VxMatrix4x4& before);

    std::shared_ptr<KeyPointPropertiesControlsPanel> m_panel;
    std::vector<std::shared_ptr<VxDataHandle>> m_handles;
};
