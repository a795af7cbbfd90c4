#include "imageio/ImageFileReaderGI.h"

#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "image/VxImage.h"
#include "imageio/VxComposeQuarterTurns.h"
#include "imageio/VxGWorld.h"
#include "imageio/VxViewGWorld.h"
#include "platform/media/VxStillImporter.h"

ImageFileReaderGI::ImageFileReaderGI(SeqReaderCreationOptions options, const FileLocation& file,
                                     int imageIndex)
    : ImageFileReader(options, file, imageIndex)
{
    const ParamParser params = FileParams(file);
    if (!file.IsExisting())
        throw ErrorException(VX_LOC, CANT_FIND_FILE_ERR, params);
    m_importer =
        VxStillImporter::Open(VxCharConverter::TStringToString(file.GetFullName()), imageIndex);
    if (!m_importer)
        throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, params);
    const VxStillInfo& info = m_importer->GetInfo();
    m_imageRect = VxRect<long>(0, 0, info.width, info.height);
    m_resolution = VxSize<double>(info.xResolution, info.yResolution);
    m_model = info.depth / 8 == 3 ? ImageModel::ms_RGB : ImageModel::ms_RGBA;
    if (!info.iccProfile.empty()) {
        VxColorProfile profile(info.iccProfile.data(), long(info.iccProfile.size()));
        // The pixels are always RGB: a profile of another space does not describe them.
        if (profile.IsValid() && profile.GetColorSpace() == ImageModel::kRGB) {
            const boost::shared_ptr<VxColorProfile> shared =
                VxColorProfileManager::GetInstance()->AddProfile(profile);
            if (shared)
                m_model.SetColorProfile(shared);
        }
    }
    if (m_quarterTurns & 1)
        m_imageRect =
            VxRect<long>(m_imageRect.top, m_imageRect.left, m_imageRect.bottom, m_imageRect.right);
    m_frameCount = 1;
}

ImageFileReaderGI::~ImageFileReaderGI() = default;

SeqReaderOutput* ImageFileReaderGI::CreateCoverContext(SeqReaderOutput* target)
{
    return CoverForGWorldRendering(target);
}

bool ImageFileReaderGI::RenderFrame(long frame, SeqReaderOutput* target,
                                    Transformation& transformation, VxRect<long>& destination)
{
    if (!m_importer || frame != 0 || !target)
        return false;
    auto* worldTarget = dynamic_cast<SeqReaderGWorldOutput*>(target);
    if (!worldTarget)
        return false;
    const long w = m_imageRect.right - m_imageRect.left;
    if (m_model.GetWidthInBytes64(w) > kMaxRowBytes)
        throw ErrorException(VX_LOC, IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR);
    std::unique_ptr<VxImage> world(VxViewGWorld(worldTarget->GetWorld()));
    if (!world)
        return false;

    const VxStillInfo& info = m_importer->GetInfo();
    VxImage picture(VxSize<long>(info.width, info.height), m_model, 4);
    if (!m_importer->ReadPixels(picture.GetOrigin(), picture.GetStride()))
        throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, FileParams(m_file));
    VxMatrix3x3 matrix = transformation.GetMatrix();
    VxComposeQuarterTurns(matrix, int(m_quarterTurns & 3), info.width, info.height);
    picture.TransformTo(world.get(), matrix, destination, m_halvingLimit, m_nearestPixel,
                        m_overwrite);
    m_frameDrawn = true;
    return true;
}
