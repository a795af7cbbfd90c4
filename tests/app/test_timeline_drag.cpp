// The timeline's row drag payload: taken back only from this process's own list, and only for
// a top-level layer of the shown document.

#include "AppTestSupport.h"
#include "TimelineFixture.h"

#include "app/TimelineDrag.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

#include <unistd.h>

using namespace apptest;
using namespace timelinetest;

namespace {

// Written the way a stream of the toolkit writes them, so the payload's layout is checked too.
TimelineDrag::Payload Forged(qint64 pid, qint32 id, bool padded = false)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The types fix the layout: eight bytes of process id, then four of object id, twelve in all.
    // Padding makes it sixteen.
    out << pid << id;
    if (padded)
        out << qint32(0);
    return TimelineDrag::Payload(bytes.begin(), bytes.end());
}

class TimelineDragTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        m_doc = NewDocument(m_link);
        // A second document, so that a layer can exist without belonging to the one shown.
        m_other = NewDocument(m_otherLink);
    }
    void TearDown() override
    {
        m_link.UnLink();
        m_otherLink.UnLink();
        AppTest::TearDown();
    }
    TElementLink<LenticularImage> m_link, m_otherLink;
    LenticularImage* m_doc = nullptr;
    LenticularImage* m_other = nullptr;
};

TEST_F(TimelineDragTest, OwnRowsComeBackForgedOrForeignOnesAreRefused)
{
    VxLayer* layer = AddLayer(*m_doc, L"layer");
    auto* picture = new DepthPicture();
    AddSegment(layer, 0, 0, picture);
    // A layer too, but inside the picture of another layer rather than at the document's top
    // level.
    VxLayer* sub = AddSubLayer(picture, L"sub");
    VxLayer* elsewhere = AddLayer(*m_other, L"elsewhere");

    const TimelineDrag::Payload own = TimelineDrag::MakePayload(layer);
    ASSERT_FALSE(own.empty());
    // The accepted case comes first; each refusal below departs from it in one respect, so a null
    // result there can be put down to that.
    EXPECT_EQ(TimelineDrag::ResolveDrop(&own, true, m_doc), layer);

    // Widened to 64 bits because the stream writes as many bytes as the type has.
    const qint64 pid = getpid();
    const int32_t id = layer->GetGraphicalObjectID();
    // Compares byte for byte, which proves that Forged builds what MakePayload does; without it
    // the forged cases could be refused for a wrong layout alone.
    EXPECT_EQ(own, Forged(pid, id));
    struct Case
    {
        const char* what;
        // Null stands for a drag that carries no row payload.
        const TimelineDrag::Payload* data;
        bool fromThisList;
        const LenticularImage* document;
    };
    const TimelineDrag::Payload foreign = Forged(pid + 1, id);
    const TimelineDrag::Payload padded = Forged(pid, id, true);
    const TimelineDrag::Payload stale = Forged(pid, 0x7FFFFFF0);
    // This id and the next two belong to living objects, so finding an object is not enough for a
    // drop to be accepted.
    const TimelineDrag::Payload subLayer = Forged(pid, sub->GetGraphicalObjectID());
    const TimelineDrag::Payload notLayer = Forged(pid, picture->GetGraphicalObjectID());
    const TimelineDrag::Payload otherDoc = Forged(pid, elsewhere->GetGraphicalObjectID());
    const TimelineDrag::Payload truncated = {0x01, 0x02, 0x03, 0x04};
    const Case cases[] = {
        {"another list", &own, false, m_doc},
        {"another process", &foreign, true, m_doc},
        {"a raw 4-byte payload", &truncated, true, m_doc},
        {"trailing bytes", &padded, true, m_doc},
        {"no such object", &stale, true, m_doc},
        {"a sub-layer", &subLayer, true, m_doc},
        {"not a layer", &notLayer, true, m_doc},
        {"another document's layer", &otherDoc, true, m_doc},
        {"no document shown", &own, true, nullptr},
        {"another kind of drag", nullptr, true, m_doc},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimelineDrag::ResolveDrop(c.data, c.fromThisList, c.document), nullptr) << c.what;
}

} // namespace
