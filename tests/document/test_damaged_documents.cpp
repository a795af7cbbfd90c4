// Documents saved by the program whose XML was then damaged: each either opens whole, with a
// tree every walk up or down can finish, or is refused.

#include "PackageTestSupport.h"
#include "TimelineTestSupport.h"

#include "document/LenticularImage.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"
#include "foundation/VxMessageIds.h"

#include <regex>

namespace {

using namespace packagetest;

class DamagedDocumentTest : public PackageTest
{
protected:
    // A document of one layer whose one segment shows a node over views 0 to 9, as the
    // program writes it, in the clear.
    std::string SavedXml()
    {
        LenticularImage* doc = NewDocument(L"layer");
        FileLocation location = Loc(m_root / "saved.ldoc");
        ElementLink link(doc, &location);
        doctest::AddSegment(dynamic_cast<VxLayer*>(doc->GetGraphicalObject(0)), 0, 9);
        fs::create_directories(m_root / "plain");
        const fs::path file = m_root / "plain/ElementData.xml";
        ElementSerializer serializer(doc, false);
        OSType type = 0;
        serializer.SaveSelf(Loc(file), L"AmbrelElement", "ElementSerializer", &type, nullptr,
                            nullptr);
        return ReadBytes(file);
    }

    // The id of the first element of that class.
    static std::string IdOf(const std::string& xml, const std::string& cls)
    {
        std::smatch match;
        const std::regex pattern("class=\"" + cls + "\" storage=\"ptr\" ver=\"[0-9]+\" "
                                 "mRdVer=\"[0-9]+\" id=\"([0-9a-f]+)\"");
        EXPECT_TRUE(std::regex_search(xml, match, pattern)) << cls;
        return match.size() > 1 ? match[1].str() : std::string();
    }

    // The element that starts with open, up to its first closing tag named close.
    static std::pair<size_t, size_t> Element(const std::string& xml, const std::string& open,
                                             const std::string& close, size_t from = 0)
    {
        const size_t begin = xml.find(open, from);
        EXPECT_NE(begin, std::string::npos) << open;
        const size_t end = xml.find(close, begin);
        EXPECT_NE(end, std::string::npos) << close;
        return {begin, end + close.size()};
    }

    fs::path Package(const std::string& name, const std::string& xml)
    {
        const fs::path package = m_root / name;
        fs::create_directories(package / "Contents");
        WriteBytes(package / "Contents/ElementData.xml", xml);
        return package;
    }

    // The message id of the refusal, 0 when the document opened.
    static int RefusalOf(const fs::path& package)
    {
        ElementLink link(Loc(package));
        try {
            link.Link(true);
        } catch (const VxException& e) {
            return e.GetMessageId();
        }
        link.UnLink();
        return 0;
    }
};

TEST_F(DamagedDocumentTest, SegmentShowingAnObjectAroundItIsRefused)
{
    const std::string xml = SavedXml();
    EXPECT_EQ(RefusalOf(Package("as-saved.ldoc", xml)), 0);
    const auto [nodeBegin, nodeEnd] = Element(xml, "<object class=\"DocTestNode\"", "</object>");
    for (const char* cls : {"VxSegment", "VxSegmentCollection", "VxLayer", "LenticularImage"}) {
        SCOPED_TRACE(cls);
        std::string damaged = xml;
        damaged.replace(nodeBegin, nodeEnd - nodeBegin,
                        "<object storage=\"ptr_ref\" id=\"" + IdOf(xml, cls) + "\" />");
        EXPECT_EQ(RefusalOf(Package(std::string(cls) + ".ldoc", damaged)), LOAD_ELEMENT_ERR);
    }
}

TEST_F(DamagedDocumentTest, ContainerLinksThatLoopAreTakenFromWhatHoldsEachObject)
{
    // The layer names its segment collection as its container, and the collection, read
    // inside that field, names the layer: two objects each containing the other.
    std::string xml = SavedXml();
    const std::string collection = IdOf(xml, "VxSegmentCollection");
    const size_t layerAt = xml.find("class=\"VxLayer\"");
    const auto [colBegin, colEnd] = Element(xml, "<segCol ", "</segCol>", layerAt);
    std::string moved = xml.substr(colBegin, colEnd - colBegin);
    moved.replace(0, 7, "<container ");
    moved.replace(moved.size() - 9, 9, "</container>");
    xml.replace(colBegin, colEnd - colBegin,
                "<segCol storage=\"ptr_ref\" id=\"" + collection + "\" />");
    const auto [conBegin, conEnd] = Element(xml, "<container ", "/>", layerAt);
    xml.replace(conBegin, conEnd - conBegin, moved);

    ElementLink link(Loc(Package("loop.ldoc", xml)));
    auto* doc = dynamic_cast<LenticularImage*>(link.Link(true));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->GetNumberOfGraphicalObjects(), 1);
    auto* read = dynamic_cast<VxLayer*>(doc->GetGraphicalObject(0));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetContainer(), doc);
    VxSegmentCollection* segments = read->GetSegmentCollection();
    ASSERT_NE(segments, nullptr);
    EXPECT_EQ(segments->GetContainer(), read);
    ASSERT_EQ(segments->GetNumberOfSegments(), 1);
    VxSegment* segment = segments->GetSegment(0);
    EXPECT_EQ(segment->GetContainer(), segments);
    EXPECT_EQ(segment->GetObject()->GetContainer(), segment);
    // The shown object is found, and its document from it.
    EXPECT_EQ(read->GetActualObject(3), segment->GetObject());
    link.UnLink();
}

} // namespace
