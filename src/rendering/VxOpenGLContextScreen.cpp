/*
 * Keeps a view's pixel buffer the size of its rectangle and, for each frame, copies its pixels
 * through m_presented to the drawable callback.
 */
#include "rendering/VxGL.h"
#include "rendering/VxOpenGLContext.h"

#include <limits>

void VxOpenGLContext::SetDrawable(Drawable drawable)
{
    m_drawable = std::move(drawable);
}

bool VxOpenGLContext::SetRect(const VxRect<long>& rect)
{
    const VxSize<long> size(rect.right - rect.left, rect.bottom - rect.top);
    if (size.width <= 0 || size.height <= 0)
        return false;
    // The same size keeps the buffer: resizing a window only moves most panes.
    if (HasPBuffer() && GetPBufferSize() == size) {
        m_screenRect = rect;
        return true;
    }
    // The rectangle is stored only after this succeeds, so on failure it still matches the old
    // buffer.
    if (!SetPBuffer(size))
        return false;
    m_screenRect = rect;
    return true;
}

void VxOpenGLContext::Update()
{
    if (m_screenRect.right > m_screenRect.left && m_screenRect.bottom > m_screenRect.top)
        SetRect(m_screenRect);
}

void VxOpenGLContext::SwapBuffers()
{
    if (!m_drawable || !HasPBuffer())
        return;
    // glReadPixels reads from the current context's framebuffer, so this comes first.
    SetCurrent();
    const VxSize<long> size = GetPBufferSize();
    const size_t rowBytes = static_cast<size_t>(size.width) * 4;
    m_presented.resize(rowBytes * static_cast<size_t>(size.height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A row length left non-zero would space rows differently from rowBytes (400 for 100 pixels)
    // and could overrun m_presented.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height), GL_RGBA,
                 GL_UNSIGNED_BYTE, m_presented.data());
    // The next frame overwrites these pixels; a drawable needing them longer must copy them.
    m_drawable(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height),
               m_presented.data(), static_cast<int32_t>(rowBytes));
}
