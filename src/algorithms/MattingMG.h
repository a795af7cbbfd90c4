#pragma once

// Fine matting: soft alpha values inside the band of unknown pixels of one sub-layer, from
// the matting Laplacian (3 x 3 windows over three guidance channels), solved by a nonlinear
// multigrid in full-approximation form. Only unknown pixels are relaxed; a pixel whose value
// comes within the tolerance of fully transparent or fully opaque is frozen there.
//
// Every level carries a margin ring of 2 pixels: pixel (x, y) of the band is (x + 2, y + 2) of
// level 0, and level l is int(4 + w / 2^l) x int(4 + h / 2^l). The band's width and height
// must be multiples of 2^(levels - 1) for the level transfers to match.

#include "algorithms/Tensor3d.h"
#include "algorithms/TensorField.h"
#include "algorithms/VxMattingHelper.h"
#include "foundation/VxException.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class ProgressUpdater;

class MG;
void getVolColor(double* output, double* labels, MG& solver, int iterations, int cycles,
                 double* unusedInitial, int unused);
template <typename Label, typename Store>
void getVolColorBy(Label label, Store store, MG& solver, int iterations, int cycles);

class MG : public TensorField
{
    // Loads the labels into the levels without a band-sized copy of its own.
    friend void getVolColor(double* output, double* labels, MG& solver, int iterations,
                            int cycles, double* unusedInitial, int unused);
    template <typename Label, typename Store>
    friend void getVolColorBy(Label label, Store store, MG& solver, int iterations, int cycles);

public:
    static constexpr double SCRIBBLE_0 = 0.1; // fully transparent
    static constexpr double SCRIBBLE_1 = 1.0; // fully opaque

    // Run lists pack two 16-bit column numbers into one word.
    static constexpr int kMaxLevelWidth = 65535;
    static constexpr int kMaxLevels = 16;

    MG();
    ~MG() override;
    MG(const MG&) = delete;
    MG& operator=(const MG&) = delete;

    // Band width and height, depth (solved channels), number of levels and guidance channels
    // (the weights need exactly 3). Raises OUT_OF_MEM_ERR when the hierarchy would exceed the
    // allocation limit or a level would be wider than the run lists can hold, LOGICAL_ERROR for
    // other impossible arguments.
    // The levels' contents are undefined until the calls below write them.
    void set(int width, int height, int depth, int levels, int guidanceChannels);
    // Guidance of the band: width x height x (depth * guidance channels). The solver reads
    // level 0 from the caller's tensor, not a copy: it must stay alive and unchanged while
    // the solver solves, until the next set or setG.
    void setG(Tensor3dF& guidance);
    // Fixed values of the band: width x height x depth.
    void setDiv(Tensor3d& fixedValues);
    // Unknown mask of the band (1.0 unknown, 0.0 known): width x height x depth. Drops the
    // weights, which belong to the mask they were computed for.
    void setI(Tensor3d& unknownMask);
    // Inner part of the finest solution, channel by channel, row by row.
    void setP(const double* values);
    void getP(double* values) const;

    void setProgressTask(ProgressUpdater* task) { m_progressTask = task; }
    void calculateTotalPixelOps(int minRelaxations);
    // The weights of every level, for the pixels unknown now. Raises LOGICAL_ERROR before
    // setG, OUT_OF_MEM_ERR when they would exceed the allocation limit.
    void setFlowByMask();
    void updateI(int level);

    void restrict(const Tensor3d& fine, Tensor3d& coarse) const;
    void prolong(const Tensor3d& coarse, Tensor3d& fine) const;

    void smooth(int level) override;
    void init_level0() override;
    void set_init_guess() override {}
    void calc_next_level_residual(int level) override;
    double residual() override { return m_residual; }
    void zero_next_level(int) override {}
    void add_prolonged_prev_level(int level) override;
    void advance_in_time() override {}

    int fullWidth() const { return m_fullWidth; }
    int fullHeight() const { return m_fullHeight; }
    int depth() const { return m_depth; }
    int allocatedLevels() const { return int(m_P.size()); }
    // Fixed values of level 0, the only level that keeps them: -1.0 on the margin ring, 0.0
    // for pixels unknown and never frozen. A copy, made on each call.
    Tensor3d fixedValues() const;
    // Unknown mask of a level as the solver keeps it: 1.0 unknown, 0.0 known, -1.0 on the
    // margin ring. A copy, made on each call.
    Tensor3d unknownMask(int level) const;
    const Tensor3d& solution(int level) const { return m_P[level]; }
    // Weight `plane` of pixel (x, y) of a level: 0 for a pixel that keeps no weights, which is
    // every pixel that was not unknown in some channel when the weights were computed (the
    // relaxation never reads those).
    float weight(int level, int x, int y, int plane) const;
    // Pixels of a level that keep weights.
    int64_t weightedPixelCount(int level) const;
    // The runs of one row of one channel, each as (first, last) inclusive columns.
    std::vector<std::pair<int, int>> runs(int level, int channel, int row) const;

    // Progress of the current solve in percent: 25 for the weights, 75 for the sweeps that
    // calculateTotalPixelOps counted.
    double progress() const { return m_progress; }
    int64_t totalWork() const { return m_totalWork; }
    int64_t totalPixels() const { return m_totalPixels; }
    void resetProgress();

private:
    // Per level: the packed runs of every (channel, row), row c * H + y spanning
    // m_runs[m_runStart[row]] .. m_runs[m_runStart[row + 1]].
    struct RunList
    {
        std::vector<uint32_t> m_runs;
        std::vector<int64_t> m_runStart;
    };

    // Per level: the weights of the pixels that the relaxation can visit. The unknown set
    // only shrinks between the weights and the sweeps, so these are the pixels unknown in
    // some channel when the weights were computed. Row y's spans are m_spans[m_rowStart[y]]
    // .. m_spans[m_rowStart[y + 1]], in column order; pixel first + i of a span keeps its 25
    // weights at m_values[25 * (offset + i)] on. A band's known pixels, most of it, keep none.
    struct WeightSpan
    {
        int32_t m_first;
        int32_t m_last;
        int64_t m_offset;
    };
    struct WeightRows
    {
        std::vector<int64_t> m_rowStart;
        std::vector<WeightSpan> m_spans;
        std::vector<float> m_values;
    };

    int LevelWidth(int level) const;
    int LevelHeight(int level) const;
    void CheckLevel(int level, int count) const;
    void ReleaseLevels();
    // Level 0's fixed values and unknown mask from value(x, y, c) and unknown(x, y, c) of the
    // band; the mask's coarser levels and runs follow from it.
    template <typename F>
    void LoadFixed(F value);
    template <typename F>
    void LoadUnknown(F unknown);
    // fine -= prolong(coarse), element by element, with what prolong would give; fine must
    // have the size prolong gives.
    // Pixels that keep marks known (0) are left as they are.
    static void SubtractProlonged(const Tensor3d& coarse, Tensor3d& fine,
                                  const Tensor3dB* keep = nullptr);
    // V, allocated when first asked for; its contents are undefined until written.
    Tensor3d& FixedValues();
    // Before P or the mask change other than by the solve: V made from P again.
    void SeparateFixedValues();
    void BuildRuns(int level);
    void ComputeWeights(int level);
    // Inner columns of row `row` (1 < row < height - 2) of the guidance of coarse level
    // `level`, each plane's width-long row after the other's; scratch holds the rows below.
    void GuidanceRow(int level, int row, double* out,
                     std::vector<std::vector<double>>& scratch) const;
    void BuildWeightSpans(int level);
    void ReleaseWeights();
    void AddProgress();
    void ReportProgress(bool checkCancel);

    int32_t m_fullWidth = 0;
    int32_t m_fullHeight = 0;
    // Guidance of level 0: the caller's (floats, no margin ring).
    const Tensor3dF* m_guidance = nullptr;
    ProgressUpdater* m_progressTask = nullptr;
    int32_t m_margin = 2;
    int32_t m_radius = 1;
    VxMattingHelper m_helper;
    // Counts are 64-bit: a band of a few megapixels already needs more than 2^31 units of work.
    int64_t m_totalWork = 0;
    int64_t m_totalPixels = 0;
    double m_progress = 0.0;
    double m_lastReportedProgress = 0.0;
    // Work done so far, in the units of the two totals. The percentage is derived from these
    // whole numbers so that a complete solve ends at exactly 100.
    int64_t m_weightedPixels = 0;
    int64_t m_relaxedPixels = 0;
    double m_residual = 0.0;
    double m_omega = 1.7;
    double m_tolerance = 0.008;
    Tensor3d m_V;
    // Whether the known pixels of level 0 hold their fixed values in P itself, kept there by
    // every step (getVolColor's solves): V is then not kept at all.
    bool m_fixedInSolution = false;
    // 1 unknown, 0 known, -1 on the margin ring.
    std::vector<Tensor3dB> m_U;
    std::vector<Tensor3d> m_P;
    std::vector<RunList> m_runLists;
    std::vector<WeightRows> m_weights;
    bool m_hasGuidance = false;
    int32_t m_depth = 0;
    int32_t m_guidanceChannels = 0;
    // Scratch of the coarse-grid correction, kept so that repeated cycles reuse the array. The
    // prolonged correction is subtracted as it is worked out, never held whole.
    Tensor3d m_coarseScratch;
};

// Solves one sub-layer. labels and output are w x h arrays, row by row (w, h: the band size the
// solver was set to, depth 1). A label of 0 marks an unknown pixel; a known alpha a is given as
// 0.1 + a / 255 * 0.9. Runs `cycles` passes of the schedule of V-cycles with iteration base
// `iterations`; the last two arguments are not used. The output holds the known labels, the
// frozen values 0.1 and 1.0, and the solved values elsewhere, not clamped.
void getVolColor(double* output, double* labels, MG& solver, int iterations, int cycles,
                 double* unusedInitial, int unused);

template <typename F>
void MG::LoadFixed(F value)
{
    const int w = m_fullWidth - 4;
    const int h = m_fullHeight - 4;
    m_fixedInSolution = false;
    Tensor3d& v = FixedValues();
    v.clear(-1.0);
    for (int c = 0; c < m_depth; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v.at(x + 2, y + 2, c) = value(x, y, c);
}

template <typename F>
void MG::LoadUnknown(F unknown)
{
    const int w = m_fullWidth - 4;
    const int h = m_fullHeight - 4;
    SeparateFixedValues();
    // Weights belong to the unknown pixels they were computed for.
    ReleaseWeights();
    Tensor3dB& u0 = m_U[0];
    u0.clear(-1);
    for (int c = 0; c < m_depth; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                u0.at(x + 2, y + 2, c) = unknown(x, y, c) ? 1 : 0;
    BuildRuns(0);

    // A coarse pixel is unknown only when all four of its children are.
    for (int l = 1; l < allocatedLevels(); ++l) {
        const Tensor3dB& fine = m_U[l - 1];
        Tensor3dB& coarse = m_U[l];
        coarse.clear(-1);
        for (int c = 0; c < m_depth; ++c)
            for (int Y = 2; Y < coarse.height() - 2; ++Y)
                for (int X = 2; X < coarse.width() - 2; ++X) {
                    const bool all =
                        fine.at(2 * X - 2, 2 * Y - 2, c) == 1 && fine.at(2 * X - 1, 2 * Y - 2, c) == 1 &&
                        fine.at(2 * X - 2, 2 * Y - 1, c) == 1 && fine.at(2 * X - 1, 2 * Y - 1, c) == 1;
                    coarse.at(X, Y, c) = all ? 1 : 0;
                }
        BuildRuns(l);
    }
}

// getVolColor with the labels read through label(x, y) and the solution handed over through
// store(x, y, value), row by row; the caller then keeps no band-sized arrays of its own.
template <typename Label, typename Store>
void getVolColorBy(Label label, Store store, MG& solver, int iterations, int cycles)
{
    const int levels = solver.m_numLevels;
    if (solver.allocatedLevels() == 0 || solver.depth() != 1 || levels < 1 ||
        levels > solver.allocatedLevels())
        throw ErrorException(VX_LOC, LOGICAL_ERROR);

    const int w = solver.fullWidth() - 4;
    const int h = solver.fullHeight() - 4;

    // The labels go straight into level 0: a label of 0 is an unknown pixel, which starts
    // halfway between the extremes; any other is the pixel's fixed value.
    // Known labels from 1e-6 up start the solution at their fixed values, and the solution
    // keeps them there: no separate band of fixed values is needed.
    bool fixedInSolution = true;
    for (int y = 0; y < h && fixedInSolution; ++y)
        for (int x = 0; x < w && fixedInSolution; ++x) {
            const double l = label(x, y);
            fixedInSolution = l == 0.0 || !(l < 1e-6);
        }
    if (fixedInSolution) {
        solver.m_fixedInSolution = false;
        solver.m_V = Tensor3d();
    } else {
        solver.LoadFixed([&](int x, int y, int) {
            const double l = label(x, y);
            return l == 0.0 ? 0.0 : l;
        });
    }
    solver.LoadUnknown([&](int x, int y, int) { return label(x, y) == 0.0; });
    const double middle = (MG::SCRIBBLE_0 + MG::SCRIBBLE_1) * 0.5;
    Tensor3d& p = solver.m_P[0];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double l = label(x, y);
            p.at(x + 2, y + 2, 0) = l < 1e-6 ? l + middle : l;
        }
    solver.m_fixedInSolution = fixedInSolution;

    // The schedule below changes the number of levels; the solver gets its own back however
    // the solve ends, so that it can serve the next sub-layer.
    struct LevelsGuard
    {
        MG& m_solver;
        int m_levels;
        ~LevelsGuard() { m_solver.m_numLevels = m_levels; }
    } guard{solver, levels};

    solver.resetProgress();
    solver.calculateTotalPixelOps(5 * iterations);
    solver.setFlowByMask();

    for (int cycle = 0; cycle < cycles; ++cycle) {
        solver.m_numLevels = levels;
        Field_MGN(&solver, 10 * iterations, 1);
        solver.updateI(0);
        solver.m_numLevels = (levels + 1) / 2;
        Field_MGN(&solver, 10 * iterations, 1);
        solver.updateI(0);
        solver.m_numLevels = std::min(levels, 2);
        Field_MGN(&solver, 5 * iterations, 1);
        solver.updateI(0);
    }
    solver.m_numLevels = 1;
    Field_MGN(&solver, 5 * iterations, 1);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            store(x, y, p.at(x + 2, y + 2, 0));
}
