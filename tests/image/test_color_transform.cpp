/*
 * Checks which routine the profile manager picks for a pair of image models and which bytes the
 * resulting transform writes. GetTransform decides from the colour spaces, alpha types and
 * profiles: some pairs are copied with a change of layout, others are matched through the colour
 * engine. Many tests go through Convert, which sizes the output row and runs DoTransform. Their
 * expected bytes are literals, entries of the premultiplication tables, blend formulas worked out
 * here, or a second conversion by another route. The manager is one shared instance, so the
 * profiles added here are registered with the same object throughout.
 */
#include "ColorTestUtil.h"
#include "ImageTestUtil.h"
#include "image/PixelFuncs.h"
#include "image/VxColorProfileManager.h"
#include "image/VxImage.h"
#include "platform/color/VxCmsTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

namespace {

using ProfilePtr = boost::shared_ptr<VxColorProfile>;
using Routine = VxColorTransform::Routine;
using Bytes = std::vector<unsigned char>;

constexpr auto kNone = ImageModel::kNoAlpha;
constexpr auto kLast = ImageModel::kAlphaLast;
constexpr auto kFirst = ImageModel::kAlphaFirst;
constexpr auto kPremLast = ImageModel::kPremultipliedLast;
constexpr auto kPremFirst = ImageModel::kPremultipliedFirst;
constexpr auto kSkipLast = ImageModel::kSkipLast;
constexpr auto RGB = ImageModel::kRGB;
constexpr auto GRAY = ImageModel::kGray;
constexpr auto CMYK = ImageModel::kCMYK;

VxColorProfileManager* Manager()
{
    return VxColorProfileManager::GetInstance();
}

ProfilePtr Add(const std::vector<uint8_t>& bytes)
{
    return Manager()->AddProfile(VxColorProfile(bytes.data(), static_cast<long>(bytes.size())));
}

// A null profile leaves the model without one. That is a different state from carrying the default
// profile explicitly, and several tests depend on the difference.
ImageModel Model(ImageModel::ColorSpace space, ImageModel::AlphaType alpha,
                 const ProfilePtr& profile = ProfilePtr())
{
    ImageModel m(space, alpha);
    if (profile)
        m.SetColorProfile(profile);
    return m;
}

// An empty out is sized for count pixels and filled with 0xEE, so bytes that the transform leaves
// unwritten differ from most expected values. For blending, the caller passes the destination
// pixels in out, which is taken by value and returned with the result.
Bytes Convert(const ImageModel& from, const ImageModel& to, const Bytes& in, int count,
              Bytes out = {}, bool blend = false)
{
    if (out.empty())
        out.assign(size_t(count) * size_t(to.GetWidthInBytes(1)), 0xEE);
    Manager()->GetTransform(from, to)->DoTransform(in.data(), out.data(), count, blend);
    return out;
}

// The table has one row of 256 entries per alpha, so alpha 128 and value 200 are found at 128 *
// 256 + 200 = 32968.
unsigned char T(int a, int v)
{
    return PixelFuncs::GetNormalToPremultipliedTable()[a * 256 + v];
}

unsigned char U(int a, int v)
{
    return PixelFuncs::GetPremultipliedToNormalTable()[a * 256 + v];
}

TEST(ColorTransform, RoutineForEachPairOfModels)
{
    const ProfilePtr p = Manager()->GetDefaultRGBProfile();
    const ProfilePtr q = Add(ColorTest::DistinctRGB('q'));
    struct Case
    {
        ImageModel from, to;
        // Null in most rows. A profile here forces matching even between two equal models, which
        // would otherwise be copied.
        ProfilePtr intermediate;
        Routine routine;
    };
    // Within one space, two models with the same profile, or both without one, use the copying
    // routines. When colours are matched, CMYK with an extra byte has routines of its own as
    // source and as destination, because its pixels take five bytes. CMYK without that byte shares
    // kTransformXorXA2XorXA with RGB and gray.
    const Case cases[] = {
        {Model(RGB, kLast), Model(RGB, kLast), {}, Routine::kTransformCopy},
        {Model(RGB, kNone, q), Model(RGB, kNone, q), {}, Routine::kTransformCopy},
        {Model(RGB, kNone), Model(RGB, kLast), {}, Routine::kCopyX2All},
        {Model(GRAY, kNone), Model(GRAY, kFirst), {}, Routine::kCopyX2All},
        {Model(RGB, kLast), Model(RGB, kNone), {}, Routine::kCopyAll2X},
        {Model(RGB, kLast), Model(RGB, kFirst), {}, Routine::kCopySwitchAlphaPos},
        {Model(RGB, kPremFirst), Model(RGB, kPremLast), {}, Routine::kCopySwitchAlphaPos},
        {Model(RGB, kLast), Model(RGB, kSkipLast), {}, Routine::kCopySwitchAlphaPos},
        {Model(RGB, kPremFirst), Model(RGB, kLast), {}, Routine::kCopyUnpremult},
        {Model(CMYK, kLast), Model(CMYK, kPremFirst), {}, Routine::kCopyPremult},
        // Without a profile against the default profile of the space: copied for RGB and
        // gray, unless both sides are premultiplied; matched for CMYK (the row below).
        {Model(RGB, kFirst), Model(RGB, kLast, p), {}, Routine::kCopySwitchAlphaPos},
        {Model(RGB, kNone, p), Model(RGB, kPremLast), {}, Routine::kCopyX2All},
        {Model(GRAY, kLast, Manager()->GetDefaultGRAYProfile()),
         Model(GRAY, kNone),
         {},
         Routine::kCopyAll2X},
        {Model(RGB, kPremFirst), Model(RGB, kPremLast, p), {}, Routine::kTransformXorXA2XorXA},
        {Model(RGB, kFirst), Model(RGB, kLast, p), q, Routine::kTransformXorXA2XorXA},
        {Model(CMYK, kLast), Model(RGB, kNone), {}, Routine::kTransformCMYKA2All},
        {Model(CMYK, kFirst, Manager()->GetDefaultCMYKProfile()),
         Model(CMYK, kFirst),
         {},
         Routine::kTransformCMYKA2All},
        {Model(RGB, kNone, p), Model(RGB, kLast, q), {}, Routine::kTransformXorXA2XorXA},
        {Model(RGB, kLast), Model(CMYK, kNone), {}, Routine::kTransformXorXA2XorXA},
        {Model(RGB, kLast), Model(RGB, kLast), q, Routine::kTransformXorXA2XorXA},
        // Two models without profiles in different spaces are matched, never copied.
        {Model(RGB, kNone), Model(GRAY, kNone), {}, Routine::kTransformXorXA2XorXA},
        {Model(RGB, kNone), Model(CMYK, kLast), {}, Routine::kTransformX2CMYKA},
        {Model(GRAY, kFirst), Model(CMYK, kPremFirst), {}, Routine::kTransformXA2CMYKA},
    };
    int row = 0;
    for (const Case& c : cases) {
        auto t = Manager()->GetTransform(c.from, c.to, c.intermediate);
        EXPECT_EQ(t->GetRoutine(), c.routine) << "case " << row;
        ++row;
    }
}

TEST(ColorTransform, SameProfileLayoutChangesAreExact)
{
    struct Case
    {
        const char* name;
        ImageModel from, to;
        Bytes in, out;
    };
    const Bytes rgba = {10, 20, 30, 40, 200, 100, 50, 128};
    // The second pixel has alpha 255, where premultiplied and straight colours are equal, so it
    // must come through unchanged.
    const Bytes argbPremultiplied = {128, 64, 32, 16, 255, 1, 2, 3};
    // The expected bytes come from the tables through T and U, so the rounding has to agree
    // exactly. Dropping a premultiplied alpha must also restore the straight colours first, since
    // they could not be recovered later.
    const Case cases[] = {
        {"copy", Model(RGB, kLast), Model(RGB, kLast), rgba, rgba},
        {"alpha last to first",
         Model(RGB, kLast),
         Model(RGB, kFirst),
         rgba,
         {40, 10, 20, 30, 128, 200, 100, 50}},
        {"alpha first to last",
         Model(RGB, kFirst),
         Model(RGB, kLast),
         {40, 10, 20, 30, 128, 200, 100, 50},
         rgba},
        {"add alpha",
         Model(RGB, kNone),
         Model(RGB, kLast),
         {1, 2, 3, 4, 5, 6},
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"add alpha first",
         Model(RGB, kNone),
         Model(RGB, kFirst),
         {1, 2, 3, 4, 5, 6},
         {255, 1, 2, 3, 255, 4, 5, 6}},
        {"drop alpha", Model(RGB, kLast), Model(RGB, kNone), rgba, {10, 20, 30, 200, 100, 50}},
        {"drop premultiplied alpha",
         Model(RGB, kPremFirst),
         Model(RGB, kNone),
         argbPremultiplied,
         {U(128, 64), U(128, 32), U(128, 16), 1, 2, 3}},
        {"un-premultiply",
         Model(RGB, kPremFirst),
         Model(RGB, kLast),
         argbPremultiplied,
         {U(128, 64), U(128, 32), U(128, 16), 128, 1, 2, 3, 255}},
        {"premultiply",
         Model(RGB, kLast),
         Model(RGB, kPremLast),
         rgba,
         {T(40, 10), T(40, 20), T(40, 30), 40, T(128, 200), T(128, 100), T(128, 50), 128}},
        {"cmyk alpha last to first",
         Model(CMYK, kLast),
         Model(CMYK, kFirst),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {5, 1, 2, 3, 4, 10, 6, 7, 8, 9}},
        {"gray gets alpha", Model(GRAY, kNone), Model(GRAY, kLast), {7, 9}, {7, 255, 9, 255}},
    };
    for (const Case& c : cases) {
        // The pixel count follows from the input: 8 bytes of RGBA or 10 bytes of CMYK with alpha
        // are both two pixels.
        const int count = int(c.in.size()) / c.from.GetWidthInBytes(1);
        EXPECT_EQ(Convert(c.from, c.to, c.in, count), c.out) << c.name;
    }
}

TEST(ColorTransform, BlendVectors)
{
    const ImageModel rgba = Model(RGB, kLast);
    const ImageModel rgb = Model(RGB, kNone);

    // Straight alpha 0 leaves an opaque destination alone; alpha 255 gives the source exactly.
    EXPECT_EQ(Convert(rgba, rgb, {90, 91, 92, 0}, 1, {5, 6, 7}, true), (Bytes{5, 6, 7}));
    for (int t = 0; t < 256; ++t) {
        const auto v = static_cast<unsigned char>(t);
        EXPECT_EQ(Convert(rgba, rgb, {v, v, v, 255}, 1, {9, 200, 0}, true), (Bytes{v, v, v}));
    }

    // Straight over straight: (t·a + d·(255 − a) + 255) >> 8, alpha the larger of the two.
    const auto mix = [](int t, int d, int a) {
        // Adding 255 before the shift makes the ends exact: at a = 255, (t * 255 + 255) >> 8 is t
        // again, and at a = 0 the result is d. For t = 200, d = 0, a = 100 it gives 20255 >> 8 =
        // 79.
        return static_cast<unsigned char>((t * a + d * (255 - a) + 255) >> 8);
    };
    // The colours are weighted by the source alpha alone, so they are the same for destination
    // alpha 200 here and 50 below; only the resulting alpha differs, 200 against 100.
    EXPECT_EQ(Convert(rgba, rgba, {200, 100, 0, 100}, 1, {0, 50, 250, 200}, true),
              (Bytes{mix(200, 0, 100), mix(100, 50, 100), mix(0, 250, 100), 200}));
    EXPECT_EQ(Convert(rgba, rgba, {200, 100, 0, 100}, 1, {0, 50, 250, 50}, true),
              (Bytes{mix(200, 0, 100), mix(100, 50, 100), mix(0, 250, 100), 100}));

    // Alpha first: the colours after the alpha byte are blended.
    EXPECT_EQ(Convert(rgba, Model(RGB, kFirst), {200, 100, 0, 100}, 1, {50, 0, 50, 250}, true),
              (Bytes{100, mix(200, 0, 100), mix(100, 50, 100), mix(0, 250, 100)}));

    // A source without an extra byte is converted, not blended.
    EXPECT_EQ(Convert(rgb, rgba, {1, 2, 3}, 1, {9, 9, 9, 9}, true), (Bytes{1, 2, 3, 255}));

    // An ignored byte still weighs the blend.
    EXPECT_EQ(Convert(Model(RGB, kSkipLast), rgb, {255, 255, 255, 0}, 1, {5, 6, 7}, true),
              (Bytes{5, 6, 7}));

    // Premultiplied over premultiplied: the destination colour is un-premultiplied by its
    // alpha, mixed, and premultiplied by the larger alpha.
    const ImageModel premultiplied = Model(RGB, kPremLast);
    // The source value t already carries its alpha, so it is scaled by 255 and not by a. For t =
    // 60, d = 10, dA = 150, a = 100, the destination colour is 2550 / 150 = 17, and (15300 + 17 *
    // 155) * 150 / 65025 gives 41. A dA of 0 would divide by zero, so that case is checked
    // separately below.
    const auto premix = [](int t, int d, int dA, int a) {
        const int A = std::max(a, dA);
        return static_cast<unsigned char>(((t * 255 + (d * 255 / dA) * (255 - a)) * A) / 65025);
    };
    EXPECT_EQ(
        Convert(premultiplied, premultiplied, {60, 30, 0, 100}, 1, {10, 100, 50, 150}, true),
        (Bytes{premix(60, 10, 150, 100), premix(30, 100, 150, 100), premix(0, 50, 150, 100), 150}));
    // A transparent destination has no colour to divide by its alpha: the result is the
    // converted source pixel.
    EXPECT_EQ(Convert(premultiplied, premultiplied, {60, 30, 0, 100}, 1, {10, 20, 30, 0}, true),
              (Bytes{60, 30, 0, 100}));
    // The source has straight alpha here, so its colours are premultiplied on the way, which the
    // tables give.
    EXPECT_EQ(Convert(rgba, premultiplied, {200, 100, 0, 100}, 1, {10, 20, 30, 0}, true),
              (Bytes{T(100, 200), T(100, 100), 0, 100}));
}

// What lets a model without a profile be copied to or from the default profile of its space:
// the engine takes every 8-bit colour of the default RGB and gray profiles, loaded or made,
// to itself.
TEST(ColorTransform, TheEngineTakesEveryColourOfTheDefaultProfilesToItself)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<const VxCmsProfile> profile;
        int space;
    };
    const std::vector<uint8_t> rgb = VxCmsMakeDefaultRGBProfile();
    const std::vector<uint8_t> gray = VxCmsMakeDefaultGrayProfile();
    const Case cases[] = {
        {"default RGB", Manager()->GetDefaultRGBProfile()->GetPlatformProfile(), RGB},
        {"made RGB", VxCmsProfile::FromMemory(rgb.data(), rgb.size()), RGB},
        {"default gray", Manager()->GetDefaultGRAYProfile()->GetPlatformProfile(), GRAY},
        {"made gray", VxCmsProfile::FromMemory(gray.data(), gray.size()), GRAY},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.profile) << c.name;
        VxCmsPixelFormat format;
        format.colorSpace = c.space;
        // The same profile is both ends of the chain and the formats are equal, so any change of a
        // byte comes from the engine's own arithmetic.
        auto engine = VxCmsTransform::Create({{c.profile, c.profile->GetRenderingIntent()},
                                              {c.profile, c.profile->GetRenderingIntent()}},
                                             format, format);
        ASSERT_TRUE(engine) << c.name;
        const int samples = format.ColorSamples();
        // Three samples give 2^24 colours, handled in 256 blocks; one sample gives 256 colours,
        // all in a single short block.
        const uint32_t colours = uint32_t(1) << (8 * samples);
        // A block of colours at a time, each colour's samples its bytes in order.
        constexpr uint32_t kBlock = 1 << 16;
        Bytes in(size_t(kBlock) * samples), out(in.size());
        long unlike = 0;
        // The first two samples hold the low 16 bits of the colour number and are the same in
        // every block, so they are written only once.
        for (uint32_t i = 0; i < kBlock; ++i)
            for (int b = 0; b < samples && b < 2; ++b)
                in[size_t(i) * samples + b] = static_cast<unsigned char>(i >> (8 * b));
        for (uint32_t first = 0; first < colours; first += kBlock) {
            const uint32_t n = std::min(kBlock, colours - first);
            // For RGB the third sample is the block number, 0 to 255. Gray has no such sample, so
            // the condition skips the loop.
            for (uint32_t i = 0; samples == 3 && i < n; ++i)
                in[size_t(i) * samples + 2] = static_cast<unsigned char>(first >> 16);
            // Clearing the output keeps results of the previous block from passing as results of
            // this one.
            std::fill(out.begin(), out.end(), 0);
            engine->Apply(in.data(), out.data(), n);
            // Each block adds at most 1, however many of its colours changed.
            unlike +=
                long(std::mismatch(in.begin(), in.begin() + long(n) * samples, out.begin()).first !=
                     in.begin() + long(n) * samples);
        }
        EXPECT_EQ(unlike, 0) << c.name << ": blocks with a colour that changed";
    }
}

// A model without a profile converts to and from one in the default profile of its space as
// the default profile's colours matched through the engine would convert (the same profile
// under another name stands in for the side without one), whichever routine does it.
TEST(ColorTransform, NoProfileAgainstTheDefaultConvertsAsMatchingDoes)
{
    const ProfilePtr rgb = Manager()->GetDefaultRGBProfile();
    const ProfilePtr gray = Manager()->GetDefaultGRAYProfile();
    // This profile converts like the default one but is registered as another, so the manager
    // cannot take the copying route and has to match.
    const ProfilePtr rgbAgain = Add(ColorTest::DistinctRGB('n'));
    const ProfilePtr grayAgain = Add(ColorTest::Distinct(VxCmsMakeDefaultGrayProfile(), 'n'));
    ASSERT_TRUE(rgbAgain && grayAgain);
    struct Case
    {
        ImageModel::ColorSpace space;
        ImageModel::AlphaType from, to;
        bool profileOnSource; // else on the destination
    };
    const Case cases[] = {
        {RGB, kFirst, kLast, false},         {RGB, kLast, kFirst, false},
        {RGB, kFirst, kFirst, false},        {RGB, kNone, kLast, false},
        {RGB, kNone, kFirst, true},          {RGB, kLast, kNone, true},
        {RGB, kPremFirst, kLast, false},     {RGB, kLast, kPremFirst, true},
        {RGB, kPremFirst, kPremLast, false}, {RGB, kPremLast, kPremLast, true},
        {RGB, kSkipLast, kLast, false},      {GRAY, kNone, kLast, false},
        {GRAY, kLast, kNone, true},          {GRAY, kPremLast, kPremLast, false},
    };
    // Pixels of every alpha, their colours spread over the cube.
    constexpr int kPixels = 1 << 16;
    // A xorshift generator with a fixed seed gives the same noise on every run. The seed must not
    // be 0, since the state would then stay 0.
    uint32_t state = 2463534242u;
    Bytes noise(size_t(kPixels) * 4);
    for (auto& b : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<unsigned char>(state >> 24);
    }
    for (const Case& c : cases) {
        const ProfilePtr own = c.space == RGB ? rgb : gray;
        const ProfilePtr again = c.space == RGB ? rgbAgain : grayAgain;
        const ImageModel from = Model(c.space, c.from, c.profileOnSource ? own : ProfilePtr());
        const ImageModel to = Model(c.space, c.to, c.profileOnSource ? ProfilePtr() : own);
        // Only the side without a profile is replaced; the side with the default profile stays as
        // it is, so both conversions should mean the same colours.
        const ImageModel matchedFrom = c.profileOnSource ? from : Model(c.space, c.from, again);
        const ImageModel matchedTo = c.profileOnSource ? Model(c.space, c.to, again) : to;
        Bytes in(noise.begin(), noise.begin() + long(kPixels) * from.GetWidthInBytes(1));
        const int alpha = from.GetAlphaPosInt();
        // The alpha byte of pixel i is the low byte of i, so each alpha from 0 to 255 occurs 256
        // times. A negative position means there is no alpha byte to set.
        for (int i = 0; alpha >= 0 && i < kPixels; ++i)
            in[size_t(i) * from.GetWidthInBytes(1) + alpha] = static_cast<unsigned char>(i);
        EXPECT_EQ(Convert(from, to, in, kPixels), Convert(matchedFrom, matchedTo, in, kPixels))
            << c.space << ": " << c.from << " to " << c.to << ", profile on the "
            << (c.profileOnSource ? "source" : "destination");
        // Blended over a destination, too.
        const Bytes under =
            Bytes(noise.rbegin(), noise.rbegin() + long(kPixels) * to.GetWidthInBytes(1));
        EXPECT_EQ(Convert(from, to, in, kPixels, under, true),
                  Convert(matchedFrom, matchedTo, in, kPixels, under, true))
            << c.space << ": " << c.from << " to " << c.to << " blended";
    }
}

TEST(ColorTransform, ModelsWithoutProfilesInOtherSpacesAreMatched)
{
    // Were they taken for one profile, three bytes per pixel would be copied into one.
    const Bytes out = Convert(Model(RGB, kNone), Model(GRAY, kNone), {255, 255, 255, 0, 0, 0}, 2);
    ASSERT_EQ(out.size(), 2u);
    // The engine may round, so a neutral tone is allowed to be off by one.
    EXPECT_NEAR(out[0], 255, 1);
    EXPECT_NEAR(out[1], 0, 1);
    const Bytes back = Convert(Model(GRAY, kLast), Model(RGB, kNone), {255, 9, 0, 9}, 2);
    EXPECT_EQ(back.size(), 6u);
}

TEST(ColorTransform, PremultipliedCmykConvertsFromStraightColours)
{
    const ImageModel source = Model(CMYK, kPremFirst);
    const Bytes in = {128, T(128, 20), T(128, 200), T(128, 100), T(128, 40)};
    const Bytes inCopy = in;
    // The expected input is U of T and not the plain 20, 200, 100 and 40, because premultiplying
    // to 8 bits loses precision that un-premultiplying cannot bring back.
    const Bytes expected = Convert(
        Model(CMYK, kNone), Model(RGB, kNone, Add(ColorTest::DistinctRGB('k'))),
        {U(128, T(128, 20)), U(128, T(128, 200)), U(128, T(128, 100)), U(128, T(128, 40))}, 1);
    const Bytes out = Convert(source, Model(RGB, kLast, Add(ColorTest::DistinctRGB('k'))), in, 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), expected);
    EXPECT_EQ(out[3], 128);
    // The caller's row must stay untouched, so the straight colours cannot be written back into
    // it.
    EXPECT_EQ(in, inCopy);
}

TEST(ColorTransform, MatchedRowKeepsAndSetsTheExtraByte)
{
    const ImageModel source = Model(RGB, kLast, Add(ColorTest::DistinctRGB('m')));
    const Bytes out = Convert(source, Model(CMYK, kFirst), {255, 255, 255, 77, 0, 0, 0, 9}, 2);
    // White becomes zero ink and both alphas move to the front. The ink values of black depend on
    // the profile, so those four bytes are compared with themselves and only the last is tested
    // below.
    EXPECT_EQ(out, (Bytes{77, 0, 0, 0, 0, 9, out[6], out[7], out[8], out[9]}));
    EXPECT_GT(out[9], 200);
    // A source without alpha counts as opaque, so the new alpha byte is 255.
    const Bytes opaque = Convert(Model(RGB, kNone, Add(ColorTest::DistinctRGB('m'))),
                                 Model(CMYK, kPremLast), {255, 255, 255}, 1);
    EXPECT_EQ(opaque, (Bytes{0, 0, 0, 0, 255}));
}

TEST(ColorTransform, LookupTextureSizeAndOrder)
{
    auto identity = Manager()->GetTransform(Model(RGB, kNone), Model(RGB, kNone));
    // Two levels per channel make 2 * 2 * 2 = 8 entries, and the texture has one pixel more, so
    // its width is 9.
    auto small = identity->FillLookupTexture(2);
    ASSERT_EQ(small->GetWidth(), 9);
    EXPECT_EQ(small->GetModel().GetAlphaType(), ImageModel::kAlphaFirst);
    const unsigned char* p = small->GetOrigin();
    EXPECT_EQ(p[0], 255);
    // Red varies fastest: entries 1, 2 and 4 are red, green and blue.
    auto rgbOf = [p](int e) { return Bytes{p[4 * e + 1], p[4 * e + 2], p[4 * e + 3]}; };
    EXPECT_EQ(rgbOf(0), (Bytes{0, 0, 0}));
    EXPECT_EQ(rgbOf(1), (Bytes{255, 0, 0}));
    EXPECT_EQ(rgbOf(2), (Bytes{0, 255, 0}));
    EXPECT_EQ(rgbOf(4), (Bytes{0, 0, 255}));
    EXPECT_EQ(rgbOf(7), (Bytes{255, 255, 255}));

    auto big = identity->FillLookupTexture(64);
    EXPECT_EQ(big->GetWidth(), 64 * 64 * 64 + 1);
    EXPECT_EQ(big->GetOrigin()[0], 255);
    // The entry for red 3, green 5 and blue 7 is 3 + 64 * (5 + 64 * 7) = 28995, at four bytes
    // each. Level 3 of 0 to 63 stands for 3 * 255 / 63, rounded to 12.
    const unsigned char* entry = big->GetOrigin() + 4 * (3 + 64 * (5 + 64 * 7));
    EXPECT_EQ(entry[1], static_cast<int>(3 * 255.0 / 63 + 0.5));
    EXPECT_EQ(entry[2], static_cast<int>(5 * 255.0 / 63 + 0.5));
    EXPECT_EQ(entry[3], static_cast<int>(7 * 255.0 / 63 + 0.5));

    auto gray = Manager()->GetTransform(Model(GRAY, kNone), Model(RGB, kNone));
    // This texture has three bytes per pixel. Gray follows the slowest axis alone, so entries 0 to
    // 3 are black and 4 to 7 white.
    auto grid = gray->FillLookupTexture(2);
    ASSERT_EQ(grid->GetWidth(), 9);
    const unsigned char* g = grid->GetOrigin();
    for (int e = 0; e < 8; ++e)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(g[3 * e + c], e < 4 ? 0 : 255, 1) << "entry " << e;
    EXPECT_EQ(g[24] + g[25] + g[26], 0); // the ninth pixel is not written

    // With a single level the step 255 / (size - 1) would have no value, so the size is refused.
    EXPECT_EQ(ThrownId([&] { identity->FillLookupTexture(1); }), LOGICAL_ERROR);
}

TEST(ColorTransform, NoColourWorldForModelsWithoutSpace)
{
    auto t = Manager()->GetTransform(Model(ImageModel::kOneBit, kNone), Model(RGB, kNone));
    const unsigned char in[1] = {0};
    unsigned char out[3];
    // Getting the transform succeeds; the error comes when it is used. The repeated call shows
    // that a failed first attempt does not make later ones pass.
    EXPECT_EQ(ThrownId([&] { t->DoTransform(in, out, 1, false); }), PICTURE_FORMAT_UNSUPPORTED_ERR);
    EXPECT_EQ(ThrownId([&] { t->DoTransform(in, out, 1, false); }), PICTURE_FORMAT_UNSUPPORTED_ERR);

    // One-bit rows are copied by their own length: 16 pixels are two bytes.
    const ImageModel bits(ImageModel::kOneBit, kNone);
    const Bytes packed = {0xA5, 0x3C};
    // The third byte is a marker: copying more than 16 / 8 = 2 bytes would overwrite it.
    Bytes copied = {0, 0, 0x77};
    Manager()->GetTransform(bits, bits)->DoTransform(packed.data(), copied.data(), 16, false);
    EXPECT_EQ(copied, (Bytes{0xA5, 0x3C, 0x77}));
}

TEST(ColorTransform, SharedTransformOnManyThreads)
{
    const ImageModel from = Model(RGB, kLast, Add(ColorTest::DistinctRGB('s')));
    const ImageModel to = Model(CMYK, kFirst);
    const int n = 3000;
    Bytes in(size_t(n) * 4);
    Bytes background(size_t(n) * 5);
    std::mt19937 rng(11);
    for (auto& b : in)
        b = static_cast<unsigned char>(rng());
    for (auto& b : background)
        b = static_cast<unsigned char>(rng());
    // Both reference rows are made on this thread before the others start, and are only read
    // afterwards.
    const Bytes plain = Convert(from, to, in, n);
    const Bytes blended = Convert(from, to, in, n, background, true);

    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed.
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The index t is captured by value because the loop changes it. The rest is captured by
        // reference and has to live until the joins below.
        threads.emplace_back([&, t] {
            auto transform = Manager()->GetTransform(from, to);
            for (int round = 0; round < 20; ++round) {
                // Rows of different lengths make each call size its scratch differently.
                const int count = n - (t * 97 + round * 13) % 500;
                Bytes out(size_t(count) * 5);
                // Blending overwrites its destination, so each round starts from a fresh copy of
                // the background.
                Bytes over(background.begin(), background.begin() + long(count) * 5);
                transform->DoTransform(in.data(), out.data(), count, false);
                transform->DoTransform(in.data(), over.data(), count, true);
                // Pixels are converted independently, so a shorter row, between 2501 and 3000
                // pixels, must equal the beginning of the full reference row.
                if (!std::equal(out.begin(), out.end(), plain.begin()) ||
                    !std::equal(over.begin(), over.end(), blended.begin()))
                    ++mismatches[size_t(t)];
            }
        });
    }
    // The counts may be read only after all threads have been joined.
    for (auto& th : threads)
        th.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

} // namespace
