#include "platform/gl/VxEglContext.h"

#include "platform/gl/VxRasteriserThreads.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <mutex>

namespace VxGL {
namespace {

struct Display
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext root = EGL_NO_CONTEXT; // first context; every later one shares with it
    std::string error;
};

// The context current on this thread, as the last change made through this file left it.
// Every change of the current context in the program goes through here, so the driver need
// not be asked: its dispatch library makes a system call on every question (a check for a
// fork), and drawing asks before nearly every GL call. Unknown until the thread first asks
// or changes it, and again after a change that failed.
thread_local EGLContext t_current = EGL_NO_CONTEXT;
thread_local bool t_currentKnown = false;
// Whether this thread has chosen desktop OpenGL as its API; the choice lasts with the thread.
thread_local bool t_apiBound = false;

EGLContext Current()
{
    if (!t_currentKnown) {
        t_current = eglGetCurrentContext();
        t_currentKnown = true;
    }
    return t_current;
}

// Makes ctx (or none) current on this thread and notes it; false when EGL refused.
bool MakeCurrentOnThread(EGLDisplay display, EGLContext ctx)
{
    if (!t_apiBound && ctx != EGL_NO_CONTEXT)
        t_apiBound = eglBindAPI(EGL_OPENGL_API) == EGL_TRUE;
    const bool made = eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx) == EGL_TRUE;
    // A failed change leaves the current context as it was, but it is asked afresh.
    t_current = ctx;
    t_currentKnown = made;
    return made;
}

std::string EglError(const char* what)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", what, eglGetError());
    return buf;
}

// The surfaceless platform must be asked for by name: the default display needs X.
Display& GetDisplay()
{
    static Display s_display;
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) {
            s_display.error = "EGL has no eglGetPlatformDisplayEXT";
            return;
        }
        EGLDisplay dpy =
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) {
            s_display.error = EglError("eglInitialize (surfaceless)");
            return;
        }
        if (!eglBindAPI(EGL_OPENGL_API)) {
            s_display.error = EglError("eglBindAPI(OpenGL)");
            return;
        }
        // Configs come ordered with deep, alpha-less ones first: pick exact 8-8-8-8. Depth
        // and stencil live in our framebuffer objects, so the config needs neither.
        const EGLint attrs[] = {EGL_RED_SIZE,
                                8,
                                EGL_GREEN_SIZE,
                                8,
                                EGL_BLUE_SIZE,
                                8,
                                EGL_ALPHA_SIZE,
                                8,
                                EGL_RENDERABLE_TYPE,
                                EGL_OPENGL_BIT,
                                EGL_SURFACE_TYPE,
                                0,
                                EGL_NONE};
        EGLint count = 0;
        eglChooseConfig(dpy, attrs, nullptr, 0, &count);
        std::vector<EGLConfig> configs(static_cast<size_t>(count > 0 ? count : 0));
        if (count > 0)
            eglChooseConfig(dpy, attrs, configs.data(), count, &count);
        for (EGLConfig c : configs) {
            EGLint r, g, b, a;
            eglGetConfigAttrib(dpy, c, EGL_RED_SIZE, &r);
            eglGetConfigAttrib(dpy, c, EGL_GREEN_SIZE, &g);
            eglGetConfigAttrib(dpy, c, EGL_BLUE_SIZE, &b);
            eglGetConfigAttrib(dpy, c, EGL_ALPHA_SIZE, &a);
            if (r == 8 && g == 8 && b == 8 && a == 8) {
                s_display.config = c;
                break;
            }
        }
        if (!s_display.config) {
            s_display.error = "EGL offers no RGBA8 desktop-GL config";
            return;
        }
        s_display.display = dpy;
    });
    return s_display;
}

std::mutex s_createLock; // contexts are created one at a time so the share root is unique

} // namespace

std::unique_ptr<EglContext> EglContext::Create(std::string* error)
{
    Display& d = GetDisplay();
    if (d.display == EGL_NO_DISPLAY) {
        if (error)
            *error = d.error;
        return nullptr;
    }
    const EGLint attrs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    // The bound client API is per thread: every thread that creates or uses a context binds it.
    if (!t_apiBound)
        t_apiBound = eglBindAPI(EGL_OPENGL_API) == EGL_TRUE;
    std::lock_guard<std::mutex> lock(s_createLock);
    if (d.root == EGL_NO_CONTEXT) {
        // The share root is never made current and lives for the whole process, so the
        // share group never dissolves when views come and go.
        d.root = eglCreateContext(d.display, d.config, EGL_NO_CONTEXT, attrs);
        if (d.root == EGL_NO_CONTEXT) {
            if (error)
                *error = EglError("eglCreateContext (share root)");
            return nullptr;
        }
    }
    EGLContext ctx = eglCreateContext(d.display, d.config, d.root, attrs);
    if (ctx == EGL_NO_CONTEXT) {
        if (error)
            *error = EglError("eglCreateContext");
        return nullptr;
    }
    // The driver starts its rasteriser threads with the share root, and each names itself
    // once it runs: one not yet named is placed when the next context is made.
    SpreadRasteriserThreads();
    return std::unique_ptr<EglContext>(new EglContext(ctx));
}

EglContext::~EglContext()
{
    Display& d = GetDisplay();
    if (IsCurrent())
        ReleaseCurrent();
    eglDestroyContext(d.display, static_cast<EGLContext>(m_context));
}

bool EglContext::MakeCurrent()
{
    return MakeCurrentOnThread(GetDisplay().display, static_cast<EGLContext>(m_context));
}

void EglContext::ReleaseCurrent()
{
    Display& d = GetDisplay();
    if (d.display != EGL_NO_DISPLAY)
        MakeCurrentOnThread(d.display, EGL_NO_CONTEXT);
}

bool EglContext::IsCurrent() const
{
    return Current() == static_cast<EGLContext>(m_context);
}

std::string EglContext::Extensions()
{
    std::string result;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        if (!result.empty())
            result += ' ';
        result +=
            reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    }
    return result;
}

void* EglContext::CurrentHandle()
{
    EGLContext ctx = Current();
    return ctx == EGL_NO_CONTEXT ? nullptr : static_cast<void*>(ctx);
}

bool EglContext::MakeHandleCurrent(void* handle)
{
    Display& d = GetDisplay();
    if (d.display == EGL_NO_DISPLAY)
        return handle == nullptr;
    return MakeCurrentOnThread(d.display,
                               handle ? static_cast<EGLContext>(handle) : EGL_NO_CONTEXT);
}

namespace {
// Set once the thread's context has gone at thread (or process) end; no new one is made then.
thread_local bool t_threadEnded = false;
// Destroyed when its thread ends: releases the context first, as a context left current on
// a finished thread can never be made current again.
struct ThreadContext
{
    std::unique_ptr<EglContext> context;
    ~ThreadContext()
    {
        // Whatever context the thread still has is released, not only its own.
        if (Current() != EGL_NO_CONTEXT)
            EglContext::ReleaseCurrent();
        t_threadEnded = true;
    }
};
thread_local ThreadContext t_threadContext;
} // namespace

bool EglContext::EnsureThreadContext(std::string* error)
{
    if (Current() != EGL_NO_CONTEXT)
        return true;
    if (t_threadEnded) {
        if (error)
            *error = "the thread is ending";
        return false;
    }
    if (!t_threadContext.context) {
        t_threadContext.context = Create(error);
        if (!t_threadContext.context)
            return false;
    }
    if (!t_threadContext.context->MakeCurrent()) {
        if (error)
            *error = EglError("eglMakeCurrent (thread context)");
        return false;
    }
    return true;
}

std::unique_ptr<Framebuffer> Framebuffer::Create(int width, int height, std::string* error)
{
    if (width <= 0 || height <= 0 || Current() == EGL_NO_CONTEXT) {
        if (error)
            *error = "framebuffer needs a positive size and a current context";
        return nullptr;
    }
    std::unique_ptr<Framebuffer> fb(new Framebuffer(width, height));
    glGenFramebuffers(1, &fb->m_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fb->m_fbo);
    glGenRenderbuffers(1, &fb->m_color);
    glBindRenderbuffer(GL_RENDERBUFFER, fb->m_color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, fb->m_color);
    glGenRenderbuffers(1, &fb->m_depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, fb->m_depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              fb->m_depthStencil);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        if (error) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "framebuffer incomplete (0x%04x)", status);
            *error = buf;
        }
        return nullptr; // the destructor frees what was made
    }
    glViewport(0, 0, width, height);
    return fb;
}

Framebuffer::~Framebuffer()
{
    if (Current() == EGL_NO_CONTEXT)
        return; // the context went first; its objects went with it
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (m_depthStencil)
        glDeleteRenderbuffers(1, &m_depthStencil);
    if (m_color)
        glDeleteRenderbuffers(1, &m_color);
    if (m_fbo)
        glDeleteFramebuffers(1, &m_fbo);
}

void Framebuffer::Bind() const
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glViewport(0, 0, m_width, m_height);
}

void Framebuffer::BindDefault()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::vector<uint8_t> Framebuffer::ReadPixels() const
{
    const size_t row = static_cast<size_t>(m_width) * 4;
    std::vector<uint8_t> bottomUp(row * static_cast<size_t>(m_height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint8_t> topDown(bottomUp.size());
    for (int y = 0; y < m_height; ++y)
        std::memcpy(&topDown[static_cast<size_t>(y) * row],
                    &bottomUp[static_cast<size_t>(m_height - 1 - y) * row], row);
    return topDown;
}

} // namespace VxGL
