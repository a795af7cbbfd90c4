/*
 * Shows one image as a textured rectangle of its physical size and carries it through documents,
 * copies and an external editor. A picture arrives by reading a stream, by SetImage or by copying
 * another component; each path fills m_file first and ends in RegisterTexture, which uploads the
 * image under the name from GetTextureName. Draw finds the texture by that name and takes the
 * rectangle from m_pixelSize and the file's resolution. For editing, GetWorkingFiles writes the
 * picture out as a TIFF and UpdateWorkingFile brings the result back through SetImage.
 */
#include "document/ImageFileComponent.h"

#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxImage.h"
#include "imageio/ImageFileReader.h"
#include "imageio/ImageFileWriterTiff.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/Converters.h"
#include "serialization/GeometryConverters.h"

#include <cmath>
#include <memory>
#include <optional>

namespace {

constexpr double kDefaultResolution = 72.0;
constexpr int kReadBorder = 4;
// Type and creator of the external editor's working folders.
constexpr OSType kWorkingCreator = 0x56587464; // 'VXtd'

// Infinity is greater than zero, so only the finite test refuses it; a size divided by it would
// shrink to nothing.
bool IsUsableResolution(const VxSize<double>& resolution)
{
    return std::isfinite(resolution.width) && std::isfinite(resolution.height) &&
           resolution.width > 0 && resolution.height > 0;
}

// One path component fit to be a file name in a folder of ours: no separators, no control
// characters, no "." or "..".
tstring SafeComponent(const tstring& text)
{
    tstring out;
    for (wchar_t c : text)
        if (c >= 0x20 && c != 0x7F && c != L'/' && c != L'\\')
            out += c;
    // Separators are gone before the dots are stripped, so "/.." becomes ".." and then the empty
    // string, while "../a.tif" becomes "..a.tif" and then "a.tif". Callers must be ready for an
    // empty result.
    while (!out.empty() && out.front() == L'.')
        out.erase(out.begin());
    return out;
}

} // namespace

// --- GraphicalObject2D -----------------------------------------------------------------------

GraphicalObject2D::~GraphicalObject2D() = default;

int GraphicalObject2D::Serialize(VxSerialization::SerializationStream& stream, int version,
                                 void* context)
{
    using namespace VxSerialization;
    BaseConverter<GraphicalObject> base(this);
    stream.Serialize(base, "GraphicalObject", context);
    stream.Serialize(m_duplication, "Duplication", int32_t(1), true);
    VxSizeConverter<double> size(&m_pixelSize);
    stream.Serialize(size, "Size", context);
    if (stream.IsReading()) {
        // Zero passes here, unlike in a resolution, because the size gets divided and is not
        // itself a divisor; 0 by 0 is also the default of a new object.
        const bool ok = std::isfinite(m_pixelSize.width) && std::isfinite(m_pixelSize.height) &&
                        m_pixelSize.width >= 0 && m_pixelSize.height >= 0;
        if (!ok)
            throw ErrorException(L"GraphicalObject2D::Serialize", LOAD_ELEMENT_ERR);
    }
    (void)version;
    return 0;
}

void GraphicalObject2D::CopyMembersTo(GraphicalObject* target)
{
    GraphicalObject::CopyMembersTo(target);
    if (auto* flat = dynamic_cast<GraphicalObject2D*>(target); flat && flat != this) {
        flat->m_duplication = m_duplication;
        flat->m_pixelSize = m_pixelSize;
    }
}

int GraphicalObject2D::GetUpdateSubType() const
{
    return 8;
}

// --- ImageFileComponent ----------------------------------------------------------------------

ImageFileComponent::ImageFileComponent() = default;

ImageFileComponent::~ImageFileComponent()
{
    // The texture goes before m_file.Destroy because its name is read from the file's scratch
    // file. The try block is needed because an exception leaving the destructor would end the
    // program.
    if (m_hasTexture) {
        try {
            std::optional<VxOpenGLMutex> lock;
            if (!VxOpenGLMutex::IsHeldByThisThread())
                lock.emplace();
            VxSharedOpenGLContext::GetInstance()->RemoveTexture(GetTextureName());
        } catch (...) {
            // A texture that cannot be removed is released with the shared context.
        }
    }
    m_file.Destroy();
}

void ImageFileComponent::RegisterTexture(const VxImage* image)
{
    if (!image)
        return;
    // A frame's caller already holds the rendering lock; it is not recursive.
    std::optional<VxOpenGLMutex> lock;
    if (!VxOpenGLMutex::IsHeldByThisThread())
        lock.emplace();
    VxSharedOpenGLContext::GetInstance()->AddTexture(image, GetTextureName(), false, false,
                                                     nullptr);
    // Set only once AddTexture has returned, so a first upload that throws leaves nothing for the
    // destructor to remove.
    m_hasTexture = true;
}

int ImageFileComponent::Serialize(VxSerialization::SerializationStream& stream, int version,
                                  void* context)
{
    using namespace VxSerialization;
    BaseConverter<GraphicalObject2D> base(this);
    stream.Serialize(base, "GraphicalObject2D", context);
    stream.Serialize(m_file, "file", nullptr, 0);
    if (stream.IsReading()) {
        if (!IsUsableResolution(m_file.m_resolution))
            throw ErrorException(L"ImageFileComponent::Serialize", LOAD_ELEMENT_ERR);
        auto picture = m_file.GetConstRef();
        RegisterTexture(picture.get());
    }
    (void)version;
    return 0;
}

GraphicalObject* ImageFileComponent::Create()
{
    return new ImageFileComponent();
}

void ImageFileComponent::SetImage(const VxImage* image, const FileLocation& location,
                                  int32_t frameNumber, int32_t imageNumber,
                                  VxSize<double> resolution)
{
    if (!image)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    // The negated comparison also catches NaN, which is not greater than zero. Each axis falls
    // back by itself: 300 by 0 becomes 300 by 72.
    if (!(resolution.width > 0) || !std::isfinite(resolution.width))
        resolution.width = kDefaultResolution;
    if (!(resolution.height > 0) || !std::isfinite(resolution.height))
        resolution.height = kDefaultResolution;
    // The pointer may unload its copy at once; the texture is made from the caller's image.
    m_file.SetImageInfo(image, location, frameNumber, imageNumber, resolution, -1, 0);
    m_pixelSize = VxSize<double>(static_cast<double>(image->GetWidth()),
                                 static_cast<double>(image->GetHeight()));
    RegisterTexture(image);
}

void ImageFileComponent::CopyMembersTo(GraphicalObject* target)
{
    GraphicalObject2D::CopyMembersTo(target);
    auto* copy = dynamic_cast<ImageFileComponent*>(target);
    if (!copy || copy == this)
        return;
    // GetBaseName picks its text by kind, so the kind is copied before the default name is made.
    copy->m_name.clear();
    copy->m_kind = m_kind;
    copy->SetDefaultName();
    // The picture is taken from the copy's own pointer and registered under the copy's own texture
    // name, so the destructors of the two components remove different textures.
    copy->m_file = m_file;
    auto picture = copy->m_file.GetConstRef();
    copy->RegisterTexture(picture.get());
}

// The right and bottom edges are pixels divided by dots per inch: 1200 by 600 pixels at 300 give 4
// by 2 inches. If either axis of the resolution is unusable, both become 72, unlike in SetImage.
VxCube<double> ImageFileComponent::GetRelativeCubeInSelfCoordinates(int) const
{
    VxCube<double> cube{};
    VxSize<double> resolution = m_file.m_resolution;
    if (!IsUsableResolution(resolution))
        resolution = VxSize<double>(kDefaultResolution, kDefaultResolution);
    cube.right = m_pixelSize.width / resolution.width;
    cube.bottom = m_pixelSize.height / resolution.height;
    return cube;
}

int ImageFileComponent::GetUpdateSubType() const
{
    return 8;
}

tstring ImageFileComponent::GetBaseName() const
{
    if (m_kind == kFlatKind)
        return L"2D Image";
    if (m_kind == kFlipKind)
        return L"Flip";
    return tstring();
}

void ImageFileComponent::Draw(VxOpenGLContext* context, int view)
{
    glPushName(static_cast<GLuint>(GetGraphicalObjectID()));
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // glMultMatrixd reads its sixteen values column by column, hence the transpose; it is done on
    // a copy so that m_location keeps its own layout.
    VxMatrix4x4 m = m_location;
    m.Transpose();
    glMultMatrixd(m.Data());
    VxOpenGL::glPushAttrib(GL_TEXTURE_BIT | GL_POLYGON_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    const long texture = VxSharedOpenGLContext::GetInstance()->GetTextureID(GetTextureName());
    // A negative ID is turned into 0, OpenGL's default texture, since the cast to unsigned would
    // otherwise make it a huge name.
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, static_cast<unsigned long>(texture < 0 ? 0 : texture));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

    const VxCube<double> cube = GetRelativeCubeInSelfCoordinates(view);
    // The rectangle is split into n by n quads. With w = 4 and n = 2, column 1 covers x from 0 to
    // 2 and s from 0 to 0.5, column 2 the rest. The shared edge of two columns comes from the same
    // expression in both, so it rounds to the same float and leaves no gap. With n at zero or
    // below, nothing is drawn.
    const int n = static_cast<int>(
        VxOpenGL::PrepareForRenderFullTexture(cube, context ? context->GetLevelBias() : 0));
    const double w = cube.right - cube.left;
    const double h = cube.bottom - cube.top;
    for (int i = 1; i <= n; ++i) {
        const float x0 = static_cast<float>((i - 1) * w / n);
        const float x1 = static_cast<float>(i * w / n);
        const float s0 = static_cast<float>(i - 1) / static_cast<float>(n);
        const float s1 = static_cast<float>(i) / static_cast<float>(n);
        for (int j = 0; j < n; ++j) {
            const float y0 = static_cast<float>(j * h / n);
            const float y1 = static_cast<float>((j + 1) * h / n);
            const float t0 = static_cast<float>(j) / static_cast<float>(n);
            const float t1 = static_cast<float>(j + 1) / static_cast<float>(n);
            VxOpenGL::glBegin(GL_QUADS);
            VxOpenGL::glTexCoord2f(s0, t0);
            VxOpenGL::glVertex3f(x0, y0, 0.0f);
            VxOpenGL::glTexCoord2f(s1, t0);
            VxOpenGL::glVertex3f(x1, y0, 0.0f);
            VxOpenGL::glTexCoord2f(s1, t1);
            VxOpenGL::glVertex3f(x1, y1, 0.0f);
            VxOpenGL::glTexCoord2f(s0, t1);
            VxOpenGL::glVertex3f(x0, y1, 0.0f);
            VxOpenGL::glEnd();
        }
    }

    VxOpenGL::glPopAttrib();
    // The attributes saved above do not include the matrix mode, so it is set again to make
    // glPopMatrix act on the stack that was pushed.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopName();
}

FileList ImageFileComponent::GetWorkingFiles()
{
    FileLocation folder = FileLocation::CreateTemporaryFileLocation(nullptr, tstring(), tstring());
    if (!folder.CreateFolder(0, kWorkingCreator, false))
        throw ErrorException(VX_LOC, CANT_CREATE_FOLDER_ERR, FolderParams(folder));

    // The picture's own package name, kept to its folder and leaf so that the editor shows a
    // familiar name; nothing of it can lead out of the fresh folder.
    const FileLocation source = m_file.GetRelativeFileLoc();
    tstring leaf = SafeComponent(source.GetName(true));
    if (leaf.empty())
        leaf = L"picture.tif";
    const tstring parent = SafeComponent(FileLocation(source.GetPath()).GetName(true));
    FileLocation where = folder;
    if (!parent.empty()) {
        where = FileLocation(folder, parent);
        if (!where.IsExisting() && !where.CreateFolder(0, kWorkingCreator, false))
            throw ErrorException(VX_LOC, CANT_CREATE_FOLDER_ERR, FolderParams(where));
    }
    const FileLocation working(where, leaf);

    auto picture = m_file.GetConstRef();
    if (!picture)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    ImageFileWriterTiff writer(working);
    // UpdateWorkingFile takes its resolution from the edited file, so the present one is written
    // along; without it the picture could come back at another physical size.
    writer.m_resolution = m_file.m_resolution;
    writer.WriteImage(picture.get());

    FileList files;
    files.AddFile(working);
    return files;
}

void ImageFileComponent::UpdateWorkingFile(const FileLocation& file)
{
    // Image and resolution are both read before SetImage changes anything, which is why a reader
    // error leaves the picture alone. A null image makes SetImage throw before its first change.
    std::unique_ptr<ImageFileReader> reader(
        ImageFileReader::CreateBestReader(SeqReaderCreationOptions(), file, 0));
    std::unique_ptr<VxImage> image(reader->AllocateAndReadVxImage(0, 1.0, 1.0, 0, 0, kReadBorder));
    const VxSize<double> resolution = reader->GetResolution();
    // The old source location is passed on, not the working file's, so the picture keeps its name
    // in the package.
    SetImage(image.get(), m_file.GetRelativeFileLoc(), 0, 0, resolution);
}
