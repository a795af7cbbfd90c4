#pragma once

// The reader of JPEG files over libjpeg (the 6b interface). The header is read once when the
// reader is made: size, resolution (a resolution resource in APP13 wins over the JFIF
// density, else 72 pixels per inch) and colour model (an ICC profile joined from the APP2
// chunks when its colour space fits the decoded samples, else the decoded colour space).
// A render at scale 1 into the reader's model of an upright picture decodes the rows straight
// into the target; any other decodes the whole picture at full size and resamples it.
//
// libjpeg is C: nothing may unwind through its frames. Its fatal errors jump back (setjmp /
// longjmp) to the function that called it, which releases the decompressor; only then, back
// in C++ code, is the error raised as a VxException.

#include "imageio/ImageFileReader.h"

#include <cstdio>

#include <jpeglib.h>

class VxFile;

class ImageFileReaderJpeg : public ImageFileReader
{
public:
    ImageFileReaderJpeg(SeqReaderCreationOptions options, const FileLocation& file, int imageIndex);
    ~ImageFileReaderJpeg() override;

    VxSize<double> GetResolution() const override { return m_resolution; }
    ImageModel GetModel(int) const override { return m_model; }
    SeqReaderOutput* CreateCoverContext(SeqReaderOutput* target) override;
    bool RenderFrame(long frame, SeqReaderOutput* target, Transformation& transformation,
                     VxRect<long>& destination) override;
    bool WritesWholeImage(const Transformation& transformation,
                          const ImageModel& targetModel) const override;

    // Off: every render decodes into a picture of its own and resamples it, as a reference
    // for the direct path.
    void SetDirectRowsAllowed(bool allowed) { m_directRowsAllowed = allowed; }
    // The orientation the file records (1 to 8).
    int GetOrientation() const { return m_orientation; }

    // The library's error exit: jumps back to the call into the library that failed.
    static void ErrorFunction(jpeg_common_struct* cinfo);
    // The APP2 marker processor collecting the ICC profile chunks in file order.
    static boolean ReadICCProfile(jpeg_decompress_struct* cinfo);

private:
    VxSize<double> m_resolution;
    ImageModel m_model;
    // The picture as the file stores it, before its orientation is applied.
    long m_fileWidth = 0;
    long m_fileHeight = 0;
    int m_orientation = 1;
    bool m_directRowsAllowed = true;
};

// Installs a source that reads the open file in blocks of 4096 bytes.
void jpeg_fork_ref_src(j_decompress_ptr cinfo, VxFile* file);
// The APP13 marker processor: the resolution from a resolution resource (id 1005).
boolean get_interesting_app13(j_decompress_ptr cinfo);
