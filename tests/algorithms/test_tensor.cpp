/*
 * Checks the tensor template with double and float elements, then some error and subtraction cases
 * on Tensor3d alone. Fill gives each element half its linear index, so a later read shows both
 * which slot was reached and whether its value survived a resize, a copy or a refused operation.
 * Failures are checked through the exception and, in some cases, the text captured from stderr. A
 * capture starts just before the failing call and must be ended before another begins.
 */
#include "algorithms/Tensor3d.h"

#include "foundation/VxException.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Halves of these small indices are exact in float as well as double, so the tests can compare
// with EXPECT_EQ and need no tolerance.
template <typename T>
void Fill(Tensor3dT<T>& t)
{
    for (int64_t i = 0; i < t.totalSize(); ++i)
        t.data()[i] = T(i) * T(0.5);
}

template <typename T>
class TensorTest : public ::testing::Test
{};
using TensorTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE(TensorTest, TensorTypes);

TYPED_TEST(TensorTest, LayoutIsPlaneByPlaneRowByRow)
{
    Tensor3dT<TypeParam> t;
    EXPECT_EQ(t.data(), nullptr);
    t.set(4, 3, 2);
    EXPECT_EQ(t.planeSize(), 12);
    EXPECT_EQ(t.totalSize(), 24);
    t.clear(TypeParam(0));
    t.at(1, 2, 1) = TypeParam(7);
    // The index is x + y * width + z * planeSize, here 1 + 2 * 4 + 1 * 12 = 21.
    EXPECT_EQ(t.data()[2 * 4 + 1 + 1 * 12], TypeParam(7));
}

TYPED_TEST(TensorTest, SetWithSameDimensionsKeepsTheArrayAndItsContents)
{
    Tensor3dT<TypeParam> t;
    t.set(5, 4, 3);
    Fill(t);
    const TypeParam* before = t.data();
    t.set(5, 4, 3);
    EXPECT_EQ(t.data(), before);
    // The last element has index 4 + 3 * 5 + 2 * 20 = 59, so it reads 29.5 only if the second set
    // left the contents alone.
    EXPECT_EQ(t.at(4, 3, 2), TypeParam(59) * TypeParam(0.5));

    // Same element count, other shape: a new shape, so a new array.
    t.set(4, 5, 3);
    EXPECT_EQ(t.width(), 4);
    EXPECT_EQ(t.height(), 5);
    EXPECT_EQ(t.totalSize(), 60);
}

TYPED_TEST(TensorTest, CopiesAreIndependent)
{
    Tensor3dT<TypeParam> t;
    t.set(3, 2, 2);
    Fill(t);

    Tensor3dT<TypeParam> copy(t);
    copy.at(0, 0, 0) = TypeParam(-9);
    EXPECT_EQ(t.at(0, 0, 0), TypeParam(0));

    Tensor3dT<TypeParam> assigned;
    // The target already holds 100 elements, so the assignment has to replace an existing shape
    // and not just fill an empty tensor.
    assigned.set(10, 10, 1);
    assigned = t;
    EXPECT_EQ(assigned.width(), 3);
    EXPECT_EQ(assigned.totalSize(), 12);
    assigned.at(2, 1, 1) = TypeParam(-1);
    EXPECT_EQ(t.at(2, 1, 1), TypeParam(11) * TypeParam(0.5));

    // Assigning a tensor to itself keeps its contents.
    Tensor3dT<TypeParam>& self = t;
    t = self;
    EXPECT_EQ(t.at(2, 1, 1), TypeParam(11) * TypeParam(0.5));

    Tensor3dT<TypeParam> empty;
    Tensor3dT<TypeParam> fromEmpty(empty);
    EXPECT_EQ(fromEmpty.totalSize(), 0);
}

TYPED_TEST(TensorTest, RequestOverTheLimitRaisesOutOfMemoryAndLeavesNoArray)
{
    Tensor3dT<TypeParam> t;
    // With an array held beforehand, the null pointer checked below shows that a failed set drops
    // the old array too.
    t.set(2, 2, 1);
    // 2^16 * 2^16 * 2^10 elements are past the limit for either element type; the 64-bit
    // check refuses them before the allocator is asked.
    ::testing::internal::CaptureStderr();
    try {
        t.set(65536, 65536, 1024);
        FAIL() << "no error";
    } catch (const VxException& e) {
        EXPECT_EQ(e.GetMessageId(), OUT_OF_MEM_ERR);
        EXPECT_EQ(e.GetSeverity(), VxException::kError);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string name = std::is_same_v<TypeParam, double> ? "Tensor3d" : "Tensor3dF";
    // The size is 2^42 elements, not bytes, so both element types report the same number.
    EXPECT_EQ(err, "Allocation error of " + name + ". (size req - 4398046511104)\n");
    EXPECT_EQ(t.data(), nullptr);
    EXPECT_EQ(t.totalSize(), 0);

    // The largest 32-bit dimensions multiply past 64 bits without wrapping into a small size.
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(t.set(0x7fffffff, 0x7fffffff, 0x7fffffff), VxException);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.data(), nullptr);

    // The tensor is usable again afterwards.
    t.set(1, 1, 1);
    t.clear(TypeParam(3));
    EXPECT_EQ(t.at(0, 0, 0), TypeParam(3));
}

TEST(Tensor3d, NegativeDimensionIsALogicError)
{
    Tensor3d t;
    try {
        t.set(-1, 4, 1);
        FAIL() << "no error";
    } catch (const VxException& e) {
        EXPECT_EQ(e.GetMessageId(), LOGICAL_ERROR);
    }
    EXPECT_EQ(t.data(), nullptr);
}

TEST(Tensor3d, SubtractionIsElementWise)
{
    Tensor3d a, b;
    a.set(2, 2, 1);
    b.set(4, 1, 1); // same length, other shape
    Fill(a);
    b.clear(0.25);
    a -= b;
    EXPECT_EQ(a.at(0, 0, 0), -0.25);
    // Elements pair by linear index, not by coordinates: index 3 holds 1.5, less 0.25.
    EXPECT_EQ(a.at(1, 1, 0), 1.25);
}

TEST(Tensor3d, SubtractionOfDifferentLengthsFailsAndChangesNothing)
{
    Tensor3d a, b;
    a.set(2, 2, 1);
    b.set(3, 1, 1);
    Fill(a);
    b.clear(1.0);
    ::testing::internal::CaptureStderr();
    try {
        a -= b;
        FAIL() << "no error";
    } catch (const VxException& e) {
        EXPECT_EQ(e.GetMessageId(), LOGICAL_ERROR);
        EXPECT_EQ(e.GetSeverity(), VxException::kError);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Vectors length mismatch! (op-)\n");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a.data()[i], i * 0.5);
}

} // namespace
