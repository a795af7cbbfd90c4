#pragma once

// Flat picture content: one image shown as a textured rectangle of its physical size. The
// image lives in a file-backed pointer so that large pictures can leave memory, and it is
// registered as a texture of the shared context under a name no other component uses.

#include "document/GraphicalObject.h"
#include "imageio/VxImageFilePtr.h"

#include <cstdint>

// The base of flat picture objects: a duplication count and the picture's size in pixels.
class GraphicalObject2D : public GraphicalObject
{
public:
    GraphicalObject2D() = default;
    ~GraphicalObject2D() override;

    // A stored size that is not a finite, non-negative number is LOAD_ELEMENT_ERR.
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;
    void CopyMembersTo(GraphicalObject* target) override;
    VxSize<double> GetOrigPixelSize() const override { return m_pixelSize; }
    int GetUpdateSubType() const override;

    int32_t m_duplication = 1;
    VxSize<double> m_pixelSize{0.0, 0.0};
};

class ImageFileComponent : public GraphicalObject2D
{
public:
    static constexpr int32_t kFlipKind = 0;
    static constexpr int32_t kFlatKind = 1;

    ImageFileComponent();
    // Removes the component's texture, then its picture and scratch file.
    ~ImageFileComponent() override;

    // After reading, the picture is registered as a texture. A stored resolution that is not
    // a positive finite number is LOAD_ELEMENT_ERR: the physical size divides by it.
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;
    GraphicalObject* Create() override;
    void CopyMembersTo(GraphicalObject* target) override;
    void Draw(VxOpenGLContext* context, int view) override;
    FileList GetWorkingFiles() override;
    // Reader errors pass to the caller and leave the picture as it was.
    void UpdateWorkingFile(const FileLocation& file) override;
    VxCube<double> GetRelativeCubeInSelfCoordinates(int view) const override;
    int GetUpdateSubType() const override;
    tstring GetBaseName() const override;

    // A copy of image becomes the picture; location names its source (and so its file in the
    // package). An axis of the resolution that is not positive counts as 72 dots per inch.
    void SetImage(const VxImage* image, const FileLocation& location, int32_t frameNumber,
                  int32_t imageNumber, VxSize<double> resolution);

    int32_t GetKind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }
    VxSerialization::VxImageFilePtr& GetFile() { return m_file; }
    // The key of the component's texture: its own scratch file, unique to it.
    const tstring& GetTextureName() const { return m_file.GetTempFile().GetFullName(); }
    bool HasTexture() const { return m_hasTexture; }

private:
    void RegisterTexture(const VxImage* image);

    VxSerialization::VxImageFilePtr m_file{tstring()};
    int32_t m_kind = kFlatKind;
    bool m_hasTexture = false;
};
