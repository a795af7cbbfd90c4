/*
 * Keeps a picture, its sub-layers and everything derived from them in step: texture, pyramid,
 * label image, draw order and outlines. Setting images, reading a stored layer and replacing the
 * picture all go through SetupImageFile, then make the labels and only then the order and
 * outlines, which read the labels. The last two are kept by scan row; SeeLabelChanges compares the
 * labels with the copy last seen and marks the rows to make again. The label records at the end
 * store label states and write them back for undo and redo.
 */
#include "depth/GraphicalObject2DTo3D.h"

#include "algorithms/WorkerPool.h"
#include "depth/LayersGraph.h"
#include "depth/PictureHandOver.h"
#include "document/LenticularImage.h"
#include "document/SceneActions.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"
#include "foundation/UIServices.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxBaseImageIO.h"
#include "image/VxImage.h"
#include "image/VxMaskOperations.h"
#include "imageio/ImageFileReader.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/Converters.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <system_error>

namespace {

using VxSerialization::VxImageFilePtr;

const VxSize<double> kResolution72(72, 72);

// Shares ownership with the file-backed pointer's reference, so the image stays loaded.
template <class T>
std::shared_ptr<T> ToStd(boost::shared_ptr<T> ref)
{
    // The deleter destroys nothing itself: it drops the captured reference, and the boost
    // pointer's count decides when the object goes.
    T* raw = ref.get();
    return std::shared_ptr<T>(raw, [ref](T*) mutable { ref.reset(); });
}

// The colour bytes of a pixel and where its alpha byte sits, -1 without alpha. Alpha-first
// models keep their alpha ahead of the colours.
struct PixelLayout
{
    int colours;
    int alpha;
    int colourOffset;
};

// An extra byte that is not alpha is left out of the colours and reported as no alpha. RGB gives
// {3, -1, 0}, RGB with alpha last {3, 3, 0}, with alpha first {3, 0, 1}, and with an unused last
// byte {3, -1, 0}.
PixelLayout LayoutOf(const VxImage& image)
{
    const ImageModel& model = image.GetModel();
    const int samples = image.GetSamplesPerPixel();
    if (!model.HasExtraByte())
        return {samples, -1, 0};
    const bool last = model.IsExtraByteLast();
    const int extra = last ? samples - 1 : 0;
    return {samples - 1, model.HasAlpha() ? extra : -1, last ? 0 : 1};
}

// The picture now on offer, not owned. One per thread, so an offer made on one thread is not seen
// on another.
thread_local VxImage* t_offeredPicture = nullptr;

// The picture's own pixels, taken over when it was offered and owns them (it is left empty),
// copied otherwise and when its border is wider than a stored image may have.
std::unique_ptr<VxImage> TakePixels(VxImage& picture)
{
    if (PictureHandOver::IsOffered(&picture) && picture.OwnsBuffer() &&
        picture.GetBorder() <= VxSerialization::kMaxStoredBorder)
        return std::make_unique<VxImage>(std::move(picture));
    return std::make_unique<VxImage>(
        picture, VxRect<long>(0, 0, picture.GetWidth(), picture.GetHeight()), picture.GetModel(),
        std::clamp(picture.GetBorder(), 0, VxSerialization::kMaxStoredBorder));
}

ImageModel WithoutAlpha(const ImageModel& model)
{
    ImageModel out = model;
    out.SetAlphaType(ImageModel::kNoAlpha);
    return out;
}

// The shared textures are guarded by the global rendering lock; set-up, copies and
// destruction run outside a frame, so they take it unless a frame already holds it.
class RenderingLock
{
public:
    // The optional stays empty when this thread already holds the mutex, and the destructor then
    // leaves the outer holder's lock alone.
    RenderingLock()
    {
        if (!VxOpenGLMutex::IsHeldByThisThread())
            m_lock.emplace();
    }

private:
    std::optional<VxOpenGLMutex> m_lock;
};

class Stopwatch
{
public:
    // Seconds since the last call, or since construction for the first one; Total does not disturb
    // the laps.
    double Lap()
    {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - m_last).count();
        m_last = now;
        return seconds;
    }
    double Total() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    // Initialised from m_start, so it has to stay declared after it.
    std::chrono::steady_clock::time_point m_last = m_start;
};

} // namespace

// Offers nest: an inner one hides the outer one until it goes. The objects must therefore be
// destroyed in the reverse order of their making, on the same thread.
PictureHandOver::PictureHandOver(VxImage* picture) : m_previous(t_offeredPicture)
{
    t_offeredPicture = picture;
}

PictureHandOver::~PictureHandOver()
{
    t_offeredPicture = m_previous;
}

bool PictureHandOver::IsOffered(const VxImage* picture)
{
    // Without the first test, a null picture would count as offered whenever no offer stands,
    // since both pointers are null then.
    return picture && picture == t_offeredPicture;
}

// The undo records reach a sub-layer's pixels through this.
class GraphicalObject2DTo3D::SubLayerTarget : public ImageUndoTarget, public DepthUndoTarget
{
public:
    // One target serves both interfaces. The object is not owned and has to outlive the calls made
    // through it.
    explicit SubLayerTarget(DepthObject* object) : m_object(object) {}

    boost::shared_ptr<VxImage> GetImageForChange(bool alpha) override
    {
        if (alpha)
            return m_object->GetAlpha().GetRef();
        const auto texture = m_object->GetTexture();
        // A sub-layer without a texture gives null, which ChangeImageAction answers with
        // LOGICAL_ERROR before it changes anything.
        return texture ? texture->GetRef() : boost::shared_ptr<VxImage>();
    }
    void ImageChanged(bool alpha, const VxRect<long>& rect) override
    {
        if (alpha)
            m_object->AlphaUpdated(rect);
        else
            m_object->TextureUpdated(rect);
    }
    boost::shared_ptr<DepthMap> GetDepthMapForChange() override
    {
        return m_object->GetSurface().GetDepthMap(false);
    }
    void DepthMapChanged(const VxRect<long>& rect) override
    {
        m_object->GetSurface().DepthMapUpdated(rect);
    }

private:
    DepthObject* m_object;
};

GraphicalObject2DTo3D::GraphicalObject2DTo3D()
    : m_imageFile(std::make_shared<VxImageFilePtr>(L"GO2d23d_image_"))
{}

// The picture's texture belongs to the last holder of m_imageFile: this layer and each
// sub-layer that shows the picture share it, and whichever of them lets go of it last removes
// the texture (here, or in DepthObject::ReleaseTexture). The sub-layers are released after
// this body and after m_imageFile itself, so a sub-layer that the layer alone held frees it
// then; one kept by an undo record frees it when that record goes. A copy of the layer has a
// picture file and texture of its own.
GraphicalObject2DTo3D::~GraphicalObject2DTo3D()
{
    // An exception that left a destructor would end the program, so a failure to lock or to reach
    // the context stops here.
    try {
        // A count of one means that no sub-layer, undo record or other holder shows the picture
        // any more.
        if (m_imageFile && m_imageFile.use_count() == 1) {
            RenderingLock lock;
            VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
            shared->SetCurrent();
            shared->RemoveTexture(m_imageFile->GetRequestKey());
        }
    } catch (...) {
        // Without a context the texture goes with the share group.
    }
}

GraphicalObject* GraphicalObject2DTo3D::Create()
{
    return new GraphicalObject2DTo3D();
}

void GraphicalObject2DTo3D::VerifySubType(GraphicalObject*) const {}

FileList GraphicalObject2DTo3D::GetWorkingFiles()
{
    return FileList();
}

VxSize<double> GraphicalObject2DTo3D::GetOrigPixelSize() const
{
    return VxSize<double>(static_cast<double>(m_origPixelSize.width),
                          static_cast<double>(m_origPixelSize.height));
}

VxSize<double> GraphicalObject2DTo3D::GetImageResolution() const
{
    return m_imageFile ? m_imageFile->m_resolution : VxSize<double>();
}

int GraphicalObject2DTo3D::GetUpdateSubType() const
{
    return UpdateHint::kObject2DTo3DSubType;
}

tstring GraphicalObject2DTo3D::GetBaseName() const
{
    return loadLocalizedString(GRAPHICAL_OBJECT_2D_TO_3D_BASE_NAME);
}

bool GraphicalObject2DTo3D::CanAlgoBeActivated() const
{
    return GetNumberOfGraphicalObjects() > 1;
}

bool GraphicalObject2DTo3D::GraphicalObjectChanged(GraphicalObjectChangeData* change)
{
    return GraphicalObject::GraphicalObjectChanged(change);
}

// Goes from the child layer to the first segment of its collection and on to that segment's
// object. A child that is no layer with segments raises an error, but a missing segment or an
// object of another kind gives null, so callers have to test the result.
DepthObject* GraphicalObject2DTo3D::GetDepthObject(int index) const
{
    auto* layer = dynamic_cast<VxLayer*>(GetGraphicalObject(index));
    if (!layer || !layer->GetSegmentCollection())
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    auto* segment = dynamic_cast<VxSegment*>(layer->GetSegmentCollection()->GetGraphicalObject(0));
    return segment ? dynamic_cast<DepthObject*>(segment->GetObject()) : nullptr;
}

// The box starts as the picture's unit square and only grows beyond it. Back and front start
// crossed over, so the first visible child replaces both: a child from -0.2 to 0.5 gives exactly
// these two values.
VxCube<double> GraphicalObject2DTo3D::GetRelativeCubeInSelfCoordinates(int view) const
{
    VxCube<double> cube;
    cube.top = 0;
    cube.left = 0;
    cube.back = 1000;
    cube.bottom = 1;
    cube.right = 1;
    cube.front = -1000;
    for (GraphicalObject* child : m_children) {
        if (!child->m_visible)
            continue;
        const VxCube<double> c = child->GetRelativeBoundingCube(view);
        cube.top = std::min(cube.top, c.top);
        cube.left = std::min(cube.left, c.left);
        cube.back = std::min(cube.back, c.back);
        cube.bottom = std::max(cube.bottom, c.bottom);
        cube.right = std::max(cube.right, c.right);
        cube.front = std::max(cube.front, c.front);
    }
    // Still crossed over means that no visible child set a depth; the box is then flat at 0.
    if (cube.back > cube.front)
        cube.back = cube.front = 0;
    return cube;
}

tstring GraphicalObject2DTo3D::GetUniqueTaskId(const tstring& name, int index) const
{
    // Seconds since 2001-01-01 UTC: small enough that 12 significant digits still show
    // milliseconds.
    constexpr double kEpoch2001 = 978307200.0;
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
        kEpoch2001;
    // Name, this object's address, the time and, unless it is negative, the index, joined by
    // underscores. A time near 800000000 has nine digits before the point, which leaves three of
    // the twelve for the fraction.
    std::wostringstream out;
    out << name << L"_" << static_cast<const void*>(this) << L"_" << std::setprecision(12) << now;
    if (index >= 0)
        out << L"_" << index;
    return out.str();
}

LenticularImage* GraphicalObject2DTo3D::GetLenticularImage() const
{
    // Never returns null: a layer outside a document, or in one of another kind, raises an error,
    // so callers use the result untested.
    auto* doc = dynamic_cast<LenticularImage*>(GetDocument());
    if (!doc)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    return doc;
}

// ---------------------------------------------------------------------------------------
// Stored form and copies

int GraphicalObject2DTo3D::Serialize(VxSerialization::SerializationStream& stream, int,
                                     void* context)
{
    using namespace VxSerialization;
    BaseConverter<VxSelectionOwner> base(this);
    stream.Serialize(base, "selectionOwner", context);
    SharedPtrConverter<VxImageFilePtr> imageFile(&m_imageFile);
    // The picture is stored whole: no crop rectangle goes with it.
    stream.Serialize(imageFile, "imageFile", nullptr);
    if (!stream.IsReading())
        return 0;

    if (!m_imageFile)
        throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR);
    // Held through the set-up below, which reads the pixels, and let go straight after it.
    boost::shared_ptr<const VxImage> picture = m_imageFile->GetConstRef();
    if (!picture)
        throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR);
    // SetupImageFile works out a location from the picture's size and the document's box; the one
    // just read has to survive that.
    const VxMatrix4x4 stored = m_location;
    SetupImageFile(picture.get());
    picture.reset();
    m_location = stored;
    // Checked before the labels are made, because the steps after it index alphas and depth maps
    // by the picture's size.
    CheckReadSubLayers();
    UpdateMultiLabelImage(nullptr);
    UpdateDrawOrder();
    UpdateLayerBoundariesSegments();
    return 0;
}

// Stops with LOAD_ELEMENT_ERR at the first sub-layer that breaks what later code relies on:
// object, alpha and any texture of the picture's size, an alpha of one sample, and depth maps of
// one common size. That common size may differ from the picture's, since labels and order scale
// between the two.
void GraphicalObject2DTo3D::CheckReadSubLayers()
{
    const int n = GetNumberOfGraphicalObjects();
    // Negative until the first depth map is seen; that map sets the size all the others must have.
    VxSize<long> mapSize(-1, -1);
    for (int i = 0; i < n; ++i) {
        DepthObject* object = GetDepthObject(i);
        if (!object)
            throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR);
        const VxSize<long> size = object->GetImageSize();
        if (size.width != m_origPixelSize.width || size.height != m_origPixelSize.height)
            throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR);
        boost::shared_ptr<const VxImage> alpha = object->GetAlpha().GetConstRef();
        if (!alpha || alpha->GetWidth() != size.width || alpha->GetHeight() != size.height ||
            alpha->GetSamplesPerPixel() != 1)
            throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR);
        if (const auto texture = object->GetTexture()) {
            boost::shared_ptr<const VxImage> image = texture->GetConstRef();
            if (!image || image->GetWidth() != size.width || image->GetHeight() != size.height)
                throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR);
        }
        boost::shared_ptr<SurfaceObject::DepthMap> map = object->GetSurface().GetDepthMap(true);
        if (!map || map->GetWidth() < 1 || map->GetHeight() < 1 ||
            map->GetWidth() > kMaxDepthMapSide || map->GetHeight() > kMaxDepthMapSide)
            throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR);
        if (mapSize.width < 0)
            mapSize = VxSize<long>(map->GetWidth(), map->GetHeight());
        else if (map->GetWidth() != mapSize.width || map->GetHeight() != mapSize.height)
            throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR);
    }
}

void GraphicalObject2DTo3D::CopyMembersTo(GraphicalObject* target)
{
    auto* copy = dynamic_cast<GraphicalObject2DTo3D*>(target);
    if (!copy)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    GraphicalObject::CopyMembersTo(target);

    // When the picture cannot be had, the copy gets no pixels and no texture, but the other
    // members are still copied.
    boost::shared_ptr<const VxImage> picture = m_imageFile->GetConstRef();
    if (picture) {
        const FileLocation own = m_imageFile->GetRelativeFileLoc();
        copy->m_imageFile->SetImageInfo(
            picture.get(),
            FileLocation(GetName() + FileLocation::ms_pathSeparatorChar + own.GetName(true)), 0, 0,
            m_imageFile->m_resolution, -1, 0);
        // The texture goes in under the copy's own key, so each layer can remove its texture
        // without touching the other's.
        RenderingLock lock;
        VxSharedOpenGLContext::GetInstance()->AddTexture(
            picture.get(), copy->m_imageFile->GetRequestKey(), false, false, nullptr);
    }
    copy->m_pyramid = m_pyramid.Clone();
    // The pointer must lead to the copy's own pyramid. Copied as it is, it would point into this
    // layer and dangle once this layer is gone.
    copy->m_scribbleExpanderPyramid = m_scribbleExpanderPyramid ? &copy->m_pyramid : nullptr;
    copy->m_layerBoundaries = m_layerBoundaries;
    copy->m_layerBoundaryVertices = m_layerBoundaryVertices;
    copy->m_multiLabelImage = m_multiLabelImage.Clone();
    copy->m_imageModel = m_imageModel;
    copy->m_origPixelSize = m_origPixelSize;
    copy->m_imageMatrix = m_imageMatrix;
    copy->m_drawOrder = m_drawOrder;
    copy->m_sketchRect = m_sketchRect;
}

void GraphicalObject2DTo3D::UpdateWorkingFile(const FileLocation& file)
{
    // The last argument of the read below asks for the same border of 4 that SetImages gives its
    // images.
    std::unique_ptr<ImageFileReader> reader(
        ImageFileReader::CreateBestReader(SeqReaderCreationOptions(), file, 0));
    const VxSize<double> resolution = reader->GetResolution();
    std::unique_ptr<VxImage> image(reader->AllocateAndReadVxImage(0, 1.0, 1.0, 0.0, 0.0, 4));
    // The resolution was taken before this; the reader is not needed once the pixels are in
    // memory.
    reader.reset();
    if (!image)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);

    // Both refusals come before any member is written, so the layer keeps its picture.
    if (image->GetModel().HasAlpha()) {
        UIServices::OKDlg(L"You should not add transparency to a 2D-to-3D model.", L" ");
        return;
    }
    // Alphas, depth maps and undo records all index the picture's pixels.
    if (image->GetWidth() != m_origPixelSize.width ||
        image->GetHeight() != m_origPixelSize.height) {
        UIServices::OKDlg(L"You should not change the size of a 2D-to-3D model's picture.", L" ");
        return;
    }
    const FileLocation current = m_imageFile->GetRelativeFileLoc();
    m_imageFile->SetImageInfo(image.get(), FileLocation(current.GetName(true)), 0, 0, resolution,
                              -1, 0);
    // The set-up puts a new label image in place of the old one, so labels, order and outlines all
    // have to follow.
    SetupImageFile(image.get());
    UpdateMultiLabelImage(nullptr);
    UpdateDrawOrder();
    UpdateLayerBoundariesSegments();
}

// ---------------------------------------------------------------------------------------
// Set-up

void GraphicalObject2DTo3D::SetImages(const std::vector<VxImage*>& images,
                                      const std::vector<VxRect<long>>& rects,
                                      const VxSize<double>& resolution, const tstring& fileName)
{
    // Checked before anything changes.
    if (images.empty() || std::find(images.begin(), images.end(), nullptr) != images.end() ||
        (images.size() > 1 && rects.size() < images.size()) ||
        images.size() > static_cast<size_t>(kMaxSubLayers) + 1)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    // Others may still show the old picture through the shared pointer, such as sub-layers kept by
    // undo records. They keep the old file, and the new picture gets a pointer of its own.
    if (!m_imageFile || m_imageFile.use_count() > 1)
        m_imageFile = std::make_shared<VxImageFilePtr>(L"GO2d23d_image_");
    const FileLocation location(GetName() + FileLocation::ms_pathSeparatorChar + fileName);
    // The first image is the picture; images[k] for k from 1 on is a sub-layer's image placed at
    // rects[k], and rects[0] is not read.
    VxImage* picture = images[0];
    // Read now, because TakePixels may leave the picture empty.
    const long w = picture->GetWidth();
    const long h = picture->GetHeight();

    // A lone picture becomes one sub-layer that shows the picture itself. Its alpha is the
    // picture's own alpha, or 255 throughout when it has none.
    if (images.size() < 2) {
        auto alpha = std::make_unique<VxImage>(VxSize<long>(w, h), ImageModel::ms_GRAY, 4);
        std::unique_ptr<VxImage> split;
        const PixelLayout layout = LayoutOf(*picture);
        if (layout.alpha < 0) {
            alpha->Clear(255);
        } else {
            // Colours and alpha are stored apart from here on, so the alpha has to be divided out
            // of the colours first. This changes the caller's image.
            picture->UnPremultiplyAlpha();
            split.reset(new VxImage(VxSize<long>(w, h), WithoutAlpha(picture->GetModel()), 4));
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    const unsigned char* p = picture->GetPixel(x, y);
                    std::memcpy(split->GetPixel(x, y), p + layout.colourOffset,
                                static_cast<size_t>(layout.colours));
                    *alpha->GetPixel(x, y) = p[layout.alpha];
                }
            }
        }
        // The split copy takes the place of a picture with alpha, so the stored picture has none.
        // It has to be adopted first, as the new sub-layer takes its size and texture from it.
        AdoptPicture(split ? std::move(split) : TakePixels(*picture), location, resolution);
        DepthObject* object = CreateDepthObject(false, nullptr, nullptr);
        object->SetAlpha(std::move(alpha));
    } else {
        AdoptPicture(TakePixels(*picture), location, resolution);
        // Made from the last image to the first: with three images, images[2] and then images[1].
        for (size_t k = images.size() - 1; k >= 1; --k) {
            VxRect<long> rect = rects[k];
            CreateDepthObject(false, images[k], &rect);
        }
    }
    // The labels come first; the two steps after them read what this one writes.
    UpdateMultiLabelImage(nullptr);
    UpdateDrawOrder();
    UpdateLayerBoundariesSegments();
}

void GraphicalObject2DTo3D::AdoptPicture(std::unique_ptr<VxImage> picture,
                                         const FileLocation& location,
                                         const VxSize<double>& resolution)
{
    // Held until the texture and the pyramid are made from it; only then may the pointer
    // write it out and let it go.
    const boost::shared_ptr<const VxImage> held =
        m_imageFile->AdoptAndHoldImage(std::move(picture), location, 0, 0, resolution, 0);
    SetupImageFile(held.get());
}

// Makes whatever follows from the picture alone: texture, size, model, matrices, pyramid and a new
// label image. m_location and the old labels are overwritten, so a caller that needs the location
// has to put it back, and each caller has to make the labels again. The pixels must stay loaded
// until it returns.
void GraphicalObject2DTo3D::SetupImageFile(const VxImage* picture)
{
    if (!picture)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    Stopwatch watch;
    {
        // The scope ends the lock right after the upload, so the slow conversion below does not
        // keep other rendering waiting.
        RenderingLock lock;
        VxSharedOpenGLContext::GetInstance()->AddTexture(picture, m_imageFile->GetRequestKey(),
                                                         false, false, nullptr);
    }
    std::cout << "Setup: Load to OpenGL: " << watch.Lap() << "\n";
    const long w = picture->GetWidth();
    const long h = picture->GetHeight();
    std::cout << "Setup: image size is (" << w << ", " << h << ")\n";

    m_origPixelSize = VxSize<long>(w, h);
    m_imageModel = picture->GetModel();
    LenticularImage* doc = GetLenticularImage();
    const VxCube<double>& box = doc->m_dimensions;
    const VxSize<double> resolution = m_imageFile->m_resolution;
    VxMatrix4x4 location;
    // 3000 pixels at a resolution of 300 give a horizontal scale of 10; the depth scale is half
    // the depth of the document's box.
    location.Scale(static_cast<double>(w) / resolution.width,
                   static_cast<double>(h) / resolution.height, (box.front - box.back) * 0.5, false);
    m_location = location;
    m_imageMatrix = VxMatrix3x3();
    // Takes picture pixels to the unit square: in a picture 3000 wide, x 1500 becomes 0.5. The
    // outline vertices go through this matrix.
    m_imageMatrix.Scale(1.0 / static_cast<double>(w), 1.0 / static_cast<double>(h), false);
    std::cout << "Setup: Init image properties: " << watch.Lap() << "\n";

    const VxRect<long> whole(0, 0, w, h);
    std::optional<VxImage> rgb;
    // The pyramid is made from RGB values, so a CMYK picture is converted beforehand, by way of an
    // RGB image with an unused fourth byte. Other models go to the row conversion as they are.
    if (m_imageModel.GetColorSpace() == ImageModel::kCMYK) {
        const VxImage skip(*picture, whole, ImageModel(ImageModel::kRGB, ImageModel::kSkipLast), 4);
        rgb.emplace(skip, whole, ImageModel::ms_RGB, 4);
    }
    ShortRgbImage shortRgb(static_cast<int32_t>(w), static_cast<int32_t>(h), 64);
    {
        // Bands of rows shared between the cores: most of the time goes into the first
        // touch of the new pixels.
        const VxImage* source = rgb ? &*rgb : picture;
        // About one band per 64 rows, between 1 and 32: 100 rows make one band, 1000 rows make 15,
        // and 5000 rows make 32.
        const int bands = static_cast<int>(std::clamp<long>(h / 64, 1, 32));
        auto band = [&](int i) {
            // The end of one band is worked out exactly as the start of the next, so no row is
            // missed or written by two threads. With 1000 rows in 15 bands the first two are [0,
            // 66) and [66, 133).
            ConvertRowsToVxBaseImage(shortRgb, source, static_cast<int32_t>(h * i / bands),
                                     static_cast<int32_t>(h * (i + 1) / bands));
        };
        RunShared(UsableCores(), bands, band);
    }
    // Frees the converted copy before the pyramid takes its memory.
    rgb.reset();
    std::cout << "Setup: Convert to ShortRgbImg: " << watch.Lap() << "\n";

    m_pyramid.Init(VxSize<int>(static_cast<int>(w), static_cast<int>(h)),
                   GetNumPyrLevs(VxSize<int>(static_cast<int>(w), static_cast<int>(h))),
                   shortRgb.GetBorder());
    m_pyramid.ShareFromImage(shortRgb,
                             [](int count, auto& item) { RunShared(UsableCores(), count, item); });
    std::cout << "Setup: Init Pyramid: " << watch.Lap() << "\n";
    // Points at a member of this object, which is why CopyMembersTo sets it anew for the copy.
    m_scribbleExpanderPyramid = &m_pyramid;
    std::cout << "Setup: Init ScribbleExpander: " << watch.Lap() << "\n";

    m_multiLabelImage = LabelImage(static_cast<int32_t>(w), static_cast<int32_t>(h), 64);
    // An unset rectangle means that the place of the changes is unknown, so the next look compares
    // the whole label image.
    m_labelsChangedWithin.reset();
    std::cout << "Setup: Init Multi Label image: " << watch.Total() << std::endl;
}

// Builds a layer, a segment in it and a depth object in that, and returns the object. Layer and
// segment are added through actions that also go to the document's history. Without an image the
// sub-layer shows the picture itself; with one, rect says where the image lies in the picture.
DepthObject* GraphicalObject2DTo3D::CreateDepthObject(bool select, VxImage* image,
                                                      VxRect<long>* rect)
{
    LenticularImage* doc = GetLenticularImage();
    // Labels are bytes, 0 meaning unlabelled: 255 sub-layers at most.
    if (GetNumberOfGraphicalObjects() >= kMaxSubLayers)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    auto* layer = new VxLayer();
    layer->SetDocument(doc);
    layer->SetContainer(this);
    layer->SetDefaultName();
    layer->m_visible = true;
    {
        auto* add = new AddRemoveGraphicalObjectAction(layer, this, doc, true, -1);
        // Until AddAction has taken the action it belongs to this function, so a failing Do has to
        // delete it here.
        try {
            add->Do();
        } catch (...) {
            delete add;
            throw;
        }
        doc->AddAction(add);
    }

    auto* segment = new VxSegment();
    segment->SetDocument(doc);
    segment->SetContainer(layer->GetSegmentCollection());
    segment->SetDefaultName();
    segment->m_visible = true;
    segment->SetStartFrame(0);
    // From view 0 to the number of views: the sub-layer shows in the whole range of the document.
    segment->SetEndFrame(doc->m_settings.GetNumViews());
    auto* object = new DepthObject();
    object->SetDocument(doc);
    object->SetContainer(segment);
    // Object and segment are not joined to each other or added to anything yet, so each has to be
    // deleted on its own.
    try {
        InitializeDepthObject(object, image, rect);
    } catch (...) {
        delete object;
        delete segment;
        throw;
    }
    segment->SetObject(object);
    {
        auto* add = new AddRemoveGraphicalObjectAction(segment, layer->GetSegmentCollection(), doc,
                                                       true, -1);
        try {
            add->Do();
        } catch (...) {
            delete add;
            throw;
        }
        doc->AddAction(add);
    }
    object->SetDefaultName();

    // The selection changes through an action as well, so that it stands in the history beside the
    // new sub-layer.
    if (select) {
        VxSelection chosen;
        chosen.InsertGraphicalObject(layer, nullptr);
        auto* action = new SelectionAction(GetSelection(), GetSelection(), &chosen);
        action->Do();
        doc->AddAction(action);
    }
    return object;
}

void GraphicalObject2DTo3D::InitializeDepthObject(DepthObject* object, VxImage* image,
                                                  VxRect<long>* rect)
{
    // The size comes from m_origPixelSize, so the picture has to be set up before any sub-layer is
    // made.
    object->Initialize(m_origPixelSize);
    if (!image) {
        // Shares the picture's file pointer instead of copying the pixels; this is the sharing
        // that the destructor counts.
        object->SetTexture(m_imageFile, false);
        return;
    }
    if (!rect)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const VxSize<long> size = m_origPixelSize;
    // Texture and alpha both cover the whole picture. Cleared to 0, they stay transparent wherever
    // the layer's image does not reach.
    VxImage texture(size, WithoutAlpha(image->GetModel()), 4);
    texture.Clear(0);
    VxImage alpha(size, ImageModel::ms_GRAY, 4);
    alpha.Clear(0);

    // Inside the picture and inside the layer's own image: a rectangle that rounds one pixel
    // past either must not read beyond them.
    const VxRect<long> r = *rect;
    // With r.left -3 and an image 53 wide, columns 0 to 49 of the picture are filled from columns
    // 3 to 52 of the image.
    const long left = std::max(r.left, 0L);
    const long top = std::max(r.top, 0L);
    const long right =
        std::min({r.right, size.width, r.left + static_cast<long>(image->GetWidth())});
    const long bottom =
        std::min({r.bottom, size.height, r.top + static_cast<long>(image->GetHeight())});
    const PixelLayout layout = LayoutOf(*image);
    const auto colours = static_cast<size_t>(texture.GetSamplesPerPixel());
    // An image without alpha is opaque, 255, inside the rectangle. Coordinates in the image are
    // the picture's less the corner of the unclipped rectangle.
    for (long y = top; y < bottom; ++y) {
        for (long x = left; x < right; ++x) {
            const unsigned char* p =
                image->GetPixel(static_cast<int32_t>(x - r.left), static_cast<int32_t>(y - r.top));
            std::memcpy(texture.GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y)),
                        p + layout.colourOffset, colours);
            *alpha.GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y)) =
                layout.alpha < 0 ? 255 : p[layout.alpha];
        }
    }
    object->SetAlpha(alpha);
    object->SetTexture(texture);
}

// ---------------------------------------------------------------------------------------
// Labels, order, boundaries

DepthMapList GraphicalObject2DTo3D::CollectDepthMaps()
{
    // In the order of the sub-layers, so an index in a traversal's list is the sub-layer's index.
    // Each entry keeps its map loaded as long as the list lives.
    DepthMapList maps;
    const int n = GetNumberOfGraphicalObjects();
    for (int i = 0; i < n; ++i) {
        DepthObject* object = GetDepthObject(i);
        if (!object)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        // Their border must repeat the edge: the traversal reads one cell past it.
        boost::shared_ptr<const SurfaceObject::DepthMap> map =
            object->GetSurface().GetDepthMapToRead();
        if (!map)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        maps.push_back(ToStd(map));
    }
    return maps;
}

// Makes the labels again over rect, in picture pixels, or over the whole picture when rect is
// null. Everything it needs is gathered before the first label changes, so a missing alpha or map
// raises an error with the labels untouched.
void GraphicalObject2DTo3D::UpdateMultiLabelImage(const VxRect<long>* rect)
{
    const int n = GetNumberOfGraphicalObjects();
    if (n == 0)
        return;
    std::vector<std::shared_ptr<const VxImage>> alphas;
    for (int i = 0; i < n; ++i) {
        DepthObject* object = GetDepthObject(i);
        boost::shared_ptr<const VxImage> alpha =
            object ? object->GetAlpha().GetConstRef() : boost::shared_ptr<const VxImage>();
        if (!alpha)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        alphas.push_back(ToStd(alpha));
    }
    const DepthMapList maps = CollectDepthMaps();
    // Picture pixels per map cell: an alpha 4000 wide over a map 1000 wide gives 4. The first map
    // can speak for all, as the traversal refuses maps of different sizes.
    const VxPoint<double> scale(
        static_cast<double>(alphas[0]->GetWidth()) / static_cast<double>(maps[0]->GetWidth()),
        static_cast<double>(alphas[0]->GetHeight()) / static_cast<double>(maps[0]->GetHeight()));
    const VxRect<long> whole(0, 0, m_origPixelSize.width, m_origPixelSize.height);
    // Before the walk, not after it: should the walk throw half way, the next look still compares
    // all labels.
    m_labelsChangedWithin.reset();
    MattingDepthTraversalFunctor functor(n, alphas, m_multiLabelImage);
    TraverseDepthMaps(maps, n, scale, rect ? *rect : whole, functor, nullptr, false);
}

namespace {

// A part of a row cache's scan rows to make again: rows [from, to), the items of keys
// [left, right) on them.
struct ScanPart
{
    int32_t from, to, left, right;
};

// The parts' items of a row cache, made again by make(from, to, left, right, items, starts),
// which appends the items of at least those keys on rows [from, to) (more are left out here)
// and the rows' starts; the other items are kept as they were. A row's items come by key,
// key(item). parts: sorted, apart, inside the scan rows.
template <class T, class Make, class Key>
void SpliceRows(std::vector<T>& items, std::vector<size_t>& starts,
                const std::vector<ScanPart>& parts, Make make, Key key)
{
    // starts has one entry more than there are rows, the last being the number of items, so row r
    // owns the items from starts[r] up to starts[r + 1].
    const auto rows = int32_t(starts.size()) - 1;
    std::vector<T> out;
    out.reserve(items.size());
    std::vector<size_t> outStarts;
    outStarts.reserve(starts.size());
    int32_t y = 0;
    // Copies rows [y, to) unchanged and moves their starts by as much as the rows moved. If row y
    // began at item 100 and now begins at 90, a start of 130 becomes 120.
    auto keep = [&](int32_t to) {
        const size_t base = out.size();
        for (int32_t r = y; r < to; ++r)
            outStarts.push_back(base + (starts[size_t(r)] - starts[size_t(y)]));
        out.insert(out.end(), items.begin() + ptrdiff_t(starts[size_t(y)]),
                   items.begin() + ptrdiff_t(starts[size_t(to)]));
    };
    std::vector<T> made;
    std::vector<size_t> madeStarts;
    // y is the first row not yet written. It only moves forward, which is why the parts have to be
    // sorted and must not overlap.
    for (const ScanPart& part : parts) {
        keep(part.from);
        made.clear();
        madeStarts.clear();
        make(part.from, part.to, part.left, part.right, made, madeStarts);
        // make gives one start per row; this closing entry gives the part's last row an end as
        // well.
        madeStarts.push_back(made.size());
        // Builds the test for partition_point, a binary search that is right only because a row's
        // items are sorted by key.
        auto below = [&](int32_t k) { return [&key, k](const T& item) { return key(item) < k; }; };
        for (int32_t r = part.from; r < part.to; ++r) {
            const auto row = items.begin() + ptrdiff_t(starts[size_t(r)]);
            const auto end = items.begin() + ptrdiff_t(starts[size_t(r) + 1]);
            // Cuts the old row into keys before the part, inside it and after it; the middle piece
            // is the one to be replaced.
            const auto first = std::partition_point(row, end, below(part.left));
            const auto last = std::partition_point(first, end, below(part.right));
            const auto m = made.begin() + ptrdiff_t(madeStarts[size_t(r - part.from)]);
            const auto mEnd = made.begin() + ptrdiff_t(madeStarts[size_t(r - part.from) + 1]);
            // make may append items outside the part's keys, and those are still present in the
            // old row. Cutting them off here keeps them from appearing twice.
            const auto mFirst = std::partition_point(m, mEnd, below(part.left));
            const auto mLast = std::partition_point(mFirst, mEnd, below(part.right));
            outStarts.push_back(out.size());
            // The three pieces keep the row sorted. For keys [10, 20), an old row 5, 12, 30 and a
            // made row 11, 19, 21 give 5, 11, 19, 30.
            out.insert(out.end(), row, first);
            out.insert(out.end(), mFirst, mLast);
            out.insert(out.end(), last, end);
        }
        y = part.to;
    }
    keep(rows);
    outStarts.push_back(out.size());
    // Put in place only when complete: if make throws, items and starts still hold the old rows
    // and still match.
    items.swap(out);
    starts.swap(outStarts);
}

// Label changes to the parts of the scan rows they change: rows [from - above, to + below),
// clipped to [0, rows), keys [left - before, right + after), clipped to [first, end); sorted,
// and those whose rows meet joined.
template <class Change>
std::vector<ScanPart> ScanParts(const std::vector<Change>& changed, int32_t above, int32_t below,
                                int32_t rows, int32_t before, int32_t after, int32_t first,
                                int32_t end)
{
    std::vector<ScanPart> parts;
    parts.reserve(changed.size());
    for (const auto& c : changed)
        parts.push_back({std::clamp(c.from - above, 0, rows), std::clamp(c.to + below, 0, rows),
                         std::clamp(c.left - before, first, end),
                         std::clamp(c.right + after, first, end)});
    // Sorted by first row, so a part can only meet the one put out just before it.
    std::sort(parts.begin(), parts.end(),
              [](const ScanPart& a, const ScanPart& b) { return a.from < b.from; });
    std::vector<ScanPart> out;
    for (const ScanPart& part : parts) {
        // Clipping can leave nothing of a change that lies at or past the edge.
        if (part.to <= part.from || part.right <= part.left)
            continue;
        // Rows that touch count as meeting. The joined part covers the columns of both: rows [3,
        // 6) with keys [0, 5) and rows [6, 8) with keys [10, 12) become rows [3, 8) with keys [0,
        // 12).
        if (!out.empty() && part.from <= out.back().to) {
            ScanPart& last = out.back();
            last.to = std::max(last.to, part.to);
            last.left = std::min(last.left, part.left);
            last.right = std::max(last.right, part.right);
        } else {
            out.push_back(part);
        }
    }
    return out;
}

} // namespace

void GraphicalObject2DTo3D::RowCache::Add(const Change& change)
{
    // When every row is to be made again anyway, a single change adds nothing.
    if (all)
        return;
    // Many scattered changes cost more to follow than to start again.
    if (pending.size() >= 4096) {
        Reset();
        return;
    }
    pending.push_back(change);
}

void GraphicalObject2DTo3D::LabelsChangedWithin(const VxRect<long>& rect)
{
    // Changes at an unknown place have already been made, so a known rectangle must not narrow the
    // next comparison.
    if (!m_labelsChangedWithin)
        return;
    VxRect<long>& known = *m_labelsChangedWithin;
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    // An empty box is replaced, not widened: joined with (0, 0, 0, 0), any rectangle would stretch
    // to the picture's corner.
    if (known.right <= known.left || known.bottom <= known.top)
        known = rect;
    else
        known =
            VxRect<long>(std::min(known.left, rect.left), std::min(known.top, rect.top),
                         std::max(known.right, rect.right), std::max(known.bottom, rect.bottom));
}

void GraphicalObject2DTo3D::SeeLabelChanges()
{
    // While LabelsChanged runs, the order and the outlines are made on two threads. Both return
    // here at once, so neither writes the seen copy or the lists of changes under the other.
    if (m_labelsJustSeen)
        return;
    const LabelImage& now = m_multiLabelImage;
    const int32_t b = now.GetBorder();
    const int32_t w = now.GetWidth();
    const int32_t h = now.GetHeight();
    // Whole rows, border included (the outlines read the border too), unless every change
    // since the last look was said to lie inside a rectangle of the picture.
    long left = -b, top = -b, right = w + b, bottom = h + b;
    if (m_labelsChangedWithin) {
        const VxRect<long>& r = *m_labelsChangedWithin;
        // Clipped to the picture, as a reported rectangle stands for picture pixels and leaves the
        // border out.
        left = std::max(r.left, 0L);
        top = std::max(r.top, 0L);
        right = std::min(r.right, long(w));
        bottom = std::min(r.bottom, long(h));
    }
    // Whatever happens next, this look is the last one.
    m_labelsChangedWithin = VxRect<long>(0, 0, 0, 0);
    // On the first look, or when size or border differ, there is nothing to compare with; both
    // caches are then made whole.
    if (!m_seenLabels.HasBuffer() || m_seenLabels.GetWidth() != w ||
        m_seenLabels.GetHeight() != h || m_seenLabels.GetBorder() != b) {
        m_seenLabels = now.Clone();
        m_boundaryRows.Reset();
        m_orderRows.Reset();
        return;
    }
    // An empty rectangle is what the last look left behind, so no change was reported since.
    if (right <= left || bottom <= top)
        return;
    const size_t bytes = size_t(right - left) * sizeof(*now.GetRow(0));
    auto run = int32_t(top);
    bool inRun = false;
    // Neighbouring rows that differ form one change: rows 5, 6 and 7 give a single entry [5, 8)
    // over all compared columns. The seen copy is brought up to date row by row, so the next look
    // finds only newer changes.
    for (auto y = int32_t(top); y < bottom; ++y) {
        const auto* row = now.GetRow(y) + left;
        auto* seen = m_seenLabels.GetRow(y) + left;
        if (std::memcmp(row, seen, bytes) != 0) {
            std::memcpy(seen, row, bytes);
            if (!inRun)
                run = y;
            inRun = true;
        } else if (inRun) {
            m_boundaryRows.Add({run, y, int32_t(left), int32_t(right)});
            m_orderRows.Add({run, y, int32_t(left), int32_t(right)});
            inRun = false;
        }
    }
    // A run that reaches the last compared row has no equal row after it to close it.
    if (inRun) {
        m_boundaryRows.Add({run, int32_t(bottom), int32_t(left), int32_t(right)});
        m_orderRows.Add({run, int32_t(bottom), int32_t(left), int32_t(right)});
    }
}

// Brings the cached samples of the labels up to date and works out from them and the depth maps in
// which order the sub-layers are drawn. The samples stay in picture pixels, one list for all scan
// rows.
void GraphicalObject2DTo3D::UpdateDrawOrder()
{
    const int n = GetNumberOfGraphicalObjects();
    if (n == 0)
        return;
    // The samples are kept up to date with a single sub-layer too: the stroke that splits it
    // then redoes only the rows it changed, not the whole picture's.
    SeeLabelChanges();
    const int32_t rows = m_multiLabelImage.GetHeight() + 1;
    auto make = [this](int32_t from, int32_t to, std::vector<LayersGraph::PtAndLayers>& out,
                       std::vector<size_t>& starts) {
        LayersGraph::PreprocessRows(m_multiLabelImage, from, to, out, &starts);
    };
    // The size test also catches a cache that was never filled or that belongs to a picture of
    // another height.
    if (m_orderRows.all || m_orderRows.starts.size() != size_t(rows) + 1) {
        m_orderSamples.clear();
        m_orderRows.starts.clear();
        make(0, rows, m_orderSamples, m_orderRows.starts);
        m_orderRows.starts.push_back(m_orderSamples.size());
    } else if (!m_orderRows.pending.empty()) {
        // A sample at x reads the labels around the segment made at x - 1 or x, one row
        // and column further: label columns [a, b) change the samples at a - 1 to b.
        const int32_t w = m_multiLabelImage.GetWidth();
        auto part = [this](int32_t from, int32_t to, int32_t left, int32_t right,
                           std::vector<LayersGraph::PtAndLayers>& out,
                           std::vector<size_t>& starts) {
            // The keys are where the samples lie, while these bounds are where segments are made.
            // A sample at left can come from the segment at left - 1, so the range begins one
            // column earlier.
            LayersGraph::PreprocessRows(m_multiLabelImage, from, to, left - 1, right, out,
                                        &starts);
        };
        // Changed label rows [10, 12) make scan rows [9, 14) again, and label columns [20, 30) the
        // samples at x 19 to 30.
        SpliceRows(m_orderSamples, m_orderRows.starts,
                   ScanParts(m_orderRows.pending, 1, 2, rows, 1, 1, -1, w + 2), part,
                   [](const LayersGraph::PtAndLayers& p) { return int32_t(p.x); });
    }
    // Cleared only after the samples were made: if that throws, the marks stay and the next call
    // tries again.
    m_orderRows.all = false;
    m_orderRows.pending.clear();
    // A single sub-layer has nothing to be compared with, so its depth map is not needed.
    if (n == 1) {
        m_drawOrder = {0};
        return;
    }

    const DepthMapList maps = CollectDepthMaps();
    // Map cells per picture pixel, the inverse of the scale in UpdateMultiLabelImage: a map 1000
    // wide for a picture 4000 wide gives 0.25, and a sample at x 1001 then reads cell 250.
    const VxPoint<double> scale(
        static_cast<double>(maps[0]->GetWidth()) / static_cast<double>(m_origPixelSize.width),
        static_cast<double>(maps[0]->GetHeight()) / static_cast<double>(m_origPixelSize.height));
    // Scaled in a copy, because the cached samples must stay in picture pixels for the next
    // splice.
    std::vector<LayersGraph::PtAndLayers> samples = m_orderSamples;
    if (scale.x != 1.0 || scale.y != 1.0)
        for (auto& p : samples) {
            p.x = static_cast<int>(p.x * scale.x);
            p.y = static_cast<int>(p.y * scale.y);
        }
    std::vector<int> order = LayersGraph::FindDepthOrdering(samples, maps);
    // The ordering counts by label, from 1, and the sub-layers count from 0: 3, 1, 2 becomes 2, 0,
    // 1.
    for (int& v : order)
        --v;
    // When the ordering gives no result, the previous draw order stays.
    if (!order.empty())
        m_drawOrder = std::move(order);
}

void GraphicalObject2DTo3D::LabelsChanged()
{
    // Without sub-layers there is nothing to compare; the first call returns at once and the
    // second clears the outlines.
    if (GetNumberOfGraphicalObjects() == 0) {
        UpdateDrawOrder();
        UpdateLayerBoundariesSegments();
        return;
    }
    // A look at a large picture's labels compares every row with the copy last seen.
    SeeLabelChanges();
    // Set after the look and before the other thread starts, so both steps see the flag and the
    // finished lists of changes.
    m_labelsJustSeen = true;
    // Takes the flag down on every way out, also by an exception; left standing, it would make all
    // later looks do nothing.
    struct Again
    {
        bool& flag;
        ~Again() { flag = false; }
    } again{m_labelsJustSeen};
    // The draw order and the outlines only read the labels, each keeping its own rows: the
    // outlines are made on another thread meanwhile (or after the order, when no thread can be
    // had). Both are done before the look is over.
    auto makeOutlines = [this] { UpdateLayerBoundariesSegments(); };
    std::future<void> outlines;
    // Starting a thread can fail with system_error. The deferred call then runs on this thread,
    // when it is waited for or when its result is asked for.
    try {
        outlines = std::async(std::launch::async, makeOutlines);
    } catch (const std::system_error&) {
        outlines = std::async(std::launch::deferred, makeOutlines);
    }
    // Declared after the flag's guard and so destroyed before it: if the draw order throws, the
    // other thread is waited for while the flag still stands.
    struct Wait
    {
        std::future<void>& made;
        ~Wait()
        {
            if (made.valid())
                made.wait();
        }
    } wait{outlines};
    UpdateDrawOrder();
    // Waits for the outlines and passes on an exception thrown while they were made.
    outlines.get();
}

void GraphicalObject2DTo3D::UpdateLayerBoundariesSegments()
{
    // Cleared first, so that the early ways out below leave no vertices of old outlines to be
    // drawn.
    m_layerBoundaryVertices.clear();
    const int n = GetNumberOfGraphicalObjects();
    if (n == 0) {
        m_layerBoundaries.clear();
        m_boundaryRows.Reset();
        return;
    }
    // Label k belongs to sub-layer k - 1, and 0 is unlabelled. The table keeps each label as it is
    // and sends those of hidden sub-layers to 0: with sub-layer 2 hidden, label 3 becomes 0.
    unsigned char map[256];
    for (int v = 0; v < 256; ++v)
        map[v] = static_cast<unsigned char>(v);
    bool hidden = false;
    for (int k = 1; k <= n && k < 256; ++k) {
        if (!GetGraphicalObject(k - 1)->m_visible) {
            map[k] = 0;
            hidden = true;
        }
    }
    SeeLabelChanges();
    if (hidden) {
        // Outlines of the visible sub-layers alone, made whole; the next ones without hidden
        // sub-layers are made whole again.
        LabelImage clone = m_multiLabelImage.Clone();
        for (int32_t y = 0; y < clone.GetHeight(); ++y) {
            auto* row = clone.GetRow(y);
            for (int32_t x = 0; x < clone.GetWidth(); ++x)
                row[x].v = map[row[x].v];
        }
        VxImage grey(clone);
        ExtractContourFromMask(&grey, m_layerBoundaries, 0.0);
        // The lines now come from altered labels and no longer match the cached row starts, so
        // they must not be spliced later.
        m_boundaryRows.Reset();
    } else {
        const int32_t rows = m_multiLabelImage.GetHeight() + 1;
        const VxImage grey(m_multiLabelImage);
        auto make = [&grey](int32_t from, int32_t to, std::vector<VxLine<double>>& out,
                            std::vector<size_t>& starts) {
            ExtractContourRows(grey, from, to, 0.0, out, &starts);
        };
        // Made whole when the cache was reset or its number of rows does not fit the picture.
        if (m_boundaryRows.all || m_boundaryRows.starts.size() != size_t(rows) + 1) {
            m_layerBoundaries.clear();
            m_boundaryRows.starts.clear();
            make(0, rows, m_layerBoundaries, m_boundaryRows.starts);
            m_boundaryRows.starts.push_back(m_layerBoundaries.size());
        } else if (!m_boundaryRows.pending.empty()) {
            // Keyed by the column they are made at, a - 1 to b - 1 for label columns [a, b).
            const int32_t w = m_multiLabelImage.GetWidth();
            auto part = [&grey](int32_t from, int32_t to, int32_t left, int32_t right,
                                std::vector<VxLine<double>>& out, std::vector<size_t>& starts) {
                ExtractContourRows(grey, from, to, left, right, 0.0, out, &starts);
            };
            // The column an edge was made at: a horizontal edge starts in it, and a vertical one
            // lies one to its right. A horizontal edge from x 7 and a vertical edge at x 8 both
            // give 7.
            auto madeAt = [](const VxLine<double>& l) {
                return int32_t(std::floor(l.start.y == l.end.y ? l.start.x : l.start.x - 1));
            };
            // Changed label rows [10, 12) make scan rows [10, 13) again, and label columns [20,
            // 30) the edges made at columns 19 to 29.
            SpliceRows(m_layerBoundaries, m_boundaryRows.starts,
                       ScanParts(m_boundaryRows.pending, 0, 1, rows, 1, 0, -1, w + 1), part,
                       madeAt);
        }
        m_boundaryRows.all = false;
        m_boundaryRows.pending.clear();
    }
    if (m_layerBoundaries.empty())
        return;
    // Drawn as the boundary's straight runs rather than one line per pixel edge: the same
    // pixels, with far fewer lines for the GL to set up and draw.
    const std::vector<VxLine<double>> runs = JoinCollinearEdges(m_layerBoundaries);
    // Four floats for each line, x and y of its start and then of its end, taken from picture
    // pixels to the unit square by m_imageMatrix.
    m_layerBoundaryVertices.resize(runs.size() * 4);
    float* out = m_layerBoundaryVertices.data();
    for (const VxLine<double>& line : runs) {
        double x0 = line.start.x, y0 = line.start.y, x1 = line.end.x, y1 = line.end.y;
        m_imageMatrix.Apply(x0, y0);
        m_imageMatrix.Apply(x1, y1);
        *out++ = static_cast<float>(x0);
        *out++ = static_cast<float>(y0);
        *out++ = static_cast<float>(x1);
        *out++ = static_cast<float>(y1);
    }
}

void GraphicalObject2DTo3D::CreateAlphaMap(int index, const VxRect<long>& rect,
                                           const VxImage* sketch, double* labels,
                                           const VxSize<long>& size)
{
    // Alpha 0 becomes 0.1 and 255 becomes 1.0, with 128 near 0.55. A value of 0 is thus kept apart
    // from transparent pixels and marks what the sketch covers or what was not filled.
    constexpr double kScribble0 = 0.1;
    constexpr double kScribble1 = 1.0;
    // The whole array is set first, since parts of it may lie outside the alpha or the sketch and
    // are not visited below.
    std::fill(labels, labels + size.width * size.height, 0.0);
    DepthObject* object = GetDepthObject(index);
    boost::shared_ptr<const VxImage> alpha =
        object ? object->GetAlpha().GetConstRef() : boost::shared_ptr<const VxImage>();
    if (!alpha)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    // Only what lies inside the alpha, the sketch and the array is read or written.
    long right =
        std::min({rect.right, static_cast<long>(alpha->GetWidth()), rect.left + size.width});
    long bottom =
        std::min({rect.bottom, static_cast<long>(alpha->GetHeight()), rect.top + size.height});
    if (sketch) {
        // With a sketch, entries beyond its right or bottom edge keep 0 and do not take the
        // alpha's value.
        right = std::min(right, static_cast<long>(sketch->GetWidth()));
        bottom = std::min(bottom, static_cast<long>(sketch->GetHeight()));
    }
    for (long y = std::max(rect.top, 0L); y < bottom; ++y) {
        for (long x = std::max(rect.left, 0L); x < right; ++x) {
            const auto px = static_cast<int32_t>(x);
            const auto py = static_cast<int32_t>(y);
            // The array's first element is the rectangle's top-left pixel. With rect.left 10 and a
            // width of 50, x 12 in the second row is element 52.
            double& label = labels[(x - rect.left) + (y - rect.top) * size.width];
            if (sketch && *sketch->GetPixel(px, py) != 0)
                label = 0.0;
            else
                label = kScribble0 + *alpha->GetPixel(px, py) / 255.0 * (kScribble1 - kScribble0);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Selection

DepthObject* GraphicalObject2DTo3D::GetWorkingDepthObject() const
{
    // Only a selection of exactly one layer has a working object. A selection that does not fit
    // gives null here, where GetDepthObject would raise an error.
    VxCubeSelection* selection = GetSelection();
    if (!selection || selection->GetNumberOfGraphicalObjects() != 1)
        return nullptr;
    auto* layer = dynamic_cast<VxLayer*>(selection->GetGraphicalObject(0));
    if (!layer || !layer->GetSegmentCollection())
        return nullptr;
    auto* segment = dynamic_cast<VxSegment*>(layer->GetSegmentCollection()->GetGraphicalObject(0));
    return segment ? dynamic_cast<DepthObject*>(segment->GetObject()) : nullptr;
}

void GraphicalObject2DTo3D::SetSelectionMask(boost::shared_ptr<VxImage> mask)
{
    m_selectionMask = std::move(mask);
    // Both are made from the old mask: the depth version is made again when asked for, the contour
    // just below.
    m_selectionMaskForDepth.reset();
    m_selectionContour.clear();
    if (!m_selectionMask)
        return;
    // The contour is taken from a copy, so the mask keeps its graded values.
    VxImage copy(*m_selectionMask);
    copy.ClearPadding(1);
    for (int32_t y = 0; y < copy.GetHeight(); ++y) {
        unsigned char* row = copy.GetRow(y);
        // Reduces the mask to two levels: 128 counts as outside and 129 as inside.
        for (int32_t x = 0; x < copy.GetWidth(); ++x)
            row[x] = row[x] < 129 ? 1 : 2;
    }
    double offsets[3] = {0.0, 0.01, -0.01};
    ExtractContourFromMask(&copy, m_selectionContour, offsets);
    // An empty selection is no selection.
    if (m_selectionContour.empty())
        m_selectionMask.reset();
}

boost::shared_ptr<VxImage> GraphicalObject2DTo3D::GetSelectionMask(bool create)
{
    if (m_selectionMask || !create)
        return m_selectionMask;
    // The new mask is not kept here; it becomes the selection only when it is passed to
    // SetSelectionMask.
    return boost::shared_ptr<VxImage>(new VxImage(m_origPixelSize, ImageModel::ms_GRAY, 4));
}

// The selection mask brought to the size of the depth maps, made once and kept until the next
// SetSelectionMask. Null when there is no selection, no sub-layer or no depth map size to go by.
boost::shared_ptr<VxImage> GraphicalObject2DTo3D::GetSelectionMaskForDepth()
{
    if (m_selectionMaskForDepth)
        return m_selectionMaskForDepth;
    if (!m_selectionMask || GetNumberOfGraphicalObjects() == 0)
        return nullptr;
    // The first sub-layer's map stands for all, since the depth maps share one size.
    DepthObject* object = GetDepthObject(0);
    if (!object)
        return nullptr;
    const VxSize<long> target = object->GetSurface().GetDepthMapSize();
    if (target.width < 1 || target.height < 1)
        return nullptr;
    boost::shared_ptr<VxImage> out(new VxImage(target, ImageModel::ms_GRAY, 0));
    // Has to start at 0, because the loops below only ever raise a value.
    out->Clear(0);
    const VxImage& mask = *m_selectionMask;
    const long mw = mask.GetWidth();
    const long mh = mask.GetHeight();
    // A mask pixel covers [x, x + 1) * target / mask; every target pixel it touches takes it.
    auto span = [](long i, long from, long to, long& first, long& last) {
        // Going from 8 to 3, pixel 2 covers 0.75 to 1.125 and so takes targets 0 and 1. Going from
        // 2 to 4, pixel 1 takes targets 2 and 3. The last target is rounded up and kept inside the
        // mask.
        first = i * to / from;
        last = std::min(to - 1, ((i + 1) * to + from - 1) / from - 1);
        last = std::max(last, first);
    };
    for (long y = 0; y < mh; ++y) {
        long ty0, ty1;
        span(y, mh, target.height, ty0, ty1);
        const unsigned char* row = mask.GetRow(static_cast<int32_t>(y));
        for (long x = 0; x < mw; ++x) {
            const unsigned char v = row[x];
            if (v == 0)
                continue;
            long tx0, tx1;
            span(x, mw, target.width, tx0, tx1);
            // Where several mask pixels fall on one target pixel the strongest wins, so a thin
            // selection is not lost in a smaller map.
            for (long ty = ty0; ty <= ty1; ++ty) {
                unsigned char* t = out->GetRow(static_cast<int32_t>(ty));
                for (long tx = tx0; tx <= tx1; ++tx)
                    t[tx] = std::max(t[tx], v);
            }
        }
    }
    m_selectionMaskForDepth = out;
    return out;
}

// Gives the same target for the same object each time, made on first use. The undo records keep
// the bare pointer, so the entry has to stay in m_undoTargets as long as a record may use it.
ImageUndoTarget* GraphicalObject2DTo3D::GetImageUndoTarget(DepthObject* object)
{
    auto& slot = m_undoTargets[object];
    if (!slot)
        slot.reset(new SubLayerTarget(object));
    return slot.get();
}

// Shares its slot with GetImageUndoTarget: whichever is asked first makes the target, and both
// hand out the same object.
DepthUndoTarget* GraphicalObject2DTo3D::GetDepthUndoTarget(DepthObject* object)
{
    auto& slot = m_undoTargets[object];
    if (!slot)
        slot.reset(new SubLayerTarget(object));
    return slot.get();
}

// Smooths the alpha of the selected sub-layer within the selection mask, or everywhere without a
// mask. The live alpha is not written here: the change goes into an XOR record, and the labels
// follow through a second record in the same step.
void GraphicalObject2DTo3D::SmoothSelection(int size)
{
    DepthObject* object = GetWorkingDepthObject();
    if (!object)
        return;
    boost::shared_ptr<VxImage> alphaRef = object->GetAlpha().GetCopy();
    if (!alphaRef)
        return;
    const VxImage& alpha = *alphaRef;
    const VxRect<long> whole(0, 0, alpha.GetWidth(), alpha.GetHeight());
    VxRect<long> region = whole;
    if (m_selectionMask) {
        region = FindBoundingBox(*m_selectionMask, nullptr);
        // A negative left edge means that the box found nothing; the smoothing then gets an empty
        // region.
        if (region.left < 0)
            region = VxRect<long>(0, 0, 0, 0);
    }
    VxImage smoothed(alpha, whole, alpha.GetModel(), 4);
    VxImage difference(alpha, whole, alpha.GetModel(), 4);
    // size is the number of smoothing passes, each working on the result of the one before.
    for (int i = 0; i < size; ++i)
        SmoothGrayImg(smoothed, region);
    // A difference of 0 leaves a pixel as it is, so only pixels whose mask value is exactly 255
    // take the smoothed alpha.
    difference.Clear(0);
    for (int32_t y = 0; y < alpha.GetHeight(); ++y) {
        for (int32_t x = 0; x < alpha.GetWidth(); ++x) {
            if (m_selectionMask && *m_selectionMask->GetPixel(x, y) != 255)
                continue;
            *difference.GetPixel(x, y) =
                static_cast<unsigned char>(*smoothed.GetPixel(x, y) ^ *alpha.GetPixel(x, y));
        }
    }
    VxImageFilePtr stored{tstring()};
    stored.SetImageInfo(&difference, FileLocation(), 0, 0, kResolution72, -1, 0);

    LenticularImage* doc = GetLenticularImage();
    // Marks where the step begins, so that CreateMultiAction can gather the two records after it
    // into one undo step.
    doc->AddMarkAction();
    doc->AddAction(
        new ChangeImageAction(GetImageUndoTarget(object), stored, VxPoint<long>(0, 0), doc, true));
    // After the alpha record, because the labels are worked out from the alpha.
    doc->AddAction(new UpdateMultiLabelImageAction(doc, this, nullptr));
    doc->CreateMultiAction(L"Undo Smooth Selection", L"Redo Smooth Selection", true);
}

// ---------------------------------------------------------------------------------------
// Label undo record

UpdateMultiLabelImageAction::UpdateMultiLabelImageAction(Observable* observable,
                                                         GraphicalObject2DTo3D* layer,
                                                         const VxRect<long>* rect)
    : Action(tstring(), tstring()), m_observable(observable), m_layer(layer)
{
    // Keeps the labels as they are now, so the record has to be made before they change. The whole
    // label image is stored even when rect is given; rect limits what the first Do works out.
    const LabelImage& labels = layer->GetMultiLabelImage();
    m_rect = rect ? *rect : VxRect<long>(0, 0, labels.GetWidth(), labels.GetHeight());
    m_before.SetImageInfo(&labels, FileLocation(), 0, 0, kResolution72, -1, kUndoRecordSaveDelay);
}

UpdateMultiLabelImageAction::UpdateMultiLabelImageAction(Observable* observable,
                                                         GraphicalObject2DTo3D* layer,
                                                         const VxRect<long>* rect,
                                                         const LabelImage& before,
                                                         const LabelImage& after)
    : Action(tstring(), tstring()), m_observable(observable), m_layer(layer), m_hasAfter(true)
{
    // Both states are known from the start, so neither Do nor Undo works the labels out; each
    // writes back a stored image.
    m_rect = rect ? *rect : VxRect<long>(0, 0, before.GetWidth(), before.GetHeight());
    m_before.SetImageInfo(&before, FileLocation(), 0, 0, kResolution72, -1, kUndoRecordSaveDelay);
    m_after.SetImageInfo(&after, FileLocation(), 0, 0, kResolution72, -1, kUndoRecordSaveDelay);
}

UpdateMultiLabelImageAction::UpdateMultiLabelImageAction(Observable* observable,
                                                         GraphicalObject2DTo3D* layer,
                                                         const VxRect<long>* rect,
                                                         LabelImage&& before, LabelImage&& after)
    : Action(tstring(), tstring()), m_observable(observable), m_layer(layer), m_hasAfter(true)
{
    // The size is read before the next statement moves the image away.
    m_rect = rect ? *rect : VxRect<long>(0, 0, before.GetWidth(), before.GetHeight());
    m_before.AdoptImage(std::move(before), FileLocation(), 0, 0, kResolution72,
                        kUndoRecordSaveDelay);
    m_after.AdoptImage(std::move(after), FileLocation(), 0, 0, kResolution72, kUndoRecordSaveDelay);
}

// Records a change that was already made over rect, from the labels that stood there before. The
// labels after it are stored at the first Undo, so a change that is never undone costs one stored
// image and not two.
UpdateMultiLabelImageAction::UpdateMultiLabelImageAction(Observable* observable,
                                                         GraphicalObject2DTo3D* layer,
                                                         const VxRect<long>& rect,
                                                         LabelImage&& before)
    : Action(tstring(), tstring()), m_observable(observable), m_layer(layer), m_rect(rect),
      m_afterAtUndo(true)
{
    if (before.GetWidth() != rect.right - rect.left || before.GetHeight() != rect.bottom - rect.top)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    m_before.AdoptImage(std::move(before), FileLocation(), 0, 0, kResolution72,
                        kUndoRecordSaveDelay);
}

UpdateMultiLabelImageAction::~UpdateMultiLabelImageAction() = default;

// Updates the labels at once and returns a record that holds only the box that changed. The caller
// owns the record and gets it as already done: the observers have been told, and running Do again
// would write the same labels.
std::unique_ptr<UpdateMultiLabelImageAction>
UpdateMultiLabelImageAction::UpdateNow(Observable* observable, GraphicalObject2DTo3D* layer,
                                       const VxRect<long>* rect)
{
    LabelImage& labels = layer->GetMultiLabelImage();
    const long w = labels.GetWidth(), h = labels.GetHeight();
    // The labels are worked out over rect only, so only rect is kept and compared: a stroke
    // changes a small part of a large picture.
    VxRect<long> area(0, 0, w, h);
    if (rect)
        area = VxRect<long>(std::clamp(rect->left, 0L, w), std::clamp(rect->top, 0L, h),
                            std::clamp(rect->right, 0L, w), std::clamp(rect->bottom, 0L, h));
    const long aw = std::max(area.right - area.left, 0L);
    const long ah = std::max(area.bottom - area.top, 0L);
    const size_t pixel = sizeof(*labels.GetRow(0));
    // Has to be copied before the update on the next line overwrites them.
    const LabelImage before = LabelsOver(labels, area);
    layer->UpdateMultiLabelImage(rect);
    // The box of the labels that changed, in the picture.
    long left = area.right, top = area.bottom, right = area.left, bottom = area.top;
    // The box starts inside out, its left at the area's right edge, and each changed row widens
    // it. Changes at (12, 5) and (9, 7) give columns [9, 13) and rows [5, 8).
    for (long y = 0; y < ah; ++y) {
        const auto* a = before.GetRow(int32_t(y));
        const auto* b = labels.GetRow(int32_t(area.top + y)) + area.left;
        if (std::memcmp(a, b, size_t(aw) * pixel) == 0)
            continue;
        // Stops at the left edge found so far, since a change further right cannot move it; the
        // scan from the right does the same for the right edge.
        long x = 0;
        while (area.left + x < left && a[x].v == b[x].v)
            ++x;
        left = std::min(left, area.left + x);
        long z = aw;
        while (area.left + z > right && a[z - 1].v == b[z - 1].v)
            --z;
        right = std::max(right, area.left + z);
        top = std::min(top, area.top + y);
        // Rows come from top to bottom, so the last changed row sets the final value.
        bottom = area.top + y + 1;
    }
    // With nothing changed, one unchanged pixel stands for the record (w and h are at least 1
    // for a layer with sub-layers).
    const VxRect<long> box = right > left ? VxRect<long>(left, top, right, bottom)
                                          : VxRect<long>(0, 0, std::min(w, 1L), std::min(h, 1L));
    // before holds area; the unchanged pixel of an empty box may lie outside it.
    auto crop = [&](const LabelImage& from, long dx, long dy) {
        // Turns the box from picture coordinates into those of the image it is cut from: nothing
        // to take off for the labels, the area's corner for the copy made before.
        return LabelsOver(from, VxRect<long>(box.left - dx, box.top - dy, box.right - dx,
                                             box.bottom - dy));
    };
    const bool inArea = right > left;
    // Both crops are made for the record and handed over to it, not copied again.
    LabelImage after = crop(labels, 0, 0);
    // With nothing changed, the old and the new labels of that pixel are equal, so a copy of the
    // new one serves as the old.
    LabelImage was = inArea ? crop(before, area.left, area.top) : LabelImage(after);
    std::unique_ptr<UpdateMultiLabelImageAction> action(new UpdateMultiLabelImageAction(
        observable, layer, &box, std::move(was), std::move(after)));
    // The update ran outside Do, so the observers have to be told here.
    action->Notify();
    return action;
}

// Writes a stored state into the live labels. What was stored decides how: an image of the labels'
// full size and border replaces the whole buffer, any other has to be exactly the size of m_rect
// and goes in there.
void UpdateMultiLabelImageAction::Apply(VxSerialization::VxBaseImageFilePtr<LabelImage>& state)
{
    boost::shared_ptr<const LabelImage> stored = state.GetConstRef();
    if (!stored)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const long rw = m_rect.right - m_rect.left, rh = m_rect.bottom - m_rect.top;
    // Written whole (border too) or only over m_rect, which the layer is then told.
    LabelImage& labels = m_layer->LabelsToEdit();
    // The border is compared too, because the whole buffer is copied in one piece and must have
    // the same layout.
    if (stored->GetWidth() == labels.GetWidth() && stored->GetHeight() == labels.GetHeight() &&
        stored->GetBorder() == labels.GetBorder()) {
        m_layer->GetMultiLabelImage().CopyPixelBuffer(*stored);
        return;
    }
    // The labels over m_rect alone.
    if (stored->GetWidth() != rw || stored->GetHeight() != rh || m_rect.left < 0 ||
        m_rect.top < 0 || m_rect.right > labels.GetWidth() || m_rect.bottom > labels.GetHeight())
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    // The rectangle was checked against the labels above, so each row can be copied without
    // clipping.
    for (long y = 0; y < rh; ++y)
        std::memcpy(labels.GetRow(int32_t(m_rect.top + y)) + m_rect.left,
                    stored->GetRow(int32_t(y)), size_t(rw) * sizeof(*labels.GetRow(0)));
    // Telling the layer lets its next look compare this rectangle instead of the whole picture.
    m_layer->LabelsChangedWithin(m_rect);
}

// Works out or writes back the labels, depending on which states are stored, and tells the
// observers in each case that does not throw.
void UpdateMultiLabelImageAction::Do()
{
    if (m_afterAtUndo && !m_hasAfter) {
        // Never undone: the labels are as the change left them.
    } else if (!m_hasAfter) {
        const LabelImage& labels = m_layer->GetMultiLabelImage();
        // Tested before the labels change, so a change that could not be undone is not made.
        boost::shared_ptr<const LabelImage> before = m_before.GetConstRef();
        if (!before || before->GetWidth() != labels.GetWidth() ||
            before->GetHeight() != labels.GetHeight())
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        m_layer->UpdateMultiLabelImage(&m_rect);
        // labels refers to the live image, so it now holds the result of the update. With this
        // copy stored, the next Do writes it back and works nothing out.
        m_after.SetImageInfo(&labels, FileLocation(), 0, 0, kResolution72, -1,
                             kUndoRecordSaveDelay);
        m_hasAfter = true;
    } else {
        Apply(m_after);
    }
    Notify();
}

// Puts the labels from before the change back, storing those after it first when the record does
// not have them yet.
void UpdateMultiLabelImageAction::Undo()
{
    if (m_afterAtUndo && !m_hasAfter) {
        // Everything done after the change has been taken back: the labels over the
        // rectangle are what it made them.
        const LabelImage& labels = m_layer->GetMultiLabelImage();
        // If the rectangle no longer lies inside the label image, nothing is stored and nothing
        // changes.
        if (m_rect.left < 0 || m_rect.top < 0 || m_rect.right > labels.GetWidth() ||
            m_rect.bottom > labels.GetHeight())
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        // Has to come before Apply, which overwrites these labels; they could not be had for the
        // redo afterwards.
        m_after.AdoptImage(LabelsOver(labels, m_rect), FileLocation(), 0, 0, kResolution72,
                           kUndoRecordSaveDelay);
        m_hasAfter = true;
    }
    Apply(m_before);
    Notify();
}

// Without an observable the change stays silent. The hint names the record and the layer, and it
// lives only as long as this call.
void UpdateMultiLabelImageAction::Notify()
{
    if (!m_observable)
        return;
    UpdateHint hint(this, m_layer, nullptr, UpdateHint::kLabelImageSubType, UpdateHint::kChanged);
    m_observable->UpdateAllObservers(&hint);
}
