#pragma once

// The pixel types of the typed images: plain structures of their channels, in memory order,
// with no padding. Channels() lists the members in that order so that per-channel arithmetic
// (filters, conversions) can be written once for every type.

#include <array>
#include <cstdint>

template <typename T>
struct IntensityPix
{
    using ElemType = T;
    static constexpr int32_t kTypeCode = 0;

    T v{};

    static constexpr auto Channels() { return std::array{&IntensityPix::v}; }
    bool operator==(const IntensityPix&) const = default;
};

// The sum type of integral images is 32 bits wide whatever the platform's long: tables and the
// files that hold them have the same layout everywhere. The name keeps its "long" spelling.
template <>
struct IntensityPix<long>
{
    using ElemType = int32_t;
    static constexpr int32_t kTypeCode = 0;

    int32_t v{};

    static constexpr auto Channels() { return std::array{&IntensityPix::v}; }
    bool operator==(const IntensityPix&) const = default;
};

template <typename T>
struct RgbPix
{
    using ElemType = T;
    static constexpr int32_t kTypeCode = 1;

    T r{};
    T g{};
    T b{};

    static constexpr auto Channels() { return std::array{&RgbPix::r, &RgbPix::g, &RgbPix::b}; }
    bool operator==(const RgbPix&) const = default;
};

template <typename T>
struct RgbaPix
{
    using ElemType = T;
    static constexpr int32_t kTypeCode = 3;

    T r{};
    T g{};
    T b{};
    T a{};

    static constexpr auto Channels()
    {
        return std::array{&RgbaPix::r, &RgbaPix::g, &RgbaPix::b, &RgbaPix::a};
    }
    bool operator==(const RgbaPix&) const = default;
};

template <typename T>
struct ArgbPix
{
    using ElemType = T;
    static constexpr int32_t kTypeCode = 4;

    T a{};
    T r{};
    T g{};
    T b{};

    static constexpr auto Channels()
    {
        return std::array{&ArgbPix::a, &ArgbPix::r, &ArgbPix::g, &ArgbPix::b};
    }
    bool operator==(const ArgbPix&) const = default;
};

template <typename T>
struct CmykPix
{
    using ElemType = T;
    static constexpr int32_t kTypeCode = 6;

    T c{};
    T m{};
    T y{};
    T k{};

    static constexpr auto Channels()
    {
        return std::array{&CmykPix::c, &CmykPix::m, &CmykPix::y, &CmykPix::k};
    }
    bool operator==(const CmykPix&) const = default;
};

template <typename T>
struct CmykaPix
{
    using ElemType = T;
    static constexpr int32_t kTypeCode = 7;

    T c{};
    T m{};
    T y{};
    T k{};
    T a{};

    static constexpr auto Channels()
    {
        return std::array{&CmykaPix::c, &CmykaPix::m, &CmykaPix::y, &CmykaPix::k, &CmykaPix::a};
    }
    bool operator==(const CmykaPix&) const = default;
};

// The memory layout is part of the raw files and of the views between byte and typed images.
static_assert(sizeof(IntensityPix<unsigned char>) == 1);
static_assert(sizeof(IntensityPix<short>) == 2);
static_assert(sizeof(IntensityPix<long>) == 4);
static_assert(sizeof(IntensityPix<float>) == 4);
static_assert(sizeof(RgbPix<unsigned char>) == 3);
static_assert(sizeof(RgbPix<short>) == 6);
static_assert(sizeof(RgbPix<float>) == 12);
static_assert(sizeof(RgbaPix<short>) == 8);
static_assert(sizeof(ArgbPix<short>) == 8);
static_assert(sizeof(CmykPix<short>) == 8);
static_assert(sizeof(CmykPix<float>) == 16);
static_assert(sizeof(CmykaPix<short>) == 10);
