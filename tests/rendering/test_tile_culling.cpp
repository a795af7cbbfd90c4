// Frames drawn with only the tiles that can show in the viewport equal the frames drawn with
// every tile of the picture, pixel for pixel.

#include "RenderingTestSupport.h"

#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "rendering/VxTileCulling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using RenderTest::Offscreen;

struct Placement
{
    const char* name;
    double x, y, zoom;
    double angle; // degrees about the picture's top-left corner
    bool linear;
    bool depthTest;
};

// The view's pixels, row by row from the lowest, once what was drawn has finished.
std::vector<uint32_t> ViewPixels(const Offscreen& view, long viewW, long viewH)
{
    glFinish();
    auto image = view.context->ReadPBuffer();
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(viewW) * size_t(viewH));
    for (int y = 0; y < viewH; ++y)
        for (int x = 0; x < viewW; ++x)
            pixels.push_back(RenderTest::Rgba(*image, x, y));
    return pixels;
}

// Binds the picture on the first unit with the texture environment env and filter.
void UsePicture(unsigned long name, GLint env, GLint filter)
{
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, name);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, env);
    VxOpenGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    VxOpenGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

// Draws the picture's quad placed as given; returns how many tile passes the replay made.
long DrawPlaced(unsigned long name, double w, double h, const Placement& p)
{
    glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (p.depthTest) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(p.x, p.y, 0);
    glRotated(p.angle, 0, 0, 1);
    glScaled(p.zoom, p.zoom, 1);
    UsePicture(name, GL_MODULATE, p.linear ? GL_LINEAR : GL_NEAREST);
    RenderTest::DrawFullTexture(w, h);
    const long passes = VxOpenGL::GetLastReplayCount();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glLoadIdentity();
    return passes;
}

class TileCulling : public ::testing::Test
{
protected:
    void TearDown() override
    {
        VxOpenGL::SetTileCulling(true);
        VxOpenGL::SetMarkingWarmUp(true);
        VxOpenGLTexture::OverrideMaxTextureSize(0);
    }
    // A pattern picture registered under key as a tiled texture of 126-pixel tiles; its name.
    unsigned long AddPicture(long w, long h, const wchar_t* key)
    {
        VxOpenGLTexture::OverrideMaxTextureSize(256);
        m_picture = RenderTest::Pattern(w, h);
        auto* shared = VxSharedOpenGLContext::GetInstance();
        shared->AddTexture(m_picture.get(), key, false, false, nullptr);
        return static_cast<unsigned long>(shared->GetTextureID(key));
    }
    // Frames and tiled textures are drawn and built under the rendering lock.
    VxOpenGLMutex m_lock;
    std::unique_ptr<VxImage> m_picture;
};

TEST_F(TileCulling, CulledFramesEqualTheFullDraw)
{
    // Small tiles (126 pixels) so that a small picture has a grid of many tiles.
    const long w = 1000, h = 700, viewW = 240, viewH = 170;
    Offscreen view(viewW, viewH);
    const unsigned long name = AddPicture(w, h, L"culling");
    ASSERT_NE(name, 0u);

    const double fit = std::min(double(viewW) / w, double(viewH) / h);
    const Placement cases[] = {
        {"fit", 0, 0, fit, 0, false, false},
        {"100 %", -380, -260, 1.0, 0, false, false},
        {"odd offset", -377.37, -211.61, 1.0, 0, false, false},
        {"odd offset, linear", -377.37, -211.61, 1.0, 0, true, false},
        {"zoomed, linear", -1531.3, -989.7, 2.37, 0, true, false},
        {"turned", -90.5, 40.25, 0.83, 27, true, false},
        {"depth test", -377.37, -211.61, 1.0, 0, false, true},
        {"corner only", 180.5, 120.5, 1.0, 0, false, false},
    };
    for (const Placement& p : cases) {
        VxOpenGL::SetTileCulling(false);
        const long fullPasses = DrawPlaced(name, double(w), double(h), p);
        auto full = view.context->ReadPBuffer();
        VxOpenGL::SetTileCulling(true);
        const long culledPasses = DrawPlaced(name, double(w), double(h), p);
        auto culled = view.context->ReadPBuffer();
        long differ = 0;
        for (int y = 0; y < viewH; ++y)
            for (int x = 0; x < viewW; ++x)
                if (RenderTest::Rgba(*full, x, y) != RenderTest::Rgba(*culled, x, y) &&
                    differ++ < 3)
                    ADD_FAILURE() << p.name << ": pixel " << x << "," << y << " " << std::hex
                                  << RenderTest::Rgba(*culled, x, y) << " instead of "
                                  << RenderTest::Rgba(*full, x, y);
        EXPECT_EQ(differ, 0) << p.name;
        // Culling left tiles out.
        if (p.zoom >= 1.0) {
            EXPECT_LT(culledPasses, fullPasses) << p.name;
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, 0);
    VxSharedOpenGLContext::GetInstance()->RemoveTexture(L"culling");
}

TEST_F(TileCulling, DepthWritingPrimitivesEqualTheFullDrawWhetherOrNotTheFirstPassIsWhole)
{
    // Translucent quads over a picture of 8 by 6 tiles of 126 pixels, drawn with depth writes
    // and no alpha test, so that a pass writes depth even where its tile leaves the colour as
    // it was; then a grey sheet behind them, which shows wherever their depth was not written.
    const long w = 1000, h = 700, viewW = 240, viewH = 170;
    Offscreen view(viewW, viewH);
    const unsigned long name = AddPicture(w, h, L"culling-depth");
    ASSERT_NE(name, 0u);

    struct Corner
    {
        double x, y, z, s, t;
    };
    typedef std::vector<Corner> Quads; // four corners a quad, one primitive
    // The picture at about 100 %, its top-left corner at (-290, -200): a quad over most of the
    // view shows tiles 2 to 4 across and 1 and 2 down.
    const Quads plain = {{10, 10, 0.2, 0.30, 0.30},
                         {230, 12, 0.1, 0.52, 0.30},
                         {228, 160, 0.3, 0.52, 0.514},
                         {12, 158, 0.2, 0.30, 0.514}};
    struct Case
    {
        const char* name;
        GLenum depthFunc;
        double clearDepth;
        Quads quads;
    };
    const Case cases[] = {
        {"one quad, less or equal", GL_LEQUAL, 1.0, plain},
        {"one quad, greater or equal", GL_GEQUAL, 0.0, plain},
        // The full draw's first pass writes every pixel's depth: the later passes fail.
        {"one quad, less", GL_LESS, 1.0, plain},
        // Where the coordinates leave the picture no tile colours, yet the full draw writes
        // the depth there.
        {"coordinates beyond the picture",
         GL_LEQUAL,
         1.0,
         {{10, 10, 0.2, -0.05, -0.05},
          {230, 10, 0.2, 0.17, -0.05},
          {230, 160, 0.2, 0.17, 0.164},
          {10, 160, 0.2, -0.05, 0.164}}},
        // Two quads of one primitive over one another, the nearer showing later tiles: the
        // farther must not show through where the nearer hides it.
        {"two quads, one over the other",
         GL_LEQUAL,
         1.0,
         {{10, 10, -0.5, 0.30, 0.30},
          {150, 10, -0.5, 0.44, 0.30},
          {150, 160, -0.5, 0.44, 0.514},
          {10, 160, -0.5, 0.30, 0.514},
          {90, 20, 0.5, 0.55, 0.30},
          {230, 20, 0.5, 0.69, 0.30},
          {230, 150, 0.5, 0.69, 0.486},
          {90, 150, 0.5, 0.55, 0.486}}},
        // A quad folded over itself: its fourth corner lies inside the other three.
        {"folded quad",
         GL_LEQUAL,
         1.0,
         {{10, 10, -0.5, 0.30, 0.30},
          {230, 20, -0.5, 0.52, 0.31},
          {20, 160, -0.5, 0.31, 0.51},
          {120, 60, 0.6, 0.41, 0.37}}},
    };
    auto draw = [&](bool cull, const Case& c) {
        VxOpenGL::SetTileCulling(cull);
        glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        glClearDepth(c.clearDepth);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(c.depthFunc);
        UsePicture(name, GL_MODULATE, GL_NEAREST);
        VxCube<double> cube;
        cube.left = -290;
        cube.top = -200;
        cube.right = cube.left + double(w);
        cube.bottom = cube.top + double(h);
        cube.back = -0.6;
        cube.front = 0.6;
        VxOpenGL::PrepareForRenderFullTexture(cube, 0);
        VxOpenGL::glColor4f(1, 1, 1, 0.6f);
        VxOpenGL::glBegin(GL_QUADS);
        for (const Corner& k : c.quads) {
            VxOpenGL::glTexCoord2f(float(k.s), float(k.t));
            VxOpenGL::glVertex3d(k.x, k.y, k.z);
        }
        VxOpenGL::glEnd();
        glDisable(GL_TEXTURE_2D);
        // The sheet behind, at the depth the depth function lets through where nothing was
        // drawn in front of it.
        const double behind = c.depthFunc == GL_GEQUAL ? 0.8 : -0.8;
        glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
        glBegin(GL_QUADS);
        glVertex3d(0, 0, behind);
        glVertex3d(double(viewW), 0, behind);
        glVertex3d(double(viewW), double(viewH), behind);
        glVertex3d(0, double(viewH), behind);
        glEnd();
        glDisable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glClearDepth(1.0);
        return ViewPixels(view, viewW, viewH);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> full = draw(false, c);
        const std::vector<uint32_t> culled = draw(true, c);
        long differ = 0, coloured = 0;
        for (size_t i = 0; i < full.size(); ++i) {
            differ += full[i] != culled[i];
            coloured += full[i] != full[0];
        }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(coloured, 1000);
    }

    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, 0);
    VxSharedOpenGLContext::GetInstance()->RemoveTexture(L"culling-depth");
}

// The GL state a replay changes around its passes, as the caller set it.
std::vector<GLint> CallerState()
{
    std::vector<GLint> s;
    for (GLenum cap : {GL_BLEND, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_DEPTH_TEST, GL_ALPHA_TEST})
        s.push_back(glIsEnabled(cap));
    GLboolean masks[5] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, masks);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &masks[4]);
    s.insert(s.end(), masks, masks + 5);
    for (GLenum value : {GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA,
                         GL_BLEND_EQUATION_RGB, GL_STENCIL_FUNC, GL_STENCIL_REF,
                         GL_STENCIL_PASS_DEPTH_PASS, GL_ACTIVE_TEXTURE}) {
        GLint v = 0;
        glGetIntegerv(value, &v);
        s.push_back(v);
    }
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    s.insert(s.end(), box, box + 4);
    return s;
}

TEST_F(TileCulling, ArrayTrianglesGivenByTheCallerAreCulledLikeImmediatePrimitives)
{
    // Two translucent sheets of triangles over a picture of 3 by 2 tiles of 126 pixels, the
    // nearer one folded back over the farther, drawn with the depth test as the depth views do.
    const long w = 300, h = 200, viewW = 200, viewH = 150;
    Offscreen view(viewW, viewH);
    const unsigned long name = AddPicture(w, h, L"culling-array");
    ASSERT_NE(name, 0u);
    // Sheet one flat at z = 0.2, twice as wide as the view, so that the picture's last tile
    // column lies beyond the view's right side; sheet two, turned over and showing the left
    // half of the picture, from z = -0.5 on the left to 0.6 on the right, so the two cross.
    const std::vector<float> positions = {
        10, 10, 0.2f, 390, 10, 0.2f, 390, 140, 0.2f, 10, 140, 0.2f,
        20, 30, -0.5f, 180, 20, 0.6f, 170, 130, 0.6f, 30, 120, -0.5f};
    const std::vector<float> coords = {0.05f, 0.1f, 0.95f, 0.1f, 0.95f, 0.9f, 0.05f, 0.9f,
                                       0.5f, 0.2f, 0.1f, 0.15f, 0.2f, 0.8f, 0.45f, 0.95f};
    const std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};

    struct Frame
    {
        std::vector<uint32_t> pixels;
        long passes = 0;
        bool marked = false;
        bool stateKept = false;
    };
    // The fragment tests and colour of a frame; whether the untextured sheets (what the
    // marking pass draws) can fail the alpha test.
    struct Case
    {
        const char* name;
        bool alphaTest;
        float reference;
        float alpha;
        GLint env;
        bool untexturedCanFail;
    };
    // given: how many of the indices are handed to the replay as the draw's triangles, over
    // givenVertices of the vertices.
    long givenVertices = long(positions.size() / 3);
    auto draw = [&](bool cull, const Case& c, long given) {
        VxOpenGL::SetTileCulling(cull);
        glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        glClearDepth(1.0);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, double(viewW), double(viewH), 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        if (c.alphaTest) {
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GREATER, c.reference);
        }
        // Caller state the replay must hand back as it was.
        glBlendFunc(GL_ONE, GL_ZERO);
        glStencilFunc(GL_ALWAYS, 3, 0xff);
        UsePicture(name, c.env, GL_LINEAR);
        VxCube<double> cube;
        cube.left = 10;
        cube.top = 10;
        cube.right = 390;
        cube.bottom = 140;
        cube.back = -0.5;
        cube.front = 0.6;
        VxOpenGL::PrepareForRender(cube, VxRect<double>(0.05, 0.1, 0.95, 0.95), 0);
        VxOpenGL::glColor4f(1, 1, 1, c.alpha);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, positions.data());
        glTexCoordPointer(2, GL_FLOAT, 0, coords.data());
        EXPECT_TRUE(
            VxOpenGL::PrepareForArrayRender(cube, VxRect<double>(0.05, 0.1, 0.95, 0.95)));
        const std::vector<GLint> before = CallerState();
        if (given > 0)
            VxOpenGL::SetArrayTriangles(positions.data(), coords.data(), givenVertices,
                                        indices.data(), given, 0);
        VxOpenGL::glDrawElements(GL_TRIANGLES, long(indices.size()), GL_UNSIGNED_INT,
                                 indices.data());
        Frame frame;
        frame.stateKept = CallerState() == before;
        frame.passes = VxOpenGL::GetLastReplayCount();
        frame.marked = VxOpenGL::GetLastStencilPass();
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_DEPTH_TEST);
        frame.pixels = ViewPixels(view, viewW, viewH);
        return frame;
    };

    const Case cases[] = {
        {"depth test only", false, 0, 0.6f, GL_MODULATE, false},
        {"alpha test the untextured sheets pass", true, 0.1f, 0.6f, GL_MODULATE, false},
        // Replacing, the picture's own alpha passes; the untextured sheets' 0.2 does not.
        {"alpha test the untextured sheets fail", true, 0.5f, 0.2f, GL_REPLACE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long all = long(indices.size());
        const Frame full = draw(false, c, all);
        const Frame culled = draw(true, c, all);
        long differ = 0;
        for (size_t i = 0; i < full.pixels.size(); ++i)
            differ += full.pixels[i] != culled.pixels[i];
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(full.passes, 6);
        EXPECT_LT(culled.passes, full.passes);
        EXPECT_TRUE(full.marked);
        // Only a test the passes could tell apart from one draw needs the marking pass.
        EXPECT_EQ(culled.marked, c.untexturedCanFail);
        EXPECT_TRUE(full.stateKept);
        EXPECT_TRUE(culled.stateKept);
        if (!c.untexturedCanFail) {
            long coloured = 0;
            for (uint32_t p : full.pixels)
                coloured += p != full.pixels[0];
            EXPECT_GT(coloured, 10000);
        }
    }

    // Without its triangles, with another draw's, or with indices past the vertices given, an
    // array draw keeps its whole tile range.
    EXPECT_EQ(draw(true, cases[0], 0).passes, 6);
    EXPECT_EQ(draw(true, cases[0], 6).passes, 6);
    givenVertices = 4;
    EXPECT_EQ(draw(true, cases[0], long(indices.size())).passes, 6);

    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, 0);
    VxSharedOpenGLContext::GetInstance()->RemoveTexture(L"culling-array");
}

TEST_F(TileCulling, AnArrayPassWhoseTrianglesMissTheirTileLeavesTheNextTilesTheirTriangles)
{
    // One triangle over a picture of 3 by 2 tiles of 126 pixels, a texel to a pixel or more: its
    // box reaches every tile,
    // but its long side passes below and right of the first tile, which it never touches. The
    // pass of that tile colours nothing; the passes after it draw the rest as a whole draw does.
    const long w = 300, h = 200, viewW = 260, viewH = 220;
    Offscreen view(viewW, viewH);
    const unsigned long name = AddPicture(w, h, L"culling-missed");
    ASSERT_NE(name, 0u);
    const std::vector<float> positions = {250, 10, 0, 250, 210, 0, 50, 210, 0};
    const std::vector<float> coords = {0.95f, 0.05f, 0.95f, 0.99f, 0.3f, 0.99f};
    const std::vector<uint32_t> indices = {0, 1, 2};
    auto draw = [&](bool cull) {
        VxOpenGL::SetTileCulling(cull);
        glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, double(viewW), double(viewH), 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        UsePicture(name, GL_MODULATE, GL_NEAREST);
        VxCube<double> cube;
        cube.left = 50;
        cube.top = 10;
        cube.right = 250;
        cube.bottom = 210;
        cube.back = cube.front = 0;
        const VxRect<double> texRect(0.3, 0.05, 0.95, 0.99);
        VxOpenGL::PrepareForRender(cube, texRect, 0);
        VxOpenGL::glColor4f(1, 1, 1, 1);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, positions.data());
        glTexCoordPointer(2, GL_FLOAT, 0, coords.data());
        EXPECT_TRUE(VxOpenGL::PrepareForArrayRender(cube, texRect));
        VxOpenGL::SetArrayTriangles(positions.data(), coords.data(), 3, indices.data(), 3, 0);
        VxOpenGL::glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, indices.data());
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_TEXTURE_2D);
        return ViewPixels(view, viewW, viewH);
    };
    const std::vector<uint32_t> full = draw(false);
    const std::vector<uint32_t> culled = draw(true);
    long coloured = 0, differ = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        coloured += full[i] != full[0];
        differ += culled[i] != full[i];
    }
    EXPECT_GT(coloured, 5000);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, 0);
    VxSharedOpenGLContext::GetInstance()->RemoveTexture(L"culling-missed");
}

TEST_F(TileCulling, WarmingUpTheMarkingPassChangesNoPixelStencilValueOrCallerState)
{
    // A context's first replay with a stencil pass draws that pass once more, where it makes
    // no fragment: the frames, their stencil values and the caller's state are those of a
    // context that does not, on that first frame and the next.
    const long w = 1000, h = 700, viewW = 240, viewH = 170;
    struct Frame
    {
        std::vector<uint32_t> pixels;
        std::vector<unsigned char> stencil;
        std::vector<GLint> state;
        bool marked = false;
    };
    auto frames = [&](bool warm) {
        // A fresh context, whose first marked replay is the one warmed up.
        Offscreen view(viewW, viewH);
        VxOpenGL::SetMarkingWarmUp(warm);
        const unsigned long name = AddPicture(w, h, L"warm-marking");
        std::vector<Frame> made;
        for (const Placement& p : {Placement{"odd offset", -377.37, -211.61, 1.0, 0, true, false},
                                   Placement{"moved on", -341.5, -190.25, 1.0, 0, true, false}}) {
            // The caller's stencil test has every tile pass marked out first.
            glEnable(GL_STENCIL_TEST);
            glStencilFunc(GL_ALWAYS, 3, 0xff);
            glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            glBlendFunc(GL_ONE, GL_ZERO);
            // A scissor box over the whole view, not in use.
            glScissor(0, 0, GLsizei(viewW), GLsizei(viewH));
            const std::vector<GLint> before = CallerState();
            DrawPlaced(name, double(w), double(h), p);
            Frame f;
            f.marked = VxOpenGL::GetLastStencilPass();
            f.state = CallerState();
            EXPECT_EQ(f.state, before) << p.name;
            glDisable(GL_STENCIL_TEST);
            f.pixels = ViewPixels(view, viewW, viewH);
            f.stencil.resize(size_t(viewW * viewH));
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, GLsizei(viewW), GLsizei(viewH), GL_STENCIL_INDEX,
                         GL_UNSIGNED_BYTE, f.stencil.data());
            made.push_back(std::move(f));
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        VxOpenGL::glBindTexture(GL_TEXTURE_2D, 0);
        VxSharedOpenGLContext::GetInstance()->RemoveTexture(L"warm-marking");
        return made;
    };
    const std::vector<Frame> plain = frames(false);
    const std::vector<Frame> warmed = frames(true);
    ASSERT_EQ(plain.size(), warmed.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(plain[i].marked);
        EXPECT_TRUE(warmed[i].marked);
        EXPECT_TRUE(plain[i].pixels == warmed[i].pixels);
        EXPECT_TRUE(plain[i].stencil == warmed[i].stencil);
        EXPECT_EQ(plain[i].state, warmed[i].state);
        // The stencil pass marked what the picture covers, and the picture shows.
        long marked = 0, shown = 0;
        for (size_t k = 0; k < plain[i].stencil.size(); ++k) {
            marked += plain[i].stencil[k] == 1;
            shown += plain[i].pixels[k] != plain[i].pixels[0] ? 1 : 0;
        }
        EXPECT_GT(marked, viewW * viewH / 2);
        EXPECT_GT(shown, viewW * viewH / 4);
    }
}

TEST(TileCullingGeometry, ClippingKeepsOnlyTheVisiblePartOfTheCoordinates)
{
    using namespace VxTileCulling;
    // A quad twice the view's size in clip space, coordinates 0..1 across it: only the middle
    // half of the coordinates can reach the viewport.
    const ClipVertex a{-2, -2, 0, 1, 0, 0}, b{2, -2, 0, 1, 1, 0}, c{2, 2, 0, 1, 1, 1},
        d{-2, 2, 0, 1, 0, 1};
    std::vector<std::array<size_t, 3>> triangles;
    ASSERT_TRUE(Triangulate(GL_QUADS, 4, triangles));
    ASSERT_EQ(triangles.size(), 2u);
    const ClipVertex all[4] = {a, b, c, d};
    std::vector<Polygon> polygons;
    for (const auto& t : triangles) {
        Polygon p = {all[t[0]], all[t[1]], all[t[2]]};
        ClipToViewSides(p);
        polygons.push_back(p);
    }
    VxRect<double> box;
    ASSERT_TRUE(TextureBounds(polygons, box));
    EXPECT_NEAR(box.left, 0.25, 1e-12);
    EXPECT_NEAR(box.right, 0.75, 1e-12);
    EXPECT_NEAR(box.top, 0.25, 1e-12);
    EXPECT_NEAR(box.bottom, 0.75, 1e-12);
    // The coordinates 0.5..0.75 in s land in the right half of a 100 × 100 viewport.
    const int viewport[4] = {0, 0, 100, 100};
    VxRect<long> window;
    ASSERT_TRUE(WindowBounds(polygons, VxRect<double>(0.5, 0, 0.75, 1), viewport, window));
    EXPECT_EQ(window, VxRect<long>(49, -1, 101, 101));
    // Coordinates the view cannot show have no window.
    EXPECT_FALSE(WindowBounds(polygons, VxRect<double>(0.8, 0, 0.9, 1), viewport, window));
    // Points and lines are not reasoned about.
    EXPECT_FALSE(Triangulate(GL_LINES, 4, triangles));
    EXPECT_FALSE(Triangulate(GL_POINTS, 4, triangles));
}

} // namespace
