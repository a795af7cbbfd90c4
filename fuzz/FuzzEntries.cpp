#include "FuzzEntries.h"

#include "FuzzDocument.h"

#include "foundation/FileLocation.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "image/ImageClasses.h"
#include "image/VxImage.h"
#include "image/VxImageLimits.h"
#include "imageio/ImageFileReader.h"
#include "imageio/ImageIOClasses.h"
#include "imageio/QtInit.h"
#include "serialization/ObjectFactory.h"
#include "serialization/SelfSerializable.h"
#include "serialization/XmlSerStream.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Pictures above this are refused by the readers' own size check. Generated headers claim
// gigapixels all the time; at the default cap each such claim would cost a render of
// gigabytes, and the fuzzer's time would go to memset instead of to parsing.
constexpr int64_t kFuzzMaxPicturePixels = int64_t(1) << 22;
// Layers of a PSD rendered per input.
constexpr int kMaxImagesRendered = 4;

// One private folder per process, so parallel fuzzers and tests never share a file.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vx-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a scratch folder for the fuzz input");
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The readers take files, not memory: the input becomes the file "input<extension>".
    FileLocation Write(const char* extension, const uint8_t* data, size_t size) const
    {
        const std::string path = m_path + "/input" + extension;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        out.close();
        if (!out)
            throw std::runtime_error("cannot write the fuzz input");
        return FileLocation(VxCharConverter::StringToTString(path.c_str()));
    }

private:
    std::string m_path;
};

const ScratchFolder& Scratch()
{
    static const ScratchFolder folder;
    return folder;
}

} // namespace

void VxFuzzStartUp()
{
    static const bool started = [] {
        if (InitXmlSerialization() != 0)
            throw std::runtime_error("the XML library does not start");
        VxSerialization::RegisterSerializationClasses();
        RegisterImageClasses();
        RegisterImageIOClasses();
        VxSerialization::ObjectFactory::GetGlobalObjectFactory().RegisterClass<VxFuzzDocument>(
            "VxFuzzDocument", 1, 1);
        // Without the media libraries the importer and movie targets would test nothing.
        if (QtInit() != 0)
            throw std::runtime_error("the media libraries do not start");
        VxSetMaxPicturePixels(kFuzzMaxPicturePixels);
        return true;
    }();
    (void)started;
}

namespace {

void Render(ImageFileReader& reader, long frame, double scaleX, double scaleY, double moveX,
            double moveY)
{
    try {
        std::unique_ptr<VxImage> image(
            reader.AllocateAndReadVxImage(int(frame), scaleX, scaleY, moveX, moveY, 0));
    } catch (const VxException&) {}
}

int ReadPicture(IMAGE_READERS_TYPES kind, const char* extension, const uint8_t* data, size_t size)
{
    VxFuzzStartUp();
    const FileLocation file = Scratch().Write(extension, data, size);
    try {
        (void)ImageFileReader::DetectReaderKind(file);
    } catch (const VxException&) {}
    try {
        // The kind is given, so the target's reader sees every input, also those whose
        // signature the mutation broke.
        IMAGE_READERS_TYPES chosen = kind;
        std::unique_ptr<ImageFileReader> reader(
            ImageFileReader::CreateBestReader(SeqReaderCreationOptions{}, file, 0, &chosen));
        const int images = std::min(reader->GetNumberOfImages(), kMaxImagesRendered);
        for (int n = 0; n < images; ++n) {
            reader->SetImageNum(n);
            Render(*reader, 0, 1.0, 1.0, 0.0, 0.0);
            // A reduced, shifted draw takes the resampler's other paths.
            Render(*reader, 0, 0.5, 0.375, 0.25, -1.5);
            const long frames = reader->GetFrameCount();
            if (frames > 1)
                Render(*reader, frames - 1, 1.0, 1.0, 0.0, 0.0);
        }
    } catch (const VxException&) {}
    return 0;
}

} // namespace

int VxFuzzTiff(const uint8_t* data, size_t size)
{
    return ReadPicture(kReaderTiff, ".tif", data, size);
}

int VxFuzzJpeg(const uint8_t* data, size_t size)
{
    return ReadPicture(kReaderJpeg, ".jpg", data, size);
}

int VxFuzzPsd(const uint8_t* data, size_t size)
{
    return ReadPicture(kReaderPsd, ".psd", data, size);
}

int VxFuzzImporter(const uint8_t* data, size_t size)
{
    return ReadPicture(kReaderImporter, ".png", data, size);
}

int VxFuzzMovie(const uint8_t* data, size_t size)
{
    return ReadPicture(kReaderMovie, ".mov", data, size);
}

int VxFuzzXml(const uint8_t* data, size_t size)
{
    VxFuzzStartUp();
    FileLocation file = Scratch().Write(".xml", data, size);
    VxFuzzDocument document;
    try {
        DocumentXMLSerializable(file).LoadDocument(kVxFuzzDocumentRoot, 1, kVxFuzzDocumentObject,
                                                   document, nullptr);
    } catch (const VxException&) {}
    return 0;
}

const std::vector<VxFuzzTarget>& VxFuzzTargets()
{
    static const std::vector<VxFuzzTarget> targets = {
        {"tiff", VxFuzzTiff},         {"jpeg", VxFuzzJpeg},   {"psd", VxFuzzPsd},
        {"importer", VxFuzzImporter}, {"movie", VxFuzzMovie}, {"xml", VxFuzzXml},
    };
    return targets;
}
