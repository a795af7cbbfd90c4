// The timeline's row drag payload: taken back only from this process's own list, and only for
// a top-level layer of the shown document.

#include "AppTestSupport.h"
#include "TimelineFixture.h"

#include "app/TimelineDrag.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <memory>
#include <unistd.h>

using namespace apptest;
using namespace timelinetest;

namespace {

std::unique_ptr<QMimeData> Forged(qint64 pid, qint32 id, bool padded = false)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << pid << id;
    if (padded)
        out << qint32(0);
    auto data = std::make_unique<QMimeData>();
    data->setData(TimelineDrag::kMimeType, bytes);
    return data;
}

class TimelineDragTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        m_doc = NewDocument(m_link);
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
    VxLayer* sub = AddSubLayer(picture, L"sub");
    VxLayer* elsewhere = AddLayer(*m_other, L"elsewhere");

    std::unique_ptr<QMimeData> own(TimelineDrag::MakeMimeData(layer));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(TimelineDrag::ResolveDrop(own.get(), true, m_doc), layer);

    const qint64 pid = getpid();
    const int32_t id = layer->GetGraphicalObjectID();
    QMimeData plain;
    plain.setText("layer");
    struct Case
    {
        const char* what;
        const QMimeData* data;
        bool fromThisList;
        const LenticularImage* document;
    };
    std::unique_ptr<QMimeData> foreign = Forged(pid + 1, id);
    std::unique_ptr<QMimeData> padded = Forged(pid, id, true);
    std::unique_ptr<QMimeData> stale = Forged(pid, 0x7FFFFFF0);
    std::unique_ptr<QMimeData> subLayer = Forged(pid, sub->GetGraphicalObjectID());
    std::unique_ptr<QMimeData> notLayer = Forged(pid, picture->GetGraphicalObjectID());
    std::unique_ptr<QMimeData> otherDoc = Forged(pid, elsewhere->GetGraphicalObjectID());
    auto truncated = std::make_unique<QMimeData>();
    truncated->setData(TimelineDrag::kMimeType, QByteArray("\x01\x02\x03\x04", 4));
    const Case cases[] = {
        {"another list", own.get(), false, m_doc},
        {"another process", foreign.get(), true, m_doc},
        {"a raw 4-byte payload", truncated.get(), true, m_doc},
        {"trailing bytes", padded.get(), true, m_doc},
        {"no such object", stale.get(), true, m_doc},
        {"a sub-layer", subLayer.get(), true, m_doc},
        {"not a layer", notLayer.get(), true, m_doc},
        {"another document's layer", otherDoc.get(), true, m_doc},
        {"no document shown", own.get(), true, nullptr},
        {"another kind of drag", &plain, true, m_doc},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimelineDrag::ResolveDrop(c.data, c.fromThisList, c.document), nullptr) << c.what;
}

} // namespace
