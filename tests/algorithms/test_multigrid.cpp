/*
 * Runs Field_MGN against a fake TensorField that does no arithmetic and logs the steps it is asked
 * for, so the tests pin the order and number of multigrid steps, not numerical results. A test
 * builds a field, runs the solver and checks the folded log in m_calls. The residuals given to the
 * constructor steer when the cycles stop, and m_failOnSmooth, set before the run, makes one sweep
 * throw.
 */
#include "algorithms/TensorField.h"

#include "foundation/VxException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every call; residual() answers from a list (the last value repeats).
class RecordingField : public TensorField
{
public:
    explicit RecordingField(int levels, std::vector<double> residuals = {0.0})
        : m_residuals(std::move(residuals))
    {
        m_numLevels = levels;
    }

    void smooth(int level) override
    {
        // Sweeps are counted only while a failure is armed. The throw comes before Log, so the
        // failing sweep leaves no entry.
        if (m_failOnSmooth > 0 && ++m_smoothCalls == m_failOnSmooth)
            throw ErrorException(L"test", USER_CANCELED_ERR);
        Log("smooth " + std::to_string(level));
    }
    void init_level0() override { Log("init_level0"); }
    void set_init_guess() override { Log("set_init_guess"); }
    void calc_next_level_residual(int level) override
    {
        Log("calc_next_level_residual " + std::to_string(level));
    }
    double residual() override
    {
        Log("residual");
        // Reads past the end are clamped to the last entry, so the list must hold at least one
        // value.
        const double r = m_residuals[std::min(m_residualCalls, m_residuals.size() - 1)];
        ++m_residualCalls;
        return r;
    }
    void zero_next_level(int level) override { Log("zero_next_level " + std::to_string(level)); }
    void add_prolonged_prev_level(int level) override
    {
        Log("add_prolonged_prev_level " + std::to_string(level));
    }
    void advance_in_time() override { Log("advance_in_time"); }

    // Runs of equal calls are folded into "call xN" to keep expectations readable.
    std::vector<std::string> m_calls;
    // 1-based number of the smooth() call that throws; 0 disables it.
    int m_failOnSmooth = 0;

private:
    void Log(const std::string& call)
    {
        if (!m_calls.empty()) {
            std::string& last = m_calls.back();
            // No logged call contains " x" itself, so the mark can only be a repeat count: "smooth
            // 0 x2" splits into "smooth 0" and 2, and another such call makes it "smooth 0 x3".
            const auto mark = last.rfind(" x");
            const std::string base = mark == std::string::npos ? last : last.substr(0, mark);
            if (base == call) {
                const int count = mark == std::string::npos ? 1 : std::stoi(last.substr(mark + 2));
                last = call + " x" + std::to_string(count + 1);
                return;
            }
        }
        m_calls.push_back(call);
    }

    std::vector<double> m_residuals;
    size_t m_residualCalls = 0;
    int m_smoothCalls = 0;
};

// One cycle with 2 sweeps per level; the coarsest level gets 5 times as many, 10. zero_next_level
// is logged too, so its absence here asserts that it is not called.
const std::vector<std::string> kThreeLevelCycle = {
    "init_level0",
    "smooth 0 x2",
    "calc_next_level_residual 0",
    "smooth 1 x2",
    "calc_next_level_residual 1",
    "smooth 2 x10",
    "add_prolonged_prev_level 1",
    "smooth 1 x2",
    "add_prolonged_prev_level 0",
    "init_level0",
    "smooth 0 x2",
    "residual x2",
};

TEST(Field_MGN, ZeroCyclesOnlyPreparesTheGuess)
{
    RecordingField field(3);
    Field_MGN(&field, 2, 0);
    EXPECT_EQ(field.m_calls, std::vector<std::string>{"set_init_guess"});
}

TEST(Field_MGN, ThreeLevelVCycleCallsTheFieldInOrder)
{
    RecordingField field(3);
    Field_MGN(&field, 2, 1);
    std::vector<std::string> expected = {"set_init_guess"};
    expected.insert(expected.end(), kThreeLevelCycle.begin(), kThreeLevelCycle.end());
    EXPECT_EQ(field.m_calls, expected);
}

TEST(Field_MGN, SingleLevelIsOnlyTheCoarseSweeps)
{
    RecordingField field(1);
    Field_MGN(&field, 3, 2);
    // 3 sweeps × 5 give 15. The constant residual 0.0 does not count as growth, so both cycles
    // run, and the reads between them keep the sweeps from folding into one entry.
    const std::vector<std::string> expected = {"set_init_guess", "smooth 0 x15", "residual x2",
                                               "smooth 0 x15", "residual x2"};
    EXPECT_EQ(field.m_calls, expected);
}

TEST(Field_MGN, GrowingResidualEndsTheLoopAfterThatCycle)
{
    // 5 then 3 are accepted (each read twice); 4 exceeds 3 and ends the run after cycle 3.
    RecordingField field(2, {5.0, 5.0, 3.0, 3.0, 4.0});
    Field_MGN(&field, 1, 10);
    int cycles = 0;
    int residualReads = 0;
    for (const std::string& call : field.m_calls) {
        if (call == "smooth 1 x5")
            ++cycles;
        // Matching at position 0 leaves out "calc_next_level_residual 0". The folded entries add
        // up to 2 + 2 + 1 = 5.
        if (call.rfind("residual", 0) == 0)
            residualReads += call == "residual" ? 1 : std::stoi(call.substr(call.rfind('x') + 1));
    }
    EXPECT_EQ(cycles, 3);
    EXPECT_EQ(residualReads, 5);
    EXPECT_EQ(field.m_calls.back(), "residual");

    // The first residual is compared with 100000: a larger one stops after one cycle.
    RecordingField large(1, {200000.0});
    Field_MGN(&large, 1, 10);
    EXPECT_EQ(large.m_calls,
              (std::vector<std::string>{"set_init_guess", "smooth 0 x5", "residual"}));
}

TEST(Field_MGN, ErrorsOfTheFieldPassThroughUnchanged)
{
    RecordingField field(3);
    field.m_failOnSmooth = 4;
    try {
        Field_MGN(&field, 2, 5);
        FAIL() << "no error";
    } catch (const VxException& e) {
        EXPECT_EQ(e.GetMessageId(), USER_CANCELED_ERR);
        EXPECT_EQ(e.GetLocation(), L"test");
    }
    // The fourth sweep is level 1's second: nothing runs after it.
    EXPECT_EQ(field.m_calls.back(), "smooth 1");
}

} // namespace
