/*
 * Changes a depth map under the mouse with round stamps, either painted along a stroke or pulled
 * out of one spot. DoClick finds the pressed pixel, takes the depth maps and runs the drag; the
 * tracking methods then update the stroke record and call UpdateDepthMap, which stamps through
 * DrawDepthByShape. Depths are computed from the map saved at the press and written to the live
 * one, so repeated passes do not add up. Matrix, centre and amount of the stroke are shared
 * through m_record, and Draw shows the brush outline from the same data.
 */
#include "tools/DepthBrushTools.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxInput.h"
#include "rendering/VxGL.h"
#include "tools/BrushSizeSelector.h"
#include "tools/DepthBrushControlsPanel.h"
#include "ui/PlatformUtils.h"
#include "ui/VxPane.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace VxEvents;
using namespace VxWidgets;

namespace {

constexpr uint32_t kEventRawKeyRepeat = 2;
// Qt's key codes of the bracket keys.
constexpr uint32_t kLeftBracketKey = 0x5b;
constexpr uint32_t kRightBracketKey = 0x5d;
// A mask byte as a fraction; single precision, as the stamp has always scaled it.
constexpr float kMaskUnit = 0.003921569f;

// An empty rectangle counts as nothing instead of as a point, so (0,0,0,0) joined with (5,5,8,8)
// stays (5,5,8,8) and does not stretch to the origin. The (-1,-1,-1,-1) that UpdateDepthMap
// returns on failure is empty in the same sense.
VxRect<long> Union(const VxRect<long>& a, const VxRect<long>& b)
{
    if (b.right <= b.left || b.bottom <= b.top)
        return a;
    if (a.right <= a.left || a.bottom <= a.top)
        return b;
    return VxRect<long>(std::min(a.left, b.left), std::min(a.top, b.top),
                        std::max(a.right, b.right), std::max(a.bottom, b.bottom));
}

double Distance(const VxPoint3d<double>& a, const VxPoint3d<double>& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

DepthBrushToolBase::~DepthBrushToolBase()
{
    m_panel.reset();
}

SurfaceObject* DepthBrushToolBase::WorkingSurface() const
{
    GraphicalObject2DTo3D* layer = GetLayer();
    DepthObject* object = layer ? layer->GetWorkingDepthObject() : nullptr;
    return object ? &object->GetSurface() : nullptr;
}

VxPoint<long> DepthBrushToolBase::GetStrokeCentre() const
{
    return m_record ? m_record->centre : VxPoint<long>(0, 0);
}

double DepthBrushToolBase::GetStrokeAmount() const
{
    return m_record ? m_record->amount : 0.0;
}

// Measures how long a unit step along each axis becomes under the matrix. Subtracting the mapped
// origin removes the translation, so a matrix that scales by 2, 3 and 0.5 gives just these lengths
// wherever it moves the object. On false the lengths must not be used.
bool DepthBrushToolBase::AxisLengths(const VxMatrix4x4& m, double& lx, double& ly, double& lz)
{
    const VxPoint3d<double> o = m * VxPoint3d<double>(0, 0, 0);
    lx = Distance(m * VxPoint3d<double>(1, 0, 0), o);
    ly = Distance(m * VxPoint3d<double>(0, 1, 0), o);
    lz = Distance(m * VxPoint3d<double>(0, 0, 1), o);
    // A flattened axis would turn every size and strength into a division by nothing.
    for (double l : {lx, ly, lz})
        if (!(l > 0.0) || !std::isfinite(l))
            return false;
    return true;
}

void DepthBrushToolBase::SetMouseCursor(const VxWidgets::Point& point)
{
    VxSetThemeCursor(0);
    if (m_pane) {
        // Draw casts from this position when no stroke is running, so the outline follows the
        // pointer; the refresh makes it appear at the new place.
        m_lastCursor = PaneLocal(point);
        m_pane->RefreshPane();
    }
}

// Writes source + strength * shape * mask into the target and returns the rectangle covered, or an
// empty one if there is nothing to draw. A positive direction only raises what the target already
// holds, a negative one only lowers it, and 0 replaces it. The shape must be square, and the
// source at least as large as the target, because only the target's bounds are checked.
VxRect<long> DepthBrushToolBase::DrawDepthByShape(const ShapeImage* source, ShapeImage* target,
                                                  const ShapeImage* shape, double strength,
                                                  VxPoint<long> centre, double direction,
                                                  const VxImage* mask)
{
    if (!source || !target || !shape)
        return VxRect<long>(0, 0, 0, 0);
    const long side = shape->GetWidth();
    // A side of 5 around x = 10 covers columns 8 to 12. Around x = 1 it would start at -1; the
    // rectangle is cut to start at 0, and x - left then reads the shape from its column 1.
    const long left = centre.x - side / 2;
    const long top = centre.y - shape->GetHeight() / 2;
    VxRect<long> r(std::max(left, 0L), std::max(top, 0L),
                   std::min(left + side, long(target->GetWidth())),
                   std::min(top + side, long(target->GetHeight())));
    if (r.right <= r.left || r.bottom <= r.top)
        return VxRect<long>(0, 0, 0, 0);
    for (long y = r.top; y < r.bottom; ++y)
        for (long x = r.left; x < r.right; ++x) {
            const double s = shape->Pixel(int32_t(x - left), int32_t(y - top)).v;
            // The base depth comes from the source, not from the target, so a pixel crossed by
            // many overlapping stamps gets the strongest single one and not their sum.
            const double src = source->Pixel(int32_t(x), int32_t(y)).v;
            float& out = target->Pixel(int32_t(x), int32_t(y)).v;
            // A mask byte of 255 gives the full effect, 0 none and 128 about half. Without a mask
            // the whole stamp counts fully.
            const double weight = mask ? double(MaskAt(mask, x, y) * kMaskUnit) : 1.0;
            float v = float(src + strength * s * weight);
            if (direction > 0)
                v = std::max(out, v);
            else if (direction < 0)
                v = std::min(out, v);
            // This runs after the choice between old and new depth, so whichever value won goes
            // through the clamp.
            out = ClampDepth(v, out);
        }
    return r;
}

// Turns the height of the pulled bump into a stamp diameter in map pixels, so that the bump is
// about as wide to each side as it is high. The height is scaled by lz, then divided by the length
// of the image axis and multiplied by the map's pixels along it. With equal axis lengths, a map
// 200 pixels wide and high and an amount of 0.25, the radius is 50 and the size 100. Without a
// stroke the size is 0.
int DepthBrushToolBase::GetBrushSize()
{
    DepthObject* object = GetDepthObjectToChange(false, false);
    if (!m_record || !object || !m_savedDepthMap)
        return 0;
    double lx, ly, lz;
    if (!AxisLengths(MatrixToSubLayer(object), lx, ly, lz))
        return 0;
    const double a = m_record->amount;
    const double sx = std::fabs(std::trunc(m_savedDepthMap->GetWidth() * (lz * a / lx)));
    const double sy = std::fabs(std::trunc(m_savedDepthMap->GetHeight() * (lz * a / ly)));
    const double size = 2.0 * std::max(sx, sy);
    if (!std::isfinite(size))
        return 0;
    // The cap keeps the conversion to int within range when a strongly stretched object gives a
    // huge size.
    return int(std::min(size, 1.0e9));
}

bool DepthBrushToolBase::DoClick(const VxWidgets::Point& click, VxPane*, bool)
{
    DepthObject* object = GetDepthObjectToChange(false, false);
    if (!object || !Pane3D())
        return false;
    StrokeRecord record;
    // The transform is taken once at the press and kept in the record, so the whole stroke is cast
    // with the same matrix.
    record.matrix = MatrixToSubLayer(object);
    VxPoint<double> p;
    if (!GetPointOnImage(PaneLocal(click), PressMargin(), p, &record.matrix, false))
        return false;
    // The maps are taken only after the press has hit the image, so a miss ends before any copy is
    // asked for.
    record.centre = VxPoint<long>(Nearest(p.x), Nearest(p.y));
    if (!TakeDepthMaps(object))
        return false;
    if (!RunDragWith(click, record, m_record))
        return false;
    // Reached only when the drag reports success; the action then covers the whole stroke and not
    // its single steps.
    AddDepthChangeAction();
    return true;
}

// Draws the brush outline as a ring of alternating white and black dashes lying on the surface.
// During a stroke it sits at the stroke's centre, otherwise under the pointer. The push/pull brush
// has size 0 outside a stroke and so shows no ring then.
void DepthBrushToolBase::Draw(VxOpenGLContext*)
{
    DepthObject* object = GetDepthObjectToChange(false, false);
    if (!object)
        return;
    const double r = GetBrushSize() * 0.5;
    if (r <= 0)
        return;
    VxMatrix4x4 m = MatrixToSubLayer(object);
    VxPoint<double> centre;
    if (m_record) {
        centre = VxPoint<double>(double(m_record->centre.x), double(m_record->centre.y));
    } else {
        // Cast under the transform the drawing is made in.
        if (!GetPointOnImage(m_lastCursor, int(r), centre, &m, false))
            return;
    }
    SurfaceObject& surface = object->GetSurface();
    VxMatrix4x4 placed = m;
    // OpenGL reads a matrix column by column, so a transposed copy is loaded and the original
    // stays as it was used for the cast.
    placed.Transpose();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMultMatrixd(placed.Data());
    // The saved groups cover the texture switch, line width, polygon mode, depth test and colour
    // set below. Both pushes need their pops at the end, with no return in between.
    glPushAttrib(GL_LINE_BIT | GL_POLYGON_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT |
                 GL_ENABLE_BIT);
    glDisable(GL_TEXTURE_2D);
    glLineWidth(1);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // The ring lies in the surface itself, so points at equal depth have to pass the test.
    glDepthFunc(GL_LEQUAL);
    double grey = 1.0;
    glColor3d(grey, grey, grey);
    const int n = int(std::max(10.0, 4.0 * r));
    // Gives about 25 dashes whatever the size, and never less than one segment each. A radius of
    // 50 makes n = 200 and step = 8, so the colour first flips at i = 9; a radius of 2 makes n =
    // 10 and flips at nearly every point.
    const double step = std::max(1.0, n / 25.0);
    double next = step;
    glBegin(GL_LINE_STRIP);
    // The loop includes i = n, whose angle is a full turn, because a line strip does not close
    // itself.
    for (int i = 0; i <= n; ++i) {
        if (i > next) {
            next += step;
            grey = 1.0 - grey;
            glColor3d(grey, grey, grey);
        }
        const double a = 2.0 * std::numbers::pi * i / n;
        // Each point is mapped on its own, so the ring follows the relief instead of lying flat
        // over it.
        const VxPoint3d<double> v = surface.ImageToSurface(
            VxPoint<double>(centre.x + r * std::cos(a), centre.y + r * std::sin(a)));
        glVertex3d(v.x, v.y, v.z);
    }
    glEnd();
    glPopAttrib();
    glPopMatrix();
}

// --- depth brush

DepthBrushTool::DepthBrushTool()
{
    m_toolID = kToolID;
    m_iconID = kIconID;
    m_name = loadLocalizedString(DEPTH_BRUSH_STR);
}

std::shared_ptr<ControlsPanel> DepthBrushTool::CreatePropertiesPanel(UIContainer* container,
                                                                     const VxRect<long>& bounds,
                                                                     int32_t controlId)
{
    auto panel = std::make_shared<DepthBrushControlsPanel>(container, bounds, controlId);
    // The tool keeps the panel it hands out, since size, strength and stamp are later read from
    // it.
    m_panel = panel;
    panel->Create();
    return panel;
}

int DepthBrushTool::GetBrushSize()
{
    auto* panel = dynamic_cast<DepthBrushControlsPanel*>(m_panel.get());
    return panel ? panel->GetBrushSize() : 0;
}

// Converts a radius in map pixels into a depth, so that at strength 10 the stamp is as high as its
// radius is wide, measured in the layer. With equal axis lengths, a 200 by 200 map and a radius of
// 20, strength 10 gives 0.1 and strength 20 gives 0.2. If the two image axes differ, the larger
// height wins.
double DepthBrushTool::CalcStrength(double radius)
{
    DepthObject* object = GetDepthObjectToChange(false, false);
    if (!object)
        return 0;
    double lx, ly, lz;
    if (!AxisLengths(MatrixToSubLayer(object), lx, ly, lz))
        return 0;
    // Before a stroke there is no saved map to measure, so the surface's own map size is used.
    const VxSize<long> size =
        m_savedDepthMap ? VxSize<long>(m_savedDepthMap->GetWidth(), m_savedDepthMap->GetHeight())
                        : object->GetSurface().GetDepthMapSize();
    if (size.width < 1 || size.height < 1)
        return 0;
    auto* panel = dynamic_cast<DepthBrushControlsPanel*>(m_panel.get());
    const double setting = (panel ? panel->GetStrength() : 10) / 10.0;
    return std::max(ly * radius / double(size.height), lx * radius / double(size.width)) / lz *
           setting;
}

OSStatus DepthBrushTool::HandleKeyboardEvents(CallRef callRef, const EventRef& event)
{
    if (event->GetClass() != kEventClassKeyboard)
        return DepthTool::HandleKeyboardEvents(callRef, event);
    // A key held down steps on each repeat; its release steps no further.
    if (event->GetKind() != kEventRawKeyDown && event->GetKind() != kEventRawKeyRepeat)
        return kEventNotHandledErr;
    uint32_t qtModifiers = 0;
    event->GetParameter(kParamKeyModifiers, kTypeUInt32, qtModifiers);
    // Shift and AltGr only choose the character.
    if (ModifiersFromQt(qtModifiers) & (kCmdKey | kOptionKey | kControlKey))
        return kEventNotHandledErr;
    auto* panel = dynamic_cast<DepthBrushControlsPanel*>(m_panel.get());
    BrushSizeSelector* selector = panel ? panel->GetBrushSizeSelector() : nullptr;
    if (!selector)
        return kEventNotHandledErr;
    uint32_t code = 0;
    uint32_t character = 0;
    event->GetParameter(kParamKeyCode, kTypeUInt32, code);
    event->GetParameter(kParamKeyText, kTypeUInt32, character);
    // Either the typed character or the key code is enough. The size stays between 1 and the
    // selector's maximum, and a press at a limit still counts as handled.
    if (character == ']' || code == kRightBracketKey)
        selector->SetSize(std::min(selector->GetSize() + 1, selector->GetMaximum()));
    else if (character == '[' || code == kLeftBracketKey)
        selector->SetSize(std::max(selector->GetSize() - 1, 1));
    else
        return kEventNotHandledErr;
    return kNoErr;
}

bool DepthBrushTool::TrackedMouseMoved(VxPoint<long> point,
                                       MouseTracker::MouseTrackingOperation operation,
                                       MouseTracker*, MouseTracker::TrackCallBackInfo*,
                                       MouseTracker::TrackKeysDownInfo)
{
    if (!m_record)
        return true;
    VxPoint<double> p;
    // A point that misses leaves m_previousHit alone, so the next hit continues the line from the
    // last good one.
    if (!GetPointOnImage(VxPoint<double>(double(point.x), double(point.y)), GetBrushSize(), p,
                         &m_record->matrix, true))
        return true;
    if (operation == MouseTracker::kTrackPress) {
        m_previousHit = p;
        ResetModifiedArea();
        auto* panel = dynamic_cast<DepthBrushControlsPanel*>(m_panel.get());
        const bool push = panel && panel->GetAction() == DepthBrushControlsPanel::kPush;
        // Fixed at the press for the whole stroke. A push gets a negative amount, which goes with
        // the negative direction in UpdateDepthMap: the stamp then lowers the depth and the
        // smaller value is kept.
        m_record->amount = CalcStrength(GetBrushSize() * 0.5) * (push ? -1.0 : 1.0);
        return true;
    }
    if (operation == MouseTracker::kTrackEnd) {
        m_previousHit = p;
        return true;
    }
    const double dx = p.x - m_previousHit.x;
    const double dy = p.y - m_previousHit.y;
    // Stamps at most one pixel apart, so a fast drag leaves no gaps.
    const int n = int(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
    // With n = 0 both differences are 0 and the division is skipped; the loop still sets one
    // stamp. A move of 3.4 by 1 pixels gives n = 4 and steps of 0.85 and 0.25, hence five stamps
    // with both ends included. The first repeats the end of the last move, which changes nothing
    // because depths are not summed.
    const double sx = n == 0 ? dx : dx / n;
    const double sy = n == 0 ? dy : dy / n;
    VxRect<long> written(0, 0, 0, 0);
    for (int i = 0; i <= n; ++i) {
        m_record->centre =
            VxPoint<long>(Nearest(m_previousHit.x + i * sx), Nearest(m_previousHit.y + i * sy));
        written = Union(written, UpdateDepthMap());
    }
    // The surface is told once per move, with the joined area of the stamps, instead of once for
    // each stamp.
    if (written.right > written.left && written.bottom > written.top)
        if (SurfaceObject* surface = WorkingSurface())
            surface->DepthMapUpdated(written);
    m_previousHit = p;
    TakeIn(written);
    RedrawPane();
    return true;
}

// Sets one stamp at the record's centre and only returns the area; unlike the push/pull version it
// leaves telling the surface to its caller, which calls it many times per move.
VxRect<long> DepthBrushTool::UpdateDepthMap()
{
    GraphicalObject2DTo3D* layer;
    DepthObject* object;
    SurfaceObject* surface;
    boost::shared_ptr<VxImage> mask;
    if (!GetDataForDepthUpdate(layer, object, surface, mask) || !m_record)
        return VxRect<long>(-1, -1, -1, -1);
    auto* panel = dynamic_cast<DepthBrushControlsPanel*>(m_panel.get());
    if (!panel)
        return VxRect<long>(0, 0, 0, 0);
    const double direction = panel->GetAction() == DepthBrushControlsPanel::kPush ? -1.0 : 1.0;
    // A size of 0 gives a null shape, which DrawDepthByShape answers with an empty rectangle.
    return DrawDepthByShape(m_savedDepthMap.get(), m_liveDepthMap.get(),
                            panel->GetShapeImage(GetBrushSize()), m_record->amount,
                            m_record->centre, direction, mask.get());
}

// --- push/pull brush

DepthPushPullTool::DepthPushPullTool()
{
    m_toolID = kToolID;
    m_iconID = kIconID;
    m_name = loadLocalizedString(DEPTH_PUSH_PULL_STR);
}

std::shared_ptr<ControlsPanel> DepthPushPullTool::CreatePropertiesPanel(UIContainer* container,
                                                                        const VxRect<long>& bounds,
                                                                        int32_t controlId)
{
    auto panel = std::make_shared<DepthPushPullControlsPanel>(container, bounds, controlId);
    m_panel = panel;
    panel->Create();
    return panel;
}

// The width that follows from the bump's height, adjusted by the volume setting: 10 keeps it, 20
// halves it and 5 doubles it. The result is rounded up, so a base of 100 at volume 30 gives 34.
int DepthPushPullTool::GetBrushSize()
{
    const int base = DepthBrushToolBase::GetBrushSize();
    if (base <= 0 || !m_savedDepthMap)
        return 0;
    auto* panel = dynamic_cast<DepthPushPullControlsPanel*>(m_panel.get());
    const int volume = std::max(panel ? panel->GetVolume() : 10, 1);
    const double size = std::ceil(base * 10.0 / volume);
    // A long drag would otherwise ask for a stamp of any size inside the tracking loop.
    const double limit = double(kMaxStampFactor) *
                         std::max(m_savedDepthMap->GetWidth(), m_savedDepthMap->GetHeight());
    // Past the limit the bump keeps growing in height while its width stays put.
    return int(std::min(size, limit));
}

bool DepthPushPullTool::TrackedMouseMoved(VxPoint<long> point,
                                          MouseTracker::MouseTrackingOperation operation,
                                          MouseTracker*, MouseTracker::TrackCallBackInfo*,
                                          MouseTracker::TrackKeysDownInfo)
{
    SurfaceObject* surface = WorkingSurface();
    if (!m_record || !surface)
        return true;
    // The press sets the anchor and the plane and then goes on into the common part below. The
    // centre stays where the press put it; only the amount changes during the drag.
    if (operation == MouseTracker::kTrackPress) {
        ResetModifiedArea();
        m_anchor = surface->ImageToSurface(
            VxPoint<double>(double(m_record->centre.x), double(m_record->centre.y)));
        DepthToolView* view = View();
        // The two candidates are the image axes, so a plane with either as its normal contains the
        // depth direction and lets the pointer move along it.
        m_normal =
            view ? view->DepthBestNorm({VxPoint3d<double>(1, 0, 0), VxPoint3d<double>(0, 1, 0)},
                                       &m_record->matrix)
                 : VxPoint3d<double>(1, 0, 0);
    }
    VxPoint3d<double> q;
    if (!PointOnPlane(VxPoint<double>(double(point.x), double(point.y)), m_anchor, m_normal,
                      &m_record->matrix, q))
        return true;
    // The amount is how far the pointer's point on that plane lies above or below the anchor in
    // uniform depth. Back at the anchor it is 0, the size becomes 0 too and the bump disappears.
    const double amount =
        surface->AntiProjectedToUniform(q).z - surface->AntiProjectedToUniform(m_anchor).z;
    m_record->amount = std::isfinite(amount) ? amount : 0.0;
    const VxRect<long> written = UpdateDepthMap();
    RedrawPane();
    TakeIn(written);
    return true;
}

// Redraws the whole bump for the current amount, restoring what an earlier, larger one leaves
// behind, and tells the surface itself. Both happen in one call because the size can change with
// every move.
VxRect<long> DepthPushPullTool::UpdateDepthMap()
{
    GraphicalObject2DTo3D* layer;
    DepthObject* object;
    SurfaceObject* surface;
    boost::shared_ptr<VxImage> mask;
    if (!GetDataForDepthUpdate(layer, object, surface, mask) || !m_record)
        return VxRect<long>(-1, -1, -1, -1);
    const int size = GetBrushSize();
    const ShapeImage* shape = m_panel ? m_panel->GetShapeImage(size) : nullptr;
    const long w = m_savedDepthMap->GetWidth();
    const long h = m_savedDepthMap->GetHeight();
    // Rounded up so that odd sizes are fully covered. A former size of 5 gives half = 3, and
    // around 10 that means columns 7 to 12, while the stamp itself covered 8 to 12.
    const long half = (m_previousSize + 1) / 2;
    const long cx = m_record->centre.x;
    const long cy = m_record->centre.y;
    VxRect<long> previous(std::max(cx - half, 0L), std::max(cy - half, 0L), std::min(cx + half, w),
                          std::min(cy + half, h));
    if (previous.left > previous.right || previous.bottom < previous.top)
        previous = VxRect<long>(0, 0, 0, 0);
    // A bump of the same or a larger size needs no restoring, since direction 0 below replaces
    // every pixel the old one touched.
    const bool shrinking = size < m_previousSize;
    // What the smaller bump no longer covers goes back to its depth from before the drag.
    if (shrinking)
        for (long y = previous.top; y < previous.bottom; ++y)
            for (long x = previous.left; x < previous.right; ++x)
                m_liveDepthMap->Pixel(int32_t(x), int32_t(y)) =
                    m_savedDepthMap->Pixel(int32_t(x), int32_t(y));
    VxRect<long> written = DrawDepthByShape(m_savedDepthMap.get(), m_liveDepthMap.get(), shape,
                                            m_record->amount, m_record->centre, 0, mask.get());
    // The restored pixels changed as well, so they belong to the area reported to the surface. If
    // the new size is 0, they are all of it.
    if (shrinking)
        written = Union(written, previous);
    // Stored only after the comparison above, so that the next call restores from the size drawn
    // now.
    m_previousSize = size;
    if (written.right > written.left && written.bottom > written.top)
        surface->DepthMapUpdated(written);
    return written;
}
