// The page behind a pane's content and the bounds, depth marks and floor grid drawn around it.
// Both work in the coordinate base's space: the content-to-base part of the frame's model
// matrix is undone while they draw.

#include "document/GraphicalObject.h"
#include "foundation/VxRGBColor.h"
#include "platform/fs/VxResources.h"
#include "platform/widgets/VxPaneWidget.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "serialization/Preferences.h"
#include "ui/VxOpenGLPane.h"
#include "ui/VxPaneGrid.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr VxRGBColor kDefaultBoundsColor(34078, 34078, 34078);
constexpr VxRGBColor kDefaultGridsColor(65535, 65535, 65535);
constexpr const char* kLabelFontFile = "DejaVuSansMono.ttf";
// Label text at 9 points, a point being a logical pixel as on the screens the labels were
// sized for.
constexpr double kLabelFontPixels = 9.0;
constexpr int kFirstLabelChar = 32;
constexpr int kLabelChars = 96;

// The page's rulers: a tick every half label step, the labels' step the first of 1, 2, 5, 10,
// 20, 50 ... units that leaves this much room for a label.
constexpr double kRulerLabelGap = 40.0;
constexpr double kRulerTickPixels = 8.0;
constexpr double kRulerLabelSpace = 3.0;

bool s_fontBuilt = false;
GLuint s_fontBase = 0;
int s_fontBuilds = 0;
// The label font's advance in pixels (it is monospaced); 0 without the font.
double s_labelAdvance = 0.0;

void SetColor(const VxRGBColor& color)
{
    VxOpenGL::glColor3f(float(color.red / 65535.0), float(color.green / 65535.0),
                        float(color.blue / 65535.0));
}

// Pushes the model-view and multiplies it by the inverse of m, so that coordinate-base
// coordinates draw in place. A singular m is left out.
void PushInverse(const VxMatrix4x4& m)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    VxMatrix4x4 inverse = m;
    if (!inverse.Inverse())
        return;
    inverse.Transpose();
    glMultMatrixd(inverse.Data());
}

// The label font lives in display lists that every context of the share group sees, so it is
// built once per process, in whichever context draws the first grid.
void BuildLabelFont()
{
    if (s_fontBuilt)
        return;
    s_fontBuilt = true;
    ++s_fontBuilds;
    const std::vector<VxWidgets::BitmapGlyph> glyphs =
        VxWidgets::RasterizeBitmapFont(VxResourceFolder() + "/fonts/" + kLabelFontFile,
                                       kLabelFontPixels, kFirstLabelChar, kLabelChars);
    s_fontBase = glGenLists(kLabelChars);
    if (s_fontBase == 0)
        return;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < kLabelChars; ++i) {
        glNewList(s_fontBase + GLuint(i), GL_COMPILE);
        // Without the font file the characters are empty, and labels simply do not show.
        if (size_t(i) < glyphs.size()) {
            const VxWidgets::BitmapGlyph& g = glyphs[size_t(i)];
            s_labelAdvance = std::max(s_labelAdvance, double(g.advance));
            glBitmap(g.width, g.height, g.xorig, g.yorig, g.advance, 0.0f, g.bits.data());
        }
        glEndList();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void DrawLabel(double value)
{
    const std::string text = GridLabel(value);
    glCallLists(GLsizei(text.size()), GL_UNSIGNED_BYTE, text.data());
}

double RulerStep(double pixelsPerUnit)
{
    double step = 1.0;
    for (int i = 0; pixelsPerUnit * step < kRulerLabelGap && i < 60; ++i)
        step *= i % 3 == 1 ? 2.5 : 2.0;
    return step;
}

// The marks of one ruler, at distances 0, step / 2, step ... up to length from its start.
std::vector<double> RulerMarks(double length, double step)
{
    std::vector<double> marks;
    for (int i = 0; i * step / 2 <= length * (1 + 1e-9); ++i)
        marks.push_back(i * step / 2);
    return marks;
}

// Moves the raster position by whole pixels (right and up) without drawing.
void MoveRaster(double dx, double dy)
{
    glBitmap(0, 0, 0.0f, 0.0f, float(dx), float(dy), nullptr);
}

} // namespace

int VxOpenGLPane::GetLabelFontBuilds()
{
    return s_fontBuilds;
}

void VxOpenGLPane::DrawPage()
{
    const int frame = int(m_curFrame);
    const VxMatrix4x4 m = GetContent2CoordinateBaseMatrix(frame);
    const VxCube<double> box = MapCube(GetContentCube(frame), m);
    PushInverse(m);
    m_glContext->DrawBackgroundBoxes(VxRect<double>(box.left, box.top, box.right, box.bottom), 8.0,
                                     GetFarClippingPlane() + 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void VxOpenGLPane::DrawRulers()
{
    const double pixelsPerUnit = GetHZoomFactor() * m_resolutionFactor;
    if (!std::isfinite(pixelsPerUnit) || pixelsPerUnit <= 0)
        return;
    const int frame = int(m_curFrame);
    const VxMatrix4x4 m = GetContent2CoordinateBaseMatrix(frame);
    const VxCube<double> b = MapCube(GetContentCube(frame), m);
    const double step = RulerStep(pixelsPerUnit);
    const double tick = kRulerTickPixels / pixelsPerUnit;
    const std::vector<double> across = RulerMarks(b.right - b.left, step);
    const std::vector<double> down = RulerMarks(b.bottom - b.top, step);
    // Labelled marks are whole steps; the ones between them are half as long.
    auto length = [&](size_t i) { return i % 2 == 0 ? tick : tick / 2; };

    PushInverse(m);
    VxOpenGL::glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_LIST_BIT);
    VxOpenGL::PrepareForRenderFullTexture(VxCube<double>(), 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    VxOpenGL::glColor3f(0, 0, 0);
    glLineWidth(1.0f);
    // Outside the page, along its top and left edges, measured from its top-left corner.
    VxOpenGL::glBegin(GL_LINES);
    for (size_t i = 0; i < across.size(); ++i) {
        VxOpenGL::glVertex3d(b.left + across[i], b.top, b.front);
        VxOpenGL::glVertex3d(b.left + across[i], b.top - length(i), b.front);
    }
    for (size_t i = 0; i < down.size(); ++i) {
        VxOpenGL::glVertex3d(b.left, b.top + down[i], b.front);
        VxOpenGL::glVertex3d(b.left - length(i), b.top + down[i], b.front);
    }
    VxOpenGL::glEnd();

    BuildLabelFont();
    if (s_fontBase != 0) {
        glListBase(s_fontBase - GLuint(kFirstLabelChar));
        for (size_t i = 0; i < across.size(); i += 2) {
            glRasterPos3d(b.left + across[i], b.top - tick, b.front);
            MoveRaster(kRulerLabelSpace, kRulerLabelSpace);
            DrawLabel(across[i]);
        }
        for (size_t i = 0; i < down.size(); i += 2) {
            glRasterPos3d(b.left - tick, b.top + down[i], b.front);
            const double width = s_labelAdvance * double(GridLabel(down[i]).size());
            MoveRaster(-width - kRulerLabelSpace, -kLabelFontPixels / 2);
            DrawLabel(down[i]);
        }
    }
    VxOpenGL::glPopAttrib();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void VxOpenGLPane::DrawGrid()
{
    const int frame = int(m_curFrame);
    const VxMatrix4x4 m = GetContent2CoordinateBaseMatrix(frame);
    const VxCube<double> b = MapCube(GetContentCube(frame), m);
    GraphicalObject* base = GetCoordinateBase();
    const VxCube<double> cb = base ? base->GetRelativeBoundingCube(frame) : b;

    VxCube<double> k = b;
    const double q = (b.front - b.back) * 0.25;
    k.back = b.back + q;
    k.front = b.front - q;
    const double qc = (cb.front - cb.back) * 0.25;
    const double zA = cb.front - qc;
    const double zB = cb.back + qc;

    PushInverse(m);
    glDisable(GL_BLEND);

    Preferences& preferences = Preferences::GetInstance();
    SetColor(preferences.GetColor(L"Pref_BoundsColor", kDefaultBoundsColor));
    VxOpenGL::PrepareForRenderFullTexture(b, 0);
    m_glContext->DrawCube(k);

    auto mark = [&](float r, float g, float bl, int width, double z) {
        VxOpenGL::glColor3f(r, g, bl);
        m_glContext->DrawLine(VxPoint3d<double>(b.left, b.bottom, z),
                              VxPoint3d<double>(b.right, b.bottom, z), width);
    };
    mark(1, 0, 0, 5, zA);
    mark(0, 0, 1, 5, zB);
    mark(1, 0.5f, 0, 3, cb.back);
    mark(1, 0.5f, 0, 3, cb.front);

    const VxGridLayout grid = ComputeGridLayout(b);
    const VxPoint3d<double> c = b.GetCenterPoint();
    // The grid takes the colour the preferences give it (white unless changed).
    SetColor(preferences.GetColor(L"Pref_GridsColor", kDefaultGridsColor));
    glLineWidth(1.0f);
    glPushMatrix();
    glTranslated(c.x, c.y, c.z);
    if (!grid.xs.empty()) {
        const float yg = float(grid.floorY);
        VxOpenGL::glBegin(GL_LINES);
        for (double x : grid.xs) {
            VxOpenGL::glVertex3f(float(x), yg, float(grid.z0));
            VxOpenGL::glVertex3f(float(x), yg, float(grid.z1));
        }
        for (double z : grid.zs) {
            VxOpenGL::glVertex3f(float(grid.x0), yg, float(z));
            VxOpenGL::glVertex3f(float(grid.x1), yg, float(z));
        }
        VxOpenGL::glEnd();
    }

    BuildLabelFont();
    if (m_showRulers && s_fontBase != 0 && !grid.xs.empty()) {
        VxOpenGL::glColor3f(0, 0, 0);
        VxOpenGL::glPushAttrib(GL_LIST_BIT | GL_CURRENT_BIT);
        glListBase(s_fontBase - GLuint(kFirstLabelChar));
        const double half = grid.spacing / 2;
        for (double x : grid.xs) {
            glRasterPos3d(x, grid.floorY, grid.z0 - half);
            DrawLabel(x);
        }
        for (double z : grid.zs) {
            glRasterPos3d(grid.x0 - half, grid.floorY, z);
            DrawLabel(z);
        }
        VxOpenGL::glPopAttrib();
        VxOpenGL::glColor3f(1, 1, 1);
    }
    glPopMatrix();

    const VxPoint3d<double> cc = b.GetCenterPoint();
    const VxPoint3d<double> ccb = cb.GetCenterPoint();
    const double h = std::max(grid.spacing, 2.0) / 2;
    VxOpenGL::glColor3f(0, 1, 0);
    glLineWidth(3.0f);
    VxOpenGL::glBegin(GL_LINES);
    VxOpenGL::glVertex3d(cc.x - h, b.bottom, ccb.z);
    VxOpenGL::glVertex3d(cc.x + h, b.bottom, ccb.z);
    VxOpenGL::glVertex3d(cc.x, b.bottom, ccb.z - h);
    VxOpenGL::glVertex3d(cc.x, b.bottom, ccb.z + h);
    VxOpenGL::glEnd();
    glLineWidth(1.0f);
    VxOpenGL::glColor3f(1, 1, 1);

    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
