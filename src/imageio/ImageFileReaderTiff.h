#pragma once

// The TIFF reader: 8-bit samples (and one-bit gray), one directory, strips or single rows in
// contiguous planar order. The header is read at opening; pixel rows only while a frame is
// rendered, in horizontal strips of bounded memory, each resampled into the target right
// after it was read. Strips whose place in the target lies outside the destination are not
// read at all.

#include "foundation/VxFile.h"
#include "imageio/ImageFileReader.h"
#include "imageio/VxTiffIO.h"

#include <memory>
#include <optional>

class VxImage;
class VxMatrix3x3;

class ImageFileReaderTiff : public ImageFileReader
{
public:
    // Bytes of file rows read at once during a render.
    static constexpr int64_t kStripBytes = 52428800;

    ImageFileReaderTiff(SeqReaderCreationOptions options, const FileLocation& file, int imageIndex);
    ~ImageFileReaderTiff() override;

    VxSize<double> GetResolution() const override { return m_resolution; }
    ImageModel GetModel(int) const override { return m_model; }
    SeqReaderOutput* CreateCoverContext(SeqReaderOutput* target) override;
    bool RenderFrame(long frame, SeqReaderOutput* target, Transformation& transformation,
                     VxRect<long>& destination) override;

    // The model of the three tags, each possibly absent; colour space none when unsupported.
    static ImageModel TiffParams2ImageModel(std::optional<uint16_t> samplesPerPixel,
                                            std::optional<uint16_t> bitsPerSample,
                                            std::optional<uint16_t> photometric);

    // Rows read from the file since the reader was opened.
    int64_t GetRowsRead() const { return m_rowsRead; }
    // Bytes of one strip; smaller strips make the strip logic testable on small files.
    void SetStripBytes(int64_t bytes) { m_stripBytes = bytes; }

private:
    void ReadTiffHeaders(uint32_t* width, uint32_t* height);
    void Render(VxImage* targetImage, Transformation& transformation, VxRect<long>& destination);
    void Close();
    void CopyOneBitStrip(const VxImage& strip, int64_t rows, const VxMatrix3x3& matrix,
                         const VxRect<long>& destination, VxImage* target);

    std::unique_ptr<VxTiffHandleState> m_state;
    TIFF* m_tiff = nullptr;
    VxSize<double> m_resolution;
    ImageModel m_model;
    VxFile m_fileHandle;
    int64_t m_stripBytes = kStripBytes;
    int64_t m_rowsRead = 0;
};
