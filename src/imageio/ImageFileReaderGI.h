#pragma once

// The reader of every still format without a reader of its own, over the platform's image
// readers: the picture is decoded whole and drawn into an offscreen world through the
// frame's matrix and clip, composited by its straight alpha or copied (overwrite flag).
// QtInit / QtClose start and stop the media framework: here, a check that the image and movie
// libraries are usable.

#include "imageio/ImageFileReader.h"

#include <memory>

class VxMatrix3x3;
class VxStillImporter;
struct VxGWorld;

// True while the media framework is started.
extern bool movieToolboxActive;
// 0 when started (or already running); NO_QUICK_TIME_ERR when the media libraries cannot be
// used.
int QtInit();
void QtClose();

// Turns a picture of width × height pixels clockwise by quarter turns (rows counted
// downwards) before what the matrix did so far; the turned picture starts at (0, 0).
void VxComposeQuarterTurns(VxMatrix3x3& matrix, int quarterTurns, long width, long height);
// A byte image over the world's port pixels (borrowed); null when the world has none.
VxImage* VxViewGWorld(VxGWorld* world);

class ImageFileReaderGI : public ImageFileReader
{
public:
    // A row of the picture may take at most this many bytes in its model.
    static constexpr int64_t kMaxRowBytes = 32767;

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
