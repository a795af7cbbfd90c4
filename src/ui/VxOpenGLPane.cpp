#include "ui/VxOpenGLPane.h"

#include "document/GraphicalObject.h"
#include "document/LenticularImage.h"
#include "document/VxHandles.h"
#include "foundation/CallbackFunctors.h"
#include "foundation/VxException.h"
#include "image/ImageModel.h"
#include "image/VxImage.h"
#include "platform/events/VxMainLoopTimer.h"
#include "platform/widgets/VxPaneWidget.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxScreenCorrection.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "rendering/VxTileReadAhead.h"
#include "serialization/Preferences.h"
#include "ui/UIWindow.h"
#include "ui/WindowManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace VxEvents;
using namespace VxWidgets;

namespace {

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;
// Mac-style grey: 49151 of 65535 in each channel.
constexpr VxRGBColor kDefaultBackground(49151, 49151, 49151);

bool Positive(double v)
{
    return std::isfinite(v) && v > 0.0;
}

// The bounding rectangle in x and y of a cube's corners mapped through m.
VxRect<double> MappedRect(const VxCube<double>& cube, const VxMatrix4x4& m)
{
    const VxCube<double> mapped = MapCube(cube, m);
    return VxRect<double>(mapped.left, mapped.top, mapped.right, mapped.bottom);
}

// The first document among the object and its containers.
LenticularImage* DocumentOf(GraphicalObject* object)
{
    for (GraphicalObject* o = object; o; o = o->GetContainer())
        if (auto* document = dynamic_cast<LenticularImage*>(o))
            return document;
    return nullptr;
}

// The viewport's pixels as RGBA bytes, top row first, in an image of that size.
void ReadViewportInto(VxImage& image, long width, long height)
{
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 16);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                 GL_UNSIGNED_BYTE, rows.data());
    for (long y = 0; y < height; ++y)
        std::memcpy(image.GetRow(static_cast<int32_t>(y)),
                    &rows[static_cast<size_t>(height - 1 - y) * rowBytes], rowBytes);
}

// Whether the current context's driver reads pixels back top row first on request; the panes'
// contexts all come from one driver.
bool ReadsTopRowFirst()
{
    static const bool topFirst = [] {
        const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        return extensions && std::strstr(extensions, "GL_MESA_pack_invert") != nullptr;
    }();
    return topFirst;
}

// Presents the frame just drawn: read back top row first straight into the pane's shown
// frame when the driver can, which saves a copy of the whole frame and a buffer of its size;
// otherwise through the context's drawable, lowest row first. With only, just that rectangle
// of the pane (pixels from its upper left) is read and shown again, which needs the first way;
// false when the frame could not be presented so.
bool PresentFrame(VxOpenGLContext& context, ControlRef control, const VxRect<long>* only = nullptr)
{
    if (!control || !context.HasPBuffer()) {
        if (only)
            return false;
        context.SwapBuffers();
        return true;
    }
    context.SetCurrent();
    const VxSize<long> size = context.GetPBufferSize();
    const auto width = static_cast<int32_t>(size.width);
    const auto height = static_cast<int32_t>(size.height);
    int32_t rowBytes = 0;
    uint8_t* top = ReadsTopRowFirst() ? PaneFrameRows(control, width, height, &rowBytes) : nullptr;
    if (!top || rowBytes % 4 != 0 || rowBytes < width * 4) {
        if (only)
            return false;
        context.SwapBuffers();
        return true;
    }
    VxRect<long> part(0, 0, width, height);
    if (only)
        part = VxRect<long>(
            std::clamp(only->left, 0L, long(width)), std::clamp(only->top, 0L, long(height)),
            std::clamp(only->right, 0L, long(width)), std::clamp(only->bottom, 0L, long(height)));
    if (part.left < part.right && part.top < part.bottom) {
        // The pack settings are left as a frame read through the drawable leaves them.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, rowBytes / 4);
        glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
        glReadPixels(GLint(part.left), GLint(height - part.bottom), GLsizei(part.right - part.left),
                     GLsizei(part.bottom - part.top), GL_RGBA, GL_UNSIGNED_BYTE,
                     top + size_t(part.top) * size_t(rowBytes) + size_t(part.left) * 4);
        glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
    const Rect shown{int32_t(part.left), int32_t(part.top), int32_t(part.right),
                     int32_t(part.bottom)};
    PaneFrameWritten(control, only ? &shown : nullptr);
    return true;
}

} // namespace

VxOpenGLPane::VxOpenGLPane(int paneId, UIWindow* window, int hScrollId, int vScrollId)
    : VxPane(window, paneId, hScrollId, vScrollId), m_glContext(new VxOpenGLContext(false))
{
    m_redrawForTiles = std::make_unique<VxEvents::MainLoopTimer>([this] { RedrawPane(); });
    m_readListener = VxTileReadAhead::AddListener([this] {
        if (m_awaitingTiles.exchange(false))
            m_redrawForTiles->Install(0.0, 0.0);
    });
}

VxOpenGLPane::~VxOpenGLPane()
{
    // No listener call is under way once it is removed, and no redraw starts after the timer.
    VxTileReadAhead::RemoveListener(m_readListener);
    m_redrawForTiles.reset();
    m_eyeContext.reset();
    delete m_glContext;
}

void VxOpenGLPane::Create()
{
    VxPane::Create();
    WindowRef window = m_window ? m_window->GetWinRef() : nullptr;
    if (!window)
        return;
    ControlRef control = CreateUserPaneControl(window, Rect{20, 20, 398, 293});
    SetControlID(control, kVxControlSignature, m_paneId);
    // Frames are drawn off screen; each presented one becomes the control's picture.
    m_glContext->SetDrawable(
        [control](int32_t width, int32_t height, const uint8_t* pixels, int32_t rowBytes) {
            SetPaneFrame(control, width, height, pixels, rowBytes);
        });
    m_glContext->SetCameraDistance(GetCameraRadius());
    InstallEvents();
    PaneResized();
    SetZoomFactor(1.0);
}

void VxOpenGLPane::PaneResized()
{
    VxPane::PaneResized();
    m_shownFrame.reset();
    m_glContext->SetCurrent();
    m_glContext->SetCameraDistance(GetCameraRadius());
    const VxRect<long> old = m_glRect;
    m_glRect = m_paneRect;
    const long width = m_glRect.right - m_glRect.left;
    const long height = m_glRect.bottom - m_glRect.top;
    const long windowHeight = m_window ? m_window->GetWindowHeight(false) : height;
    m_glContext->SetRect(VxRect<long>(m_glRect.left, windowHeight - m_glRect.bottom, m_glRect.right,
                                      windowHeight - m_glRect.top));
    glViewport(0, 0, static_cast<GLsizei>(std::max(0L, width)),
               static_cast<GLsizei>(std::max(0L, height)));
    ContentChanged(true);
    // The zoom stays: the visible extent grows and shrinks with the pane about its centre.
    const double oldWidth = double(old.right - old.left);
    const double oldHeight = double(old.bottom - old.top);
    if (Positive(oldWidth) && Positive(oldHeight) && width > 0 && height > 0) {
        SetVZoomFactor(GetVZoomFactor() * oldHeight / double(height));
        SetHZoomFactor(GetHZoomFactor() * oldWidth / double(width));
    }
    m_glContext->Update();
}

void VxOpenGLPane::ContentChanged(bool recalculate)
{
    if (!m_content || !recalculate)
        return;
    const VxRect<double> box = MappedRect(GetContentCube(-1), GetContent2CoordinateBaseMatrix(-1));
    if (!std::isfinite(box.left) || !std::isfinite(box.right) || !std::isfinite(box.top) ||
        !std::isfinite(box.bottom))
        return;
    const double dx = ((box.left - m_dataRect.left) + (box.right - m_dataRect.right)) * 0.5;
    const double dy = ((box.top - m_dataRect.top) + (box.bottom - m_dataRect.bottom)) * 0.5;
    VxRect<double> visible = m_visibleRect;
    visible.left += dx;
    visible.right += dx;
    visible.top += dy;
    visible.bottom += dy;
    SetDataRect(box);
    SetVisibleRect(visible, true);
    const double gw = double(m_glRect.right - m_glRect.left);
    const double gh = double(m_glRect.bottom - m_glRect.top);
    const double dw = box.right - box.left;
    const double dh = box.bottom - box.top;
    // A pane without a size or a flat content has no scale that fits; the old one stays.
    if (Positive(gw) && Positive(gh) && Positive(dw) && Positive(dh))
        m_resolutionFactor = gw / gh > dw / dh ? gh / dh : gw / dw;
    if (auto* document = dynamic_cast<LenticularImage*>(m_content))
        if (document->GetNumberOfViews() <= m_curFrame)
            m_curFrame = 0;
}

void VxOpenGLPane::SetContent(GraphicalObject* content)
{
    if (content == m_content)
        return;
    m_content = content;
    ContentChanged(true);
    SetVisibleRect(m_dataRect, true);
}

void VxOpenGLPane::RefreshPane()
{
    if (!m_window)
        return;
    const Rect rect = GetPaneContentRect();
    m_window->RefreshWindow(false, &rect);
}

void VxOpenGLPane::RedrawPane()
{
    // Showing the frame paints the window's other invalid parts too, and the window's draw
    // handler then redraws this pane: the frame being shown is that frame already.
    if (m_presenting)
        return;
    DrawFrame(nullptr);
    ControlRef control = m_window ? m_window->GetWinControlByID(m_paneId) : nullptr;
    PresentFrame(*m_glContext, control);
    // Only a frame read back into the control is there to be drawn again in part.
    if (control && m_glContext->HasPBuffer() && ReadsTopRowFirst() &&
        m_anaglyphMode == kAnaglyphOff)
        m_shownFrame = CurrentFrameSetup();
    RepaintShown(control, nullptr);
}

void VxOpenGLPane::RepaintShown(ControlRef control, const Rect* only)
{
    if (!m_window)
        return;
    m_presenting = true;
    struct Presented
    {
        bool& flag;
        ~Presented() { flag = false; }
    } presented{m_presenting};
    RepaintPane(control, only);
}

void VxOpenGLPane::RedrawPaneRect(const VxRect<long>& rect)
{
    if (m_presenting)
        return;
    ControlRef control = m_window ? m_window->GetWinControlByID(m_paneId) : nullptr;
    m_glContext->SetCurrent();
    if (!control || !m_shownFrame || !(*m_shownFrame == CurrentFrameSetup())) {
        RedrawPane();
        return;
    }
    const long width = m_glRect.right - m_glRect.left;
    const long height = m_glRect.bottom - m_glRect.top;
    const VxRect<long> part(std::clamp(rect.left, 0L, width), std::clamp(rect.top, 0L, height),
                            std::clamp(rect.right, 0L, width), std::clamp(rect.bottom, 0L, height));
    if (part.left >= part.right || part.top >= part.bottom)
        return;
    DrawFrame(&part);
    if (!PresentFrame(*m_glContext, control, &part)) {
        RedrawPane();
        return;
    }
    m_shownFrame = CurrentFrameSetup();
    // The control's last column and row beyond the frame repeat the frame's own.
    const Rect shown{
        int32_t(part.left), int32_t(part.top),
        part.right == width ? std::numeric_limits<int32_t>::max() / 2 : int32_t(part.right),
        part.bottom == height ? std::numeric_limits<int32_t>::max() / 2 : int32_t(part.bottom)};
    RepaintShown(control, &shown);
}

void VxOpenGLPane::PrepareToRedrawInPart()
{
    if (m_partsPrepared)
        return;
    m_partsPrepared = true;
    // The software renderer clears a part of a frame with code it makes the first time a
    // context does so, some 20 ms on two cores, which would fall on a stroke's first frames.
    // One pixel of the frame shown, drawn again now, has it made; without such a frame the
    // next whole frame clears a pixel on its own first.
    const long width = m_glRect.right - m_glRect.left;
    const long height = m_glRect.bottom - m_glRect.top;
    if (width > 0 && height > 0 && m_shownFrame && *m_shownFrame == CurrentFrameSetup()) {
        const VxRect<long> corner(0, height - 1, 1, height);
        DrawFrame(&corner);
        m_shownFrame = CurrentFrameSetup();
    } else {
        m_clearPartFirst = true;
    }
}

Rect VxOpenGLPane::GetPaneContentRect()
{
    return Rect{int32_t(m_paneRect.left), int32_t(m_paneRect.top), int32_t(m_paneRect.right),
                int32_t(m_paneRect.bottom)};
}

bool VxOpenGLPane::Pane2Data(double x, double y, double* dataX, double* dataY, double* dataZ,
                             int32_t)
{
    m_glContext->SetCurrent();
    VxPoint<double> p(x, y);
    const VxPoint3d<double> d = m_glContext->Context2Data(p, nullptr);
    if (dataX)
        *dataX = d.x;
    if (dataY)
        *dataY = d.y;
    if (dataZ)
        *dataZ = d.z;
    return true;
}

double VxOpenGLPane::Pane2DataScaleX(double dx)
{
    m_glContext->SetCurrent();
    const VxPoint3d<double> s = m_glContext->Context2DataScale(
        VxSize<double>(dx, 0.0), VxPoint3d<double>(0.0, 0.0, 0.0), nullptr);
    return std::sqrt(s.x * s.x + s.y * s.y);
}

VxMatrix4x4 VxOpenGLPane::GetCurrentRotationMatrix()
{
    return m_rotationMatrix;
}

void VxOpenGLPane::SetCurrentRotationMatrix(const VxMatrix4x4& matrix)
{
    m_rotationMatrix = matrix;
}

void VxOpenGLPane::SetCurXAngle(double degrees)
{
    m_xAngle = degrees;
    m_rotationMatrix.RotateAroundXAxis(degrees * kDegreesToRadians, false);
}

void VxOpenGLPane::SetCurYAngle(double degrees)
{
    m_yAngle = degrees;
    m_rotationMatrix.RotateAroundYAxis(degrees * kDegreesToRadians, false);
}

void VxOpenGLPane::SetDefaultRotation()
{
    m_rotationMatrix.Reset();
    m_yAngle = 0.0;
}

void VxOpenGLPane::SetPaneMode(int mode)
{
    m_paneMode = mode;
}

void VxOpenGLPane::SetOffsets(double firstEye, double secondEye)
{
    m_firstOffset = firstEye;
    m_secondOffset = secondEye;
}

void VxOpenGLPane::ToggleRulersVisibility()
{
    m_showRulers = !m_showRulers;
}

void VxOpenGLPane::ToggleStripsVisibility()
{
    m_showStrips = !m_showStrips;
}

void VxOpenGLPane::DrawScene() {}

VxPaneTool* VxOpenGLPane::GetActiveTool()
{
    return nullptr;
}

bool VxOpenGLPane::DoClick(Point, bool)
{
    return true;
}

VxCube<double> VxOpenGLPane::GetContentCube(int frame)
{
    return m_content ? m_content->GetRelativeBoundingCube(frame) : VxCube<double>();
}

GraphicalObject* VxOpenGLPane::GetCoordinateBase()
{
    return m_content;
}

VxMatrix4x4 VxOpenGLPane::GetContent2CoordinateBaseMatrix(int frame)
{
    if (!m_content)
        return VxMatrix4x4();
    return GraphicalObject::GetMatrixBetweenLevels(GetCoordinateBase(), m_content->GetContainer(),
                                                   frame);
}

double VxOpenGLPane::GetCameraRadius()
{
    return 50.0;
}

double VxOpenGLPane::GetNearClippingPlane()
{
    return GetCameraRadius() - 1.0;
}

double VxOpenGLPane::GetFarClippingPlane()
{
    return GetCameraRadius() * -10.0;
}

double VxOpenGLPane::GetCameraMovement()
{
    return 0.0;
}

bool VxOpenGLPane::GotoFrame(long frame)
{
    m_curFrame = frame;
    RefreshPane();
    if (WindowManager* manager = WindowManager::GetInstance())
        manager->AdjustToolWindows();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Frames

void VxOpenGLPane::PrepareFrameMatrices(double cameraMovement, const VxMatrix4x4& model,
                                        const VxSize<double>& offset, long width, long height)
{
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    VxOpenGLContext* context = m_glContext;
    context->SetCameraDistance(GetCameraRadius());
    context->PrepareProjectionMatrix(m_dataRect, VxSize<double>(GetHZoomFactor(), GetVZoomFactor()),
                                     offset, GetNearClippingPlane(), GetFarClippingPlane(),
                                     double(width) / double(height), cameraMovement, m_perspective);
    VxMatrix4x4 m = model;
    context->PrepareModelViewMatrix(cameraMovement, &m);
}

void VxOpenGLPane::ClearFrame()
{
    const VxRGBColor background =
        Preferences::GetInstance().GetColor(L"Pref_BackgroundColor", kDefaultBackground);
    glClearColor(float(background.red / 65535.0), float(background.green / 65535.0),
                 float(background.blue / 65535.0), 0.0f);
    glClearDepth(1.0);
    // Depth and stencil share one buffer: clearing the depth alone keeps every pixel's stencil
    // bits, a read and write of the whole buffer that costs far more than filling both. No
    // frame reads a stencil an earlier frame left, as the tile passes mark what they test.
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

VxOpenGLPane::FrameSetup VxOpenGLPane::CurrentFrameSetup()
{
    FrameSetup setup;
    // Scene coordinates about the coordinate base's centre, y turned upwards, then the user's
    // rotation; transposed for the graphics library.
    GraphicalObject* base = GetCoordinateBase();
    const VxPoint3d<double> c =
        base ? base->GetRelativeBoundingCube(int(m_curFrame)).GetCenterPoint()
             : VxPoint3d<double>(0, 0, 0);
    setup.model = GetContent2CoordinateBaseMatrix(int(m_curFrame));
    setup.model.Translate(-c.x, -c.y, -c.z, false);
    setup.model.Scale(1.0, -1.0, 1.0, false);
    setup.model.MultBy(m_rotationMatrix, false);
    setup.model.Transpose();
    const double cx = (m_visibleRect.left + m_visibleRect.right) * 0.5;
    const double cy = (m_visibleRect.top + m_visibleRect.bottom) * 0.5;
    setup.offset = VxSize<double>(GetHZoomFactor() * (cx - c.x), -GetVZoomFactor() * (cy - c.y));
    setup.zoom = VxSize<double>(GetHZoomFactor(), GetVZoomFactor());
    setup.dataRect = m_dataRect;
    setup.width = m_glRect.right - m_glRect.left;
    setup.height = m_glRect.bottom - m_glRect.top;
    setup.cameraMovement = GetCameraMovement();
    setup.modeBits = m_glContext->GetModeFlags();
    setup.anaglyphMode = m_anaglyphMode;
    setup.perspective = m_perspective;
    const VxRGBColor background =
        Preferences::GetInstance().GetColor(L"Pref_BackgroundColor", kDefaultBackground);
    setup.background = {background.red, background.green, background.blue};
    return setup;
}

void VxOpenGLPane::DrawData()
{
    DrawFrame(nullptr);
}

void VxOpenGLPane::DrawFrame(const VxRect<long>* only)
{
    VxOpenGLMutex lock;
    m_glContext->SetCurrent();
    // Whatever is drawn now, the buffer no longer holds the frame shown until it is presented.
    m_shownFrame.reset();
    LenticularImage* document = DocumentOf(m_content);
    VxSharedOpenGLContext::GetInstance()->SetRenderModel(
        document ? document->m_profile : boost::shared_ptr<VxColorProfile>(), 0);

    GLint renderMode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &renderMode);
    const FrameSetup setup = CurrentFrameSetup();
    const long width = setup.width;
    const long height = setup.height;
    if (width <= 0 || height <= 0)
        return;

    const uint64_t coarserBefore = VxOpenGLTexture::GetCoarserTileDraws();
    const uint64_t readsBefore = VxTileReadAhead::GetFinishedCount();
    if (renderMode == GL_SELECT || m_anaglyphMode == kAnaglyphOff) {
        m_glContext->SetCameraDistance(GetCameraRadius());
        PrepareFrameMatrices(setup.cameraMovement, setup.model, setup.offset, width, height);
        // Clearing and every pass of the scene keep to the part drawn again; the tile passes
        // narrow this box, never widen it.
        struct Scissor
        {
            bool on;
            ~Scissor()
            {
                if (on)
                    glDisable(GL_SCISSOR_TEST);
            }
        } scissor{only != nullptr && renderMode == GL_RENDER};
        if (scissor.on) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(GLint(only->left), GLint(height - only->bottom),
                      GLsizei(only->right - only->left), GLsizei(only->bottom - only->top));
        } else if (m_clearPartFirst && renderMode == GL_RENDER) {
            m_clearPartFirst = false;
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, 0, 1, 1);
            ClearFrame();
            glDisable(GL_SCISSOR_TEST);
        }
        ClearFrame();
        DrawScene();
        if (renderMode == GL_RENDER) {
            VxScreenCorrection::UpdateContextImageForScreen();
            AwaitTiles(coarserBefore, readsBefore);
        }
        return;
    }
    DrawAnaglyph(setup.model, setup.offset);
    AwaitTiles(coarserBefore, readsBefore);
}

void VxOpenGLPane::AwaitTiles(uint64_t coarserDrawsBefore, uint64_t readsBefore)
{
    if (VxOpenGLTexture::GetCoarserTileDraws() == coarserDrawsBefore)
        return;
    m_awaitingTiles = true;
    // A read that finished while the frame was drawn found no frame waiting: it may be one of
    // this frame's tiles.
    if (VxTileReadAhead::GetFinishedCount() != readsBefore && m_awaitingTiles.exchange(false))
        m_redrawForTiles->Install(0.0, 0.0);
}

void VxOpenGLPane::DrawAnaglyph(const VxMatrix4x4& model, const VxSize<double>& offset)
{
    const long width = m_glRect.right - m_glRect.left;
    const long height = m_glRect.bottom - m_glRect.top;
    VxImage first(VxSize<long>(width, height), ImageModel::ms_RGBA, 0);
    VxImage second(VxSize<long>(width, height), ImageModel::ms_RGBA, 0);
    if (!m_eyeContext || m_eyeContext->GetPBufferSize() != VxSize<long>(width, height)) {
        auto eye = std::make_unique<VxOpenGLContext>(false);
        // Without a buffer the eyes stay black; the frame is drawn as far as it can be.
        if (!eye->SetPBuffer(VxSize<long>(width, height)))
            return;
        m_eyeContext = std::move(eye);
    }
    VxOpenGLContext* eye = m_eyeContext.get();
    for (long bit = 1; bit <= long(0x80000000u); bit <<= 1)
        eye->SetModeBit(bit, m_glContext->IsModeBitSet(bit));
    auto drawEye = [&](double eyeOffset, VxImage& into) {
        VxOpenGLContextStateSaver saver(eye);
        // Everything the scene draws goes to the eye's buffer, whichever context it asks for.
        VxOpenGLContext* own = m_glContext;
        m_glContext = eye;
        try {
            PrepareFrameMatrices(GetCameraMovement() + eyeOffset, model, offset, width, height);
            ClearFrame();
            DrawScene();
        } catch (...) {
            m_glContext = own;
            throw;
        }
        m_glContext = own;
        ReadViewportInto(into, width, height);
    };
    drawEye(m_firstOffset, first);
    drawEye(m_secondOffset, second);

    // Red shows the first eye, green and blue the second.
    if (m_anaglyphMode == kAnaglyphGray) {
        second.CopyChannel(&second, 1, 2);
        second.CopyChannel(&first, 1, 0);
    } else {
        second.CopyChannel(&first, 0, 0);
    }

    m_glContext->SetCurrent();
    PrepareFrameMatrices(GetCameraMovement(), model, offset, width, height);
    ClearFrame();
    VxScreenCorrection::DrawImageOverViewport(second);
}

// ---------------------------------------------------------------------------------------------
// Events and picking

EventTarget* VxOpenGLPane::GetEventTarget()
{
    ControlRef control = m_window ? m_window->GetWinControlByID(m_paneId) : nullptr;
    return control ? GetControlEventTarget(control) : nullptr;
}

void VxOpenGLPane::GetEventsToInstall(std::vector<EventType>& types)
{
    types.push_back({kEventClassControl, kEventControlClick});
    types.push_back({kEventClassControl, kEventControlContextualMenuClick});
}

OSStatus VxOpenGLPane::HandleEvent(CallRef callRef, const EventRef& event)
{
    if (!event || event->GetClass() != kEventClassControl ||
        (event->GetKind() != kEventControlClick &&
         event->GetKind() != kEventControlContextualMenuClick))
        return kEventNotHandledErr;
    try {
        return HandleMouseEvents(callRef, event);
    } catch (VxException& e) {
        VxException::ShowException(e);
        return kNoErr;
    }
}

OSStatus VxOpenGLPane::HandleMouseEvents(CallRef callRef, const EventRef& event)
{
    Point global, local;
    if (m_window && event)
        m_window->GetMouseEventData(event, &global, &local, nullptr, nullptr, false, false);
    return RoutePaneClick(VxPaneToolManager::GetInstance(), dynamic_cast<VxPanePlayer*>(m_window),
                          callRef, event, this, local);
}

GraphicalObject* VxOpenGLPane::GetShapeToTrack(const Point& point)
{
    m_glContext->SetCurrent();
    const VxPoint<long> at(point.x - m_paneRect.left, m_paneRect.bottom - point.y);
    m_glContext->StartPicking(at, VxSize<double>(1.0, 1.0));
    unsigned long id = 0;
    try {
        DrawData();
    } catch (...) {
        // Leave selection mode, so the next frame draws again.
        std::vector<unsigned long> ignored;
        m_glContext->EndPickingBasic(ignored);
        throw;
    }
    PickingValueMethodFunctor<VxOpenGLPane> value(this, &VxOpenGLPane::PickingValuCB);
    id = m_glContext->EndPickingSingle(&value);
    if (id == 0 || id > uint32_t(std::numeric_limits<int32_t>::max()))
        return nullptr;
    return GraphicalObject::GetGraphicalObjectByID(int32_t(id));
}

double VxOpenGLPane::PickingValuCB(uint32_t id)
{
    constexpr double kNotPickable = -2147483648.0;
    if (id > uint32_t(std::numeric_limits<int32_t>::max()))
        return kNotPickable;
    GraphicalObject* object = GraphicalObject::GetGraphicalObjectByID(int32_t(id));
    if (!object || object == m_content)
        return kNotPickable;
    const double value = 2.0 * object->GetRelativeBoundingCube(int(m_curFrame)).back;
    return dynamic_cast<VxDataHandle*>(object) ? value + 1.0 : value;
}
