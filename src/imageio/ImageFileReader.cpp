/*
 * Chooses a reader for an image file from its first bytes, creates it, and supplies the drawing
 * steps that the readers share. A frame is drawn by wrapping the caller's output in a cover if the
 * reader needs another kind of target, then calling PreRenderFunc, RenderFrame and PostRenderFunc
 * in that order. GetNthFrame does this for an output that the caller supplies;
 * AllocateAndReadVxImage makes a new image and draws into that.
 */
#include "imageio/ImageFileReader.h"

#include "foundation/VxCharConverter.h"

#include "foundation/VxException.h"
#include "foundation/VxFile.h"
#include "image/VxImage.h"
#include "imageio/ImageFileReaderGI.h"
#include "imageio/ImageFileReaderJpeg.h"
#include "imageio/ImageFileReaderMovie.h"
#include "imageio/ImageFileReaderPsd.h"
#include "imageio/ImageFileReaderTiff.h"

#include <cstring>
#include <memory>

namespace {

// The length is passed in because some signatures contain zero bytes, which would end a C string
// early. Checking size first keeps a short file from matching on the zeros that fill the rest of
// the buffer.
bool StartsWith(const unsigned char* data, int64_t size, const char* signature, int64_t length)
{
    return size >= length && std::memcmp(data, signature, size_t(length)) == 0;
}

} // namespace

IMAGE_READERS_TYPES ImageFileReader::DetectReaderKind(const FileLocation& file)
{
    if (!file.IsExisting())
        throw ErrorException(VX_LOC, CANT_FIND_FILE_ERR, FileParams(file));
    VxFile handle(file);
    if (!handle.Open(VxFile::kReadMode))
        throw ErrorException(VX_LOC, CANT_OPEN_FILE_ERR, FileParams(file));
    // Sixteen bytes cover the longest test below, which ends at byte 12. A shorter file is not an
    // error; it just matches fewer signatures.
    unsigned char head[16] = {};
    const int64_t n = handle.Read(head, sizeof head);

    // The formats with readers of their own go to them whatever the file's name.
    if (StartsWith(head, n, "II*\0", 4) || StartsWith(head, n, "MM\0*", 4) ||
        StartsWith(head, n, "II+\0", 4) || StartsWith(head, n, "MM\0+", 4))
        return kReaderTiff;
    if (StartsWith(head, n, "\xFF\xD8\xFF", 3))
        return kReaderJpeg;
    if (StartsWith(head, n, "8BPS", 4))
        return kReaderPsd;

    // Other still formats that the platform's image reader takes.
    static const struct
    {
        const char* sig;
        int64_t len;
    } stills[] = {
        {"\x89PNG\r\n\x1A\n", 8},
        {"GIF87a", 6},
        {"GIF89a", 6},
        {"BM", 2},
        {"\0\0\1\0", 4},
        {"P1", 2},
        {"P2", 2},
        {"P3", 2},
        {"P4", 2},
        {"P5", 2},
        {"P6", 2},
        {"/* XPM */", 9},
    };
    // The order of the entries does not matter, as no file can begin with two of them.
    for (const auto& s : stills)
        if (StartsWith(head, n, s.sig, s.len))
            return kReaderImporter;
    // RIFF is a container that AVI files use as well, so the form type at bytes 8 to 11 decides;
    // other RIFF files go on to the movie reader.
    if (StartsWith(head, n, "RIFF", 4) && n >= 12 && std::memcmp(head + 8, "WEBP", 4) == 0)
        return kReaderImporter;

    // Whatever no still reader takes is offered to the movie reader.
    return kReaderMovie;
}

// The caller owns the reader returned. kind works both ways: a recognised value skips the
// detection, and kReaderNotRecognised is replaced by what was found, so the caller can pass it
// again for the same file.
ImageFileReader* ImageFileReader::CreateBestReader(SeqReaderCreationOptions options,
                                                   const FileLocation& file, int imageIndex,
                                                   IMAGE_READERS_TYPES* kind)
{
    IMAGE_READERS_TYPES chosen = kind ? *kind : kReaderNotRecognised;
    if (chosen == kReaderNotRecognised) {
        chosen = DetectReaderKind(file);
        if (kind)
            *kind = chosen;
    }
    switch (chosen) {
    case kReaderTiff:
        return new ImageFileReaderTiff(options, file, imageIndex);
    case kReaderImporter:
        return new ImageFileReaderGI(options, file, imageIndex);
    case kReaderJpeg:
        return new ImageFileReaderJpeg(options, file, imageIndex);
    case kReaderMovie:
        return new ImageFileReaderMovie(options, file, imageIndex);
    case kReaderPsd:
        return new ImageFileReaderPsd(options, file, imageIndex);
    // Detection returns only kinds that have a case above, so this is reached only through a value
    // the caller put in kind.
    default:
        throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, FileParams(file));
    }
}

ImageFileReader::ImageFileReader(SeqReaderCreationOptions options, const FileLocation& file,
                                 int imageIndex)
    : m_file(file),
      m_imageIndex(imageIndex),
      m_quarterTurns(options.quarterTurns),
      m_overwrite((options.flags & SeqReaderCreationOptions::kOverwrite) != 0),
      m_nearestPixel((options.flags & SeqReaderCreationOptions::kNearestPixel) != 0),
      m_halvingLimit((options.flags & SeqReaderCreationOptions::kNoHalving) != 0 ? 0 : -1)
{}

ImageFileReader::~ImageFileReader() = default;

tstring ImageFileReader::GetNameAtIndex()
{
    return m_file.GetName(true);
}

// Null means that no cover is needed: the callers below then draw straight into the target.
SeqReaderOutput* ImageFileReader::CreateCoverContext(SeqReaderOutput*)
{
    return nullptr;
}

// The caller owns the cover. Null has two meanings that the caller cannot tell apart here: the
// target already takes a VxImage, or there is no adapter for its type.
SeqReaderOutput* ImageFileReader::CoverForVxImageRendering(SeqReaderOutput* target)
{
    if (!target || dynamic_cast<SeqReaderVxImageOutput*>(target))
        return nullptr;
    if (auto* fixed = dynamic_cast<SeqReaderFixedPtImageOutput<OroImage>*>(target))
        return new SeqReaderVxImage4FixedPtImageOutput<OroImage>(fixed);
    if (auto* channels = dynamic_cast<SeqReaderOroImage3ChannelsOutput*>(target))
        return new SeqReaderVxImage4OroImage3ChannelsOutput(channels);
    if (auto* world = dynamic_cast<SeqReaderGWorldOutput*>(target))
        return new SeqReaderVxImage4GWorldOutput(world);
    return nullptr;
}

// The counterpart for readers that draw into a GWorld; the one other kind of target it can adapt
// is a VxImage output.
SeqReaderOutput* ImageFileReader::CoverForGWorldRendering(SeqReaderOutput* target)
{
    if (!target || dynamic_cast<SeqReaderGWorldOutput*>(target))
        return nullptr;
    if (auto* image = dynamic_cast<SeqReaderVxImageOutput*>(target))
        return new SeqReaderGWorld4VxImageOutput(image);
    return nullptr;
}

bool ImageFileReader::GetNthFrame(long frame, SeqReaderOutput* target,
                                  Transformation* transformation, VxRect<long>* destination)
{
    // A bad frame number or a missing target is refused before any state changes or any hook is
    // called.
    if (frame < 0 || frame >= m_frameCount || target == nullptr)
        return false;
    std::unique_ptr<SeqReaderOutput> cover(CreateCoverContext(target));
    SeqReaderOutput* renderTarget = cover ? cover.get() : target;
    // These are references, not copies: with null arguments RenderFrame works on the reader's own
    // default transformation and clip rectangle.
    Transformation& t = transformation ? *transformation : m_defaultTransformation;
    VxRect<long>& r = destination ? *destination : m_clipRect;
    bool result = false;
    try {
        // Reset before PreRenderFunc, so the flag of an earlier frame cannot be taken for this
        // one's.
        m_frameDrawn = false;
        renderTarget->PreRenderFunc(this);
        result = RenderFrame(frame, renderTarget, t, r);
        renderTarget->PostRenderFunc(this);
    } catch (...) {
        // Nothing more will be drawn: whoever waits for the frame must stop waiting.
        m_frameDrawn = true;
        throw;
    }
    // Reached only when nothing was thrown, so after an exception the values of the last completed
    // call remain. A false result from RenderFrame still updates them.
    m_lastTransformation = t;
    m_lastRect = r;
    return result;
}

VxImage* ImageFileReader::AllocateAndReadVxImage(int frame, double scaleX, double scaleY,
                                                 double moveX, double moveY, int border)
{
    CheckFrameData(frame);
    Transformation t(static_cast<float>(scaleX), static_cast<float>(scaleY),
                     static_cast<float>(moveX), static_cast<float>(moveY));
    // The image's size placed at the origin and then transformed gives the size of the new image:
    // 400 x 300 at scale 0.5 with no move becomes 200 x 150.
    VxRect<long> destination(0, 0, m_imageRect.right - m_imageRect.left,
                             m_imageRect.bottom - m_imageRect.top);
    t.GetMatrix().Apply(destination);

    std::unique_ptr<VxImage> image(new VxImage(
        VxSize<long>(destination.right - destination.left, destination.bottom - destination.top),
        GetModel(0), border));
    // If the frame will cover every pixel, filling them first would be wasted work and only the
    // padding needs it. A true answer therefore obliges RenderFrame to write every pixel, since
    // nothing else sets them here.
    if (WritesWholeImage(t, image->GetModel()))
        image->ClearPadding(255);
    else
        image->Clear(255);

    std::unique_ptr<SeqReaderVxImageOutput> wrapper(new SeqReaderVxImageOutput(image.get(), false));
    // Declared after wrapper so that it is destroyed first, while the output it was made for still
    // exists.
    std::unique_ptr<SeqReaderOutput> cover(CreateCoverContext(wrapper.get()));
    SeqReaderOutput* renderTarget = cover ? cover.get() : wrapper.get();

    renderTarget->PreRenderFunc(this);
    // The image is new, so the frame is drawn in overwrite mode whatever the reader's options say.
    // The old setting is put back on both ways out, or later GetNthFrame calls would overwrite
    // too; both hooks run with the reader's own setting.
    const bool previous = m_overwrite;
    m_overwrite = true;
    try {
        RenderFrame(frame, renderTarget, t, destination);
    } catch (...) {
        m_overwrite = previous;
        throw;
    }
    m_overwrite = previous;
    renderTarget->PostRenderFunc(this);
    // Ownership passes to the caller here; until then an exception frees the image.
    return image.release();
}

// Builds the exception but does not throw it, which is left to the caller; what fills the FORMAT
// variable of the message.
ErrorException UnsupportedFormatError(const FileLocation& file, const char* what)
{
    ParamParser params = FileParams(file);
    params.AddVar(L"FORMAT", VxCharConverter::StringToTString(what));
    return ErrorException(VX_LOC, UNSUPPORTED_FORMAT_ERR, params);
}
