#pragma once
// The layering window's pane: one 2D-to-3D layer by itself, facing the viewer at the scale and
// camera distance of the document that holds it. Separation mode shows the flat picture over
// the page with the sub-layer outlines and scroll bars; depth mode shows the sub-layers on
// their depth surfaces, turned about the vertical axis, with shadow and floor grid.

#include "app/LastFrameMatrices.h"
#include "ui/VxOpenGLPane.h"

class LenticularImage;

class TwoD2ThreeDPane : public VxOpenGLPane, public LastFrameMatrices
{
public:
    static constexpr int kSeparationMode = 3;
    static constexpr int kDepthMode = 4;
    // Drawing-context flags the scene objects read: the flat separation view, and the one
    // that lets a selected sub-layer draw itself as selected in depth.
    static constexpr uint32_t kFlagSeparation = 16;
    static constexpr uint32_t kFlagDepthSelection = 32;
    static constexpr double kDepthModeAngle = -20.0;
    static constexpr double kDefaultCameraRadius = 50.0;

    TwoD2ThreeDPane(int paneId, long hScrollId, long vScrollId, UIWindow* window);
    ~TwoD2ThreeDPane() override;

    void SetPaneMode(int mode) override;
    void DrawScene() override;
    VxCube<double> GetContentCube(int view) override;
    GraphicalObject* GetCoordinateBase() override;
    VxMatrix4x4 GetContent2CoordinateBaseMatrix(int view) override;
    void SetDefaultRotation() override;
    double GetCameraRadius() override;

    // The nearest lenticular image among the content's containers; null when none.
    LenticularImage* GetEnclosingDocument() const;

private:
    // Flags and scroll bars of a mode, without redrawing.
    void ApplyMode(int mode);
};
