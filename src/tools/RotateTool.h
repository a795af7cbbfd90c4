#pragma once
// The document window's tool that turns the selected layers, or the selected key point of a
// rotation effect, about X, Y or Z: by dragging one of the invisible squares on the
// selection's bounds, by the panel's degrees slider or by typing degrees. Every finished
// rotation is one undoable step.

#include "foundation/VxMatrix4x4.h"
#include "tools/RotateHandles.h"
#include "tools/DocumentPaneTool.h"

#include <memory>
#include <vector>

class LenticularImage;
class RotatePropertiesControlsPanel;
class ToolPane;
class VxCubeSelection;
class VxSelectionOwner;

class RotateTool : public DocumentPaneTool
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("lRot");
    static constexpr uint32_t kIconID = 10010;
    static constexpr int kArrowCursor = 0;

    RotateTool();
    ~RotateTool() override;

    bool CanBeActivated() override;
    void Activate() override;
    void Deactivate() override;
    bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) override;
    // A step of the panel's slider.
    void NotifyChange() override;
    void SetMouseCursor(const VxWidgets::Point& point) override;
    void Draw(VxOpenGLContext* context) override;
    void Regenerate() override;
    void UpdatePanel() override;
    std::shared_ptr<ControlsPanel> CreatePropertiesPanel(UIContainer* container,
                                                         const VxRect<long>& bounds,
                                                         int32_t controlId) override;

    // A degree field was edited.
    virtual void InformSelectionOfChange(const VxPoint3d<double>& oldRad,
                                         const VxPoint3d<double>& newRad);
    virtual void UpdateCurrentRotationAxis();
    virtual void StartSliding();
    virtual void EndSliding();
    virtual VxPoint3d<double> GetLastRotationValuesRad();
    virtual void SetLastRotationValuesRad(const VxPoint3d<double>& rad);
    void AskRedraw();
    VxMatrix4x4 Posture2Matrix(const VxPoint3d<double>& rad);

    // The cursor over a rotate handle at a pane point (y down), given the selection's screen
    // rectangle: a resource cursor id, or -1 when the point is not on that handle.
    int IsPointInsideHandle(const VxPoint<double>& point, RotateHandle* handle, int view,
                            const VxRect<double>& screen);
    // The rotation axis line in model mode.
    void DisplayAxis(VxOpenGLContext* context, VxAxis axis);
    // The end points DisplayAxis draws for an axis, in the owner's coordinates.
    bool AxisLine(VxAxis axis, VxPoint3d<double>& from, VxPoint3d<double>& to);

    const std::vector<std::shared_ptr<VxDataHandle>>& GetHandles() const { return m_handles; }
    const std::shared_ptr<RotatePropertiesControlsPanel>& GetPanel() const { return m_panel; }
    const VxMatrix4x4& GetPostureMatrix() const { return m_postureMatrix; }

private:
    VxAxis CurrentAxis() const;
    void StopBlink();
    void Notify(void* sender, void* data, int subType);
    void Record(const VxPoint3d<double>& oldRad, const VxPoint3d<double>& newRad);

    VxPoint3d<double> m_lastRotationRad;
    VxMatrix4x4 m_postureMatrix;
    std::shared_ptr<RotatePropertiesControlsPanel> m_panel;
    std::vector<std::shared_ptr<VxDataHandle>> m_handles;
};
