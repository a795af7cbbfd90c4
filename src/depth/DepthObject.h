#pragma once

// One sub-layer of a 2D-to-3D layer: an alpha mask saying which of the layer's picture pixels
// belong to it, a colour texture (often the layer's shared source picture) and the depth
// surface that lifts those pixels into 3-D. It registers its alpha and texture in the shared
// texture space and exchanges a working file with an external image editor.

#include "depth/DepthSurface.h"
#include "foundation/FileList.h"
#include "imageio/VxImageFilePtr.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <vector>

class VxImage;

// What a sub-layer needs of the 2D-to-3D layer that holds it; the layer implements it.
class DepthObjectOwner
{
public:
    virtual ~DepthObjectOwner() = default;
    virtual VxSize<double> GetImageResolution() const = 0;
    // Rebuilt after a sub-layer's alpha was replaced as a whole; rect null: the whole picture.
    virtual void UpdateMultiLabelImage(const VxRect<long>* rect) = 0;
    virtual void UpdateDrawOrder() = 0;
    virtual void UpdateLayerBoundariesSegments() = 0;
    // After the labels changed: the draw order and the outlines follow them.
    virtual void LabelsChanged()
    {
        UpdateDrawOrder();
        UpdateLayerBoundariesSegments();
    }
    // Segments between sub-layers, in picture pixels, as the last update left them.
    virtual std::vector<VxLine<double>> GetLayerBoundariesSegments() const { return {}; }
};

class DepthObject : public GraphicalObject
{
public:
    static constexpr int32_t kCurrentVersion = 1;
    static constexpr int32_t kMinReadableVersion = 1;
    static constexpr int m_iconId = 20020;
    static constexpr int kUpdateSubType = 6;
    enum MattingFileKind
    {
        kAlphaFile = 0,
        kDepthFile = 1,
        kTextureFile = 2,
        kSketchesFile = 3
    };

    DepthObject();
    ~DepthObject() override;
    DepthObject(const DepthObject&) = delete;

    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;
    GraphicalObject* Create() override;
    void CopyMembersTo(GraphicalObject* target) override;
    bool GetLock() const override;
    FileList GetWorkingFiles() override;
    // Nothing changes when the file cannot be read.
    void UpdateWorkingFile(const FileLocation& file) override;
    VxCube<double> GetRelativeCubeInSelfCoordinates(int view) const override;
    // Flat, outlined or in 3-D, by the context's mode flags.
    void Draw(VxOpenGLContext* context, int view) override;
    // A strip marking the sub-layer's depth under its selection owner.
    void DrawShadow(VxOpenGLContext* context, double unused, int view, bool mark) override;
    void DrawLayer2D(VxOpenGLContext* context, int view);
    void DrawLayerSelection(VxOpenGLContext* context, int view);
    void DrawLayer3D(VxOpenGLContext* context, int view);
    void PostTracking() override;
    int GetUpdateSubType() const override;
    tstring GetBaseName() const override;
    virtual int GetIconId() const;

    void Initialize(VxSize<long> pictureSize);
    void SetAlpha(const VxImage& alpha);
    // The same for an alpha made for the object, of border 4: kept, not copied. Its border is
    // set to 0.
    void SetAlpha(std::unique_ptr<VxImage> alpha);
    // A texture of the object's own.
    void SetTexture(const VxImage& texture);
    // The same for an image made for the object: kept as it is, its border too, not copied.
    // changed: where it differs from the texture it replaces.
    void SetTexture(std::unique_ptr<VxImage> texture, const VxRect<long>& changed);
    // Shares a texture (the layer's source picture); registered in the texture space when
    // upload is set.
    void SetTexture(std::shared_ptr<VxSerialization::VxImageFilePtr> texture, bool upload);
    VxSerialization::VxImageFilePtr& GetAlpha() { return m_alpha; }
    std::shared_ptr<VxSerialization::VxImageFilePtr> GetTexture() const { return m_texture; }
    // After a caller changed pixels inside rect: re-upload that part.
    void AlphaUpdated(const VxRect<long>& rect);
    // The same for a change inside rect whose pixels differ from the texture's only inside
    // parts: the active rectangle follows rect, and only the parts are uploaded again.
    void AlphaUpdated(const VxRect<long>& rect, const std::vector<VxRect<long>>& parts);
    void TextureUpdated(const VxRect<long>& rect);
    void UpdateAlphaBoundingRect(const VxRect<long>& rect);

    // Package-relative location of one of the sub-layer's files.
    FileLocation GenerateMattingFileLoc(int kind) const;

    SurfaceObject& GetSurface() { return m_surface; }
    VxSize<long> GetImageSize() const { return m_imgSize; }
    // The alpha texture's active rectangle (its non-zero pixels); empty without a texture.
    VxRect<long> GetAlphaActiveRect() const;
    tstring GetAlphaTextureKey() const;
    tstring GetTextureKey() const;
    bool OwnsTexture() const { return m_texture && m_texture.use_count() == 1; }

    double m_minDepth = 0;
    double m_maxDepth = 0;

private:
    GraphicalObject* FindLayerOwner(int* index) const;
    void ReleaseTexture();
    // Uploads the alpha with its box of non-zero pixels, found unless given.
    void RegisterAlpha(const VxImage& alpha, const VxRect<long>* knownBox = nullptr);

    VxSize<long> m_imgSize;
    VxSerialization::VxImageFilePtr m_alpha;
    std::shared_ptr<VxSerialization::VxImageFilePtr> m_texture;
    SurfaceObject m_surface;
};

// Registers the stored classes of sub-layers (depth objects and their surfaces); the depth
// layer's registration calls it.
void RegisterDepthObjectClasses(VxSerialization::ObjectFactory& factory);
