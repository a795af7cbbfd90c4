#include "imageio/ImageFileReaderGI.h"

#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "image/VxImage.h"
#include "image/VxImageLimits.h"
#include "imageio/VxComposeQuarterTurns.h"
#include "imageio/VxGWorld.h"
#include "imageio/VxViewGWorld.h"
#include "platform/color/VxCmsRGBProfile.h"
#include "platform/media/VxStillImporter.h"

namespace {

// The file's colour description as a shared profile: its ICC profile, else one made from a
// PNG's gamma and chromaticities. Null when there is none (or none that describes RGB).
boost::shared_ptr<VxColorProfile> FileProfile(const VxStillInfo& info)
{
    std::vector<unsigned char> bytes = info.iccProfile;
    if (bytes.empty() && (info.gamma > 0.0 || info.hasChromaticities))
        bytes = VxCmsMakeRGBProfile(info.gamma > 0.0 ? 1.0 / info.gamma : 0.0,
                                    info.hasChromaticities ? info.chromaticities : nullptr);
    if (bytes.empty())
        return {};
    VxColorProfile profile(bytes.data(), long(bytes.size()));
    // The pixels are always RGB: a profile of another space does not describe them.
    if (!profile.IsValid() || profile.GetColorSpace() != ImageModel::kRGB)
        return {};
    return VxColorProfileManager::GetInstance()->AddProfile(profile);
}

} // namespace

ImageFileReaderGI::ImageFileReaderGI(SeqReaderCreationOptions options, const FileLocation& file,
                                     int imageIndex)
    : ImageFileReader(options, file, imageIndex)
{
    const ParamParser params = FileParams(file);
    if (!file.IsExisting())
        throw ErrorException(VX_LOC, CANT_FIND_FILE_ERR, params);
    m_importer = VxStillImporter::Open(file.GetPosixPath(), imageIndex);
    if (!m_importer)
        throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, params);
    // Both refusals come before the picture is decoded: nothing of its size is allocated for
    // a header that claims more than the setting allows or than the file could hold.
    VxCheckPictureSize(m_importer->GetInfo().width, m_importer->GetInfo().height, file);
    if (!m_importer->CouldFill() || !m_importer->Decode(VxGetMaxPicturePixels() * 8))
        throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, params);
    const VxStillInfo& info = m_importer->GetInfo();
    m_imageRect = VxRect<long>(0, 0, info.width, info.height);
    m_resolution = VxSize<double>(info.xResolution, info.yResolution);
    m_model = info.depth / 8 == 3 ? ImageModel::ms_RGB : ImageModel::ms_RGBA;
    if (const boost::shared_ptr<VxColorProfile> profile = FileProfile(info))
        m_model.SetColorProfile(profile);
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
    std::unique_ptr<VxImage> world(VxViewGWorld(worldTarget->GetWorld()));
    if (!world)
        return false;

    const VxStillInfo& info = m_importer->GetInfo();
    // The samples are the file's as they are: the model's profile describes them, and the
    // world into which they are drawn takes them unconverted.
    ImageModel stored = m_model;
    stored.SetColorProfile({});
    VxImage picture(VxSize<long>(info.width, info.height), stored, 4);
    if (!m_importer->ReadPixels(picture.GetOrigin(), picture.GetStride()))
        throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, FileParams(m_file));
    VxMatrix3x3 matrix = transformation.GetMatrix();
    VxComposeQuarterTurns(matrix, int(m_quarterTurns & 3), info.width, info.height);
    picture.TransformTo(world.get(), matrix, destination, m_halvingLimit, m_nearestPixel,
                        m_overwrite);
    m_frameDrawn = true;
    return true;
}
