#pragma once

// What scene objects hold as their document: the observable that is told about their
// changes. It stores nothing of its own.

#include "foundation/Observer.h"
#include "serialization/SerializationStream.h"

#include <cstdint>

class VxDocument : public Observable, public virtual VxSerialization::Serializable
{
public:
    VxDocument();
    ~VxDocument() override;

    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

    // The number of views the timeline spreads over; segment moves and key-point drags stay
    // inside [0, N - 1]. At least 1.
    virtual int32_t GetNumberOfViews() const { return m_numberOfViews; }
    virtual void SetNumberOfViews(int32_t views) { m_numberOfViews = views < 1 ? 1 : views; }

private:
    int32_t m_numberOfViews = 1;
};
