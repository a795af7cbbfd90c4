#pragma once

// Dense three-dimensional arrays for the multigrid solvers. Element (x, y, c) lies at
// data[y * width + x + c * planeSize]: planes one after another, each row by row, so a sweep
// over one plane walks memory in order.
//
// The three dimensions are 32-bit; the plane and total sizes are worked out in 64 bits and
// checked against the largest block the program allocates before anything is allocated.

#include <cstdint>
#include <type_traits>

template <typename T>
class Tensor3dT
{
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, float> ||
                  std::is_same_v<T, int8_t>);

public:
    using ValueType = T;

    // The largest number of elements one tensor may hold.
    static int64_t MaxElements();

    Tensor3dT() = default;
    Tensor3dT(const Tensor3dT& other);
    Tensor3dT& operator=(const Tensor3dT& other);
    ~Tensor3dT();

    // Keeps the array (and its contents) when it already has these dimensions; otherwise
    // frees it and allocates one whose contents are undefined until written. A request over
    // the limit, or one the allocator refuses, raises OUT_OF_MEM_ERR and leaves the tensor
    // empty; a negative dimension raises LOGICAL_ERROR.
    void set(int width, int height, int planes);
    void clear(T value);

    // Element-wise subtraction; tensors of different total sizes raise LOGICAL_ERROR and leave
    // this one unchanged.
    Tensor3dT& operator-=(const Tensor3dT& other) requires std::is_same_v<T, double>;

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t planes() const { return m_planes; }
    int64_t planeSize() const { return m_planeSize; }
    int64_t totalSize() const { return m_totalSize; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }

    T& at(int x, int y, int c) { return m_data[Index(x, y, c)]; }
    T at(int x, int y, int c) const { return m_data[Index(x, y, c)]; }

private:
    int64_t Index(int x, int y, int c) const
    {
        return int64_t(y) * m_width + x + int64_t(c) * m_planeSize;
    }
    void Allocate(int width, int height, int planes);
    void Release();

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_planes = 0;
    int64_t m_planeSize = 0;
    int64_t m_totalSize = 0;
    T* m_data = nullptr;
};

using Tensor3d = Tensor3dT<double>;
using Tensor3dF = Tensor3dT<float>;
// Small whole numbers, such as masks.
using Tensor3dB = Tensor3dT<int8_t>;

extern template class Tensor3dT<double>;
extern template class Tensor3dT<float>;
extern template class Tensor3dT<int8_t>;
