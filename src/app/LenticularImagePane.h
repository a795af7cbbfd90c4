#pragma once
// The document window's 3-D pane: the document as it looks through the lens (view mode: page,
// camera shifted for the shown view, handles, scroll bars) or as a model turned about the
// vertical axis with its shadow and floor grid. A double click on a 2D-to-3D layer opens it.

#include "app/LastFrameMatrices.h"
#include "ui/VxOpenGLPane.h"

class GraphicalObject;

class LenticularImagePane : public VxOpenGLPane, public LastFrameMatrices
{
public:
    static constexpr uint32_t kCmdEditObject = VxEvents::FourCharCode("edOj");

    LenticularImagePane(int paneId, long hScrollId, long vScrollId, UIWindow* window);

    void SetContent(GraphicalObject* content) override;
    void SetPaneMode(int mode) override;
    VxEvents::OSStatus HandleMouseEvents(VxEvents::CallRef callRef,
                                         const VxEvents::EventRef& event) override;
    void DrawScene() override;
    void SetDefaultRotation() override;
    double GetCameraRadius() override;
    double GetCameraMovement() override;
    bool GotoFrame(long view) override;

    // The 2D-to-3D object the ids name, in order: the first id whose object is one or lies
    // inside one. Null when none does.
    static GraphicalObject* Find2DTo3DObject(const std::vector<unsigned long>& ids);

private:
    double m_modelModeAngle = -20.0;
    double m_viewModeAngle = 0.0;
};
