/*
 * Drives VxTimer with a fake clock, so that intervals come out exact, and checks the order and
 * arithmetic of VxTime. The fixture sets g_fakeMicroseconds before each test and Advance moves it
 * on in milliseconds; the timer reads it through FakeClock, which its constructor receives. The
 * tests on real clocks compare readings only by order, as their values can't be known.
 */
#include "foundation/VxTime.h"
#include "foundation/VxTimer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>

namespace {

uint64_t g_fakeMicroseconds = 0;

uint64_t FakeClock()
{
    return g_fakeMicroseconds;
}

class VxTimerTest : public ::testing::Test
{
protected:
    // Starts at 5 seconds, so a timer that measured from 0 without being started would report
    // 5000.
    void SetUp() override { g_fakeMicroseconds = 5'000'000; }
    static void Advance(uint64_t ms) { g_fakeMicroseconds += ms * 1000; }
    VxTimer timer{&FakeClock};
};

TEST_F(VxTimerTest, FreshTimerReportsNothing)
{
    EXPECT_EQ(timer.Peek(), 0u);
    EXPECT_EQ(timer.GetTotalTime(), 0u);
    EXPECT_EQ(timer.End(), 0u);
    EXPECT_EQ(timer.GetTotalTime(), 0u);
}

TEST_F(VxTimerTest, StartWithoutClearKeepsTheRunningInterval)
{
    timer.Start();
    Advance(30);
    // Ignored while the timer runs: the interval still counts from the first Start, 30 + 20 = 50.
    timer.Start();
    Advance(20);
    EXPECT_EQ(timer.Peek(), 50u);
}

TEST_F(VxTimerTest, IntervalsAddUpUntilCleared)
{
    timer.Start();
    Advance(100);
    EXPECT_EQ(timer.End(), 100u);
    Advance(1000); // stopped: not counted
    timer.Start();
    Advance(50);
    // Includes the interval still running, 100 + 50; End then adds it just once, so the total
    // stays 150.
    EXPECT_EQ(timer.GetTotalTime(), 150u);
    EXPECT_EQ(timer.End(), 50u);
    EXPECT_EQ(timer.GetTotalTime(), 150u);

    timer.Start(true);
    EXPECT_EQ(timer.GetTotalTime(), 0u);
    Advance(7);
    EXPECT_EQ(timer.GetTotalTime(), 7u);
}

TEST_F(VxTimerTest, LapRestartsWithAnEmptyTotal)
{
    timer.Start();
    Advance(40);
    timer.End();
    timer.Start();
    Advance(25);
    // Gives the current interval alone, without the earlier 40, and drops both from the total.
    EXPECT_EQ(timer.Lap(), 25u);
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_EQ(timer.GetTotalTime(), 0u);
    Advance(5);
    EXPECT_EQ(timer.GetTotalTime(), 5u);
}

TEST_F(VxTimerTest, ResetStopsAndClears)
{
    timer.Start();
    Advance(12);
    EXPECT_EQ(timer.Reset(), 12u);
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(timer.GetTotalTime(), 0u);
}

TEST_F(VxTimerTest, IntervalAcrossTheLow32BitWrapIsMeasuredOnFullReadings)
{
    g_fakeMicroseconds = 0xFFFF0000ull; // 65.536 ms before the low word wraps
    timer.Start();
    // The difference is 0x20000 = 131072 microseconds, cut to 131 ms.
    g_fakeMicroseconds = 0x1'0001'0000ull;
    EXPECT_EQ(timer.Peek(), 131u);
    EXPECT_EQ(timer.End(), 131u);
}

TEST(VxTimerClock, RealClockMovesForward)
{
    uint64_t a = VxTimer::Microseconds();
    uint64_t b = VxTimer::Microseconds();
    EXPECT_GE(b, a);
    EXPECT_GT(a, 0u);
}

TEST(VxTimeTest, OrderAndArithmetic)
{
    VxTime a(1000);
    VxTime b(1000);
    EXPECT_FALSE(a > b);
    EXPECT_FALSE(b > a);
    b += 1;
    EXPECT_TRUE(b > a);
    EXPECT_FALSE(a > b);
    // Takes b from 1001 to 999, below a.
    b += -2;
    EXPECT_TRUE(a > b);
    EXPECT_EQ(VxTime().GetSeconds(), 0);
}

TEST(VxTimeTest, SecondsPast2038StayOrdered)
{
    VxTime before2038(std::numeric_limits<int32_t>::max());
    VxTime after2038 = before2038;
    // Gives 2147483657, which a signed 32-bit count can't hold.
    after2038 += 10;
    EXPECT_TRUE(after2038 > before2038);
    EXPECT_EQ(after2038.GetSeconds(), int64_t(std::numeric_limits<int32_t>::max()) + 10);
}

TEST(VxTimeTest, CurrentTimeIsTheWallClock)
{
    // Seconds since 1970 by the system clock, not a monotonic clock or another unit.
    const int64_t before = int64_t(std::time(nullptr));
    const int64_t now = VxTime::currentTime().GetSeconds();
    const int64_t after = int64_t(std::time(nullptr));
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

} // namespace
