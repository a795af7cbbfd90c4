#pragma once

// The reader of movies, frame by frame: the frames are counted once when the movie is opened,
// and each render decodes its frame and draws it, opaque, into an offscreen world through the
// frame's matrix and clip.

#include "imageio/ImageFileReader.h"

#include <memory>

class VxMovieDecoder;

class ImageFileReaderMovie : public ImageFileReader
{
public:
    ImageFileReaderMovie(SeqReaderCreationOptions options, const FileLocation& file,
                         int imageIndex);
    ~ImageFileReaderMovie() override;

    VxSize<double> GetResolution() const override { return m_resolution; }
    ImageModel GetModel(int) const override { return m_model; }
    SeqReaderOutput* CreateCoverContext(SeqReaderOutput* target) override;
    bool RenderFrame(long frame, SeqReaderOutput* target, Transformation& transformation,
                     VxRect<long>& destination) override;

    // The resolution of the visual sample description, with the fallbacks: none described,
    // a horizontal value below 1 or a vertical value of exactly 1 give 72 × 72.
    static VxSize<double> ResolveResolution(bool described, double horizontal, double vertical);

private:
    std::unique_ptr<VxMovieDecoder> m_movie;
    VxSize<double> m_resolution;
    ImageModel m_model;
};
