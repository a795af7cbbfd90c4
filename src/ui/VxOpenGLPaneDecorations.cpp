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

// The rulers along the pane's top and left edges: bands this many pixels across, with a
// labelled mark at least this many pixels from the next.
constexpr double kRulerBand = 16.0;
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

// A point through the model-view and projection into window pixels from the viewport's
// lower left; false when it lies behind the eye.
bool ProjectToWindow(const double modelView[16], const double projection[16], double width,
                     double height, const VxPoint3d<double>& p, VxPoint<double>* out)
{
    double eye[4], clip[4];
    for (int r = 0; r < 4; ++r)
        eye[r] = modelView[r] * p.x + modelView[4 + r] * p.y + modelView[8 + r] * p.z +
                 modelView[12 + r];
    for (int r = 0; r < 4; ++r)
        clip[r] = projection[r] * eye[0] + projection[4 + r] * eye[1] +
                  projection[8 + r] * eye[2] + projection[12 + r] * eye[3];
    if (!(clip[3] > 0))
        return false;
    out->x = (clip[0] / clip[3] + 1) / 2 * width;
    out->y = (clip[1] / clip[3] + 1) / 2 * height;
    return std::isfinite(out->x) && std::isfinite(out->y);
}

struct VxRulerMark
{
    // Window pixels along the ruler: x for the top one, y up from the bottom for the left one.
    double at;
    double length;
    double value;
    bool labelled;
};

struct VxRulerLayout
{
    // The top band's height and the left band's width, in pixels.
    double band = kRulerBand;
    double width = kRulerBand;
    std::vector<VxRulerMark> across;
    std::vector<VxRulerMark> down;
};

// The rulers along the top and left edges of a w x h viewport, for a page whose top-left and
// bottom-right corners the frame puts at the given window points: a mark every half label
// step from the page's top-left corner, the labels' step the first of 1, 2, 5, 10, 20, 50 ...
// units that leaves room for a label; the left band as wide as its widest label needs.
VxRulerLayout ComputeRulerLayout(const VxPoint<double>& topLeft, const VxPoint<double>& bottomRight,
                                 double pageWidth, double pageHeight, double w, double h,
                                 double labelAdvance)
{
    VxRulerLayout layout;
    const double perUnitX = (bottomRight.x - topLeft.x) / pageWidth;
    const double perUnitY = (topLeft.y - bottomRight.y) / pageHeight;
    if (!(perUnitX > 0) || !(perUnitY > 0) || !std::isfinite(perUnitX) ||
        !std::isfinite(perUnitY))
        return layout;
    const double half = RulerStep(std::min(perUnitX, perUnitY)) / 2;
    auto mark = [&](long k, double at) {
        const bool labelled = k % 2 == 0;
        return VxRulerMark{at, labelled ? kRulerTickPixels : kRulerTickPixels / 2, double(k) * half,
                           labelled};
    };
    const double top = h - layout.band;
    const double dy = half * perUnitY;
    size_t widest = 1;
    for (long k = long(std::ceil((topLeft.y - top) / dy)); k <= long(std::floor(topLeft.y / dy));
         ++k) {
        layout.down.push_back(mark(k, topLeft.y - double(k) * dy));
        if (layout.down.back().labelled)
            widest = std::max(widest, GridLabel(layout.down.back().value).size());
    }
    layout.width = std::max(kRulerBand, labelAdvance * double(widest) + 2 * kRulerLabelSpace);
    const double dx = half * perUnitX;
    for (long k = long(std::ceil((layout.width - topLeft.x) / dx));
         k <= long(std::floor((w - topLeft.x) / dx)); ++k)
        layout.across.push_back(mark(k, topLeft.x + double(k) * dx));
    return layout;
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
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const double w = viewport[2], h = viewport[3];
    if (w <= 0 || h <= 0)
        return;
    const int frame = int(m_curFrame);
    const VxMatrix4x4 m = GetContent2CoordinateBaseMatrix(frame);
    const VxCube<double> b = MapCube(GetContentCube(frame), m);
    if (!(b.right > b.left) || !(b.bottom > b.top))
        return;
    // The page's corners where the frame puts them, on the plane that keeps its place from
    // view to view, in window pixels from the viewport's lower left.
    GraphicalObject* base = GetCoordinateBase();
    const double z =
        base ? base->GetRelativeBoundingCube(frame).GetCenterPoint().z : (b.back + b.front) / 2;
    PushInverse(m);
    double modelView[16], projection[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    VxPoint<double> topLeft, bottomRight;
    BuildLabelFont();
    if (!ProjectToWindow(modelView, projection, w, h, VxPoint3d<double>(b.left, b.top, z),
                         &topLeft) ||
        !ProjectToWindow(modelView, projection, w, h, VxPoint3d<double>(b.right, b.bottom, z),
                         &bottomRight))
        return;
    const VxRulerLayout layout = ComputeRulerLayout(
        topLeft, bottomRight, b.right - b.left, b.bottom - b.top, w, h, s_labelAdvance);
    if (layout.across.empty() && layout.down.empty())
        return;

    VxOpenGL::glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_LIST_BIT);
    VxOpenGL::PrepareForRenderFullTexture(VxCube<double>(), 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Pixel centres, so that one pixel wide lines fall on whole pixels.
    glTranslated(0.5, 0.5, 0);

    const double top = h - layout.band;
    const double right = layout.width;
    VxOpenGL::glColor3f(0.92f, 0.92f, 0.92f);
    VxOpenGL::glBegin(GL_QUADS);
    VxOpenGL::glVertex3d(-0.5, top - 0.5, 0);
    VxOpenGL::glVertex3d(w, top - 0.5, 0);
    VxOpenGL::glVertex3d(w, h, 0);
    VxOpenGL::glVertex3d(-0.5, h, 0);
    VxOpenGL::glVertex3d(-0.5, -0.5, 0);
    VxOpenGL::glVertex3d(right - 0.5, -0.5, 0);
    VxOpenGL::glVertex3d(right - 0.5, top, 0);
    VxOpenGL::glVertex3d(-0.5, top, 0);
    VxOpenGL::glEnd();

    VxOpenGL::glColor3f(0, 0, 0);
    glLineWidth(1.0f);
    VxOpenGL::glBegin(GL_LINES);
    // The bands' inner edges, then the marks hanging from them.
    VxOpenGL::glVertex3d(right - 1, top, 0);
    VxOpenGL::glVertex3d(w, top, 0);
    VxOpenGL::glVertex3d(right - 1, 0, 0);
    VxOpenGL::glVertex3d(right - 1, top, 0);
    for (const VxRulerMark& mark : layout.across) {
        VxOpenGL::glVertex3d(mark.at, top, 0);
        VxOpenGL::glVertex3d(mark.at, top + mark.length, 0);
    }
    for (const VxRulerMark& mark : layout.down) {
        VxOpenGL::glVertex3d(right - 1, mark.at, 0);
        VxOpenGL::glVertex3d(right - 1 - mark.length, mark.at, 0);
    }
    VxOpenGL::glEnd();

    if (s_fontBase != 0) {
        glListBase(s_fontBase - GLuint(kFirstLabelChar));
        for (const VxRulerMark& mark : layout.across)
            if (mark.labelled) {
                glRasterPos2d(mark.at + kRulerLabelSpace, top + kRulerLabelSpace);
                DrawLabel(mark.value);
            }
        for (const VxRulerMark& mark : layout.down)
            if (mark.labelled) {
                glRasterPos2d(kRulerLabelSpace, mark.at - kRulerLabelSpace - kLabelFontPixels);
                DrawLabel(mark.value);
            }
    }
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    VxOpenGL::glPopAttrib();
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
