#include "depth/DepthTasks.h"

#include "algorithms/MattingMG.h"
#include "algorithms/Tensor3d.h"
#include "algorithms/WorkerPool.h"
#include "depth/DepthFunctors.h"
#include "foundation/ProgressUpdater.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "foundation/VxMutex.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>

std::function<void(int)> DepthTaskHooks::ms_beforeSolve;
std::function<void(int)> DepthTaskHooks::ms_beforeFill;

MattingSolverSize ComputeMattingSolverSize(long w, long h)
{
    if (w < 1 || h < 1)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    int levels = static_cast<int>(
                     std::floor(std::log(static_cast<double>(std::min(w, h))) / std::log(2.0))) -
                 2;
    levels = std::max(levels, 1);
    const double s = std::ldexp(1.0, levels);
    const long width = static_cast<long>(std::ceil(static_cast<double>(w) / s)) << levels;
    const long height = static_cast<long>(std::ceil(static_cast<double>(h) / s)) << levels;
    return {levels, width, height};
}

unsigned char MattingAlphaFromSolution(double v)
{
    // NaN falls to the transparent end rather than into an undefined conversion.
    if (!(v >= MG::SCRIBBLE_0))
        v = MG::SCRIBBLE_0;
    if (v > MG::SCRIBBLE_1)
        v = MG::SCRIBBLE_1;
    const double t = (v - MG::SCRIBBLE_0) * (255.0 / (MG::SCRIBBLE_1 - MG::SCRIBBLE_0));
    return static_cast<unsigned char>(std::min(255.0, std::floor(t + 0.5)));
}

int InpaintingWindow(long pixels)
{
    return pixels > 250000 ? 50 : 30;
}

// ---------------------------------------------------------------------------------------
// Fine matting

namespace {

// Runs rows(top, bottom) over bands that together cover rows 0 to height - 1, on the shared
// workers when the process may use more than one core.
template <typename F>
void ForRowBands(int32_t height, F&& rows)
{
    const int threads = UsableCores();
    const int bands = threads > 1 ? std::min(height, threads * 4) : 1;
    auto item = [&](int b) {
        rows(static_cast<int32_t>(int64_t(height) * b / bands),
             static_cast<int32_t>(int64_t(height) * (b + 1) / bands));
    };
    RunShared(threads, bands, item);
}

} // namespace

Tensor3dF MattingGuidance(const VxBaseImage<RgbPix<short>>& picture, const VxRect<long>& rect,
                          const MattingSolverSize& size)
{
    const long left = rect.left, top = rect.top;
    const long cw = rect.right - left, ch = rect.bottom - top;
    const long W = size.width;
    Tensor3dF guidance;
    guidance.set(static_cast<int>(W), static_cast<int>(size.height), 3);
    // Row by row through plain pointers, one plane after the other: the band's pixels, then
    // the last column repeated out to the solver's width (the last row likewise below).
    // The tensor's pages are first touched here, which costs about as much as the
    // conversion: bands of rows go to the shared workers.
    const int64_t plane = guidance.planeSize();
    ForRowBands(static_cast<int32_t>(size.height), [&](int32_t from, int32_t to) {
        for (long y = from; y < to; ++y) {
            const RgbPix<short>* row =
                picture.GetRow(static_cast<int32_t>(top + std::min(y, ch - 1))) + left;
            float* r = guidance.data() + y * W;
            float* g = r + plane;
            float* b = g + plane;
            for (long x = 0; x < cw; ++x)
                r[x] = static_cast<float>(row[x].r) / 255.0f;
            for (long x = 0; x < cw; ++x)
                g[x] = static_cast<float>(row[x].g) / 255.0f;
            for (long x = 0; x < cw; ++x)
                b[x] = static_cast<float>(row[x].b) / 255.0f;
            std::fill(r + cw, r + W, r[cw - 1]);
            std::fill(g + cw, g + W, g[cw - 1]);
            std::fill(b + cw, b + W, b[cw - 1]);
        }
    });
    return guidance;
}

int FineMattingJob::Run()
{
    results.clear();
    const long left = rect.left, top = rect.top;
    const long cw = rect.right - left, ch = rect.bottom - top;
    const long W = size.width, H = size.height;
    if (cw < 1 || ch < 1 || W < cw || H < ch || !picture || !sketch ||
        alphas.size() != indices.size() || subTasks.size() != indices.size())
        throw ErrorException(VX_LOC, LOGICAL_ERROR);

    Tensor3dF guidance = MattingGuidance(*picture, rect, size);
    MG solver;
    solver.set(static_cast<int>(W), static_cast<int>(H), 1, size.levels, 3);
    solver.setG(guidance);
    solver.m_numLevels = size.levels;

    ProgressUpdater root;
    root.SetMessage(L"Fine Matting...");
    const int n = static_cast<int>(indices.size());
    // With no sub-layer to share the bar, the root's own step is the whole of it, so the run
    // still ends at 100 %.
    root.Start(rootTask, n == 0 ? 100.0 : 0.0, false, true);
    // Equal shares in floating point: a share taken in integers is 0 from 101 sub-layers on,
    // and the bar would then stand still at 0 for the whole run.
    for (int k = 0; k < n; ++k)
        root.AddSubTask(subTasks[static_cast<size_t>(k)], 100.0 / n);

    // A known pixel's label from its alpha, one entry per alpha value.
    double known[256];
    for (int a = 0; a < 256; ++a)
        known[a] = MG::SCRIBBLE_0 + a / 255.0 * (MG::SCRIBBLE_1 - MG::SCRIBBLE_0);
    std::vector<std::vector<unsigned char>> out;
    out.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const std::vector<unsigned char>& alpha = alphas[static_cast<size_t>(k)];
        if (alpha.size() != static_cast<size_t>(cw * ch))
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        ProgressUpdater task;
        task.Start(subTasks[static_cast<size_t>(k)], 100, true, true);
        solver.setProgressTask(&task);
        // The labels are read from the sketch and the alpha where the solver asks for them,
        // and the solution goes straight into the new alpha: no band of doubles is kept for
        // either. Brushed pixels are unknown (0); the margin cells past the picture read 0
        // too, which the solver ignores.
        const auto label = [&](int x, int y) -> double {
            if (x >= cw || y >= ch)
                return 0.0;
            const unsigned char* s = sketch->GetRow(static_cast<int32_t>(top + y)) + left;
            return s[x] != 0 ? 0.0 : known[alpha[static_cast<size_t>(x + y * cw)]];
        };
        std::vector<unsigned char> result(static_cast<size_t>(cw * ch));
        const auto store = [&](int x, int y, double v) {
            if (x < cw && y < ch)
                result[static_cast<size_t>(x + y * cw)] = MattingAlphaFromSolution(v);
        };
        try {
            if (DepthTaskHooks::ms_beforeSolve)
                DepthTaskHooks::ms_beforeSolve(indices[static_cast<size_t>(k)]);
            getVolColorBy(label, store, solver, 5, 1);
        } catch (ErrorException& e) {
            solver.setProgressTask(nullptr);
            if (e.GetMessageId() != USER_CANCELED_ERR)
                throw;
            task.End();
            root.End();
            return 0;
        }
        solver.setProgressTask(nullptr);
        out.push_back(std::move(result));
        task.End();
    }
    root.UpdateProgress(100, true);
    root.End();
    results = std::move(out);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Inpainting

namespace {

// The buffer of image's rows top to bottom - 1 with their border columns, and with the border
// rows above the picture when top is 0 and below it when bottom is its height: bands that
// cover the picture's rows cover the whole buffer once.
struct BufferBand
{
    unsigned char* start;
    size_t bytes;
};

BufferBand BufferRows(const VxImage& image, int32_t top, int32_t bottom)
{
    const int32_t border = image.GetBorder();
    const int32_t from = top == 0 ? -border : top;
    const int32_t to = bottom == image.GetHeight() ? bottom + border : bottom;
    return {image.GetRow(from) - image.GetModel().GetWidthInBytes(border),
            static_cast<size_t>(to - from) * static_cast<size_t>(image.GetStride())};
}

// An image laid out as like is (size, model, border, stride), its pixels not yet set.
std::shared_ptr<VxImage> LaidOutLike(const VxImage& like)
{
    return std::make_shared<VxImage>(like.GetSize(), like.GetStride(), like.GetModel(),
                                      like.GetBorder());
}


// The bounding rectangle of the pixels added, right and bottom exclusive.
struct Extent
{
    VxRect<long> rect{0, 0, 0, 0};
    bool Empty() const { return rect.right <= rect.left; }
    void Add(long x, long y)
    {
        if (Empty()) {
            rect = VxRect<long>(x, y, x + 1, y + 1);
            return;
        }
        rect.left = std::min(rect.left, x);
        rect.right = std::max(rect.right, x + 1);
        rect.top = std::min(rect.top, y);
        rect.bottom = std::max(rect.bottom, y + 1);
    }
    void Add(const Extent& other)
    {
        if (other.Empty())
            return;
        Add(other.rect.left, other.rect.top);
        Add(other.rect.right - 1, other.rect.bottom - 1);
    }
};

template <typename T>
InpaintOutcome Fill(ProgressUpdater& task, VxImage& picture, VxImage& source, VxImage& target,
                    int window, float kmeans)
{
    InpaintPatchCut<T> fill(&task);
    // The result does not depend on the thread count.
    fill.SetSearchThreads(0);
    return fill.FillHole(picture, source, target, window, 0, 3, kmeans, 800.0f);
}

// Row y of the 8-bit RGB picture whose samples, widened, picture holds, into to.
void PictureRow(const VxBaseImage<RgbPix<short>>& picture, int32_t y, unsigned char* to)
{
    const RgbPix<short>* from = picture.GetInnerRow(y);
    for (int32_t x = 0; x < picture.GetWidth(); ++x) {
        to[3 * x] = static_cast<unsigned char>(from[x].r);
        to[3 * x + 1] = static_cast<unsigned char>(from[x].g);
        to[3 * x + 2] = static_cast<unsigned char>(from[x].b);
    }
}

} // namespace

void InpaintingJob::CheckCancel(const ProgressUpdater& task) const
{
    if (task.IsCanceled())
        throw ErrorException(L"Inpainting", USER_CANCELED_ERR);
}

int InpaintingJob::Run()
{
    results.clear();
    if (n < 1 || alphas.size() != static_cast<size_t>(n) ||
        textures.size() != static_cast<size_t>(n) || depthMaps.size() != static_cast<size_t>(n))
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    for (const auto& alpha : alphas)
        if (!alpha || alpha->GetSize() != alphas[0]->GetSize() ||
            alpha->GetSamplesPerPixel() != 1 ||
            (selection && selection->GetSize() != alpha->GetSize()))
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
    if ((!textureFiles.empty() && textureFiles.size() != static_cast<size_t>(n)) ||
        (!wholeTextures.empty() && wholeTextures.size() != static_cast<size_t>(n)) ||
        (!pictureTextures.empty() &&
         (pictureTextures.size() != static_cast<size_t>(n) || !picture ||
          picture->GetWidth() != alphas[0]->GetWidth() ||
          picture->GetHeight() != alphas[0]->GetHeight())))
        throw ErrorException(VX_LOC, LOGICAL_ERROR);

    // The textures are read on a thread of their own beside the first pass; the future's end
    // waits for it on every way out of this function. The picture, when it is out in its file,
    // is read from the copy in memory, a row at a time where it is needed, rather than from
    // the file: reading and decoding the file takes as long as the pass, on a core the pass
    // wants too, and a whole copy of it would be as large as the file's pixels.
    std::vector<char> fromPicture(static_cast<size_t>(n), 0);
    std::future<void> texturesRead;
    if (!textureFiles.empty())
        texturesRead = std::async(std::launch::async, [this, &fromPicture] {
            for (size_t i = 0; i < textureFiles.size(); ++i) {
                VxSerialization::VxImageFilePtr* file = textureFiles[i];
                if (!file)
                    continue;
                if (!pictureTextures.empty() && pictureTextures[i]) {
                    bool inMemory = false;
                    {
                        VxMutexLocker lock(*file->m_mutex);
                        inMemory = file->IsInMemory();
                    }
                    if (!inMemory) {
                        fromPicture[i] = 1;
                        continue;
                    }
                }
                textures[i] = file->GetConstRef();
            }
        });

    ProgressUpdater root;
    root.SetMessage(L"Preparing...");
    root.Start(mainTask, 0, false, true);
    root.AddSubTask(prep1Task, 10);
    root.AddSubTask(fillTask, 80);
    root.AddSubTask(prep2Task, 10);

    // Visible share and cover of every sub-layer to fill, from the depth cells. The pass only
    // reads the alphas, so it reads the live ones; the shares and covers start as copies.
    // Those of the other sub-layers are not kept (null): they are read by nothing.
    std::vector<std::shared_ptr<VxImage>> liveAlphas, visible(static_cast<size_t>(n)),
        cover(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const VxImage* alpha = alphas[static_cast<size_t>(i)].get();
        liveAlphas.push_back(std::shared_ptr<VxImage>(std::shared_ptr<void>(),
                                                      const_cast<VxImage*>(alpha)));
    }
    for (const int i : work) {
        if (i < 0 || i >= n)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        const auto ui = static_cast<size_t>(i);
        if (!visible[ui]) {
            visible[ui] = LaidOutLike(*alphas[ui]);
            cover[ui] = LaidOutLike(*alphas[ui]);
        }
    }
    const VxSize<long> pictureSize = alphas[0]->GetSize();
    const VxRect<long> whole(0, 0, pictureSize.width, pictureSize.height);
    const int32_t w = static_cast<int32_t>(pictureSize.width);
    const int32_t h = static_cast<int32_t>(pictureSize.height);
    {
        ProgressUpdater prep1;
        prep1.Start(prep1Task, 100, true, true);
        prep1.UpdateProgress(0, true);
        const VxPoint<double> scale(
            static_cast<double>(pictureSize.width) / depthMaps[0]->GetWidth(),
            static_cast<double>(pictureSize.height) / depthMaps[0]->GetHeight());
        // In bands of rows, each copied and then traversed over the cells that reach it: a
        // pixel ends with what the last cell over it wrote, as in one pass over the picture.
        std::atomic<int32_t> rowsDone{0};
        ForRowBands(h, [&](int32_t top, int32_t bottom) {
            CheckCancel(prep1);
            for (int i = 0; i < n; ++i) {
                if (!visible[static_cast<size_t>(i)])
                    continue;
                const BufferBand from = BufferRows(*alphas[static_cast<size_t>(i)], top, bottom);
                for (const auto* to : {&visible, &cover})
                    std::memcpy(BufferRows(*(*to)[static_cast<size_t>(i)], top, bottom).start,
                                from.start, from.bytes);
            }
            InpaintingDepthTraversalFunctor functor(n, liveAlphas, cover, visible);
            TraverseDepthMaps(depthMaps, n, scale, VxRect<long>(0, top, w, bottom), functor,
                              nullptr, false);
            rowsDone += bottom - top;
            prep1.UpdateProgress(100.0 * rowsDone.load() / h, true);
        });
    }

    if (texturesRead.valid())
        texturesRead.get();

    ProgressUpdater fillProgress;
    fillProgress.Start(fillTask, 100, true, true);
    ProgressUpdater prep2;
    prep2.Start(prep2Task, 100, true, true);

    std::vector<std::shared_ptr<const VxImage>> bandAlphas(liveAlphas.begin(), liveAlphas.end());
    for (const int i : work) {
        const auto ui = static_cast<size_t>(i);
        const VxImage& alpha = *alphas[ui];
        const VxImage& cov = *cover[ui];

        // Source: pixels the fill may copy from; target: pixels to fill, 0 in its border.
        std::shared_ptr<VxImage> source;
        auto target = std::make_unique<VxImage>(alpha.GetSize(), ImageModel::ms_GRAY, 4);
        std::atomic<bool> anyTarget{false};
        // Sets row y of the target from targetRow(y, row), which tells whether it holds a pixel
        // to fill.
        auto makeTarget = [&](auto&& targetRow) {
            ForRowBands(h, [&](int32_t top, int32_t bottom) {
                const BufferBand band = BufferRows(*target, top, bottom);
                std::memset(band.start, 0, band.bytes);
                bool any = false;
                for (int32_t y = top; y < bottom; ++y)
                    any |= targetRow(y, target->GetRow(y));
                if (any)
                    anyTarget = true;
            });
        };
        if (mode == 0) {
            root.SetMessage(L"Filling Edges...");
            source = std::make_shared<VxImage>(alpha, whole, ImageModel::ms_GRAY, 4);
            const std::shared_ptr<VxImage> band =
                GetHoleEdges(depths, bandAlphas, i, depthToDisparity, pictureWidth, resolution);
            makeTarget([&](int32_t y, unsigned char* t) {
                const unsigned char* c = cov.GetRow(y);
                const unsigned char* b = band->GetRow(y);
                bool any = false;
                for (int32_t x = 0; x < w; ++x) {
                    t[x] = c[x] >= 128 ? b[x] : static_cast<unsigned char>(0);
                    any |= t[x] >= 128;
                }
                return any;
            });
        } else {
            // Modes 1 to 3 fill the hidden parts. The visible share is the source itself:
            // nothing else reads it.
            root.SetMessage(L"Filling Holes...");
            source = visible[ui];
            makeTarget([&](int32_t y, unsigned char* t) {
                const unsigned char* sel = selection ? selection->GetRow(y) : nullptr;
                const unsigned char* c = cov.GetRow(y);
                const unsigned char* v = source->GetRow(y);
                bool any = false;
                for (int32_t x = 0; x < w; ++x) {
                    t[x] = sel ? sel[x]
                               : (c[x] == 0 ? static_cast<unsigned char>(0)
                                            : static_cast<unsigned char>(255 - v[x]));
                    any |= t[x] >= 128;
                }
                return any;
            });
        }
        if (!anyTarget)
            continue;

        // The texture, or the picture where it stands for a texture out in its file.
        const bool picturePixels = fromPicture[ui] != 0;
        const VxImage* texture = picturePixels ? nullptr : textures[ui].get();
        if (picturePixels ? !picture : (!texture || texture->GetSize() != pictureSize))
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        const ImageModel model = picturePixels ? ImageModel::ms_RGB : texture->GetModel();
        if (model.HasAlpha() || (model.GetColorSpace() != ImageModel::kGray &&
                                 model.GetColorSpace() != ImageModel::kRGB &&
                                 model.GetColorSpace() != ImageModel::kCMYK))
            throw PictureFormatError(L"Inpainting", model,
                                     picturePixels ? 8 : texture->GetBitsPerSample());
        const int c = picturePixels ? 3 : texture->GetSamplesPerPixel();
        // The texture's row y: its own, or the picture's made 8-bit in row, one row long.
        auto textureRow = [&](int32_t y, std::vector<unsigned char>& row) -> const unsigned char* {
            if (!picturePixels)
                return texture->GetRow(y);
            PictureRow(*picture, y, row.data());
            return row.data();
        };
        const size_t rowBytes = static_cast<size_t>(model.GetWidthInBytes(w));

        const int window = InpaintingWindow(w * h);
        // The picture to fill starts as a copy of the texture (its border is not read).
        auto filledImage = std::make_unique<VxImage>(pictureSize, model, 4);
        VxImage& filled = *filledImage;
        ForRowBands(h, [&](int32_t top, int32_t bottom) {
            for (int32_t y = top; y < bottom; ++y) {
                if (picturePixels)
                    PictureRow(*picture, y, filled.GetRow(y));
                else
                    std::memcpy(filled.GetRow(y), texture->GetRow(y), rowBytes);
            }
        });
        InpaintOutcome outcome;
        try {
            if (DepthTaskHooks::ms_beforeFill)
                DepthTaskHooks::ms_beforeFill(i);
            switch (model.GetColorSpace()) {
            case ImageModel::kGray:
                outcome = Fill<VxBaseImage<IntensityPix<float>>>(fillProgress, filled, *source,
                                                                 *target, window, 0.0f);
                break;
            case ImageModel::kRGB:
                outcome = Fill<VxBaseImage<RgbPix<float>>>(fillProgress, filled, *source, *target,
                                                           window, 0.6f);
                break;
            default:
                outcome = Fill<VxBaseImage<CmykPix<float>>>(fillProgress, filled, *source,
                                                            *target, window, 0.0f);
                break;
            }
        } catch (ErrorException& e) {
            if (e.GetMessageId() != USER_CANCELED_ERR)
                throw;
            results.clear();
            return 0;
        }
        std::cerr << "Finished inpainting." << std::endl;
        root.SetMessage(L"Finishing");
        prep2.SetMessage(L"Keeping Alpha...");
        CheckCancel(prep2);

        // Differences: the target as the fill left it is the new alpha, inside the pixel
        // selection where there is one. Each is kept over the rectangle where it is not 0.
        prep2.SetMessage(L"Calculating diffs");
        auto alphaByte = [&](const unsigned char* a1, const unsigned char* g,
                             const unsigned char* sel, int32_t x) {
            const auto d = static_cast<unsigned char>(a1[x] ^ g[x]);
            return sel ? static_cast<unsigned char>(d & sel[x]) : d;
        };
        Extent alphaExtent, textureExtent;
        std::mutex extentLock;
        ForRowBands(h, [&](int32_t top, int32_t bottom) {
            Extent alphaBand, textureBand;
            std::vector<unsigned char> row(picturePixels ? rowBytes : 0);
            for (int32_t y = top; y < bottom; ++y) {
                const unsigned char* a1 = alpha.GetRow(y);
                const unsigned char* g = target->GetRow(y);
                const unsigned char* sel = selection ? selection->GetRow(y) : nullptr;
                for (int32_t x = 0; x < w; ++x)
                    if (alphaByte(a1, g, sel, x) != 0)
                        alphaBand.Add(x, y);
                const unsigned char* t1 = textureRow(y, row);
                const unsigned char* t2 = filled.GetRow(y);
                if (std::memcmp(t1, t2, static_cast<size_t>(w) * c) == 0)
                    continue;
                for (int32_t x = 0; x < w; ++x)
                    if (std::memcmp(t1 + x * c, t2 + x * c, static_cast<size_t>(c)) != 0)
                        textureBand.Add(x, y);
            }
            std::lock_guard<std::mutex> guard(extentLock);
            alphaExtent.Add(alphaBand);
            textureExtent.Add(textureBand);
        });
        prep2.UpdateProgress(30.0, true);
        Result result{i, textureExtent.rect, nullptr, alphaExtent.rect, nullptr, nullptr, outcome};
        if (!textureExtent.Empty()) {
            const VxRect<long>& r = textureExtent.rect;
            result.textureDiff = std::make_unique<VxImage>(
                VxSize<long>(r.right - r.left, r.bottom - r.top), model, 4);
            const auto bytes = static_cast<size_t>(r.right - r.left) * static_cast<size_t>(c);
            ForRowBands(static_cast<int32_t>(r.bottom - r.top), [&](int32_t top, int32_t bottom) {
                std::vector<unsigned char> row(picturePixels ? rowBytes : 0);
                for (int32_t y = top; y < bottom; ++y) {
                    const auto yi = static_cast<int32_t>(r.top + y);
                    const unsigned char* t1 = textureRow(yi, row) + r.left * c;
                    const unsigned char* t2 = filled.GetRow(yi) + r.left * c;
                    unsigned char* diff = result.textureDiff->GetRow(y);
                    for (size_t k = 0; k < bytes; ++k)
                        diff[k] = static_cast<unsigned char>(t1[k] ^ t2[k]);
                }
            });
        }
        if (!alphaExtent.Empty()) {
            const VxRect<long>& r = alphaExtent.rect;
            result.alphaDiff = std::make_unique<VxImage>(
                VxSize<long>(r.right - r.left, r.bottom - r.top), ImageModel::ms_GRAY, 4);
            ForRowBands(static_cast<int32_t>(r.bottom - r.top), [&](int32_t top, int32_t bottom) {
                for (int32_t y = top; y < bottom; ++y) {
                    const auto yi = static_cast<int32_t>(r.top + y);
                    const unsigned char* sel = selection ? selection->GetRow(yi) : nullptr;
                    unsigned char* diff = result.alphaDiff->GetRow(y);
                    for (long x = r.left; x < r.right; ++x)
                        diff[x - r.left] = alphaByte(alpha.GetRow(yi), target->GetRow(yi), sel,
                                                     static_cast<int32_t>(x));
                }
            });
        }
        CheckCancel(prep2);
        if (!wholeTextures.empty() && wholeTextures[ui] && result.textureDiff)
            result.filledTexture = std::move(filledImage);
        results.push_back(std::move(result));
    }
    fillProgress.End();
    prep2.End();
    root.End();
    return 1;
}
