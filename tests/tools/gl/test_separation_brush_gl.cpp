// The separation brush: sub-layers a stroke creates, labels and alphas, undo, strength re-runs
// and failures.

#include "BrushTestSupport.h"

#include "algorithms/ScribbleExpansion.h"
#include "algorithms/Segmentation.h"
#include "depth/LayersGraph.h"
#include "document/Action.h"
#include "image/BinaryVxBaseImage.h"
#include "image/VxImage.h"
#include "image/VxMaskOperations.h"
#include "tools/SeparationBrush.h"

#include <array>

using namespace brushtest;

namespace {

class FailingSeparation : public CoarseMattingTool
{
public:
    bool fail = false;

protected:
    void LabelsChanged() override
    {
        if (fail)
            throw ErrorException(VX_LOC, OUT_OF_MEM_ERR);
    }
};

// Its cut fails, before it wrote a label or after, while the brush's second thread copies the
// alphas and brings in the pages of a sub-layer the stroke made.
class FailingCut : public CoarseMattingTool
{
public:
    bool fail = true;
    bool afterWriting = false;

protected:
    void Cut(const GraphicalObject2DTo3D& layer, LabelImage& labels, const LabelImage& decide,
             VxPoint<int32_t> at, unsigned char label) override
    {
        if (fail && !afterWriting)
            throw ErrorException(VX_LOC, OUT_OF_MEM_ERR);
        CoarseMattingTool::Cut(layer, labels, decide, at, label);
        if (fail)
            throw ErrorException(VX_LOC, OUT_OF_MEM_ERR);
    }
};

class SeparationTest : public BrushTest
{
protected:
    // The two-colour picture as a layer with a single sub-layer.
    GraphicalObject2DTo3D* Flat()
    {
        GraphicalObject2DTo3D* flat = Add({m_images[0].get()}, {VxRect<long>(0, 0, kSide, kSide)});
        EXPECT_EQ(flat->GetNumberOfGraphicalObjects(), 1);
        m_pane.SetContent(flat);
        m_layer = flat;
        return flat;
    }
    struct State
    {
        int n;
        std::vector<std::vector<unsigned char>> alphas;
        std::vector<unsigned char> labels;
        bool operator==(const State&) const = default;
    };
    State Capture()
    {
        State s{m_layer->GetNumberOfGraphicalObjects(), {}, LabelBytes()};
        for (int i = 0; i < s.n; ++i)
            s.alphas.push_back(AlphaBytes(i));
        return s;
    }
    // A stroke down the middle of the red half.
    bool RedStroke(CoarseMattingTool* tool) { return Stroke(tool, {6, 4}, {{6, 28}}); }

    // A 128 x 96 picture with grain (a pane pixel is 4 x 3 of its pixels): a red block on a
    // checkered green ground, in three sub-layers whose depths cross, the block's sub-layer working.
    // The growth of a stroke in it stays well inside the picture.
    static constexpr long kWide = 128, kHigh = 96;
    GraphicalObject2DTo3D* Textured()
    {
        auto grain = [](int x, int y) { return int((unsigned(x * 7919 + y * 104729) >> 3) % 13); };
        m_images.push_back(MakeImage(kWide, kHigh, ImageModel::ms_RGB, [&](int x, int y) {
            const int g = grain(x, y);
            if (x >= 40 && x < 88 && y >= 24 && y < 72)
                return std::vector<unsigned char>{(unsigned char)(200 + g), 30,
                                                  (unsigned char)(40 + g)};
            // A checker of two greens far enough apart to stop the growth after a few cells.
            const bool dark = ((x / 8) + (y / 8)) % 2 != 0;
            return std::vector<unsigned char>{(unsigned char)((dark ? 30 : 90) + g),
                                              (unsigned char)((dark ? 110 : 190) + g),
                                              (unsigned char)(dark ? 40 : 90)};
        }));
        std::vector<VxImage*> images{m_images.back().get()};
        for (int i = 0; i < 3; ++i)
            images.push_back(m_images.back().get());
        GraphicalObject2DTo3D* layer =
            Add(images, std::vector<VxRect<long>>(4, VxRect<long>(0, 0, kWide, kHigh)));
        EXPECT_EQ(layer->GetNumberOfGraphicalObjects(), 3);
        const VxRect<long> block(40, 24, 88, 72);
        SetAlphaRect(layer, 0, VxRect<long>(0, 0, kWide, kHigh), 0);
        SetAlphaRect(layer, 0, block, 255);
        SetAlphaRect(layer, 1, VxRect<long>(0, 0, kWide, kHigh), 255);
        SetAlphaRect(layer, 2, VxRect<long>(0, 0, kWide, kHigh), 0);
        SetAlphaRect(layer, 2, VxRect<long>(0, kHigh / 2, kWide, kHigh), 255);
        for (int i = 0; i < 3; ++i) {
            SurfaceObject& surface = layer->GetDepthObject(i)->GetSurface();
            const VxSize<long> size = surface.GetDepthMapSize();
            {
                boost::shared_ptr<SurfaceObject::DepthMap> map = surface.GetDepthMap(false);
                for (int32_t y = 0; y < size.height; ++y)
                    for (int32_t x = 0; x < size.width; ++x)
                        map->Pixel(x, y).v = i == 0 ? 0.6f - 1.2f * float(x) / float(size.width)
                                                    : 0.2f * float(i - 1);
            }
            surface.DepthMapUpdated(VxRect<long>(0, 0, size.width, size.height));
        }
        layer->UpdateMultiLabelImage(nullptr);
        m_pane.SetContent(layer);
        m_layer = layer;
        Work(0);
        return layer;
    }

    // The separation of sketch worked out on whole copies of the labels and alphas of before:
    // the brush's steps, none of them kept to a rectangle (no lock, no selection).
    State WholePicture(const State& before, const VxImage& sketch, float strength, int smoothSize)
    {
        const int32_t w = int32_t(kWide), h = int32_t(kHigh);
        const int n = before.n;
        const unsigned char f = 1;
        LabelImage labels(w, h, 64);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                labels.GetRow(y)[x].v = before.labels[size_t(y * w + x)];
        const LabelImage old = labels.Clone();
        std::vector<std::unique_ptr<VxImage>> alphas;
        std::vector<VxImage*> raw;
        for (int i = 0; i < n; ++i) {
            alphas.push_back(std::make_unique<VxImage>(VxSize<long>(w, h), ImageModel::ms_GRAY, 4));
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    alphas.back()->GetRow(y)[x] = before.alphas[size_t(i)][size_t(y * w + x)];
            raw.push_back(alphas.back().get());
        }
        ScribbleImage scribble(w, h, 64);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (const unsigned char v = sketch.GetRow(y)[x]) {
                    scribble.GetRow(y)[x].v = v;
                    labels.GetRow(y)[x].v = f;
                }
        const auto* expander = m_layer->GetScribbleExpanderPyramid();
        const VxRect<int> q = expandScribblesGenereous_(
            scribble, expander ? *expander : m_layer->GetPyramid(), strength);
        LabelImage decide(w, h, 64);
        for (int y = q.top; y < q.bottom; ++y)
            for (int x = q.left; x < q.right; ++x)
                if (scribble.GetRow(y)[x].v && labels.GetRow(y)[x].v != f)
                    decide.GetRow(y)[x].v = 1;
        Segmentation<VxBaseImage<RgbPix<short>>>().DoSegmentation(m_layer->GetPyramid(), labels,
                                                                  decide, f);
        const DepthMapList maps = m_layer->CollectDepthMaps();
        UpdateAlphaByLabelsFunctor functor(n, raw, labels, old, VxRect<long>(0, 0, w, h));
        TraverseDepthMaps(
            maps, n,
            VxPoint<double>(double(w) / maps[0]->GetWidth(), double(h) / maps[0]->GetHeight()),
            VxRect<long>(q.left, q.top, q.right, q.bottom), functor, nullptr, false);
        if (smoothSize) {
            const VxRect<int> e = BinaryVxBaseImage::boundingBox(scribble);
            for (auto& alpha : alphas) {
                VxImage smooth(*alpha, VxRect<long>(0, 0, w, h), ImageModel::ms_GRAY, 4);
                for (int p = 0; p < 2 * smoothSize - 1; ++p)
                    SmoothGrayImg(smooth, VxRect<long>(e.left, e.top, e.right, e.bottom));
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        if (scribble.GetRow(y)[x].v == 255) {
                            const int v = smooth.GetRow(y)[x];
                            alpha->GetRow(y)[x] = (unsigned char)(v >= 128 ? 255 : 2 * v);
                        }
            }
        }
        State out{n, {}, {}};
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                out.labels.push_back(labels.GetRow(y)[x].v);
        for (auto& alpha : alphas) {
            out.alphas.emplace_back();
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    out.alphas.back().push_back(alpha->GetRow(y)[x]);
        }
        return out;
    }
};

TEST_F(SeparationTest, FirstStrokeOnOneSubLayerSplitsThePictureByColour)
{
    Flat();
    Work(0);
    CoarseMattingTool tool;
    ASSERT_TRUE(RedStroke(&tool));
    ASSERT_EQ(m_layer->GetNumberOfGraphicalObjects(), 2);
    EXPECT_EQ(m_layer->GetWorkingDepthObject(), m_layer->GetDepthObject(0));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const unsigned char label = m_layer->GetMultiLabelImage().GetRow(y)[x].v;
            ASSERT_TRUE(label == 1 || label == 2) << x << "," << y;
            const unsigned char a0 = AlphaAt(0, x, y);
            const unsigned char a1 = AlphaAt(1, x, y);
            ASSERT_TRUE((a0 == 255 && a1 == 0) || (a0 == 0 && a1 == 255)) << x << "," << y;
            EXPECT_EQ(a0 == 255, label == 1) << x << "," << y;
        }
    EXPECT_EQ(AlphaAt(0, 6, 16), 255);
    EXPECT_EQ(AlphaAt(1, 28, 16), 255);
    EXPECT_EQ(m_doc->GetUndoActionString(), L"Undo Separate");
}

TEST_F(SeparationTest, StrokeWithoutAWorkingSubLayerMakesOneAndSelectsIt)
{
    NoWork();
    CoarseMattingTool tool;
    ASSERT_TRUE(RedStroke(&tool));
    ASSERT_EQ(m_layer->GetNumberOfGraphicalObjects(), 4);
    EXPECT_EQ(m_layer->GetWorkingDepthObject(), m_layer->GetDepthObject(3));
    EXPECT_EQ(AlphaAt(3, 6, 16), 255);
    // The next stroke paints into it without making another.
    ASSERT_TRUE(Stroke(&tool, {10, 4}, {{10, 28}}));
    EXPECT_EQ(m_layer->GetNumberOfGraphicalObjects(), 4);
}

TEST_F(SeparationTest, ASubLayerMadeByAStrokeHoldsItsLabelAloneAfterAnEarlierStrokeInAnotherPlace)
{
    Textured();
    CoarseMattingTool tool;
    // The first stroke makes a fourth sub-layer and is taken back; the second, elsewhere and
    // over a region of another size, makes one again with the same tool.
    NoWork();
    ASSERT_TRUE(Stroke(&tool, {13, 15}, {{17, 15}, {23, 17}}));
    ASSERT_EQ(m_layer->GetNumberOfGraphicalObjects(), 4);
    m_doc->Undo();
    NoWork();
    const State start = Capture();
    ASSERT_TRUE(Stroke(&tool, {4, 12}, {{6, 20}}));
    ASSERT_EQ(m_layer->GetNumberOfGraphicalObjects(), 4);
    const State after = Capture();
    long labelled = 0, wrong = 0;
    for (size_t k = 0; k < after.labels.size(); ++k) {
        labelled += after.labels[k] == 4;
        wrong += after.alphas[3][k] != (after.labels[k] == 4 ? 255 : 0);
    }
    EXPECT_GT(labelled, 0);
    EXPECT_EQ(wrong, 0);
    m_doc->Undo();
    EXPECT_EQ(Capture(), start);
    m_doc->Redo();
    EXPECT_EQ(Capture(), after);
}

TEST_F(SeparationTest, OneUndoTakesTheWholeSeparationBackAndRedoRepeatsIt)
{
    Flat();
    Work(0);
    const State before = Capture();
    CoarseMattingTool tool;
    ASSERT_TRUE(RedStroke(&tool));
    const State after = Capture();
    ASSERT_NE(before, after);
    m_doc->Undo();
    EXPECT_EQ(Capture(), before);
    m_doc->Redo();
    EXPECT_EQ(Capture(), after);
}

TEST_F(SeparationTest, AStrokeChangesWhatTheWholePictureSeparationChangesAndNothingElse)
{
    // Smoothing off, and on with a size that reaches past the growth's box.
    for (const int smoothSize : {0, 2}) {
        Textured();
        CoarseMattingTool tool;
        GivePanel(&tool);
        VxWidgets::SetControlValue(m_windows.back()->GetWinControlByID(220 + 7),
                                   smoothSize ? 1 : 0);
        VxWidgets::SetControlTitle(m_windows.back()->GetWinControlByID(220 + 8),
                                   std::to_wstring(std::max(smoothSize, 1)));
        ASSERT_EQ(tool.SmoothEdges(), smoothSize != 0);
        // A low strength: the growth stays near the stroke.
        dynamic_cast<CoarseMattingPropertiesControlsPanel*>(m_panel.get())->SetStrength(15);
        const State before = Capture();
        // From the block's middle out into the ground.
        ASSERT_TRUE(Stroke(&tool, {13, 15}, {{17, 15}, {23, 17}}));
        const State after = Capture();
        ASSERT_NE(after, before) << smoothSize;
        const VxImage sketch(*BrushTool::GetUsedSketchImage());
        const State whole =
            WholePicture(before, sketch, float(tool.GetStopCriterion()), smoothSize);
        EXPECT_EQ(after.labels, whole.labels) << smoothSize;
        for (int i = 0; i < after.n; ++i)
            EXPECT_EQ(after.alphas[size_t(i)], whole.alphas[size_t(i)]) << smoothSize << " " << i;
        // The stroke's growth is a part of the picture: rows far above it keep their labels.
        EXPECT_EQ(
            std::vector<unsigned char>(after.labels.begin(), after.labels.begin() + kWide * 8),
            std::vector<unsigned char>(before.labels.begin(), before.labels.begin() + kWide * 8));
    }
}

TEST_F(SeparationTest, UndoAndRedoOfStrokesInPartsOfThePictureRestoreEveryPixel)
{
    Textured();
    CoarseMattingTool tool;
    // The document window redoes the outlines and the draw order at every label change; they
    // follow the changed rows only, and must come out as made afresh from the labels.
    auto expectOutlines = [&](const char* when) {
        m_layer->UpdateDrawOrder();
        m_layer->UpdateLayerBoundariesSegments();
        LabelImage& labels = m_layer->GetMultiLabelImage();
        VxImage grey(labels);
        std::vector<VxLine<double>> lines;
        ExtractContourFromMask(&grey, lines, 0.0);
        EXPECT_EQ(m_layer->GetLayerBoundaries(), lines) << when;
        const DepthMapList maps = m_layer->CollectDepthMaps();
        const VxPoint<double> scale(double(maps[0]->GetWidth()) / kWide,
                                    double(maps[0]->GetHeight()) / kHigh);
        EXPECT_EQ(m_layer->GetDrawOrder(), ComputeDrawOrder(labels, maps, scale)) << when;
    };
    expectOutlines("start");
    const State start = Capture();
    ASSERT_TRUE(Stroke(&tool, {13, 15}, {{17, 15}, {23, 17}}));
    const State first = Capture();
    expectOutlines("first");
    // A second stroke elsewhere, across the ground's two halves into its lower sub-layer.
    Work(2);
    ASSERT_TRUE(Stroke(&tool, {4, 12}, {{6, 20}}));
    const State second = Capture();
    expectOutlines("second");
    ASSERT_NE(first, start);
    ASSERT_NE(second, first);
    m_doc->Undo();
    EXPECT_EQ(Capture(), first);
    m_doc->Undo();
    EXPECT_EQ(Capture(), start);
    expectOutlines("undone");
    m_doc->Redo();
    EXPECT_EQ(Capture(), first);
    m_doc->Redo();
    EXPECT_EQ(Capture(), second);
    expectOutlines("redone");
}

TEST_F(SeparationTest, AFailureAfterTheLabelsChangedPutsEverythingBack)
{
    Flat();
    Work(0);
    const State before = Capture();
    Action* top = m_doc->GetTopAction();
    FailingSeparation tool;
    tool.fail = true;
    EXPECT_THROW(RedStroke(&tool), ErrorException);
    EXPECT_EQ(Capture(), before);
    EXPECT_EQ(m_doc->GetTopAction(), top);
    EXPECT_EQ(m_doc->GetActionStack().GetOpenMarkCount(), 0);
    // The tool still works afterwards.
    tool.fail = false;
    EXPECT_TRUE(RedStroke(&tool));
    EXPECT_EQ(m_layer->GetNumberOfGraphicalObjects(), 2);
}

TEST_F(SeparationTest, AFailingCutPutsEverythingBack)
{
    Flat();
    FailingCut tool;
    // With a working sub-layer the stroke makes the back one; without, the front one.
    for (const bool working : {true, false})
        for (const bool afterWriting : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "working " << working << ", after writing " << afterWriting);
            if (working)
                Work(0);
            else
                NoWork();
            const State before = Capture();
            Action* top = m_doc->GetTopAction();
            tool.afterWriting = afterWriting;
            EXPECT_THROW(RedStroke(&tool), ErrorException);
            EXPECT_EQ(Capture(), before);
            EXPECT_EQ(m_doc->GetTopAction(), top);
            EXPECT_EQ(m_doc->GetActionStack().GetOpenMarkCount(), 0);
        }
    // The tool still works afterwards, as a brush that never failed does.
    tool.fail = false;
    ASSERT_TRUE(RedStroke(&tool));
    const State separated = Capture();
    m_doc->Undo();
    NoWork();
    CoarseMattingTool plain;
    ASSERT_TRUE(RedStroke(&plain));
    EXPECT_EQ(Capture(), separated);
}

TEST_F(SeparationTest, NothingOutsideTheSelectionIsDecided)
{
    Work(1);
    // A band of columns 3 to 9 of the red half, which sub-layer 0 owns.
    auto mask =
        boost::shared_ptr<VxImage>(new VxImage(VxSize<long>(kSide, kSide), ImageModel::ms_GRAY, 0));
    mask->Clear(0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 3; x < 10; ++x)
            *mask->GetPixel(x, y) = 255;
    m_layer->SetSelectionMask(mask);
    const State before = Capture();
    CoarseMattingTool tool;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RedStroke(&tool));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Num unknown pixels after selection: "), std::string::npos) << out;
    const State after = Capture();
    EXPECT_NE(after, before);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            if (x >= 3 && x < 10)
                continue;
            const size_t at = size_t(y * kSide + x);
            ASSERT_EQ(after.labels[at], before.labels[at]) << x << "," << y;
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(after.alphas[size_t(i)][at], before.alphas[size_t(i)][at])
                    << x << "," << y;
        }
    EXPECT_EQ(AlphaAt(1, 6, 16), 255);
}

TEST_F(SeparationTest, ALockedSubLayerKeepsItsPixelsWhereTheGrowthReaches)
{
    // The stroke runs from the block out over the ground's lower half, sub-layer 2 (label 3);
    // its growth reaches that sub-layer's pixels, which the cut takes unless it is locked.
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked);
        Textured();
        if (locked)
            Lock(2);
        CoarseMattingTool tool;
        const State before = Capture();
        ASSERT_TRUE(Stroke(&tool, {13, 18}, {{17, 18}, {23, 20}}));
        const State after = Capture();
        ASSERT_NE(after, before);
        long taken = 0;
        for (size_t at = 0; at < before.labels.size(); ++at)
            taken += before.labels[at] == 3 && after.labels[at] != 3;
        if (!locked) {
            EXPECT_GT(taken, 0);
            continue;
        }
        EXPECT_EQ(taken, 0);
        EXPECT_EQ(after.alphas[2], before.alphas[2]);
    }
}

TEST_F(SeparationTest, StrengthChangeReplacesTheLastSeparationUntilARegenerate)
{
    Flat();
    Work(0);
    CoarseMattingTool tool;
    GivePanel(&tool);
    auto* panel = dynamic_cast<CoarseMattingPropertiesControlsPanel*>(m_panel.get());
    ASSERT_NE(panel, nullptr);
    const State before = Capture();
    ASSERT_TRUE(RedStroke(&tool));
    ASSERT_TRUE(tool.CanRerun());
    panel->SetStrength(100);
    const State rerun = Capture();
    EXPECT_EQ(rerun.n, 2);
    // Still one step: a single undo goes back to the picture before the stroke.
    m_doc->Undo();
    EXPECT_EQ(Capture(), before);
    m_doc->Redo();
    EXPECT_EQ(Capture(), rerun);

    tool.Regenerate();
    EXPECT_FALSE(tool.CanRerun());
    Action* top = m_doc->GetTopAction();
    panel->SetStrength(0);
    EXPECT_EQ(m_doc->GetTopAction(), top);
    EXPECT_EQ(Capture(), rerun);
}

TEST_F(SeparationTest, AnUndoneSeparationTakesItsStrokeAlongAndLeavesNothingToRunAgain)
{
    Flat();
    Work(0);
    CoarseMattingTool tool;
    GivePanel(&tool);
    auto* panel = dynamic_cast<CoarseMattingPropertiesControlsPanel*>(m_panel.get());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(RedStroke(&tool));
    const State first = Capture();
    // A second separation: a stroke down the blue half into the same sub-layer.
    ASSERT_TRUE(Stroke(&tool, {26, 4}, {{26, 28}}));
    ASSERT_NE(Capture(), first);
    ASSERT_TRUE(tool.CanRerun());

    m_doc->Undo();
    EXPECT_EQ(Capture(), first);
    std::shared_ptr<VxImage> sketch = BrushTool::GetUsedSketchImage();
    ASSERT_NE(sketch, nullptr);
    long traced = 0;
    for (int y = 0; y < sketch->GetHeight(); ++y)
        for (int x = 0; x < sketch->GetWidth(); ++x)
            traced += At(*sketch, x, y) != 0;
    EXPECT_EQ(traced, 0) << "the undone stroke no longer shows";

    // The first separation was not made from the kept sketch: a strength change leaves it.
    panel->SetStrength(100);
    EXPECT_EQ(Capture(), first);
    m_doc->Undo();
    EXPECT_EQ(Capture().n, 1) << "the first separation is still one step";
}

TEST_F(SeparationTest, AStrokeNeedingA256thSubLayerChangesNothing)
{
    Flat();
    for (int i = 1; i < GraphicalObject2DTo3D::kMaxSubLayers; ++i)
        m_layer->CreateDepthObject(false, nullptr, nullptr);
    ASSERT_EQ(m_layer->GetNumberOfGraphicalObjects(), 255);
    NoWork();
    const std::vector<unsigned char> labels = LabelBytes();
    Action* top = m_doc->GetTopAction();
    CoarseMattingTool tool;
    EXPECT_THROW(RedStroke(&tool), ErrorException);
    EXPECT_EQ(m_layer->GetNumberOfGraphicalObjects(), 255);
    EXPECT_EQ(LabelBytes(), labels);
    EXPECT_EQ(m_doc->GetTopAction(), top);
}

TEST_F(SeparationTest, SmoothingSoftensTheNewEdgeWithDoubledValues)
{
    // Runs one first stroke on a fresh flat layer with the given smoothing size (0: off).
    auto run = [&](int size) {
        Flat();
        Work(0);
        CoarseMattingTool tool;
        GivePanel(&tool);
        VxWidgets::ControlRef box = m_windows.back()->GetWinControlByID(220 + 7);
        VxWidgets::ControlRef field = m_windows.back()->GetWinControlByID(220 + 8);
        EXPECT_TRUE(box && field);
        VxWidgets::SetControlValue(box, size ? 1 : 0);
        VxWidgets::SetControlTitle(field, std::to_wstring(size ? size : 1));
        EXPECT_EQ(tool.SmoothEdges(), size != 0);
        if (size) {
            EXPECT_EQ(tool.SmoothSize(), static_cast<unsigned long>(size));
        }
        EXPECT_TRUE(RedStroke(&tool));
        return AlphaBytes(0);
    };
    const std::vector<unsigned char> plain = run(0);
    for (int size : {1, 20}) {
        const std::vector<unsigned char> smooth = run(size);
        int soft = 0;
        int changed = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            soft += smooth[i] != 0 && smooth[i] != 255;
            changed += smooth[i] != plain[i];
        }
        EXPECT_GT(soft, 0) << size;
        // Smoothed values from 128 up become opaque and lower ones are doubled, so every soft
        // value left is even.
        for (unsigned char v : smooth)
            if (v != 255) {
                EXPECT_EQ(v % 2, 0) << size;
            }
        EXPECT_GT(changed, 0) << size;
    }
}

// Runs cases of N sub-layers over a crop of a picture, a case a column `wide` pixels wide of
// it, each case's cell reaching above and below the crop: every pixel of a case's column
// must end with the case's alphas, every alpha having been 100.
template <size_t N>
struct AlphaCase
{
    std::array<int, N> order;
    unsigned char now, before;
    std::array<unsigned char, N> alphas;
};

template <size_t N, size_t K>
void ExpectAlphaCases(const AlphaCase<N> (&cases)[K], long wide)
{
    constexpr int kCases = int(K);
    const VxRect<long> crop(4, 3, 4 + wide * kCases, 5);
    const long cw = crop.right - crop.left, ch = crop.bottom - crop.top;
    LabelImage labels(int32_t(crop.right + 4), 8, 0);
    labels.Fill(IntensityPix<unsigned char>{1});
    LabelImage old(int32_t(cw), int32_t(ch), 0);
    std::vector<std::unique_ptr<VxImage>> alphas;
    std::vector<VxImage*> raw;
    for (size_t i = 0; i < N; ++i) {
        alphas.push_back(std::make_unique<VxImage>(VxSize<long>(cw, ch), ImageModel::ms_GRAY, 0));
        alphas.back()->Clear(100);
        raw.push_back(alphas.back().get());
    }
    for (int k = 0; k < kCases; ++k)
        for (long y = 0; y < ch; ++y)
            for (long x = wide * k; x < wide * (k + 1); ++x) {
                labels.GetRow(int32_t(crop.top + y))[crop.left + x].v = cases[k].now;
                old.GetRow(int32_t(y))[x].v = cases[k].before;
            }
    UpdateAlphaByLabelsFunctor functor(static_cast<int>(N), raw, labels, old, crop);
    for (int k = 0; k < kCases; ++k) {
        std::array<DPixel, N> list;
        for (size_t j = 0; j < N; ++j)
            list[j] = DPixel{float(j), cases[k].order[j]};
        const int left = int(crop.left + wide * k);
        const VxRect<int> cell(k == 0 ? 0 : left, 0,
                               k == kCases - 1 ? int(labels.GetWidth()) : left + int(wide), 8);
        // A pixel may be handed over more than once.
        functor.Apply(cell, list.data());
        functor.Apply(cell, list.data());
    }
    for (int k = 0; k < kCases; ++k)
        for (size_t i = 0; i < N; ++i)
            for (int32_t y = 0; y < int32_t(ch); ++y)
                for (int32_t x = int32_t(wide * k); x < int32_t(wide * (k + 1)); ++x)
                    ASSERT_EQ(alphas[i]->GetRow(y)[x], cases[k].alphas[i])
                        << "case " << k << ", sub-layer " << i << " at " << x << "," << y;
}

TEST(SeparationAlphas, APixelTakesItsNewSubLayerAndClearsWhatLiesInFrontOfItAndOfItsFormerOne)
{
    // The cases change the front-to-back order from one to the next; 0 names no sub-layer,
    // nor does 7.
    const AlphaCase<3> three[] = {
        {{0, 1, 2}, 2, 2, {0, 255, 100}},   {{0, 1, 2}, 1, 3, {255, 0, 0}},
        {{0, 1, 2}, 3, 0, {0, 0, 255}},     {{2, 0, 1}, 3, 3, {100, 100, 255}},
        {{2, 0, 1}, 1, 3, {255, 100, 0}},   {{2, 0, 1}, 0, 1, {0, 0, 0}},
        {{1, 2, 0}, 7, 2, {0, 0, 0}},       {{1, 2, 0}, 2, 1, {0, 255, 0}},
        {{1, 2, 0}, 2, 2, {100, 255, 100}}, {{0, 1, 2}, 2, 2, {0, 255, 100}},
    };
    ExpectAlphaCases(three, 2);
    // Two sub-layers, in columns wide enough to be worked through many pixels at a time and
    // leave some over: the back one keeps its value only under a front pixel that stays.
    const AlphaCase<2> two[] = {
        {{0, 1}, 1, 1, {255, 100}}, {{0, 1}, 2, 2, {0, 255}}, {{0, 1}, 1, 2, {255, 0}},
        {{0, 1}, 2, 1, {0, 255}},   {{0, 1}, 0, 1, {0, 0}},   {{0, 1}, 1, 7, {255, 0}},
        {{1, 0}, 2, 2, {100, 255}}, {{1, 0}, 1, 2, {255, 0}}, {{1, 0}, 2, 1, {0, 255}},
        {{1, 0}, 1, 1, {255, 0}},   {{1, 0}, 7, 0, {0, 0}},   {{0, 1}, 1, 1, {255, 100}},
    };
    ExpectAlphaCases(two, 37);
}

TEST(SeparationStrength, StopCriterionFollowsTheSquareOfTheStrength)
{
    CoarseMattingPropertiesControlsPanel panel(nullptr, VxRect<long>(0, 0, 1, 1), 1, nullptr);
    struct Case
    {
        int strength;
        double criterion;
    };
    for (const Case c : {Case{0, 0.0}, Case{50, 0.907}, Case{100, 3.628}, Case{140, 3.628}}) {
        panel.SetStrength(c.strength);
        EXPECT_NEAR(panel.GetStopCriterion(), c.criterion, 1e-3) << c.strength;
    }
}

} // namespace
