#include "PackageTestSupport.h"
#include "TimelineTestSupport.h"

#include "document/LenticularImage.h"
#include "document/VxLayer.h"
#include "foundation/VxMessageIds.h"
#include "serialization/Preferences.h"
#include "serialization/VxCryptor.h"
#include "serialization/VxEncrFraming.h"

#include <cmath>
#include <limits>

namespace {

using namespace packagetest;
using doctest::AddSegment;
using doctest::Cube;

// An action that counts how often it ran.
class CountingAction : public Action
{
public:
    explicit CountingAction(int* value) : Action(L"undo count", L"redo count"), m_value(value) {}
    void Do() override { ++*m_value; }
    void Undo() override { --*m_value; }

private:
    int* m_value;
};

class LenticularImageTest : public PackageTest
{
protected:
    void Push(LenticularImage& doc)
    {
        doc.AddAction(new CountingAction(&m_count));
        doc.PreformAction();
    }

    // The package's XML written in the clear, so the test can read what was stored.
    static std::string PlainXml(LenticularImage& doc, const fs::path& file)
    {
        ElementSerializer serializer(&doc, false);
        OSType type = 0;
        serializer.SaveSelf(Loc(file), L"AmbrelElement", "ElementSerializer", &type, nullptr,
                            nullptr);
        return ReadBytes(file);
    }

    int m_count = 0;
};

TEST_F(LenticularImageTest, NewDocumentTakesTheDefaultLensTenViewsAndANumberedName)
{
    LenticularImage first;
    LenticularImage second;
    EXPECT_EQ(first.m_settings.GetLens().GetName(), L"75 lpi ");
    EXPECT_EQ(first.m_settings.GetViewingDistance(), 10.0);
    EXPECT_EQ(first.m_settings.GetNumViews(), 10);
    EXPECT_EQ(first.GetNumberOfViews(), 10);
    const tstring base = loadLocalizedString(UNTITLED_STR) + L"-";
    EXPECT_EQ(first.Element::GetName(),
              base + std::to_wstring(LenticularImage::ms_numLenticularImages - 1));
    EXPECT_EQ(second.Element::GetName(),
              base + std::to_wstring(LenticularImage::ms_numLenticularImages));
    EXPECT_EQ(first.GetDocument(), static_cast<VxDocument*>(&first));
    EXPECT_EQ(first.GetFileExtension(), L"ldoc");
    EXPECT_EQ(first.GetPackageOSType(), 0x6C446F63u);
}

TEST_F(LenticularImageTest, DefaultLensIsAPreferencesText)
{
    // Any other lens of the tables will do.
    tstring other;
    for (const auto& entry : *LensTypeManager::GetInstance()->GetCertifiedLens())
        if (entry.first != LenticularImage::kDefaultLensName)
            other = entry.first;
    ASSERT_FALSE(other.empty());
    Preferences::GetInstance().SetFeatureValueT<tstring>(LenticularImage::kDefaultLensSetting,
                                                         other);
    LenticularImage chosen;
    EXPECT_EQ(chosen.m_settings.GetLens().GetName(), other);

    // The text survives a settings table written and read back, trailing space and all.
    {
        FeaturesTable written;
        written.AddFeature(
            new FeatureT<tstring>(LenticularImage::kDefaultLensSetting, L"", L"75 lpi "));
        const std::string xml = WriteEmbedded(written, "table");
        FeaturesTable read;
        ReadEmbedded(xml, read, "table");
        auto* text = dynamic_cast<FeatureT<tstring>*>(
            read.FindFeature(LenticularImage::kDefaultLensSetting));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->m_data, L"75 lpi ");
    }

    // A name no table knows still gives a usable lens.
    Preferences::GetInstance().SetFeatureValueT<tstring>(LenticularImage::kDefaultLensSetting,
                                                         L"no such lens");
    LenticularImage fallback;
    EXPECT_FALSE(fallback.m_settings.GetLens().GetName().empty());
    Preferences::GetInstance().SetFeatureValueT<tstring>(LenticularImage::kDefaultLensSetting,
                                                         LenticularImage::kDefaultLensName);
}

TEST_F(LenticularImageTest, CanvasAndViewingDistanceFromItsSize)
{
    struct Case
    {
        double w, h, expected;
    } cases[] = {{8.27, 11.69, 14.3195}, {3, 4, 12}, {12, 0, 12}, {30, 40, 50}};
    for (const Case& c : cases) {
        LenticularImage doc;
        doc.SetDimensions(c.w, c.h, 2);
        doc.SetViewingDistanceByCurSize();
        EXPECT_NEAR(doc.m_settings.GetViewingDistance(), c.expected, 5e-5) << c.w << "x" << c.h;
        EXPECT_EQ(doc.m_settings.GetNumViews(), 10);
        for (int view : {-1, 0, 7}) {
            const VxCube<double> cube = doc.GetRelativeBoundingCube(view);
            EXPECT_EQ(cube.left, 0);
            EXPECT_EQ(cube.top, 0);
            EXPECT_EQ(cube.right, c.w);
            EXPECT_EQ(cube.bottom, c.h);
            EXPECT_EQ(cube.back, -1);
            EXPECT_EQ(cube.front, 1);
        }
    }
}

TEST_F(LenticularImageTest, NeedsSaveFollowsTheUndoPositionOfTheLastSave)
{
    LenticularImage doc;
    EXPECT_FALSE(doc.GetNeedsSave());
    Push(doc);
    EXPECT_TRUE(doc.GetNeedsSave());
    doc.Undo();
    EXPECT_FALSE(doc.GetNeedsSave());
    doc.Redo();
    EXPECT_TRUE(doc.GetNeedsSave());

    // Saved after two actions: undoing one makes it dirty, redoing it clean again.
    Push(doc);
    doc.SetNeedsSave(false);
    doc.Undo();
    EXPECT_TRUE(doc.GetNeedsSave());
    doc.Redo();
    EXPECT_FALSE(doc.GetNeedsSave());

    // The redo tail holding the saved state is dropped by a new action: no undo returns to it.
    doc.Undo();
    Push(doc);
    EXPECT_TRUE(doc.GetNeedsSave());
    doc.Undo();
    EXPECT_TRUE(doc.GetNeedsSave());
    EXPECT_EQ(m_count, 1);
}

TEST_F(LenticularImageTest, SavedStateLostToTheCapStaysDirty)
{
    LenticularImage doc;
    Push(doc);
    doc.SetNeedsSave(false);
    for (int i = 0; i < ActionStack::kMaxDoneActions; ++i)
        Push(doc);
    while (doc.CanUndo())
        doc.Undo();
    // The saved state had one action done, which the cap has dropped.
    EXPECT_EQ(m_count, 1);
    EXPECT_TRUE(doc.GetNeedsSave());
}

TEST_F(LenticularImageTest, DocumentFromTheBackupStaysDirtyUntilANormalSave)
{
    LenticularImage doc;
    Push(doc);
    doc.SetNeedsSave(false);
    doc.SetNeedsSave(true); // as after opening the backup copy
    doc.Undo();
    doc.Redo();
    EXPECT_TRUE(doc.GetNeedsSave());
    doc.SetNeedsSave(false);
    EXPECT_FALSE(doc.GetNeedsSave());
}

TEST_F(LenticularImageTest, UndoMenuTexts)
{
    LenticularImage doc;
    EXPECT_EQ(doc.GetUndoActionString(), loadLocalizedString(UNDO));
    EXPECT_EQ(doc.GetRedoActionString(), loadLocalizedString(REDO));
    Push(doc);
    EXPECT_EQ(doc.GetUndoActionString(), L"undo count");
    EXPECT_EQ(doc.GetRedoActionString(), loadLocalizedString(REDO));
    doc.Undo();
    EXPECT_EQ(doc.GetUndoActionString(), loadLocalizedString(UNDO));
    EXPECT_EQ(doc.GetRedoActionString(), L"redo count");
}

TEST_F(LenticularImageTest, ChildrenAndTheZOrderListMoveTogether)
{
    LenticularImage doc;
    auto* a = new VxLayer();
    auto* b = new VxLayer();
    doc.InsertGraphicalObject(a, nullptr);
    doc.InsertGraphicalObject(b, nullptr);
    EXPECT_EQ(doc.GetElements(),
              (std::vector<long>{reinterpret_cast<long>(a), reinterpret_cast<long>(b)}));
    VxLayer stranger;
    EXPECT_FALSE(doc.RemoveGraphicalObject(&stranger));
    EXPECT_EQ(doc.GetElements().size(), 2u);
    a->AddRef();
    EXPECT_TRUE(doc.RemoveGraphicalObject(a));
    EXPECT_EQ(doc.GetElements(), (std::vector<long>{reinterpret_cast<long>(b)}));
    a->Release();
}

TEST_F(LenticularImageTest, DepthSortOrdersShowingLayersByBackAndKeepsTheOthersInPlace)
{
    LenticularImage doc;
    // Children from index 0: far2, empty, near, far1; walked from the last index.
    auto layer = [&doc](double back, bool showing) {
        auto* l = new VxLayer();
        l->SetDocument(&doc);
        doc.InsertGraphicalObject(l, nullptr);
        if (showing)
            AddSegment(l, 0, 9, Cube(0, 0, back, 1, 1, back + 0.1));
        return l;
    };
    VxLayer* far2 = layer(-2, true);
    VxLayer* empty = layer(0, false);
    VxLayer* nearL = layer(1, true);
    VxLayer* far1 = layer(-2, true);
    std::vector<VxLayer*> sorted;
    doc.GetLayersSortedByDepth(sorted, 3);
    // Walk order: far1, near, empty, far2. The empty layer keeps slot 2; equal backs keep
    // their walk order.
    EXPECT_EQ(sorted, (std::vector<VxLayer*>{far1, far2, empty, nearL}));
    // At a view no layer shows anything, the walk order stands.
    doc.GetLayersSortedByDepth(sorted, 12);
    EXPECT_EQ(sorted, (std::vector<VxLayer*>{far1, nearL, empty, far2}));
}

// --- stored form ---------------------------------------------------------------------------

const char kLens[] = "<LensViewingAngle>30</LensViewingAngle>\n<Lpi>40</Lpi>\n"
                     "<MaxImageSize>20</MaxImageSize>\n<MinImageSize>3</MinImageSize>\n"
                     "<MaxParallax>0.5</MaxParallax>\n<MinParallax>0.25</MinParallax>\n"
                     "<numberOfViews>9</numberOfViews>\n<is3DLens>true</is3DLens>\n"
                     "<LensName>stored lens</LensName>\n";

std::string Object(const char* key, const char* className, int version, int id,
                   const std::string& body)
{
    return std::string("<") + key + " class=\"" + className + "\" storage=\"object\" ver=\"" +
           std::to_string(version) + "\" mRdVer=\"1\" id=\"" + std::to_string(id) + "\" >\n" +
           body + "</" + key + ">\n";
}

struct Fixture
{
    int version = 5;
    std::string right = "4";
    std::string bottom = "6";
    std::string back = "-0.5";
    std::string front = "0.5";
    std::string settings; // the version's own keys; empty: the usual ones
    std::string profile = "__cp__0x0.icc";
    std::string name = "stored name";
};

// A document file as each version of the program wrote it, in the clear.
std::string DocumentXml(const Fixture& f)
{
    std::string settings = f.settings;
    if (settings.empty()) {
        const std::string lens = Object("lensType", "LensType", 1, 5, kLens);
        if (f.version >= 3)
            settings = Object("lenticularSettings", "LenticularSettings", 1, 4,
                              lens + "<ViewingDistance>30</ViewingDistance>\n"
                                     "<NumViews>12</NumViews>\n");
        else if (f.version == 2)
            settings = lens + "<ViewingDistance>30</ViewingDistance>\n<NumViews>12</NumViews>\n";
        else
            settings = Object("OutputSettings", "OutputSettings", 9, 4,
                              "<size class=\"VxSizeConverter&lt;double&gt;\" storage=\"object\" "
                              "ver=\"-2\" mRdVer=\"-2\" id=\"6\" >\n<width>4</width>\n"
                              "<height>6</height>\n</size>\n<lensType>2</lensType>\n") +
                       "<ViewingDistance>30</ViewingDistance>\n<NumViews>12</NumViews>\n";
    }
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<AmbrelElement ver=\"16843008\" libVer=\"1\" libMinReadVer=\"1\" >\n"
        "<ElementSerializer class=\"ElementSerializer\" storage=\"object\" ver=\"1\" "
        "mRdVer=\"1\" id=\"1\" >\n"
        "<m_element class=\"LenticularImage\" storage=\"ptr\" ver=\"" +
        std::to_string(f.version) +
        "\" mRdVer=\"1\" id=\"2\" >\n"
        "<dimensions class=\"VxCubeConverter&lt;double&gt;\" storage=\"object\" ver=\"-2\" "
        "mRdVer=\"-2\" id=\"3\" >\n<top>0</top>\n<left>0</left>\n<back>" +
        f.back + "</back>\n<right>" + f.right + "</right>\n<bottom>" + f.bottom +
        "</bottom>\n<front>" + f.front +
        "</front>\n</dimensions>\n"
        "<document class=\"VxDocument\" storage=\"base_obj\" ver=\"-2\" mRdVer=\"-2\" id=\"0\" >\n"
        "</document>\n"
        "<element class=\"Element\" storage=\"base_obj\" ver=\"2\" mRdVer=\"2\" id=\"0\" >\n"
        "<m_name>" +
        f.name +
        "</m_name>\n<usedFiles storage=\"container\" size=\"0\" >\n</usedFiles>\n</element>\n";
    // Version 4 files never held a profile; one that does is not read.
    if (f.version >= 4)
        xml += "<docProfile>" + f.profile + "</docProfile>\n";
    xml += settings;
    if (f.version >= 4)
        xml += "<thumbnail class=\"VxSerialization::VxImageFilePtr\" storage=\"object\" "
               "ver=\"-2\" mRdVer=\"-2\" id=\"7\" >\n<frameNumber>0</frameNumber>\n"
               "<imageNumber>0</imageNumber>\n<padding>0</padding>\n"
               "<resolution class=\"VxSizeConverter&lt;double&gt;\" storage=\"object\" "
               "ver=\"-2\" mRdVer=\"-2\" id=\"8\" >\n<width>0</width>\n<height>0</height>\n"
               "</resolution>\n<relativeFileLoc class=\"FileLocation\" storage=\"object\" "
               "ver=\"1\" mRdVer=\"1\" id=\"9\" >\n<name> </name>\n</relativeFileLoc>\n"
               "<saveDelay>0</saveDelay>\n</thumbnail>\n";
    xml += "<selectionOwner class=\"VxSelectionOwner\" storage=\"base_obj\" ver=\"1\" "
           "mRdVer=\"1\" id=\"0\" >\n"
           "<graphicalObject class=\"GraphicalObject\" storage=\"base_obj\" ver=\"1\" "
           "mRdVer=\"1\" id=\"0\" >\n<doc storage=\"ptr_ref\" id=\"2\" />\n"
           "<container storage=\"null\" />\n<name></name>\n<locked>false</locked>\n"
           "<visible>true</visible>\n<alpha>0</alpha>\n"
           "<location class=\"VxMatrix4x4Converter\" storage=\"object\" ver=\"-2\" "
           "mRdVer=\"-2\" id=\"10\" >\n<mdata00>1</mdata00>\n<mdata01>0</mdata01>\n"
           "<mdata02>0</mdata02>\n<mdata03>0</mdata03>\n<mdata10>0</mdata10>\n"
           "<mdata11>1</mdata11>\n<mdata12>0</mdata12>\n<mdata13>0</mdata13>\n"
           "<mdata20>0</mdata20>\n<mdata21>0</mdata21>\n<mdata22>1</mdata22>\n"
           "<mdata23>0</mdata23>\n</location>\n"
           "<containerOfGraphicalObjects class=\"ContainerOfGraphicalObjects\" "
           "storage=\"base_obj\" ver=\"1\" mRdVer=\"1\" id=\"0\" >\n"
           "<containedObjects storage=\"container\" size=\"0\" >\n</containedObjects>\n"
           "</containerOfGraphicalObjects>\n</graphicalObject>\n</selectionOwner>\n"
           "</m_element>\n</ElementSerializer>\n</AmbrelElement>\n";
    return xml;
}

class StoredDocumentTest : public LenticularImageTest
{
protected:
    // What lies under the test's folder outside the scratch folder and outside package.
    std::map<std::string, std::string> Outside(const fs::path& package)
    {
        auto files = Snapshot(m_root);
        const std::string own = package.filename().string();
        for (auto it = files.begin(); it != files.end();) {
            if (it->first.rfind("cache", 0) == 0 || it->first.rfind(own, 0) == 0)
                it = files.erase(it);
            else
                ++it;
        }
        return files;
    }

    // A package at name whose document file is xml.
    fs::path Package(const char* name, const std::string& xml)
    {
        const fs::path package = m_root / name;
        fs::create_directories(package / "Contents");
        WriteBytes(package / "Contents/ElementData.xml", xml);
        return package;
    }

    static LenticularImage* Open(ElementLink& link)
    {
        return dynamic_cast<LenticularImage*>(link.Link(true));
    }
};

// The document text as the older program enciphered it: a mode byte, then blocks of 10240
// bytes, each enciphered by itself with the older key, the text padded with blanks to a
// multiple of 8.
std::string WithOlderCipher(std::string xml)
{
    xml.resize((xml.size() + 7) / 8 * 8, ' ');
    SystemIDs key(16, SystemIDs::kOlderDocumentKey, 0);
    VxBlowFishCryptor cryptor(key.Get(), 16);
    std::string out(1, static_cast<char>(ENCR_MODE_CRYPTOR));
    for (size_t at = 0; at < xml.size(); at += kEncrBlockSize) {
        std::string block = xml.substr(at, kEncrBlockSize);
        cryptor.Reset();
        cryptor.Encode(reinterpret_cast<unsigned char*>(block.data()),
                       static_cast<unsigned long>(block.size()));
        out += block;
    }
    return out;
}

TEST_F(StoredDocumentTest, EveryVersionReadsItsSettings)
{
    for (const bool older : {false, true})
        for (int version = 1; version <= 5; ++version) {
            SCOPED_TRACE(std::to_string(version) + (older ? " older cipher" : " plain"));
            Fixture f;
            f.version = version;
            // Long names take the text past one block of the cipher.
            if (older && version == 5)
                f.name = std::string(12000, 'n');
            const std::string xml = DocumentXml(f);
            const fs::path package =
                Package(((older ? "c" : "v") + std::to_string(version) + ".ldoc").c_str(),
                        older ? WithOlderCipher(xml) : xml);
            if (older) {
                ASSERT_NE(ReadBytes(package / "Contents/ElementData.xml")[0], '<');
            }
            ElementLink link(Loc(package));
            LenticularImage* doc = Open(link);
            ASSERT_NE(doc, nullptr);
            EXPECT_EQ(doc->Element::GetName(), VxCharConverter::StringToTString(f.name));
            EXPECT_EQ(doc->m_dimensions.right, 4);
            EXPECT_EQ(doc->m_dimensions.bottom, 6);
            EXPECT_EQ(doc->m_settings.GetViewingDistance(), 30);
            EXPECT_EQ(doc->m_settings.GetNumViews(), 12);
            if (version == 1)
                EXPECT_EQ(doc->m_settings.GetLens().GetName(), LensType(LensTypeEnum(2)).GetName());
            else
                EXPECT_EQ(doc->m_settings.GetLens().GetName(), L"stored lens");
            EXPECT_EQ(doc->m_profile, nullptr);
            EXPECT_FALSE(doc->GetNeedsSave());
            link.UnLink();
        }
}

TEST_F(StoredDocumentTest, OldVersionsWithoutDistanceOrCountTakeTheirDefaults)
{
    const std::string lens = Object("lensType", "LensType", 1, 5, kLens);
    const std::string output =
        Object("OutputSettings", "OutputSettings", 9, 4,
               "<size class=\"VxSizeConverter&lt;double&gt;\" storage=\"object\" ver=\"-2\" "
               "mRdVer=\"-2\" id=\"6\" >\n<width>4</width>\n<height>6</height>\n</size>\n"
               "<lensType>2</lensType>\n");
    const std::string outputWithoutSize =
        Object("OutputSettings", "OutputSettings", 9, 4, "<lensType>2</lensType>\n");
    struct Case
    {
        int version;
        std::string settings;
        double distance;
        int views;
    } cases[] = {
        {2, lens + "<NumViews>7</NumViews>\n", 50, 7},
        {2, lens + "<ViewingDistance>20</ViewingDistance>\n", 20, 10},
        {1, output + "<ViewingDistance>20</ViewingDistance>\n", 20, 10},
        {1, output, 50, 10},
        // An output record without its size keeps the initial one, like its other keys.
        {1, outputWithoutSize + "<ViewingDistance>20</ViewingDistance>\n<NumViews>7</NumViews>\n",
         20, 7},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        Fixture f;
        f.version = c.version;
        f.settings = c.settings;
        const fs::path package =
            Package(("old" + std::to_string(n++) + ".ldoc").c_str(), DocumentXml(f));
        ElementLink link(Loc(package));
        LenticularImage* doc = Open(link);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->m_settings.GetViewingDistance(), c.distance);
        EXPECT_EQ(doc->m_settings.GetNumViews(), c.views);
        link.UnLink();
    }
}

TEST_F(StoredDocumentTest, NewerVersionIsRefused)
{
    Fixture f;
    f.version = 6;
    const fs::path package = Package("newer.ldoc", [&] {
        std::string xml = DocumentXml(f);
        // A newer program marks the oldest version that can read it.
        const std::string from = "ver=\"6\" mRdVer=\"1\"";
        xml.replace(xml.find(from), from.size(), "ver=\"6\" mRdVer=\"6\"");
        return xml;
    }());
    ElementLink link(Loc(package));
    try {
        link.Link(true);
        ADD_FAILURE() << "opened";
    } catch (VxException& e) {
        EXPECT_EQ(e.GetMessageId(), LOAD_VERSION_ERR);
    }
}

TEST_F(StoredDocumentTest, ImpossibleGeometryIsRefusedAndOneViewIsFine)
{
    auto with = [](auto change) {
        Fixture f;
        change(f);
        return f;
    };
    auto lenticular = [](const char* distance, const char* views) {
        return Object("lenticularSettings", "LenticularSettings", 1, 4,
                      Object("lensType", "LensType", 1, 5, kLens) + "<ViewingDistance>" + distance +
                          "</ViewingDistance>\n<NumViews>" + views + "</NumViews>\n");
    };
    struct Case
    {
        const char* what;
        Fixture fixture;
        bool opens;
    } cases[] = {
        // Text that is no finite number is not taken: the value stays as it was.
        {"nan width", with([](Fixture& f) { f.right = "nan"; }), true},
        {"infinite height", with([](Fixture& f) { f.bottom = "inf"; }), true},
        {"nan distance", with([&](Fixture& f) { f.settings = lenticular("nan", "12"); }), true},
        {"overflowing depth", with([](Fixture& f) {
             f.back = "-1.7e308";
             f.front = "1.7e308";
         }),
         false},
        {"negative width", with([](Fixture& f) { f.right = "-4"; }), false},
        {"negative depth", with([](Fixture& f) { f.back = "3"; }), false},
        {"no view", with([&](Fixture& f) { f.settings = lenticular("30", "0"); }), false},
        // No lens table or settings dialog goes past a thousand views.
        {"a thousand views", with([&](Fixture& f) { f.settings = lenticular("30", "1000"); }),
         true},
        {"a million views", with([&](Fixture& f) { f.settings = lenticular("30", "1000000"); }),
         false},
        {"the most an int holds",
         with([&](Fixture& f) { f.settings = lenticular("30", "2147483647"); }), false},
        {"zero distance", with([&](Fixture& f) { f.settings = lenticular("0", "12"); }), false},
        {"one view", with([&](Fixture& f) { f.settings = lenticular("30", "1"); }), true},
        {"flat canvas", with([](Fixture& f) { f.right = "0"; }), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path package =
            Package(("g" + std::to_string(n++) + ".ldoc").c_str(), DocumentXml(c.fixture));
        const auto outside = Outside(package);
        ElementLink link(Loc(package));
        if (c.opens) {
            LenticularImage* doc = Open(link);
            ASSERT_NE(doc, nullptr);
            const VxCube<double>& d = doc->m_dimensions;
            for (double v : {d.left, d.top, d.back, d.right, d.bottom, d.front})
                EXPECT_TRUE(std::isfinite(v));
            EXPECT_TRUE(std::isfinite(doc->m_settings.GetViewingDistance()));
            EXPECT_GT(doc->m_settings.GetViewingDistance(), 0);
            EXPECT_GE(doc->m_settings.GetNumViews(), 1);
            link.UnLink();
            continue;
        }
        try {
            link.Link(true);
            ADD_FAILURE() << "opened";
        } catch (VxException& e) {
            EXPECT_EQ(e.GetMessageId(), LOAD_ELEMENT_ERR);
        }
        EXPECT_EQ(Outside(package), outside);
    }
}

TEST_F(StoredDocumentTest, RefusedDistanceOrCountIsNamedInTheMessage)
{
    auto lenticular = [](const char* distance, const char* views) {
        return Object("lenticularSettings", "LenticularSettings", 1, 4,
                      Object("lensType", "LensType", 1, 5, kLens) + "<ViewingDistance>" + distance +
                          "</ViewingDistance>\n<NumViews>" + views + "</NumViews>\n");
    };
    struct Case
    {
        const char* distance;
        const char* views;
        const wchar_t* key;
    } cases[] = {
        {"0", "12", L"ViewingDistance"},
        {"-2.5", "12", L"ViewingDistance"},
        {"30", "0", L"NumViews"},
        {"30", "5000", L"NumViews"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.distance) + " " + c.views);
        Fixture f;
        f.settings = lenticular(c.distance, c.views);
        ElementLink link(
            Loc(Package(("k" + std::to_string(n++) + ".ldoc").c_str(), DocumentXml(f))));
        try {
            link.Link(true);
            ADD_FAILURE() << "opened";
        } catch (VxException& e) {
            EXPECT_EQ(e.GetMessageId(), LOAD_ELEMENT_ERR);
            // The message tells its cause as "#EXT".
            EXPECT_EQ(e.GetParams().Parse(L"#EXT"), c.key);
        }
    }
}

TEST_F(StoredDocumentTest, HostileNamesStayInsideThePackage)
{
    struct Case
    {
        const char* what;
        Fixture fixture;
    } cases[] = {
        {"profile up",
         [] {
             Fixture f;
             f.profile = "../x";
             return f;
         }()},
        {"profile path",
         [] {
             Fixture f;
             f.profile = "a/b";
             return f;
         }()},
        {"name up",
         [] {
             Fixture f;
             f.name = "../x";
             return f;
         }()},
    };
    WriteBytes(m_root / "x", "not a profile");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path package =
            Package(("h" + std::to_string(n++) + ".ldoc").c_str(), DocumentXml(c.fixture));
        ElementLink link(Loc(package));
        LenticularImage* doc = Open(link);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->m_profile, nullptr);
        const auto outside = Outside(package);
        ElementManager::GetInstance()->SaveElement(*doc, false);
        EXPECT_EQ(Outside(package), outside);
        link.UnLink();
    }
}

TEST_F(StoredDocumentTest, WrittenKeysInOrderAndARoundTrip)
{
    const fs::path package = m_root / "round.ldoc";
    tstring name;
    {
        FileLocation location = Loc(package);
        auto* doc = new LenticularImage();
        ElementLink link(doc, &location);
        doc->SetDimensions(8.5, 11, 1.25);
        doc->m_settings.Set(LensType(LensTypeEnum(3)), 22.5, 7);
        auto* layer = new VxLayer();
        layer->SetDocument(doc);
        doc->InsertGraphicalObject(layer, nullptr);
        layer->SetName(L"front layer");
        name = doc->Element::GetName();
        ElementManager::GetInstance()->SaveElement(*doc, false);
        EXPECT_FALSE(doc->GetNeedsSave());

        const std::string xml = PlainXml(*doc, m_root / "plain.xml");
        const std::string element = xml.substr(xml.find("<m_element"));
        size_t at = 0;
        for (const char* key : {"<dimensions", "<document", "<element", "<docProfile",
                                "<lenticularSettings", "<thumbnail", "<selectionOwner"}) {
            const size_t found = element.find(key, at);
            ASSERT_NE(found, std::string::npos) << key;
            at = found;
        }
        for (const char* legacy : {"<OutputSettings", "<ViewingDistance>30", "NumViews>12"})
            EXPECT_EQ(element.find(legacy), std::string::npos) << legacy;
    }
    ElementLink link(Loc(package));
    auto* doc = dynamic_cast<LenticularImage*>(link.Link(true));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_dimensions.right, 8.5);
    EXPECT_EQ(doc->m_dimensions.bottom, 11);
    EXPECT_EQ(doc->m_dimensions.back, -0.625);
    EXPECT_EQ(doc->m_dimensions.front, 0.625);
    EXPECT_EQ(doc->m_settings.GetLens().GetName(), LensType(LensTypeEnum(3)).GetName());
    EXPECT_EQ(doc->m_settings.GetViewingDistance(), 22.5);
    EXPECT_EQ(doc->m_settings.GetNumViews(), 7);
    EXPECT_EQ(doc->Element::GetName(), name);
    ASSERT_EQ(doc->GetNumberOfGraphicalObjects(), 1);
    auto* layer = dynamic_cast<VxLayer*>(doc->GetGraphicalObject(0));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetName(), L"front layer");
    EXPECT_EQ(layer->GetDocument(), static_cast<VxDocument*>(doc));
    EXPECT_EQ(doc->GetElements().size(), 1u);
    EXPECT_FALSE(doc->GetNeedsSave());
}

} // namespace

namespace {

// Stands in for the 2D-to-3D object: a node of the picture's size that remembers what it
// was given.
class DepthStandIn : public doctest::Node
{
public:
    DepthStandIn() : Node(Cube(0, 0, 0, 4, 2, 0)) {}
    tstring GetBaseName() const override { return L"Depth"; }
    void PostTracking() override { ++postTracked; }

    std::vector<VxImage*> images;
    std::vector<VxRect<long>> rects;
    VxSize<double> resolution;
    tstring name;
    int postTracked = 0;
};

void ExpectPointNear(const VxPoint3d<double>& p, double x, double y)
{
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
}

class AddLayerTest : public LenticularImageTest
{
protected:
    void SetUp() override
    {
        LenticularImageTest::SetUp();
        m_doc = new LenticularImage();
        m_doc->AddRef();
        m_doc->SetDimensions(10, 8, 2);
        m_failSetUp = false;
        LenticularImage::InstallDepthLayerFactory(
            {[] { return new DepthStandIn(); },
             [this](GraphicalObject* object, const std::vector<VxImage*>& images,
                    const std::vector<VxRect<long>>& rects, const VxSize<double>& resolution,
                    const tstring& name) {
                 if (m_failSetUp)
                     throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR);
                 auto* standIn = dynamic_cast<DepthStandIn*>(object);
                 standIn->images = images;
                 standIn->rects = rects;
                 standIn->resolution = resolution;
                 standIn->name = name;
             }});
    }
    void TearDown() override
    {
        LenticularImage::InstallDepthLayerFactory({});
        m_doc->Release();
        LenticularImageTest::TearDown();
    }

    LenticularImage* m_doc = nullptr;
    bool m_failSetUp = false;
    VxImage m_picture{VxSize<long>(4, 2), ImageModel(ImageModel::kGray, ImageModel::kNoAlpha), 0};
};

TEST_F(AddLayerTest, DepthLayerIsMadeThroughTheInstalledFactoryAsOneUndoableGroup)
{
    VxLayer* back = m_doc->AddTimeLineLayer(0);
    const std::vector<VxImage*> images{&m_picture};
    const std::vector<VxRect<long>> rects{VxRect<long>(0, 0, 4, 2)};
    GraphicalObject* object =
        m_doc->Add2DTo3DLayer(images, rects, VxSize<double>(300, 150), L"portrait");
    auto* standIn = dynamic_cast<DepthStandIn*>(object);
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(standIn->images, images);
    EXPECT_EQ(standIn->name, L"portrait");
    EXPECT_EQ(standIn->resolution.width, 300);
    EXPECT_EQ(standIn->rects.size(), 1u);
    EXPECT_EQ(standIn->postTracked, 1);
    EXPECT_FALSE(standIn->GetName().empty());
    EXPECT_EQ(standIn->GetDocument(), static_cast<VxDocument*>(m_doc));

    ASSERT_EQ(m_doc->GetNumberOfGraphicalObjects(), 2);
    auto* layer = dynamic_cast<VxLayer*>(m_doc->GetGraphicalObject(0));
    EXPECT_EQ(m_doc->GetGraphicalObject(1), back);
    ASSERT_NE(layer, nullptr);
    auto* segment = dynamic_cast<VxSegment*>(layer->GetSegmentCollection()->GetGraphicalObject(0));
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->GetObject(), object);
    EXPECT_EQ(segment->GetStartFrame(), 0);
    EXPECT_EQ(segment->GetEndFrame(), 10);
    ExpectPointNear(layer->GetRelativeBoundingCube(-1).GetCenterPoint(), 5, 4);
    ASSERT_EQ(m_doc->GetNumSelectedObjects(), 1);
    EXPECT_EQ(m_doc->GetSelection()->GetGraphicalObject(0), layer);

    m_doc->Undo();
    EXPECT_EQ(m_doc->GetNumberOfGraphicalObjects(), 1);
    EXPECT_EQ(m_doc->GetNumSelectedObjects(), 0);
}

TEST_F(AddLayerTest, FailedSetUpTakesBackWhatTheGroupAdded)
{
    m_failSetUp = true;
    const std::vector<VxImage*> images{&m_picture};
    try {
        m_doc->Add2DTo3DLayer(images, {VxRect<long>(0, 0, 4, 2)}, VxSize<double>(72, 72), L"x");
        ADD_FAILURE() << "added";
    } catch (VxException& e) {
        EXPECT_EQ(e.GetMessageId(), NOT_IMAGE_FILE_ERR);
    }
    EXPECT_EQ(m_doc->GetNumberOfGraphicalObjects(), 0);
    EXPECT_FALSE(m_doc->CanUndo());
    EXPECT_EQ(m_doc->GetActionStack().GetOpenMarkCount(), 0);

    // Without an installed factory nothing starts.
    LenticularImage::InstallDepthLayerFactory({});
    m_failSetUp = false;
    EXPECT_THROW(m_doc->Add2DTo3DLayer(images, {}, VxSize<double>(72, 72), L"x"), VxException);
    EXPECT_EQ(m_doc->GetNumberOfGraphicalObjects(), 0);
    EXPECT_FALSE(m_doc->CanUndo());
}

TEST_F(AddLayerTest, CentringOnAGivenPointMovesByTheCanvasCentreMinusThatPoint)
{
    VxLayer* layer = m_doc->AddTimeLineLayer(-1);
    AddSegment(layer, 0, 9, Cube(0, 0, 0, 100, 100, 0));
    VxPoint3d<double> p(1, 2, 0.5);
    m_doc->CenterLayerOnCanvas(layer, &p);
    const VxMatrix4x4 m = layer->GraphicalObject::GetLocationMatrix(-1);
    EXPECT_NEAR(m.Get(0, 3), 4, 1e-12);
    EXPECT_NEAR(m.Get(1, 3), 2, 1e-12);
    EXPECT_NEAR(m.Get(2, 3), -0.5, 1e-12);
}

} // namespace
