#pragma once

// The reader of every still format without a reader of its own, over the platform's image
// readers: the picture is decoded once, when the reader opens, turned upright, and drawn into
// an offscreen world through the frame's matrix and clip, composited by its straight alpha or
// copied (overwrite flag).

#include "imageio/ImageFileReader.h"

#include <memory>

class VxStillImporter;

class ImageFileReaderGI : public ImageFileReader
{
public:
    ImageFileReaderGI(SeqReaderCreationOptions options, const FileLocation& file, int imageIndex);
    ~ImageFileReaderGI() override;

    VxSize<double> GetResolution() const override { return m_resolution; }
    ImageModel GetModel(int) const override { return m_model; }
    SeqReaderOutput* CreateCoverContext(SeqReaderOutput* target) override;
    bool RenderFrame(long frame, SeqReaderOutput* target, Transformation& transformation,
                     VxRect<long>& destination) override;

private:
    std::unique_ptr<VxStillImporter> m_importer;
    VxSize<double> m_resolution;
    ImageModel m_model;
};
