#pragma once

// The print record that the oldest documents kept instead of lenticular settings. It is only
// ever read, to recover the document's lens; the rest of it is dropped by the reader.

#include "document/LensType.h"
#include "foundation/VxGeometry.h"
#include "image/ImageModel.h"

#include <cstdint>

class OutputSettings : public VxSerialization::Serializable
{
public:
    OutputSettings();
    ~OutputSettings() override;

    // Records before version 10 named their lens by a number of the built-in table, whose
    // numbering changed twice; those numbers are mapped to today's lenses here.
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

    // The built-in lens that a lens number stored by a record of this version stands for.
    static LensTypeEnum LensForStoredNumber(int version, int number);

    VxSize<double> m_size{-1, -1};
    double m_dpi = -1;
    double m_lpi = -1;
    LensType m_lensType;
    ImageModel m_model;
    double m_bleed = -1;
    bool m_rotation = false;
    bool m_rotateClockwise = false;
    int32_t m_printerType = -1;
};
