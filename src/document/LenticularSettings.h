#pragma once

// How a document's views are made: its lens, viewing distance and number of views, and the
// camera geometry they give. Also the length units of the dialogs and the standard page sizes.
// Every length here is in inches.

#include "document/LensType.h"
#include "foundation/VxGeometry.h"
#include "foundation/VxUnits.h"
#include "foundation/tstring.h"

#include <cstdint>
#include <vector>

class LenticularSettings : public VxSerialization::Serializable
{
public:
    LenticularSettings();
    LenticularSettings(const LensType& lens, double viewingDistance, int numViews);
    ~LenticularSettings() override;

    void Set(const LensType& lens, double viewingDistance, int numViews);

    // Horizontal camera shift of a view; 0 for v < 0. The first and last views are shifted
    // by +-D tan 5 degrees whatever the lens.
    double GetCameraMovementForView(int view) const;
    double TotalParallaxToTotalDepth(double totalParallax) const;
    double DepthToDisparity(double depth) const;

    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

    const LensType& GetLens() const { return m_lensType; }
    double GetViewingDistance() const { return m_viewingDistance; }
    int GetNumViews() const { return m_numViews; }

    LensType m_lensType;
    double m_viewingDistance = 50;
    int32_t m_numViews = 10;

private:
    double CameraBase() const;
};

// The unit's name; empty for an unknown unit.
tstring Units2TString(UnitTypes unit);

class VxStandardPageSize
{
public:
    // A negative name id means the literal name is shown.
    VxStandardPageSize(const tstring& name, int nameId, const VxSize<double>& size);

    tstring GetStandardName() const;
    const VxSize<double>& GetSize() const { return m_size; }

    // The index of the first page size within ms_accuracy in both width and height; the
    // number of page sizes when none matches. Portrait only: a landscape size matches none.
    static int GetStandardPageSizeIndex(const VxSize<double>& size);
    static const std::vector<const VxStandardPageSize*>& GetStandardPageSizes();

    static const VxStandardPageSize A3;
    static const VxStandardPageSize A4;
    static const VxStandardPageSize Letter;
    static const VxStandardPageSize Legal;
    static constexpr double ms_accuracy = 0.01;

private:
    tstring m_name;
    int32_t m_nameId;
    VxSize<double> m_size;
};
