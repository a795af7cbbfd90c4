/*
 * Wraps a caller's pixel buffer in a heap-allocated QImage and hands it out as an opaque pointer.
 * Creation checks the layout and row size once, so the readers only need to handle a null
 * reference or a point outside the image. Whoever creates an image must release it.
 */
#include "platform/widgets/VxImages.h"

#include "platform/widgets/VxWidgetsInternal.h"

#include <QColor>
#include <QImage>

#include <utility>

namespace VxWidgets {

class BorrowedImage
{
public:
    explicit BorrowedImage(QImage image) : m_image(std::move(image)) {}
    QImage m_image;
};

namespace {

QImage::Format FormatFor(PixelLayout layout, int32_t& bytesPerPixel)
{
    switch (layout) {
    case PixelLayout::Gray:
        bytesPerPixel = 1;
        return QImage::Format_Grayscale8;
    case PixelLayout::RGB:
        bytesPerPixel = 3;
        return QImage::Format_RGB888;
    case PixelLayout::RGBX:
        bytesPerPixel = 4;
        return QImage::Format_RGBX8888;
    case PixelLayout::RGBA:
        bytesPerPixel = 4;
        return QImage::Format_RGBA8888;
    case PixelLayout::RGBAPremultiplied:
        bytesPerPixel = 4;
        return QImage::Format_RGBA8888_Premultiplied;
    }
    // Reached only by a value outside the enumerators; the caller turns the invalid format into a
    // null image.
    bytesPerPixel = 0;
    return QImage::Format_Invalid;
}

} // namespace

ImageRef CreateImageOverPixels(const uint8_t* firstPixel, int32_t width, int32_t height,
                               int32_t rowBytes, PixelLayout layout)
{
    int32_t bytesPerPixel = 0;
    const QImage::Format format = FormatFor(layout, bytesPerPixel);
    // The product is taken in 64 bits so a huge width cannot overflow. Ten RGB pixels need 30
    // bytes: rows of 32 pass as padded, rows of 28 or a negative stride are refused.
    if (!firstPixel || width <= 0 || height <= 0 || format == QImage::Format_Invalid ||
        int64_t(rowBytes) < int64_t(width) * bytesPerPixel)
        return nullptr;
    // The const constructor keeps the pixels read-only: a write would detach to a copy.
    QImage image(firstPixel, width, height, rowBytes, format);
    if (image.isNull())
        return nullptr;
    return new BorrowedImage(std::move(image));
}

void ReleaseImage(ImageRef image)
{
    // Frees only the wrapper; the borrowed pixels stay with their owner.
    delete image;
}

int32_t GetImageWidth(ImageRef image)
{
    return image ? image->m_image.width() : 0;
}

int32_t GetImageHeight(ImageRef image)
{
    return image ? image->m_image.height() : 0;
}

const QImage* ImageOfRef(ImageRef image)
{
    return image ? &image->m_image : nullptr;
}

const uint8_t* GetImagePixels(ImageRef image)
{
    // Unlike bits(), constBits() never detaches, so this is the borrowed address itself.
    return image ? image->m_image.constBits() : nullptr;
}

uint32_t GetImagePixel(ImageRef image, int32_t x, int32_t y)
{
    if (!image || !image->m_image.valid(x, y))
        return 0;
    // Premultiplied bytes 128, 0, 0, 128 come back as 0x80FF0000.
    return image->m_image.pixelColor(x, y).rgba();
}

} // namespace VxWidgets
