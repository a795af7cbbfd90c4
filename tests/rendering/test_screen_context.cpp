// A view's context on screen: its buffer follows the rectangle it is given, and each frame
// reaches the drawable lowest row first, the whole buffer and nothing else.

#include "RenderingTestSupport.h"

#include "rendering/VxGL.h"
#include "rendering/VxOpenGLContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Presented
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    std::vector<uint8_t> pixels;
    int frames = 0;
};

TEST(ScreenContext, FramesReachTheDrawableLowestRowFirst)
{
    VxOpenGLContext context(false);
    Presented shown;
    context.SwapBuffers(); // no drawable, no buffer: nothing happens
    context.SetDrawable([&shown](int32_t w, int32_t h, const uint8_t* p, int32_t rowBytes) {
        shown.width = w;
        shown.height = h;
        shown.rowBytes = rowBytes;
        shown.pixels.assign(p, p + size_t(rowBytes) * size_t(h));
        ++shown.frames;
    });
    EXPECT_FALSE(context.SetRect(VxRect<long>(10, 10, 10, 40)));
    EXPECT_FALSE(context.HasPBuffer());
    // Window pixels from the lower left: a 40 x 30 pane.
    ASSERT_TRUE(context.SetRect(VxRect<long>(20, 100, 60, 130)));
    EXPECT_EQ(context.GetPBufferSize(), (VxSize<long>(40, 30)));

    context.SetCurrent();
    glViewport(0, 0, 40, 30);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 40, 30, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 0, 0); // the top ten rows (y down in this projection)
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(40, 0);
    glVertex2f(40, 10);
    glVertex2f(0, 10);
    glEnd();
    context.SwapBuffers();
    ASSERT_EQ(shown.frames, 1);
    ASSERT_EQ(shown.width, 40);
    ASSERT_EQ(shown.height, 30);
    auto red = [&shown](int x, int rowFromBottom) {
        return shown.pixels[size_t(rowFromBottom) * size_t(shown.rowBytes) + size_t(x) * 4];
    };
    EXPECT_EQ(red(5, 29), 255); // the top row comes last
    EXPECT_EQ(red(5, 0), 0);

    // Moving the pane keeps its buffer; resizing it makes a new one.
    ASSERT_TRUE(context.SetRect(VxRect<long>(30, 90, 70, 120)));
    EXPECT_EQ(context.GetPBufferSize(), (VxSize<long>(40, 30)));
    ASSERT_TRUE(context.SetRect(VxRect<long>(0, 0, 64, 48)));
    context.Update();
    EXPECT_EQ(context.GetPBufferSize(), (VxSize<long>(64, 48)));
    for (int i = 0; i < 50; ++i)
        context.SwapBuffers();
    EXPECT_EQ(shown.frames, 51);
    EXPECT_EQ(shown.width, 64);
}

} // namespace
