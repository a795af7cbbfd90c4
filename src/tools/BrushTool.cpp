#include "tools/BrushTool.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "document/LenticularImage.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/LogOpBuffers.h"
#include "image/VxDrawingContextQuartz.h"
#include "image/VxImage.h"
#include "tools/BrushSizeSelector.h"
#include "tools/TargetSectionSelector.h"
#include "tools/ToolPane.h"
#include "ui/PlatformUtils.h"
#include "ui/VxPane.h"

#include <algorithm>
#include <cmath>

using namespace VxWidgets;

std::array<std::shared_ptr<VxImage>, 2> BrushTool::ms_sketchImage;
int BrushTool::ms_usedSketchImage = 1;

namespace {

constexpr int kDefaultBrushSize = 7;
// Locked sub-layers' protection masks reach past the row ends, so the AND pass may run over
// whole rows of any width.
constexpr int kMaskBorder = 15;

long RoundHalfAway(double v)
{
    return static_cast<long>(std::lround(v));
}

} // namespace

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
    Tool::Activate();
}

void BrushTool::Deactivate()
{
    Tool::Deactivate();
    VxSetThemeCursor(0);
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
    return ms_sketchImage[size_t(ms_usedSketchImage)];
}

void BrushTool::ClearUsedSketchImage()
{
    if (std::shared_ptr<VxImage> sketch = GetUsedSketchImage())
        sketch->Clear(0);
}

void BrushTool::ReleaseSketchImages()
{
    ms_sketchImage[0].reset();
    ms_sketchImage[1].reset();
    ms_usedSketchImage = 1;
}

void BrushTool::Regenerate()
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    if (!object)
        return;
    const VxSize<double> size = object->GetOrigPixelSize();
    const long w = RoundHalfAway(size.width);
    const long h = RoundHalfAway(size.height);
    if (!ms_sketchImage[0] || ms_sketchImage[0]->GetWidth() != w ||
        ms_sketchImage[0]->GetHeight() != h) {
        for (auto& image : ms_sketchImage) {
            image = std::make_shared<VxImage>(VxSize<long>(w, h), ImageModel::ms_GRAY, 4);
            image->Clear(0);
        }
    } else {
        ClearUsedSketchImage();
    }
    if (m_pane)
        m_pane->RefreshPane();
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
    const VxSize<double> size = object->GetOrigPixelSize();
    if (!ms_sketchImage[0] || ms_sketchImage[0]->GetWidth() != RoundHalfAway(size.width) ||
        ms_sketchImage[0]->GetHeight() != RoundHalfAway(size.height))
        Regenerate();

    ms_usedSketchImage = 1 - ms_usedSketchImage;

    Stroke stroke;
    stroke.pane = pane;
    stroke.dataToSketch = object->GetImageMatrix();
    stroke.dataToSketch.Inverse();
    const VxRect<long>& paneRect = m_pane->GetPaneRect();
    stroke.paneSize = VxSize<long>(paneRect.right - paneRect.left, paneRect.bottom - paneRect.top);
    const VxPoint3d<double> origin = pane->PaneToData(VxPoint<long>(0, 0));
    const VxPoint3d<double> across = pane->PaneToData(VxPoint<long>(GetBrushSize(), 0));
    stroke.width = std::fabs(across.x - origin.x);
    m_changedRect = VxRect<long>(0, 0, 0, 0);

    if (boost::shared_ptr<VxImage> selection = object->GetSelectionMask(false)) {
        // The mask is shared, not copied: the stroke only reads it.
        auto keep = std::make_shared<VxImage>(*selection);
        stroke.masks.push_back(keep);
    }
    for (int i = 0; i < object->GetNumberOfGraphicalObjects(); ++i) {
        DepthObject* sub = object->GetDepthObject(i);
        if (!sub || !sub->GetLock())
            continue;
        boost::shared_ptr<const VxImage> alpha = sub->GetAlpha().GetConstRef();
        auto guard = std::make_shared<VxImage>(VxSize<long>(alpha->GetWidth(), alpha->GetHeight()),
                                               ImageModel::ms_GRAY, kMaskBorder);
        guard->Clear(0);
        for (int32_t y = 0; y < alpha->GetHeight(); ++y) {
            const unsigned char* in = alpha->GetRow(y);
            unsigned char* out = guard->GetRow(y);
            for (int32_t x = 0; x < alpha->GetWidth(); ++x)
                out[x] = static_cast<unsigned char>(in[x] ^ 255);
        }
        stroke.masks.push_back(guard);
    }
    AddMasks(stroke.masks);

    m_stroke = &stroke;
    struct Reset
    {
        Stroke*& s;
        ~Reset() { s = nullptr; }
    } reset{m_stroke};
    const VxRect<long> limit(0, 0, stroke.paneSize.width, stroke.paneSize.height);
    pane->TrackDrag(this, VxPoint<long>(point.x, point.y),
                    MouseTracker::kTrackClampToBounds | MouseTracker::kTrackEndOnRelease, &limit);
    m_stroke = nullptr;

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
    // The end report repeats the last position; painting it again changes nothing.
    if (operation == MouseTracker::kTrackEnd)
        return true;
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
    const VxPoint3d<double> d = s.pane->PaneToData(point);
    const VxPoint<double> p(d.x, d.y);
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
    for (const auto& mask : s.masks) {
        const int32_t rows = std::min(sketch->GetHeight(), mask->GetHeight());
        const int32_t n = std::min(width, mask->GetWidth());
        for (int32_t y = 0; y < rows; ++y)
            LogOpBuffers<AndLogOp>(sketch->GetRow(y), mask->GetRow(y), sketch->GetRow(y), n, 0);
    }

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
    if (r.left != r.right) {
        if (m_changedRect.left == m_changedRect.right) {
            m_changedRect = r;
        } else {
            m_changedRect.left = std::min(m_changedRect.left, r.left);
            m_changedRect.top = std::min(m_changedRect.top, r.top);
            m_changedRect.right = std::max(m_changedRect.right, r.right);
            m_changedRect.bottom = std::max(m_changedRect.bottom, r.bottom);
        }
    }
    if (m_pane)
        m_pane->RedrawPane();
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
