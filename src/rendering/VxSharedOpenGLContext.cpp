/*
 * Keeps, for the whole process, textures filed under string keys, a small checker picture, and one
 * offscreen buffer shared by its users. A key leads through m_textures to a name, and the name to
 * a VxOpenGLTexture held by VxOpenGL; adding builds the object first and files the key last,
 * replacing whatever the key had. The checker stays in memory as an image and gets its GL texture
 * when first asked for. The offscreen buffer has to be sized by ValidateCommonPBufferSize before
 * GetCommonPBufferImage can read it. Callers hold the global rendering lock around texture work;
 * here the destructor alone takes it itself.
 */
#include "rendering/VxSharedOpenGLContext.h"

#include "foundation/VxCleanupManager.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "image/VxImage.h"
#include "platform/gl/VxEglContext.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxOpenGLTexture.h"

#include <cstring>
#include <mutex>

namespace {

// Rounds up by integer division, for v of 0 or more: 17 gives 32 / 16 * 16 = 32, while 16 gives 31
// / 16 * 16 = 16 and so stays as it is.
long NextMultipleOf16(long v)
{
    return (v + 15) / 16 * 16;
}

} // namespace

VxSharedOpenGLContext* VxSharedOpenGLContext::GetInstance()
{
    // A plain pointer, so that the end of static lifetimes does not delete the object; the
    // clean-up request registered below does, at its place in the order.
    static VxSharedOpenGLContext* s_instance = nullptr;
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        s_instance = new VxSharedOpenGLContext();
        // Before the colour-profile manager (500): the render profile is one of its profiles.
        VxCleanupManager::GetInstance().AddRequest(
            new VxCleanupManager::CleanupRequestDeleterFunctor<VxSharedOpenGLContext>(s_instance),
            400);
    });
    return s_instance;
}

VxSharedOpenGLContext::VxSharedOpenGLContext()
    : m_renderProfile(VxColorProfileManager::GetInstance()->GetDefaultRGBProfile()),
      m_checkerImage(new VxImage(VxSize<long>(16, 16), ImageModel::ms_RGBA, 0))
{
    UpdateBGTextureColors(VxRGBColor::White, VxRGBColor(0xCCCC, 0xCCCC, 0xCCCC));
}

VxSharedOpenGLContext::~VxSharedOpenGLContext()
{
    // Without a context (the thread's own has gone at exit) the GL objects go with the share
    // group; the textures' memory and their tiles go in any case, here, while the tile
    // caches they leave still exist.
    // At exit, from the clean-up manager: no frame is being drawn, and the tiled textures
    // that go here leave the resident list under the lock like any others.
    VxOpenGLMutex lock;
    std::string error;
    // Asked directly rather than through SetCurrent, which throws on failure: an exception leaving
    // a destructor would end the process.
    const bool current = VxGL::EglContext::EnsureThreadContext(&error);
    if (current && m_checkerTexture) {
        const GLuint name = static_cast<GLuint>(m_checkerTexture);
        glDeleteTextures(1, &name);
    }
    // These names come from VxOpenGL::glGenTextures, not from GL, so they go back through
    // VxOpenGL's own delete, with or without a context. The checker's name above is a plain GL
    // name and needs one.
    for (auto& entry : m_textures) {
        const unsigned long name = static_cast<unsigned long>(entry.second);
        VxOpenGL::glDeleteTextures(1, &name);
    }
    VxOpenGL::ReleaseAllTextures();
    m_textures.clear();
    m_commonPBufferImage.reset();
    m_commonPBufferContext.reset();
}

// ---------------------------------------------------------------------------------------------
// Current contexts

void VxSharedOpenGLContext::SetCurrent()
{
    std::string error;
    if (!VxGL::EglContext::EnsureThreadContext(&error)) {
        ParamParser params;
        params.AddVar(L"ERROR", std::wstring(error.begin(), error.end()));
        throw ErrorException(VX_LOC, OPENGL_EXTENSION_ERR, params);
    }
}

void VxSharedOpenGLContext::PushContext()
{
    // Notes the current handle without changing what is current. Each push is matched by one
    // PopContext, the last pushed being restored first.
    m_contextStack.push_back(VxGL::EglContext::CurrentHandle());
}

void VxSharedOpenGLContext::PopContext()
{
    // A pop without a push leaves the current context alone.
    if (m_contextStack.empty())
        return;
    void* top = m_contextStack.back();
    m_contextStack.pop_back();
    VxGL::EglContext::MakeHandleCurrent(top);
}

// ---------------------------------------------------------------------------------------------
// Checker background

unsigned long VxSharedOpenGLContext::LoadBackgroundImage()
{
    // Zero means not loaded yet, or dropped by UpdateBGTextureColors; either way the image is
    // uploaded afresh under a new name. Callers should therefore ask again after a colour change
    // rather than keep the earlier name.
    if (m_checkerTexture == 0) {
        SetCurrent();
        GLuint name = 0;
        glGenTextures(1, &name);
        if (name == 0)
            throw ErrorException(VX_LOC, OPENGL_EXTENSION_ERR);
        VxOpenGL::LoadImageToOpenGL(m_checkerImage.get(), name, false, false);
        m_checkerTexture = name;
    }
    return m_checkerTexture;
}

void VxSharedOpenGLContext::UpdateBGTextureColors(VxRGBColor first, VxRGBColor second)
{
    VxImage& img = *m_checkerImage;
    // Sets the alpha of every pixel to 255; the loop below writes the three colour bytes alone.
    for (int y = 0; y < 16; ++y)
        std::memset(img.GetRow(y), 255, 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Squares of 8 pixels, two by two: (0, 0) and (8, 8) get first, (8, 0) and (0, 8) get
            // second.
            const VxRGBColor& c = ((x < 8) == (y < 8)) ? first : second;
            unsigned char* p = img.GetPixel(x, y);
            // Colour components have 16 bits and the image 8, so the high byte is kept: 0xCCCC
            // becomes 0xCC.
            p[0] = static_cast<unsigned char>(c.red >> 8);
            p[1] = static_cast<unsigned char>(c.green >> 8);
            p[2] = static_cast<unsigned char>(c.blue >> 8);
        }
    // The texture still shows the old colours. It is dropped here, and the next
    // LoadBackgroundImage uploads the new ones.
    if (m_checkerTexture) {
        SetCurrent();
        const GLuint name = static_cast<GLuint>(m_checkerTexture);
        if (glIsTexture(name))
            glDeleteTextures(1, &name);
        m_checkerTexture = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Registry

void VxSharedOpenGLContext::AddTexture(const VxImage* image, const tstring& key, bool linear,
                                       bool alphaOnly, VxRect<long>* rect)
{
    if (!image)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    AddTextureMadeBy(key, linear, [&](VxOpenGLTexture& texture) {
        texture.InitTexture(image, alphaOnly, rect);
    });
}

void VxSharedOpenGLContext::AddTextureLike(const VxImage* image, const tstring& key, bool alphaOnly,
                                           const tstring& likeKey, const VxRect<long>& changed)
{
    if (!image)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    // Adding under key first removes what key had, so a texture cannot be built from its own
    // predecessor: with equal keys like is null and the image is built in full. With different
    // keys like outlives the removal and can be read while the new texture is made.
    const long likeName = likeKey == key ? 0 : GetTextureID(likeKey);
    VxOpenGLTexture* like =
        likeName ? VxOpenGL::GetTextureObject(static_cast<unsigned long>(likeName)) : nullptr;
    AddTextureMadeBy(key, false, [&](VxOpenGLTexture& texture) {
        // InitTextureLike returns false when like was built differently and leaves the texture
        // unbuilt, so the full build follows on the same object.
        if (!like || !texture.InitTextureLike(*like, *image, alphaOnly, changed))
            texture.InitTexture(image, alphaOnly, nullptr);
    });
}

void VxSharedOpenGLContext::AddTextureMadeBy(const tstring& key, bool linear,
                                             const std::function<void(VxOpenGLTexture&)>& init)
{
    SetCurrent();
    // The old texture goes before the new one is made, so the two are not held together. If init
    // then throws, the key has no texture at all.
    RemoveTexture(key);
    unsigned long name = 0;
    VxOpenGL::glGenTextures(1, &name);
    VxOpenGLTexture* texture = VxOpenGL::GetTextureObject(name);
    // Set up directly on the new texture rather than through a unit binding, so that the
    // drawing state of whatever context is current stays as it was.
    try {
        texture->SetParameter(GL_TEXTURE_WRAP_S, GL_CLAMP);
        texture->SetParameter(GL_TEXTURE_WRAP_T, GL_CLAMP);
        texture->SetParameter(GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        texture->SetParameter(GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        init(*texture);
    } catch (...) {
        // The object is not yet in m_textures, so nothing else would delete it; the caller gets
        // the original exception.
        VxOpenGL::glDeleteTextures(1, &name);
        throw;
    }
    m_textures[key] = static_cast<long>(name);
}

void VxSharedOpenGLContext::UpdateTexture(const tstring& key, const VxImage* image,
                                          VxSize<long> position, const VxImage* full)
{
    auto it = m_textures.find(key);
    // An unknown key or a null image is passed over silently, whereas AddTexture throws on a null
    // image.
    if (it == m_textures.end() || !image)
        return;
    SetCurrent();
    if (VxOpenGLTexture* texture =
            VxOpenGL::GetTextureObject(static_cast<unsigned long>(it->second))) {
        if (full)
            texture->UpdateTexture(image, position, *full);
        else
            texture->UpdateTexture(image, position);
    }
}

void VxSharedOpenGLContext::RemoveTexture(const tstring& key)
{
    auto it = m_textures.find(key);
    if (it == m_textures.end())
        return;
    // Copied out first, since erasing the entry invalidates the iterator.
    const unsigned long name = static_cast<unsigned long>(it->second);
    m_textures.erase(it);
    SetCurrent();
    VxOpenGL::glDeleteTextures(1, &name);
}

long VxSharedOpenGLContext::GetTextureID(tstring key) const
{
    auto it = m_textures.find(key);
    // 0 stands for no such key, and callers test for it.
    return it == m_textures.end() ? 0 : it->second;
}

long VxSharedOpenGLContext::LoadDummyTexture()
{
    static const tstring kKey = L"dummy-texture-for-opacity-blend";
    if (long name = GetTextureID(kKey))
        return name;
    // Built once from the checker as it is at that moment; later colour changes do not reach this
    // copy.
    AddTexture(m_checkerImage.get(), kKey, false, false, nullptr);
    return GetTextureID(kKey);
}

// ---------------------------------------------------------------------------------------------
// Common offscreen buffer

boost::shared_ptr<VxOpenGLContext> VxSharedOpenGLContext::GetCommonPBufferContext()
{
    if (!m_commonPBufferContext)
        m_commonPBufferContext.reset(new VxOpenGLContext(false));
    return m_commonPBufferContext;
}

bool VxSharedOpenGLContext::ValidateCommonPBufferSize(VxSize<long> size)
{
    // Both sides must fit. Otherwise the new size comes from this request alone: with a 64 by 64
    // buffer, a request for 100 by 20 gives 112 by 32, so the other side can shrink. Users should
    // ask for their size before each use.
    if (size.width <= m_commonPBufferSize.width && size.height <= m_commonPBufferSize.height)
        return true;
    const VxSize<long> raised(NextMultipleOf16(size.width), NextMultipleOf16(size.height));
    GetCommonPBufferContext();
    VxOpenGLContextStateSaver saver(m_commonPBufferContext.get());
    if (!m_commonPBufferContext->SetPBuffer(raised))
        return false;
    // Made before either member changes, so the recorded size and the image keep matching each
    // other if SetPBuffer fails or this allocation throws.
    boost::shared_ptr<VxImage> image(new VxImage(raised, ImageModel::ms_RGBA, 0));
    m_commonPBufferSize = raised;
    m_commonPBufferImage = image;
    return true;
}

boost::shared_ptr<VxImage> VxSharedOpenGLContext::GetCommonPBufferImage(const VxRect<long>* rect)
{
    // Reading a buffer that was never made would read from nowhere.
    if (!m_commonPBufferContext || !m_commonPBufferContext->HasPBuffer() || !m_commonPBufferImage)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    VxOpenGLContextStateSaver saver(m_commonPBufferContext.get());
    const long width = m_commonPBufferImage->GetWidth(), height = m_commonPBufferImage->GetHeight();
    const bool whole = !rect || (rect->left == 0 && rect->top == 0 && rect->right == width &&
                                 rect->bottom == height);
    boost::shared_ptr<VxImage> target;
    VxRect<long> area(0, 0, width, height);
    if (whole) {
        // The shared image itself is returned, not a copy: the next read of the whole buffer
        // overwrites the pixels an earlier caller still holds. A partial read gets an image of its
        // own.
        target = m_commonPBufferImage;
    } else {
        if (rect->right <= rect->left || rect->bottom <= rect->top)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        const VxSize<long> raised(NextMultipleOf16(rect->right - rect->left),
                                  NextMultipleOf16(rect->bottom - rect->top));
        target.reset(new VxImage(raised, m_commonPBufferImage->GetModel(), 0));
        // The area grows right and down from the rectangle's corner: columns 10 to 30 are 20 wide,
        // raised to 32, so 10 to 42 is read. The caller gets an image larger than it asked for,
        // with its part at the top left.
        area = VxRect<long>(rect->left, rect->top, rect->left + raised.width,
                            rect->top + raised.height);
    }
    // Rows come top first, the rectangle measured from the top: the same pixels as in the
    // whole buffer's image. Parts of the raised size beyond the buffer read as 0.
    for (long y = 0; y < target->GetHeight(); ++y)
        std::memset(target->GetRow(static_cast<int32_t>(y)), 0,
                    static_cast<size_t>(target->GetWidth()) * 4);
    VxRect<long> inside;
    // An area wholly outside the buffer gives an image of zeros, not an error.
    if (!inside.Intersect(area, VxRect<long>(0, 0, width, height)) || inside.right == inside.left ||
        inside.bottom == inside.top)
        return target;
    const GLsizei w = static_cast<GLsizei>(inside.right - inside.left);
    std::vector<unsigned char> row(static_cast<size_t>(w) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (long y = inside.top; y < inside.bottom; ++y) {
        // GL counts rows from the bottom, so each row is fetched singly from its mirrored place:
        // in a buffer 64 high, row 0 is GL's row 63.
        glReadPixels(static_cast<GLint>(inside.left), static_cast<GLint>(height - 1 - y), w, 1,
                     GL_RGBA, GL_UNSIGNED_BYTE, row.data());
        // The offsets matter when the rectangle starts at a negative coordinate: with left at -5,
        // reading begins at buffer column 0, which lands in column 5 of the target.
        std::memcpy(target->GetPixel(static_cast<int32_t>(inside.left - area.left),
                                     static_cast<int32_t>(y - area.top)),
                    row.data(), row.size());
    }
    return target;
}
