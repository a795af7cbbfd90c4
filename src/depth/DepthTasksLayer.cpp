// The 2D-to-3D layer's side of its worker tasks: what the main thread gathers before the worker
// starts and what it applies after the worker has ended.

#include "depth/DepthTasks.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/LenticularImage.h"
#include "foundation/Observer.h"
#include "foundation/ProgressDisplay.h"
#include "foundation/UIServices.h"
#include "foundation/VxMessageIds.h"
#include "foundation/VxThread.h"
#include "imageio/VxImageFilePtr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace {

using TaskMethod = int32_t (GraphicalObject2DTo3D::*)(VxThread*, void*);

// Seconds a fill's differences stay in memory after their last use before they are written
// out: they are applied as the step closes, and an undo or redo soon after must not read them
// back from disk.
constexpr int kKeepRecordInMemory = 60;

// Runs method on a worker while the progress display serves the main thread. A cancel gives
// 0; any other error the worker stored is thrown here, on the caller's thread.
int32_t RunTask(GraphicalObject2DTo3D* layer, TaskMethod method, void* job)
{
    // The clean-up tells the display at once that the task is over: its wait would otherwise
    // notice only at its next look.
    FunctorVxThread thread(new ThreadEntryMethodFunctor<GraphicalObject2DTo3D>(layer, method), job,
                           new ThreadCleanUpStaticFunctor(
                               [](VxThread*, bool) { ProgressDisplay::NotifyTaskEnding(); }),
                           false);
    thread.Start();
    ProgressDisplay::RunModal(thread);
    const int32_t result = thread.WaitForEnd();
    if (const VxException* error = thread.GetException();
        error && error->GetMessageId() != USER_CANCELED_ERR)
        throw VxException(*error);
    return thread.HasEnded() ? result : 0;
}

// The layer's labels over the rectangle in which a fill changed alphas: worked out there at
// the first Do, then kept as the exclusive-or of before and after, so that undo and redo touch
// that rectangle alone.
class ChangeLabelsAction : public Action
{
public:
    ChangeLabelsAction(Observable* observable, GraphicalObject2DTo3D* layer,
                       const VxRect<long>& rect)
        : Action(tstring(), tstring()), m_observable(observable), m_layer(layer), m_rect(rect)
    {}

    void Do() override
    {
        if (m_done) {
            Flip();
        } else {
            const LabelImage before = Crop();
            m_layer->UpdateMultiLabelImage(&m_rect);
            LabelImage difference = Crop();
            for (int32_t y = 0; y < difference.GetHeight(); ++y) {
                auto* d = difference.GetRow(y);
                const auto* b = before.GetRow(y);
                for (int32_t x = 0; x < difference.GetWidth(); ++x)
                    d[x].v = static_cast<unsigned char>(d[x].v ^ b[x].v);
            }
            m_difference.SetImageInfo(&difference, FileLocation(), 0, 0, VxSize<double>(72, 72),
                                      -1, kKeepRecordInMemory);
            m_done = true;
        }
        Notify();
    }
    void Undo() override
    {
        Flip();
        Notify();
    }

private:
    // LOGICAL_ERROR, labels untouched, when the rectangle is not inside the label image.
    void Check() const
    {
        const LabelImage& labels = m_layer->GetMultiLabelImage();
        if (m_rect.left < 0 || m_rect.top < 0 || m_rect.right > labels.GetWidth() ||
            m_rect.bottom > labels.GetHeight() || m_rect.right < m_rect.left ||
            m_rect.bottom < m_rect.top)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
    }
    LabelImage Crop() const
    {
        Check();
        return LabelsOver(m_layer->GetMultiLabelImage(), m_rect);
    }
    void Flip()
    {
        Check();
        const boost::shared_ptr<const LabelImage> difference = m_difference.GetConstRef();
        LabelImage& labels = m_layer->GetMultiLabelImage();
        if (!difference || difference->GetWidth() != m_rect.right - m_rect.left ||
            difference->GetHeight() != m_rect.bottom - m_rect.top)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        for (int32_t y = 0; y < difference->GetHeight(); ++y) {
            auto* row = labels.GetRow(static_cast<int32_t>(m_rect.top) + y) + m_rect.left;
            const auto* d = difference->GetRow(y);
            for (int32_t x = 0; x < difference->GetWidth(); ++x)
                row[x].v = static_cast<unsigned char>(row[x].v ^ d[x].v);
        }
    }
    void Notify()
    {
        if (!m_observable)
            return;
        UpdateHint hint(this, m_layer, nullptr, UpdateHint::kLabelImageSubType,
                        UpdateHint::kChanged);
        m_observable->UpdateAllObservers(&hint);
    }

    Observable* m_observable;
    GraphicalObject2DTo3D* m_layer;
    VxRect<long> m_rect;
    VxSerialization::VxBaseImageFilePtr<LabelImage> m_difference;
    bool m_done = false;
};

double DocumentZ(const GraphicalObject* object, double x, double y, double z)
{
    const VxMatrix4x4 m = GraphicalObject::GetMatrixBetweenLevels(nullptr, object, 0);
    return m.Get(2, 0) * x + m.Get(2, 1) * y + m.Get(2, 2) * z + m.Get(2, 3);
}

} // namespace

int32_t GraphicalObject2DTo3D::DoMattingTaskFunc(VxThread*, void* job)
{
    return static_cast<FineMattingJob*>(job)->Run();
}

int32_t GraphicalObject2DTo3D::DoInpaintingTaskFunc(VxThread*, void* job)
{
    return static_cast<InpaintingJob*>(job)->Run();
}

VxRect<long> GraphicalObject2DTo3D::GetMattingRect(MattingSolverSize* solverSize) const
{
    const long pw = m_origPixelSize.width, ph = m_origPixelSize.height;
    VxMatrix3x3 inverse = m_imageMatrix;
    if (!inverse.Inverse())
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    double x0 = m_sketchRect.left, y0 = m_sketchRect.top;
    double x1 = m_sketchRect.right, y1 = m_sketchRect.bottom;
    inverse.Apply(x0, y0);
    inverse.Apply(x1, y1);
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    // A rectangle reaching outside the picture would index past the sub-layers' pixels.
    const double left = std::max(std::floor(x0), 0.0), top = std::max(std::floor(y0), 0.0);
    const double right = std::min(std::ceil(x1), static_cast<double>(pw));
    const double bottom = std::min(std::ceil(y1), static_cast<double>(ph));
    if (!(right - left >= 1 && bottom - top >= 1))
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const MattingSolverSize size =
        ComputeMattingSolverSize(static_cast<long>(right - left), static_cast<long>(bottom - top));
    if (solverSize)
        *solverSize = size;
    const auto l = static_cast<long>(left), t = static_cast<long>(top);
    return VxRect<long>(l, t, std::min(pw, l + size.width), std::min(ph, t + size.height));
}

bool GraphicalObject2DTo3D::DoMatting(const VxImage* sketch)
{
    if (!sketch || sketch->GetSize() != m_origPixelSize || sketch->GetSamplesPerPixel() != 1)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    FineMattingJob job;
    job.picture = &m_pyramid.GetLevel(0);
    job.sketch = sketch;
    job.rect = GetMattingRect(&job.size);
    if (job.picture->GetWidth() < job.rect.right || job.picture->GetHeight() < job.rect.bottom)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const int n = GetNumberOfGraphicalObjects();
    for (int i = 0; i < n; ++i) {
        DepthObject* object = GetDepthObject(i);
        if (!object)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        if (object->GetLock())
            continue;
        boost::shared_ptr<const VxImage> alpha = object->GetAlpha().GetConstRef();
        if (!alpha || alpha->GetSize() != m_origPixelSize)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        std::vector<unsigned char> crop;
        crop.reserve(static_cast<size_t>((job.rect.right - job.rect.left) *
                                         (job.rect.bottom - job.rect.top)));
        for (long y = job.rect.top; y < job.rect.bottom; ++y) {
            const unsigned char* row = alpha->GetRow(static_cast<int32_t>(y));
            crop.insert(crop.end(), row + job.rect.left, row + job.rect.right);
        }
        job.indices.push_back(i);
        job.alphas.push_back(std::move(crop));
        job.subTasks.push_back(GetUniqueTaskId(L"SmkTask", i));
    }
    job.rootTask = GetUniqueTaskId(L"SeperateFineTask", -1);

    if (RunTask(this, &GraphicalObject2DTo3D::DoMattingTaskFunc, &job) == 0 ||
        job.results.size() != job.indices.size())
        return false;

    // The band is mostly pixels the solve left as they were (inside a brushed outline, for
    // one): only blocks of kBlock x kBlock pixels that changed are uploaded again, those next
    // to each other along a strip of rows together.
    constexpr long kBlock = 64;
    const long cw = job.rect.right - job.rect.left;
    const long blocks = (cw + kBlock - 1) / kBlock;
    std::vector<char> changed(static_cast<size_t>(blocks));
    for (size_t k = 0; k < job.indices.size(); ++k) {
        DepthObject* object = GetDepthObject(job.indices[k]);
        std::vector<VxRect<long>> parts;
        {
            boost::shared_ptr<VxImage> alpha = object->GetAlpha().GetRef();
            const std::vector<unsigned char>& result = job.results[k];
            for (long top = job.rect.top; top < job.rect.bottom; top += kBlock) {
                const long bottom = std::min(top + kBlock, job.rect.bottom);
                std::fill(changed.begin(), changed.end(), 0);
                for (long y = top; y < bottom; ++y) {
                    const unsigned char* from = result.data() + (y - job.rect.top) * cw;
                    unsigned char* to = alpha->GetRow(static_cast<int32_t>(y)) + job.rect.left;
                    for (long b = 0; b < blocks; ++b) {
                        const long x = b * kBlock, n = std::min(kBlock, cw - x);
                        if (std::memcmp(from + x, to + x, static_cast<size_t>(n)) != 0) {
                            changed[static_cast<size_t>(b)] = 1;
                            std::memcpy(to + x, from + x, static_cast<size_t>(n));
                        }
                    }
                }
                for (long b = 0; b < blocks;) {
                    if (!changed[static_cast<size_t>(b)]) {
                        ++b;
                        continue;
                    }
                    const long first = b;
                    while (b < blocks && changed[static_cast<size_t>(b)])
                        ++b;
                    parts.emplace_back(job.rect.left + first * kBlock, top,
                                       std::min(job.rect.left + b * kBlock, job.rect.right),
                                       bottom);
                }
            }
        }
        object->AlphaUpdated(job.rect, parts);
    }
    return true;
}

std::shared_ptr<VxImage> GraphicalObject2DTo3D::GetHoleEdges(int index)
{
    LenticularImage* doc = GetLenticularImage();
    const int n = GetNumberOfGraphicalObjects();
    std::vector<HoleEdgeDepths> depths;
    std::vector<std::shared_ptr<const VxImage>> alphas;
    for (int i = 0; i < n; ++i) {
        DepthObject* object = GetDepthObject(i);
        if (!object)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        const VxCube<double> cube = object->GetRelativeCubeInSelfCoordinates(0);
        const VxCube<double> bounds = object->GetRelativeBoundingCube(0);
        depths.push_back({DocumentZ(object, cube.right, cube.bottom, cube.front),
                          DocumentZ(object, bounds.left, bounds.top, bounds.back)});
        boost::shared_ptr<const VxImage> alpha = object->GetAlpha().GetConstRef();
        alphas.push_back(std::shared_ptr<const VxImage>(alpha.get(), [alpha](const VxImage*) {}));
    }
    const double width = static_cast<double>(m_origPixelSize.width);
    return ::GetHoleEdges(
        depths, alphas, index, [doc](double z) { return doc->DepthToDisparity(z); },
        m_origPixelSize.width, width / (width / GetImageResolution().width));
}

void GraphicalObject2DTo3D::DoInpainting(int mode)
{
    if (mode < 0 || mode > 3)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    LenticularImage* doc = GetLenticularImage();
    const int n = GetNumberOfGraphicalObjects();
    if (n < 1)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);

    InpaintingJob job;
    job.mode = mode;
    job.n = n;
    job.textures.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        DepthObject* object = GetDepthObject(i);
        if (!object)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        job.alphas.push_back(object->GetAlpha().GetConstRef());
    }
    job.depthMaps = CollectDepthMaps();
    if (mode >= 2) {
        for (int i = 0; i < n; ++i)
            job.work.push_back(i);
    } else if (VxCubeSelection* selection = GetSelection()) {
        for (int k = 0; k < selection->GetNumberOfGraphicalObjects(); ++k) {
            const int i = GetGraphicalObjectIndex(selection->GetGraphicalObject(k));
            if (i >= 0)
                job.work.push_back(i);
        }
    }
    // The worker reads the textures (a shared one is often out in its file by now) while it
    // works out the visible shares. A sub-layer that shares its texture is given one of its
    // own made from the filled one, which the worker hands back whole.
    // The picture, which the layer keeps in memory too, is made from that copy where it is
    // out in its file.
    job.textureFiles.resize(static_cast<size_t>(n));
    job.wholeTextures.assign(static_cast<size_t>(n), false);
    const ShortRgbImage& picture = m_pyramid.GetLevel(0);
    const bool pictureKept = m_imageModel == ImageModel::ms_RGB &&
                             picture.GetWidth() == m_origPixelSize.width &&
                             picture.GetHeight() == m_origPixelSize.height;
    if (pictureKept) {
        job.picture = &picture;
        job.pictureTextures.assign(static_cast<size_t>(n), false);
    }
    for (const int i : job.work) {
        DepthObject* object = GetDepthObject(i);
        const auto texture = object->GetTexture();
        if (!texture)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        job.textureFiles[static_cast<size_t>(i)] = texture.get();
        job.wholeTextures[static_cast<size_t>(i)] = !object->OwnsTexture();
        if (pictureKept && texture == m_imageFile)
            job.pictureTextures[static_cast<size_t>(i)] = true;
    }
    job.selection = GetSelectionMask(false);
    if (mode == 0) {
        for (int i = 0; i < n; ++i) {
            DepthObject* object = GetDepthObject(i);
            const VxCube<double> cube = object->GetRelativeCubeInSelfCoordinates(0);
            const VxCube<double> bounds = object->GetRelativeBoundingCube(0);
            job.depths.push_back({DocumentZ(object, cube.right, cube.bottom, cube.front),
                                  DocumentZ(object, bounds.left, bounds.top, bounds.back)});
        }
        // The worker reads the document's lenticular settings, which the modal wait freezes.
        job.depthToDisparity = [doc](double z) { return doc->DepthToDisparity(z); };
        job.pictureWidth = m_origPixelSize.width;
        const double width = static_cast<double>(m_origPixelSize.width);
        job.resolution = width / (width / GetImageResolution().width);
    }
    job.mainTask = GetUniqueTaskId(L"InpaintingMainTask", -1);
    job.prep1Task = GetUniqueTaskId(L"InpaintingPrep1Task", -1);
    job.prep2Task = GetUniqueTaskId(L"InpaintingPrep2Task", -1);
    job.fillTask = GetUniqueTaskId(L"InpaintingTask", -1);

    if (RunTask(this, &GraphicalObject2DTo3D::DoInpaintingTaskFunc, &job) == 0)
        return;
    if (job.results.empty()) {
        // Nothing to record; the user learns why the picture did not change.
        UIServices::OKDlg(NOTHING_HIDDEN_TO_FILL_MSG, NOTHING_HIDDEN_TO_FILL_SUBMSG, nullptr,
                          nullptr);
        return;
    }
    // The textures stay referenced until the copies below are made, so that none is written
    // out and read back in between.
    job.alphas.clear();

    // One step: the records hold differences not yet applied, performed when the group closes.
    // Each covers the rectangle its difference was kept over, so applying it, and undoing or
    // redoing it, touches those pixels and the texture tiles under them only.
    ActionStack& stack = doc->GetActionStack();
    const int32_t marks = stack.GetOpenMarkCount();
    doc->AddMarkAction();
    try {
        VxRect<long> alphasChanged(0, 0, 0, 0);
        for (InpaintingJob::Result& result : job.results) {
            DepthObject* object = GetDepthObject(result.index);
            // The change must reach this sub-layer alone, also where the texture was shared.
            // Made from the filled texture, the sub-layer's own holds the change already, and
            // its record's first Do leaves the pixels as they are: the texture is built once,
            // not built and then updated over the change. It is set after the record is in
            // the group, so that an error before then leaves the sub-layer as it was.
            const bool shared = result.textureDiff && !object->OwnsTexture();
            const bool fromFilled = shared && result.filledTexture;
            if (shared && !fromFilled) {
                boost::shared_ptr<const VxImage> texture = object->GetTexture()->GetConstRef();
                object->SetTexture(*texture);
            }
            auto record = [&](std::unique_ptr<VxImage>& difference, const VxRect<long>& rect,
                              bool alpha, bool applied) {
                if (!difference)
                    return;
                VxSerialization::VxImageFilePtr stored;
                stored.AdoptImage(std::move(difference), FileLocation(), 0, 0,
                                  VxSize<double>(72, 72), kKeepRecordInMemory);
                doc->AddAction(new ChangeImageAction(GetImageUndoTarget(object), stored,
                                                     VxPoint<long>(rect.left, rect.top), doc, alpha,
                                                     applied));
                doc->PreformAction();
            };
            record(result.textureDiff, result.textureRect, false, fromFilled);
            if (fromFilled) {
                object->SetTexture(std::move(result.filledTexture), result.textureRect);
            }
            record(result.alphaDiff, result.alphaRect, true, false);
            if (result.alphaRect.right > result.alphaRect.left) {
                if (alphasChanged.right <= alphasChanged.left)
                    alphasChanged = result.alphaRect;
                else
                    alphasChanged = VxRect<long>(std::min(alphasChanged.left, result.alphaRect.left),
                                                 std::min(alphasChanged.top, result.alphaRect.top),
                                                 std::max(alphasChanged.right, result.alphaRect.right),
                                                 std::max(alphasChanged.bottom, result.alphaRect.bottom));
            }
        }
        // The labels follow the alphas, which changed inside that rectangle alone.
        if (alphasChanged.right > alphasChanged.left) {
            doc->AddAction(new ChangeLabelsAction(doc, this, alphasChanged));
        }
        job.textures.clear();
        doc->CreateMultiAction(L"Undo Image Completion", L"Redo Image Completion", true);
    } catch (...) {
        if (stack.GetOpenMarkCount() > marks)
            stack.AbortGroup(doc, false);
        throw;
    }

    // Told only now, so that what was filled is already an undoable step.
    std::wostringstream report;
    for (const InpaintingJob::Result& result : job.results)
        if (result.outcome.status != InpaintOutcome::kComplete)
            report << L"Sub-layer " << result.index + 1 << L": " << result.outcome.remaining
                   << L" of " << result.outcome.total << L" pixels left unfilled.\n";
    if (!report.str().empty())
        UIServices::OKDlg(L"Image completion could not fill every pixel.", report.str());
}
