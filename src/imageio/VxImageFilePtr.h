#pragma once

// The file-backed pointers of the program's images: VxImageFilePtr keeps a byte image as a
// TIFF file (whole, or a stored rectangle placed back into its full size on load);
// VxBaseImageFilePtr keeps a typed image in the raw image format.

#include "image/VxBaseImage.h"
#include "image/VxImage.h"
#include "imageio/ImageFileWriterTiff.h"
#include "imageio/VxFilePtr.h"

namespace VxSerialization {

// The context of a pointer stored as a rectangle of its image.
struct FilePtrCropInfo
{
    long fullSize_w = 0;
    long fullSize_h = 0;
    VxRect<long> rect;
    long imgOffset_x = 0;
    long imgOffset_y = 0;
};

// Bounds applied to sizes read from documents before anything is allocated.
inline constexpr long kMaxStoredImageSide = 1L << 20;
inline constexpr int kMaxStoredBorder = 256;

class VxImageFilePtr : public VxFilePtr<VxImage>
{
public:
    explicit VxImageFilePtr(const tstring& prefix = tstring());
    ~VxImageFilePtr() override;
    VxImageFilePtr& operator=(const VxImageFilePtr& other)
    {
        VxFilePtr<VxImage>::operator=(other);
        return *this;
    }

    // A copy of the image (null: the pointer becomes empty) with the border (-1: the image's
    // own), the package location made from location, and the save delay.
    void SetImageInfo(const VxImage* image, const FileLocation& location, int frameNumber,
                      int imageNumber, const VxSize<double>& resolution, int border, int saveDelay);

    // The same for an image made for the pointer: it is kept as it is, its border too, not
    // copied (at most kMaxStoredBorder).
    void AdoptImage(std::unique_ptr<VxImage> image, const FileLocation& location, int frameNumber,
                    int imageNumber, const VxSize<double>& resolution, int saveDelay);
    // The same, handing back a reference to the image taken before the pointer could write it
    // out and let it go: it stays in memory at least until the reference goes.
    boost::shared_ptr<const VxImage>
    AdoptAndHoldImage(std::unique_ptr<VxImage> image, const FileLocation& location, int frameNumber,
                      int imageNumber, const VxSize<double>& resolution, int saveDelay);

    // Writing: context null (the whole image) or a VxRect<long>, the part to store.
    int Serialize(SerializationStream& stream, int version, void* context) override;

    // Read by unloads on the request thread: owners change them holding m_mutex.
    int m_frameNumber = 0;
    int m_imageNumber = 0;
    int m_padding = 0;
    VxSize<double> m_resolution;
    TiffCompressionType m_compression = kTiffCompressionLZW;

protected:
    void CopyMembersFrom(const VxFilePtr<VxImage>& other) override;
    void SetObjectInner(const VxImage* image) override;
    using VxFilePtr<VxImage>::SetObjectInner;
    void SaveObject(const VxImage* image, const FileLocation& file, void* context) override;
    VxImage* LoadObject(const FileLocation& file, void* context) const override;
};

// "resolution" through the size converter.
void SerializeResolutionField(SerializationStream& stream, VxSize<double>& resolution);

template <class P>
class VxBaseImageFilePtr : public VxFilePtr<P>
{
public:
    VxBaseImageFilePtr() : VxFilePtr<P>(tstring(), L"dat") {}
    ~VxBaseImageFilePtr() override { this->Destroy(); }
    VxBaseImageFilePtr& operator=(const VxBaseImageFilePtr& other)
    {
        VxFilePtr<P>::operator=(other);
        return *this;
    }

    void SetImageInfo(const P* image, const FileLocation& location, int frameNumber,
                      int imageNumber, const VxSize<double>& resolution, int border, int saveDelay)
    {
        {
            VxMutexLocker lock(*this->m_mutex);
            m_frameNumber = frameNumber;
            m_imageNumber = imageNumber;
            m_padding = (border == -1 && image) ? image->GetBorder() : border;
            m_resolution = resolution;
            VxFilePtr<P>::SetObjectInner(image, location, saveDelay);
        }
        this->GetRef().reset();
    }

    // The same for an image made for the pointer: its buffer is kept, not copied, and must
    // not be written through another handle.
    void AdoptImage(P image, const FileLocation& location, int frameNumber, int imageNumber,
                    const VxSize<double>& resolution, int saveDelay)
    {
        {
            VxMutexLocker lock(*this->m_mutex);
            m_frameNumber = frameNumber;
            m_imageNumber = imageNumber;
            m_padding = image.GetBorder();
            m_resolution = resolution;
            VxFilePtr<P>::AdoptObjectInner(std::make_unique<P>(std::move(image)), location,
                                           saveDelay);
        }
        this->GetRef().reset();
    }

    int Serialize(SerializationStream& stream, int version, void* context) override
    {
        {
            VxMutexLocker lock(*this->m_mutex);
            stream.Serialize(m_frameNumber, "frameNumber", 0, true);
            stream.Serialize(m_imageNumber, "imageNumber", 0, true);
            stream.Serialize(m_padding, "padding", 0, true);
            SerializeResolutionField(stream, m_resolution);
        }
        return VxFilePtr<P>::Serialize(stream, version, context);
    }

    int m_frameNumber = 0;
    int m_imageNumber = 0;
    int m_padding = 0;
    VxSize<double> m_resolution;

protected:
    // A deep copy: the typed image's own copy would share the caller's counted buffer.
    P* CloneObject(const P* image) const override { return new P(image->Clone()); }
    void CopyMembersFrom(const VxFilePtr<P>& other) override
    {
        if (auto* typed = dynamic_cast<const VxBaseImageFilePtr*>(&other)) {
            m_frameNumber = typed->m_frameNumber;
            m_imageNumber = typed->m_imageNumber;
            m_padding = typed->m_padding;
            m_resolution = typed->m_resolution;
        }
        VxFilePtr<P>::CopyMembersFrom(other);
    }
    void SaveObject(const P* image, const FileLocation& file, void*) override { image->Save(file); }
    P* LoadObject(const FileLocation& file, void*) const override
    {
        std::unique_ptr<P> image(new P());
        image->Load(file);
        return image.release();
    }
};

} // namespace VxSerialization
