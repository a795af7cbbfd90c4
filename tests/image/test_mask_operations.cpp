/*
 * Checks operations on gray label masks: XOR of two masks, tracing the edges between labels,
 * joining those edges into runs, finding the box around non-zero pixels, and smoothing. Small
 * masks are written as rows of digits through Mask, and SameLines compares line lists without
 * regard to order. The contour tests treat 0 as no label, so an edge exists only between two
 * different non-zero labels. The wide-mask test compares with a plain scan written out in the
 * test, and the joining test feeds traced edges into JoinCollinearEdges.
 */
#include "image/VxMaskOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using UC = unsigned char;

// A gray mask from rows of digits ('.' is 0); border bytes are 0.
std::unique_ptr<VxImage> Mask(const std::vector<std::string>& rows, int border)
{
    // The first row sets the width, so rows must not be empty and no later row may be longer.
    auto mask = std::make_unique<VxImage>(VxSize<long>(long(rows[0].size()), long(rows.size())),
                                          ImageModel::ms_GRAY, border);
    mask->Clear(0);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            mask->GetPixel(int(x), int(y))[0] = rows[y][x] == '.' ? 0 : UC(rows[y][x] - '0');
    return mask;
}

// Compares two lists with a tolerance of 1e-9. Both are taken by value because sorting changes
// them. The order of the segments does not count, but their direction does: a segment from (1, 0)
// to (0, 0) differs from its reverse.
bool SameLines(std::vector<VxLine<double>> a, std::vector<VxLine<double>> b)
{
    auto less = [](const VxLine<double>& l, const VxLine<double>& r) {
        return std::tie(l.start.x, l.start.y, l.end.x, l.end.y) <
               std::tie(r.start.x, r.start.y, r.end.x, r.end.y);
    };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i].start.x - b[i].start.x) > 1e-9 ||
            std::abs(a[i].start.y - b[i].start.y) > 1e-9 ||
            std::abs(a[i].end.x - b[i].end.x) > 1e-9 || std::abs(a[i].end.y - b[i].end.y) > 1e-9)
            return false;
    return true;
}

VxLine<double> L(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y1}};
}

TEST(MaskOperations, Xor)
{
    auto a = Mask({"1.3.", "..5.", "7..."}, 4);
    auto b = Mask({"1...", ".25.", "...9"}, 4);
    VxImage out(VxSize<long>(4, 3), ImageModel::ms_GRAY, 4);
    XorVxImages(*a, *a, out);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(out.GetPixel(x, y)[0], 0);
    auto zero = Mask({"....", "....", "...."}, 4);
    XorVxImages(*b, *zero, out);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(out.GetPixel(x, y)[0], b->GetPixel(x, y)[0]);

    // Offsets select where each source's rows start.
    VxImage part(VxSize<long>(2, 2), ImageModel::ms_GRAY, 1);
    // Source a is read from (2, 0) and b from (1, 1): the first output row is 3 ^ 2 and 0 ^ 5, the
    // second 5 ^ 0 and 0 ^ 0.
    XorVxImages(*a, VxPoint<long>(2, 0), *b, VxPoint<long>(1, 1), part);
    EXPECT_EQ(part.GetPixel(0, 0)[0], 3 ^ 2);
    EXPECT_EQ(part.GetPixel(1, 0)[0], 5);
    EXPECT_EQ(part.GetPixel(0, 1)[0], 5);
    EXPECT_EQ(part.GetPixel(1, 1)[0], 0);
}

TEST(MaskOperations, XorIntoAViewWritesNothingBesideIt)
{
    // The output is a view of a wider parent: the 16-byte steps must not spill into the
    // parent's pixels right of the view, nor read past the sources' buffers.
    for (int width : {1, 3, 15, 16, 17, 40}) {
        // The widths lie below, at and just above one 16-byte step, and 40 leaves 8 pixels after
        // two steps.
        SCOPED_TRACE(width);
        VxImage parent(VxSize<long>(64, 3), ImageModel::ms_GRAY, 0);
        parent.Clear(0xEE);
        VxImage view(parent, VxRect<long>(0, 0, width, 3));
        VxImage a(VxSize<long>(width, 3), ImageModel::ms_GRAY, 0);
        VxImage b(VxSize<long>(width, 3), ImageModel::ms_GRAY, 0);
        a.Clear(0x0F);
        b.Clear(0x30);
        XorVxImages(a, b, view);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(parent.GetPixel(x, y)[0], x < width ? 0x3F : 0xEE) << x << "," << y;
    }
}

TEST(MaskOperations, ContoursWithOneOffset)
{
    std::vector<VxLine<double>> lines;
    auto split = Mask({"11111222", "11111222", "11111222"}, 1);
    // Labels meet at x = 5, which gives one unit segment per row. The picture's own edge gives
    // none, since the border is 0.
    ExtractContourFromMask(split.get(), lines, 0.0);
    EXPECT_TRUE(SameLines(lines, {L(5, 0, 5, 1), L(5, 1, 5, 2), L(5, 2, 5, 3)}));

    auto island = Mask({"....", ".11.", "...."}, 1);
    ExtractContourFromMask(island.get(), lines, 0.0);
    // Empty also shows that each call replaces what lines held, here the three segments from
    // before.
    EXPECT_TRUE(lines.empty()) << "no boundary between a label and 0";

    auto stacked = Mask({"11", "22"}, 0); // no border: worked on a copy with one
    // The offset moves both coordinates: the edge at y = 1 from x = 0 to 2 lands at y = 1.5 from
    // 0.5 to 2.5.
    ExtractContourFromMask(stacked.get(), lines, 0.5);
    EXPECT_TRUE(SameLines(lines, {L(0.5, 1.5, 1.5, 1.5), L(1.5, 1.5, 2.5, 1.5)}));
}

TEST(MaskOperations, ContourRowsFollowEveryPixelOfWideMasks)
{
    // Rows long enough to be passed over several pixels at a time: runs of one label, of 0
    // and of changing labels start and end at every position, labels reach into the border,
    // and the segments must be those of a pixel-by-pixel scan, in its order.
    uint32_t seed = 12345;
    // A fixed seed makes the masks the same on every run; the unsigned arithmetic wraps without
    // undefined behaviour.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int width : {1, 7, 8, 9, 15, 16, 17, 31, 64, 67}) {
        SCOPED_TRACE(width);
        const int height = 9, border = 2;
        VxImage mask(VxSize<long>(width, height), ImageModel::ms_GRAY, border);
        for (int y = -border; y < height + border; ++y) {
            UC label = UC(next() % 3);
            for (int x = -border; x < width + border; ++x) {
                // Long runs, now and then broken; some rows are one label throughout.
                if (y % 4 != 1 && next() % 11 == 0)
                    label = UC(next() % 4);
                mask.GetPixel(x, y)[0] = label;
            }
        }
        // The reference scan looks at each pixel p in the row above y, with c below it and r to
        // its right. An edge under p runs from (x, y) to (x + 1, y), one beside it from (x + 1, y
        // - 1) to (x + 1, y), both shifted by 0.25. The horizontal edge is pushed first, and the
        // order is part of the comparison.
        std::vector<VxLine<double>> expected;
        std::vector<size_t> expectedStarts;
        for (int y = 0; y <= height; ++y) {
            expectedStarts.push_back(expected.size());
            // The last x is width, whose right neighbour is column width + 1, the last one a
            // border of 2 provides.
            for (int x = -1; x <= width; ++x) {
                const UC p = mask.GetPixel(x, y - 1)[0], c = mask.GetPixel(x, y)[0];
                const UC r = mask.GetPixel(x + 1, y - 1)[0];
                if (p != 0 && c != 0 && c != p)
                    expected.push_back(L(x + 0.25, y + 0.25, x + 1.25, y + 0.25));
                if (p != 0 && r != 0 && r != p)
                    expected.push_back(L(x + 1.25, y - 0.75, x + 1.25, y + 0.25));
            }
        }
        std::vector<VxLine<double>> lines;
        std::vector<size_t> starts;
        // Rows 0 to height are asked for, one more than the mask has, so that edges under the last
        // row are included. starts receives the index of the first segment of each row, also for
        // rows without segments.
        ExtractContourRows(mask, 0, height + 1, 0.25, lines, &starts);
        EXPECT_EQ(starts, expectedStarts);
        ASSERT_EQ(lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i].start.x, expected[i].start.x) << i;
            ASSERT_EQ(lines[i].start.y, expected[i].start.y) << i;
            ASSERT_EQ(lines[i].end.x, expected[i].end.x) << i;
            ASSERT_EQ(lines[i].end.y, expected[i].end.y) << i;
        }
    }
}

// The unit edges a set of horizontal and vertical segments with whole-numbered ends covers.
std::vector<VxLine<double>> UnitEdges(const std::vector<VxLine<double>>& segments)
{
    // Ends are put in rising order first, so direction does not matter. For a horizontal segment
    // the y loop runs zero times, for a vertical one the x loop does; L(0, 2, 3, 2) gives three
    // edges, from x = 0, 1 and 2. Sorting brings equal edges together for unique, which removes
    // those covered twice.
    std::vector<VxLine<double>> edges;
    for (const VxLine<double>& s : segments) {
        const double x0 = std::min(s.start.x, s.end.x), x1 = std::max(s.start.x, s.end.x);
        const double y0 = std::min(s.start.y, s.end.y), y1 = std::max(s.start.y, s.end.y);
        for (double x = x0; x < x1; ++x)
            edges.push_back(L(x, y0, x + 1, y0));
        for (double y = y0; y < y1; ++y)
            edges.push_back(L(x0, y, x0, y + 1));
    }
    std::sort(edges.begin(), edges.end(), [](const VxLine<double>& l, const VxLine<double>& r) {
        return std::tie(l.start.x, l.start.y, l.end.x, l.end.y) <
               std::tie(r.start.x, r.start.y, r.end.x, r.end.y);
    });
    edges.erase(std::unique(edges.begin(), edges.end(),
                            [](const VxLine<double>& l, const VxLine<double>& r) {
                                return l.start.x == r.start.x && l.start.y == r.start.y &&
                                       l.end.x == r.end.x && l.end.y == r.end.y;
                            }),
                edges.end());
    return edges;
}

TEST(MaskOperations, CollinearEdgesJoinIntoRuns)
{
    struct Case
    {
        const char* what;
        std::vector<VxLine<double>> edges, runs;
    };
    // In the last case 2 to 1, 0 to 1 and 0.5 to 1.5 merge into one run from 0 to 2, written from
    // the lower end, while the sloped segment comes back as it was. The crossing case shows that a
    // perpendicular edge does not cut a run.
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"a row broken by a gap",
         {L(0, 2, 1, 2), L(1, 2, 2, 2), L(3, 2, 4, 2), L(2, 5, 3, 5)},
         {L(0, 2, 2, 2), L(3, 2, 4, 2), L(2, 5, 3, 5)}},
        {"a column, and its neighbour column apart",
         {L(4, 0, 4, 1), L(4, 1, 4, 2), L(5, 1, 5, 2), L(4, 2, 4, 3)},
         {L(4, 0, 4, 3), L(5, 1, 5, 2)}},
        {"a staircase turns at every corner",
         {L(0, 1, 1, 1), L(1, 1, 1, 2), L(1, 2, 2, 2), L(2, 2, 2, 3)},
         {L(0, 1, 1, 1), L(1, 2, 2, 2), L(1, 1, 1, 2), L(2, 2, 2, 3)}},
        {"runs go on through crossings and junctions",
         {L(0, 3, 1, 3), L(1, 3, 2, 3), L(2, 3, 3, 3), L(1, 2, 1, 3), L(1, 3, 1, 4), L(2, 2, 2, 3)},
         {L(0, 3, 3, 3), L(1, 2, 1, 4), L(2, 2, 2, 3)}},
        {"reversed, overlapping and sloped segments",
         {L(2, 0, 1, 0), L(0, 0, 1, 0), L(0.5, 0, 1.5, 0), L(0, 0, 1, 1)},
         {L(0, 0, 2, 0), L(0, 0, 1, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<VxLine<double>> runs = JoinCollinearEdges(c.edges);
        EXPECT_TRUE(SameLines(runs, c.runs));
    }

    // A label picture's boundary: its runs cover exactly its unit edges, none meet another
    // on its line end to start, and there are far fewer of them.
    VxImage mask(VxSize<long>(40, 30), ImageModel::ms_GRAY, 2);
    mask.Clear(0);
    for (int y = -2; y < 32; ++y)
        for (int x = -2; x < 42; ++x) {
            const double dx = x - 18.5, dy = y - 14.5;
            UC label = dx * dx + dy * dy < 120 ? 2 : 1;
            if (x >= 30 && y >= 5 && y < 25)
                label = 3; // a block crossing the disc's outline
            if (x == 10 && y == 3)
                label = 0; // a hole: no boundary with 0
            mask.GetPixel(x, y)[0] = label;
        }
    std::vector<VxLine<double>> edges;
    ExtractContourRows(mask, 0, 31, 0.0, edges, nullptr);
    const std::vector<VxLine<double>> runs = JoinCollinearEdges(edges);
    // Cutting the runs back into unit edges must give the traced edges again, so nothing is lost,
    // added or bridged across a gap.
    EXPECT_TRUE(SameLines(UnitEdges(runs), edges));
    EXPECT_LT(runs.size() * 2, edges.size());
    for (const VxLine<double>& a : runs)
        for (const VxLine<double>& b : runs)
            EXPECT_FALSE(a.end.x == b.start.x && a.end.y == b.start.y &&
                         ((a.start.y == a.end.y && b.start.y == b.end.y) ||
                          (a.start.x == a.end.x && b.start.x == b.end.x)))
                << "a run that goes on in another";
}

TEST(MaskOperations, ContoursWithPerLabelOffsets)
{
    // The table is indexed by label, and the pixel above or to the left of an edge decides the
    // shift.
    double offsets[3] = {0.0, 0.01, -0.01};
    std::vector<VxLine<double>> lines;
    auto vertical = Mask({"12", "12"}, 1);
    ExtractContourFromMask(vertical.get(), lines, offsets);
    ASSERT_EQ(lines.size(), 2u);
    for (const VxLine<double>& l : lines) {
        EXPECT_DOUBLE_EQ(l.start.x, 1.01) << "right of a label-1 pixel";
        EXPECT_DOUBLE_EQ(l.end.x, 1.01);
    }

    auto horizontal = Mask({"1", "2", "1"}, 1);
    ExtractContourFromMask(horizontal.get(), lines, offsets);
    ASSERT_EQ(lines.size(), 2u);
    // The edges lie at y = 1 and y = 2: label 1 above gives 1 + 0.01, label 2 above gives 2 -
    // 0.01. They are sorted because the order is not under test.
    std::vector<double> ys = {lines[0].start.y, lines[1].start.y};
    std::sort(ys.begin(), ys.end());
    EXPECT_DOUBLE_EQ(ys[0], 1.01) << "under a label-1 pixel in row 0";
    EXPECT_DOUBLE_EQ(ys[1], 1.99) << "under a label-2 pixel in row 1";

    // Without a table every label moves by -0.5; the mask itself is never changed.
    auto corner = Mask({"12", "22"}, 0);
    // Before the shift the edges run from (0, 1) and from (1, 0) to (1, 1). Their outer ends stay
    // on the picture's rim at 0 and do not go to -0.5.
    ExtractContourFromMask(corner.get(), lines, nullptr);
    // Both segments end where they meet, at the moved corner.
    EXPECT_TRUE(SameLines(lines, {L(0, 0.5, 0.5, 0.5), L(0.5, 0, 0.5, 0.5)}));
    EXPECT_EQ(corner->GetPixel(0, 0)[0], 1);
    EXPECT_EQ(corner->GetPixel(1, 1)[0], 2);

    // A mask that borrows its pixels (here those of a typed image) stays unchanged too.
    VxBaseImage<IntensityPix<UC>> labels(2, 2, 1);
    labels.Pixel(0, 0).v = 1;
    labels.Pixel(1, 0).v = 2;
    labels.Pixel(0, 1).v = 2;
    labels.Pixel(1, 1).v = 1;
    // borrowed uses the buffer of labels, so any change made while tracing would show in labels.
    VxImage borrowed(labels);
    ExtractContourFromMask(&borrowed, lines, offsets);
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_EQ(labels.Pixel(0, 0).v, 1);
    EXPECT_EQ(labels.Pixel(1, 1).v, 1);
}

TEST(MaskOperations, BoundingBoxes)
{
    struct Case
    {
        const char* name;
        ImageModel model;
        int x, y, channel; // the one non-zero byte; x < 0 for none
        const VxRect<long>* search;
        VxRect<long> expected;
    };
    const VxRect<long> around(2, 2, 6, 6);
    const VxRect<long> elsewhere(5, 0, 8, 8);
    const VxRect<long> outside(20, 20, 30, 30);
    // Boxes are half-open: the pixel (3, 4) gives (3, 4, 4, 5). Any non-zero channel counts, alpha
    // included, and four times -1 means that nothing was found.
    const Case cases[] = {
        {"all zero", ImageModel::ms_GRAY, -1, 0, 0, nullptr, {-1, -1, -1, -1}},
        {"one gray pixel", ImageModel::ms_GRAY, 3, 4, 0, nullptr, {3, 4, 4, 5}},
        {"corner pixel", ImageModel::ms_GRAY, 7, 7, 0, nullptr, {7, 7, 8, 8}},
        {"RGB blue byte", ImageModel::ms_RGB, 3, 4, 2, nullptr, {3, 4, 4, 5}},
        {"RGB red byte", ImageModel::ms_RGB, 3, 4, 0, nullptr, {3, 4, 4, 5}},
        {"RGBA alpha byte", ImageModel::ms_RGBA, 0, 0, 3, nullptr, {0, 0, 1, 1}},
        {"inside the search", ImageModel::ms_GRAY, 3, 4, 0, &around, {3, 4, 4, 5}},
        {"outside the search", ImageModel::ms_GRAY, 3, 4, 0, &elsewhere, {-1, -1, -1, -1}},
        {"search beyond the image", ImageModel::ms_GRAY, 3, 4, 0, &outside, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VxImage image(VxSize<long>(8, 8), c.model, 2);
        image.Clear(0);
        if (c.x >= 0)
            image.GetPixel(c.x, c.y)[c.channel] = 1;
        EXPECT_EQ(FindBoundingBox(image, c.search), c.expected);
    }

    auto scattered =
        Mask({"........", "..1.....", "........", ".....1..", "1.......", "......1."}, 1);
    EXPECT_EQ(FindBoundingBox(*scattered, nullptr), VxRect<long>(0, 1, 7, 6));
}

TEST(MaskOperations, Smoothing)
{
    VxImage image(VxSize<long>(7, 7), ImageModel::ms_GRAY, 2);
    image.Clear(0);
    image.GetPixel(3, 3)[0] = 255;
    image.GetPixel(0, 0)[0] = 99; // outside the rectangle
    SmoothGrayImg(image, VxRect<long>(1, 1, 6, 6));
    // Weights of 1, 2, 1 in both directions over 16 turn the 255 into 63.75 at the centre, 31.875
    // beside it and 15.9 at the corners, with the fractions dropped. The 99 must neither change
    // nor reach (1, 1), although it is a diagonal neighbour.
    const int expected[3][3] = {{15, 31, 15}, {31, 63, 31}, {15, 31, 15}};
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            int want = 0;
            if (x >= 2 && x <= 4 && y >= 2 && y <= 4)
                want = expected[y - 2][x - 2];
            if (x == 0 && y == 0)
                want = 99;
            EXPECT_EQ(image.GetPixel(x, y)[0], want) << x << "," << y;
        }

    VxImage flat(VxSize<long>(5, 4), ImageModel::ms_GRAY, 0);
    flat.Clear(123);
    SmoothGrayImg(flat, VxRect<long>(0, 0, 5, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(flat.GetPixel(x, y)[0], 123);

    // At the rectangle's edge the missing neighbour is the edge pixel itself.
    VxImage edge(VxSize<long>(3, 1), ImageModel::ms_GRAY, 0);
    edge.GetPixel(0, 0)[0] = 100;
    edge.GetPixel(1, 0)[0] = 0;
    edge.GetPixel(2, 0)[0] = 0;
    // With the edge pixel repeated, x = 0 gives (100 + 2 × 100 + 0) / 4 = 75 and x = 1 gives 100 /
    // 4 = 25. The single row repeats itself vertically and changes nothing.
    SmoothGrayImg(edge, VxRect<long>(0, 0, 3, 1));
    EXPECT_EQ(edge.GetPixel(0, 0)[0], 75);
    EXPECT_EQ(edge.GetPixel(1, 0)[0], 25);
    EXPECT_EQ(edge.GetPixel(2, 0)[0], 0);
}

} // namespace
