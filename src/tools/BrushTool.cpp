#include "tools/BrushTool.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "document/LenticularImage.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/LogOpBuffers.h"
#include "image/VxDrawingContextQuartz.h"
#include "image/VxImage.h"
#include "image/VxMaskOperations.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "tools/BrushSizeSelector.h"
#include "tools/LayerPlane.h"
#include "tools/TargetSectionSelector.h"
#include "tools/ToolPane.h"
#include "ui/PlatformUtils.h"
#include "ui/VxPane.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

using namespace VxWidgets;

std::array<std::shared_ptr<VxImage>, 2> BrushTool::ms_sketchImage;
int BrushTool::ms_usedSketchImage = 1;
const std::array<tstring, 2> BrushTool::ms_sketchImageIDs{L"BrushSketchImage0",
                                                          L"BrushSketchImage1"};

namespace {

constexpr int kDefaultBrushSize = 7;
// The shortest time between the starts of two frames of a stroke: a display's refresh.
// Positions reported faster than frames are painted into the sketch at once and drawn
// together.
constexpr std::chrono::microseconds kStrokeFrameInterval(16667);

// The sketch textures reach a frame's context, so they are changed under the rendering lock;
// a brush's own calls come outside a frame, a draw inside one.
class RenderingLock
{
public:
    RenderingLock()
    {
        if (!VxOpenGLMutex::IsHeldByThisThread())
            m_lock.emplace();
    }

private:
    std::optional<VxOpenGLMutex> m_lock;
};

// Whether the sketch textures were registered with the shared context (never in a process that
// has not drawn).
bool s_texturesAdded = false;
// Sketches known to be all zero, their textures too: clearing one of them again (every time a
// brush is regenerated on a window's activation) would rewrite a picture-sized texture for
// nothing. Whoever takes a sketch through GetUsedSketchImage may paint it, which ends that.
std::array<bool, 2> s_sketchClear{false, false};
// Sketches whose textures have been drawn since they were made: their tiles are ready.
std::array<bool, 2> s_sketchDrawn{false, false};
// The box of each sketch's texture outside which the texture is zero: what was sent to it
// since it was last cleared. The overlay is drawn only where that box lands.
std::array<VxRect<long>, 2> s_inked{};

bool IsEmpty(const VxRect<long>& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// The box of both; an empty one adds nothing.
VxRect<long> Joined(const VxRect<long>& a, const VxRect<long>& b)
{
    if (IsEmpty(b))
        return a;
    if (IsEmpty(a))
        return b;
    return VxRect<long>(std::min(a.left, b.left), std::min(a.top, b.top),
                        std::max(a.right, b.right), std::max(a.bottom, b.bottom));
}

void AddInk(size_t sketch, const VxRect<long>& r)
{
    s_inked[sketch] = Joined(s_inked[sketch], r);
}

long RoundHalfAway(double v)
{
    return static_cast<long>(std::lround(v));
}

VxSize<long> SketchSize(GraphicalObject2DTo3D* object)
{
    const VxSize<double> size = object->GetOrigPixelSize();
    return VxSize<long>(RoundHalfAway(size.width), RoundHalfAway(size.height));
}

} // namespace

VxPoint<double> BrushTool::Stroke::ToLayer(const VxPoint3d<double>& d) const
{
    return dataToLayer(d);
}

BrushTool::BrushTool(bool workingLayerOptional, bool shiftClickConnects)
    : m_workingLayerOptional(workingLayerOptional), m_shiftClickConnects(shiftClickConnects)
{}

BrushTool::~BrushTool() = default;

ToolPane* BrushTool::GetPaneTools() const
{
    return GetToolPane(m_pane);
}

GraphicalObject2DTo3D* BrushTool::GetLayerObject() const
{
    return m_pane ? dynamic_cast<GraphicalObject2DTo3D*>(m_pane->GetContent()) : nullptr;
}

LenticularImage* BrushTool::GetLenticularImage() const
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    auto* doc = object ? dynamic_cast<LenticularImage*>(object->GetDocument()) : nullptr;
    if (!doc)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    return doc;
}

bool BrushTool::CanBeActivated()
{
    ToolPane* pane = GetPaneTools();
    return pane && pane->GetPaneMode() == kSeparationMode && GetLayerObject();
}

void BrushTool::Activate()
{
    if (ToolPane* pane = GetPaneTools())
        if (VxOpenGLContext* context = pane->GetContext())
            context->SetModeBit(kBrushActiveFlag, true);
    // A stroke's frames after its first draw only where the sketch changed.
    if (m_pane)
        m_pane->PrepareToRedrawInPart();
    Tool::Activate();
}

void BrushTool::Deactivate()
{
    Tool::Deactivate();
    VxSetThemeCursor(0);
    if (ToolPane* pane = GetPaneTools())
        if (VxOpenGLContext* context = pane->GetContext())
            context->SetModeBit(kBrushActiveFlag, false);
}

BrushSizeSelector* BrushTool::GetSizeSelector() const
{
    auto* panel = dynamic_cast<BrushPropertiesControlsPanel*>(m_panel.get());
    return panel ? panel->GetSizeSelector() : nullptr;
}

int BrushTool::GetBrushSize() const
{
    BrushSizeSelector* selector = GetSizeSelector();
    return selector ? selector->GetSize() : kDefaultBrushSize;
}

VxEvents::OSStatus BrushTool::HandleKeyboardEvents(VxEvents::CallRef callRef,
                                                   const VxEvents::EventRef& event)
{
    if (BrushSizeSelector* selector = GetSizeSelector())
        return selector->HandleKeyboardEvents(callRef, event);
    return VxEvents::kEventNotHandledErr;
}

void BrushTool::SetMouseCursor(const Point& point)
{
    BrushSizeSelector* selector = GetSizeSelector();
    if (m_pane && selector) {
        const VxRect<long>& r = m_pane->GetPaneRect();
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) {
            selector->SetBrushCursor();
            return;
        }
    }
    VxSetThemeCursor(0);
}

std::shared_ptr<ControlsPanel> BrushTool::CreatePropertiesPanel(UIContainer* container,
                                                                const VxRect<long>& bounds,
                                                                int32_t controlId)
{
    m_panel = std::make_shared<BrushPropertiesControlsPanel>(container, bounds, controlId);
    m_panel->Create();
    return m_panel;
}

std::shared_ptr<VxImage> BrushTool::GetUsedSketchImage()
{
    s_sketchClear[size_t(ms_usedSketchImage)] = false;
    return ms_sketchImage[size_t(ms_usedSketchImage)];
}

void BrushTool::ClearUsedSketchImage()
{
    const size_t used = size_t(ms_usedSketchImage);
    const std::shared_ptr<VxImage>& sketch = ms_sketchImage[used];
    if (!sketch || s_sketchClear[used])
        return;
    // A stroke covers a small part of a large picture: only its box is cleared and sent again
    // (a whole picture's texture takes long to send), the border cleared anyway.
    // Inside the box, only blocks of kBlock x kBlock pixels that held ink go again: a stroke
    // along an outline leaves most of its box untouched.
    constexpr long kBlock = 64;
    const VxRect<long> ink = FindBoundingBox(*sketch, nullptr);
    sketch->ClearPadding(0);
    const long blocks = (ink.right - ink.left + kBlock - 1) / kBlock;
    std::vector<char> inked(size_t(std::max(blocks, 0L)));
    for (long top = ink.top; top < ink.bottom && blocks > 0; top += kBlock) {
        const long bottom = std::min(top + kBlock, ink.bottom);
        std::fill(inked.begin(), inked.end(), 0);
        for (long y = top; y < bottom; ++y) {
            unsigned char* row = sketch->GetRow(int32_t(y)) + ink.left;
            for (long b = 0; b < blocks; ++b) {
                const long x = b * kBlock, n = std::min(kBlock, ink.right - ink.left - x);
                if (std::any_of(row + x, row + x + n, [](unsigned char v) { return v != 0; })) {
                    inked[size_t(b)] = 1;
                    std::memset(row + x, 0, size_t(n));
                }
            }
        }
        for (long b = 0; b < blocks;) {
            if (!inked[size_t(b)]) {
                ++b;
                continue;
            }
            const long first = b;
            while (b < blocks && inked[size_t(b)])
                ++b;
            UploadSketch(VxRect<long>(ink.left + first * kBlock, top,
                                      std::min(ink.left + b * kBlock, ink.right), bottom));
        }
    }
    s_sketchClear[used] = true;
    s_inked[used] = VxRect<long>(0, 0, 0, 0);
}

void BrushTool::UploadSketch(const VxRect<long>& rect)
{
    const std::shared_ptr<VxImage>& sketch = ms_sketchImage[size_t(ms_usedSketchImage)];
    if (!sketch || !s_texturesAdded || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    RenderingLock lock;
    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    const tstring& key = ms_sketchImageIDs[size_t(ms_usedSketchImage)];
    AddInk(size_t(ms_usedSketchImage), rect);
    const VxSize<long> at(rect.left, rect.top);
    if (rect.left == 0 && rect.top == 0 && rect.right == sketch->GetWidth() &&
        rect.bottom == sketch->GetHeight()) {
        shared->UpdateTexture(key, sketch.get(), at);
        return;
    }
    VxImage part(*sketch, rect);
    shared->UpdateTexture(key, &part, at);
}

void BrushTool::ReleaseSketchImages()
{
    if (s_texturesAdded) {
        RenderingLock lock;
        for (const tstring& key : ms_sketchImageIDs)
            VxSharedOpenGLContext::GetInstance()->RemoveTexture(key);
        s_texturesAdded = false;
    }
    s_sketchDrawn = {false, false};
    s_inked = {};
    ms_sketchImage[0].reset();
    ms_sketchImage[1].reset();
    s_sketchClear = {false, false};
    ms_usedSketchImage = 1;
}

void BrushTool::PrepareSketches(GraphicalObject2DTo3D* object)
{
    const VxSize<long> size = SketchSize(object);
    bool remade = false;
    if (!ms_sketchImage[0] || ms_sketchImage[0]->GetSize() != size) {
        for (auto& image : ms_sketchImage) {
            image = std::make_shared<VxImage>(size, ImageModel::ms_GRAY, 4);
            image->Clear(0);
        }
        // Their textures are made from them below.
        s_sketchClear = {true, true};
        remade = true;
    }
    RenderingLock lock;
    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    for (size_t i = 0; i < ms_sketchImage.size(); ++i) {
        // Nearest-pixel filtering, gray as coverage: the tint shows exactly the painted pixels.
        if (remade || !shared->GetTextureID(ms_sketchImageIDs[i])) {
            shared->AddTexture(ms_sketchImage[i].get(), ms_sketchImageIDs[i], false, true, nullptr);
            s_sketchDrawn[i] = false;
            // A sketch made afresh is clear; one kept from before may hold anything.
            s_inked[i] =
                remade ? VxRect<long>(0, 0, 0, 0) : VxRect<long>(0, 0, size.width, size.height);
        }
    }
    s_texturesAdded = true;
}

void BrushTool::Regenerate()
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    if (!object)
        return;
    const bool sameSize = ms_sketchImage[0] && ms_sketchImage[0]->GetSize() == SketchSize(object);
    PrepareSketches(object);
    if (sameSize)
        ClearUsedSketchImage();
    if (m_pane)
        m_pane->RefreshPane();
}

void BrushTool::Draw(VxOpenGLContext* context)
{
    const std::shared_ptr<VxImage>& sketch = ms_sketchImage[size_t(ms_usedSketchImage)];
    ToolPane* pane = GetPaneTools();
    GraphicalObject2DTo3D* object = GetLayerObject();
    if (!sketch || !context || !context->IsModeBitSet(kSeparationFlag) || !pane || !object)
        return;
    const size_t used = size_t(ms_usedSketchImage), other = 1 - used;
    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    const long name = shared->GetTextureID(ms_sketchImageIDs[used]);
    if (name <= 0)
        return;
    const int view = pane->GetView();
    VxMatrix4x4 plane = GetLayerPlaneMatrix(object, view);
    plane.Transpose();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMultMatrixd(plane.Data());
    VxOpenGL::glPushAttrib(GL_TEXTURE_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_LINE_BIT |
                           GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    const VxRGBColor colour = GetSketchColor();
    VxOpenGL::glColor4f(float(colour.red) / 65535.0f, float(colour.green) / 65535.0f,
                        float(colour.blue) / 65535.0f, 0.3f);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    // The texture holds coverage only: unpainted pixels come out clear, painted ones tinted.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    const VxCube<double> cube = object->GetRelativeCubeInSelfCoordinates(view);
    const double w = cube.right - cube.left;
    const double h = cube.bottom - cube.top;
    auto drawSketch = [&](long texture) {
        VxOpenGL::glBindTexture(GL_TEXTURE_2D, static_cast<unsigned long>(texture));
        const int n = std::max(1, static_cast<int>(std::ceil(VxOpenGL::PrepareForRenderFullTexture(
                                      cube, context->GetLevelBias()))));
        VxOpenGL::glBegin(GL_QUADS);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const float s0 = float(i) / float(n), s1 = float(i + 1) / float(n);
                const float t0 = float(j) / float(n), t1 = float(j + 1) / float(n);
                const float corners[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
                for (const auto& c : corners) {
                    VxOpenGL::glMultiTexCoord2fARB(GL_TEXTURE0, c[0], c[1]);
                    VxOpenGL::glVertex3d(cube.left + c[0] * w, cube.top + c[1] * h, 0.0);
                }
            }
        VxOpenGL::glEnd();
    };
    // The next stroke paints the other sketch. Until it has been drawn, none of its texture's
    // tiles is ready, and that stroke's frames would draw it from a coarser level, made then,
    // in a state the driver has not yet made code for (tens of milliseconds on the stroke's
    // first frame). While it is clear it is drawn once beside this one: it shows nothing.
    if (!s_sketchDrawn[other] && s_sketchClear[other]) {
        if (const long clear = shared->GetTextureID(ms_sketchImageIDs[other]); clear > 0)
            drawSketch(clear);
        s_sketchDrawn[other] = true;
    }
    {
        // The sketch is zero outside what was sent to it: the passes keep to where that lands,
        // not the whole layer.
        struct ZeroAlphaOutside
        {
            ZeroAlphaOutside(long texture, const VxRect<long>& inked)
            {
                VxOpenGL::SetZeroAlphaOutside(static_cast<unsigned long>(texture), inked);
            }
            ~ZeroAlphaOutside() { VxOpenGL::SetZeroAlphaOutside(0, VxRect<long>()); }
        } zero(name, s_inked[used]);
        drawSketch(name);
    }
    s_sketchDrawn[used] = true;
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, 0);
    VxOpenGL::glPopAttrib();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

bool BrushTool::DoClick(const Point& point, VxPane*, bool)
{
    ToolPane* pane = GetPaneTools();
    GraphicalObject2DTo3D* object = GetLayerObject();
    if (!pane || !object)
        return false;
    DepthObject* working = object->GetWorkingDepthObject();
    if (!working && !m_workingLayerOptional)
        return false;
    if (working && working->GetLock())
        return false;
    // A click that arrives before any activation still needs sketches of the right size.
    PrepareSketches(object);

    ms_usedSketchImage = 1 - ms_usedSketchImage;

    // The pane gives points in the layer's container; the layer's plane takes them to its own
    // (unit-square) coordinates, the inverse picture matrix on to sketch pixels.
    Stroke stroke;
    stroke.pane = pane;
    // The last stroke's sketch shows until this stroke's first frame.
    stroke.erased = s_inked[size_t(1 - ms_usedSketchImage)];
    stroke.layerPlane = GetLayerPlaneMatrix(object, pane->GetView());
    stroke.dataToLayer = PlaneFromContainer(stroke.layerPlane);
    if (!stroke.dataToLayer.IsValid())
        return false;
    stroke.sketchToLayer = object->GetImageMatrix();
    stroke.dataToSketch = stroke.sketchToLayer;
    stroke.dataToSketch.Inverse();
    const VxRect<long>& paneRect = m_pane->GetPaneRect();
    stroke.paneSize = VxSize<long>(paneRect.right - paneRect.left, paneRect.bottom - paneRect.top);
    const VxPoint<double> origin = stroke.ToLayer(pane->PaneToData(VxPoint<long>(0, 0)));
    const VxPoint<double> across =
        stroke.ToLayer(pane->PaneToData(VxPoint<long>(GetBrushSize(), 0)));
    stroke.width = std::hypot(across.x - origin.x, across.y - origin.y);
    m_changedRect = VxRect<long>(0, 0, 0, 0);

    if (boost::shared_ptr<VxImage> selection = object->GetSelectionMask(false)) {
        // Shared, not copied (a copy of a large picture's mask delays the press): the stroke
        // only reads it, and the deleter's capture holds it until the stroke ends.
        stroke.masks.push_back(
            std::shared_ptr<const VxImage>(selection.get(), [selection](const VxImage*) {}));
    }
    // Locked sub-layers' alphas are shared too and applied inverted where a position paints:
    // an inverted copy of each, made here, took a pass over the whole picture per sub-layer.
    for (int i = 0; i < object->GetNumberOfGraphicalObjects(); ++i) {
        DepthObject* sub = object->GetDepthObject(i);
        if (!sub || !sub->GetLock())
            continue;
        boost::shared_ptr<const VxImage> alpha = sub->GetAlpha().GetConstRef();
        stroke.locked.push_back(
            std::shared_ptr<const VxImage>(alpha.get(), [alpha](const VxImage*) {}));
    }
    AddMasks(stroke.masks);

    m_stroke = &stroke;
    // While the button is down the views draw one texture level coarser.
    struct Reset
    {
        Stroke*& s;
        VxOpenGLContext* context;
        ~Reset()
        {
            s = nullptr;
            if (context)
                context->SetInteractive(0);
        }
    } reset{m_stroke, pane->GetContext()};
    if (reset.context)
        reset.context->SetInteractive(1);
    // The tracker keeps the pointer inside the pane's rectangle in its window.
    pane->TrackDrag(this, VxPoint<long>(point.x, point.y),
                    MouseTracker::kTrackClampToBounds | MouseTracker::kTrackEndOnRelease,
                    &paneRect);
    m_stroke = nullptr;
    // The positions painted since the last frame are shown before the stroke's work starts.
    if (stroke.framePending) {
        ShowSketchChanges(stroke);
    } else {
        UploadSketch(stroke.unsent);
        stroke.unsent = VxRect<long>(0, 0, 0, 0);
    }
    if (reset.context)
        reset.context->SetInteractive(0);

    PostTracking();

    ms_usedSketchImage = 1 - ms_usedSketchImage;
    ClearUsedSketchImage();
    ms_usedSketchImage = 1 - ms_usedSketchImage;
    return true;
}

bool BrushTool::TrackedMouseMoved(VxPoint<long> point,
                                  MouseTracker::MouseTrackingOperation operation, MouseTracker*,
                                  MouseTracker::TrackCallBackInfo*,
                                  MouseTracker::TrackKeysDownInfo keys)
{
    if (!m_stroke)
        return true;
    // The end report is the release point: a fast stroke may end where no move was reported.
    if (operation == MouseTracker::kTrackEnd && point == m_stroke->lastPosition)
        return true;
    m_stroke->lastPosition = point;
    PaintPosition(point, operation == MouseTracker::kTrackPress, keys.shiftKeyDown);
    return true;
}

void BrushTool::PaintPosition(const VxPoint<long>& raw, bool press, bool shift)
{
    Stroke& s = *m_stroke;
    std::shared_ptr<VxImage> sketch = GetUsedSketchImage();
    if (!sketch)
        return;
    // Positions stay inside the pane even when the tracker lets the pointer leave it.
    const VxPoint<long> point(std::clamp(raw.x, 0L, std::max(0L, s.paneSize.width - 1)),
                              std::clamp(raw.y, 0L, std::max(0L, s.paneSize.height - 1)));
    const VxPoint<double> p = s.ToLayer(s.pane->PaneToData(point));
    const double w = s.width;
    VxRect<double> dirty(p.x - w, p.y - w, p.x + w, p.y + w);

    VxDrawingContextQuartz context(sketch.get());
    context.SetData2DeviceContextMatrix(s.dataToSketch);
    context.SetGrayColor(1.0, 1.0);
    context.DrawFilledCircle(p, w / 2);
    const bool connect = !press || (shift && m_lastPoint && m_shiftClickConnects);
    if (!m_lastPoint)
        m_lastPoint = std::make_unique<VxPoint<double>>(0.0, 0.0);
    if (connect) {
        const VxPoint<double> from = *m_lastPoint;
        context.DrawLine(from, p, w);
        dirty.left = std::min(dirty.left, from.x - w);
        dirty.top = std::min(dirty.top, from.y - w);
        dirty.right = std::max(dirty.right, from.x + w);
        dirty.bottom = std::max(dirty.bottom, from.y + w);
    }
    *m_lastPoint = p;

    const int32_t width = sketch->GetWidth();
    const VxPoint<double> a = s.dataToSketch * VxPoint<double>(dirty.left, dirty.top);
    const VxPoint<double> b = s.dataToSketch * VxPoint<double>(dirty.right, dirty.bottom);
    VxRect<long> r(RoundHalfAway(std::min(a.x, b.x)), RoundHalfAway(std::min(a.y, b.y)),
                   RoundHalfAway(std::max(a.x, b.x)), RoundHalfAway(std::max(a.y, b.y)));
    r.left = std::clamp(r.left, 0L, long(width));
    r.right = std::clamp(r.right, 0L, long(width));
    r.top = std::clamp(r.top, 0L, long(sketch->GetHeight()));
    r.bottom = std::clamp(r.bottom, 0L, long(sketch->GetHeight()));
    if (r.left >= r.right || r.top >= r.bottom)
        r = VxRect<long>(0, 0, 0, 0);
    // Only this position painted, and only inside r; everything painted before was masked
    // then. A pass over the whole sketch per mask and report took up to twice the 33 ms a
    // report may take on a 24-megapixel picture. The margin keeps coverage that rounding may
    // place just outside r; masking a pixel twice changes nothing.
    if (r.left != r.right) {
        const long left = std::max(0L, r.left - 2), right = std::min(long(width), r.right + 2);
        const long top = std::max(0L, r.top - 2);
        const long bottom = std::min(long(sketch->GetHeight()), r.bottom + 2);
        for (const auto& mask : s.masks) {
            const long rows = std::min(bottom, long(mask->GetHeight()));
            const long end = std::min(right, long(mask->GetWidth()));
            if (end <= left)
                continue;
            for (long y = top; y < rows; ++y) {
                unsigned char* row = sketch->GetRow(int32_t(y)) + left;
                LogOpBuffers<AndLogOp>(row, mask->GetRow(int32_t(y)) + left, row, int(end - left),
                                       0);
            }
        }
        for (const auto& alpha : s.locked) {
            const long rows = std::min(bottom, long(alpha->GetHeight()));
            const long end = std::min(right, long(alpha->GetWidth()));
            for (long y = top; y < rows; ++y) {
                unsigned char* row = sketch->GetRow(int32_t(y));
                const unsigned char* covered = alpha->GetRow(int32_t(y));
                for (long x = left; x < end; ++x)
                    row[x] = static_cast<unsigned char>(row[x] & ~covered[x]);
            }
        }
    }
    m_changedRect = Joined(m_changedRect, r);
    s.unsent = Joined(s.unsent, r);
    const auto now = std::chrono::steady_clock::now();
    if (press || now >= s.nextFrame) {
        DrawStrokeFrame();
        return;
    }
    if (s.framePending)
        return;
    s.framePending = true;
    // The pointer may rest now: the frame comes when due all the same.
    if (!s.pendingFrame)
        s.pendingFrame = std::make_unique<VxEvents::MainLoopTimer>([this] {
            if (m_stroke && m_stroke->framePending)
                DrawStrokeFrame();
        });
    s.pendingFrame->Install(std::chrono::duration<double>(s.nextFrame - now).count(), 0);
}

void BrushTool::DrawStrokeFrame()
{
    Stroke& s = *m_stroke;
    const auto start = std::chrono::steady_clock::now();
    s.framePending = false;
    if (s.pendingFrame)
        s.pendingFrame->Remove();
    ShowSketchChanges(s);
    // A frame that takes longer than the display's refresh (a large picture drawn by the
    // processor) leaves as long again to the positions that follow, which are painted without
    // one: drawn back to back, frames would take all the time the stroke has.
    const auto drawn = std::chrono::steady_clock::now();
    s.nextFrame = std::max(start + kStrokeFrameInterval, drawn + (drawn - start));
}

void BrushTool::ShowSketchChanges(Stroke& s)
{
    VxRect<long> changed = s.unsent;
    UploadSketch(changed);
    s.unsent = VxRect<long>(0, 0, 0, 0);
    if (!m_pane)
        return;
    // Only the sketch changes during a stroke, and only where it was painted, besides the last
    // stroke's sketch, gone from the first frame. On a large picture drawn by the processor a
    // whole frame takes several times as long as the part a stroke covers.
    if (!s.framed) {
        changed = Joined(changed, s.erased);
        s.framed = true;
    }
    if (IsEmpty(changed))
        return;
    const VxRect<long> part = s.PaneRectOf(changed);
    if (!IsEmpty(part))
        m_pane->RedrawPaneRect(part);
    else
        m_pane->RedrawPane();
}

VxRect<long> BrushTool::Stroke::PaneRectOf(const VxRect<long>& rect) const
{
    // A texel of a coarser level shows the sketch pixels it takes in, up to one texel from a
    // changed one: a few sketch pixels when the view is close, a few pane pixels when it is
    // far, as the level drawn is at most one coarser than the one whose pixels cover 0.7 of a
    // pane pixel.
    constexpr double kSketchMargin = 4.0;
    constexpr double kPaneMargin = 6.0;
    if (!pane)
        return VxRect<long>(0, 0, 0, 0);
    const double* m = layerPlane.Data();
    double left = std::numeric_limits<double>::infinity(), top = left;
    double right = -left, bottom = -left;
    for (const double x : {double(rect.left) - kSketchMargin, double(rect.right) + kSketchMargin})
        for (const double y :
             {double(rect.top) - kSketchMargin, double(rect.bottom) + kSketchMargin}) {
            const VxPoint<double> l = sketchToLayer * VxPoint<double>(x, y);
            // The plane may divide: its bottom row is applied too.
            const double w = m[12] * l.x + m[13] * l.y + m[15];
            if (!(std::abs(w) > 1e-12))
                return VxRect<long>(0, 0, 0, 0);
            const VxPoint3d<double> data((m[0] * l.x + m[1] * l.y + m[3]) / w,
                                         (m[4] * l.x + m[5] * l.y + m[7]) / w,
                                         (m[8] * l.x + m[9] * l.y + m[11]) / w);
            VxPoint<double> at;
            if (!pane->ProjectFromLastFrame(data, at) || !std::isfinite(at.x) ||
                !std::isfinite(at.y))
                return VxRect<long>(0, 0, 0, 0);
            left = std::min(left, at.x);
            right = std::max(right, at.x);
            top = std::min(top, at.y);
            bottom = std::max(bottom, at.y);
        }
    const double limit = 1e7;
    if (left < -limit || top < -limit || right > limit || bottom > limit)
        return VxRect<long>(0, 0, 0, 0);
    return VxRect<long>(long(std::floor(left - kPaneMargin)), long(std::floor(top - kPaneMargin)),
                        long(std::ceil(right + kPaneMargin)),
                        long(std::ceil(bottom + kPaneMargin)));
}

// ---------------------------------------------------------------------------------------
// Panels

BrushPropertiesControlsPanel::BrushPropertiesControlsPanel(UIContainer* container,
                                                           const VxRect<long>& rect, int32_t number)
    : ControlsPanel(container, rect, number)
{}

BrushPropertiesControlsPanel::~BrushPropertiesControlsPanel() = default;

void BrushPropertiesControlsPanel::Create()
{
    ControlsPanel::Create();
    ControlRef placard = GetPlacard();
    if (!placard)
        return;
    const Rect bounds = GetControlBounds(placard);
    const VxRect<long> rect(bounds.left + 20, bounds.top, bounds.left + 20, bounds.top + 32);
    m_sizeSelector = std::make_unique<BrushSizeSelector>(this, rect, GetPanelNumber() + 1);
    m_sizeSelector->Create();
}

void BrushPropertiesControlsPanel::OnEditTextChanged(ControlRef control)
{
    if (m_sizeSelector)
        m_sizeSelector->OnEditTextChanged(control);
}

ChangeAlphaPropertiesControlsPanel::ChangeAlphaPropertiesControlsPanel(UIContainer* container,
                                                                       const VxRect<long>& rect,
                                                                       int32_t number,
                                                                       bool offerAll)
    : BrushPropertiesControlsPanel(container, rect, number), m_offerAll(offerAll)
{}

ChangeAlphaPropertiesControlsPanel::~ChangeAlphaPropertiesControlsPanel() = default;

void ChangeAlphaPropertiesControlsPanel::Create()
{
    BrushPropertiesControlsPanel::Create();
    ControlRef placard = GetPlacard();
    if (!placard || !m_sizeSelector)
        return;
    const Rect bounds = GetControlBounds(placard);
    const long left = m_sizeSelector->GetRect().right + 10;
    const VxRect<long> rect(left, bounds.top, left, bounds.top + 32);
    m_targetSelector = std::make_unique<TargetSectionSelector>(
        this, rect, loadLocalizedString(m_offerAll ? SOURCE_STR : TARGET_STR),
        GetPanelNumber() + 10);
    m_targetSelector->Create();
}

void ChangeAlphaPropertiesControlsPanel::Show()
{
    ControlsPanel::Show();
    if (m_targetSelector)
        m_targetSelector->UpdateDepthObjectList(m_offerAll);
}
