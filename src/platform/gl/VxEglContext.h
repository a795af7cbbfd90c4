#pragma once
// Desktop OpenGL on Mesa through EGL's surfaceless platform. Every context of the process is
// created in one share group, so textures made on one thread are visible to all. There is no
// window surface: views and offscreen buffers are framebuffer objects, read back for display.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VxGL {

class EglContext
{
public:
    // A compatibility-profile context that shares objects with every other context of the
    // process. Returns null and sets `error` when the display or context cannot be made.
    static std::unique_ptr<EglContext> Create(std::string* error = nullptr);
    ~EglContext();

    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    // An EGL context is current on one thread at a time; a thread must release its context
    // before it ends or the context stays unusable.
    bool MakeCurrent();
    static void ReleaseCurrent();
    bool IsCurrent() const;

    // The GL_EXTENSIONS of the share group, space separated as GL 1.x reported them.
    static std::string Extensions();

    // The calling thread's current context as an opaque handle (null when none), and the
    // way back to it: a null handle releases the thread's context.
    static void* CurrentHandle();
    static bool MakeHandleCurrent(void* handle);
    void* Handle() const { return m_context; }

    // Makes a context of the calling thread's own current when the thread has none. The
    // context lives until the thread ends and is released then, so that no thread leaves a
    // context behind that no other could use. False (with the reason) when none can be made.
    static bool EnsureThreadContext(std::string* error = nullptr);

private:
    explicit EglContext(void* context) : m_context(context) {}
    void* m_context;
};

// A colour (RGBA8) plus depth-stencil framebuffer object on the current context.
class Framebuffer
{
public:
    static std::unique_ptr<Framebuffer> Create(int width, int height, std::string* error = nullptr);
    ~Framebuffer();

    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    void Bind() const;
    static void BindDefault();
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The framebuffer object's name, for binding without touching the viewport.
    uint32_t Id() const { return m_fbo; }

    // RGBA bytes of the whole buffer, top row first.
    std::vector<uint8_t> ReadPixels() const;

private:
    Framebuffer(int width, int height) : m_width(width), m_height(height) {}
    int m_width;
    int m_height;
    uint32_t m_fbo = 0;
    uint32_t m_color = 0;
    uint32_t m_depthStencil = 0;
};

} // namespace VxGL
