#pragma once
// The document window's 3-D pane: the document as it looks through the lens (view mode: page,
// camera shifted for the shown view, handles, scroll bars) or as a model turned about the
// vertical axis with its shadow and floor grid. A double click on a 2D-to-3D layer opens it.

#include "ui/VxOpenGLPane.h"

class GraphicalObject;

// A pane that keeps the matrices its last frame drew the scene with.
class LastFrameMatrices
{
public:
    virtual ~LastFrameMatrices() = default;
    // False before the first frame.
    virtual bool GetLastFrame(double modelView[16], double projection[16],
                              long viewport[4]) const = 0;
};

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

    bool GetLastFrame(double modelView[16], double projection[16], long viewport[4]) const override;

private:
    double m_modelModeAngle = -20.0;
    double m_viewModeAngle = 0.0;
    // What the scene was drawn through, caught as the last frame began to draw it: the
    // decorations drawn after it leave other matrices behind.
    bool m_haveLastFrame = false;
    double m_lastModelView[16] = {};
    double m_lastProjection[16] = {};
    long m_lastViewport[4] = {};
};
