#pragma once

// The undoable change of a document's settings as a whole: lens, canvas, viewing distance,
// number of views and colour profile. The layers follow: their segments are spread over the
// new number of views and they are scaled with the canvas or kept at their size and
// recentred.

#include "document/Action.h"
#include "document/LensType.h"
#include "foundation/VxGeometry.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

class GraphicalObject;
class LenticularImage;
class VxColorProfile;

class LenticularImageSettingsAction : public Action
{
public:
    // Reads the old values from the document; changes nothing.
    LenticularImageSettingsAction(LenticularImage* document, const LensType& lens,
                                  const VxCube<double>& cube, double viewingDistance, int numViews,
                                  bool scaleObjects, boost::shared_ptr<VxColorProfile> profile);
    ~LenticularImageSettingsAction() override;

    void Do() override;
    void Undo() override;

    // Maps the children of object from one canvas onto the other, then regenerates the
    // object's cube selection when it owns one.
    void UpdateScaleAndSelection(GraphicalObject* object, const VxCube<double>& from,
                                 const VxCube<double>& to);

private:
    void Apply(const LensType& lens, const VxCube<double>& cube, double viewingDistance,
               int32_t numViews, const boost::shared_ptr<VxColorProfile>& profile,
               const VxCube<double>& from);

    LenticularImage* m_document;
    LensType m_oldLens;
    LensType m_newLens;
    VxCube<double> m_oldCube;
    VxCube<double> m_newCube;
    double m_oldViewingDistance;
    double m_newViewingDistance;
    int32_t m_oldNumViews;
    int32_t m_newNumViews;
    bool m_scaleObjects;
    boost::shared_ptr<VxColorProfile> m_oldProfile;
    boost::shared_ptr<VxColorProfile> m_newProfile;
};
