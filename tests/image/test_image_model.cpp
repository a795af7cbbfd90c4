/*
 * Checks the description of a pixel layout (color space, alpha type and an optional profile)
 * together with the lookup tables for premultiplied alpha. The layout tests compare sizes, legacy
 * numbers, pixel format codes and drawing values with fixed expectations. The storage test sends a
 * model through Store and Restore, which write and read XML in memory and both call StartUp first.
 * The table tests check rounding and then fetch one table from several threads at once.
 */
#include "image/ImageClasses.h"
#include "image/ImageModel.h"
#include "image/PixelFuncs.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"

#include "serialization/Converters.h"
#include "serialization/StringTarget.h"
#include "serialization/XmlSerStream.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLFormatter.hpp>

#include <memory>
#include <string>

#include <thread>
#include <vector>

namespace {

using CS = ImageModel::ColorSpace;
using AT = ImageModel::AlphaType;

TEST(ImageModel, LayoutQueries)
{
    struct Case
    {
        CS space;
        AT alpha;
        bool info;
        unsigned short samples;
        unsigned short bits;
        int alphaPos;
        bool hasAlpha;
    };
    // Skipped alpha takes a sample and has a position, yet HasAlpha is false for it. The alpha
    // value 1 on RGB counts as no alpha: 3 samples, position -1.
    const Case cases[] = {
        {ImageModel::kNoSpace, ImageModel::kNoAlpha, false, 0, 0, -1, false},
        {ImageModel::kOneBit, ImageModel::kNoAlpha, true, 1, 1, -1, false},
        {ImageModel::kGray, ImageModel::kNoAlpha, true, 1, 8, -1, false},
        {ImageModel::kGray, ImageModel::kAlphaLast, true, 2, 8, 1, true},
        {ImageModel::kRGB, ImageModel::kNoAlpha, true, 3, 8, -1, false},
        {ImageModel::kRGB, ImageModel::kAlphaFirst, true, 4, 8, 0, true},
        {ImageModel::kRGB, ImageModel::kAlphaLast, true, 4, 8, 3, true},
        {ImageModel::kRGB, ImageModel::kPremultipliedLast, true, 4, 8, 3, true},
        {ImageModel::kRGB, ImageModel::kSkipFirst, true, 4, 8, 0, false},
        {ImageModel::kRGB, ImageModel::kSkipLast, true, 4, 8, 3, false},
        {ImageModel::kRGB, static_cast<AT>(1), true, 3, 8, -1, false},
        {ImageModel::kCMYK, ImageModel::kNoAlpha, true, 4, 8, -1, false},
        {ImageModel::kCMYK, ImageModel::kAlphaLast, true, 5, 8, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "space " << c.space << " alpha " << c.alpha);
        const ImageModel m(c.space, c.alpha);
        // The start value 99 shows that a model without a space returns false and leaves both
        // outputs untouched.
        unsigned short samples = 99, bits = 99;
        EXPECT_EQ(m.GetSampleInfo(&samples, &bits), c.info);
        EXPECT_EQ(samples, c.info ? c.samples : 99);
        EXPECT_EQ(bits, c.info ? c.bits : 99);
        EXPECT_EQ(m.GetAlphaPosInt(), c.alphaPos);
        EXPECT_EQ(m.HasAlpha(), c.hasAlpha);
    }
    EXPECT_EQ(ImageModel(ImageModel::kOneBit, ImageModel::kNoAlpha).GetWidthInBytes(9), 2);
    EXPECT_EQ(ImageModel::ms_RGBA.GetWidthInBytes(10), 40);
    EXPECT_EQ(ImageModel::ms_RGBA.GetWidthInBytes(0), 0);
    EXPECT_EQ(ImageModel::ms_CMYKA.GetWidthInBytes(1), 5);
}

TEST(ImageModel, LegacyNumbersAndPixelFormats)
{
    // Numbers that match no legacy model, here 0 and 8, give the default model instead of failing.
    EXPECT_EQ(ImageModel(static_cast<OldImageModel>(0)), ImageModel());
    EXPECT_EQ(ImageModel(static_cast<OldImageModel>(8)), ImageModel());
    EXPECT_EQ(ImageModel(kOldModelCMYKA), ImageModel::ms_CMYKA);
    EXPECT_EQ(ImageModel(kOldModelARGB), ImageModel::ms_ARGB);
    EXPECT_EQ(ImageModel(kOldModelOneBit).GetColorSpace(), ImageModel::kOneBit);

    // The ul suffix matters: an unsigned long is read as a pixel format code, an OldImageModel as
    // a legacy number.
    EXPECT_EQ(ImageModel(24ul), ImageModel::ms_RGB);
    EXPECT_EQ(ImageModel(32ul), ImageModel::ms_ARGB);
    EXPECT_EQ(ImageModel(VxFourCharCode("BGRA")), ImageModel::ms_RGBA);
    EXPECT_EQ(ImageModel(VxFourCharCode("RGBA")), ImageModel::ms_RGBA);
    EXPECT_EQ(ImageModel(VxFourCharCode("cmyk")), ImageModel::ms_CMYK);
    EXPECT_EQ(ImageModel(16ul).GetColorSpace(), ImageModel::kNoSpace);

    EXPECT_EQ(ImageModel::ms_RGB.GetMacPixFormat(), 24ul);
    EXPECT_EQ(ImageModel::ms_ARGB.GetMacPixFormat(), 32ul);
    // The code does not tell premultiplied from plain alpha: this model gives RGBA, which reads
    // back above as ms_RGBA with kAlphaLast.
    EXPECT_EQ(ImageModel(ImageModel::kRGB, ImageModel::kPremultipliedLast).GetMacPixFormat(),
              VxFourCharCode("RGBA"));
    EXPECT_EQ(ImageModel::ms_CMYK.GetMacPixFormat(), VxFourCharCode("cmyk"));
    EXPECT_EQ(ImageModel::ms_CMYKA.GetMacPixFormat(), 0ul);
    EXPECT_EQ(ImageModel::ms_GRAY.GetMacPixFormat(), 0ul);
    EXPECT_EQ(ImageModel().GetMacPixFormat(), 0ul);
}

TEST(ImageModel, DrawingDescription)
{
    ImageModel::AlphaInfo info;
    ImageModel::DeviceSpace space;
    ImageModel().GetCGColorSpace(info, space, false);
    EXPECT_EQ(space, ImageModel::kDeviceNone);
    EXPECT_EQ(info, ImageModel::kInfoAlphaNone);
    ImageModel(ImageModel::kRGB, ImageModel::kPremultipliedFirst)
        .GetCGColorSpace(info, space, false);
    EXPECT_EQ(info, ImageModel::kInfoPremultipliedFirst);
    EXPECT_EQ(space, ImageModel::kDeviceRGB);
    // With the last argument true the alpha sample keeps its place at the front but is reported as
    // one to skip.
    ImageModel(ImageModel::kRGB, ImageModel::kPremultipliedFirst)
        .GetCGColorSpace(info, space, true);
    EXPECT_EQ(info, ImageModel::kInfoNoneSkipFirst);
    ImageModel::ms_CMYKA.GetCGColorSpace(info, space, false);
    EXPECT_EQ(info, ImageModel::kInfoAlphaLast);
    EXPECT_EQ(space, ImageModel::kDeviceCMYK);
    ImageModel(ImageModel::kOneBit, ImageModel::kNoAlpha).GetCGColorSpace(info, space, false);
    EXPECT_EQ(space, ImageModel::kDeviceNone);
}

TEST(ImageModel, ProfilesCompareByIdentity)
{
    // Equality looks at the profile pointer, not its bytes, so two profiles built from the same
    // four bytes make the models differ.
    const unsigned char bytes[4] = {1, 2, 3, 4};
    auto p1 = boost::make_shared<VxColorProfile>(bytes, 4);
    auto p2 = boost::make_shared<VxColorProfile>(bytes, 4);
    ImageModel a = ImageModel::ms_RGB;
    ImageModel b = ImageModel::ms_RGB;
    a.SetColorProfile(p1);
    b.SetColorProfile(p2);
    ASSERT_EQ(a.GetColorSpace(), b.GetColorSpace());
    EXPECT_NE(a, b) << "equal numbers, different profile objects";
    const ImageModel copy = a;
    EXPECT_EQ(copy, a) << "a copy shares the profile object";
    EXPECT_EQ(copy.GetColorProfile().get(), p1.get());

    const ImageModel::ColorSpace space = a.GetColorSpace();
    a.SetColorProfile(boost::shared_ptr<VxColorProfile>());
    EXPECT_FALSE(a.GetColorProfile());
    EXPECT_EQ(a.GetColorSpace(), space) << "detaching keeps the space";

    b.SetColorSpace(ImageModel::kRGB);
    EXPECT_EQ(b, ImageModel::ms_RGB) << "SetColorSpace drops the profile";
}

TEST(ImageModel, DefaultProfileOfTheSpace)
{
    VxColorProfileManager* manager = VxColorProfileManager::GetInstance();
    ImageModel rgba = ImageModel::ms_RGBA;
    rgba.SetDefaultProfileForColorSpace();
    EXPECT_EQ(rgba.GetColorProfile(), manager->GetDefaultRGBProfile());
    EXPECT_EQ(rgba.GetColorSpace(), ImageModel::kRGB);
    EXPECT_EQ(rgba.GetAlphaType(), ImageModel::kAlphaLast);
    ImageModel gray = ImageModel::ms_GRAY;
    gray.SetDefaultProfileForColorSpace();
    EXPECT_EQ(gray.GetColorProfile(), manager->GetDefaultGRAYProfile());
    ImageModel cmyk = ImageModel::ms_CMYK;
    cmyk.SetDefaultProfileForColorSpace();
    EXPECT_EQ(cmyk.GetColorProfile(), manager->GetDefaultCMYKProfile());

    // A one-bit model has no default profile. SetColorSpace first drops the gray one, and the
    // default call must then leave the pointer empty.
    ImageModel oneBit(ImageModel::kOneBit, ImageModel::kNoAlpha);
    oneBit.SetColorProfile(manager->GetDefaultGRAYProfile());
    oneBit.SetColorSpace(ImageModel::kOneBit);
    oneBit.SetDefaultProfileForColorSpace();
    EXPECT_FALSE(oneBit.GetColorProfile());
}

using testsupport::StringTarget;

// Runs the registrations once per process, because the lambda initialises a function-local static.
// The XML library is initialised before the classes are registered. A failed EXPECT_EQ is
// reported, but the remaining steps still run and nothing is tried again.
void StartUp()
{
    static const bool s_done = [] {
        EXPECT_EQ(InitXmlSerialization(), 0);
        VxSerialization::RegisterSerializationClasses();
        RegisterImageClasses();
        return true;
    }();
    (void)s_done;
}

// Writes the model as the field "model" of a document named R and returns the XML text. The
// converter gets the address of the pointer, the same form Restore uses to receive an object.
std::string Store(ImageModel* model)
{
    StartUp();
    std::string out;
    XmlSerStream stream(VxSerialization::SerializationStream::SER_WRITE, new StringTarget(out));
    int version = 1;
    stream.BeginDocument(L"R", version);
    VxSerialization::PointerConverter<ImageModel*> field(&model);
    stream.Serialize(field, "model", nullptr);
    stream.EndDocument();
    // The stream is still alive when out is returned, so it has to be closed here for its last
    // output to be in the result.
    stream.Close();
    return out;
}

// Reads back what Store wrote, using the same document and field names. The input source points at
// the bytes of xml without copying them, so xml must outlive the stream. The caller owns the
// result, which is empty if the read leaves the pointer null.
std::unique_ptr<ImageModel> Restore(const std::string& xml)
{
    StartUp();
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(),
                                      "memory");
    XmlSerStream stream(VxSerialization::SerializationStream::SER_READ, &source);
    int version = 0;
    stream.BeginDocument(L"R", version);
    ImageModel* model = nullptr;
    VxSerialization::PointerConverter<ImageModel*> field(&model);
    stream.Serialize(field, "model", nullptr);
    stream.EndDocument();
    return std::unique_ptr<ImageModel>(model);
}

TEST(ImageModel, StoredForm)
{
    ImageModel cmyka = ImageModel::ms_CMYKA;
    const std::string xml = Store(&cmyka);
    EXPECT_NE(xml.find("class=\"ImageModel\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<cSpace>3</cSpace>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<alphaT>3</alphaT>"), std::string::npos) << xml;
    EXPECT_LT(xml.find("<cSpace>"), xml.find("<alphaT>"));
    auto back = Restore(xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, ImageModel::ms_CMYKA);

    // Fields left out read as RGB without alpha.
    std::string bare = xml;
    // The erased length includes the newline after the tag. If the tag were not found, erase would
    // throw std::out_of_range and end the test.
    bare.erase(bare.find("<cSpace>"), std::string("<cSpace>3</cSpace>\n").size());
    bare.erase(bare.find("<alphaT>"), std::string("<alphaT>3</alphaT>\n").size());
    back = Restore(bare);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, ImageModel::ms_RGB);

    // The profile stays behind.
    const unsigned char bytes[4] = {1, 2, 3, 4};
    ImageModel profiled = ImageModel::ms_RGB;
    profiled.SetColorProfile(boost::make_shared<VxColorProfile>(bytes, 4));
    back = Restore(Store(&profiled));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->GetColorProfile());
    EXPECT_NE(*back, profiled);
}

TEST(PixelFuncs, PremultiplicationTables)
{
    // Both tables are indexed as alpha × 256 + value. The first gives value × alpha / 255 rounded,
    // the second value × 255 / alpha rounded.
    const unsigned char* t = PixelFuncs::GetNormalToPremultipliedTable();
    const unsigned char* u = PixelFuncs::GetPremultipliedToNormalTable();
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(t[255 * 256 + v], v);
        EXPECT_EQ(t[0 * 256 + v], 0);
        // Alpha 0 has no inverse, so the value passes through unchanged.
        EXPECT_EQ(u[0 * 256 + v], v);
        EXPECT_EQ(u[255 * 256 + t[255 * 256 + v]], v);
    }
    EXPECT_EQ(t[128 * 256 + 255], 128);
    EXPECT_EQ(t[128 * 256 + 1], 1); // 0.502 rounds up
    // 64 × 255 / 128 = 127.5 rounds up to 128.
    EXPECT_EQ(u[128 * 256 + 64], 128);
    EXPECT_EQ(u[1 * 256 + 1], 255);
    // A value above its alpha can't come from premultiplication. The formula would give 510, and
    // the table keeps the 200 instead.
    EXPECT_EQ(u[100 * 256 + 200], 200);
}

TEST(PixelFuncs, TablesFilledOnceUnderRace)
{
    // The vector has its full size before the threads start and each thread writes only its own
    // element, so no lock is needed; the joins come before the first read.
    std::vector<const unsigned char*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = PixelFuncs::GetPremultipliedToNormalTable(); });
    for (auto& th : threads)
        th.join();
    for (const unsigned char* s : seen) {
        ASSERT_EQ(s, seen[0]);
        EXPECT_EQ(s[128 * 256 + 64], 128);
    }
}

} // namespace
