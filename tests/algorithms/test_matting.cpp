#include "algorithms/MattingMG.h"
#include "algorithms/VxMattingHelper.h"

#include "../imageio/AllocationPeak.h"
#include "MattingPictures.h"

#include "foundation/ProgressDisplay.h"
#include "foundation/ProgressUpdater.h"
#include "foundation/VxException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------
// Mask dilation

std::vector<std::string> Dilate(const std::vector<std::string>& rows, int radius, const char* pass)
{
    const int h = int(rows.size());
    const int w = int(rows[0].size());
    std::unique_ptr<bool[]> in(new bool[size_t(w * h)]);
    std::unique_ptr<bool[]> out(new bool[size_t(w * h)]);
    std::unique_ptr<bool[]> work(new bool[size_t(w * h)]);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            in[y * w + x] = rows[y][x] == '#';
    VxMattingHelper helper;
    if (std::strcmp(pass, "x") == 0)
        helper.ErodeMaskInXAxis(in.get(), out.get(), w, h, radius);
    else if (std::strcmp(pass, "y") == 0)
        helper.ErodeMaskInYAxis(in.get(), out.get(), w, h, radius);
    else if (std::strcmp(pass, "xy") == 0)
        helper.ErodeMaskInXYAxis(in.get(), out.get(), work.get(), w, h, radius);
    else { // in place
        helper.ErodeMaskInXYAxis(in.get(), in.get(), work.get(), w, h, radius);
        out.swap(in);
    }
    std::vector<std::string> result(size_t(h), std::string(size_t(w), '.'));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (out[y * w + x])
                result[y][x] = '#';
    return result;
}

struct DilationCase
{
    const char* m_name;
    const char* m_pass;
    int m_radius;
    std::vector<std::string> m_in;
    std::vector<std::string> m_out;
};

TEST(VxMattingHelper, DilatesBySquaresClippedAtTheEdges)
{
    const std::vector<DilationCase> cases = {
        {"one-pixel column, both axes",
         "xy",
         1,
         {"..#...", "..#...", "..#...", "......"},
         {".###..", ".###..", ".###..", ".###.."}},
        {"one-pixel column at the left edge",
         "xy",
         1,
         {"#.....", "#.....", "......", "......"},
         {"##....", "##....", "##....", "......"}},
        {"corner pixel, in place",
         "inplace",
         1,
         {".....", ".....", "....#"},
         {".....", "...##", "...##"}},
        {"rows only", "x", 2, {"#......", "...#...", "......."}, {"###....", ".#####.", "......."}},
        {"columns only", "y", 1, {"#..", "...", "...", "..#"}, {"#..", "#..", "..#", "..#"}},
        {"radius 0 copies", "xy", 0, {"#.#", ".#."}, {"#.#", ".#."}},
        {"radius larger than the mask", "xy", 5, {"...", ".#.", "..."}, {"###", "###", "###"}},
    };
    for (const DilationCase& c : cases)
        EXPECT_EQ(Dilate(c.m_in, c.m_radius, c.m_pass), c.m_out) << c.m_name;
}

// ---------------------------------------------------------------------------------------
// Helpers for the solver

Tensor3dF ConstantGuidance(int w, int h, float r, float g, float b)
{
    Tensor3dF t;
    t.set(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            t.at(x, y, 0) = r;
            t.at(x, y, 1) = g;
            t.at(x, y, 2) = b;
        }
    return t;
}

Tensor3dF RandomGuidance(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    Tensor3dF t;
    t.set(w, h, 3);
    for (int64_t i = 0; i < t.totalSize(); ++i)
        t.data()[i] = dist(rng);
    return t;
}

Tensor3d BandTensor(int w, int h, const std::function<double(int, int)>& value)
{
    Tensor3d t;
    t.set(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            t.at(x, y, 0) = value(x, y);
    return t;
}

// A single-level solver over the guidance with the unknown pixels given, weights computed.
void PrepareWeights(MG& mg, Tensor3dF& guidance, const std::function<bool(int, int)>& unknown)
{
    const int w = guidance.width();
    const int h = guidance.height();
    mg.set(w, h, 1, 1, 3);
    mg.setG(guidance);
    Tensor3d mask = BandTensor(w, h, [&](int x, int y) { return unknown(x, y) ? 1.0 : 0.0; });
    mg.setI(mask);
    mg.calculateTotalPixelOps(5);
    mg.setFlowByMask();
}

constexpr int kPlaneOfRight = 13; // (+1, 0)

// ---------------------------------------------------------------------------------------
// Weights

TEST(MattingWeights, ConstantColourGivesWindowCountsAndZeroRowSums)
{
    const int w = 12, h = 10;
    Tensor3dF guidance = ConstantGuidance(w, h, 0.3f, 0.6f, 0.2f);
    MG mg;
    PrepareWeights(mg, guidance, [](int, int) { return true; });
    auto a = [&](int px, int py, int k) { return mg.weight(0, px, py, k); };

    // Each window adds -1 to every pair of its pixels: away from the edges a pixel shares 6
    // windows with a side neighbour, 4 with a diagonal one, 3, 2 and 1 with the pixels two
    // steps away, and its own weight is 9 windows x 8 partners = 72.
    const int x = 6, y = 5; // band pixel (4, 3), well inside
    const float expected[25] = {72, -1, -2, -3, -2, -1, -2, -4, -6, -4, -2, -3, -6,
                                -6, -3, -2, -4, -6, -4, -2, -1, -2, -3, -2, -1};
    for (int k = 0; k < 25; ++k)
        EXPECT_EQ(a(x, y, k), expected[k]) << "plane " << k;

    // Every row of the Laplacian sums to zero, edges included; weights are symmetric.
    for (int py = 2; py < h + 2; ++py)
        for (int px = 2; px < w + 2; ++px) {
            float sum = 0.0f;
            for (int k = 0; k < 25; ++k)
                sum += a(px, py, k);
            EXPECT_EQ(sum, 0.0f) << px << "," << py;
            if (px + 1 < w + 2) {
                EXPECT_EQ(a(px, py, kPlaneOfRight), a(px + 1, py, 12));
            }
        }
    // A corner pixel sits in a single window: 8 partners.
    EXPECT_EQ(a(2, 2, 0), 8.0f);
}

TEST(MattingWeights, RowsSumToZeroForAnyColoursAndOnlyUnknownPixelsKeepThem)
{
    const int w = 16, h = 16;
    Tensor3dF guidance = RandomGuidance(w, h, 7);
    // Unknown: a scatter of single pixels and short runs, some at the band's edges, so that
    // windows reach known pixels between them.
    std::mt19937 rng(11);
    std::vector<bool> unknown(size_t(w * h));
    for (size_t i = 0; i < unknown.size(); ++i)
        unknown[i] = rng() % 3 == 0;
    MG mg;
    PrepareWeights(mg, guidance, [&](int x, int y) { return unknown[size_t(y * w + x)]; });
    int64_t kept = 0;
    for (int py = 0; py < h + 4; ++py)
        for (int px = 0; px < w + 4; ++px) {
            const bool inner = px >= 2 && py >= 2 && px < w + 2 && py < h + 2;
            const bool isUnknown = inner && unknown[size_t((py - 2) * w + px - 2)];
            double sum = 0.0, magnitude = 0.0;
            for (int k = 0; k < 25; ++k) {
                sum += mg.weight(0, px, py, k);
                magnitude += std::fabs(mg.weight(0, px, py, k));
            }
            if (!isUnknown) {
                // The sweeps never read a known pixel's weights: none are kept.
                EXPECT_EQ(magnitude, 0.0) << px << "," << py;
                continue;
            }
            ++kept;
            EXPECT_GT(mg.weight(0, px, py, 0), 0.0f) << px << "," << py;
            EXPECT_LE(std::fabs(sum), 1e-5 * magnitude) << px << "," << py;
            // Symmetric between unknown side neighbours.
            if (px + 1 < w + 2 && unknown[size_t((py - 2) * w + px - 1)]) {
                EXPECT_EQ(mg.weight(0, px, py, kPlaneOfRight), mg.weight(0, px + 1, py, 12));
            }
        }
    EXPECT_EQ(mg.weightedPixelCount(0), kept);
}

// ---------------------------------------------------------------------------------------
// Level transfers

TEST(MattingTransfers, RestrictAndProlongKeepSizesMarginsAndConstants)
{
    MG mg;
    Tensor3d fine, coarse, back;
    fine.set(4 + 8, 4 + 6, 2);
    fine.clear(-1.0);
    for (int c = 0; c < 2; ++c)
        for (int y = 2; y < 8; ++y)
            for (int x = 2; x < 10; ++x)
                fine.at(x, y, c) = c == 0 ? 0.7 : x + 10.0 * y;

    mg.restrict(fine, coarse);
    EXPECT_EQ(coarse.width(), 8);
    EXPECT_EQ(coarse.height(), 7);
    EXPECT_EQ(coarse.planes(), 2);
    // Average of the four children; the children of (2, 2) are (2..3, 2..3).
    EXPECT_EQ(coarse.at(2, 2, 1), 0.25 * (22.0 + 23.0 + 32.0 + 33.0));
    EXPECT_EQ(coarse.at(0, 0, 1), -1.0);
    EXPECT_EQ(coarse.at(7, 6, 0), -1.0);

    mg.prolong(coarse, back);
    EXPECT_EQ(back.width(), 12);
    EXPECT_EQ(back.height(), 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inner = x >= 2 && x < 10 && y >= 2 && y < 8;
            EXPECT_DOUBLE_EQ(back.at(x, y, 0), inner ? 0.7 : -1.0) << x << "," << y;
        }
    // A linear field comes back linear in the inner cells (the rim rows and columns use
    // one-sided weights).
    EXPECT_DOUBLE_EQ(back.at(4, 4, 1) - back.at(3, 4, 1), 1.0);
    EXPECT_DOUBLE_EQ(back.at(4, 5, 1) - back.at(4, 4, 1), 10.0);
}

// ---------------------------------------------------------------------------------------
// Freezing

TEST(MattingFreezing, ValuesNearTheExtremesFreezeAtExactlyThoseValues)
{
    const int w = 8, h = 4;
    MG mg;
    mg.set(w, h, 1, 2, 3);
    Tensor3dF guidance = ConstantGuidance(w, h, 0.5f, 0.5f, 0.5f);
    mg.setG(guidance);
    Tensor3d fixed = BandTensor(w, h, [](int, int) { return 0.0; });
    Tensor3d unknown = BandTensor(w, h, [](int, int) { return 1.0; });
    mg.setDiv(fixed);
    mg.setI(unknown);

    // Row 0 of the band: candidates around 0.1 and 1.0 (tolerance 0.008).
    const double row0[w] = {0.1075, 0.1085, 0.0925, 0.0915, 0.9925, 0.9915, 1.0075, 0.55};
    const bool frozen[w] = {true, false, true, false, true, false, true, false};
    std::vector<double> values(size_t(w * h), 0.5);
    std::copy(row0, row0 + w, values.begin());
    mg.setP(values.data());
    mg.updateI(0);

    for (int x = 0; x < w; ++x) {
        const double p = mg.solution(0).at(x + 2, 2, 0);
        if (frozen[x]) {
            const double target = row0[x] < 0.5 ? 0.1 : 1.0;
            EXPECT_EQ(p, target) << x;
            EXPECT_EQ(mg.unknownMask(0).at(x + 2, 2, 0), 0.0) << x;
            EXPECT_EQ(mg.fixedValues().at(x + 2, 2, 0), target) << x;
        } else {
            EXPECT_EQ(p, row0[x]) << x;
            EXPECT_EQ(mg.unknownMask(0).at(x + 2, 2, 0), 1.0) << x;
        }
    }
    // The row's runs skip the frozen pixels.
    const std::vector<std::pair<int, int>> runs = {{3, 3}, {5, 5}, {7, 7}, {9, 9}};
    EXPECT_EQ(mg.runs(0, 0, 2), runs);

    // Frozen pixels stay put: sweeps do not move them, and init_level0 restores them.
    mg.m_numLevels = 1;
    mg.calculateTotalPixelOps(1);
    mg.setFlowByMask();
    for (int i = 0; i < 5; ++i)
        mg.smooth(0);
    mg.init_level0();
    for (int x = 0; x < w; ++x)
        if (frozen[x]) {
            EXPECT_EQ(mg.solution(0).at(x + 2, 2, 0), row0[x] < 0.5 ? 0.1 : 1.0) << x;
        }
}

TEST(MattingFreezing, CoarseLevelsFreezeWithoutTouchingFixedValues)
{
    const int w = 8, h = 8;
    MG mg;
    mg.set(w, h, 1, 2, 3);
    Tensor3dF guidance = ConstantGuidance(w, h, 0.5f, 0.5f, 0.5f);
    mg.setG(guidance);
    Tensor3d fixed = BandTensor(w, h, [](int, int) { return 0.0; });
    mg.setDiv(fixed);
    Tensor3d unknown = BandTensor(w, h, [](int x, int) { return x < 6 ? 1.0 : 0.0; });
    mg.setI(unknown);
    // Level 1 is 8 x 8; its unknown pixels are those whose four children are all unknown.
    EXPECT_EQ(mg.runs(1, 0, 3), (std::vector<std::pair<int, int>>{{2, 4}}));

    // Restrict a level-0 solution whose coarse averages land near 0.1, near 1.0 and between.
    std::vector<double> values(size_t(w * h), 0.5);
    for (int y = 0; y < h; ++y) {
        values[y * w + 0] = values[y * w + 1] = 0.104;
        values[y * w + 2] = values[y * w + 3] = 0.995;
    }
    mg.setP(values.data());
    mg.calc_next_level_residual(0);
    const Tensor3d& p1 = mg.solution(1);
    const Tensor3d& u1 = mg.unknownMask(1);
    EXPECT_EQ(p1.at(2, 3, 0), 0.1);
    EXPECT_EQ(u1.at(2, 3, 0), 0.0);
    EXPECT_EQ(p1.at(3, 3, 0), 1.0);
    EXPECT_EQ(u1.at(3, 3, 0), 0.0);
    EXPECT_EQ(p1.at(4, 3, 0), 0.5);
    EXPECT_EQ(u1.at(4, 3, 0), 1.0);
    // Coarse freezing leaves the fixed values, kept for level 0 only, alone.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(mg.fixedValues().at(x + 2, y + 2, 0), 0.0) << x << "," << y;
    EXPECT_EQ(mg.runs(1, 0, 3), (std::vector<std::pair<int, int>>{{4, 4}}));
    EXPECT_EQ(mg.residual(), 0.0);
}

// ---------------------------------------------------------------------------------------
// The driver

class MattingSolve : public ::testing::Test
{
protected:
    void TearDown() override { ProgressDisplay::ms_curDisplay.reset(); }
};

TEST_F(MattingSolve, LabelsWithoutUnknownPixelsComeBackUnchanged)
{
    const int w = 16, h = 16;
    MattingDisc disc{8.0, 8.0, 5.0, 1.0, -1.0}; // negative band: nothing unknown
    MattingPicture picture = MakeDiscPicture(w, h, disc);
    std::vector<double> labels;
    ASSERT_EQ(MakeDiscLabels(w, h, disc, labels), 0);

    MG mg;
    mg.set(w, h, 1, MattingLevels(w, h), 3);
    mg.setG(picture.m_guidance);
    std::vector<double> output(labels.size(), -5.0);
    getVolColor(output.data(), labels.data(), mg, 5, 1, nullptr, 0);
    EXPECT_EQ(output, labels);
    for (int l = 0; l < mg.allocatedLevels(); ++l)
        for (int y = 0; y < mg.unknownMask(l).height(); ++y)
            EXPECT_TRUE(mg.runs(l, 0, y).empty());
    EXPECT_EQ(mg.progress(), 100.0);
}

TEST_F(MattingSolve, BlurredDiscIsRecoveredInsideTheBand)
{
    const int w = 128, h = 128;
    MattingDisc disc{61.3, 66.8, 40.0, 2.5, 8.0};
    MattingPicture picture = MakeDiscPicture(w, h, disc);
    std::vector<double> labels;
    const int64_t unknown = MakeDiscLabels(w, h, disc, labels);
    ASSERT_GT(unknown, 3000);

    MG mg;
    mg.set(w, h, 1, MattingLevels(w, h), 3);
    mg.setG(picture.m_guidance);
    std::vector<double> output(labels.size());
    getVolColor(output.data(), labels.data(), mg, 5, 1, nullptr, 0);

    // Known pixels keep their labels; solved values stay finite.
    for (size_t i = 0; i < labels.size(); ++i) {
        if (labels[i] != 0.0) {
            ASSERT_EQ(output[i], labels[i]) << i;
        }
        ASSERT_TRUE(std::isfinite(output[i])) << i;
    }
    const double error = MeanAbsoluteAlphaError(output, picture, disc);
    RecordProperty("MeanAbsoluteAlphaError", std::to_string(error));
    std::printf("blurred disc %dx%d, %lld unknown pixels: mean |alpha - truth| = %.5f\n", w, h,
                (long long)unknown, error);
    EXPECT_LT(error, 0.02);
    // The mid-grey start value alone is far off: the solve did the work.
    std::vector<double> start(labels);
    for (double& v : start)
        if (v == 0.0)
            v = 0.55;
    EXPECT_GT(MeanAbsoluteAlphaError(start, picture, disc), 5 * error);
}

// Records the main task's percentage at every display update; may cancel at a threshold.
class RecordingDisplay : public ProgressDisplay
{
public:
    void StartDisplay(bool, bool) override {}
    void EndDisplay() override {}
    void UpdateDisplay() override
    {
        const double total = ProgressUpdater::GetTotalProgress();
        m_seen.push_back(total);
        if (m_cancelAbove >= 0.0 && total > m_cancelAbove)
            ProgressUpdater::CancelAll();
    }
    void RunModalInternal(VxThread&) override {}

    std::vector<double> m_seen;
    double m_cancelAbove = -1.0;
};

struct SolveSetup
{
    int m_w = 64, m_h = 32;
    MattingDisc m_disc{30.0, 16.0, 11.0, 1.5, 4.0};
    MattingPicture m_picture;
    std::vector<double> m_labels;
    MG m_mg;

    SolveSetup()
    {
        m_picture = MakeDiscPicture(m_w, m_h, m_disc);
        MakeDiscLabels(m_w, m_h, m_disc, m_labels);
        m_mg.set(m_w, m_h, 1, MattingLevels(m_w, m_h), 3);
        m_mg.setG(m_picture.m_guidance);
    }
};

TEST_F(MattingSolve, ProgressReachesExactlyOneHundredInWholePercentSteps)
{
    auto display = std::make_shared<RecordingDisplay>();
    ProgressDisplay::ms_curDisplay = display;
    SolveSetup setup;
    ProgressUpdater task;
    task.Start(L"fine matting test", 100.0, false, true);
    setup.m_mg.setProgressTask(&task);

    std::vector<double> output(setup.m_labels.size());
    getVolColor(output.data(), setup.m_labels.data(), setup.m_mg, 5, 1, nullptr, 0);
    task.End();

    EXPECT_EQ(setup.m_mg.progress(), 100.0);
    ASSERT_GE(display->m_seen.size(), 50u);
    for (size_t i = 1; i < display->m_seen.size(); ++i)
        EXPECT_GE(display->m_seen[i] - display->m_seen[i - 1], 1.0 - 1e-9) << i;
    EXPECT_GT(display->m_seen.back(), 99.0);
    EXPECT_LE(display->m_seen.back(), 100.0);
    // The weights account for exactly the first quarter (here each level adds more than 1).
    EXPECT_NE(std::find(display->m_seen.begin(), display->m_seen.end(), 25.0),
              display->m_seen.end());
}

TEST_F(MattingSolve, CancelStopsAtTheNextReportAndKeepsTheSolverUsable)
{
    auto display = std::make_shared<RecordingDisplay>();
    display->m_cancelAbove = 50.0;
    ProgressDisplay::ms_curDisplay = display;
    SolveSetup setup;
    const int levels = setup.m_mg.m_numLevels;
    ProgressUpdater task;
    task.Start(L"fine matting test", 100.0, false, true);
    setup.m_mg.setProgressTask(&task);

    std::vector<double> output(setup.m_labels.size(), -7.0);
    try {
        getVolColor(output.data(), setup.m_labels.data(), setup.m_mg, 5, 1, nullptr, 0);
        FAIL() << "no cancel";
    } catch (const VxException& e) {
        EXPECT_EQ(e.GetMessageId(), USER_CANCELED_ERR);
        EXPECT_EQ(e.GetSeverity(), VxException::kError);
        EXPECT_EQ(e.GetLocation(), L"fine layering");
    }
    task.End();
    // The solve stopped at the report during which the flag was set.
    ASSERT_FALSE(display->m_seen.empty());
    EXPECT_GT(display->m_seen.back(), 50.0);
    EXPECT_LT(display->m_seen.back(), 52.0);
    EXPECT_EQ(output, std::vector<double>(output.size(), -7.0));

    // The next sub-layer is solved with the full hierarchy and the same result as a new solver.
    EXPECT_EQ(setup.m_mg.m_numLevels, levels);
    setup.m_mg.setProgressTask(nullptr);
    getVolColor(output.data(), setup.m_labels.data(), setup.m_mg, 5, 1, nullptr, 0);
    SolveSetup fresh;
    std::vector<double> expected(fresh.m_labels.size());
    getVolColor(expected.data(), fresh.m_labels.data(), fresh.m_mg, 5, 1, nullptr, 0);
    EXPECT_EQ(std::memcmp(output.data(), expected.data(), output.size() * sizeof(double)), 0);
}

TEST_F(MattingSolve, BandNotAMultipleOfTheCoarsestStepFailsWithLengthMismatch)
{
    // 38 is not a multiple of 2^(3 - 1): the middle level is 19 pixels wide, and the correction
    // prolonged from the coarsest level is one column short of it.
    const int w = 38, h = 32;
    MattingDisc disc{19.0, 16.0, 9.0, 1.5, 3.0};
    MattingPicture picture = MakeDiscPicture(w, h, disc);
    std::vector<double> labels;
    MakeDiscLabels(w, h, disc, labels);
    MG mg;
    mg.set(w, h, 1, 3, 3);
    mg.setG(picture.m_guidance);
    std::vector<double> output(labels.size());
    ::testing::internal::CaptureStderr();
    try {
        getVolColor(output.data(), labels.data(), mg, 1, 1, nullptr, 0);
        FAIL() << "no error";
    } catch (const VxException& e) {
        EXPECT_EQ(e.GetMessageId(), LOGICAL_ERROR);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Vectors length mismatch! (op-)\n");
}

TEST_F(MattingSolve, BandTooNarrowForAWindowStaysFinite)
{
    // Two pixels wide: no 3 x 3 window fits inside the band, so no pixel gets an equation.
    const int w = 2, h = 8;
    Tensor3dF guidance = RandomGuidance(w, h, 3);
    std::vector<double> labels(size_t(w * h), 0.0);
    labels[0] = 0.1;
    labels[size_t(w * h - 1)] = 1.0;
    MG mg;
    mg.set(w, h, 1, 1, 3);
    mg.setG(guidance);
    std::vector<double> output(labels.size());
    getVolColor(output.data(), labels.data(), mg, 5, 1, nullptr, 0);
    for (double v : output)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(output[1], 0.55);
}

TEST(MattingLimits, SizesAndArgumentsAreCheckedBeforeAllocation)
{
    struct Case
    {
        const char* m_name;
        int m_w, m_h, m_depth, m_levels, m_guidance;
        int m_error;
    };
    const Case cases[] = {
        {"column past the run lists", 65532, 1, 1, 1, 3, OUT_OF_MEM_ERR},
        {"hierarchy past the allocation limit", 65000, 2000000000, 1, 1, 3, OUT_OF_MEM_ERR},
        {"guidance other than three channels", 8, 8, 1, 1, 2, LOGICAL_ERROR},
        {"no levels", 8, 8, 1, 0, 3, LOGICAL_ERROR},
        {"negative width", -8, 8, 1, 1, 3, LOGICAL_ERROR},
        {"no depth", 8, 8, 0, 1, 3, LOGICAL_ERROR},
    };
    for (const Case& c : cases) {
        MG mg;
        ::testing::internal::CaptureStderr();
        try {
            mg.set(c.m_w, c.m_h, c.m_depth, c.m_levels, c.m_guidance);
            ADD_FAILURE() << c.m_name << ": no error";
        } catch (const VxException& e) {
            EXPECT_EQ(e.GetMessageId(), c.m_error) << c.m_name;
        }
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(mg.allocatedLevels(), 0) << c.m_name;
    }

    // Guidance of another size than the band is refused.
    MG mg;
    mg.set(8, 8, 1, 1, 3);
    Tensor3dF wrong = ConstantGuidance(8, 7, 0, 0, 0);
    EXPECT_THROW(mg.setG(wrong), VxException);
    // Weights need the guidance: set leaves it undefined.
    try {
        mg.setFlowByMask();
        ADD_FAILURE() << "weights without guidance";
    } catch (const VxException& e) {
        EXPECT_EQ(e.GetMessageId(), LOGICAL_ERROR);
    }
}

TEST(MattingLimits, WidestLevelPacksItsLastColumn)
{
    const int w = 65531; // level 0 is 65535 columns, the most a run can name
    MG mg;
    mg.set(w, 1, 1, 1, 3);
    Tensor3d unknown;
    unknown.set(w, 1, 1);
    unknown.clear(1.0);
    mg.setI(unknown);
    EXPECT_EQ(mg.runs(0, 0, 2), (std::vector<std::pair<int, int>>{{2, 65532}}));
}

// ---------------------------------------------------------------------------------------
// Recorded results

uint64_t Digest(const std::vector<double>& values)
{
    uint64_t h = 1469598103934665603ull;
    for (double v : values) {
        unsigned char bytes[sizeof(double)];
        std::memcpy(bytes, &v, sizeof bytes);
        for (unsigned char b : bytes)
            h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

// Whole solves, with one solver serving several sub-layers in turn, bit for bit as recorded:
// any change to what the cycle computes, or to which pixels it reads, shows here.
TEST(MattingGolden, SolvesMatchTheRecordedBits)
{
    struct Case
    {
        const char* m_name;
        int m_w, m_h;
        std::vector<MattingDisc> m_discs;
        std::vector<uint64_t> m_golden;
    };
    const std::vector<Case> cases = {
        {"two discs, 96 x 64",
         96,
         64,
         {{40.0, 30.0, 20.0, 2.0, 5.0}, {70.5, 35.0, 16.0, 1.0, 3.0}},
         {0x2edd474f3ca809edull, 0xafa3af35de807e9eull}},
        {"disc touching the band's edges, 64 x 64",
         64,
         64,
         {{10.0, 50.0, 24.0, 2.5, 6.0}},
         {0xd4263c794fbe6e77ull}},
        {"narrow rim of a large disc, 128 x 32",
         128,
         32,
         {{64.0, 16.0, 40.0, 1.5, 1.2}},
         {0xf423c2d691e0dbacull}},
    };
    for (const Case& c : cases) {
        const MattingPicture picture = MakeDiscPicture(c.m_w, c.m_h, c.m_discs);
        MG mg;
        mg.set(c.m_w, c.m_h, 1, MattingLevels(c.m_w, c.m_h), 3);
        Tensor3dF guidance = picture.m_guidance;
        mg.setG(guidance);
        for (size_t d = 0; d < c.m_discs.size(); ++d) {
            std::vector<double> labels;
            MakeDiscLabels(c.m_w, c.m_h, c.m_discs[d], labels);
            std::vector<double> output(labels.size());
            getVolColor(output.data(), labels.data(), mg, 5, 1, nullptr, 0);
            EXPECT_EQ(Digest(output), c.m_golden[d])
                << c.m_name << ", sub-layer " << d << ": 0x" << std::hex << Digest(output);
        }
    }
}

// Unknown pixels scattered over the band, alone and in small blocks, among known pixels of
// every alpha: a solve reads and corrects pixels all over the band and on every level, not
// only along one rim, and must still give the recorded bits.
std::vector<double> ScatteredLabels(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<double> labels(size_t(w) * size_t(h));
    for (double& label : labels) {
        const uint32_t r = rng();
        label = r % 100 < 12 ? 0.0
                             : MG::SCRIBBLE_0 + double((r >> 8) % 256) / 255.0 *
                                                    (MG::SCRIBBLE_1 - MG::SCRIBBLE_0);
    }
    for (int b = 0; b < 6; ++b) {
        const int bx = int(rng() % uint32_t(w - 8));
        const int by = int(rng() % uint32_t(h - 8));
        const int side = 4 + int(rng() % 5);
        for (int y = by; y < by + side; ++y)
            for (int x = bx; x < bx + side; ++x)
                labels[size_t(y) * size_t(w) + size_t(x)] = 0.0;
    }
    return labels;
}

TEST(MattingGolden, ScatteredUnknownPixelsMatchTheRecordedBits)
{
    struct Case
    {
        int m_w, m_h;
        unsigned m_seed;
        uint64_t m_golden[2];
    };
    const Case cases[] = {
        {80, 48, 7, {0x242e42b654859308ull, 0xdbcc472b060de463ull}},
        {96, 40, 3, {0xbce6b081d046277bull, 0xd4a7895001cf15bcull}},
        {256, 192, 5, {0x2794712be3d2d43eull, 0x9e6e865af2b0a398ull}},
    };
    for (const Case& c : cases) {
        const MattingPicture picture = MakeDiscPicture(
            c.m_w, c.m_h, MattingDisc{c.m_w * 0.4, c.m_h * 0.5, c.m_h * 0.3, 2.0, 3.0});
        MG mg;
        mg.set(c.m_w, c.m_h, 1, MattingLevels(c.m_w, c.m_h), 3);
        Tensor3dF guidance = picture.m_guidance;
        mg.setG(guidance);
        // One solver serves both sub-layers, as the layer's does.
        for (unsigned k = 0; k < 2; ++k) {
            std::vector<double> labels = ScatteredLabels(c.m_w, c.m_h, c.m_seed + k);
            std::vector<double> output(labels.size());
            getVolColor(output.data(), labels.data(), mg, 5, 1, nullptr, 0);
            EXPECT_EQ(Digest(output), c.m_golden[k])
                << c.m_w << " x " << c.m_h << ", sub-layer " << k << ": 0x" << std::hex
                << Digest(output);
        }
    }
}

// The memory of a solve follows its unknown pixels: a band that is mostly known holds its
// level images (solution, mask, fixed values, guidance) and weights for the unknown pixels only.
TEST(MattingMemory, WeightsAreHeldForTheUnknownPixelsOnly)
{
    const int w = 256, h = 256;
    const MattingDisc disc{128.0, 128.0, 80.0, 1.5, 2.0};
    const MattingPicture picture = MakeDiscPicture(w, h, disc);
    std::vector<double> labels;
    const int64_t unknown = MakeDiscLabels(w, h, disc, labels);
    ASSERT_LT(unknown, w * h / 10);
    std::vector<double> output(labels.size());
    const int64_t peak = allocationpeak::PeakAllocatedDuring([&] {
        MG mg;
        mg.set(w, h, 1, MattingLevels(w, h), 3);
        Tensor3dF guidance = picture.m_guidance;
        mg.setG(guidance);
        getVolColor(output.data(), labels.data(), mg, 1, 1, nullptr, 0);
    });
    const int64_t band = int64_t(w + 4) * (h + 4);
    // Twelve doubles per band pixel cover the level images and the transfers' scratch (the
    // guidance copy is a float tensor); 25 weights on every level come to under 200 bytes.
    const int64_t bound = band * 12 * 8 + unknown * 200 + int64_t(3) * (w + 4) * 25 * 4;
    EXPECT_LT(peak, bound) << "peak " << peak << " bytes for " << unknown << " unknown pixels";
}

// Besides the weights, a solve keeps level 0's solution, the coarser solutions and one coarse
// scratch level as doubles and the masks as bytes: about 14 bytes per band pixel. The guidance
// is the caller's, its coarser levels are worked out where the weights need them, and the
// known pixels keep their fixed values in the solution. A copy of the guidance, its coarser
// levels held whole, a band of fixed values, a mask of doubles or the prolonged correction held
// whole each go past 20 bytes a pixel.
TEST(MattingMemory, LevelImagesStayUnderTwentyBytesPerBandPixel)
{
    const int w = 512, h = 512;
    const MattingDisc disc{256.0, 256.0, 160.0, 1.5, 2.0};
    const MattingPicture picture = MakeDiscPicture(w, h, disc);
    std::vector<double> labels;
    const int64_t unknown = MakeDiscLabels(w, h, disc, labels);
    std::vector<double> output(labels.size());
    Tensor3dF guidance = picture.m_guidance;
    const int64_t peak = allocationpeak::PeakAllocatedDuring([&] {
        MG mg;
        mg.set(w, h, 1, MattingLevels(w, h), 3);
        mg.setG(guidance);
        getVolColor(output.data(), labels.data(), mg, 1, 1, nullptr, 0);
    });
    const int64_t band = int64_t(w + 4) * (h + 4);
    const int64_t bound = band * 20 + unknown * 200 + int64_t(3) * (w + 4) * 25 * 4;
    EXPECT_LT(peak, bound) << "peak " << peak << " bytes, " << double(peak) / double(band)
                           << " per band pixel, for " << unknown << " unknown pixels";
}

// ---------------------------------------------------------------------------------------
// Sub-layers on several threads

TEST(MattingParallel, SubLayersSolvedInParallelMatchTheSequentialSolveBitForBit)
{
    const int w = 64, h = 64;
    const MattingDisc discs[4] = {{31.0, 30.0, 18.0, 2.0, 5.0},
                                  {20.0, 40.0, 12.0, 1.5, 4.0},
                                  {44.0, 22.0, 14.0, 3.0, 7.0},
                                  {33.5, 33.5, 25.0, 1.0, 3.0}};
    MattingPicture picture = MakeDiscPicture(w, h, discs[0]);
    std::vector<double> labels[4];
    for (int i = 0; i < 4; ++i)
        MakeDiscLabels(w, h, discs[i], labels[i]);
    const int levels = MattingLevels(w, h);

    // The layer's way: one solver serves every sub-layer in turn.
    std::vector<double> sequential[4];
    MG shared;
    shared.set(w, h, 1, levels, 3);
    shared.setG(picture.m_guidance);
    for (int i = 0; i < 4; ++i) {
        sequential[i].resize(labels[i].size());
        getVolColor(sequential[i].data(), labels[i].data(), shared, 5, 1, nullptr, 0);
    }

    // One solver per thread.
    std::vector<double> parallel[4];
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        parallel[i].resize(labels[i].size());
        threads.emplace_back([&, i] {
            MG mg;
            mg.set(w, h, 1, levels, 3);
            mg.setG(picture.m_guidance);
            getVolColor(parallel[i].data(), labels[i].data(), mg, 5, 1, nullptr, 0);
        });
    }
    for (std::thread& t : threads)
        t.join();

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(sequential[i].data(), parallel[i].data(),
                              sequential[i].size() * sizeof(double)),
                  0)
            << "sub-layer " << i;
}

} // namespace
