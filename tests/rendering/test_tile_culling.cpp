// Frames drawn with only the tiles that can show in the viewport equal the frames drawn with
// every tile of the picture, pixel for pixel.

#include "RenderingTestSupport.h"

#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "rendering/VxTileCulling.h"

#include <gtest/gtest.h>

#include <cmath>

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
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, name);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const long filter = p.linear ? GL_LINEAR : GL_NEAREST;
    VxOpenGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    VxOpenGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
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
        VxOpenGLTexture::OverrideMaxTextureSize(0);
    }
    // Frames and tiled textures are drawn and built under the rendering lock.
    VxOpenGLMutex m_lock;
};

TEST_F(TileCulling, CulledFramesEqualTheFullDraw)
{
    // Small tiles (126 pixels) so that a small picture has a grid of many tiles.
    const long w = 1000, h = 700, viewW = 240, viewH = 170;
    Offscreen view(viewW, viewH);
    VxOpenGLTexture::OverrideMaxTextureSize(256);
    auto picture = RenderTest::Pattern(w, h);
    auto* shared = VxSharedOpenGLContext::GetInstance();
    shared->AddTexture(picture.get(), L"culling", false, false, nullptr);
    const unsigned long name = static_cast<unsigned long>(shared->GetTextureID(L"culling"));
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
    shared->RemoveTexture(L"culling");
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
