/*
 * Draws a lenticular document at one view, m_curFrame, and reacts to clicks on it. The pane mode
 * steers most of it: SetPaneMode sets the context's view-mode bit and the scroll bars, the camera
 * methods pick the sideways shift and the start angle, and DrawScene decides what surrounds the
 * content. A double click runs the drawing once more for picking. The ids found lead from the
 * object hit up through its containers to the layer, which becomes the selection before the edit
 * command goes to the window.
 */
#include "app/LenticularImagePane.h"

#include "depth/DepthObject.h"
#include "document/GraphicalObject.h"
#include "document/LenticularImage.h"
#include "document/VxLayer.h"
#include "document/VxSelection.h"
#include "foundation/CallbackFunctors.h"
#include "platform/events/VxCommand.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "tools/ToolManager.h"
#include "tools/ToolPane.h"
#include "ui/UIWindow.h"

#include <algorithm>
#include <limits>

using namespace VxEvents;
using namespace VxWidgets;

namespace {

bool Is2DTo3D(GraphicalObject* object)
{
    // A cast across to another base: the object counts when its class also derives from
    // DepthObjectOwner. A null object gives false.
    return dynamic_cast<DepthObjectOwner*>(object) != nullptr;
}

} // namespace

LenticularImagePane::LenticularImagePane(int paneId, long hScrollId, long vScrollId,
                                         UIWindow* window)
    : VxOpenGLPane(paneId, window, int(hScrollId), int(vScrollId))
{
    m_rotationMatrix.Reset();
    SetCurYAngle(0.0);
    m_glContext->SetModeBit(ToolPane::kContextFlag3D, true);
    m_glContext->SetModeBit(ToolPane::kContextFlagViewMode, true);
    m_paneMode = ToolPane::kViewMode;
}

void LenticularImagePane::SetContent(GraphicalObject* content)
{
    VxOpenGLPane::SetContent(content);
    auto* document = dynamic_cast<LenticularImage*>(content);
    // Starts at the middle view, counted from 0: 25 views give (25 - 1) / 2 = 12. Content that is
    // no lenticular image starts at 0.
    m_curFrame = document ? (document->GetNumberOfViews() - 1) / 2 : 0;
}

void LenticularImagePane::SetPaneMode(int mode)
{
    VxOpenGLPane::SetPaneMode(mode);
    // Selection handles draw only in view mode.
    m_glContext->SetModeBit(ToolPane::kContextFlagViewMode, mode == ToolPane::kViewMode);
    if (m_window) {
        m_window->ShowWinControl(m_hScrollId, mode == ToolPane::kViewMode);
        m_window->ShowWinControl(m_vScrollId, mode == ToolPane::kViewMode);
    }
}

double LenticularImagePane::GetCameraRadius()
{
    if (auto* document = dynamic_cast<LenticularImage*>(m_content))
        return document->m_settings.GetViewingDistance();
    // The distance used when the content has no lens settings to ask, or when there is no content.
    return 50.0;
}

double LenticularImagePane::GetCameraMovement()
{
    auto* document = dynamic_cast<LenticularImage*>(m_content);
    if (m_paneMode == ToolPane::kViewMode && document)
        return document->GetCameraMovementForView(int(m_curFrame));
    // Without the per-view shift the model stays put while the views change; the shift belongs to
    // view mode.
    return 0.0;
}

void LenticularImagePane::SetDefaultRotation()
{
    VxOpenGLPane::SetDefaultRotation();
    // View mode starts at 0.0 and model mode at -20.0, the values of the two members; another mode
    // keeps 0.0.
    double angle = 0.0;
    if (m_paneMode == ToolPane::kViewMode)
        angle = m_viewModeAngle;
    else if (m_paneMode == ToolPane::kModelMode)
        angle = m_modelModeAngle;
    SetCurYAngle(angle);
}

bool LenticularImagePane::GotoFrame(long view)
{
    VxOpenGLPane::GotoFrame(view);
    // The selection is framed at the view shown, whichever tool is active.
    auto* owner = dynamic_cast<VxSelectionOwner*>(m_content);
    VxCubeSelection* selection = owner ? owner->GetSelection() : nullptr;
    // A negative working view is left as it is, and an equal one needs no work, so Regenerate runs
    // when the frame really moves to another view.
    if (selection && selection->m_workingView >= 0 && selection->m_workingView != view) {
        selection->m_workingView = int32_t(view);
        selection->Regenerate(true);
    }
    ToolManager::GetInstance()->RegenerateCurTool();
    return true;
}

void LenticularImagePane::DrawScene()
{
    if (!m_content)
        return;
    // Picking may run this same drawing in selection mode, so the mode is asked here and tested
    // before the rulers are drawn.
    GLint renderMode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &renderMode);
    CatchFrame();
    const int view = int(m_curFrame);
    if (m_paneMode == ToolPane::kViewMode) {
        VxSharedOpenGLContext::GetInstance()->LoadBackgroundImage();
        DrawPage();
        m_content->Draw(m_glContext, view);
    } else if (m_paneMode == ToolPane::kModelMode) {
        m_content->Draw(m_glContext, view);
        const VxCube<double> cube = GetContentCube(view);
        m_content->DrawShadow(m_glContext, cube.bottom - cube.top, view, m_showRulers);
        DrawGrid();
    } else {
        m_content->Draw(m_glContext, view);
    }
    if (auto* owner = dynamic_cast<VxSelectionOwner*>(m_content)) {
        VxCubeSelection* selection = owner->GetSelection();
        if (selection && selection->GetNumberOfGraphicalObjects() > 0) {
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            // The selection keeps its shape in its own level's coordinates, and this matrix brings
            // it to those of the content. glMultMatrixd reads its 16 values column by column,
            // hence the transpose. Push and pop keep the change from reaching the tool drawn
            // below.
            VxMatrix4x4 m = GraphicalObject::GetMatrixBetweenLevels(m_content, selection, view);
            m.Transpose();
            glMultMatrixd(m.Data());
            selection->Draw(m_glContext, view);
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
        }
    }
    ToolManager::GetInstance()->DrawCurTool(m_glContext);
    // Over everything else, along the pane's edges; picking has nothing to find in them.
    if (m_showRulers && m_paneMode == ToolPane::kViewMode && renderMode == GL_RENDER)
        DrawRulers();
}

GraphicalObject* LenticularImagePane::Find2DTo3DObject(const std::vector<unsigned long>& ids)
{
    for (unsigned long id : ids) {
        // Id 0 names no object here, and an id above 2147483647 would not survive the cast to
        // int32_t.
        if (id == 0 || id > uint32_t(std::numeric_limits<int32_t>::max()))
            continue;
        // Climbs from the object hit to its outermost container, so a hit on a part inside a
        // 2D-to-3D object finds that object.
        for (GraphicalObject* object = GraphicalObject::GetGraphicalObjectByID(int32_t(id)); object;
             object = object->GetContainer())
            if (Is2DTo3D(object))
                return object;
    }
    return nullptr;
}

OSStatus LenticularImagePane::HandleMouseEvents(CallRef callRef, const EventRef& event)
{
    Point global, local;
    uint32_t clicks = 0;
    // Without a window or an event clicks stays 0, and the test below hands over to the base class
    // before local is read.
    if (m_window && event)
        m_window->GetMouseEventData(event, &global, &local, nullptr, &clicks, false, false);
    auto* document = dynamic_cast<LenticularImage*>(m_content);
    if (clicks <= 1 || !document)
        return VxOpenGLPane::HandleMouseEvents(callRef, event);

    m_glContext->SetCurrent();
    // Window y grows downwards and the picking point's y upwards from the pane's bottom: with the
    // bottom at 400, a click at y 390 becomes 10.
    const VxPoint<long> at(local.x - m_paneRect.left, m_paneRect.bottom - local.y);
    m_glContext->StartPicking(at, VxSize<double>(1.0, 1.0));
    std::vector<unsigned long> ids;
    try {
        DrawData();
    } catch (...) {
        // Leave selection mode, so the next frame draws again.
        m_glContext->EndPickingBasic(ids);
        throw;
    }
    PickingValueMethodFunctor<VxOpenGLPane> value(this, &VxOpenGLPane::PickingValuCB);
    m_glContext->EndPickingMultiple(ids, &value);

    GraphicalObject* layered = Find2DTo3DObject(ids);
    if (!layered)
        return VxOpenGLPane::HandleMouseEvents(callRef, event);
    // The document selects whole layers, so the climb goes on to the enclosing VxLayer. If there
    // is none, the selection is left empty, but the command is still sent.
    GraphicalObject* layer = layered;
    while (layer && !dynamic_cast<VxLayer*>(layer))
        layer = layer->GetContainer();
    document->ClearSelection();
    if (layer)
        document->AddToSelection(layer);
    HICommand command;
    command.commandID = kCmdEditObject;
    if (auto* window = dynamic_cast<MacWindow*>(m_window))
        window->SendEvent2Window(CreateCommandEvent(kEventCommandProcess, command));
    RefreshPane();
    // The platform's own handling of the click goes on.
    return kEventNotHandledErr;
}
