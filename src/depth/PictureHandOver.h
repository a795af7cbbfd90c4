#pragma once

class VxImage;

// While one lives on a thread, a 2D-to-3D layer given this picture as its own on that thread
// may take the picture's pixels over rather than copy them, leaving it empty: for callers that
// drop the picture once the layer is made.
class PictureHandOver
{
public:
    explicit PictureHandOver(VxImage* picture);
    ~PictureHandOver();
    PictureHandOver(const PictureHandOver&) = delete;
    PictureHandOver& operator=(const PictureHandOver&) = delete;

    static bool IsOffered(const VxImage* picture);

private:
    VxImage* m_previous;
};
