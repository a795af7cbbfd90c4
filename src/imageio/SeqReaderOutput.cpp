/*
 * Gives readers something to draw into, either the target itself or an adapter that presents one
 * kind of target as another. Building an adapter prepares the image or world that the reader asks
 * for; the pre-render hook then readies the pixels, and the post-render hook restores them or
 * converts them into the real target. The two hooks belong together as a pair around one render,
 * and adapters forward both to the target they wrap. Wrapped targets are held as plain pointers,
 * so they must outlive the adapter and its clones.
 */
#include "imageio/SeqReaderOutput.h"

#include "image/VxImage.h"
#include "imageio/ImageFileReader.h"

#include <algorithm>
#include <memory>

void SeqReaderOutput::PreRenderFunc(ImageFileReader*) {}
void SeqReaderOutput::PostRenderFunc(ImageFileReader*) {}

// ---- plain targets

SeqReaderVxImageOutput::SeqReaderVxImageOutput(VxImage* image, bool owns)
    : m_image(image), m_owns(owns)
{}

SeqReaderVxImageOutput::~SeqReaderVxImageOutput()
{
    // Clone passes false for this flag, so the image is deleted once, by the target that was told
    // to own it; clones must not use it after that.
    if (m_owns)
        delete m_image;
}

SeqReaderOutput* SeqReaderVxImageOutput::Clone() const
{
    return new SeqReaderVxImageOutput(m_image, false);
}

SeqReaderGWorldOutput::SeqReaderGWorldOutput(VxGWorld* world, void* device)
    : m_world(world), m_device(device)
{}

SeqReaderOutput* SeqReaderGWorldOutput::Clone() const
{
    return new SeqReaderGWorldOutput(m_world, m_device);
}

SeqReaderOroImage3ChannelsOutput::SeqReaderOroImage3ChannelsOutput(OroImage3Channels* channels,
                                                                   bool owns)
    : m_channels(channels), m_owns(owns)
{}

SeqReaderOroImage3ChannelsOutput::~SeqReaderOroImage3ChannelsOutput()
{
    if (m_owns)
        delete m_channels;
}

SeqReaderOutput* SeqReaderOroImage3ChannelsOutput::Clone() const
{
    return new SeqReaderOroImage3ChannelsOutput(m_channels, false);
}

// ---- a world lent as a byte image

namespace {

VxImage* ViewWorld(VxGWorld* world)
{
    if (!world)
        return nullptr;
    const long width = world->portBounds.right - world->portBounds.left;
    const long height = world->portBounds.bottom - world->portBounds.top;
    LockGWorldPixels(world);
    // A world whose pixelFormat is 0 is described by its pixelSize instead.
    const ImageModel model(world->pixelFormat != 0 ? world->pixelFormat
                                                   : static_cast<unsigned long>(world->pixelSize));
    // Rows count from the top of the pixel map, so a port that starts lower skips the rows above
    // it: port top 10, map top 2 and 256 bytes a row give an offset of 2048 bytes.
    unsigned char* first = world->baseAddr + ptrdiff_t(world->rowBytes) *
                                                 (world->portBounds.top - world->pixMapBounds.top);
    UnlockGWorldPixels(world);
    return new VxImage(VxSize<long>(width, height), world->rowBytes, model, first, false);
}

} // namespace

// The view is an image object made just for this adapter, so the base class is told to own and
// delete it. A null wrapped target gives a null image.
SeqReaderVxImage4GWorldOutput::SeqReaderVxImage4GWorldOutput(SeqReaderGWorldOutput* wrapped)
    : SeqReaderVxImageOutput(ViewWorld(wrapped ? wrapped->GetWorld() : nullptr), true),
      m_wrapped(wrapped),
      m_world(wrapped ? wrapped->GetWorld() : nullptr)
{}

// The inherited Clone would return a plain image target without the locking hooks, so the clone is
// built anew, with a view of its own.
SeqReaderOutput* SeqReaderVxImage4GWorldOutput::Clone() const
{
    return new SeqReaderVxImage4GWorldOutput(m_wrapped);
}

void SeqReaderVxImage4GWorldOutput::PreRenderFunc(ImageFileReader* reader)
{
    // The wrapped hook runs before the lock here and after the unlock in PostRenderFunc, so the
    // two adapters' steps nest.
    if (m_wrapped)
        m_wrapped->PreRenderFunc(reader);
    LockGWorldPixels(m_world);
}

void SeqReaderVxImage4GWorldOutput::PostRenderFunc(ImageFileReader* reader)
{
    UnlockGWorldPixels(m_world);
    if (m_wrapped)
        m_wrapped->PostRenderFunc(reader);
}

// ---- a byte image lent as a world

SeqReaderGWorld4VxImageOutput::SeqReaderGWorld4VxImageOutput(SeqReaderVxImageOutput* wrapped)
    : SeqReaderGWorldOutput(nullptr, nullptr),
      m_wrapped(wrapped),
      m_image(wrapped ? wrapped->GetImage() : nullptr)
{
    if (!m_image)
        return;
    // Only this local model is changed. The image's own model keeps saying that the extra byte is
    // last, even while the bytes are turned between the two hooks.
    ImageModel model = m_image->GetModel();
    const auto alpha = model.GetAlphaType();
    if (model.GetColorSpace() == ImageModel::kRGB &&
        (alpha == ImageModel::kAlphaLast || alpha == ImageModel::kPremultipliedLast ||
         alpha == ImageModel::kSkipLast)) {
        // The subtraction relies on each of these three "last" values standing directly after its
        // "first" counterpart in the enum.
        model.SetAlphaType(static_cast<ImageModel::AlphaType>(alpha - 1));
        m_switchAlpha = true;
    }
    // A model without a world format gives no world; the drawing services then have nothing
    // to draw into, which the reader reports as a failed render.
    m_world = NewGWorldFromPtr(model.GetMacPixFormat(),
                               VxRect<long>(0, 0, m_image->GetWidth(), m_image->GetHeight()),
                               m_image->GetOrigin(), m_image->GetStride());
}

SeqReaderGWorld4VxImageOutput::~SeqReaderGWorld4VxImageOutput()
{
    // The constructor made this world, and the base class releases nothing, so it has to go here.
    DisposeGWorld(m_world);
}

SeqReaderOutput* SeqReaderGWorld4VxImageOutput::Clone() const
{
    return new SeqReaderGWorld4VxImageOutput(m_wrapped);
}

void SeqReaderGWorld4VxImageOutput::PreRenderFunc(ImageFileReader* reader)
{
    // The bytes are turned before the wrapped hook and turned back after it in PostRenderFunc. A
    // skipped or repeated hook would leave the image with its bytes in the wrong order.
    if (m_switchAlpha)
        SwitchVxImageAlphaPos(false);
    if (m_wrapped)
        m_wrapped->PreRenderFunc(reader);
}

void SeqReaderGWorld4VxImageOutput::PostRenderFunc(ImageFileReader* reader)
{
    if (m_wrapped)
        m_wrapped->PostRenderFunc(reader);
    if (m_switchAlpha)
        SwitchVxImageAlphaPos(true);
}

void SeqReaderGWorld4VxImageOutput::SwitchVxImageAlphaPos(bool toLast)
{
    if (!m_image)
        return;
    const int n = m_image->GetModel().GetWidthInBytes(1);
    // A one-byte pixel has nothing to rotate.
    if (n < 2)
        return;
    const int32_t b = m_image->GetBorder();
    for (int32_t y = -b; y < m_image->GetHeight() + b; ++y) {
        for (int32_t x = -b; x < m_image->GetWidth() + b; ++x) {
            // Turning to first moves the last byte to the front, so R G B A becomes A R G B;
            // turning to last moves the first byte to the end and restores R G B A.
            unsigned char* p = m_image->GetPixel(x, y);
            if (toLast)
                std::rotate(p, p + 1, p + n);
            else
                std::rotate(p, p + n - 1, p + n);
        }
    }
}

// ---- fixed-point targets

namespace {

VxImage* MakeIntermediate(const OroImage* oro)
{
    if (!oro)
        return nullptr;
    return new VxImage(VxSize<long>(oro->GetWidth(), oro->GetHeight()), ImageModel::ms_ARGB, 4);
}

} // namespace

// The first channel alone sets the size of the intermediate image; the other two are checked pixel
// by pixel during the conversion.
SeqReaderVxImage4OroImage3ChannelsOutput::SeqReaderVxImage4OroImage3ChannelsOutput(
    SeqReaderOroImage3ChannelsOutput* wrapped)
    : SeqReaderVxImageOutput(MakeIntermediate(wrapped && wrapped->GetChannels()
                                                  ? wrapped->GetChannels()->m_channels[0].get()
                                                  : nullptr),
                             true),
      m_wrapped(wrapped),
      m_channels(wrapped ? wrapped->GetChannels() : nullptr)
{}

SeqReaderOutput* SeqReaderVxImage4OroImage3ChannelsOutput::Clone() const
{
    return new SeqReaderVxImage4OroImage3ChannelsOutput(m_wrapped);
}

// Nothing is copied from the channels into the intermediate, so the conversion also overwrites
// target pixels that the render did not touch.
void SeqReaderVxImage4OroImage3ChannelsOutput::PreRenderFunc(ImageFileReader* reader)
{
    if (m_wrapped)
        m_wrapped->PreRenderFunc(reader);
}

void SeqReaderVxImage4OroImage3ChannelsOutput::PostRenderFunc(ImageFileReader* reader)
{
    // Every reader here draws before RenderFrame returns, so a frame that is not marked drawn
    // by now never will be: there is nothing to convert, and waiting would never end.
    if (m_channels && m_image && reader && reader->IsFrameDrawn()) {
        OroImage& red = *m_channels->m_channels[0];
        OroImage& green = *m_channels->m_channels[1];
        OroImage& blue = *m_channels->m_channels[2];
        // The end column is exclusive: first 2 and end 12 give 10 columns, and intermediate column
        // 0 lands in channel column 2. The smaller of the two sizes wins.
        const int32_t w = std::min(red.m_endColumn - red.m_firstColumn, m_image->GetWidth());
        const int32_t h = std::min(red.m_endRow - red.m_firstRow, m_image->GetHeight());
        for (int32_t j = 0; j < h; ++j) {
            for (int32_t i = 0; i < w; ++i) {
                const unsigned char* p = m_image->GetPixel(i, j);
                const int32_t c = red.m_firstColumn + i;
                const int32_t r = red.m_firstRow + j;
                // Green and blue may be smaller than red. A position missing from either is
                // skipped in all three channels.
                if (c >= green.GetWidth() || r >= green.GetHeight() || c >= blue.GetWidth() ||
                    r >= blue.GetHeight())
                    continue;
                // Byte 0 is alpha and is dropped; bytes 1 to 3 are the colours, shifted up so that
                // the byte value becomes the whole part of the fixed-point number.
                red.At(c, r) = static_cast<int16_t>(p[1] << OroImage::kFractionBits);
                green.At(c, r) = static_cast<int16_t>(p[2] << OroImage::kFractionBits);
                blue.At(c, r) = static_cast<int16_t>(p[3] << OroImage::kFractionBits);
            }
        }
    }
    // The wrapped hook runs last, when the channels are filled, and also when the conversion was
    // skipped.
    if (m_wrapped)
        m_wrapped->PostRenderFunc(reader);
}

SeqReaderVxImage4FixedPtImageOutput<OroImage>::SeqReaderVxImage4FixedPtImageOutput(
    SeqReaderFixedPtImageOutput<OroImage>* wrapped)
    : SeqReaderVxImageOutput(MakeIntermediate(wrapped ? wrapped->GetImage() : nullptr), true),
      m_wrapped(wrapped),
      m_oro(wrapped ? wrapped->GetImage() : nullptr)
{}

SeqReaderOutput* SeqReaderVxImage4FixedPtImageOutput<OroImage>::Clone() const
{
    return new SeqReaderVxImage4FixedPtImageOutput<OroImage>(m_wrapped);
}

void SeqReaderVxImage4FixedPtImageOutput<OroImage>::PreRenderFunc(ImageFileReader* reader)
{
    if (m_wrapped)
        m_wrapped->PreRenderFunc(reader);
}

// Works like the three-channel adapter, but leaves the conversion to the target image's own
// Convert.
void SeqReaderVxImage4FixedPtImageOutput<OroImage>::PostRenderFunc(ImageFileReader* reader)
{
    // See the three-channel adapter: an unmarked frame is skipped, not waited for.
    if (m_oro && m_image && reader && reader->IsFrameDrawn())
        m_oro->Convert(*m_image);
    if (m_wrapped)
        m_wrapped->PostRenderFunc(reader);
}
