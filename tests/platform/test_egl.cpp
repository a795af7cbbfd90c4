#include "platform/gl/VxEglContext.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <GL/gl.h>

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace {

uint32_t PixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y)
{
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

TEST(EglContext, RendersIntoFramebufferAndReadsBackTopRowFirst)
{
    std::string error;
    auto ctx = VxGL::EglContext::Create(&error);
    ASSERT_TRUE(ctx) << error;
    ASSERT_TRUE(ctx->MakeCurrent());

    auto fb = VxGL::Framebuffer::Create(8, 4, &error);
    ASSERT_TRUE(fb) << error;
    fb->Bind();
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    // Fixed-function immediate mode: the top half of the buffer red.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 8, 0, 4, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4ub(255, 0, 0, 255);
    glBegin(GL_QUADS);
    glVertex2f(0, 2);
    glVertex2f(8, 2);
    glVertex2f(8, 4);
    glVertex2f(0, 4);
    glEnd();
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const auto px = fb->ReadPixels();
    ASSERT_EQ(px.size(), 8u * 4u * 4u);
    EXPECT_EQ(PixelAt(px, 8, 0, 0), 0xFF0000FFu); // top row: red
    EXPECT_EQ(PixelAt(px, 8, 7, 1), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(px, 8, 0, 2), 0x0000FFFFu); // bottom rows: blue
    EXPECT_EQ(PixelAt(px, 8, 7, 3), 0x0000FFFFu);

    const std::string ext = VxGL::EglContext::Extensions();
    for (const char* name :
         {"GL_ARB_multitexture", "GL_ARB_texture_env_combine", "GL_ARB_vertex_buffer_object"})
        EXPECT_NE(ext.find(name), std::string::npos) << name;

    fb.reset();
    VxGL::EglContext::ReleaseCurrent();
}

TEST(EglContext, TextureMadeOnOneThreadIsSeenFromAnother)
{
    auto main = VxGL::EglContext::Create();
    ASSERT_TRUE(main);
    ASSERT_TRUE(main->MakeCurrent());
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    const uint8_t green[4] = {0, 255, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
    glFinish();
    VxGL::EglContext::ReleaseCurrent();

    bool sawTexture = false;
    std::vector<uint8_t> pixel;
    std::thread worker([&] {
        auto own = VxGL::EglContext::Create();
        if (!own || !own->MakeCurrent())
            return;
        sawTexture = glIsTexture(tex) == GL_TRUE;
        auto fb = VxGL::Framebuffer::Create(1, 1);
        if (fb) {
            fb->Bind();
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, tex);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(0, 1, 0, 1, -1, 1);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 0);
            glVertex2f(0, 0);
            glTexCoord2f(1, 0);
            glVertex2f(1, 0);
            glTexCoord2f(1, 1);
            glVertex2f(1, 1);
            glTexCoord2f(0, 1);
            glVertex2f(0, 1);
            glEnd();
            pixel = fb->ReadPixels();
        }
        fb.reset();
        VxGL::EglContext::ReleaseCurrent();
    });
    worker.join();

    EXPECT_TRUE(sawTexture);
    ASSERT_EQ(pixel.size(), 4u);
    EXPECT_EQ(PixelAt(pixel, 1, 0, 0), 0x00FF00FFu);

    ASSERT_TRUE(main->MakeCurrent());
    glDeleteTextures(1, &tex);
    VxGL::EglContext::ReleaseCurrent();
}

// The wrapper keeps the thread's current context itself rather than asking the driver each
// time; what it answers must stay what the driver holds, a refused change included.
TEST(EglContext, CurrentHandleFollowsEveryChangeOfTheThreadsContext)
{
    auto a = VxGL::EglContext::Create();
    auto b = VxGL::EglContext::Create();
    ASSERT_TRUE(a && b);
    auto agrees = [] {
        const EGLContext driver = eglGetCurrentContext();
        return VxGL::EglContext::CurrentHandle() ==
               (driver == EGL_NO_CONTEXT ? nullptr : static_cast<void*>(driver));
    };

    VxGL::EglContext::ReleaseCurrent();
    EXPECT_EQ(VxGL::EglContext::CurrentHandle(), nullptr);
    ASSERT_TRUE(b->MakeCurrent());
    EXPECT_EQ(VxGL::EglContext::CurrentHandle(), b->Handle());
    EXPECT_TRUE(b->IsCurrent() && !a->IsCurrent() && agrees());

    // A context current on another thread cannot be made current here: the driver keeps b.
    {
        std::promise<void> held, done;
        std::thread holder([&] {
            if (a->MakeCurrent())
                held.set_value();
            else
                held.set_exception(std::make_exception_ptr(std::runtime_error("not made current")));
            done.get_future().wait();
            VxGL::EglContext::ReleaseCurrent();
        });
        // However this block is left, the other thread lets go of a and ends.
        struct Release
        {
            std::promise<void>& done;
            std::thread& holder;
            ~Release()
            {
                done.set_value();
                holder.join();
            }
        } release{done, holder};
        ASSERT_NO_THROW(held.get_future().get());
        EXPECT_FALSE(a->MakeCurrent());
        EXPECT_EQ(VxGL::EglContext::CurrentHandle(), b->Handle());
        EXPECT_TRUE(agrees());
    }

    EXPECT_TRUE(VxGL::EglContext::MakeHandleCurrent(a->Handle()));
    EXPECT_TRUE(a->IsCurrent() && agrees());
    EXPECT_TRUE(VxGL::EglContext::MakeHandleCurrent(nullptr));
    EXPECT_EQ(VxGL::EglContext::CurrentHandle(), nullptr);
    EXPECT_TRUE(agrees());
    // A thread of its own starts with none, whatever this one has.
    ASSERT_TRUE(b->MakeCurrent());
    void* seen = reinterpret_cast<void*>(1);
    std::thread([&] { seen = VxGL::EglContext::CurrentHandle(); }).join();
    EXPECT_EQ(seen, nullptr);
    VxGL::EglContext::ReleaseCurrent();
}

TEST(Framebuffer, RefusesEmptySizeAndMissingContext)
{
    VxGL::EglContext::ReleaseCurrent();
    std::string error;
    EXPECT_FALSE(VxGL::Framebuffer::Create(4, 4, &error));
    EXPECT_FALSE(error.empty());
    auto ctx = VxGL::EglContext::Create();
    ASSERT_TRUE(ctx && ctx->MakeCurrent());
    EXPECT_FALSE(VxGL::Framebuffer::Create(0, 4));
    EXPECT_FALSE(VxGL::Framebuffer::Create(4, -1));
    VxGL::EglContext::ReleaseCurrent();
}

} // namespace
