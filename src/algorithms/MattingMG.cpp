#include "algorithms/MattingMG.h"

#include "foundation/ProgressUpdater.h"
#include "foundation/VxException.h"
#include "image/VxImageLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

constexpr int kWindow = 9;      // pixels of a 3 x 3 window
constexpr int kNeighbours = 25; // planes of the weights: own weight and 24 neighbours
constexpr double kEpsilon = 5e-6;
constexpr double kDetFloorBase = 4.5e-6;

// Plane of the weight that a pixel gives to the pixel at offset (dx, dy), |dx|, |dy| <= 2:
// plane 0 is the pixel itself, then the 5 x 5 neighbourhood in row order without the centre.
constexpr int PlaneOf(int dx, int dy)
{
    const int q = (dy + 2) * 5 + (dx + 2);
    return q < 12 ? q + 1 : (q == 12 ? 0 : q);
}

// Sets the margin ring (two pixels wide) of every plane, leaving the inner part as it is.
template <typename V>
void FillMargin(Tensor3dT<V>& t, V value)
{
    const int w = t.width();
    const int h = t.height();
    for (int c = 0; c < t.planes(); ++c)
        for (int y = 0; y < h; ++y) {
            if (y < 2 || y >= h - 2) {
                for (int x = 0; x < w; ++x)
                    t.at(x, y, c) = value;
                continue;
            }
            for (int x : {0, 1, w - 2, w - 1})
                if (x >= 0 && x < w)
                    t.at(x, y, c) = value;
        }
}

// 2 x 2 averages of fine into coarse, margins -1.0.
void RestrictLevel(const Tensor3d& fine, Tensor3d& coarse)
{
    const int wc = 4 + (fine.width() - 4) / 2;
    const int hc = 4 + (fine.height() - 4) / 2;
    coarse.set(wc, hc, fine.planes());
    coarse.clear(-1.0);
    for (int c = 0; c < fine.planes(); ++c)
        for (int Y = 2; Y < hc - 2; ++Y)
            for (int X = 2; X < wc - 2; ++X)
                coarse.at(X, Y, c) = 0.25 * (fine.at(2 * X - 2, 2 * Y - 2, c) +
                                             fine.at(2 * X - 1, 2 * Y - 2, c) +
                                             fine.at(2 * X - 2, 2 * Y - 1, c) +
                                             fine.at(2 * X - 1, 2 * Y - 1, c));
}

[[noreturn]] void ThrowLogical(const char* file, int line)
{
    throw ErrorException(MakeLocString(file, line), LOGICAL_ERROR);
}

} // namespace

MG::MG() = default;

MG::~MG() = default;

int MG::LevelWidth(int level) const
{
    return int(4.0 + std::ldexp(double(m_fullWidth - 4), -level));
}

int MG::LevelHeight(int level) const
{
    return int(4.0 + std::ldexp(double(m_fullHeight - 4), -level));
}

void MG::CheckLevel(int level, int count) const
{
    if (level < 0 || level >= count || level >= allocatedLevels())
        ThrowLogical(__FILE__, __LINE__);
}

void MG::ReleaseLevels()
{
    m_guidance = nullptr;
    m_V = Tensor3d();
    m_fixedInSolution = false;
    m_U.clear();
    m_P.clear();
    m_runLists.clear();
    m_weights.clear();
    m_hasGuidance = false;
    m_coarseScratch = Tensor3d();
}

void MG::set(int width, int height, int depth, int levels, int guidanceChannels)
{
    if (width < 1 || height < 1 || depth < 1 || levels < 1 || levels > kMaxLevels ||
        guidanceChannels != 3 || depth > std::numeric_limits<int>::max() / kNeighbours)
        ThrowLogical(__FILE__, __LINE__);
    if (width > kMaxLevelWidth - 4 || height > std::numeric_limits<int>::max() - 4) {
        std::fprintf(stderr, "Fine matting band too large: %d x %d\n", width, height);
        throw ErrorException(VX_LOC, OUT_OF_MEM_ERR);
    }

    // Release the old hierarchy first; a failed set leaves a solver without levels.
    m_numLevels = 0;
    ReleaseLevels();

    m_fullWidth = width + 4;
    m_fullHeight = height + 4;
    m_depth = depth;
    m_guidanceChannels = guidanceChannels;
    m_omega = 1.7;
    m_tolerance = 0.008;
    m_margin = 2;
    m_radius = 1;

    // The whole hierarchy is sized before anything is allocated. Doubles hold the estimate,
    // which can exceed 64 bits for a hostile request. The weights come later, sized by the
    // unknown pixels of each solve.
    double bytes = 0.0;
    for (int l = 0; l < levels; ++l) {
        const double pixels = double(LevelWidth(l)) * double(LevelHeight(l)) * depth;
        bytes += pixels * (sizeof(double) * (3.0 + guidanceChannels) + sizeof(uint32_t));
    }
    bytes += 2.0 * double(m_fullWidth) * double(m_fullHeight) * depth * sizeof(double);
    if (bytes > double(kVxMaxImageBytes)) {
        std::fprintf(stderr, "Allocation error of fine matting levels. (size req - %.0f)\n", bytes);
        throw ErrorException(VX_LOC, OUT_OF_MEM_ERR);
    }

    try {
        m_U.resize(size_t(levels));
        m_P.resize(size_t(levels));
        m_runLists.resize(size_t(levels));
        m_weights.resize(size_t(levels));
        for (int l = 0; l < levels; ++l) {
            const int w = LevelWidth(l);
            const int h = LevelHeight(l);
            // Nothing here is cleared that is written whole before it is read: the inner part
            // of P on level 0 by setP (its margin enters the sweeps as neighbours), coarser P
            // by the restriction that starts every cycle, U by setI and V by setDiv. The
            // guidance is the caller's; coarser levels of it are worked out row by row where
            // the weights need them. Only level 0 keeps fixed values; coarse levels freeze without them. V
            // is allocated when first needed: a solve whose known pixels start at their fixed
            // values keeps them in P alone.
            m_P[l].set(w, h, depth);
            if (l == 0)
                FillMargin(m_P[l], -1.0);
            m_U[l].set(w, h, depth);
            m_runLists[l].m_runs.clear();
            m_runLists[l].m_runStart.assign(size_t(int64_t(h) * depth + 1), 0);
        }
    } catch (const std::bad_alloc&) {
        ReleaseLevels();
        throw ErrorException(VX_LOC, OUT_OF_MEM_ERR);
    } catch (...) {
        ReleaseLevels();
        throw;
    }
    m_numLevels = levels;
}

void MG::setG(Tensor3dF& guidance)
{
    const int w = m_fullWidth - 4;
    const int h = m_fullHeight - 4;
    const int planes = m_depth * m_guidanceChannels;
    if (allocatedLevels() == 0 || guidance.width() != w || guidance.height() != h ||
        guidance.planes() != planes)
        ThrowLogical(__FILE__, __LINE__);

    m_guidance = &guidance;
    m_hasGuidance = true;
}

void MG::setDiv(Tensor3d& fixedValues)
{
    const int w = m_fullWidth - 4;
    const int h = m_fullHeight - 4;
    if (allocatedLevels() == 0 || fixedValues.width() != w || fixedValues.height() != h ||
        fixedValues.planes() != m_depth)
        ThrowLogical(__FILE__, __LINE__);

    LoadFixed([&](int x, int y, int c) { return fixedValues.at(x, y, c); });
}

void MG::SeparateFixedValues()
{
    if (!m_fixedInSolution)
        return;
    m_V = fixedValues();
    m_fixedInSolution = false;
}

Tensor3d& MG::FixedValues()
{
    m_V.set(m_fullWidth, m_fullHeight, m_depth);
    return m_V;
}

void MG::setI(Tensor3d& unknownMask)
{
    const int w = m_fullWidth - 4;
    const int h = m_fullHeight - 4;
    if (allocatedLevels() == 0 || unknownMask.width() != w || unknownMask.height() != h ||
        unknownMask.planes() != m_depth)
        ThrowLogical(__FILE__, __LINE__);

    LoadUnknown([&](int x, int y, int c) { return unknownMask.at(x, y, c) == 1.0; });
}

void MG::setP(const double* values)
{
    if (allocatedLevels() == 0)
        ThrowLogical(__FILE__, __LINE__);
    const int w = m_fullWidth - 4;
    const int h = m_fullHeight - 4;
    SeparateFixedValues();
    Tensor3d& p = m_P[0];
    for (int c = 0; c < m_depth; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.at(x + 2, y + 2, c) = *values++;
}

void MG::getP(double* values) const
{
    if (allocatedLevels() == 0)
        ThrowLogical(__FILE__, __LINE__);
    const int w = m_fullWidth - 4;
    const int h = m_fullHeight - 4;
    const Tensor3d& p = m_P[0];
    for (int c = 0; c < m_depth; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                *values++ = p.at(x + 2, y + 2, c);
}

std::vector<std::pair<int, int>> MG::runs(int level, int channel, int row) const
{
    CheckLevel(level, allocatedLevels());
    if (channel < 0 || channel >= m_depth || row < 0 || row >= m_U[level].height())
        ThrowLogical(__FILE__, __LINE__);
    const RunList& list = m_runLists[level];
    const int64_t entry = int64_t(channel) * m_U[level].height() + row;
    std::vector<std::pair<int, int>> result;
    for (int64_t i = list.m_runStart[entry]; i < list.m_runStart[entry + 1]; ++i)
        result.emplace_back(int(list.m_runs[i] >> 16), int(list.m_runs[i] & 0xffff));
    return result;
}

void MG::BuildRuns(int level)
{
    const Tensor3dB& u = m_U[level];
    RunList& list = m_runLists[level];
    const int w = u.width();
    const int h = u.height();
    list.m_runs.clear();
    list.m_runStart.resize(size_t(int64_t(h) * m_depth + 1));
    int64_t entry = 0;
    for (int c = 0; c < m_depth; ++c) {
        for (int y = 0; y < h; ++y, ++entry) {
            list.m_runStart[entry] = int64_t(list.m_runs.size());
            const int8_t* row = u.data() + c * u.planeSize() + int64_t(y) * w;
            int first = -1;
            for (int x = 0; x < w; ++x) {
                if (first < 0) {
                    if (row[x] == 1)
                        first = x;
                } else if (row[x] != 1) {
                    list.m_runs.push_back(uint32_t(first) << 16 | uint32_t(x - 1));
                    first = -1;
                }
            }
            if (first >= 0)
                list.m_runs.push_back(uint32_t(first) << 16 | uint32_t(w - 1));
        }
    }
    list.m_runStart[entry] = int64_t(list.m_runs.size());
}

void MG::resetProgress()
{
    m_progress = 0.0;
    m_lastReportedProgress = 0.0;
    m_weightedPixels = 0;
    m_relaxedPixels = 0;
}

void MG::calculateTotalPixelOps(int minRelaxations)
{
    const int levels = m_numLevels;
    if (levels < 1 || levels > allocatedLevels())
        ThrowLogical(__FILE__, __LINE__);
    std::vector<int64_t> s(static_cast<size_t>(levels));
    int64_t pixels = 0;
    for (int l = 0; l < levels; ++l) {
        s[l] = int64_t(LevelWidth(l)) * LevelHeight(l);
        pixels += s[l];
    }
    // The relaxation sweeps of one getVolColor cycle in units of the smallest relaxation
    // count: the full V-cycle, the half-depth one, the two-level one, and the closing sweeps.
    const int half = (levels + 1) / 2;
    const int two = std::min(levels, 2);
    int64_t work = 0;
    for (int l = 0; l < levels - 1; ++l)
        work += 4 * s[l];
    work += 10 * s[levels - 1];
    for (int l = 0; l < half - 1; ++l)
        work += 4 * s[l];
    work += 10 * s[half - 1];
    for (int l = 0; l < two - 1; ++l)
        work += 2 * s[l];
    work += 5 * s[two - 1];
    work += 5 * s[0];

    m_totalPixels = pixels;
    m_totalWork = int64_t(minRelaxations) * work;
    resetProgress();
}

void MG::AddProgress()
{
    // Whole-number counts divided once: a finished share is exactly 25 or 75.
    double progress = 0.0;
    if (m_totalPixels > 0)
        progress += 25.0 * double(m_weightedPixels) / double(m_totalPixels);
    if (m_totalWork > 0)
        progress += 75.0 * double(m_relaxedPixels) / double(m_totalWork);
    m_progress = progress;
}

void MG::ReportProgress(bool checkCancel)
{
    if (m_progress - m_lastReportedProgress < 1.0)
        return;
    if (m_progressTask) {
        m_progressTask->UpdateProgress(m_progress, true);
        if (checkCancel && m_progressTask->IsCanceled())
            throw ErrorException(L"fine layering", USER_CANCELED_ERR);
    }
    m_lastReportedProgress = m_progress;
}

void MG::setFlowByMask()
{
    const int levels = m_numLevels;
    // Weights of guidance never given would be weights of undefined colours.
    if (levels < 1 || levels > allocatedLevels() || m_guidanceChannels != 3 || !m_hasGuidance)
        ThrowLogical(__FILE__, __LINE__);
    for (int l = 0; l < levels; ++l) {
        ComputeWeights(l);
        m_weightedPixels += int64_t(LevelWidth(l)) * LevelHeight(l);
        AddProgress();
        ReportProgress(false);
    }
}

void MG::ReleaseWeights()
{
    // Emptied, their storage kept: the next sub-layer's weights, about as many, go into
    // memory already in use instead of pages mapped afresh.
    for (WeightRows& rows : m_weights) {
        rows.m_rowStart.clear();
        rows.m_spans.clear();
        rows.m_values.clear();
    }
}

float MG::weight(int level, int x, int y, int plane) const
{
    CheckLevel(level, allocatedLevels());
    if (plane < 0 || plane >= kNeighbours)
        ThrowLogical(__FILE__, __LINE__);
    const WeightRows& rows = m_weights[level];
    if (y < 0 || int64_t(y) + 1 >= int64_t(rows.m_rowStart.size()))
        return 0.0f;
    for (int64_t i = rows.m_rowStart[y]; i < rows.m_rowStart[y + 1]; ++i) {
        const WeightSpan& span = rows.m_spans[i];
        if (x >= span.m_first && x <= span.m_last)
            return rows
                .m_values[size_t(span.m_offset + (x - span.m_first)) * kNeighbours + size_t(plane)];
    }
    return 0.0f;
}

int64_t MG::weightedPixelCount(int level) const
{
    CheckLevel(level, allocatedLevels());
    return int64_t(m_weights[level].m_values.size()) / kNeighbours;
}

void MG::BuildWeightSpans(int level)
{
    const RunList& list = m_runLists[level];
    WeightRows& rows = m_weights[level];
    const int h = m_U[level].height();
    rows.m_spans.clear();
    rows.m_values.clear();
    rows.m_rowStart.assign(size_t(h) + 1, 0);
    std::vector<std::pair<int, int>> merged;
    int64_t pixels = 0;
    for (int y = 0; y < h; ++y) {
        rows.m_rowStart[y] = int64_t(rows.m_spans.size());
        // The union of the channels' runs; with one channel it is that channel's runs.
        merged.clear();
        for (int c = 0; c < m_depth; ++c) {
            const int64_t entry = int64_t(c) * h + y;
            for (int64_t r = list.m_runStart[entry]; r < list.m_runStart[entry + 1]; ++r)
                merged.emplace_back(int(list.m_runs[r] >> 16), int(list.m_runs[r] & 0xffff));
        }
        if (m_depth > 1)
            std::sort(merged.begin(), merged.end());
        for (const auto& run : merged) {
            if (!rows.m_spans.empty() && rows.m_rowStart[y] < int64_t(rows.m_spans.size()) &&
                run.first <= rows.m_spans.back().m_last + 1) {
                WeightSpan& last = rows.m_spans.back();
                const int32_t end = std::max(last.m_last, int32_t(run.second));
                pixels += end - last.m_last;
                last.m_last = end;
                continue;
            }
            rows.m_spans.push_back(WeightSpan{run.first, run.second, pixels});
            pixels += run.second - run.first + 1;
        }
    }
    rows.m_rowStart[h] = int64_t(rows.m_spans.size());
    if (pixels > Tensor3dF::MaxElements() / kNeighbours) {
        std::fprintf(stderr, "Allocation error of fine matting weights. (size req - %.0f)\n",
                     double(pixels) * kNeighbours);
        rows = WeightRows();
        throw ErrorException(VX_LOC, OUT_OF_MEM_ERR);
    }
    // Storage kept from the sub-layer before is reused; when it is too small it goes before
    // the larger one is taken, so that the two are never held at once.
    const size_t values = size_t(pixels) * kNeighbours;
    if (values > rows.m_values.capacity())
        std::vector<float>().swap(rows.m_values);
    rows.m_values.resize(values);
}

void MG::GuidanceRow(int level, int row, double* out,
                     std::vector<std::vector<double>>& scratch) const
{
    // What the 2 x 2 averages level by level give, as restricting whole levels would: each
    // value from the four below it, summed as doubles in the same order.
    const int w = LevelWidth(level);
    const int channels = m_depth * m_guidanceChannels;
    if (level == 1) {
        // The caller's guidance has no margin ring: column 2X - 2 of level 0 is its 2X - 4.
        const Tensor3dF& g = *m_guidance;
        for (int c = 0; c < channels; ++c)
            for (int X = 2; X < w - 2; ++X)
                out[int64_t(c) * w + X] = 0.25 * (double(g.at(2 * X - 4, 2 * row - 4, c)) +
                                                  double(g.at(2 * X - 3, 2 * row - 4, c)) +
                                                  double(g.at(2 * X - 4, 2 * row - 3, c)) +
                                                  double(g.at(2 * X - 3, 2 * row - 3, c)));
        return;
    }
    const int wf = LevelWidth(level - 1);
    std::vector<double>& fine = scratch[size_t(level - 1)];
    fine.resize(size_t(2) * channels * wf);
    double* upper = fine.data();
    double* lower = upper + int64_t(channels) * wf;
    GuidanceRow(level - 1, 2 * row - 2, upper, scratch);
    GuidanceRow(level - 1, 2 * row - 1, lower, scratch);
    for (int c = 0; c < channels; ++c) {
        const double* a = upper + int64_t(c) * wf;
        const double* b = lower + int64_t(c) * wf;
        for (int X = 2; X < w - 2; ++X)
            out[int64_t(c) * w + X] =
                0.25 * (a[2 * X - 2] + a[2 * X - 1] + b[2 * X - 2] + b[2 * X - 1]);
    }
}

void MG::ComputeWeights(int level)
{
    const RunList& list = m_runLists[level];
    try {
        BuildWeightSpans(level);
    } catch (const std::bad_alloc&) {
        m_weights[level] = WeightRows();
        throw ErrorException(VX_LOC, OUT_OF_MEM_ERR);
    }
    WeightRows& kept = m_weights[level];

    const int w = m_U[level].width();
    const int h = m_U[level].height();
    const int innerW = w - 4;
    const int innerH = h - 4;
    if (innerW <= 0 || innerH <= 0)
        return;

    // Weights are needed for every window that holds an unknown pixel: those centred on the
    // unknown pixels of channel 0 and on their eight neighbours (M). A window only touches
    // the rows next to its centre row, so three rows of all 25 planes are accumulated at a
    // time; a row is finished and its visited pixels kept once the centres below it are done.
    const size_t rowFloats = size_t(w) * kNeighbours;
    std::vector<float> ring(3 * rowFloats);
    auto ringRow = [&](int y) { return ring.data() + size_t(y % 3) * rowFloats; };
    // Columns of each ring row that windows wrote since it was last cleared: clearing whole
    // rows would cost as much as the band, not as its unknown pixels.
    int dirtyFirst[3] = {w, w, w};
    int dirtyLast[3] = {-1, -1, -1};
    auto zeroRow = [&](int y) {
        const int slot = y % 3;
        if (dirtyFirst[slot] <= dirtyLast[slot])
            std::fill_n(ringRow(y) + size_t(dirtyFirst[slot]) * kNeighbours,
                        size_t(dirtyLast[slot] - dirtyFirst[slot] + 1) * kNeighbours, 0.0f);
        dirtyFirst[slot] = w;
        dirtyLast[slot] = -1;
    };

    // M of one row: channel-0 runs of the rows around it, widened by one column.
    std::vector<unsigned char> mask(size_t(w), 0);
    auto markRow = [&](int y) {
        std::fill(mask.begin(), mask.end(), 0);
        bool any = false;
        for (int v = std::max(y - 1, 0); v <= std::min(y + 1, h - 1); ++v)
            for (int64_t r = list.m_runStart[v]; r < list.m_runStart[v + 1]; ++r) {
                const int first = std::max(int(list.m_runs[r] >> 16) - 1, 2);
                const int last = std::min(int(list.m_runs[r] & 0xffff) + 1, w - 3);
                if (first <= last) {
                    std::fill(mask.begin() + first, mask.begin() + last + 1, 1);
                    any = true;
                }
            }
        return any;
    };

    // Every row of the Laplacian sums to zero: the own weight becomes minus the sum of the
    // others. Then the row's visited pixels keep their 25 weights.
    auto finishRow = [&](int y) {
        const int64_t begin = kept.m_rowStart[y];
        const int64_t end = kept.m_rowStart[y + 1];
        if (begin == end)
            return;
        markRow(y);
        float* row = ringRow(y);
        for (int64_t i = begin; i < end; ++i) {
            const WeightSpan& span = kept.m_spans[i];
            for (int x = span.m_first; x <= span.m_last; ++x) {
                float* planes = row + size_t(x) * kNeighbours;
                if (mask[x]) {
                    const float d = planes[0];
                    float sum = d;
                    for (int k = 1; k < kNeighbours; ++k)
                        sum += planes[k];
                    planes[0] = d - sum;
                }
                std::copy_n(planes, kNeighbours,
                            kept.m_values.data() +
                                size_t(span.m_offset + (x - span.m_first)) * kNeighbours);
            }
        }
    };

    // Level 0's guidance is the caller's floats, without the margin ring (windows never reach
    // it). A coarser level's is worked out, as doubles, for the three rows around each centre
    // row in turn: rows y - 1, y, y + 1 are rows 0, 1, 2 of each plane of `coarse`.
    const int channels = m_depth * m_guidanceChannels;
    std::vector<double> coarse(level == 0 ? 0 : size_t(3) * channels * w);
    std::vector<double> row(level == 0 ? 0 : size_t(channels) * w);
    std::vector<std::vector<double>> scratch(static_cast<size_t>(level));
    const float* f0 = level == 0 ? m_guidance->data() : nullptr;
    const double* d0 = level == 0 ? nullptr : coarse.data();
    const int guidanceStride = level == 0 ? innerW : w;
    const int64_t guidancePlane = level == 0 ? int64_t(innerW) * innerH : int64_t(3) * w;
    auto loadCoarseRows = [&](int y) {
        for (int r = 0; r < 3; ++r) {
            GuidanceRow(level, y + r - 1, row.data(), scratch);
            for (int c = 0; c < channels; ++c)
                std::copy_n(row.data() + int64_t(c) * w, w,
                            coarse.data() + int64_t(c) * guidancePlane + int64_t(r) * w);
        }
    };

    // Window pixel i sits at (i % 3 - 1, i / 3 - 1) from the centre.
    int64_t offset[kWindow];
    int pairPlane[kWindow][kWindow];
    for (int i = 0; i < kWindow; ++i) {
        offset[i] = int64_t(i / 3 - 1) * guidanceStride + (i % 3 - 1);
        for (int j = 0; j < kWindow; ++j)
            pairPlane[i][j] = PlaneOf(j % 3 - i % 3, j / 3 - i / 3);
    }

    const double n = kWindow;
    const double detFloorBase = kDetFloorBase / n;
    const double detFloor = detFloorBase * detFloorBase * detFloorBase;

    zeroRow(2);
    zeroRow(3);
    int finished = 1;
    for (int y = 3; y < h - 3; ++y) {
        zeroRow(y + 1);
        if (markRow(y)) {
            if (level > 0)
                loadCoarseRows(y);
            float* windowRow[kWindow];
            for (int i = 0; i < kWindow; ++i)
                windowRow[i] = ringRow(y + i / 3 - 1);
            int firstCentre = w;
            int lastCentre = -1;
            for (int x = 3; x < w - 3; ++x) {
                if (!mask[x])
                    continue;
                firstCentre = std::min(firstCentre, x);
                lastCentre = x;
                const int64_t centre = level == 0 ? int64_t(y - 2) * guidanceStride + (x - 2)
                                                  : int64_t(guidanceStride) + x;
                double colour[kWindow][3];
                for (int i = 0; i < kWindow; ++i) {
                    const int64_t p = centre + offset[i];
                    for (int c = 0; c < 3; ++c)
                        colour[i][c] =
                            f0 ? double(f0[p + c * guidancePlane]) : d0[p + c * guidancePlane];
                }

                double mean[3];
                for (int c = 0; c < 3; ++c) {
                    double sum = 0.0;
                    for (int i = 0; i < kWindow; ++i)
                        sum += colour[i][c];
                    mean[c] = sum / n;
                }
                double s[3][3];
                for (int c = 0; c < 3; ++c)
                    for (int d = 0; d < 3; ++d) {
                        double sum = 0.0;
                        for (int i = 0; i < kWindow; ++i)
                            sum += colour[i][c] * colour[i][d];
                        s[c][d] = sum / n - mean[c] * mean[d];
                    }
                for (int c = 0; c < 3; ++c)
                    s[c][c] += kEpsilon / n;

                double det = s[0][0] * s[1][1] * s[2][2] - s[0][0] * s[1][2] * s[2][1] -
                             s[1][0] * s[0][1] * s[2][2] + s[1][0] * s[0][2] * s[2][1] +
                             s[2][0] * s[0][1] * s[1][2] - s[2][0] * s[0][2] * s[1][1];
                if (std::fabs(det) < detFloor)
                    det = det > 0.0 ? detFloor : -detFloor;

                const double cof[3][3] = {
                    {s[1][1] * s[2][2] - s[1][2] * s[2][1], s[1][2] * s[2][0] - s[1][0] * s[2][2],
                     s[1][0] * s[2][1] - s[1][1] * s[2][0]},
                    {s[0][2] * s[2][1] - s[0][1] * s[2][2], s[0][0] * s[2][2] - s[0][2] * s[2][0],
                     s[0][1] * s[2][0] - s[0][0] * s[2][1]},
                    {s[0][1] * s[1][2] - s[0][2] * s[1][1], s[0][2] * s[1][0] - s[0][0] * s[1][2],
                     s[0][0] * s[1][1] - s[0][1] * s[1][0]}};
                double inv[3][3];
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        inv[r][c] = cof[c][r] / det;

                double centred[kWindow][3];
                for (int i = 0; i < kWindow; ++i)
                    for (int c = 0; c < 3; ++c)
                        centred[i][c] = colour[i][c] - mean[c];

                for (int i = 0; i < kWindow; ++i) {
                    double v[3];
                    for (int r = 0; r < 3; ++r)
                        v[r] = inv[r][0] * centred[i][0] + inv[r][1] * centred[i][1] +
                               inv[r][2] * centred[i][2];
                    float* pi = windowRow[i] + size_t(x + i % 3 - 1) * kNeighbours;
                    pi[0] = float(double(pi[0]) + n);
                    for (int j = 0; j <= i; ++j) {
                        double dot = 0.0;
                        for (int c = 0; c < 3; ++c)
                            dot += centred[j][c] * v[c];
                        const double value = 1.0 + dot;
                        float* pj = windowRow[j] + size_t(x + j % 3 - 1) * kNeighbours;
                        float& ij = pi[pairPlane[i][j]];
                        ij = float(double(ij) - value);
                        float& ji = pj[pairPlane[j][i]];
                        ji = float(double(ji) - value);
                    }
                }
            }
            for (int v = y - 1; v <= y + 1 && firstCentre <= lastCentre; ++v) {
                dirtyFirst[v % 3] = std::min(dirtyFirst[v % 3], firstCentre - 1);
                dirtyLast[v % 3] = std::max(dirtyLast[v % 3], lastCentre + 1);
            }
        }
        finishRow(y - 1);
        finished = y - 1;
    }
    for (int y = finished + 1; y <= h - 3; ++y)
        finishRow(y);
}

void MG::smooth(int level)
{
    CheckLevel(level, allocatedLevels());
    Tensor3d& p = m_P[level];
    const RunList& list = m_runLists[level];
    const WeightRows& kept = m_weights[level];
    const int w = p.width();
    const int h = p.height();

    int64_t neighbour[kNeighbours];
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            neighbour[PlaneOf(dx, dy)] = int64_t(dy) * w + dx;

    const double omega = m_omega;
    const bool hasWeights = int64_t(kept.m_rowStart.size()) == int64_t(h) + 1;
    for (int c = 0; c < m_depth; ++c) {
        double* values = p.data() + c * p.planeSize();
        for (int y = 2; y < h - 2 && hasWeights; ++y) {
            const int64_t entry = int64_t(c) * h + y;
            int64_t span = kept.m_rowStart[y];
            const int64_t spanEnd = kept.m_rowStart[y + 1];
            for (int64_t r = list.m_runStart[entry]; r < list.m_runStart[entry + 1]; ++r) {
                const int first = int(list.m_runs[r] >> 16);
                const int last = int(list.m_runs[r] & 0xffff);
                // Runs and spans both go left to right, and every run lies in one span.
                while (span < spanEnd && kept.m_spans[span].m_last < first)
                    ++span;
                if (span == spanEnd || kept.m_spans[span].m_first > first ||
                    kept.m_spans[span].m_last < last)
                    continue;
                const float* weight =
                    kept.m_values.data() +
                    size_t(kept.m_spans[span].m_offset + (first - kept.m_spans[span].m_first)) *
                        kNeighbours;
                const int64_t rowStart = int64_t(y) * w;
                for (int64_t q = rowStart + first; q <= rowStart + last;
                     ++q, weight += kNeighbours) {
                    const double diagonal = weight[0];
                    // A pixel that no window reaches (a band too narrow for a 3 x 3 window)
                    // has no equation; it keeps its value instead of turning into NaN.
                    if (diagonal == 0.0)
                        continue;
                    double sum = 0.0;
                    for (int k = 1; k < kNeighbours; ++k)
                        sum += double(weight[k]) * values[q + neighbour[k]];
                    values[q] = values[q] + omega * ((-sum) / diagonal - values[q]);
                }
            }
        }
    }

    m_relaxedPixels += int64_t(w) * h;
    AddProgress();
    ReportProgress(true);
}

void MG::init_level0()
{
    if (allocatedLevels() == 0)
        return;
    // Known pixels that keep their fixed values in P have nothing to restore.
    if (m_fixedInSolution)
        return;
    Tensor3d& p = m_P[0];
    const Tensor3dB& u = m_U[0];
    const Tensor3d& v = FixedValues();
    for (int64_t i = 0; i < p.totalSize(); ++i)
        if (u.data()[i] == 0)
            p.data()[i] = v.data()[i];
}

void MG::calc_next_level_residual(int level)
{
    m_residual = 0.0;
    if (level >= 0 && level + 1 < m_numLevels && level + 1 < allocatedLevels()) {
        restrict(m_P[level], m_P[level + 1]);
        updateI(level + 1);
    }
}

void MG::add_prolonged_prev_level(int level)
{
    CheckLevel(level + 1, allocatedLevels());
    CheckLevel(level, allocatedLevels());
    restrict(m_P[level], m_coarseScratch);
    m_coarseScratch -= m_P[level + 1];
    // Known pixels of level 0 that keep their fixed values in P would get them back at once.
    SubtractProlonged(m_coarseScratch, m_P[level],
                      level == 0 && m_fixedInSolution ? &m_U[0] : nullptr);
    updateI(level);
}

void MG::updateI(int level)
{
    CheckLevel(level, allocatedLevels());
    Tensor3d& p = m_P[level];
    Tensor3dB& u = m_U[level];
    Tensor3d* v = level == 0 && !m_fixedInSolution ? &FixedValues() : nullptr;
    const int w = u.width();
    const int h = u.height();
    const double tolerance = m_tolerance;
    for (int c = 0; c < m_depth; ++c) {
        for (int y = 2; y < h - 2; ++y) {
            for (int x = 2; x < w - 2; ++x) {
                double& pv = p.at(x, y, c);
                int8_t& uv = u.at(x, y, c);
                const int known = uv;
                const bool near0 = known != 0 && std::fabs(pv - SCRIBBLE_0) < tolerance;
                const bool near1 = known != 0 && std::fabs(pv - SCRIBBLE_1) < tolerance;
                if (level == 0 && !v) {
                    // Known pixels hold their fixed values already; a frozen one takes its
                    // extreme as its fixed value.
                    if (near0 || near1) {
                        uv = 0;
                        pv = near0 ? SCRIBBLE_0 : SCRIBBLE_1;
                    }
                } else if (level == 0) {
                    double& vv = v->at(x, y, c);
                    if (near0 || near1) {
                        uv = 0;
                        vv = near0 ? SCRIBBLE_0 : SCRIBBLE_1;
                    }
                    pv = double(uv) * pv;
                    if (uv == 0)
                        pv = vv;
                } else {
                    uv = known != 0 && !near0 && !near1 ? 1 : 0;
                    if (near0)
                        pv = SCRIBBLE_0;
                    else if (near1)
                        pv = SCRIBBLE_1;
                }
            }
        }
    }
    BuildRuns(level);
}

void MG::restrict(const Tensor3d& fine, Tensor3d& coarse) const
{
    RestrictLevel(fine, coarse);
}

void MG::prolong(const Tensor3d& coarse, Tensor3d& fine) const
{
    const int wc = coarse.width();
    const int hc = coarse.height();
    const int wf = 2 * (wc - 2);
    const int hf = 2 * (hc - 2);
    fine.set(std::max(wf, 0), std::max(hf, 0), coarse.planes());
    fine.clear(-1.0);
    // Without an inner coarse pixel there is nothing to carry over.
    if (wc < 5 || hc < 5)
        return;
    for (int c = 0; c < coarse.planes(); ++c) {
        for (int Y = 3; Y <= hc - 3; ++Y) {
            for (int X = 3; X <= wc - 3; ++X) {
                const double a = coarse.at(X - 1, Y - 1, c);
                const double b = coarse.at(X, Y - 1, c);
                const double g = coarse.at(X - 1, Y, c);
                const double d = coarse.at(X, Y, c);
                fine.at(2 * X - 3, 2 * Y - 3, c) = 0.5 * a + 0.25 * (b + g);
                fine.at(2 * X - 2, 2 * Y - 3, c) = 0.5 * b + 0.25 * (a + d);
                fine.at(2 * X - 3, 2 * Y - 2, c) = 0.5 * g + 0.25 * (d + a);
                fine.at(2 * X - 2, 2 * Y - 2, c) = 0.5 * d + 0.25 * (b + g);
            }
        }
        const int rows[2][2] = {{2, 2}, {hf - 3, hc - 3}};
        for (const auto& row : rows)
            for (int X = 3; X <= wc - 3; ++X) {
                const double left = coarse.at(X - 1, row[1], c);
                const double right = coarse.at(X, row[1], c);
                fine.at(2 * X - 3, row[0], c) = 0.75 * left + 0.25 * right;
                fine.at(2 * X - 2, row[0], c) = 0.25 * left + 0.75 * right;
            }
        const int columns[2][2] = {{2, 2}, {wf - 3, wc - 3}};
        for (const auto& column : columns)
            for (int Y = 3; Y <= hc - 3; ++Y) {
                const double top = coarse.at(column[1], Y - 1, c);
                const double bottom = coarse.at(column[1], Y, c);
                fine.at(column[0], 2 * Y - 3, c) = 0.75 * top + 0.25 * bottom;
                fine.at(column[0], 2 * Y - 2, c) = 0.25 * top + 0.75 * bottom;
            }
        fine.at(2, 2, c) = coarse.at(2, 2, c);
        fine.at(wf - 3, 2, c) = coarse.at(wc - 3, 2, c);
        fine.at(2, hf - 3, c) = coarse.at(2, hc - 3, c);
        fine.at(wf - 3, hf - 3, c) = coarse.at(wc - 3, hc - 3, c);
    }
}

void MG::SubtractProlonged(const Tensor3d& coarse, Tensor3d& fine, const Tensor3dB* keep)
{
    // Subtracts from one fine pixel unless keep marks it known (0).
    const auto sub = [&](int x, int y, int c, double value) {
        if (!keep || keep->at(x, y, c) != 0)
            fine.at(x, y, c) -= value;
    };
    const int wc = coarse.width();
    const int hc = coarse.height();
    const int wf = std::max(2 * (wc - 2), 0);
    const int hf = std::max(2 * (hc - 2), 0);
    if (int64_t(wf) * hf * coarse.planes() != fine.totalSize()) {
        std::fputs("Vectors length mismatch! (op-)\n", stderr);
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    }
    // prolong fills its margin ring, and all of it without an inner coarse pixel, with -1.
    if (wc < 5 || hc < 5) {
        double* values = fine.data();
        for (int64_t i = 0; i < fine.totalSize(); ++i)
            if (!keep || keep->data()[i] != 0)
                values[i] -= -1.0;
        return;
    }
    for (int c = 0; c < coarse.planes(); ++c) {
        for (int y = 0; y < hf; ++y) {
            if (y < 2 || y >= hf - 2) {
                for (int x = 0; x < wf; ++x)
                    sub(x, y, c, -1.0);
                continue;
            }
            for (int x : {0, 1, wf - 2, wf - 1})
                sub(x, y, c, -1.0);
        }
        for (int Y = 3; Y <= hc - 3; ++Y) {
            for (int X = 3; X <= wc - 3; ++X) {
                const double a = coarse.at(X - 1, Y - 1, c);
                const double b = coarse.at(X, Y - 1, c);
                const double g = coarse.at(X - 1, Y, c);
                const double d = coarse.at(X, Y, c);
                sub(2 * X - 3, 2 * Y - 3, c, 0.5 * a + 0.25 * (b + g));
                sub(2 * X - 2, 2 * Y - 3, c, 0.5 * b + 0.25 * (a + d));
                sub(2 * X - 3, 2 * Y - 2, c, 0.5 * g + 0.25 * (d + a));
                sub(2 * X - 2, 2 * Y - 2, c, 0.5 * d + 0.25 * (b + g));
            }
        }
        const int rows[2][2] = {{2, 2}, {hf - 3, hc - 3}};
        for (const auto& row : rows)
            for (int X = 3; X <= wc - 3; ++X) {
                const double left = coarse.at(X - 1, row[1], c);
                const double right = coarse.at(X, row[1], c);
                sub(2 * X - 3, row[0], c, 0.75 * left + 0.25 * right);
                sub(2 * X - 2, row[0], c, 0.25 * left + 0.75 * right);
            }
        const int columns[2][2] = {{2, 2}, {wf - 3, wc - 3}};
        for (const auto& column : columns)
            for (int Y = 3; Y <= hc - 3; ++Y) {
                const double top = coarse.at(column[1], Y - 1, c);
                const double bottom = coarse.at(column[1], Y, c);
                sub(column[0], 2 * Y - 3, c, 0.75 * top + 0.25 * bottom);
                sub(column[0], 2 * Y - 2, c, 0.25 * top + 0.75 * bottom);
            }
        sub(2, 2, c, coarse.at(2, 2, c));
        sub(wf - 3, 2, c, coarse.at(wc - 3, 2, c));
        sub(2, hf - 3, c, coarse.at(2, hc - 3, c));
        sub(wf - 3, hf - 3, c, coarse.at(wc - 3, hc - 3, c));
    }
}

Tensor3d MG::fixedValues() const
{
    if (!m_fixedInSolution)
        return m_V;
    // Known pixels hold theirs in the solution; unknown ones have none yet (0).
    const Tensor3d& p = m_P[0];
    const Tensor3dB& u = m_U[0];
    Tensor3d v;
    v.set(p.width(), p.height(), p.planes());
    for (int64_t i = 0; i < p.totalSize(); ++i)
        v.data()[i] = u.data()[i] < 0 ? -1.0 : u.data()[i] == 0 ? p.data()[i] : 0.0;
    return v;
}

Tensor3d MG::unknownMask(int level) const
{
    CheckLevel(level, allocatedLevels());
    const Tensor3dB& u = m_U[level];
    Tensor3d mask;
    mask.set(u.width(), u.height(), u.planes());
    for (int64_t i = 0; i < u.totalSize(); ++i)
        mask.data()[i] = double(u.data()[i]);
    return mask;
}

void getVolColor(double* output, double* labels, MG& solver, int iterations, int cycles,
                 double* /*unusedInitial*/, int /*unused*/)
{
    const int64_t w = solver.fullWidth() - 4;
    getVolColorBy([&](int x, int y) { return labels[int64_t(y) * w + x]; },
                  [&](int x, int y, double v) { output[int64_t(y) * w + x] = v; }, solver,
                  iterations, cycles);
}
