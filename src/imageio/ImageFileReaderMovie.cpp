/*
 * Opens a movie through a decoder and draws single frames into an offscreen world. The constructor
 * settles size, frame count and colour model once, and later calls rely on them unchanged. A
 * render decodes the frame into a temporary picture in the movie's own orientation, and the
 * quarter turns enter only through the matrix that draws it.
 */
#include "imageio/ImageFileReaderMovie.h"

#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "image/VxImage.h"
#include "image/VxImageLimits.h"
#include "imageio/VxComposeQuarterTurns.h"
#include "imageio/VxViewGWorld.h"
#include "platform/media/VxMovieDecoder.h"

VxSize<double> ImageFileReaderMovie::ResolveResolution(bool described, double horizontal,
                                                       double vertical)
{
    // The negated comparison also sends a NaN to the fallback. For example (300, 150) is kept,
    // while (0.5, 300) gives 72 × 72.
    if (!described || !(horizontal >= 1.0) || vertical == 1.0)
        return VxSize<double>(72.0, 72.0);
    return VxSize<double>(horizontal, vertical);
}

ImageFileReaderMovie::ImageFileReaderMovie(SeqReaderCreationOptions options,
                                           const FileLocation& file, int imageIndex)
    : ImageFileReader(options, file, imageIndex)
{
    const ParamParser params = FileParams(file);
    if (!file.IsExisting())
        throw ErrorException(VX_LOC, CANT_FIND_FILE_ERR, params);
    m_movie = VxMovieDecoder::Open(file.GetPosixPath(), VxGetMaxPicturePixels());
    if (!m_movie)
        throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, params);
    // A movie of width 0 skips the size check and keeps an empty rectangle.
    if (m_movie->GetWidth() > 0)
        VxCheckPictureSize(m_movie->GetWidth(), m_movie->GetHeight(), file);
    m_imageRect = VxRect<long>(0, 0, m_movie->GetWidth(), m_movie->GetHeight());
    // With a count of 0, RenderFrame turns down every frame number.
    m_frameCount = m_movie->HasVideo() ? long(m_movie->GetFrameTimes().size()) : 0;
    // The decoders know no pixel density: the description counts as unreadable.
    m_resolution = ResolveResolution(false, 0.0, 0.0);
    // Without pictures there is no depth to choose by; RGB serves.
    m_model = m_movie->HasVideo() && m_movie->GetDepth() / 8 != 3 ? ImageModel::ms_RGBA
                                                                  : ImageModel::ms_RGB;
    // An odd number of quarter turns swaps the sides: 1920 × 1080 is reported as 1080 × 1920.
    if (m_quarterTurns == 1 || m_quarterTurns == 3)
        m_imageRect =
            VxRect<long>(m_imageRect.top, m_imageRect.left, m_imageRect.bottom, m_imageRect.right);
}

// Defined here because the header only declares VxMovieDecoder, and deleting it through the
// unique_ptr needs the full type.
ImageFileReaderMovie::~ImageFileReaderMovie() = default;

SeqReaderOutput* ImageFileReaderMovie::CreateCoverContext(SeqReaderOutput* target)
{
    return CoverForGWorldRendering(target);
}

bool ImageFileReaderMovie::RenderFrame(long frame, SeqReaderOutput* target,
                                       Transformation& transformation, VxRect<long>& destination)
{
    if (!m_movie || !target || frame < 0 || frame >= m_frameCount)
        return false;
    // A wrong target or frame number returns false; only a frame that fails to decode throws.
    auto* worldTarget = dynamic_cast<SeqReaderGWorldOutput*>(target);
    if (!worldTarget)
        return false;
    std::unique_ptr<VxImage> world(VxViewGWorld(worldTarget->GetWorld()));
    if (!world)
        return false;
    // Sized from the decoder and not from m_imageRect, whose sides may be swapped.
    VxImage picture(VxSize<long>(m_movie->GetWidth(), m_movie->GetHeight()), m_model, 4);
    if (!m_movie->DecodeFrame(frame, picture.GetOrigin(), picture.GetStride()))
        throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, FileParams(m_file));
    // A local matrix, so adding the turns leaves the caller's transformation as it was.
    VxMatrix3x3 matrix = transformation.GetMatrix();
    const int turns = m_quarterTurns >= 1 && m_quarterTurns <= 3 ? int(m_quarterTurns) : 0;
    VxComposeQuarterTurns(matrix, turns, m_movie->GetWidth(), m_movie->GetHeight());
    // Movies draw opaque, with interpolation.
    picture.TransformTo(world.get(), matrix, destination, m_halvingLimit, false, true);
    m_frameDrawn = true;
    return true;
}
