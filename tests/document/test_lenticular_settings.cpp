/*
 * Checks how lens, viewing distance and view count turn into camera positions and depth, how units
 * and page sizes convert, and how stored settings are read back. The first group builds
 * LenticularSettings directly or sends it through WriteEmbedded and ReadEmbedded. The second
 * writes XML by hand with Record, parses it with ReadRecord and examines the resulting
 * OutputSettings, so that each record version can be tried without a document of that age. In
 * those tests the record's version selects the lens numbering, while the root's version selects
 * the form of the image model.
 */
#include "SettingsTestSupport.h"

#include "document/LenticularSettings.h"
#include "document/OutputSettings.h"
#include "serialization/Converters.h"

#include <cmath>

using namespace settingstest;

using LenticularSettingsTest = SettingsTest;

// The expected values fit a camera line of half-width 10·tan(5°) = 0.87489, with views spaced
// evenly from plus to minus: view 3 of 10 sits at 0.87489·(1 − 2·3/9) = 0.29163. An index outside
// the views, such as -1, gives 0.
TEST_F(LenticularSettingsTest, CameraGeometryAtTenInchesAndTenViews)
{
    const LenticularSettings s(LensType(), 10, 10);
    EXPECT_NEAR(s.GetCameraMovementForView(0), 0.8748866353, 1e-9);
    EXPECT_NEAR(s.GetCameraMovementForView(3), 0.2916288784, 1e-9);
    EXPECT_NEAR(s.GetCameraMovementForView(9), -0.8748866353, 1e-9);
    EXPECT_EQ(s.GetCameraMovementForView(-1), 0);
    // With full line width b = 1.74977 and distance D = 10, the result is the depth d whose planes
    // at +d/2 and -d/2 differ in disparity by the given parallax: b·D·d / (D² − d²/4) =
    // 17.4977·5.3119 / 92.946 = 1.
    EXPECT_NEAR(s.TotalParallaxToTotalDepth(1), 5.3118862676, 1e-9);
    // Disparity fits b·D / (D − z): at z = 0 it is the line width itself, and at z = 5 it doubles,
    // because half the distance remains.
    EXPECT_NEAR(s.DepthToDisparity(0), 1.7497732705, 1e-9);
    EXPECT_NEAR(s.DepthToDisparity(5), 3.4995465410, 1e-9);
}

// More views only divide the same line more finely, so 2 and 100 views must agree on depth.
// Doubling the distance doubles the line, which doubles the disparity at zero depth.
TEST_F(LenticularSettingsTest, OnlyTheDistanceShapesDepthAndTheEndsOfTheCameraLine)
{
    const LenticularSettings two(LensType(), 10, 2);
    const LenticularSettings three(LensType(), 10, 3);
    const LenticularSettings hundred(LensType(), 10, 100);
    const LenticularSettings far(LensType(), 20, 10);
    EXPECT_DOUBLE_EQ(two.GetCameraMovementForView(0), -two.GetCameraMovementForView(1));
    EXPECT_EQ(three.GetCameraMovementForView(1), 0);
    for (double p : {0.25, 1.0, 3.0})
        EXPECT_DOUBLE_EQ(two.TotalParallaxToTotalDepth(p), hundred.TotalParallaxToTotalDepth(p));
    for (double z : {-4.0, 0.0, 6.0})
        EXPECT_DOUBLE_EQ(two.DepthToDisparity(z), hundred.DepthToDisparity(z));
    EXPECT_DOUBLE_EQ(far.GetCameraMovementForView(0), 2 * two.GetCameraMovementForView(0));
    EXPECT_DOUBLE_EQ(far.DepthToDisparity(0), 2 * two.DepthToDisparity(0));
}

TEST_F(LenticularSettingsTest, DegenerateInputsStayFinite)
{
    // One view is a valid document: its single camera sits in the middle.
    const LenticularSettings one(LensType(), 10, 1);
    const LenticularSettings ten(LensType(), 10, 10);
    for (int view : {0, 1, 5})
        EXPECT_EQ(one.GetCameraMovementForView(view), 0) << view;
    // Zero parallax and, below, a depth equal to the viewing distance are the inputs where the
    // plain formulas would divide by zero. The second is only required to be finite; its value is
    // left open.
    EXPECT_TRUE(std::isfinite(ten.TotalParallaxToTotalDepth(0)));
    EXPECT_EQ(ten.TotalParallaxToTotalDepth(0), 0);
    EXPECT_TRUE(std::isfinite(ten.DepthToDisparity(10)));
}

// The two fields treat a missing key differently: the distance becomes 50 whatever the object held
// before, while the view count keeps the value it was constructed with.
TEST_F(LenticularSettingsTest, StoredSettingsDefaultTheDistanceAndKeepTheViews)
{
    LenticularSettings stored(LensType(static_cast<LensTypeEnum>(3)), 30, 12);
    std::string xml = WriteEmbedded(stored, "settings");
    LenticularSettings read(LensType(), 1, 7);
    ReadEmbedded(xml, read, "settings");
    EXPECT_EQ(read.GetViewingDistance(), 30);
    EXPECT_EQ(read.GetNumViews(), 12);
    EXPECT_EQ(read.GetLens().GetName(), L"20 lpi ");

    for (const char* key : {"ViewingDistance", "NumViews"}) {
        // Removing a key this way relies on the writer putting each simple element on its own
        // line. The assertion must come before erase, which throws when given npos as its
        // position.
        const size_t at = xml.find(std::string("<") + key + ">");
        const size_t end = xml.find('\n', at);
        ASSERT_NE(at, std::string::npos);
        xml.erase(at, end - at);
    }
    // Starting from 1 and 7 tells the outcomes apart: 50 can only have come from the default, and
    // 7 only from the constructor.
    LenticularSettings bare(LensType(), 1, 7);
    ReadEmbedded(xml, bare, "settings");
    EXPECT_EQ(bare.GetViewingDistance(), 50);
    EXPECT_EQ(bare.GetNumViews(), 7);
}

// Resolution matters only for pixels: 300 pixels at 150 per inch are 2 inches. A unit value
// outside the known ones passes the number through unchanged and has an empty name.
TEST_F(LenticularSettingsTest, UnitConversions)
{
    struct Case
    {
        double value;
        UnitTypes unit;
        double resolution;
        double inches;
    } toInches[] = {
        {25.4, kMillimeters, 72, 1}, {2.54, kCentimeters, 300, 1},         {300, kPixels, 150, 2},
        {3, kInches, 1, 3},          {7, static_cast<UnitTypes>(0), 9, 7},
    };
    for (const Case& c : toInches)
        EXPECT_DOUBLE_EQ(Units2Inches(c.value, c.unit, c.resolution), c.inches) << c.unit;

    EXPECT_DOUBLE_EQ(Inches2Units(1, kCentimeters, 17), 2.54);
    EXPECT_DOUBLE_EQ(Inches2Units(1, kMillimeters, 17), 25.4);
    EXPECT_EQ(Inches2Units(1.01, kPixels, 100), 101);
    // Pixel counts round up to whole pixels: 1.001 · 100 = 100.1 becomes 101, so the result never
    // falls short of the requested length.
    EXPECT_EQ(Inches2Units(1.001, kPixels, 100), 101);
    EXPECT_EQ(Inches2Units(4, static_cast<UnitTypes>(5), 100), 4);

    EXPECT_TRUE(Units2TString(static_cast<UnitTypes>(0)).empty());
    EXPECT_TRUE(Units2TString(static_cast<UnitTypes>(5)).empty());
    EXPECT_EQ(Units2TString(kCentimeters), loadLocalizedString(CM_STR));
}

// Index 4, equal to the number of standard sizes, means no match. A height of 11.02 misses 11.0 by
// too much, and 11.69 x 8.27 fails because width and height are not swapped before comparing.
TEST_F(LenticularSettingsTest, StandardPageSizesMatchPortraitWithinAHundredth)
{
    ASSERT_EQ(VxStandardPageSize::GetStandardPageSizes().size(), 4u);
    struct Case
    {
        double width, height;
        int index;
    } cases[] = {
        {11.69, 16.54, 0}, {8.27, 11.69, 1}, {8.5, 11.0, 2},  {8.5, 14, 3},
        {11.69, 8.27, 4},  {8.5, 11.02, 4},  {8.49, 11.0, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VxStandardPageSize::GetStandardPageSizeIndex({c.width, c.height}), c.index)
            << c.width << " x " << c.height;
    EXPECT_EQ(VxStandardPageSize::A3.GetStandardName(), L"A3");
    EXPECT_EQ(VxStandardPageSize::Letter.GetStandardName(), loadLocalizedString(LETTER_PAGE_STR));
}

// --- the print record of the oldest documents ----------------------------------------------------

namespace {

// A record as old documents stored it, under class name and version; body holds its fields.
std::string Record(const char* className, int version, const std::string& body,
                   int rootVersion = 16843008)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<R ver=\"" + std::to_string(rootVersion) +
           "\" libVer=\"1\" libMinReadVer=\"1\" >\n<OutputSettings class=\"" + className +
           "\" storage=\"ptr\" ver=\"" + std::to_string(version) +
           "\" mRdVer=\"1\" id=\"1\" >\n<size class=\"VxSizeConverter&lt;double&gt;\" "
           "storage=\"object\" ver=\"-2\" mRdVer=\"-2\" id=\"2\" >\n<width>4</width>\n"
           "<height>6</height>\n</size>\n<lpi>60</lpi>\n<dpi>300</dpi>\n" +
           body + "</OutputSettings>\n</R>\n";
}

// Reads through a pointer converter because the record is stored with pointer storage; the stream
// creates the object and the returned unique_ptr takes ownership. The result can be null, so
// callers assert it before use. The parser reads straight from the string's bytes, which must
// therefore outlive the stream.
std::unique_ptr<OutputSettings> ReadRecord(const std::string& xml)
{
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(InitXmlSerialization(), 0);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(),
                                      "memory");
    XmlSerStream stream(VxSerialization::SerializationStream::SER_READ, &source);
    int version = 0;
    stream.BeginDocument(L"R", version);
    OutputSettings* record = nullptr;
    VxSerialization::PointerConverter<OutputSettings*> pointer(&record);
    stream.Serialize(pointer, "OutputSettings", nullptr);
    stream.EndDocument();
    stream.Close();
    return std::unique_ptr<OutputSettings>(record);
}

} // namespace

using OutputSettingsTest = SettingsTest;

// The same stored number can mean different lenses: 2 stays 2 in version 7 but becomes 3 in
// version 4, and 10 becomes 11 in version 1 but the unknown lens in version 3. Numbers beyond a
// version's table, and a missing key, also give the unknown lens.
TEST_F(OutputSettingsTest, StoredLensNumbersFollowTheTableOfTheirVersion)
{
    struct Case
    {
        int version;
        const char* lensField; // null: no key
        int expected;          // 0: the "Unknown" lens
    } cases[] = {
        {9, "<lensType>2</lensType>\n", 2},
        {7, "<lensType>2</lensType>\n", 2},
        {6, "<lensType>12</lensType>\n", 0},
        {4, "<lensType>2</lensType>\n", 3},
        {5, "<lensType>9</lensType>\n", 11},
        {3, "<lensType>1</lensType>\n", 1},
        {3, "<lensType>0</lensType>\n", 0},
        {3, "<lensType>10</lensType>\n", 0},
        {3, nullptr, 0},
        {2, "<lensType>7</lensType>\n", 8},
        {2, "<lensType>6</lensType>\n", 6},
        {1, "<lensType>10</lensType>\n", 11},
        {1, "<lensType>11</lensType>\n", 0},
        {1, "<lensType>0</lensType>\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.lensField ? c.lensField : "(none)"));
        auto record =
            ReadRecord(Record("OutputSettings", c.version, c.lensField ? c.lensField : ""));
        ASSERT_TRUE(record);
        // Compares the lens's fields with a freshly built one, so a wrong mapping shows even
        // though the record keeps no lens number to check.
        EXPECT_TRUE(
            record->m_lensType.HasSameFields(LensType(static_cast<LensTypeEnum>(c.expected))))
            << record->m_lensType.GetName();
    }
}

// Lens number 2 in a version 3 record maps to the 20 lpi lens, while the record's own lpi of 60 is
// a separate field and stays as stored. An absent printer type reads as -1, not 0.
TEST_F(OutputSettingsTest, MissingFieldsTakeTheirDefaultsAndTheOldClassNameReads)
{
    const std::string body = "<lensType>2</lensType>\n<model>6</model>\n";
    for (const char* className : {"OutputSettings", "vx_project::OutputSettings"}) {
        SCOPED_TRACE(className);
        auto record = ReadRecord(Record(className, 3, body));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->m_lensType.GetImageLpi(), 20);
        EXPECT_EQ(record->m_size, (VxSize<double>{4, 6}));
        EXPECT_EQ(record->m_lpi, 60);
        EXPECT_EQ(record->m_dpi, 300);
        EXPECT_EQ(record->m_bleed, 0);
        EXPECT_FALSE(record->m_rotation);
        EXPECT_FALSE(record->m_rotateClockwise);
        EXPECT_EQ(record->m_printerType, -1);
    }

    // Version 5 stores rotation and printer.
    auto v5 = ReadRecord(Record("OutputSettings", 5,
                                "<bleed>0.125</bleed>\n<rotation>true</rotation>\n"
                                "<rotateClockwise>true</rotateClockwise>\n"
                                "<printerType>3</printerType>\n"));
    ASSERT_TRUE(v5);
    EXPECT_EQ(v5->m_bleed, 0.125);
    EXPECT_TRUE(v5->m_rotation);
    EXPECT_TRUE(v5->m_rotateClockwise);
    EXPECT_EQ(v5->m_printerType, 3);
}

// Below the older root version the model is a bare number, where 6 gives CMYK and no key gives
// RGB.
TEST_F(OutputSettingsTest, ImageModelIsANumberUnderOldRootsAndAnObjectAfter)
{
    auto old = ReadRecord(Record("OutputSettings", 3, "<model>6</model>\n", 65536));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->m_model.GetColorSpace(), ImageModel::kCMYK);
    auto missing = ReadRecord(Record("OutputSettings", 3, "", 65536));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->m_model.GetColorSpace(), ImageModel::kRGB);

    ImageModel gray(ImageModel::kGray, ImageModel::kNoAlpha);
    std::string embedded = WriteEmbedded(gray, "model");
    // Cuts the model element out of a complete document to place it in the record. The search text
    // omits the closing bracket because the opening tag carries attributes; 8 is the length of the
    // closing tag.
    const size_t begin = embedded.find("<model");
    const size_t end = embedded.find("</model>") + 8;
    auto current = ReadRecord(
        Record("OutputSettings", 11, embedded.substr(begin, end - begin) + "\n", 16843008));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->m_model.GetColorSpace(), ImageModel::kGray);
}

// The stored lens carries a name already in use but an lpi of 76. Its values survive, the name
// gains a number to stay distinct, and exactly one message reports the clash.
TEST_F(OutputSettingsTest, LensObjectOfNewerRecordsGoesThroughTheNameCheck)
{
    LensType stored;
    stored.SetValues(L"75 lpi ", 76, 49, 2, 28, 0.3, 0.7, 12, false);
    std::string lens = WriteEmbedded(stored, "lensType");
    const size_t begin = lens.find("<lensType");
    // 11 is the length of the closing tag, so the cut includes it.
    const size_t end = lens.find("</lensType>") + 11;
    auto record = ReadRecord(Record("OutputSettings", 10, lens.substr(begin, end - begin) + "\n"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->m_lensType.GetImageLpi(), 76);
    EXPECT_EQ(record->m_lensType.GetName(), L"75 lpi #1");
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].messageId, IMPORTED_LENS_EXISTS);
}
