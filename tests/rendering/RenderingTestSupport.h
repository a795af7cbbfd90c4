#pragma once
// Helpers of the rendering tests: an offscreen context with a framebuffer of a given size and
// a pixel projection (x right, y down from the top-left, in pixels), and byte images.

#include "foundation/CallbackFunctors.h"
#include "image/VxImage.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

namespace RenderTest {

struct Offscreen
{
    explicit Offscreen(long width, long height) : context(new VxOpenGLContext(true))
    {
        context->SetCurrent();
        context->SetPBuffer(VxSize<long>(width, height));
        PixelProjection(width, height);
    }
    ~Offscreen() { context.reset(); }
    void PixelProjection(long width, long height)
    {
        glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, double(width), double(height), 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_ALPHA_TEST);
    }
    std::unique_ptr<VxOpenGLContext> context;
};

// Picking values looked up by name.
class TableValues : public PickingValueBaseFunctor
{
public:
    explicit TableValues(std::map<uint32_t, double> values) : m_values(std::move(values)) {}
    double operator()(uint32_t id) override { return m_values.at(id); }

private:
    std::map<uint32_t, double> m_values;
};

// Three named rectangles on a 100 by 100 view centred on the origin: 11 on the left half, 12 in
// the centre inside 11, 13 on the right half.
inline void DrawPickingScene(VxOpenGLContext& ctx)
{
    ctx.PrepareProjectionMatrix(VxRect<double>(-50, -50, 50, 50), VxSize<double>(1, 1),
                                VxSize<double>(0, 0), 10, -10, 1.0, 0.0, false);
    ctx.PrepareModelViewMatrix(0.0, nullptr);
    glPushName(11);
    glRectd(-50, -50, 0, 50); // left half
    glPushName(12);
    glRectd(-10, -10, 10, 10); // centre, inside 11
    glPopName();
    glPopName();
    glPushName(13);
    glRectd(0, -50, 50, 50); // right half
    glPopName();
}

// The bound texture, whole, over the rectangle from the origin to (width, height).
inline void DrawFullTexture(double width, double height)
{
    VxCube<double> cube;
    cube.right = width;
    cube.bottom = height;
    VxOpenGL::PrepareForRenderFullTexture(cube, 0);
    VxOpenGL::glColor4f(1, 1, 1, 1);
    VxOpenGL::glBegin(GL_QUADS);
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) {
        VxOpenGL::glTexCoord2f(float(c[0]), float(c[1]));
        VxOpenGL::glVertex3d(c[0] * width, c[1] * height, 0);
    }
    VxOpenGL::glEnd();
}

// A cleared frame, and the texture named bound on unit 0 and drawn whole over the rectangle
// from the origin to (width, height).
inline void DrawTextureFrame(unsigned long name, double width, double height)
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, name);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    DrawFullTexture(width, height);
    glDisable(GL_TEXTURE_2D);
}

// RGBA (alpha last) bytes of pixel (x, y) as 0xRRGGBBAA.
inline uint32_t Rgba(const VxImage& image, int x, int y)
{
    const unsigned char* p = image.GetPixel(x, y);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// An opaque RGB picture (alpha first, as tiles keep it) whose every pixel differs from its
// neighbours, so that any shift or seam shows.
inline std::unique_ptr<VxImage> Pattern(long width, long height)
{
    std::unique_ptr<VxImage> image(
        new VxImage(VxSize<long>(width, height), ImageModel::ms_ARGB, 0));
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x) {
            unsigned char* p = image->GetPixel(int32_t(x), int32_t(y));
            p[0] = 255;
            p[1] = static_cast<unsigned char>(x * 7 + y * 3);
            p[2] = static_cast<unsigned char>(x ^ y);
            p[3] = static_cast<unsigned char>((x / 3) * 5 + (y / 5) * 11);
        }
    return image;
}

} // namespace RenderTest
