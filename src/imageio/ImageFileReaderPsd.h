#pragma once

// The reader of layered PSD files: image 0 is the stored composite, images 1 to N the layers
// in record order. Opening parses the structure only; each render decodes the channels it
// needs again. Gray, RGB and CMYK files of 8 or 16 bits per sample are read (16-bit samples
// reduced to their most significant byte), their layers raw, packed or zlib-compressed; other
// modes and depths are refused at opening.

#include "foundation/VxException.h"
#include "foundation/VxFile.h"
#include "imageio/ImageFileReader.h"
#include "imageio/PSDElements.h"
#include "imageio/PSDImageResources.h"

#include <functional>
#include <memory>
#include <vector>

class ImageFileReaderPsd : public ImageFileReader
{
public:
    ImageFileReaderPsd(SeqReaderCreationOptions options, const FileLocation& file, int imageIndex);
    ~ImageFileReaderPsd() override;

    VxSize<double> GetResolution() const override;
    ImageModel GetModel(int frame) const override;
    tstring GetNameAtIndex() override { return GetLayerName(); }
    int GetNumberOfImages() const override;
    void SetImageNum(int image) override;
    tstring GetLayerName() const override;
    SeqReaderOutput* CreateCoverContext(SeqReaderOutput* target) override;
    void CheckFrameData(long frame) override;
    bool RenderFrame(long frame, SeqReaderOutput* target, Transformation& transformation,
                     VxRect<long>& destination) override;

    bool RenderLayer(SeqReaderVxImageOutput* target, Transformation& transformation,
                     VxRect<long>& destination);
    bool RenderFlattenedImage(SeqReaderVxImageOutput* target, Transformation& transformation,
                              VxRect<long>& destination);

    // The names of the layers that could not be read and are not among the images, in record
    // order. Only a 16-bit file's layers are left out so; the composite opens without them.
    const std::vector<tstring>& GetLeftOutLayers() const { return m_leftOutLayers; }
    // The warning naming the file and the layers left out, for the caller to show once the
    // pictures are in.
    VxException LeftOutLayersWarning() const;

private:
    void OpenFile();
    // Takes the layers of a 16-bit file that cannot be read out of the images.
    void LeaveOutUnreadableLayers();
    // The file's colour model with its profile, without alpha decided.
    ImageModel FileModel() const;
    ImageModel LayerModel(const PSDLayerRecord& layer) const;
    // Whether the composite's extra channel is transparency (and not a saved selection or
    // spot colour).
    bool CompositeHasTransparency() const;
    // The sample of a pixel that a layer channel fills; -1 for channels that are not drawn.
    static int LayerSlot(int32_t id, const ImageModel& model);
    // Whether the data of every drawn channel could fill the layer, before anything of the
    // layer's size is allocated.
    bool CheckLayerData(const PSDLayerRecord& layer, const ImageModel& model);
    void CloseFile();
    // Runs work with the file open, closing it on every path. Data the reader cannot decode
    // raises the unsupported-format error, and work returning false the not-a-picture error.
    void OnOpenFile(const std::function<bool()>& work);

    std::unique_ptr<PSDHeader> m_header;
    std::unique_ptr<PSDColorMode> m_colorModeData;
    std::unique_ptr<PSDImageResources> m_resources;
    std::unique_ptr<PSDLayerAndMaskInformation> m_layers;
    std::unique_ptr<PSDImageData> m_composite;
    VxFile m_fileHandle;
    int32_t m_bytesPerSample = 0;
    std::vector<tstring> m_leftOutLayers;
};
