#include "app/TimelineDrag.h"

#include "document/LenticularImage.h"
#include "document/VxLayer.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <unistd.h>

namespace TimelineDrag {

QMimeData* MakeMimeData(const VxLayer* layer)
{
    const int32_t id = layer ? layer->GetGraphicalObjectID() : -1;
    if (id < 0)
        return nullptr;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << static_cast<qint64>(getpid()) << static_cast<qint32>(id);
    auto* data = new QMimeData();
    data->setData(QString::fromLatin1(kMimeType), bytes);
    return data;
}

VxLayer* ResolveDrop(const QMimeData* data, bool fromThisList, const LenticularImage* document)
{
    if (!data || !fromThisList || !document || !data->hasFormat(QString::fromLatin1(kMimeType)))
        return nullptr;
    const QByteArray bytes = data->data(QString::fromLatin1(kMimeType));
    QDataStream in(bytes);
    qint64 pid = 0;
    qint32 id = -1;
    in >> pid >> id;
    // A short or padded payload is not one this program made.
    if (in.status() != QDataStream::Ok || !in.atEnd() || pid != static_cast<qint64>(getpid()))
        return nullptr;
    auto* layer = dynamic_cast<VxLayer*>(GraphicalObject::GetGraphicalObjectByID(id));
    if (!layer || layer->GetContainer() != static_cast<const GraphicalObject*>(document))
        return nullptr;
    return layer;
}

} // namespace TimelineDrag
