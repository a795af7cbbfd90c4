/*
 * Keeps a byte image in a TIFF file and brings it back on demand, either whole or as a stored
 * rectangle placed into an image of the full size. Serialize passes a FilePtrCropInfo through the
 * base class as the context: on writing SaveObject fills it in, on reading LoadObject uses it.
 * Frame, image number, border, resolution and compression are members that saving and loading
 * read, so the setters change them under m_mutex.
 */
#include "imageio/VxImageFilePtr.h"

#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxImageLimits.h"
#include "imageio/ImageFileReader.h"
#include "serialization/GeometryConverters.h"

#include <algorithm>
#include <memory>

namespace VxSerialization {

void SerializeResolutionField(SerializationStream& stream, VxSize<double>& resolution)
{
    VxSizeConverter<double> converter(&resolution);
    stream.Serialize(converter, "resolution", nullptr);
}

VxImageFilePtr::VxImageFilePtr(const tstring& prefix) : VxFilePtr<VxImage>(prefix, L"tif") {}

VxImageFilePtr::~VxImageFilePtr()
{
    // Called here and not left to the base destructor, where virtual calls would no longer reach
    // this class's SaveObject and the fields it reads would be gone.
    Destroy();
}

void VxImageFilePtr::SetImageInfo(const VxImage* image, const FileLocation& location,
                                  int frameNumber, int imageNumber,
                                  const VxSize<double>& resolution, int border, int saveDelay)
{
    {
        // The fields are set before the base gets the image, because the overrides below read
        // them: SetObjectInner needs m_padding for the copy and SaveObject needs m_resolution.
        // With a null image a border of -1 stays -1, and it counts as 0 wherever it is used.
        VxMutexLocker lock(*m_mutex);
        m_frameNumber = frameNumber;
        m_imageNumber = imageNumber;
        m_padding = (border == -1 && image) ? image->GetBorder() : border;
        m_resolution = resolution;
        VxFilePtr<VxImage>::SetObjectInner(image, location, saveDelay);
    }
    GetRef().reset();
}

void VxImageFilePtr::AdoptImage(std::unique_ptr<VxImage> image, const FileLocation& location,
                                int frameNumber, int imageNumber, const VxSize<double>& resolution,
                                int saveDelay)
{
    AdoptAndHoldImage(std::move(image), location, frameNumber, imageNumber, resolution, saveDelay)
        .reset();
}

boost::shared_ptr<const VxImage> VxImageFilePtr::AdoptAndHoldImage(std::unique_ptr<VxImage> image,
                                                                   const FileLocation& location,
                                                                   int frameNumber, int imageNumber,
                                                                   const VxSize<double>& resolution,
                                                                   int saveDelay)
{
    // A border over the limit is refused, not clamped. The image is kept as it is, but LoadObject
    // clamps m_padding, so an image adopted with a border of 300 would come back from its file
    // with 256.
    if (!image || image->GetBorder() > kMaxStoredBorder)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    VxMutexLocker lock(*m_mutex);
    m_frameNumber = frameNumber;
    m_imageNumber = imageNumber;
    // Must be read before the move below empties image.
    m_padding = image->GetBorder();
    m_resolution = resolution;
    AdoptObjectInner(std::move(image), location, saveDelay);
    // Taken under the same lock: the request thread cannot unload the image in between.
    return TakeRefLocked(true);
}

void VxImageFilePtr::SetObjectInner(const VxImage* image)
{
    // The copy gets the border recorded in m_padding, not the one the source has: 300 becomes 256
    // and a negative value becomes 0. The member itself keeps its value.
    m_object.reset(new VxImage(*image, VxRect<long>(0, 0, image->GetWidth(), image->GetHeight()),
                               image->GetModel(), std::clamp(m_padding, 0, kMaxStoredBorder)));
}

void VxImageFilePtr::CopyMembersFrom(const VxFilePtr<VxImage>& other)
{
    // A plain pointer has none of these fields: ours stay as they are.
    if (auto* image = dynamic_cast<const VxImageFilePtr*>(&other)) {
        m_frameNumber = image->m_frameNumber;
        m_imageNumber = image->m_imageNumber;
        m_padding = image->m_padding;
        m_resolution = image->m_resolution;
        m_compression = image->m_compression;
    }
    VxFilePtr<VxImage>::CopyMembersFrom(other);
}

// With a context, crop->rect is the input and the other four fields are results. For a 100 × 80
// image and the rectangle (10, 20, 200, 60), the part written is (10, 20, 100, 60), the full size
// is 100 × 80 and the offset is (10, 20).
void VxImageFilePtr::SaveObject(const VxImage* image, const FileLocation& file, void* context)
{
    ImageFileWriterTiff writer(file);
    writer.m_compression = m_compression;
    writer.m_resolution = m_resolution;
    if (!context) {
        writer.WriteImage(image);
        return;
    }
    auto* crop = static_cast<FilePtrCropInfo*>(context);
    // Only what lies inside the image can be stored.
    VxRect<long> rect;
    // A rectangle that misses the image or has no area is replaced by the top left pixel, so that
    // the file still holds a picture. The minimum keeps that rectangle inside an image with an
    // empty side.
    if (!rect.Intersect(crop->rect, VxRect<long>(0, 0, image->GetWidth(), image->GetHeight())) ||
        rect.right == rect.left || rect.bottom == rect.top)
        rect = VxRect<long>(0, 0, std::min(1, image->GetWidth()), std::min(1, image->GetHeight()));
    // Serialize writes these four values to the stream once the base class has returned.
    crop->fullSize_w = image->GetWidth();
    crop->fullSize_h = image->GetHeight();
    crop->imgOffset_x = rect.left;
    crop->imgOffset_y = rect.top;
    VxImage view(const_cast<VxImage&>(*image), rect);
    writer.WriteImage(&view);
}

// Without a context the result has the size of the stored picture. With one it has the full size,
// and the stored part goes to its offset: a 90 × 40 file with offset (10, 20) fills (10, 20, 100,
// 60) of a 100 × 80 image.
VxImage* VxImageFilePtr::LoadObject(const FileLocation& file, void* context) const
{
    SeqReaderCreationOptions options;
    options.flags = SeqReaderCreationOptions::kOverwrite;
    IMAGE_READERS_TYPES kind = kReaderTiff;
    std::unique_ptr<ImageFileReader> reader(
        ImageFileReader::CreateBestReader(options, file, 0, &kind));
    // Selected before the rectangle and the model are asked for, so that both describe this image
    // of the file.
    reader->SetImageNum(m_imageNumber);
    const VxRect<long>& bounds = reader->GetImageRect();
    const long width = bounds.right - bounds.left;
    const long height = bounds.bottom - bounds.top;
    const ImageModel model = reader->GetModel(0);
    // A border read from a document (or left at -1 by an empty pointer) is bounded here.
    const int border = std::clamp(m_padding, 0, kMaxStoredBorder);

    Transformation transformation(1.0f, 1.0f, 0.0f, 0.0f);
    VxRect<long> destination(0, 0, width, height);
    std::unique_ptr<VxImage> image;
    // Sides may be 1 to 1048576, and the offset must lie strictly inside them: for a width of 100,
    // an offset of 99 passes and 100 is an error.
    if (auto* crop = static_cast<FilePtrCropInfo*>(context)) {
        // The sizes come from the document: checked before they size an allocation.
        if (crop->fullSize_w <= 0 || crop->fullSize_h <= 0 ||
            crop->fullSize_w > kMaxStoredImageSide || crop->fullSize_h > kMaxStoredImageSide ||
            crop->imgOffset_x < 0 || crop->imgOffset_y < 0 ||
            crop->imgOffset_x >= crop->fullSize_w || crop->imgOffset_y >= crop->fullSize_h)
            throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR);
        image = std::make_unique<VxImage>(VxSize<long>(crop->fullSize_w, crop->fullSize_h), model,
                                          border);
        transformation.SetMovement(static_cast<float>(crop->imgOffset_x),
                                   static_cast<float>(crop->imgOffset_y));
        destination = VxRect<long>(crop->imgOffset_x, crop->imgOffset_y, crop->imgOffset_x + width,
                                   crop->imgOffset_y + height);
    } else {
        image = std::make_unique<VxImage>(VxSize<long>(width, height), model, border);
    }
    // Pixels outside the stored part, and all of them when the frame is not in the file,
    // are transparent black rather than whatever the memory held.
    image->Clear(0);
    SeqReaderVxImageOutput target(image.get(), false);
    // Exactly the stored part: the resampler would otherwise repeat its last row and column
    // one pixel beyond it.
    reader->GetNthFrame(m_frameNumber, &target, &transformation, &destination);
    // Until this point the unique_ptr frees the image if the reader throws; from here the caller
    // owns it.
    return image.release();
}

// The crop fields are read before the base call, because LoadObject needs them, but written after
// it, because SaveObject works them out during that call. The crop record lives on this stack
// frame, so the pointer handed on is valid only until this method returns.
int VxImageFilePtr::Serialize(SerializationStream& stream, int version, void* context)
{
    FilePtrCropInfo crop;
    crop.fullSize_w = crop.fullSize_h = crop.imgOffset_x = crop.imgOffset_y = 0;
    void* handedOn = nullptr;
    {
        VxMutexLocker lock(*m_mutex);
        stream.Serialize(m_frameNumber, "frameNumber", 0, true);
        stream.Serialize(m_imageNumber, "imageNumber", 0, true);
        stream.Serialize(m_padding, "padding", 0, true);
        SerializeResolutionField(stream, m_resolution);
        if (version > 4) {
            // Read through a local, so that a number outside the known range leaves m_compression
            // as it was. Streams of version 4 or less do not touch it at all.
            int compression = m_compression;
            stream.Serialize(compression, "compression", compression, true);
            if (compression >= kTiffCompressionNone && compression <= kTiffCompressionLZW)
                m_compression = static_cast<TiffCompressionType>(compression);
        }
        if (stream.IsReading()) {
            // The default of -1 marks a missing field. fullSize_w alone decides: when it is
            // absent, no context is handed on and the file is loaded as a whole image.
            stream.Serialize(crop.fullSize_w, "fullSize_w", -1L, true);
            stream.Serialize(crop.fullSize_h, "fullSize_h", -1L, true);
            stream.Serialize(crop.imgOffset_x, "imgOffset_x", -1L, true);
            stream.Serialize(crop.imgOffset_y, "imgOffset_y", -1L, true);
            // A caller's context on reading is its own (a document read hands the package's
            // location down); only a crop record read here describes the stored file.
            handedOn = crop.fullSize_w != -1 ? &crop : nullptr;
        } else if (context) {
            crop.rect = *static_cast<VxRect<long>*>(context);
            // A rectangle without width becomes the single pixel at the origin.
            if (crop.rect.right == crop.rect.left)
                crop.rect = VxRect<long>(0, 0, 1, 1);
            handedOn = &crop;
        }
    }
    const int result = VxFilePtr<VxImage>::Serialize(stream, version, handedOn);
    // For a whole image nothing is written here, which is what gives the reader its -1.
    if (stream.IsWriting() && handedOn) {
        VxMutexLocker lock(*m_mutex);
        stream.Serialize(crop.fullSize_w, "fullSize_w");
        stream.Serialize(crop.fullSize_h, "fullSize_h");
        stream.Serialize(crop.imgOffset_x, "imgOffset_x");
        stream.Serialize(crop.imgOffset_y, "imgOffset_y");
    }
    return result;
}

} // namespace VxSerialization
