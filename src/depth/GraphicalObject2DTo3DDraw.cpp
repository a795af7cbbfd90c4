/*
 * Draws a 2D-to-3D layer into the current OpenGL context, either as one flat textured picture or
 * as its sub-layers in depth order, and draws its shadow separately. The mode flags of the context
 * pick the form and add the layer boundaries and the selection afterwards, so that these lie on
 * top. The helpers run inside the model-view matrix that the main drawing method has set up from
 * the layer's location, and they save and restore the attributes they change. Outlines, draw order
 * and texture are only read here; they have to be up to date before drawing starts.
 */
#include "depth/GraphicalObject2DTo3D.h"

#include "document/AntiProjection.h"
#include "document/LenticularImage.h"
#include "document/VxLayer.h"
#include "foundation/VxRGBColor.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/Preferences.h"

#include <algorithm>
#include <cmath>

namespace {

// Bits tested in the context's mode flags. They combine: 4 + 64, for instance, gives the flat
// picture with the pixel selection on top.
constexpr long kFlatMode = 4;
constexpr long kSeparationMode = 16;
constexpr long kSelectionMode = 64;

// Transposes a copy because glMultMatrixd reads its sixteen values column by column; the caller's
// matrix stays as it was. It multiplies whichever matrix stack is current, so GL_MODELVIEW must be
// selected and pushed beforehand.
void MultiplyModelView(const VxMatrix4x4& matrix)
{
    VxMatrix4x4 m = matrix;
    m.Transpose();
    glMultMatrixd(m.Data());
}

// Only prepares the tiled textures' state for plain geometry; the count is not needed.
void PrepareUntextured(VxOpenGLContext* context)
{
    (void)VxOpenGL::PrepareForRenderFullTexture(VxCube<double>(),
                                                context ? context->GetLevelBias() : 0);
}

GLuint PickingName(int32_t id)
{
    // GL names are unsigned: without the clamp an id of -1 would become 4294967295.
    return static_cast<GLuint>(std::max<int32_t>(0, id));
}

// Covers the layer's rectangle with a k by k grid of textured quads, all in one plane halfway
// between the back and front of its box.
void DrawFlatPicture(const GraphicalObject2DTo3D& layer, VxOpenGLContext* context, int view)
{
    VxOpenGL::glPushAttrib(GL_ALL_ATTRIB_BITS);
    VxOpenGL::glColor4f(1, 1, 1, 1);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    const auto& picture = layer.GetImageFile();
    const long name =
        picture ? VxSharedOpenGLContext::GetInstance()->GetTextureID(picture->GetRequestKey()) : 0;
    // Without a picture, or with a negative id, name 0 is bound, which is GL's default texture, so
    // no texture left from earlier drawing shows through.
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, static_cast<unsigned long>(std::max(0L, name)));
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    VxCube<double> box = layer.GetRelativeCubeInSelfCoordinates(view);
    const double centre = (box.back + box.front) / 2;
    box.back = centre;
    box.front = centre;
    // The tile count is rounded up, so 2.3 gives 3 tiles a side, and is at least 1, as the loops
    // would otherwise draw nothing.
    const int k = std::max(1, static_cast<int>(std::ceil(VxOpenGL::PrepareForRenderFullTexture(
                                  box, context ? context->GetLevelBias() : 0))));

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Puts the origin at the box's top left corner and centre depth, so the tile vertices can run
    // from 0 to w and 0 to h at z = 0.
    glTranslated(box.left, box.top, centre);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE3);
    glDisable(GL_TEXTURE_2D);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
    const double w = box.right - box.left;
    const double h = box.bottom - box.top;
    for (int c = 1; c <= k; ++c) {
        for (int r = 0; r < k; ++r) {
            // Column c counts from 1 and row r from 0. With k = 2 and w = 4, c = 1 spans x from 0
            // to 2 and s from 0 to 0.5, and c = 2 spans 2 to 4 and 0.5 to 1, so neighbouring tiles
            // share their edges exactly.
            const double xs[4] = {(c - 1) * w / k, c * w / k, c * w / k, (c - 1) * w / k};
            const double ys[4] = {r * h / k, r * h / k, (r + 1) * h / k, (r + 1) * h / k};
            VxOpenGL::glBegin(GL_QUADS);
            for (int i = 0; i < 4; ++i) {
                // A box without width or height gets coordinate 0 instead of a division by zero.
                const float s = w != 0 ? static_cast<float>(xs[i] / w) : 0.0f;
                const float t = h != 0 ? static_cast<float>(ys[i] / h) : 0.0f;
                VxOpenGL::glMultiTexCoord2fARB(GL_TEXTURE0, s, t);
                VxOpenGL::glMultiTexCoord2fARB(GL_TEXTURE1, s, t);
                VxOpenGL::glVertex3d(xs[i], ys[i], 0.0);
            }
            VxOpenGL::glEnd();
        }
    }
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Counts down so that unit 0 is the active one at the end.
    for (int unit = 1; unit >= 0; --unit) {
        VxOpenGL::glActiveTextureARB(GL_TEXTURE0 + static_cast<unsigned long>(unit));
        glDisable(GL_TEXTURE_2D);
    }
    VxOpenGL::glPopAttrib();
}

void DrawBoundaries(GraphicalObject2DTo3D& layer, VxOpenGLContext* context, int view)
{
    VxOpenGL::glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    Preferences& prefs = Preferences::GetInstance();
    const VxRGBColor colour =
        prefs.GetColor(L"Pref_LayerBoundaryColor", VxRGBColor(65535, 65535, 65535));
    // Preference colours have 16-bit components, so 65535 maps to 1.0.
    VxOpenGL::glColor4f(colour.red / 65535.0f, colour.green / 65535.0f, colour.blue / 65535.0f,
                        1.0f);
    double thickness = 3.0;
    if (auto* feature = prefs.GetFeatureT<double>(L"Pref_LayerBoundaryThickness", 3.0, false))
        thickness = feature->m_data;
    glLineWidth(static_cast<GLfloat>(thickness));

    LenticularImage* document = nullptr;
    // Climbs the containers to the nearest enclosing document. A layer outside one leaves this
    // null, and the boundaries are then drawn without the depth correction.
    for (GraphicalObject* o = layer.GetContainer(); o && !document; o = o->GetContainer())
        document = dynamic_cast<LenticularImage*>(o);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // At depth 0 the boundaries keep their apparent size in every view.
    if (document) {
        const VxMatrix4x4 m = GraphicalObject::GetMatrixBetweenLevels(document, &layer, view);
        const VxPoint3d<double> centre = document->GetRelativeBoundingCube(view).GetCenterPoint();
        AntiProjectionCalculator calculator(m, centre, VxPoint3d<double>(0.5, 0.5, 0),
                                            document->m_settings.GetViewingDistance());
        MultiplyModelView(calculator.GetMatrixForDepth(0.0));
    }
    PrepareUntextured(context);

    VxCube<double> box;
    box.top = 0;
    box.left = 0;
    box.back = -1;
    box.bottom = 1;
    box.right = 1;
    box.front = 1;
    // Before the layer has outlines, one line far outside the view is drawn in their place:
    // it reaches no pixel, but a software GL driver makes its code for drawing such lines
    // then, on a frame the user does not wait for, rather than on the frame that shows a
    // separation's first outlines (tens of milliseconds on top of the stroke's result).
    static const float kOutside[4] = {-1.0e4f, -1.0e4f, -1.0e4f + 1.0f, -1.0e4f};
    const float* vertices = layer.GetLayerBoundaryVertices();
    // Counts points, not lines or floats: three runs are 12 floats and 6 points. The single line
    // used when there are no outlines has two.
    const long count = vertices ? static_cast<long>(layer.GetLayerBoundaryVertexCount()) : long{2};
    if (!vertices)
        vertices = kOutside;
    if (VxOpenGL::PrepareForArrayRender(box, VxRect<double>(0, 0, 1, 1))) {
        // Vertex array state belongs to the client side, which glPushAttrib does not save, hence
        // this separate push. GL keeps only the pointer, so the vertices must stay in place until
        // glDrawArrays has returned.
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        glVertexPointer(2, GL_FLOAT, 0, vertices);
        glEnableClientState(GL_VERTEX_ARRAY);
        VxOpenGL::glDrawArrays(GL_LINES, 0, count);
        glPopClientAttrib();
    }
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    VxOpenGL::glPopAttrib();
}

void DrawPixelSelection(const GraphicalObject2DTo3D& layer, VxOpenGLContext* context)
{
    VxOpenGL::glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glLineStipple(1, 0x3F07);
    glEnable(GL_LINE_STIPPLE);
    VxOpenGL::glColor4f(1, 0, 0, 1);
    glLineWidth(1.0f);
    PrepareUntextured(context);
    const VxMatrix3x3& toLayer = layer.GetImageMatrix();
    if (!layer.GetSelectionContour().empty()) {
        VxOpenGL::glBegin(GL_LINES);
        for (const VxLine<double>& line : layer.GetSelectionContour()) {
            // The contour is in picture coordinates. Apply changes its arguments in place, so the
            // ends are copied first and the stored contour remains untouched.
            double x0 = line.start.x, y0 = line.start.y, x1 = line.end.x, y1 = line.end.y;
            toLayer.Apply(x0, y0);
            toLayer.Apply(x1, y1);
            VxOpenGL::glVertex3d(x0, y0, 0.0);
            VxOpenGL::glVertex3d(x1, y1, 0.0);
        }
        VxOpenGL::glEnd();
    }
    VxOpenGL::glPopAttrib();
}

} // namespace

void GraphicalObject2DTo3D::Draw(VxOpenGLContext* context, int view)
{
    VxOpenGL::glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    MultiplyModelView(GetLocationMatrix(view));

    // The flags are read once, before the selection bit is cleared below, so later tests and the
    // restoring still see what the caller asked for. A null context counts as no flags: sub-layers
    // alone, without boundaries or selection.
    const uint32_t savedFlags = context ? context->GetModeFlags() : 0;
    auto flagSet = [savedFlags](long flag) {
        return (savedFlags & static_cast<uint32_t>(flag)) != 0;
    };
    const int n = GetNumberOfGraphicalObjects();
    // The name covers only the picture or the sub-layers. It is popped before the boundaries and
    // selection, which therefore do not count as hits on this layer when picking.
    glPushName(PickingName(GetGraphicalObjectID()));

    const bool flat = flagSet(kFlatMode) || n == 0;
    std::vector<GraphicalObject*> selected;
    if (flat) {
        DrawFlatPicture(*this, context, view);
    } else {
        // Keeps the sub-layers from drawing their outlines in this first pass, where a sub-layer
        // drawn later could cover them. Selected ones are collected and drawn again at the end.
        if (context)
            context->SetModeBit(kSelectionMode, false);
        for (int index : m_drawOrder) {
            // The draw order is kept apart from the list of sub-layers, so an index outside the
            // present list is skipped.
            if (index < 0 || index >= n)
                continue;
            GraphicalObject* child = GetGraphicalObject(index);
            if (child->m_visible)
                child->Draw(context, view);
            if (child->m_selected)
                selected.push_back(child);
        }
        if (context)
            context->SetModeBit(kSelectionMode, flagSet(kSelectionMode));
    }
    glPopName();

    if (flagSet(kSeparationMode) && m_showBoundaries)
        DrawBoundaries(*this, context, view);

    if (flagSet(kSelectionMode)) {
        // This pass relies on the selection bit having been restored above. In flat mode, or with
        // no sub-layer selected, the pixel selection is shown instead.
        if (!flat && !selected.empty()) {
            // The sub-layers draw their outlines while the selection flag is set.
            for (GraphicalObject* child : selected)
                child->Draw(context, view);
        } else {
            DrawPixelSelection(*this, context);
        }
    }

    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    VxOpenGL::glPopAttrib();
}

std::vector<VxLine<double>> GraphicalObject2DTo3D::GetLayerBoundariesSegments() const
{
    return m_layerBoundaries;
}

void GraphicalObject2DTo3D::DrawShadow(VxOpenGLContext* context, double d, int view,
                                       bool showSelection)
{
    const VxRGBColor colour =
        Preferences::GetInstance().GetColor(L"Pref_ShadowsColor", VxRGBColor(65535, 65535, 0));
    double rgb[3] = {colour.red / 65535.0, colour.green / 65535.0, colour.blue / 65535.0};
    // Doubling brightens a selected layer's shadow, capped at full intensity: 0.3 becomes 0.6 and
    // 0.7 becomes 1.0.
    if (m_selected)
        for (double& c : rgb)
            c = std::min(1.0, c * 2.0);
    glColor4d(rgb[0], rgb[1], rgb[2], 0.7);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    const VxCube<double> b = GetRelativeBoundingCube(view);
    const double h = b.bottom - b.top;
    // Without a selection owner the layer draws no shadow of its own, but the sub-layers below are
    // still asked for theirs.
    if (VxSelectionOwner* owner = GetSelectionOwner()) {
        glLineWidth(2.0f);
        glBegin(GL_QUADS);
        // Widening by 0.05 on both sides in depth keeps the shadow visible for a layer without
        // thickness: back and front both 0 give a strip from -0.05 to 0.05.
        glVertex3d(b.left, h, b.back - 0.05);
        glVertex3d(b.right, h, b.back - 0.05);
        glVertex3d(b.right, h, b.front + 0.05);
        glVertex3d(b.left, h, b.front + 0.05);
        glEnd();
        if (showSelection && m_selected) {
            const VxCube<double> o = owner->GetRelativeBoundingCube(view);
            const double z = (b.back + b.front) / 2;
            glLineWidth(2.0f);
            glLineStipple(3, 0xAAAA);
            glEnable(GL_LINE_STIPPLE);
            glColor3d(1.0, 1.0, 0.27);
            glBegin(GL_LINES);
            // The dashed line marks the layer's middle depth across the owner's whole width and 6
            // units beyond each side.
            glVertex3d(o.left - 6.0, h, z);
            glVertex3d(o.right + 6.0, h, z);
            glEnd();
            glDisable(GL_LINE_STIPPLE);
        }
    }

    glColor3d(1.0, 1.0, 1.0);
    for (int i = 0; i < GetNumberOfGraphicalObjects(); ++i) {
        // The object standing in for a sub-layer can differ by view and may be null, so visibility
        // is tested on that object, not on the sub-layer.
        GraphicalObject* shown = GetGraphicalObject(i)->GetActualObject(view);
        if (shown && shown->m_visible)
            shown->DrawShadow(context, d, view, showSelection);
    }
}
