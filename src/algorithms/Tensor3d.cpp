/*
 * Owns the heap block behind a dense array of doubles, floats or signed bytes. Resizing and
 * copying both free the old block before allocating the new one, so the two never coexist and a
 * failed request leaves an empty tensor. Dimensions and sizes are written only once the memory is
 * in hand, which keeps them in step with the data pointer.
 */
#include "algorithms/Tensor3d.h"

#include "foundation/VxException.h"
#include "foundation/VxMemoryPages.h"
#include "image/VxImageLimits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

template <typename T>
constexpr const char* TensorName()
{
    if constexpr (std::is_same_v<T, double>)
        return "Tensor3d";
    else if constexpr (std::is_same_v<T, float>)
        return "Tensor3dF";
    else
        return "Tensor3dB";
}

// The element count, or -1 when it exceeds maxElements. The factors are at most 2^31 each,
// so every partial product is checked before it could overflow.
int64_t CountElements(int width, int height, int planes, int64_t maxElements)
{
    const int64_t plane = int64_t(width) * int64_t(height);
    // Dividing the limit avoids forming an oversized product, and rounding down loses nothing:
    // with a limit of 100, a plane of 25 passes for 4 planes (25 > 25 is false) and fails for 5
    // (25 > 20).
    if (planes != 0 && plane > maxElements / planes)
        return -1;
    return plane * planes;
}

} // namespace

template <typename T>
int64_t Tensor3dT<T>::MaxElements()
{
    return kVxMaxImageBytes / int64_t(sizeof(T));
}

template <typename T>
Tensor3dT<T>::Tensor3dT(const Tensor3dT& other)
{
    *this = other;
}

template <typename T>
Tensor3dT<T>& Tensor3dT<T>::operator=(const Tensor3dT& other)
{
    // Releasing first would free the very elements about to be copied.
    if (this == &other)
        return *this;
    Release();
    Allocate(other.m_width, other.m_height, other.m_planes);
    if (m_totalSize > 0)
        std::memcpy(m_data, other.m_data, size_t(m_totalSize) * sizeof(T));
    return *this;
}

template <typename T>
Tensor3dT<T>::~Tensor3dT()
{
    Release();
}

template <typename T>
void Tensor3dT<T>::set(int width, int height, int planes)
{
    // An empty tensor has all dimensions 0 but no block, so set(0, 0, 0) on it still allocates.
    if (m_data && width == m_width && height == m_height && planes == m_planes)
        return;
    Release();
    Allocate(width, height, planes);
}

template <typename T>
void Tensor3dT<T>::clear(T value)
{
    std::fill(m_data, m_data + m_totalSize, value);
}

template <typename T>
Tensor3dT<T>& Tensor3dT<T>::operator-=(const Tensor3dT& other) requires std::is_same_v<T, double>
{
    if (m_totalSize != other.m_totalSize) {
        std::fputs("Vectors length mismatch! (op-)\n", stderr);
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    }
    const T* src = other.m_data;
    for (int64_t i = 0; i < m_totalSize; ++i)
        m_data[i] -= src[i];
    return *this;
}

template <typename T>
void Tensor3dT<T>::Allocate(int width, int height, int planes)
{
    if (width < 0 || height < 0 || planes < 0)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const int64_t total = CountElements(width, height, planes, MaxElements());
    T* data = nullptr;
    // A count of -1 skips the allocation and shares the error branch with a refused request. Zero
    // elements still ask for one, so the block is never zero-sized.
    if (total >= 0)
        data = new (std::nothrow) T[size_t(std::max<int64_t>(total, 1))];
    if (!data) {
        // The request may not fit 64 bits; a double prints it whole enough.
        const double requested = double(int64_t(width) * height) * double(planes);
        std::fprintf(stderr, "Allocation error of %s. (size req - %.0f)\n", TensorName<T>(),
                     requested);
        throw ErrorException(VX_LOC, OUT_OF_MEM_ERR);
    }
    AdviseLargePages(data, size_t(std::max<int64_t>(total, 1)) * sizeof(T));
    m_width = width;
    m_height = height;
    m_planes = planes;
    m_planeSize = int64_t(width) * height;
    m_totalSize = total;
    m_data = data;
}

template <typename T>
void Tensor3dT<T>::Release()
{
    delete[] m_data;
    m_data = nullptr;
    m_width = m_height = m_planes = 0;
    m_planeSize = m_totalSize = 0;
}

// The member definitions are visible only here, so each element type needs its own instantiation.
template class Tensor3dT<double>;
template class Tensor3dT<float>;
template class Tensor3dT<int8_t>;
