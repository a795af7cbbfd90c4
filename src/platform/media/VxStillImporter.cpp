#include "platform/media/VxStillImporter.h"

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

bool ReadImage(const std::string& path, int imageIndex, QImage* image)
{
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return false;
    if (imageIndex > 0 && !reader.jumpToImage(imageIndex))
        return false;
    if (imageIndex < 0)
        return false;
    return reader.read(image) && !image->isNull();
}

} // namespace

std::unique_ptr<VxStillImporter> VxStillImporter::Open(const std::string& utf8Path, int imageIndex)
{
    QImage image;
    if (!ReadImage(utf8Path, imageIndex, &image))
        return nullptr;
    std::unique_ptr<VxStillImporter> importer(new VxStillImporter);
    importer->m_path = utf8Path;
    importer->m_imageIndex = imageIndex;
    VxStillInfo& info = importer->m_info;
    info.width = image.width();
    info.height = image.height();
    info.depth = image.hasAlphaChannel() ? 32 : 24;
    // The readers report 2835 dots per metre (72 per inch) when the file is silent.
    info.xResolution = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 0.0;
    info.yResolution = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() * 0.0254 : 0.0;
    if (image.colorSpace().isValid()) {
        const QByteArray icc = image.colorSpace().iccProfile();
        info.iccProfile.assign(reinterpret_cast<const unsigned char*>(icc.constData()),
                               reinterpret_cast<const unsigned char*>(icc.constData()) +
                                   icc.size());
    }
    return importer;
}

VxStillImporter::~VxStillImporter() = default;

bool VxStillImporter::ReadPixels(unsigned char* rows, int64_t stride) const
{
    QImage image;
    if (!ReadImage(m_path, m_imageIndex, &image) || image.width() != m_info.width ||
        image.height() != m_info.height)
        return false;
    const bool alpha = m_info.depth == 32;
    image = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull())
        return false;
    const size_t rowBytes = size_t(m_info.width) * (alpha ? 4 : 3);
    for (int32_t y = 0; y < m_info.height; ++y)
        std::memcpy(rows + y * stride, image.constScanLine(y), rowBytes);
    return true;
}

bool VxMediaLibrariesAvailable()
{
    // Built against one major version of each library: another one loaded at run time would
    // not match the structures compiled in.
    if (AV_VERSION_MAJOR(avformat_version()) != LIBAVFORMAT_VERSION_MAJOR ||
        AV_VERSION_MAJOR(avcodec_version()) != LIBAVCODEC_VERSION_MAJOR)
        return false;
    void* opaque = nullptr;
    if (!av_demuxer_iterate(&opaque))
        return false;
    return !QImageReader::supportedImageFormats().isEmpty();
}
