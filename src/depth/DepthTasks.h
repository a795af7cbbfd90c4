#pragma once

// The two long edits of a 2D-to-3D layer's sub-layers, fine matting and inpainting, as jobs.
// The main thread fills a job with what it needs (read-only views and copies taken before the
// worker starts); the worker computes into the job's own buffers and touches nothing else, no
// GL, no undo stack, no observer. Only after the worker has ended does the main thread apply
// the results, so a cancel or an error leaves the layer and its document as they were.

#include "algorithms/InpaintPatchCut.h"
#include "algorithms/Tensor3d.h"
#include "depth/DepthTraversal.h"
#include "depth/HoleEdges.h"
#include "image/VxImage.h"
#include "image/VxPixelTypes.h"
#include "imageio/VxImageFilePtr.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>
#include <vector>

class ProgressUpdater;

// Called on the worker with the sub-layer's index just before its solve or its fill; tests
// and benchmarks use them to cancel or fail at a known point. Set them only while no task runs.
struct DepthTaskHooks
{
    static std::function<void(int)> ms_beforeSolve;
    static std::function<void(int)> ms_beforeFill;
};

// Multigrid level count and the solver's band size for a w x h sketch rectangle (both >= 1):
// the band is the rectangle rounded up to multiples of 2^levels.
struct MattingSolverSize
{
    int levels;
    long width;
    long height;
};
MattingSolverSize ComputeMattingSolverSize(long w, long h);

// The solver's guidance over a band of size whose top-left is rect's: the picture's colours
// scaled to 0..1, the margin past rect (the part of the band outside the picture) repeating
// its last column and row.
Tensor3dF MattingGuidance(const VxBaseImage<RgbPix<short>>& picture, const VxRect<long>& rect,
                          const MattingSolverSize& size);

// The alpha byte of a solver value: 0.1 and below is 0, 1.0 and above 255, rounded to nearest.
unsigned char MattingAlphaFromSolution(double v);

// The fill's block window for a texture of that many pixels.
int InpaintingWindow(long pixels);

struct FineMattingJob
{
    using ShortRgbImage = VxBaseImage<RgbPix<short>>;

    // Inputs. rect: the solver band's top-left and the part of it inside the picture.
    const ShortRgbImage* picture = nullptr;
    const VxImage* sketch = nullptr; // picture-sized, non-zero = to be decided
    VxRect<long> rect;
    MattingSolverSize size{1, 0, 0};
    std::vector<int> indices;                       // sub-layers to solve, in order
    std::vector<std::vector<unsigned char>> alphas; // their alphas over rect, row by row
    tstring rootTask;
    std::vector<tstring> subTasks;

    // Output: the new alphas over rect, one per entry of indices, complete only when Run
    // returned 1.
    std::vector<std::vector<unsigned char>> results;

    // 1 when every sub-layer was solved, 0 when cancelled; other errors are thrown.
    int Run();
};

struct InpaintingJob
{
    // Inputs, all taken on the main thread. alphas and textures are the sub-layers' live
    // images, only read; selection may be null.
    int mode = 0;
    int n = 0;
    std::vector<boost::shared_ptr<const VxImage>> alphas;
    std::vector<boost::shared_ptr<const VxImage>> textures; // one per sub-layer, null if unused
    // Where not empty, one per sub-layer (null if unused): the sub-layers' texture pointers,
    // not owned (a held reference would make an owned texture look shared), read into
    // textures by Run while it works out the visible shares rather than by the main thread
    // before the worker starts. A texture written out to its file is read back from there,
    // which at tens of megapixels takes as long as that pass.
    std::vector<VxSerialization::VxImageFilePtr*> textureFiles;
    // Where not empty, one per sub-layer: whether its result also carries the filled texture
    // whole (for a sub-layer whose texture is shared, which is given a texture of its own).
    std::vector<bool> wholeTextures;
    // Where not empty, one per sub-layer: whether its texture file holds the layer's picture,
    // which the layer also keeps in memory as picture (each sample of its 8-bit RGB widened,
    // nothing else done to it). Such a texture out in its file is read from picture, a row at
    // a time, rather than read back and decoded; its entry in textures stays null.
    std::vector<bool> pictureTextures;
    const VxBaseImage<RgbPix<short>>* picture = nullptr;
    DepthMapList depthMaps;
    boost::shared_ptr<const VxImage> selection;
    std::vector<int> work; // sub-layer indices in work-list order
    // Edge band (mode 0).
    std::vector<HoleEdgeDepths> depths;
    std::function<double(double)> depthToDisparity;
    long pictureWidth = 0;
    double resolution = 0;
    tstring mainTask, prep1Task, prep2Task, fillTask;

    // Output: per processed sub-layer, the XOR differences that turn its texture and its alpha
    // into the filled ones, each over the smallest rectangle holding every changed pixel (null
    // with an empty rectangle when nothing changed), and how the fill ended.
    struct Result
    {
        int index;
        VxRect<long> textureRect;
        std::unique_ptr<VxImage> textureDiff;
        VxRect<long> alphaRect;
        std::unique_ptr<VxImage> alphaDiff;
        // Where wholeTextures asked for it and the texture changed: the texture as filled,
        // its pixels equal to the texture's wherever the fill did not change them (its
        // border is not set).
        std::unique_ptr<VxImage> filledTexture;
        InpaintOutcome outcome;
    };
    std::vector<Result> results;

    // 1 when the work list was run to its end, 0 when the fill was cancelled. A cancel at the
    // other points throws USER_CANCELED_ERR; a texture of another colour space than grey, RGB
    // or CMYK throws UNSUPPORTED_FORMAT_ERR.
    int Run();

private:
    void CheckCancel(const ProgressUpdater& task) const;
};
