#include "depth/DepthObject.h"

#include "document/VxLayer.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxImage.h"
#include "image/VxMaskOperations.h"
#include "imageio/ImageFileReader.h"
#include "imageio/ImageFileWriterTiff.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/Converters.h"
#include "serialization/GeometryConverters.h"
#include "serialization/ObjectFactory.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

const VxSize<double> kResolution72(72, 72);
// Seconds an alpha or an own texture stays in memory after its last use before it is written
// out: undo records change both in place, and undoing or redoing soon after must not read a
// whole picture back from disk.
constexpr int kKeepInMemory = 60;

// The tiled textures are guarded by the global rendering lock. A sub-layer edits its textures
// both from a frame (which holds the lock) and from edits and set-up (which do not).
class RenderingLock
{
public:
    RenderingLock()
    {
        if (!VxOpenGLMutex::IsHeldByThisThread())
            m_lock.emplace();
    }

private:
    std::optional<VxOpenGLMutex> m_lock;
};

VxRect<long> ClipToImage(VxRect<long> rect, VxSize<long> size)
{
    rect.left = std::max(rect.left, 0L);
    rect.top = std::max(rect.top, 0L);
    rect.right = std::min(rect.right, size.width);
    rect.bottom = std::min(rect.bottom, size.height);
    return rect;
}

// FindBoundingBox answers (-1, -1, -1, -1) when nothing is set; an empty rectangle here.
VxRect<long> BoundingBox(const VxImage& image, const VxRect<long>* search)
{
    const VxRect<long> box = FindBoundingBox(image, search);
    return box.left < 0 ? VxRect<long>(0, 0, 0, 0) : box;
}

// The layer's name as the one folder that holds a working file: the editor shows it, but a
// name is whatever the user typed, and nothing in it may lead out of the fresh folder or be
// longer than a file system takes (60 characters stay under 255 bytes in UTF-8).
tstring WorkingFolderName(const tstring& name)
{
    constexpr size_t kMaxCharacters = 60;
    tstring out;
    for (wchar_t c : name)
        if (c >= 0x20 && c != 0x7F && c != L'/' && c != L'\\')
            out += c;
    while (!out.empty() && out.front() == L'.')
        out.erase(out.begin());
    if (out.size() > kMaxCharacters)
        out.resize(kMaxCharacters);
    return out.empty() ? tstring(L"Layer") : out;
}

VxOpenGLTexture* TextureFor(const tstring& key)
{
    const long name = VxSharedOpenGLContext::GetInstance()->GetTextureID(key);
    return name ? VxOpenGL::GetTextureObject(static_cast<unsigned long>(name)) : nullptr;
}

} // namespace

DepthObject::DepthObject() : m_alpha(L"DO_alpha_")
{
    m_surface.SetContainer(this);
}

DepthObject::~DepthObject()
{
    try {
        RenderingLock lock;
        VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
        shared->RemoveTexture(GetAlphaTextureKey());
        ReleaseTexture();
    } catch (...) {
        // Without a context the textures go with the share group.
    }
}

GraphicalObject* DepthObject::Create()
{
    return new DepthObject();
}

int DepthObject::GetUpdateSubType() const
{
    return kUpdateSubType;
}

tstring DepthObject::GetBaseName() const
{
    return loadLocalizedString(DEPTH_OBJECT_NAME);
}

int DepthObject::GetIconId() const
{
    return m_iconId;
}

tstring DepthObject::GetAlphaTextureKey() const
{
    return m_alpha.GetRequestKey();
}

tstring DepthObject::GetTextureKey() const
{
    return m_texture ? m_texture->GetRequestKey() : tstring();
}

GraphicalObject* DepthObject::FindLayerOwner(int* index) const
{
    for (GraphicalObject* o = GetContainer(); o; o = o->GetContainer()) {
        if (dynamic_cast<VxLayer*>(o) && o->GetContainer()) {
            GraphicalObject* owner = o->GetContainer();
            if (index)
                *index = owner->GetGraphicalObjectIndex(o);
            return owner;
        }
    }
    if (index)
        *index = 0;
    return nullptr;
}

FileLocation DepthObject::GenerateMattingFileLoc(int kind) const
{
    static const wchar_t* const kNames[] = {L"Alpha", L"Depth", L"Texture", L"Sketches"};
    int index = 0;
    const GraphicalObject* owner = FindLayerOwner(&index);
    const tstring folder = owner ? owner->GetName() : tstring();
    const tstring name = tstring(kNames[std::clamp(kind, 0, 3)]) + std::to_wstring(index) + L".tif";
    return FileLocation(folder + FileLocation::ms_pathSeparatorChar + name);
}

bool DepthObject::GetLock() const
{
    for (GraphicalObject* o = GetContainer(); o; o = o->GetContainer())
        if (dynamic_cast<VxLayer*>(o))
            return o->GetLock();
    return false;
}

VxCube<double> DepthObject::GetRelativeCubeInSelfCoordinates(int view) const
{
    return m_surface.GetRelativeCubeInSelfCoordinates(view);
}

void DepthObject::PostTracking()
{
    GraphicalObject::PostTracking();
    m_surface.PostTracking();
}

void DepthObject::Initialize(VxSize<long> pictureSize)
{
    m_imgSize = pictureSize;
    // Made with the border the alpha is kept with, and handed over rather than copied: on a
    // photo of many megapixels a second whole-picture buffer costs as much as the first.
    // Zero from the allocator: a new sub-layer's alpha is written where its pixels are, and
    // the rest of a large picture's pages are never touched.
    std::unique_ptr<VxImage> alpha = VxImage::Zeroed(pictureSize, ImageModel::ms_GRAY, 4);
    m_alpha.AdoptImage(std::move(alpha), GenerateMattingFileLoc(kAlphaFile), 0, 0, kResolution72,
                       kKeepInMemory);
    // Cleared just now: nothing to look for.
    const VxRect<long> none(0, 0, 0, 0);
    RegisterAlpha(*m_alpha.GetConstRef(), &none);
    m_surface.SetDepthFileLocation(GenerateMattingFileLoc(kDepthFile));
    m_surface.SetDepthMap(pictureSize);
}

void DepthObject::RegisterAlpha(const VxImage& alpha, const VxRect<long>* knownBox)
{
    VxRect<long> box = knownBox ? *knownBox : BoundingBox(alpha, nullptr);
    RenderingLock lock;
    VxSharedOpenGLContext::GetInstance()->AddTexture(&alpha, GetAlphaTextureKey(), false, true,
                                                     &box);
}

void DepthObject::SetAlpha(const VxImage& alpha)
{
    m_alpha.SetImageInfo(&alpha, GenerateMattingFileLoc(kAlphaFile), 0, 0, kResolution72, 4,
                         kKeepInMemory);
    RegisterAlpha(alpha);
}

void DepthObject::SetAlpha(std::unique_ptr<VxImage> alpha)
{
    if (!alpha || alpha->GetBorder() != 4)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    RegisterAlpha(*alpha);
    alpha->ClearPadding(0);
    m_alpha.AdoptImage(std::move(alpha), GenerateMattingFileLoc(kAlphaFile), 0, 0, kResolution72,
                       kKeepInMemory);
}

void DepthObject::ReleaseTexture()
{
    if (OwnsTexture()) {
        RenderingLock lock;
        VxSharedOpenGLContext::GetInstance()->RemoveTexture(GetTextureKey());
    }
    m_texture.reset();
}

void DepthObject::SetTexture(const VxImage& texture)
{
    std::shared_ptr<VxSerialization::VxImageFilePtr> own(
        new VxSerialization::VxImageFilePtr(L"DO_texture_"));
    own->SetImageInfo(&texture, GenerateMattingFileLoc(kTextureFile), 0, 0, kResolution72, 4,
                      kKeepInMemory);
    ReleaseTexture();
    m_texture = own;
    RenderingLock lock;
    VxSharedOpenGLContext::GetInstance()->AddTexture(&texture, GetTextureKey(), false, false,
                                                     nullptr);
}

void DepthObject::SetTexture(std::unique_ptr<VxImage> texture, const VxRect<long>& changed)
{
    if (!texture)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    std::shared_ptr<VxSerialization::VxImageFilePtr> own(
        new VxSerialization::VxImageFilePtr(L"DO_texture_"));
    own->AdoptImage(std::move(texture), GenerateMattingFileLoc(kTextureFile), 0, 0, kResolution72,
                    kKeepInMemory);
    const boost::shared_ptr<const VxImage> image = own->GetConstRef();
    const tstring previousKey = GetTextureKey();
    ReleaseTexture();
    m_texture = own;
    RenderingLock lock;
    // Where the texture replaces one that others still draw (a shared one), the new one keeps
    // that one's stored pixels away from the change, and the tiles of that one held now, those
    // the views show, make the new one's same tiles ready: from them and from the image in
    // memory rather than read back from the store at the next draw.
    VxSharedOpenGLContext::GetInstance()->AddTextureLike(image.get(), GetTextureKey(), false,
                                                         previousKey, changed);
    VxOpenGLTexture* previous = previousKey.empty() ? nullptr : TextureFor(previousKey);
    if (VxOpenGLTexture* made = TextureFor(GetTextureKey()); previous && made)
        made->PrepareTilesLike(*previous, *image, changed);
}

void DepthObject::SetTexture(std::shared_ptr<VxSerialization::VxImageFilePtr> texture, bool upload)
{
    if (texture == m_texture)
        return;
    ReleaseTexture();
    m_texture = texture;
    if (upload && m_texture) {
        boost::shared_ptr<const VxImage> image = m_texture->GetConstRef();
        RenderingLock lock;
        if (image)
            VxSharedOpenGLContext::GetInstance()->AddTexture(image.get(), GetTextureKey(), false,
                                                             false, nullptr);
    }
}

VxRect<long> DepthObject::GetAlphaActiveRect() const
{
    VxOpenGLTexture* texture = TextureFor(GetAlphaTextureKey());
    return texture ? texture->GetActiveRect() : VxRect<long>();
}

void DepthObject::AlphaUpdated(const VxRect<long>& rect)
{
    AlphaUpdated(rect, {rect});
}

void DepthObject::AlphaUpdated(const VxRect<long>& rect, const std::vector<VxRect<long>>& parts)
{
    boost::shared_ptr<VxImage> alpha = m_alpha.GetRef();
    if (!alpha)
        return;
    const VxRect<long> clipped = ClipToImage(rect, alpha->GetSize());
    if (clipped.right < clipped.left || clipped.bottom < clipped.top)
        return;
    const VxRect<long> before = GetAlphaActiveRect();
    UpdateAlphaBoundingRect(clipped);
    if (clipped.right == clipped.left || clipped.bottom == clipped.top)
        return;
    // The texture took the pixels the active rectangle gained when it grew. When the change
    // lies inside the new rectangle, only its part inside the old one is left to upload: the
    // rest was just uploaded (a first alpha of a whole picture would otherwise go up twice).
    VxRect<long> upload = clipped;
    const VxRect<long> after = GetAlphaActiveRect();
    if (after != before && clipped.left >= after.left && clipped.top >= after.top &&
        clipped.right <= after.right && clipped.bottom <= after.bottom) {
        upload = VxRect<long>(
            std::max(clipped.left, before.left), std::max(clipped.top, before.top),
            std::min(clipped.right, before.right), std::min(clipped.bottom, before.bottom));
        if (upload.right <= upload.left || upload.bottom <= upload.top)
            return;
    }
    RenderingLock lock;
    for (const VxRect<long>& part : parts) {
        const VxRect<long> r(std::max(part.left, upload.left), std::max(part.top, upload.top),
                             std::min(part.right, upload.right),
                             std::min(part.bottom, upload.bottom));
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        VxImage pixels(*alpha, r);
        VxSharedOpenGLContext::GetInstance()->UpdateTexture(
            GetAlphaTextureKey(), &pixels, VxSize<long>(r.left, r.top), alpha.get());
    }
}

void DepthObject::UpdateAlphaBoundingRect(const VxRect<long>& rect)
{
    RenderingLock lock;
    VxOpenGLTexture* texture = TextureFor(GetAlphaTextureKey());
    if (!texture)
        return;
    boost::shared_ptr<const VxImage> alpha = m_alpha.GetConstRef();
    if (!alpha)
        return;
    VxRect<long> changed = ClipToImage(rect, alpha->GetSize());
    if (changed.right <= changed.left || changed.bottom <= changed.top)
        changed = VxRect<long>(0, 0, 0, 0);
    const VxRect<long> active = texture->GetActiveRect();
    VxRect<long> result;
    const bool overlap =
        std::max(changed.left, active.left) <= std::min(changed.right, active.right) &&
        std::max(changed.top, active.top) <= std::min(changed.bottom, active.bottom);
    if (overlap) {
        const VxRect<long> both(
            std::min(changed.left, active.left), std::min(changed.top, active.top),
            std::max(changed.right, active.right), std::max(changed.bottom, active.bottom));
        result = BoundingBox(*alpha, &both);
    } else {
        const VxRect<long> found = BoundingBox(*alpha, &changed);
        if (found.left == found.right)
            result = active;
        else if (active.right > active.left && active.bottom > active.top)
            result = VxRect<long>(
                std::min(found.left, active.left), std::min(found.top, active.top),
                std::max(found.right, active.right), std::max(found.bottom, active.bottom));
        else
            result = found;
    }
    texture->SetActiveRect(result, true, *alpha);
}

void DepthObject::TextureUpdated(const VxRect<long>& rect)
{
    if (!m_texture)
        return;
    boost::shared_ptr<VxImage> image = m_texture->GetRef();
    if (!image)
        return;
    const VxRect<long> clipped = ClipToImage(rect, image->GetSize());
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top)
        return;
    VxImage part(*image, clipped);
    RenderingLock lock;
    VxSharedOpenGLContext::GetInstance()->UpdateTexture(GetTextureKey(), &part,
                                                        VxSize<long>(clipped.left, clipped.top));
}

void DepthObject::CopyMembersTo(GraphicalObject* target)
{
    auto* copy = dynamic_cast<DepthObject*>(target);
    GraphicalObject::CopyMembersTo(target);
    if (!copy)
        return;
    copy->m_imgSize = m_imgSize;
    if (boost::shared_ptr<const VxImage> alpha = m_alpha.GetConstRef())
        copy->SetAlpha(*alpha);
    if (m_texture)
        if (boost::shared_ptr<const VxImage> texture = m_texture->GetConstRef())
            copy->SetTexture(*texture);
    copy->m_surface.SetContainer(copy);
    copy->m_surface.SetDepthFileLocation(copy->GenerateMattingFileLoc(kDepthFile));
    if (boost::shared_ptr<SurfaceObject::DepthMap> map = m_surface.GetDepthMap(true))
        copy->m_surface.SetDepthMap(*map, m_surface.GetDepthMapScale());
    copy->m_minDepth = m_minDepth;
    copy->m_maxDepth = m_maxDepth;
}

FileList DepthObject::GetWorkingFiles()
{
    FileList files;
    boost::shared_ptr<const VxImage> texture = m_texture ? m_texture->GetConstRef() : nullptr;
    boost::shared_ptr<const VxImage> alpha = m_alpha.GetConstRef();
    if (!texture || !alpha)
        return files;

    const FileLocation folder = FileLocation::CreateTemporaryFileLocation(nullptr);
    const GraphicalObject* layer = FindLayerOwner(nullptr);
    const tstring layerName = layer ? layer->GetName() : tstring();
    const FileLocation file(folder.GetFullName() + FileLocation::ms_pathSeparatorChar +
                            WorkingFolderName(layerName) + FileLocation::ms_pathSeparatorChar +
                            GenerateMattingFileLoc(kTextureFile).GetName(true));
    std::error_code error;
    // Through the UTF-8 path: a wide path is converted by the locale, which may not take
    // the layer's name.
    std::filesystem::create_directories(std::filesystem::path(file.GetPosixPath()).parent_path(),
                                        error);
    if (error)
        throw ErrorException(VX_LOC, MISC_ERR);

    // The texture's colours with the alpha as the last sample.
    ImageModel model = texture->GetModel();
    model.SetAlphaType(ImageModel::kAlphaLast);
    VxImage out(texture->GetSize(), model, 0);
    const int colours = texture->GetModel().HasExtraByte() ? texture->GetSamplesPerPixel() - 1
                                                           : texture->GetSamplesPerPixel();
    const int colourOffset =
        texture->GetModel().HasExtraByte() && !texture->GetModel().IsExtraByteLast() ? 1 : 0;
    const int outSamples = out.GetSamplesPerPixel();
    for (int32_t y = 0; y < texture->GetHeight(); ++y) {
        for (int32_t x = 0; x < texture->GetWidth(); ++x) {
            const unsigned char* src = texture->GetPixel(x, y);
            unsigned char* dst = out.GetPixel(x, y);
            std::memcpy(dst, src + colourOffset, static_cast<size_t>(colours));
            const bool inside = x < alpha->GetWidth() && y < alpha->GetHeight();
            dst[outSamples - 1] = inside ? *alpha->GetPixel(x, y) : 0;
        }
    }
    ImageFileWriterTiff writer(file);
    GraphicalObject* owner = FindLayerOwner(nullptr);
    if (auto* layer = dynamic_cast<DepthObjectOwner*>(owner))
        writer.m_resolution = layer->GetImageResolution();
    writer.WriteImage(&out);
    files.AddFile(file);
    return files;
}

void DepthObject::UpdateWorkingFile(const FileLocation& file)
{
    std::unique_ptr<ImageFileReader> reader(
        ImageFileReader::CreateBestReader(SeqReaderCreationOptions(), file, 0));
    std::unique_ptr<VxImage> read(reader->AllocateAndReadVxImage(0, 1.0, 1.0, 0.0, 0.0, 0));
    reader.reset();
    boost::shared_ptr<const VxImage> oldTexture = m_texture ? m_texture->GetConstRef() : nullptr;
    boost::shared_ptr<const VxImage> oldAlpha = m_alpha.GetConstRef();
    if (!read || !oldTexture || !oldAlpha)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);

    // A file that comes back smaller changes only the part it covers; a larger one is cut.
    const VxSize<long> size = oldTexture->GetSize();
    const long w = std::min<long>(size.width, read->GetWidth());
    const long h = std::min<long>(size.height, read->GetHeight());
    VxImage texture(*oldTexture);
    VxImage converted(*read, VxRect<long>(0, 0, w, h), oldTexture->GetModel(), 0);
    const int bytes = oldTexture->GetModel().GetWidthInBytes(1);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(texture.GetPixel(0, y), converted.GetPixel(0, y),
                    static_cast<size_t>(bytes) * static_cast<size_t>(w));

    VxImage alpha(*oldAlpha);
    const ImageModel& readModel = read->GetModel();
    const int alphaPos = readModel.HasAlpha() ? readModel.GetAlphaPosInt() : -1;
    const bool premultiplied = readModel.GetAlphaType() == ImageModel::kPremultipliedFirst ||
                               readModel.GetAlphaType() == ImageModel::kPremultipliedLast;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const unsigned char a = alphaPos < 0 ? 255 : read->GetPixel(x, y)[alphaPos];
            *alpha.GetPixel(x, y) = a;
            // A premultiplied file has lost the colour where it is transparent.
            if (premultiplied && a == 0)
                std::memcpy(texture.GetPixel(x, y), oldTexture->GetPixel(x, y),
                            static_cast<size_t>(bytes));
        }
    }
    oldTexture.reset();
    oldAlpha.reset();

    SetAlpha(alpha);
    if (auto* layer = dynamic_cast<DepthObjectOwner*>(FindLayerOwner(nullptr))) {
        layer->UpdateMultiLabelImage(nullptr);
        layer->UpdateDrawOrder();
        layer->UpdateLayerBoundariesSegments();
    }
    SetTexture(texture);
}

int DepthObject::Serialize(VxSerialization::SerializationStream& stream, int version, void* context)
{
    using namespace VxSerialization;
    BaseConverter<GraphicalObject> base(this);
    stream.Serialize(base, "GraphicalObject", context);
    VxSizeConverter<long> size(&m_imgSize);
    stream.Serialize(size, "imgSize", context);
    if (stream.IsWriting()) {
        // Names follow the sub-layer's present place in its layer, not where it was when its
        // files were made: a deleted neighbour or a renamed layer must not make two sub-layers
        // claim one name.
        m_alpha.SetPackageName(GenerateMattingFileLoc(kAlphaFile).GetFullName());
        if (OwnsTexture())
            m_texture->SetPackageName(GenerateMattingFileLoc(kTextureFile).GetFullName());
        m_surface.SetDepthFileLocation(GenerateMattingFileLoc(kDepthFile));
        // Only the part of the alpha that holds the sub-layer is written (zero elsewhere); the
        // file records the full size. The texture is written whole: its colours outside the
        // alpha show again as soon as an edit widens the alpha.
        VxRect<long> region = GetAlphaActiveRect();
        const bool cropped = TextureFor(GetAlphaTextureKey()) != nullptr;
        stream.Serialize(m_alpha, "alpha", cropped ? &region : nullptr, 0);
        SharedPtrConverter<VxImageFilePtr> texture(&m_texture);
        stream.Serialize(texture, "texture", nullptr);
    } else {
        // The file pointers take a context as their stored region: what the document hands
        // down here means nothing to them.
        stream.Serialize(m_alpha, "alpha", nullptr, 0);
        SharedPtrConverter<VxImageFilePtr> texture(&m_texture);
        stream.Serialize(texture, "texture", nullptr);
    }
    stream.Serialize(m_surface, "surfaceObject", context, 0);
    stream.Serialize(m_minDepth, "minDepth", 0.0, true);
    stream.Serialize(m_maxDepth, "maxDepth", 0.0, true);
    (void)version;

    if (stream.IsReading()) {
        m_surface.SetContainer(this);
        m_surface.SetDepthMapScaleForPicture(m_imgSize);
        boost::shared_ptr<const VxImage> alpha = m_alpha.GetConstRef();
        if (alpha &&
            (alpha->GetWidth() != m_imgSize.width || alpha->GetHeight() != m_imgSize.height))
            throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR);
        if (alpha)
            RegisterAlpha(*alpha);
        if (m_texture && !TextureFor(GetTextureKey())) {
            boost::shared_ptr<const VxImage> texture = m_texture->GetConstRef();
            if (texture && (texture->GetWidth() != m_imgSize.width ||
                            texture->GetHeight() != m_imgSize.height))
                throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR);
            RenderingLock lock;
            if (texture)
                VxSharedOpenGLContext::GetInstance()->AddTexture(texture.get(), GetTextureKey(),
                                                                 false, false, nullptr);
        }
    }
    return 0;
}

void RegisterDepthObjectClasses(VxSerialization::ObjectFactory& factory)
{
    RegisterSurfaceClasses(factory);
    factory.RegisterClass<DepthObject>("DepthObject", DepthObject::kCurrentVersion,
                                       DepthObject::kMinReadableVersion);
}
