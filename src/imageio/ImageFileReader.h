#pragma once

// The one interface through which pictures enter the program. A reader is opened on one file,
// tells what the picture is, and renders any frame into a render target through a scale and
// move, clipped to a destination rectangle.

#include "foundation/FileLocation.h"
#include "foundation/VxGeometry.h"
#include "image/ImageModel.h"
#include "imageio/SeqReaderOutput.h"
#include "imageio/Transformation.h"

#include <cstdint>

class VxImage;
class ErrorException;

// UNSUPPORTED_FORMAT_ERR naming the file ("FILE") and what in it is not supported ("FORMAT").
ErrorException UnsupportedFormatError(const FileLocation& file, const char* what);

enum IMAGE_READERS_TYPES : int32_t
{
    kReaderNotRecognised = 0,
    kReaderTiff = 1,
    kReaderMovieByExtension = 2,
    kReaderImporter = 3,
    kReaderJpeg = 4,
    kReaderMovie = 5,
    kReaderPsd = 6
};

struct SeqReaderCreationOptions
{
    // The rendered frame replaces the target's pixels instead of being blended over them.
    static constexpr uint32_t kOverwrite = 0x4;
    // The resampler may not halve the source first.
    static constexpr uint32_t kNoHalving = 0x100;
    static constexpr uint32_t kNearestPixel = 0x400;

    uint32_t flags = 0;
    // Quarter turns of the picture, 0 to 3.
    uint32_t quarterTurns = 0;
};

class ImageFileReader
{
public:
    // Kind 0, or no kind, is detected from the file's content and stored into *kind when
    // given. Kinds without a reader fail with NOT_IMAGE_FILE_ERR ("FILE": the path).
    static ImageFileReader* CreateBestReader(SeqReaderCreationOptions options,
                                             const FileLocation& file, int imageIndex,
                                             IMAGE_READERS_TYPES* kind = nullptr);
    // The kind that the content of the file asks for. CANT_FIND_FILE_ERR when it is missing,
    // CANT_OPEN_FILE_ERR when it cannot be read.
    static IMAGE_READERS_TYPES DetectReaderKind(const FileLocation& file);

    ImageFileReader(SeqReaderCreationOptions options, const FileLocation& file, int imageIndex);
    virtual ~ImageFileReader();
    ImageFileReader(const ImageFileReader&) = delete;
    ImageFileReader& operator=(const ImageFileReader&) = delete;

    virtual VxSize<double> GetResolution() const = 0;
    virtual ImageModel GetModel(int frame) const = 0;
    virtual tstring GetNameAtIndex();
    virtual int GetNumberOfImages() const { return 1; }
    virtual void SetImageNum(int) {}
    virtual tstring GetLayerName() const { return tstring(); }
    // An adapter for a target this reader cannot draw into; the caller deletes it.
    virtual SeqReaderOutput* CreateCoverContext(SeqReaderOutput* target);
    virtual bool RenderFrame(long frame, SeqReaderOutput* target, Transformation& transformation,
                             VxRect<long>& destination) = 0;
    // Whether a render through the transformation into a target of this model and of the
    // mapped picture's size sets every pixel of it, so that a new image need not be filled
    // before it is rendered into.
    virtual bool WritesWholeImage(const Transformation&, const ImageModel&) const { return false; }
    // Throws the reader's refusal when the file's data could not fill the frame, so that a
    // caller learns it before allocating for the picture. Readers whose decoders bound their
    // own allocations by the data keep the default, which checks nothing.
    virtual void CheckFrameData(long) {}

    // Null transformation or rectangle: the default ones. False, with no hook called, for a
    // frame outside the frames or no target.
    bool GetNthFrame(long frame, SeqReaderOutput* target, Transformation* transformation,
                     VxRect<long>* destination);
    // A new image (the caller's) of the mapped picture's size, with the given border, filled
    // with 255 and then overwritten by the frame.
    VxImage* AllocateAndReadVxImage(int frame, double scaleX, double scaleY, double moveX,
                                    double moveY, int border);

    const FileLocation& GetFile() const { return m_file; }
    long GetFrameCount() const { return m_frameCount; }
    const VxRect<long>& GetImageRect() const { return m_imageRect; }
    const VxRect<long>& GetLastRect() const { return m_lastRect; }
    const Transformation& GetLastTransformation() const { return m_lastTransformation; }
    bool IsFrameDrawn() const { return m_frameDrawn; }
    void SetFrameDrawn(bool drawn) { m_frameDrawn = drawn; }
    // Whether the last render met a file cut short or damaged data and drew what could be
    // made of it, so that the caller can tell the user the picture is not whole.
    bool WasLastFrameDamaged() const { return m_lastFrameDamaged; }

protected:
    // Cover contexts for readers that draw only into a VxImage target, or only into a GWorld
    // target: null when the target already is one (or is null or of no known kind).
    static SeqReaderOutput* CoverForVxImageRendering(SeqReaderOutput* target);
    static SeqReaderOutput* CoverForGWorldRendering(SeqReaderOutput* target);

    FileLocation m_file;
    int m_imageIndex;
    long m_frameCount = -1;
    VxRect<long> m_imageRect;
    VxRect<long> m_clipRect{-32000, -32000, 32000, 32000};
    Transformation m_defaultTransformation;
    VxRect<long> m_lastRect{-1, -1, -1, -1};
    Transformation m_lastTransformation{0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t m_quarterTurns;
    bool m_overwrite;
    bool m_nearestPixel;
    int m_halvingLimit;
    bool m_frameDrawn = true;
    bool m_lastFrameDamaged = false;
};
