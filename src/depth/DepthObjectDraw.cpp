/*
 * Draws a sub-layer with OpenGL as a flat picture, as an outline or in 3-D, and draws the strip
 * that marks its depth under its selection owner. Draw narrows the picture texture to the
 * rectangle the alpha occupies, then picks the form from the context's mode flags. The flat and
 * 3-D forms put the picture on texture unit 0 and the alpha on unit 1; the 3-D form leaves the
 * geometry to the surface object, while the outline form lifts the owner's boundary segments onto
 * that surface. The three forms bracket their work with glPushAttrib, so a new state change needs
 * its bit in that call's mask.
 */
#include "depth/DepthObject.h"

#include "document/VxLayer.h"
#include "document/VxSelection.h"
#include "foundation/VxRGBColor.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/Preferences.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr long kFlatMode = 4;
constexpr long kDepthTestMode = 1;
constexpr long kSeparationMode = 16;
constexpr long kDepthMode = 32;
constexpr long kOutlineMode = 64;

// An empty key gives name 0, which is OpenGL's "no texture", without asking the shared context;
// BindUnit then switches the unit off.
unsigned long TextureName(const tstring& key)
{
    return key.empty() ? 0
                       : static_cast<unsigned long>(
                             VxSharedOpenGLContext::GetInstance()->GetTextureID(key));
}

// glMultMatrixd reads its sixteen values column by column, so a copy is transposed first and the
// caller's matrix keeps its layout.
void MultiplyModelView(const VxMatrix4x4& matrix)
{
    VxMatrix4x4 m = matrix;
    m.Transpose();
    glMultMatrixd(m.Data());
}

// Leaves the given unit active, and the callers count on it: the glTexEnvi calls that follow apply
// to that unit. With name 0 the unit is disabled and hands the incoming colour on unchanged.
void BindUnit(int unit, unsigned long name)
{
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0 + unit);
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, name);
    if (name)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
}

// Counts down so that unit 0 is the active one at the end.
void DisableUnits()
{
    for (int unit = 1; unit >= 0; --unit) {
        VxOpenGL::glActiveTextureARB(GL_TEXTURE0 + unit);
        glDisable(GL_TEXTURE_2D);
        VxOpenGL::glBindTexture(GL_TEXTURE_2D, 0);
    }
}

} // namespace

void DepthObject::Draw(VxOpenGLContext* context, int view)
{
    VxOpenGLTexture* alpha = VxOpenGL::GetTextureObject(TextureName(GetAlphaTextureKey()));
    VxOpenGLTexture* texture = VxOpenGL::GetTextureObject(TextureName(GetTextureKey()));
    // True when someone besides this object holds the texture. A shared one gets its old rectangle
    // back after drawing; the object's own may keep the narrowed one.
    const bool shared = m_texture && !OwnsTexture();
    VxRect<long> saved;
    // Only the tiles under the sub-layer's pixels are needed while it draws.
    if (alpha && texture) {
        saved = texture->GetActiveRect();
        const VxRect<long> r = alpha->GetActiveRect();
        // Tells whether an own texture can simply shrink. If its rectangle spans 0 to 100 and the
        // alpha's spans 20 to 120, the alpha is not inside, and the picture is passed along to
        // supply the pixels from 100 on.
        const bool inside = r.left >= saved.left && r.top >= saved.top && r.right <= saved.right &&
                            r.bottom <= saved.bottom;
        if (shared)
            texture->SetActiveRect(r, false, static_cast<VxOpenGLTexture*>(nullptr));
        else if (inside)
            texture->SetActiveRect(r, true, static_cast<VxOpenGLTexture*>(nullptr));
        else if (boost::shared_ptr<const VxImage> image = m_texture->GetConstRef())
            texture->SetActiveRect(r, true, *image);
    }

    // The flat form wins when both mode bits are set; without a context the sub-layer is drawn in
    // 3-D.
    const bool flat = context && context->IsModeBitSet(kFlatMode);
    const bool outline = context && context->IsModeBitSet(kOutlineMode);
    if (flat)
        DrawLayer2D(context, view);
    else if (outline)
        DrawLayerSelection(context, view);
    else
        DrawLayer3D(context, view);

    // Other sub-layers draw the shared picture with their own rectangles.
    if (alpha && texture && shared)
        texture->SetActiveRect(saved, false, static_cast<VxOpenGLTexture*>(nullptr));
}

void DepthObject::DrawLayer2D(VxOpenGLContext* context, int view)
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    MultiplyModelView(GetLocationMatrix(view));
    VxOpenGL::glColor4f(1, 1, 1, 1);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    BindUnit(0, TextureName(GetTextureKey()));
    BindUnit(1, TextureName(GetAlphaTextureKey()));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    // The result of PrepareForRenderFullTexture, rounded up and at least 1, is the number of grid
    // cells along each side. A result of 1.5 gives n = 2: four quads with texture edges at 0, 0.5
    // and 1.
    const VxCube<double> cube = GetRelativeCubeInSelfCoordinates(view);
    const int n = std::max(1, static_cast<int>(std::ceil(VxOpenGL::PrepareForRenderFullTexture(
                                  cube, context ? context->GetLevelBias() : 0))));
    // The vertices below run from 0 to w and from 0 to h, so the origin moves to the box's corner.
    // In z the picture lies in the middle of the depth range, since this form ignores the relief.
    glTranslated(cube.left, cube.top, cube.GetCenterPoint().z);
    const double w = cube.right - cube.left;
    const double h = cube.bottom - cube.top;
    VxOpenGL::glBegin(GL_QUADS);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const float s0 = static_cast<float>(i) / n;
            const float s1 = static_cast<float>(i + 1) / n;
            const float t0 = static_cast<float>(j) / n;
            const float t1 = static_cast<float>(j + 1) / n;
            const float corners[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
            for (const auto& c : corners) {
                // Both units take the same coordinates because picture and alpha span the same
                // box. The vertex call comes last: it emits the vertex with the coordinates
                // current at that moment.
                VxOpenGL::glMultiTexCoord2fARB(GL_TEXTURE0, c[0], c[1]);
                VxOpenGL::glMultiTexCoord2fARB(GL_TEXTURE1, c[0], c[1]);
                VxOpenGL::glVertex3d(c[0] * w, c[1] * h, 0.0);
            }
        }
    }
    VxOpenGL::glEnd();
    DisableUnits();
    glDisable(GL_BLEND);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void DepthObject::DrawLayerSelection(VxOpenGLContext* context, int view)
{
    glPushAttrib(GL_POLYGON_BIT | GL_LINE_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT |
                 GL_CURRENT_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    MultiplyModelView(GetLocationMatrix(view));
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glLineStipple(1, 0x3F07);
    glEnable(GL_LINE_STIPPLE);
    glColor4f(1, 0, 0, 1);
    glLineWidth(1.0f);
    // Without the depth test the outline also shows through whatever lies in front of it. With the
    // test on, GL_LEQUAL keeps the lines that lie at exactly the depth already drawn.
    if (!context || !context->IsModeBitSet(kDepthTestMode))
        glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);

    std::vector<VxLine<double>> segments;
    if (auto* owner = dynamic_cast<DepthObjectOwner*>(FindLayerOwner(nullptr)))
        segments = owner->GetLayerBoundariesSegments();
    if (!segments.empty()) {
        // The segments are in picture pixels but ImageToSurface takes map samples: at a scale of
        // 0.25, x = 400 becomes 100.
        const VxSize<double> scale = m_surface.GetDepthMapScale();
        std::vector<VxPoint<double>> points;
        points.reserve(segments.size() * 2);
        for (const VxLine<double>& s : segments) {
            points.emplace_back(s.start.x * scale.width, s.start.y * scale.height);
            points.emplace_back(s.end.x * scale.width, s.end.y * scale.height);
        }
        // Returns one point for each given point, in the same order, so every two neighbours still
        // form one segment, as GL_LINES reads them.
        const std::vector<VxPoint3d<double>> lifted = m_surface.ImageToSurface(points);
        std::vector<float> vertices;
        vertices.reserve(lifted.size() * 3);
        for (const VxPoint3d<double>& p : lifted) {
            vertices.push_back(static_cast<float>(p.x));
            vertices.push_back(static_cast<float>(p.y));
            vertices.push_back(static_cast<float>(p.z));
        }
        VxCube<double> cube;
        cube.right = 1;
        cube.bottom = 1;
        cube.back = -1;
        cube.front = 1;
        if (VxOpenGL::PrepareForArrayRender(cube, VxRect<double>(0, 0, 1, 1))) {
            // The matching pop switches the vertex array off again and drops the pointer into
            // vertices before that local vector is freed.
            glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(3, GL_FLOAT, 0, vertices.data());
            VxOpenGL::glDrawArrays(GL_LINES, 0, static_cast<long>(lifted.size()));
            glPopClientAttrib();
        }
    }
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void DepthObject::DrawLayer3D(VxOpenGLContext* context, int view)
{
    // The nearest layer up the container chain decides: its selection, not the sub-layer's own
    // flag, brings the tint.
    bool selected = false;
    for (GraphicalObject* o = GetContainer(); o && !selected; o = o->GetContainer())
        if (dynamic_cast<VxLayer*>(o)) {
            selected = o->m_selected;
            break;
        }
    const bool highlighted =
        selected && context &&
        (context->IsModeBitSet(kSeparationMode) || context->IsModeBitSet(kDepthMode));

    // In OpenGL's selection mode this name identifies the sub-layer in the hit records. Names are
    // unsigned, so a negative ID is passed as 0.
    glPushName(static_cast<GLuint>(std::max(0, GetGraphicalObjectID())));
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    MultiplyModelView(GetLocationMatrix(view));
    glPushAttrib(GL_TEXTURE_BIT | GL_POLYGON_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    BindUnit(0, TextureName(GetTextureKey()));
    // Unit 0 discards the vertex colour, so unit 1 starts from the plain picture.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    BindUnit(1, TextureName(GetAlphaTextureKey()));
    if (!highlighted) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        VxOpenGL::glColor4f(1, 1, 1, 1);
    } else {
        Preferences& prefs = Preferences::GetInstance();
        const VxRGBColor tint = prefs.GetColor(L"Pref_SelectedLayerColor", VxRGBColor(0, 0, 65535));
        // The preference holds a percentage, stored either as a double or as a whole number, so
        // both types are tried: 30 becomes 0.3. If neither is found, 0.3 stays.
        double opacity = 0.3;
        if (auto* feature = prefs.GetFeatureT<double>(L"Pref_SelectedLayerOpacity", 30.0, false))
            opacity = feature->m_data / 100.0;
        else if (auto* whole = prefs.GetFeatureT<int32_t>(L"Pref_SelectedLayerOpacity", 30, false))
            opacity = static_cast<double>(whole->m_data) / 100.0;
        const GLfloat colour[4] = {tint.red / 65535.0f, tint.green / 65535.0f, tint.blue / 65535.0f,
                                   static_cast<GLfloat>(opacity)};
        VxOpenGL::glColor4f(colour[0], colour[1], colour[2], colour[3]);
        // Tint towards the selection colour by its opacity, keep the sub-layer's alpha.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        // Interpolation yields source0 * source2 + source1 * (1 - source2), here tint * opacity +
        // picture * (1 - opacity). With a pure blue tint at 0.3, a white pixel becomes (0.7, 0.7,
        // 1.0).
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_CONSTANT);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_CONSTANT);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_ALPHA);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PREVIOUS);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    }
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
    // Outside its active rectangle, kept around every non-zero pixel as the alpha changes,
    // the sub-layer's alpha is zero.
    struct ZeroAlphaOutside
    {
        explicit ZeroAlphaOutside(unsigned long name)
        {
            if (VxOpenGLTexture* alpha = VxOpenGL::GetTextureObject(name))
                VxOpenGL::SetZeroAlphaOutside(name, alpha->GetActiveRect());
        }
        // Being a destructor, this also withdraws the rectangle when drawing throws, so it cannot
        // affect the next object drawn.
        ~ZeroAlphaOutside() { VxOpenGL::SetZeroAlphaOutside(0, VxRect<long>()); }
    };
    {
        const ZeroAlphaOutside zero(TextureName(GetAlphaTextureKey()));
        m_surface.Draw(context, view);
    }
    DisableUnits();
    glPopAttrib();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopName();
}

void DepthObject::DrawShadow(VxOpenGLContext*, double, int view, bool mark)
{
    const VxRGBColor color =
        Preferences::GetInstance().GetColor(L"Pref_ShadowsColor", VxRGBColor(65535, 65535, 0));
    // Colour channels run from 0 to 65535. A selected sub-layer's strip is twice as bright, capped
    // at 1: 0.4 becomes 0.8, while the default yellow stays as it is.
    double rgb[3] = {color.red / 65535.0, color.green / 65535.0, color.blue / 65535.0};
    if (m_selected)
        for (double& c : rgb)
            c = std::min(1.0, c * 2.0);
    glColor4d(rgb[0], rgb[1], rgb[2], 0.7);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (VxSelectionOwner* owner = GetSelectionOwner()) {
        // The strip lies on the owner's floor, in the frame the owner's box is given in, so the
        // sub-layer's box is taken there too, through every placement up to and including the
        // owner's own.
        const VxCube<double> o = owner->GetRelativeBoundingCube(view);
        const VxCube<double> cube = MapCube(GetRelativeCubeInSelfCoordinates(view),
                                            GetMatrixBetweenLevels(owner, this, view));
        // All four corners share this y, so the strip lies flat. It is 0.1 deep and centred on the
        // middle of the sub-layer's depth: a box from z = 1 to z = 3 gives a strip from 1.95 to
        // 2.05.
        const double y = o.bottom - o.top;
        const double z = cube.GetCenterPoint().z;
        glLineWidth(2.0f);
        glBegin(GL_QUADS);
        glVertex3d(cube.left, y, z - 0.05);
        glVertex3d(cube.right, y, z - 0.05);
        glVertex3d(cube.right, y, z + 0.05);
        glVertex3d(cube.left, y, z + 0.05);
        glEnd();
        if (mark && m_selected) {
            glLineWidth(2.0f);
            glLineStipple(3, 0xAAAA);
            glEnable(GL_LINE_STIPPLE);
            glColor3d(1.0, 1.0, 0.27);
            glBegin(GL_LINES);
            // The dashed line runs 6 units past the owner's box on both sides, at the depth of the
            // strip.
            glVertex3d(o.left - 6.0, y, z);
            glVertex3d(o.right + 6.0, y, z);
            glEnd();
            glDisable(GL_LINE_STIPPLE);
        }
    }
    // Back to white, so that the strip's colour does not tint what is drawn next.
    glColor3d(1.0, 1.0, 1.0);
}
