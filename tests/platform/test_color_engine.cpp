/*
 * Checks colour profiles and transforms, mostly on profiles generated in memory. The usual path is
 * to generate the bytes, parse them into a shared profile, chain two profiles into a transform
 * with a pixel format for each end, and apply it to small buffers. Other tests compare the shipped
 * files with the generators, feed in bytes that must be refused, and list profile files in a
 * temporary folder. The tests share only the stateless helpers, so they can run in any order.
 */
#include "platform/color/VxCmsBuiltInProfiles.h"
#include "platform/color/VxCmsProfile.h"
#include "platform/color/VxCmsTransform.h"
#include "platform/fs/VxResources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty vector rather than an error, so a missing file shows
// up as a mismatch in the comparison.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::shared_ptr<const VxCmsProfile> Parse(const std::vector<uint8_t>& bytes)
{
    return VxCmsProfile::FromMemory(bytes.data(), bytes.size());
}

// Writes the high half of each byte first, so 0x9A becomes "9a", the usual way of printing an MD5.
std::string Hex(const VxCmsProfile::Digest& d)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// The comparison is byte for byte, so a change to a generator's output also requires new shipped
// files.
TEST(ColorEngine, ShippedDefaultsAreTheGeneratorsBytes)
{
    const std::string folder = VxResourceFolder() + "/profiles/";
    EXPECT_EQ(ReadAll(folder + kVxDefaultRGBProfileFile), VxCmsMakeDefaultRGBProfile());
    EXPECT_EQ(ReadAll(folder + kVxDefaultGrayProfileFile), VxCmsMakeDefaultGrayProfile());
    EXPECT_EQ(ReadAll(folder + kVxDefaultCMYKProfileFile), VxCmsMakeDefaultCMYKProfile());
}

TEST(ColorEngine, DefaultProfilesDescribeTheirSpaces)
{
    const auto rgb = Parse(VxCmsMakeDefaultRGBProfile());
    const auto gray = Parse(VxCmsMakeDefaultGrayProfile());
    const auto cmyk = Parse(VxCmsMakeDefaultCMYKProfile());
    ASSERT_TRUE(rgb && gray && cmyk);
    EXPECT_EQ(rgb->GetColorSpaceSignature(), VxCmsProfile::kSigRGB);
    EXPECT_EQ(gray->GetColorSpaceSignature(), VxCmsProfile::kSigGray);
    EXPECT_EQ(cmyk->GetColorSpaceSignature(), VxCmsProfile::kSigCMYK);
    EXPECT_EQ(cmyk->GetPCS(), VxCmsProfile::kSigLab);
    // These tags hold the tables from Lab to ink for the perceptual, colorimetric and saturation
    // intents; the profile must carry all three.
    for (uint32_t tag : {VxCmsProfile::kSigB2A0, VxCmsProfile::kSigB2A1, VxCmsProfile::kSigB2A2})
        EXPECT_TRUE(cmyk->HasTag(tag));
    EXPECT_EQ(cmyk->GetDescription(), "Generic CMYK (LittleCMS)");
    // The major version is the top byte of the version field: 0x02100000 shifted by 24 gives 2.
    EXPECT_GE(rgb->GetVersion() >> 24, 2u);
}

TEST(ColorEngine, RefusesWhatIsNotAProfile)
{
    std::vector<uint8_t> bytes = VxCmsMakeDefaultRGBProfile();
    EXPECT_FALSE(VxCmsProfile::FromMemory(nullptr, 0));
    EXPECT_FALSE(VxCmsProfile::FromMemory(bytes.data(), 100)); // shorter than a header
    // Long enough to hold a header, so size alone is no reason to refuse it.
    std::vector<uint8_t> garbage(4096, 0x5A);
    EXPECT_FALSE(Parse(garbage));
    // Only one byte differs from a valid profile, which ties the refusal to the signature at
    // offset 36.
    std::vector<uint8_t> noMagic = bytes;
    noMagic[36] = 'x'; // 'acsp'
    EXPECT_FALSE(Parse(noMagic));
    EXPECT_FALSE(VxCmsProfile::FromFile("/nonexistent/profile.icc"));
}

TEST(ColorEngine, DigestIgnoresTheStoredIdAndFollowsTheContent)
{
    // The published MD5 of "abc" pins the hash itself before digests are compared with each other.
    EXPECT_EQ(Hex(VxCmsMD5("abc", 3)), "900150983cd24fb0d6963f7d28e17f72");

    const std::vector<uint8_t> bytes = VxCmsMakeDefaultRGBProfile();
    std::vector<uint8_t> withId = bytes;
    // Bytes 84 to 99 of an ICC header hold the profile ID, which the digest must leave out.
    for (int i = 84; i < 100; ++i)
        withId[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    // The intent is a big-endian number in bytes 64 to 67, so its lowest byte is at 67.
    withId[64 + 3] = 1; // another rendering intent in the header
    const auto a = Parse(bytes);
    const auto b = Parse(withId);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetDigest(), b->GetDigest());
    EXPECT_NE(a->GetDigest(), Parse(VxCmsMakeDefaultGrayProfile())->GetDigest());
    // The raw data must keep the altered bytes: fields left out of the digest may not be blanked
    // in the stored profile.
    EXPECT_EQ(b->GetRawData(), withId);
}

// The tests pass 2 for RGB and 3 for CMYK. The extra byte lies before the channels when first is
// true and after them otherwise.
VxCmsPixelFormat Format(int space, bool extra = false, bool first = false)
{
    VxCmsPixelFormat f;
    f.colorSpace = space;
    f.extraByte = extra;
    f.extraFirst = first;
    return f;
}

TEST(ColorEngine, TransformLeavesExtraBytesAlone)
{
    const auto rgb = Parse(VxCmsMakeDefaultRGBProfile());
    const auto cmyk = Parse(VxCmsMakeDefaultCMYKProfile());
    auto t = VxCmsTransform::Create({{rgb, 0}, {cmyk, 0}}, Format(2, true, true),
                                    Format(3, true, false));
    ASSERT_TRUE(t);
    // A R G B in, C M Y K X out; X must keep its sentinel.
    const uint8_t in[] = {7, 255, 255, 255, 9, 0, 0, 0};
    // Each output pixel takes five bytes, so the sentinels 77 and 88 sit at indices 4 and 9. The
    // ink bytes start nonzero, so the zeros expected for white prove that they were written.
    uint8_t out[] = {1, 2, 3, 4, 77, 1, 2, 3, 4, 88};
    // The count is in pixels, not bytes: 2 reads eight bytes and writes ten.
    t->Apply(in, out, 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4], 77);
    EXPECT_GT(out[8], 200); // black is mostly K
    EXPECT_EQ(out[9], 88);
}

TEST(ColorEngine, DefaultCmykRoundTripsGrays)
{
    const auto rgb = Parse(VxCmsMakeDefaultRGBProfile());
    const auto cmyk = Parse(VxCmsMakeDefaultCMYKProfile());
    auto to = VxCmsTransform::Create({{rgb, 1}, {cmyk, 1}}, Format(2), Format(3));
    auto back = VxCmsTransform::Create({{cmyk, 1}, {rgb, 1}}, Format(3), Format(2));
    ASSERT_TRUE(to && back);
    // Steps of 15 reach both ends, 0 and 255, in 18 greys. Each may drift by up to 3 per channel,
    // since two 8-bit conversions round along the way.
    for (int v = 0; v < 256; v += 15) {
        const uint8_t in[3] = {uint8_t(v), uint8_t(v), uint8_t(v)};
        uint8_t ink[4];
        uint8_t out[3];
        to->Apply(in, ink, 1);
        back->Apply(ink, out, 1);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[c], v, 3) << "gray " << v;
    }
}

TEST(ColorEngine, MismatchedChainIsRefused)
{
    const auto rgb = Parse(VxCmsMakeDefaultRGBProfile());
    const auto cmyk = Parse(VxCmsMakeDefaultCMYKProfile());
    // The input format says CMYK while the chain starts with an RGB profile. The next two cases
    // are a chain of one profile and a chain with a null profile.
    EXPECT_FALSE(VxCmsTransform::Create({{rgb, 0}, {cmyk, 0}}, Format(3), Format(3)));
    EXPECT_FALSE(VxCmsTransform::Create({{rgb, 0}}, Format(2), Format(2)));
    EXPECT_FALSE(VxCmsTransform::Create({{rgb, 0}, {nullptr, 0}}, Format(2), Format(2)));
}

TEST(ColorEngine, OneTransformServesSeveralThreadsAtOnce)
{
    const auto rgb = Parse(VxCmsMakeDefaultRGBProfile());
    const auto cmyk = Parse(VxCmsMakeDefaultCMYKProfile());
    auto t = VxCmsTransform::Create({{rgb, 0}, {cmyk, 0}}, Format(2), Format(3));
    ASSERT_TRUE(t);
    const size_t n = 20000;
    std::vector<uint8_t> in(n * 3);
    std::mt19937 rng(7);
    // The fixed seed gives the same pixels on each run, so a failure can be repeated.
    for (auto& b : in)
        b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> expected(n * 4);
    // A single-threaded run supplies the reference that each thread's output must equal.
    t->Apply(in.data(), expected.data(), n);

    // All eight buffers exist before the first thread starts and the vector does not grow later,
    // so the references the threads hold stay valid.
    std::vector<std::vector<uint8_t>> results(8, std::vector<uint8_t>(n * 4));
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&t, &in, &r, n] {
            // Repeating the work makes it likelier that the threads overlap inside Apply.
            for (int round = 0; round < 5; ++round)
                t->Apply(in.data(), r.data(), n);
        });
    // Joining first ensures that all writes are finished before the results are read.
    for (auto& th : threads)
        th.join();
    for (const auto& r : results)
        EXPECT_EQ(r, expected);
}

TEST(ColorEngine, ListsProfileFilesOfTheFolders)
{
    namespace fs = std::filesystem;
    // The process id keeps simultaneous runs apart, and the removal below clears what an earlier
    // run with the same id left.
    const fs::path root = fs::temp_directory_path() / ("vx-color-list-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "a" / "sub");
    fs::create_directories(root / "b");
    for (const char* name : {"a/one.icc", "a/sub/two.ICM", "a/notes.txt", "b/three.icc"})
        std::ofstream(root / name) << "x";
    // The link leads to a folder holding three.icc. The expected count of two shows that linked
    // folders are not entered.
    fs::create_directory_symlink(root / "b", root / "a" / "link");

    // A missing folder and an empty name add nothing and do not spoil the rest of the list.
    const auto files =
        VxCmsListProfileFiles({(root / "a").string(), (root / "missing").string(), ""});
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], (root / "a" / "one.icc").string());
    // Shows that subfolders are searched and that the extension matches in upper case too, while
    // notes.txt is left out.
    EXPECT_EQ(files[1], (root / "a" / "sub" / "two.ICM").string());
    fs::remove_all(root);
}

} // namespace
