#include "FuzzEntries.h"

#include "FuzzDocument.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "document/DocumentClasses.h"
#include "document/Element.h"
#include "document/LenticularImage.h"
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
#include <cstring>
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

    // An empty folder "<name>" in the scratch folder, for a package.
    std::filesystem::path Folder(const char* name) const
    {
        const std::filesystem::path folder = std::filesystem::path(m_path) / name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        return folder;
    }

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
        RegisterDocumentClasses();
        RegisterDepthClasses();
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

namespace {

// Files of a package input, most; more are ignored.
constexpr size_t kMaxPackageFiles = 64;
// Views walked per layer: enough for every segment and key point of the seeds.
constexpr int32_t kMaxViewsWalked = 12;

// A path made of plain names: nothing that could leave the package folder.
bool IsPlainPath(const std::string& path)
{
    if (path.empty() || path.size() > 200 || path.front() == '/' || path.back() == '/')
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        if (name.empty() || name == "." || name == "..")
            return false;
        start = end + 1;
    }
    return true;
}

uint32_t ReadLength(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void Unpack(const uint8_t* data, size_t size, const std::filesystem::path& package)
{
    size_t at = 0;
    for (size_t files = 0; files < kMaxPackageFiles && at < size; ++files) {
        const auto* nul = static_cast<const uint8_t*>(std::memchr(data + at, 0, size - at));
        if (!nul || size_t(nul - data) + 5 > size)
            return;
        const std::string name(reinterpret_cast<const char*>(data + at), size_t(nul - data) - at);
        at = size_t(nul - data) + 1;
        const size_t length = std::min<size_t>(ReadLength(data + at), size - at - 4);
        at += 4;
        if (IsPlainPath(name)) {
            const std::filesystem::path file = package / name;
            std::error_code ec;
            std::filesystem::create_directories(file.parent_path(), ec);
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data + at), std::streamsize(length));
        }
        at += length;
    }
}

// What the windows ask of an open document: the shown object and extent of every layer in
// every view, and the document's own extent.
void Walk(LenticularImage& document)
{
    (void)document.GetRelativeBoundingCube(-1);
    const int32_t views = std::min(document.GetNumberOfViews(), kMaxViewsWalked);
    for (int i = 0; i < document.GetNumberOfGraphicalObjects(); ++i) {
        GraphicalObject* layer = document.GetGraphicalObject(i);
        for (int32_t view = 0; view < views; ++view) {
            (void)layer->GetActualObject(view);
            (void)layer->GetRelativeBoundingCube(view);
        }
    }
}

} // namespace

std::vector<uint8_t> VxFuzzPackFiles(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
    std::vector<uint8_t> packed;
    for (const auto& [name, bytes] : files) {
        packed.insert(packed.end(), name.begin(), name.end());
        packed.push_back(0);
        const auto length = static_cast<uint32_t>(bytes.size());
        for (int shift = 0; shift < 32; shift += 8)
            packed.push_back(static_cast<uint8_t>(length >> shift));
        packed.insert(packed.end(), bytes.begin(), bytes.end());
    }
    return packed;
}

int VxFuzzPackage(const uint8_t* data, size_t size)
{
    VxFuzzStartUp();
    const std::filesystem::path package = Scratch().Folder("input.ldoc");
    Unpack(data, size, package);
    try {
        ElementLink link(FileLocation(VxCharConverter::StringToTString(package.c_str())));
        if (auto* document = dynamic_cast<LenticularImage*>(link.Link(true)))
            Walk(*document);
        link.UnLink();
    } catch (const VxException&) {}
    return 0;
}

const std::vector<VxFuzzTarget>& VxFuzzTargets()
{
    static const std::vector<VxFuzzTarget> targets = {
        {"tiff", VxFuzzTiff},         {"jpeg", VxFuzzJpeg},   {"psd", VxFuzzPsd},
        {"importer", VxFuzzImporter}, {"movie", VxFuzzMovie}, {"xml", VxFuzzXml},
        {"package", VxFuzzPackage},
    };
    return targets;
}
