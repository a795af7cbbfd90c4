/*
 * Checks that ChangeImageAction and ChangeDepthAction undo and redo an edit by XOR-ing a stored
 * difference into a region of their target. XOR is its own inverse, so Undo and Do are the same
 * flip, and most tests begin with Undo because the target already holds the edit. The fake targets
 * hand out the image or map and log the rectangles reported back, while HintLog notes which record
 * told the observers. Results are compared as bytes or bit patterns, not as float values. Records
 * that don't fit their target must fail without changing or reporting anything.
 */
#include "depth/DepthUndoRecords.h"

#include "foundation/FilesTestSupport.h"
#include "foundation/Observer.h"
#include "image/VxMaskOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstring>
#include <random>
#include <vector>

namespace {

using VxSerialization::VxImageFilePtr;

// Hands out the shared pointer itself, not a copy, so a test sees the record's flips through its
// own pointer. Either image may be null, which stands for a target without one.
class FakeImageTarget : public ImageUndoTarget
{
public:
    boost::shared_ptr<VxImage> GetImageForChange(bool alpha) override
    {
        return alpha ? alphaImage : texture;
    }
    void ImageChanged(bool alpha, const VxRect<long>& rect) override
    {
        changes.emplace_back(alpha, rect);
    }
    boost::shared_ptr<VxImage> alphaImage;
    boost::shared_ptr<VxImage> texture;
    std::vector<std::pair<bool, VxRect<long>>> changes;
};

class FakeDepthTarget : public DepthUndoTarget
{
public:
    boost::shared_ptr<DepthMap> GetDepthMapForChange() override { return map; }
    void DepthMapChanged(const VxRect<long>& rect) override { changes.push_back(rect); }
    boost::shared_ptr<DepthMap> map;
    std::vector<VxRect<long>> changes;
};

// Checks the fixed fields of a hint as it arrives and keeps just the sender, so no hint has to
// outlive its call. Tests compare the senders with the record's address.
class HintLog : public Observer
{
public:
    void ObservableUpdated(Observable*, UpdateHint* hint) override
    {
        senders.push_back(hint->m_sender);
        EXPECT_EQ(hint->m_object, nullptr);
        EXPECT_EQ(hint->m_subType, UpdateHint::kSubLayerContentSubType);
        EXPECT_EQ(hint->m_type, UpdateHint::kChanged);
    }
    std::vector<void*> senders;
};

class DepthUndoRecordsTest : public vxtest::FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        // Records are given &document and notify through it, so this one log hears all records of
        // a test. Tests that loop over cases must clear senders after each, or the counts would
        // add up.
        log.AddObserverToObservable(&document);
    }
    Observable document;
    HintLog log;
    // The fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 random{99u};
};

boost::shared_ptr<VxImage> RandomImage(std::mt19937& random, const ImageModel& model, long w,
                                       long h)
{
    auto image = boost::shared_ptr<VxImage>(new VxImage(VxSize<long>(w, h), model, 2));
    image->Clear(0);
    for (int y = 0; y < h; ++y)
        for (long i = 0; i < w * image->GetSamplesPerPixel(); ++i)
            image->GetRow(y)[i] = static_cast<unsigned char>(random());
    return image;
}

// Takes width × samples bytes from each row through GetRow, so bytes lying between the rows can't
// make two equal pictures differ.
std::vector<unsigned char> Bytes(const VxImage& image)
{
    std::vector<unsigned char> bytes;
    const long rowBytes = image.GetWidth() * image.GetSamplesPerPixel();
    for (int y = 0; y < image.GetHeight(); ++y)
        bytes.insert(bytes.end(), image.GetRow(y), image.GetRow(y) + rowBytes);
    return bytes;
}

// Runs the same edit on one, three and four samples per pixel. The alpha flag must pick the
// matching image of the target; the other one is null here.
TEST_F(DepthUndoRecordsTest, ImageRecordsFlipTheRegionBitExactly)
{
    struct Case
    {
        const char* name;
        bool alpha;
        ImageModel model;
    };
    for (const Case& c :
         {Case{"alpha", true, ImageModel::ms_GRAY}, Case{"RGB texture", false, ImageModel::ms_RGB},
          Case{"CMYK texture", false, ImageModel::ms_CMYK}}) {
        SCOPED_TRACE(c.name);
        // The editor changed the region (2, 1)..(5, 3) of an 8 × 5 image; the record comes
        // after the change.
        const auto before = RandomImage(random, c.model, 8, 5);
        FakeImageTarget target;
        auto current = boost::shared_ptr<VxImage>(new VxImage(*before));
        const auto edit = RandomImage(random, c.model, 3, 2);
        for (int y = 0; y < 2; ++y)
            std::memcpy(current->GetPixel(2, 1 + y), edit->GetRow(y),
                        size_t(3) * current->GetSamplesPerPixel());
        // Copied now because the record flips current in place; afterwards these bytes would be
        // gone.
        const std::vector<unsigned char> after = Bytes(*current);
        (c.alpha ? target.alphaImage : target.texture) = current;

        // Holds before XOR after for the region alone. A sample going from 0x50 to 0x3c stores
        // 0x6c; Undo computes 0x3c ^ 0x6c = 0x50 and Do computes 0x50 ^ 0x6c = 0x3c.
        VxImage diff(VxSize<long>(3, 2), c.model, 0);
        XorVxImages(*before, VxPoint<long>(2, 1), *current, VxPoint<long>(2, 1), diff);
        VxImageFilePtr stored;
        stored.SetImageInfo(&diff, FileLocation(), 0, 0, VxSize<double>(72, 72), -1, 0);
        ChangeImageAction record(&target, stored, VxPoint<long>(2, 1), &document, c.alpha);

        // Three flips in a row: the second Undo shows that Do left a state which can be undone
        // again.
        record.Undo();
        EXPECT_EQ(Bytes(*current), Bytes(*before));
        record.Do();
        EXPECT_EQ(Bytes(*current), after);
        record.Undo();
        EXPECT_EQ(Bytes(*current), Bytes(*before));

        ASSERT_EQ(target.changes.size(), 3u);
        for (const auto& [alpha, rect] : target.changes) {
            EXPECT_EQ(alpha, c.alpha);
            // The position plus the size of the difference: 2 + 3 = 5 and 1 + 2 = 3, with right
            // and bottom exclusive.
            EXPECT_EQ(rect, VxRect<long>(2, 1, 5, 3));
        }
        EXPECT_EQ(log.senders, std::vector<void*>(3, &record));
        log.senders.clear();
        EXPECT_EQ(record.GetUndoName(), L"Undo Change Image");
        EXPECT_EQ(record.GetRedoName(), L"Redo Change Image");
    }
}

// A record made for a target that already holds the change (its texture was made from the
// changed pixels) leaves the pixels at its first Do and still tells the observers; from then
// on it flips as any record does. One undone before its first Do flips at that Do.
TEST_F(DepthUndoRecordsTest, AppliedRecordLeavesItsFirstDoToTheObservers)
{
    const auto before = RandomImage(random, ImageModel::ms_RGB, 6, 4);
    const auto edit = RandomImage(random, ImageModel::ms_RGB, 6, 4);
    VxImage diff(VxSize<long>(4, 2), ImageModel::ms_RGB, 0);
    XorVxImages(*before, VxPoint<long>(1, 1), *edit, VxPoint<long>(1, 1), diff);
    // The difference serves both passes, but target and record are made anew, since the record
    // remembers whether its first Do is still to come.
    for (const bool undoneFirst : {false, true}) {
        SCOPED_TRACE(undoneFirst ? "undone before its first Do" : "done first");
        FakeImageTarget target;
        target.texture = boost::shared_ptr<VxImage>(new VxImage(*before));
        VxImage& current = *target.texture;
        for (int y = 1; y < 3; ++y)
            std::memcpy(current.GetPixel(1, y), edit->GetPixel(1, y), size_t(4) * 3);
        const std::vector<unsigned char> after = Bytes(current);
        VxImageFilePtr stored;
        stored.SetImageInfo(&diff, FileLocation(), 0, 0, VxSize<double>(72, 72), -1, 0);
        // The final true marks the change as already in the target. Without it the first Do would
        // flip the pixels back to before.
        ChangeImageAction record(&target, stored, VxPoint<long>(1, 1), &document, false, true);

        if (!undoneFirst) {
            record.Do();
            EXPECT_EQ(Bytes(current), after);
            // No rectangle is reported, as no pixel changed, though the observers are still told.
            EXPECT_TRUE(target.changes.empty());
        }
        record.Undo();
        EXPECT_EQ(Bytes(current), Bytes(*before));
        record.Do();
        EXPECT_EQ(Bytes(current), after);
        // Undo and the Do after it each change pixels, giving two rectangles in both passes. The
        // skipped first Do adds a third notification when it was run.
        EXPECT_EQ(target.changes.size(), 2u);
        EXPECT_EQ(log.senders, std::vector<void*>(undoneFirst ? 2 : 3, &record));
        log.senders.clear();
    }
}

// Copies the bits without converting the value. Comparing floats directly would call 0.0f and
// -0.0f equal and a NaN different from itself.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float FromBits(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

std::vector<uint32_t> MapBits(const DepthMap& map)
{
    std::vector<uint32_t> bits;
    for (int y = 0; y < map.GetHeight(); ++y)
        for (int x = 0; x < map.GetWidth(); ++x)
            bits.push_back(Bits(map(x, y).v));
    return bits;
}

// Returns a map the size of r, its pixel (0, 0) matching (r.left, r.top) in a and b, so r must lie
// inside both. The floats carry XORed bits and mean nothing as numbers; arithmetic on them could
// lose the pattern.
DepthMap Xor(const DepthMap& a, const DepthMap& b, const VxRect<long>& r)
{
    DepthMap out(static_cast<int32_t>(r.right - r.left), static_cast<int32_t>(r.bottom - r.top), 1);
    for (int y = 0; y < out.GetHeight(); ++y)
        for (int x = 0; x < out.GetWidth(); ++x)
            out(x, y).v =
                FromBits(Bits(a(x + r.left, y + r.top).v) ^ Bits(b(x + r.left, y + r.top).v));
    return out;
}

// Differences have to be applied as bits: 0.0f against -0.0f gives 0x80000000, which read as a
// float is -0.0f and compares equal to zero, so a test by value would take it for no change.
TEST_F(DepthUndoRecordsTest, DepthRecordsKeepNegativeZeroAndNaNPatterns)
{
    const float specials[] = {0.0f,
                              -0.0f,
                              FromBits(0x7fc12345u), // quiet NaN with a payload
                              FromBits(0xff800001u), // signalling NaN, sign set
                              std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::denorm_min(),
                              -1.5f};
    DepthMap before(6, 4, 1);
    DepthMap after(6, 4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            before(x, y).v = specials[(x + 2 * y) % 7];
            after(x, y).v = before(x, y).v;
        }
    const VxRect<long> rect(1, 1, 5, 4);
    // Shuffles the special values inside the rectangle. At (1, 1) index 3, the signalling NaN,
    // becomes index 4, infinity; at (1, 2) both formulas give 5, so the difference also holds an
    // unchanged pixel.
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 5; ++x)
            after(x, y).v = specials[(x * 3 + y) % 7];

    FakeDepthTarget target;
    // A clone goes to the target, so that after stays untouched as the reference for Do.
    target.map = boost::shared_ptr<DepthMap>(new DepthMap(after.Clone()));
    ChangeDepthAction record(&target, Xor(before, after, rect), rect, &document);
    record.Undo();
    EXPECT_EQ(MapBits(*target.map), MapBits(before));
    record.Do();
    EXPECT_EQ(MapBits(*target.map), MapBits(after));
    record.Undo();
    EXPECT_EQ(MapBits(*target.map), MapBits(before));
    EXPECT_EQ(target.changes, std::vector<VxRect<long>>(3, rect));
    EXPECT_EQ(log.senders.size(), 3u);
    EXPECT_EQ(record.GetUndoName(), L"Undo Change Depth");
}

// Starts with Do, as the target doesn't hold the change yet: x ^ x = 0 clears each pixel, and Undo
// brings it back through 0 ^ x = x.
TEST_F(DepthUndoRecordsTest, WholeMapAsItsOwnDifferenceResetsDepthToZero)
{
    DepthMap map(5, 3, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            map(x, y).v = static_cast<float>(x - y) * -0.25f;
    const std::vector<uint32_t> original = MapBits(map);
    FakeDepthTarget target;
    target.map = boost::shared_ptr<DepthMap>(new DepthMap(map.Clone()));
    ChangeDepthAction record(&target, map, VxRect<long>(0, 0, 5, 3), &document);
    record.Do();
    EXPECT_EQ(MapBits(*target.map), std::vector<uint32_t>(15, 0u));
    record.Undo();
    EXPECT_EQ(MapBits(*target.map), original);
}

TEST_F(DepthUndoRecordsTest, RecordsWhoseRegionNoLongerFitsChangeNothing)
{
    VxImage diff(VxSize<long>(3, 2), ImageModel::ms_GRAY, 0);
    // With all bits set, any sample the record touched would be inverted, so even a partly applied
    // record shows up.
    diff.Clear(0xff);
    VxImageFilePtr stored;
    stored.SetImageInfo(&diff, FileLocation(), 0, 0, VxSize<double>(72, 72), -1, 0);
    struct ImageCase
    {
        const char* name;
        boost::shared_ptr<VxImage> image;
        bool alpha;
        VxPoint<long> position;
    };
    // The difference is 3 × 2 gray. At x = 2 it needs 5 columns where 4 exist, and at y = 1 it
    // needs 3 rows where 2 exist. The 8 × 8 cases have room enough and fail by position or layout
    // alone.
    const ImageCase imageCases[] = {
        {"alpha shrank", RandomImage(random, ImageModel::ms_GRAY, 4, 2), true, {2, 0}},
        {"alpha shorter", RandomImage(random, ImageModel::ms_GRAY, 8, 2), true, {0, 1}},
        {"negative position", RandomImage(random, ImageModel::ms_GRAY, 8, 8), true, {-1, 0}},
        {"texture of another layout", RandomImage(random, ImageModel::ms_RGB, 8, 8), false, {0, 0}},
        {"no texture", nullptr, false, {0, 0}},
    };
    for (const ImageCase& c : imageCases) {
        SCOPED_TRACE(c.name);
        FakeImageTarget target;
        (c.alpha ? target.alphaImage : target.texture) = c.image;
        const std::vector<unsigned char> bytes =
            c.image ? Bytes(*c.image) : std::vector<unsigned char>();
        ChangeImageAction record(&target, stored, c.position, &document, c.alpha);
        vxtest::ExpectError([&] { record.Do(); }, LOGICAL_ERROR, L"");
        if (c.image) {
            EXPECT_EQ(Bytes(*c.image), bytes);
        }
        EXPECT_TRUE(target.changes.empty());
    }

    DepthMap depthDiff(3, 2, 1);
    // Flips every bit, turning 1.0f from 0x3f800000 into 0xc07fffff, so a single changed pixel is
    // found below.
    depthDiff.Fill(IntensityPix<float>{FromBits(0xffffffffu)});
    struct DepthCase
    {
        const char* name;
        int w, h;
        VxRect<long> rect;
    };
    // The first rectangle ends at column 5 of a map 4 wide, the second is 4 wide against a
    // difference of 3, and the third has the right size but starts at row -1.
    const DepthCase depthCases[] = {
        {"map shrank", 4, 4, {2, 0, 5, 2}},
        {"rectangle and difference disagree", 8, 8, {0, 0, 4, 2}},
        {"rectangle above the map", 8, 8, {0, -1, 3, 1}},
    };
    for (const DepthCase& c : depthCases) {
        SCOPED_TRACE(c.name);
        FakeDepthTarget target;
        target.map = boost::shared_ptr<DepthMap>(new DepthMap(c.w, c.h, 1));
        target.map->Fill(IntensityPix<float>{1.0f});
        ChangeDepthAction record(&target, depthDiff, c.rect, &document);
        vxtest::ExpectError([&] { record.Undo(); }, LOGICAL_ERROR, L"");
        for (uint32_t b : MapBits(*target.map))
            EXPECT_EQ(b, Bits(1.0f));
        EXPECT_TRUE(target.changes.empty());
    }
    // Covers both loops: a record that throws must not have told the observers either.
    EXPECT_TRUE(log.senders.empty());
}

} // namespace
