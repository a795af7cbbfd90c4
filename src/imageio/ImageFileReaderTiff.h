#pragma once

// The TIFF reader: 8-bit samples (and one-bit gray), one directory, strips or single rows in
// contiguous planar order. The header is read at opening; pixel rows only while a frame is
// rendered, in horizontal strips of bounded memory, each resampled into the target right
// after it was read. Strips whose place in the target lies outside the destination are not
// read at all. A render at scale 1 into the file's own model of an upright picture reads the
// rows straight into the target instead.

#include "foundation/VxFile.h"
#include "imageio/ImageFileReader.h"
#include "imageio/VxTiffIO.h"

#include <memory>
#include <optional>
#include <vector>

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
    bool WritesWholeImage(const Transformation& transformation,
                          const ImageModel& targetModel) const override;

    // The model of the three tags, each possibly absent; colour space none when unsupported.
    static ImageModel TiffParams2ImageModel(std::optional<uint16_t> samplesPerPixel,
                                            std::optional<uint16_t> bitsPerSample,
                                            std::optional<uint16_t> photometric);

    // Rows read from the file since the reader was opened.
    int64_t GetRowsRead() const { return m_rowsRead; }
    // Bytes of one strip; smaller strips make the strip logic testable on small files.
    void SetStripBytes(int64_t bytes) { m_stripBytes = bytes; }
    // Off: every render goes through strips and the resampler, as a reference for the direct
    // path.
    void SetDirectRowsAllowed(bool allowed) { m_directRowsAllowed = allowed; }
    // The orientation the file records (1 to 8).
    int GetOrientation() const { return m_orientation; }

private:
    // How a row of the file becomes a row of the model.
    enum class RowConversion
    {
        kNone,
        // One-bit rows whose 1 is white (black-is-zero, or a palette whose second entry is
        // the lighter): ours are 1 for black.
        kInvertBits,
        // Gray and alpha stored white-is-zero.
        kInvertGray,
        // One-bit palette indices of two colours that are not black and white, expanded
        // through the colour map into RGB.
        kPaletteBits,
        // Palette index and alpha, expanded through the colour map.
        kPaletteAlpha
    };

    void ReadTiffHeaders(uint32_t* width, uint32_t* height);
    void CheckDataCanFill(uint32_t height);
    void Render(VxImage* targetImage, Transformation& transformation, VxRect<long>& destination);
    // True when the render was done by reading rows straight into the target.
    bool RenderDirect(VxImage* targetImage, const VxMatrix3x3& matrix,
                      const VxRect<long>& destination);
    // Reads file row y into dst (the model's bytes for the whole row).
    void ReadRow(uint32_t y, unsigned char* dst);
    void ConvertRow(unsigned char* row) const;
    [[noreturn]] void FailRow();
    void Close();
    void CopyOneBitStrip(const VxImage& strip, int64_t firstRow, int64_t rows,
                         const VxMatrix3x3& matrix, const VxRect<long>& destination,
                         VxImage* target);

    std::unique_ptr<VxTiffHandleState> m_state;
    TIFF* m_tiff = nullptr;
    VxSize<double> m_resolution;
    ImageModel m_model;
    VxFile m_fileHandle;
    int64_t m_stripBytes = kStripBytes;
    int64_t m_rowsRead = 0;
    bool m_directRowsAllowed = true;
    int m_orientation = 1;
    RowConversion m_conversion = RowConversion::kNone;
    // RGB of each palette entry, for kPaletteBits and kPaletteAlpha.
    std::vector<unsigned char> m_palette;
    // Bytes libtiff delivers for one row.
    int64_t m_fileRowBytes = 0;
    long m_fileWidth = 0;
    // Whether rows must be decoded from the start of their strip, how many rows a strip of
    // the file holds, and the row the library delivers next.
    bool m_compressed = false;
    uint32_t m_rowsPerFileStrip = 1;
    uint32_t m_nextRow = 0;
    std::vector<unsigned char> m_skipBuffer;
    // One row as the file holds it, kept from render to render.
    std::vector<unsigned char> m_rowBuffer;
};
