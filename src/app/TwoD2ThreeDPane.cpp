/*
 * Draws one layer in two ways, flat over a page or turned on its depth surfaces, and switches
 * between them. SetPaneMode is the way in: ApplyMode stores the mode and sets the context flags
 * and scroll bars, then SetDefaultRotation and DrawScene read that stored mode. The camera
 * distance and the coordinate base both come from the enclosing document, looked up afresh through
 * the content's containers at each call. GetContentCube supplies the box from which the placement
 * matrix takes its centre and the shadow its height.
 */
#include "app/TwoD2ThreeDPane.h"

#include "document/AntiProjection.h"
#include "document/GraphicalObject.h"
#include "document/LenticularImage.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "tools/ToolManager.h"
#include "tools/ToolPane.h"
#include "ui/UIWindow.h"

#include <algorithm>

TwoD2ThreeDPane::TwoD2ThreeDPane(int paneId, long hScrollId, long vScrollId, UIWindow* window)
    : VxOpenGLPane(paneId, window, int(hScrollId), int(vScrollId))
{
    // The layer is shown alone, not as one view of the document.
    m_curFrame = -1;
    m_glContext->SetModeBit(kFlagSeparation, true);
    // The mode has to be stored before SetDefaultRotation, which picks the angle from it.
    ApplyMode(kSeparationMode);
    SetDefaultRotation();
}

TwoD2ThreeDPane::~TwoD2ThreeDPane() = default;

// Any mode other than kSeparationMode gets the 3D flags and hidden scroll bars, while the turned
// view, shadow and grid appear for kDepthMode alone.
void TwoD2ThreeDPane::ApplyMode(int mode)
{
    m_paneMode = mode;
    const bool separation = mode == kSeparationMode;
    m_glContext->SetModeBit(ToolPane::kContextFlag3D, !separation);
    m_glContext->SetModeBit(kFlagSeparation, separation);
    m_glContext->SetModeBit(kFlagDepthSelection, !separation);
    if (m_window) {
        m_window->ShowWinControl(m_hScrollId, separation);
        m_window->ShowWinControl(m_vScrollId, separation);
    }
}

void TwoD2ThreeDPane::SetPaneMode(int mode)
{
    // Choosing the current mode again leaves the user's rotation as it is, since going on would
    // reset it.
    if (mode == m_paneMode)
        return;
    ApplyMode(mode);
    SetDefaultRotation();
    RefreshPane();
    if (m_window)
        m_window->RefreshWindow(false, nullptr);
}

void TwoD2ThreeDPane::SetDefaultRotation()
{
    VxOpenGLPane::SetDefaultRotation();
    SetCurYAngle(m_paneMode == kDepthMode ? kDepthModeAngle : 0.0);
}

LenticularImage* TwoD2ThreeDPane::GetEnclosingDocument() const
{
    // The walk starts at the content's container, so content that is itself a lenticular image
    // does not count as its own document.
    for (GraphicalObject* object = m_content ? m_content->GetContainer() : nullptr; object;
         object = object->GetContainer())
        if (auto* document = dynamic_cast<LenticularImage*>(object))
            return document;
    return nullptr;
}

double TwoD2ThreeDPane::GetCameraRadius()
{
    LenticularImage* document = GetEnclosingDocument();
    return document ? document->m_settings.GetViewingDistance() : kDefaultCameraRadius;
}

GraphicalObject* TwoD2ThreeDPane::GetCoordinateBase()
{
    return GetEnclosingDocument();
}

VxCube<double> TwoD2ThreeDPane::GetContentCube(int view)
{
    if (!m_content)
        return VxCube<double>();
    // The depth maps span [-1, 1] whatever depth the picture's own box has.
    VxCube<double> cube = m_content->GetRelativeCubeInSelfCoordinates(view);
    cube.back = -1.0;
    cube.front = 1.0;
    const VxMatrix4x4 location = m_content->GetLocationMatrix(view);
    VxCube<double> box;
    bool first = true;
    // All eight corners are transformed because a turn can make any of them the extreme one: with
    // x in [-2, 2], a quarter turn about y gives a box with x in [-1, 1] and z in [-2, 2].
    for (double x : {cube.left, cube.right})
        for (double y : {cube.top, cube.bottom})
            for (double z : {cube.back, cube.front}) {
                const VxPoint3d<double> p = location * VxPoint3d<double>(x, y, z);
                // The first corner seeds the box, so whatever a default VxCube holds cannot widen
                // it.
                if (first) {
                    box.left = box.right = p.x;
                    box.top = box.bottom = p.y;
                    box.back = box.front = p.z;
                    first = false;
                    continue;
                }
                box.left = std::min(box.left, p.x);
                box.right = std::max(box.right, p.x);
                box.top = std::min(box.top, p.y);
                box.bottom = std::max(box.bottom, p.y);
                box.back = std::min(box.back, p.z);
                box.front = std::max(box.front, p.z);
            }
    return box;
}

VxMatrix4x4 TwoD2ThreeDPane::GetContent2CoordinateBaseMatrix(int view)
{
    // However the layer is turned in the document, it is shown facing the viewer at the size
    // and place it has there.
    const VxMatrix4x4 m = VxOpenGLPane::GetContent2CoordinateBaseMatrix(view);
    return AntiProjectionCalculator::GetSclaeAndTranslationByCenter(
        m, GetContentCube(view).GetCenterPoint());
}

void TwoD2ThreeDPane::DrawScene()
{
    if (!m_content)
        return;
    // The depth tools pick their handles where this frame shows them.
    CatchFrame();
    const int view = int(m_curFrame);
    if (m_paneMode == kSeparationMode) {
        VxSharedOpenGLContext::GetInstance()->LoadBackgroundImage();
        DrawPage();
    }
    m_content->Draw(m_glContext, view);
    if (m_paneMode == kDepthMode) {
        const VxCube<double> cube = GetContentCube(view);
        // GetContentCube puts the smallest y in top and the largest in bottom, so this height is
        // never negative.
        m_content->DrawShadow(m_glContext, cube.bottom - cube.top, view, m_showRulers);
        DrawGrid();
    }
    ToolManager::GetInstance()->DrawCurTool(m_glContext);
}
