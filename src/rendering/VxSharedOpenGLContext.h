#pragma once
// The process-wide owner of the shared texture space: the registry of named tiled textures,
// the checker background, the stack of saved current contexts, the common offscreen buffer
// for thumbnails, and the render colour model (profile and separation mode) that every
// texture upload converts into and every read-back starts from.

#include "foundation/VxGeometry.h"
#include "foundation/VxRGBColor.h"
#include "foundation/tstring.h"
#include "image/ImageModel.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class VxColorProfile;
class VxImage;
class VxOpenGLContext;
class VxOpenGLTexture;

class VxSharedOpenGLContext
{
public:
    // Created on the first call (throws when OpenGL cannot be started).
    static VxSharedOpenGLContext* GetInstance();
    virtual ~VxSharedOpenGLContext();
    VxSharedOpenGLContext(const VxSharedOpenGLContext&) = delete;
    VxSharedOpenGLContext& operator=(const VxSharedOpenGLContext&) = delete;

    // Makes a context current on the calling thread when it has none: the thread's own
    // context in the shared texture space. Throws when none can be made.
    void SetCurrent();
    void PushContext();
    void PopContext();

    // The checker texture (a plain GL texture name), uploaded on first use.
    unsigned long LoadBackgroundImage();
    void UpdateBGTextureColors(VxRGBColor first, VxRGBColor second);
    const VxImage* GetCheckerImage() const { return m_checkerImage.get(); }

    // Named tiled textures. Their callers hold the global rendering lock (VxOpenGLMutex), as a
    // frame does, whichever thread they run on.
    void AddTexture(const VxImage* image, const tstring& key, bool linear, bool alphaOnly,
                    VxRect<long>* rect);
    // As AddTexture of the whole image with nearest filtering, for an image that differs from
    // the one the texture under likeKey was made from only inside changed (level-0 pixels):
    // the new texture reads that one's stored pixels away from the change rather than storing
    // the whole image again. Where that texture is gone or was made differently, the new one is
    // built from the image whole.
    void AddTextureLike(const VxImage* image, const tstring& key, bool alphaOnly,
                        const tstring& likeKey, const VxRect<long>& changed);
    // position: the left (width) and top (height) in the texture's image of the new pixels;
    // full, where given, the texture's image as it now is, of which image is that part.
    void UpdateTexture(const tstring& key, const VxImage* image, VxSize<long> position,
                       const VxImage* full = nullptr);
    void RemoveTexture(const tstring& key);
    long GetTextureID(tstring key) const;
    long LoadDummyTexture();
    size_t GetTextureCount() const { return m_textures.size(); }

    // Common offscreen buffer for thumbnails.
    boost::shared_ptr<VxOpenGLContext> GetCommonPBufferContext();
    bool ValidateCommonPBufferSize(VxSize<long> size);
    VxSize<long> GetCommonPBufferSize() const { return m_commonPBufferSize; }
    // The whole buffer, or a rectangle of it; top row first, the rectangle measured from the
    // buffer's top-left corner. Throws when there is no buffer yet.
    boost::shared_ptr<VxImage> GetCommonPBufferImage(const VxRect<long>* rect);

    // Render colour model.
    void SetRenderModel(boost::shared_ptr<VxColorProfile> profile, int mode);
    const boost::shared_ptr<VxColorProfile>& GetRenderProfile() const { return m_renderProfile; }
    int GetRenderMode() const { return m_renderMode; }
    ImageModel GetModelForLoadingByProfileOnly(const ImageModel& model, bool alphaOnly) const;
    // The source itself when GL takes it as it is, else the destination when it fits, else a
    // new image that the caller deletes.
    VxImage* PrepareImageForLoading(VxImage* source, VxImage* destination, bool alphaOnly);
    // The same for the given render model instead of the current one: touches nothing of the
    // shared context, so any thread may call it.
    static VxImage* PrepareImageForLoading(VxImage* source, VxImage* destination, bool alphaOnly,
                                           const boost::shared_ptr<VxColorProfile>& renderProfile,
                                           int renderMode);
    // Makes rect (inside source) of prepared, an image PrepareImageForLoading made from an
    // earlier state of source for the current render model, again from source as it is now:
    // the pixels a whole preparation gives there. False, prepared untouched, when prepared is
    // not such an image or is made in passes over the whole of it (CMYK).
    bool PreparePartForLoading(VxImage* source, VxImage* prepared, const VxRect<long>& rect,
                               bool alphaOnly) const;
    void ConvertCMYK2RenderModel(VxImage* cmyk, VxImage* render);
    void ConvertRenderModel2CMYK(VxImage* render, VxImage* cmyk);
    // The current viewport of the current context in the target profile, top row first.
    boost::shared_ptr<VxImage> GetContextImage(boost::shared_ptr<VxColorProfile> target,
                                               boost::shared_ptr<VxColorProfile> extra,
                                               bool withAlpha, bool powerOfTwo);

private:
    // Registers a new texture under key, filtered as linear says, that init fills.
    void AddTextureMadeBy(const tstring& key, bool linear,
                          const std::function<void(VxOpenGLTexture&)>& init);
    VxSharedOpenGLContext();

    std::vector<void*> m_contextStack;
    boost::shared_ptr<VxColorProfile> m_renderProfile;
    int m_renderMode = 0;
    std::map<tstring, long> m_textures;
    std::unique_ptr<VxImage> m_checkerImage;
    unsigned long m_checkerTexture = 0;
    VxSize<long> m_commonPBufferSize{-1, -1};
    boost::shared_ptr<VxOpenGLContext> m_commonPBufferContext;
    boost::shared_ptr<VxImage> m_commonPBufferImage;
};
