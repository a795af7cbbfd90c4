#pragma once

// Writers of image files. A writer writes one image into a new file beside its destination
// and moves it over the destination only once the file is complete, so an older file at that
// place survives any failure.

#include "foundation/FileLocation.h"
#include "foundation/VxFile.h"
#include "foundation/VxGeometry.h"
#include "image/ImageModel.h"
#include "imageio/VxTiffIO.h"

#include <cstdint>
#include <memory>

class VxImage;
struct _image;

class ImageFileWriter
{
public:
    // The file is created at once, beside the destination; CANT_CREATE_FILE_ERR ("FILE":
    // the destination) when it cannot be.
    explicit ImageFileWriter(const FileLocation& destination);
    // Deletes an unfinished file; the destination keeps what it held.
    virtual ~ImageFileWriter();
    ImageFileWriter(const ImageFileWriter&) = delete;
    ImageFileWriter& operator=(const ImageFileWriter&) = delete;

    virtual void WriteImage(const VxImage* image) = 0;
    // A foreign image record that this program never looks into.
    virtual void WriteImage(_image* image) = 0;

    const FileLocation& GetDestination() const { return m_destination; }

protected:
    // Flushes and closes the written file and moves it over the destination.
    void Commit();

    FileLocation m_destination;
    FileLocation m_partial;
    VxFile m_file;
    bool m_committed = false;
};

enum TiffCompressionType : int32_t
{
    kTiffCompressionNone = 0,
    kTiffCompressionCCITTRLE = 1,
    kTiffCompressionDeflate = 2,
    kTiffCompressionLZW = 3
};

class ImageFileWriterTiff : public ImageFileWriter
{
public:
    static constexpr uint32_t kRealWidthTag = 35000;

    explicit ImageFileWriterTiff(const FileLocation& destination);
    ~ImageFileWriterTiff() override;

    // Writes the image as the file's one directory and completes the file. A null image
    // writes nothing and leaves the destination alone. Every failure of the library, of a
    // write, of the directory or of the close raises GENERAL_TIFF_ERR.
    void WriteImage(const VxImage* image) override;
    void WriteImage(_image*) override {}

    TiffCompressionType m_compression = kTiffCompressionLZW;
    // Pixels per inch; a width of 0 writes no resolution.
    VxSize<double> m_resolution;

private:
    void WriteTiffHeaders(int width, int height, const ImageModel& model,
                          TiffCompressionType compression, const VxSize<double>& resolution,
                          long realWidth);
    void WriteRows(const VxImage& image, const ImageModel& written);
    [[noreturn]] void Fail(const char* file, int line);

    VxTiffHandleState m_state;
    TIFF* m_tiff = nullptr;
};
