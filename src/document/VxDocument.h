#pragma once

// What scene objects hold as their document: the observable that is told about their
// changes. It stores nothing of its own.

#include "foundation/Observer.h"
#include "serialization/SerializationStream.h"

class VxDocument : public Observable, public virtual VxSerialization::Serializable
{
public:
    VxDocument();
    ~VxDocument() override;

    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;
};
