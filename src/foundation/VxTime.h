#pragma once
// A wall-clock instant in whole seconds since 1970-01-01 00:00 UTC. Kept in 64 bits, so due
// times stay ordered past 2038.

#include <cstdint>

class VxTime
{
public:
    VxTime() = default;
    explicit VxTime(int64_t seconds) : m_seconds(seconds) {}
    virtual ~VxTime() = default;
    VxTime(const VxTime&) = default;
    VxTime& operator=(const VxTime&) = default;

    static VxTime currentTime();

    VxTime& operator+=(int64_t seconds)
    {
        m_seconds += seconds;
        return *this;
    }
    bool operator>(const VxTime& other) const { return m_seconds > other.m_seconds; }

    int64_t GetSeconds() const { return m_seconds; }

private:
    int64_t m_seconds = 0;
};
