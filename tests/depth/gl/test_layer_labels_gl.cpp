// Which sub-layer owns each pixel, the lines between sub-layers, the pixel selection and the
// undo records of label and alpha changes.

#include "test_layer_support.h"

#include "image/VxMaskOperations.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using namespace layertest;

PixelFn Grey(unsigned char v)
{
    return [v](int, int) { return std::vector<unsigned char>{v, v, v}; };
}

class LabelsTest : public LayerTest
{
protected:
    // n opaque sub-layers over a w x h picture, each covering the whole picture.
    GraphicalObject2DTo3D* Layered(int n, long w, long h)
    {
        m_images.clear();
        m_images.push_back(MakeImage(w, h, ImageModel::ms_RGB, Grey(50), 4));
        std::vector<VxImage*> images{m_images[0].get()};
        std::vector<VxRect<long>> rects{VxRect<long>(0, 0, w, h)};
        for (int i = 0; i < n; ++i) {
            m_images.push_back(MakeImage(w, h, ImageModel::ms_RGB, Grey(100)));
            images.push_back(m_images.back().get());
            rects.emplace_back(0, 0, w, h);
        }
        return Add(images, rects);
    }
    // Read without taking the labels to write.
    static unsigned char Label(const GraphicalObject2DTo3D* layer, int x, int y)
    {
        return layer->GetMultiLabelImage().GetRow(y)[x].v;
    }

    std::vector<std::unique_ptr<VxImage>> m_images;
};

TEST_F(LabelsTest, PixelBelongsToTheFrontSubLayerOnlyFromAlpha128)
{
    GraphicalObject2DTo3D* layer = Layered(2, 8, 6);
    SetDepth(layer, 0, 0.5f);  // front
    SetDepth(layer, 1, -0.5f); // back
    SetAlphaRect(layer, 1, VxRect<long>(0, 0, 8, 6), 0);
    SetAlphaRect(layer, 0, VxRect<long>(2, 2, 3, 3), 127);
    SetAlphaRect(layer, 0, VxRect<long>(3, 2, 4, 3), 128);
    layer->UpdateMultiLabelImage(nullptr);
    EXPECT_EQ(Label(layer, 2, 2), 2); // the back one, though its alpha is 0
    EXPECT_EQ(Label(layer, 3, 2), 1);
    EXPECT_EQ(Label(layer, 7, 5), 1);

    // A rectangle rewrites only what lies inside it.
    SetAlphaRect(layer, 0, VxRect<long>(0, 0, 8, 6), 0);
    const VxRect<long> left(0, 0, 3, 6);
    layer->UpdateMultiLabelImage(&left);
    EXPECT_EQ(Label(layer, 0, 0), 2);
    EXPECT_EQ(Label(layer, 7, 5), 1);
}

TEST_F(LabelsTest, HiddenSubLayerLosesItsBoundaryLines)
{
    // Sub-layer 0 the top-left block, 1 the top-right block, 2 (back) everything else.
    GraphicalObject2DTo3D* layer = Layered(3, 8, 6);
    SetDepth(layer, 0, 0.5f);
    SetDepth(layer, 1, 0.4f);
    SetDepth(layer, 2, -0.5f);
    SetAlphaRect(layer, 0, VxRect<long>(0, 0, 8, 6), 0);
    SetAlphaRect(layer, 1, VxRect<long>(0, 0, 8, 6), 0);
    SetAlphaRect(layer, 0, VxRect<long>(0, 0, 4, 3), 255);
    SetAlphaRect(layer, 1, VxRect<long>(4, 0, 8, 3), 255);
    layer->UpdateMultiLabelImage(nullptr);

    auto count = [&](auto&& pred) {
        const auto& lines = layer->GetLayerBoundaries();
        return std::count_if(lines.begin(), lines.end(), pred);
    };
    auto between01 = [](const VxLine<double>& l) {
        return l.start.x == 4 && l.end.x == 4 && std::max(l.start.y, l.end.y) <= 3;
    };
    auto horizontalAt3 = [](const VxLine<double>& l) { return l.start.y == 3 && l.end.y == 3; };

    layer->UpdateLayerBoundariesSegments();
    EXPECT_EQ(count(between01), 3);
    EXPECT_EQ(count(horizontalAt3), 8);
    // Drawn as the two straight runs those edges make, in the layer's unit square; the
    // vertical run ends where it meets the horizontal one, which goes on through the junction.
    const float* v = layer->GetLayerBoundaryVertices();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(layer->GetLayerBoundaryVertexCount(), 4u);
    std::vector<VxLine<double>> drawn;
    VxMatrix3x3 toPixels = layer->GetImageMatrix();
    toPixels.Inverse();
    for (size_t i = 0; i < layer->GetLayerBoundaryVertexCount(); i += 2) {
        double x0 = v[2 * i], y0 = v[2 * i + 1], x1 = v[2 * i + 2], y1 = v[2 * i + 3];
        for (float f : {v[2 * i], v[2 * i + 1], v[2 * i + 2], v[2 * i + 3]}) {
            EXPECT_GE(f, 0.f);
            EXPECT_LE(f, 1.f);
        }
        toPixels.Apply(x0, y0);
        toPixels.Apply(x1, y1);
        drawn.push_back({{std::round(x0), std::round(y0)}, {std::round(x1), std::round(y1)}});
    }
    std::sort(drawn.begin(), drawn.end(), [](const VxLine<double>& a, const VxLine<double>& b) {
        return a.start.x < b.start.x;
    });
    const std::vector<VxLine<double>> runs = {{{0, 3}, {8, 3}}, {{4, 0}, {4, 3}}};
    EXPECT_EQ(drawn, runs);

    layer->GetGraphicalObject(1)->m_visible = false;
    layer->UpdateLayerBoundariesSegments();
    EXPECT_EQ(count(between01), 0);
    EXPECT_EQ(count(horizontalAt3), 4); // only under sub-layer 0
    EXPECT_EQ(layer->GetLayerBoundaries().size(), 4u);
}

TEST_F(LabelsTest, OneLookAtChangedLabelsServesTheOrderAndTheOutlines)
{
    // One layer follows its label changes with LabelsChanged, the other with the two updates
    // one by one; the front sub-layer loses its left half, then gets it back.
    GraphicalObject2DTo3D* one = Layered(2, 8, 6);
    auto images = std::move(m_images);
    GraphicalObject2DTo3D* two = Layered(2, 8, 6);
    for (GraphicalObject2DTo3D* layer : {one, two}) {
        SetDepth(layer, 0, 0.5f);
        SetDepth(layer, 1, -0.5f);
        layer->UpdateMultiLabelImage(nullptr);
    }
    auto splits = [](GraphicalObject2DTo3D* layer) {
        const auto& lines = layer->GetLayerBoundaries();
        return std::count_if(lines.begin(), lines.end(), [](const VxLine<double>& l) {
            return l.start.x == 4 && l.end.x == 4;
        });
    };
    auto change = [&](long right, unsigned char alpha) {
        for (GraphicalObject2DTo3D* layer : {one, two}) {
            SetAlphaRect(layer, 0, VxRect<long>(0, 0, right, 6), alpha);
            layer->UpdateMultiLabelImage(nullptr);
        }
    };
    one->LabelsChanged();
    two->UpdateDrawOrder();
    two->UpdateLayerBoundariesSegments();
    EXPECT_EQ(splits(one), 0);

    change(4, 0);
    ASSERT_EQ(Label(one, 1, 1), 2);
    one->LabelsChanged();
    two->UpdateDrawOrder();
    two->UpdateLayerBoundariesSegments();
    EXPECT_EQ(splits(one), 6) << "the new outline, one segment a row";
    EXPECT_EQ(one->GetLayerBoundaries().size(), two->GetLayerBoundaries().size());
    EXPECT_EQ(one->GetDrawOrder(), two->GetDrawOrder());

    // The next change is seen by the outlines' own update.
    change(8, 255);
    one->UpdateLayerBoundariesSegments();
    two->UpdateLayerBoundariesSegments();
    EXPECT_EQ(splits(one), 0);
    EXPECT_EQ(one->GetLayerBoundaries().size(), two->GetLayerBoundaries().size());
}

TEST_F(LabelsTest, LabelsChangedWithinARectangleAreAllSeenByTheNextLook)
{
    // A pixel changed on the rectangle's corners and edges, told by LabelsChangedWithin, gives
    // the outlines and order of the same pixel changed through GetMultiLabelImage, which makes
    // the next look compare everything.
    struct Case
    {
        const char* where;
        int x, y;
    };
    const VxRect<long> within(3, 2, 9, 7);
    const Case cases[] = {{"top-left", 3, 2},     {"top-right", 8, 2}, {"bottom-left", 3, 6},
                          {"bottom-right", 8, 6}, {"top edge", 5, 2},  {"bottom edge", 5, 6},
                          {"left edge", 3, 4},    {"right edge", 8, 4}};
    auto lines = [](GraphicalObject2DTo3D* layer) {
        std::vector<std::array<double, 4>> out;
        for (const VxLine<double>& l : layer->GetLayerBoundaries())
            out.push_back({l.start.x, l.start.y, l.end.x, l.end.y});
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        std::vector<std::unique_ptr<VxImage>> kept;
        GraphicalObject2DTo3D* told = Layered(2, 12, 10);
        kept = std::move(m_images);
        GraphicalObject2DTo3D* whole = Layered(2, 12, 10);
        for (GraphicalObject2DTo3D* layer : {told, whole}) {
            SetDepth(layer, 0, 0.5f);
            SetDepth(layer, 1, -0.5f);
            layer->UpdateMultiLabelImage(nullptr);
            layer->LabelsChanged();
        }
        const auto before = lines(told);
        const unsigned char other = Label(told, c.x, c.y) == 1 ? 2 : 1;
        told->LabelsToEdit().GetRow(c.y)[c.x].v = other;
        told->LabelsChangedWithin(within);
        told->LabelsChanged();
        whole->GetMultiLabelImage().GetRow(c.y)[c.x].v = other;
        whole->LabelsChanged();
        EXPECT_NE(lines(told), before) << "the change was seen";
        EXPECT_EQ(lines(told), lines(whole));
        EXPECT_EQ(told->GetDrawOrder(), whole->GetDrawOrder());
    }
}

TEST_F(LabelsTest, ChangesToldInARectangleGiveTheOutlinesAndSamplesOfAWholeScan)
{
    // Pixels changed inside the rectangle told: the outlines and draw-order samples, brought up
    // to date over the changed rows and columns, are those a scan of the whole picture makes,
    // in the same order. Outline edges and samples reach a column or a row past the pixels
    // that made them: each case changes one of those outside the rectangle.
    using Pixels = std::vector<std::array<int, 3>>; // x, y, label
    struct Case
    {
        const char* where;
        VxRect<long> within;
        Pixels changed;
        Pixels setUp; // on top of the block below, before
    };
    const long w = 16, h = 12;
    const VxRect<long> in(5, 3, 11, 9);
    const std::vector<Case> cases = {
        {"top-left corner", in, {{5, 3, 2}}, {}},
        {"top-right corner", in, {{10, 3, 2}}, {}},
        {"bottom-left corner", in, {{5, 8, 2}}, {}},
        {"bottom-right corner", in, {{10, 8, 2}}, {}},
        {"left edge", in, {{5, 6, 2}}, {}},
        {"right edge", in, {{10, 6, 2}}, {}},
        {"top edge", in, {{7, 3, 2}}, {}},
        {"bottom edge", in, {{7, 8, 2}}, {}},
        // The block's outline runs along the rectangle's left and right edges: a run of
        // pixels there joins it with the outside, and one splits it.
        {"joined across the left edge", in, {{5, 4, 2}, {5, 5, 2}, {5, 6, 2}}, {}},
        {"split at the right edge", in, {{10, 5, 2}, {10, 6, 2}, {10, 7, 2}}, {}},
        // The sample at (4, 5), of the edge on its left, names the first other label around
        // it: the one at (5, 4), inside.
        {"a sample's other label across the left edge",
         in,
         {{5, 4, 2}},
         {{3, 4, 1}, {4, 5, 1}, {5, 4, 3}}},
        {"picture's top-left corner", VxRect<long>(0, 0, 3, 3), {{0, 0, 1}, {2, 2, 1}}, {}},
        {"picture's bottom-right corner", VxRect<long>(13, 9, w, h), {{15, 11, 1}, {13, 9, 1}}, {}},
        {"across the picture",
         VxRect<long>(0, 5, w, 7),
         {{0, 5, 1}, {15, 6, 1}, {2, 6, 1}, {13, 5, 1}},
         {}},
    };
    auto samples = [](const std::vector<LayersGraph::PtAndLayers>& s) {
        std::vector<std::array<int, 4>> out;
        for (const auto& p : s)
            out.push_back({p.x, p.y, p.a, p.b});
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        GraphicalObject2DTo3D* layer = Layered(3, w, h);
        SetDepth(layer, 0, 0.5f);
        SetDepth(layer, 1, 0.0f);
        SetDepth(layer, 2, -0.5f);
        layer->UpdateMultiLabelImage(nullptr);
        // Sub-layer 0 a block with a notch, 1 around it.
        LabelImage& all = layer->GetMultiLabelImage();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool block = x >= 4 && x < 11 && y >= 2 && y < 10 && !(x == 4 && y == 5);
                all.GetRow(y)[x].v = block ? 1 : 2;
            }
        for (const auto& [x, y, label] : c.setUp)
            all.GetRow(y)[x].v = static_cast<unsigned char>(label);
        layer->LabelsChanged();
        const auto samplesBefore = samples(layer->GetOrderSamples());
        LabelImage& labels = layer->LabelsToEdit();
        for (const auto& [x, y, label] : c.changed) {
            ASSERT_NE(labels.GetRow(y)[x].v, label);
            labels.GetRow(y)[x].v = static_cast<unsigned char>(label);
        }
        layer->LabelsChangedWithin(c.within);
        layer->LabelsChanged();

        std::vector<VxLine<double>> outlines;
        VxImage grey(layer->GetMultiLabelImage());
        ExtractContourFromMask(&grey, outlines, 0.0);
        EXPECT_EQ(layer->GetLayerBoundaries(), outlines);
        const auto whole =
            samples(LayersGraph::FindDepthOrderingPreprocess(layer->GetMultiLabelImage()));
        EXPECT_NE(whole, samplesBefore);
        EXPECT_EQ(samples(layer->GetOrderSamples()), whole);
    }
}

TEST_F(LabelsTest, LabelsTakenToWriteAnywhereAfterATellingAreComparedWhole)
{
    // A change told inside a rectangle, then one outside it through GetMultiLabelImage (which
    // says nothing of where it writes): the next look sees both.
    GraphicalObject2DTo3D* layer = Layered(2, 12, 10);
    SetDepth(layer, 0, 0.5f);
    SetDepth(layer, 1, -0.5f);
    layer->UpdateMultiLabelImage(nullptr);
    layer->LabelsChanged();
    const size_t before = layer->GetLayerBoundaries().size();
    const unsigned char other = Label(layer, 5, 5) == 1 ? 2 : 1;
    layer->LabelsToEdit().GetRow(5)[5].v = other;
    layer->LabelsChangedWithin(VxRect<long>(4, 4, 7, 7));
    layer->GetMultiLabelImage().GetRow(0)[11].v = other;
    layer->LabelsChanged();
    const auto& lines = layer->GetLayerBoundaries();
    auto around = [&](double x, double y) {
        return std::count_if(lines.begin(), lines.end(), [&](const VxLine<double>& l) {
            return std::min(l.start.x, l.end.x) >= x && std::max(l.start.x, l.end.x) <= x + 1 &&
                   std::min(l.start.y, l.end.y) >= y && std::max(l.start.y, l.end.y) <= y + 1;
        });
    };
    EXPECT_GT(lines.size(), before);
    EXPECT_EQ(around(5, 5), 4) << "the told pixel is outlined";
    EXPECT_GE(around(11, 0), 2) << "the corner pixel written without telling is outlined";
}

TEST_F(LabelsTest, SelectionMaskCases)
{
    GraphicalObject2DTo3D* layer = Layered(1, 8, 6);
    boost::shared_ptr<VxImage> fresh = layer->GetSelectionMask(true);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->GetWidth(), 8);
    EXPECT_FALSE(layer->GetSelectionMask(false)); // not kept

    fresh->Clear(0);
    layer->SetSelectionMask(fresh);
    EXPECT_FALSE(layer->GetSelectionMask(false)); // an empty selection is none
    EXPECT_TRUE(layer->GetSelectionContour().empty());

    boost::shared_ptr<VxImage> all = layer->GetSelectionMask(true);
    all->Clear(255);
    layer->SetSelectionMask(all);
    EXPECT_EQ(layer->GetSelectionMask(false), all);
    // Along the picture's outline, and nowhere inside it.
    const auto& contour = layer->GetSelectionContour();
    EXPECT_FALSE(contour.empty());
    auto near = [](double a, double b) { return std::abs(a - b) <= 0.02; };
    for (const VxLine<double>& l : contour) {
        for (const VxPoint<double>& p : {l.start, l.end}) {
            EXPECT_TRUE(near(p.x, 0) || near(p.x, 8) || near(p.y, 0) || near(p.y, 6))
                << p.x << "," << p.y;
            EXPECT_TRUE(p.x > -0.02 && p.x < 8.02 && p.y > -0.02 && p.y < 6.02);
        }
    }
    layer->SetSelectionMask(nullptr);
    EXPECT_FALSE(layer->GetSelectionMask(false));
    EXPECT_TRUE(layer->GetSelectionContour().empty());
}

TEST_F(LabelsTest, DepthSelectionHasTheMapsSize)
{
    struct Case
    {
        long w, h;
        long mapW, mapH;
    };
    for (const Case c : {Case{8, 6, 8, 6}, Case{1000, 500, 512, 256}, Case{600, 599, 512, 511}}) {
        SCOPED_TRACE(c.w);
        GraphicalObject2DTo3D* layer = Layered(1, c.w, c.h);
        EXPECT_FALSE(layer->GetSelectionMaskForDepth());
        boost::shared_ptr<VxImage> mask = layer->GetSelectionMask(true);
        mask->Clear(0);
        *mask->GetPixel(0, 0) = 255;
        *mask->GetPixel(static_cast<int32_t>(c.w - 1), static_cast<int32_t>(c.h - 1)) = 200;
        *mask->GetPixel(static_cast<int32_t>(c.w / 2), static_cast<int32_t>(c.h / 2)) = 130;
        layer->SetSelectionMask(mask);

        boost::shared_ptr<VxImage> depth = layer->GetSelectionMaskForDepth();
        ASSERT_TRUE(depth);
        EXPECT_EQ(depth->GetWidth(), c.mapW);
        EXPECT_EQ(depth->GetHeight(), c.mapH);
        EXPECT_EQ(*depth->GetPixel(0, 0), 255);
        EXPECT_EQ(
            *depth->GetPixel(static_cast<int32_t>(c.mapW - 1), static_cast<int32_t>(c.mapH - 1)),
            200);
        int set = 0;
        for (int y = 0; y < c.mapH; ++y)
            for (int x = 0; x < c.mapW; ++x)
                set += *depth->GetPixel(x, y) != 0;
        EXPECT_GE(set, 3);
        EXPECT_LE(set, 3 * 4); // a straddling pixel counts for at most 2 x 2
        EXPECT_EQ(layer->GetSelectionMaskForDepth(), depth); // cached

        layer->SetSelectionMask(nullptr);
        EXPECT_FALSE(layer->GetSelectionMaskForDepth());
    }
}

TEST_F(LabelsTest, AlphaMapGivesSketchedPixelsNoLabel)
{
    GraphicalObject2DTo3D* layer = Layered(2, 8, 6);
    SetAlphaRect(layer, 1, VxRect<long>(0, 0, 8, 6), 0);
    SetAlphaRect(layer, 1, VxRect<long>(3, 2, 4, 3), 255);
    VxImage sketch(VxSize<long>(8, 6), ImageModel::ms_GRAY, 4);
    sketch.Clear(0);
    *sketch.GetPixel(2, 2) = 1;
    std::vector<double> labels(4 * 3, -1.0);
    layer->CreateAlphaMap(1, VxRect<long>(2, 1, 5, 3), &sketch, labels.data(), VxSize<long>(4, 3));
    EXPECT_DOUBLE_EQ(labels[0 + 1 * 4], 0.0); // sketched (2, 2)
    EXPECT_DOUBLE_EQ(labels[1 + 1 * 4], 1.0); // alpha 255 at (3, 2)
    EXPECT_DOUBLE_EQ(labels[0], 0.1);         // alpha 0 at (2, 1)
    EXPECT_DOUBLE_EQ(labels[3], 0.0);         // beyond the rectangle's width
    EXPECT_DOUBLE_EQ(labels[11], 0.0);

    // A rectangle reaching past the picture fills only what lies inside it.
    std::vector<double> edge(4 * 4, -1.0);
    layer->CreateAlphaMap(1, VxRect<long>(6, 4, 10, 8), &sketch, edge.data(), VxSize<long>(4, 4));
    EXPECT_DOUBLE_EQ(edge[0], 0.1);
    EXPECT_DOUBLE_EQ(edge[1 + 1 * 4], 0.1);
    EXPECT_DOUBLE_EQ(edge[2], 0.0);
    EXPECT_DOUBLE_EQ(edge[2 * 4], 0.0);
}

TEST_F(LabelsTest, LabelRecordRedoesWithoutWorkingTheLabelsOutAgain)
{
    GraphicalObject2DTo3D* layer = Layered(2, 8, 6);
    SetDepth(layer, 0, 0.5f);
    SetDepth(layer, 1, -0.5f);
    layer->UpdateMultiLabelImage(nullptr);
    ASSERT_EQ(Label(layer, 1, 1), 1);

    SetAlphaRect(layer, 0, VxRect<long>(0, 0, 4, 6), 0);
    UpdateMultiLabelImageAction action(m_doc, layer, nullptr);
    action.Do();
    EXPECT_EQ(Label(layer, 1, 1), 2);
    action.Undo();
    EXPECT_EQ(Label(layer, 1, 1), 1);
    SetAlphaRect(layer, 0, VxRect<long>(0, 0, 8, 6), 255); // would label everything 1
    action.Do();
    EXPECT_EQ(Label(layer, 1, 1), 2);
    EXPECT_EQ(Label(layer, 6, 1), 1);
}

TEST_F(LabelsTest, LabelsWorkedOutNowOverARectangleChangeAndRecordOnlyThere)
{
    // The front sub-layer loses columns 2 to 5 of rows 1 to 3: those pixels go to the back.
    struct Case
    {
        const char* name;
        VxRect<long> rect;
        VxRect<long> changed; // what the step changes: the gone pixels inside rect
    };
    const Case cases[] = {
        {"around the change", VxRect<long>(1, 0, 7, 5), VxRect<long>(2, 1, 6, 4)},
        {"cutting it", VxRect<long>(4, 2, 8, 6), VxRect<long>(4, 2, 6, 4)},
        {"edge on edge", VxRect<long>(2, 1, 6, 4), VxRect<long>(2, 1, 6, 4)},
        {"past the far edges", VxRect<long>(3, 2, 20, 20), VxRect<long>(3, 2, 6, 4)},
        {"beside it", VxRect<long>(6, 0, 8, 6), VxRect<long>(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicalObject2DTo3D* layer = Layered(2, 8, 6);
        SetDepth(layer, 0, 0.5f);
        SetDepth(layer, 1, -0.5f);
        layer->UpdateMultiLabelImage(nullptr);
        SetAlphaRect(layer, 0, VxRect<long>(2, 1, 6, 4), 0);
        std::unique_ptr<UpdateMultiLabelImageAction> action =
            UpdateMultiLabelImageAction::UpdateNow(m_doc, layer, &c.rect);
        auto expected = [&](int x, int y) {
            return x >= c.changed.left && x < c.changed.right && y >= c.changed.top &&
                           y < c.changed.bottom
                       ? 2
                       : 1;
        };
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(Label(layer, x, y), expected(x, y)) << x << "," << y;
        action->Undo();
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(Label(layer, x, y), 1) << "undone " << x << "," << y;
        action->Do();
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(Label(layer, x, y), expected(x, y)) << "redone " << x << "," << y;
    }
}

// An edit already made keeps the labels before it over its rectangle; those after it are taken
// at the first undo, and every later redo and undo gives back exactly the two states.
TEST_F(LabelsTest, LabelRecordOfAnEditMadeTakesTheLabelsAfterItAtTheFirstUndo)
{
    GraphicalObject2DTo3D* layer = Layered(2, 8, 6);
    SetDepth(layer, 0, 0.5f);
    SetDepth(layer, 1, -0.5f);
    layer->UpdateMultiLabelImage(nullptr);
    const VxRect<long> rect(2, 1, 7, 5);
    auto inRect = [&](int x, int y) {
        return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
    };
    // The edit: the rectangle's labels, all 1 before, become 2 but for its first column.
    LabelImage& labels = layer->LabelsToEdit();
    LabelImage before(int32_t(rect.right - rect.left), int32_t(rect.bottom - rect.top), 0);
    for (int y = int(rect.top); y < rect.bottom; ++y)
        for (int x = int(rect.left); x < rect.right; ++x) {
            before.GetRow(int32_t(y - rect.top))[x - rect.left].v = labels.GetRow(y)[x].v;
            if (x > rect.left)
                labels.GetRow(y)[x].v = 2;
        }
    layer->LabelsChangedWithin(rect);
    auto edited = [&](int x, int y) { return inRect(x, y) && x > rect.left ? 2 : 1; };
    auto expect = [&](auto label, const char* when) {
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(Label(layer, x, y), label(x, y)) << when << " " << x << "," << y;
    };
    UpdateMultiLabelImageAction action(m_doc, layer, rect, std::move(before));
    // Never undone, a redo of it has nothing to put back.
    action.Do();
    expect(edited, "done");
    for (int round = 0; round < 2; ++round) {
        action.Undo();
        expect([](int, int) { return 1; }, "undone");
        action.Do();
        expect(edited, "redone");
    }
    // A record whose labels are not its rectangle's size is refused.
    EXPECT_THROW(
        UpdateMultiLabelImageAction(m_doc, layer, VxRect<long>(0, 0, 3, 3), LabelImage(2, 3, 0)),
        ErrorException);
}

TEST_F(LabelsTest, SmoothingChangesOnlyFullySelectedPixelsAndUndoesExactly)
{
    GraphicalObject2DTo3D* layer = Layered(2, 12, 10);
    SetAlphaRect(layer, 0, VxRect<long>(0, 0, 12, 10), 0);
    SetAlphaRect(layer, 0, VxRect<long>(0, 0, 6, 10), 255);
    const VxImage original(*layer->GetDepthObject(0)->GetAlpha().GetConstRef());
    auto sameAsOriginal = [&](int x, int y) {
        return *layer->GetDepthObject(0)->GetAlpha().GetConstRef()->GetPixel(x, y) ==
               *original.GetPixel(x, y);
    };

    // Nothing selected: nothing recorded.
    const int before = m_doc->GetActionStack().GetNumberOfActions();
    layer->SmoothSelection(3);
    EXPECT_EQ(m_doc->GetActionStack().GetNumberOfActions(), before);

    layer->GetSelection()->InsertGraphicalObject(layer->GetGraphicalObject(0), nullptr);
    ASSERT_EQ(layer->GetWorkingDepthObject(), layer->GetDepthObject(0));

    layer->SmoothSelection(0);
    EXPECT_EQ(m_doc->GetActionStack().GetNumberOfActions(), before + 1);
    for (int x = 0; x < 12; ++x)
        EXPECT_TRUE(sameAsOriginal(x, 5)) << x;

    boost::shared_ptr<VxImage> mask = layer->GetSelectionMask(true);
    mask->Clear(0);
    for (int y = 0; y < 10; ++y)
        for (int x = 4; x < 8; ++x)
            *mask->GetPixel(x, y) = y < 5 ? 255 : 128;
    layer->SetSelectionMask(mask);
    layer->SmoothSelection(2);
    EXPECT_FALSE(sameAsOriginal(5, 2)); // the edge softened inside the full selection
    EXPECT_TRUE(sameAsOriginal(5, 7));  // partly selected: untouched
    EXPECT_TRUE(sameAsOriginal(2, 2));  // outside

    m_doc->Undo();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_TRUE(sameAsOriginal(x, y)) << x << "," << y;
}

} // namespace
