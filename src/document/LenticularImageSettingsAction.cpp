/*
 * Swaps a document between two complete sets of settings, the one read at construction and the one
 * passed in. Doing and undoing share a single path that writes the settings into the document,
 * spreads each layer's segments over the new view count, refits the objects to the canvas and then
 * notifies observers. Refitting works from ratios and offsets between two canvases, so each run
 * relies on the objects still being laid out for the canvas it is told it comes from.
 */
#include "document/LenticularImageSettingsAction.h"

#include "document/LenticularImage.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"
#include "document/VxSelection.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxColorProfile.h"

namespace {

// A canvas without extent on an axis gives no ratio there; that axis keeps its scale.
double Ratio(double to, double from)
{
    // Widening a canvas from 10 to 20 gives 2 and undoing it gives 0.5.
    return from == 0 ? 1.0 : to / from;
}

} // namespace

// The old values are captured here, so the action must be built before anything in the document
// changes. Holding both profiles by shared pointer keeps the replaced one alive for as long as the
// action can bring it back.
LenticularImageSettingsAction::LenticularImageSettingsAction(
    LenticularImage* document, const LensType& lens, const VxCube<double>& cube,
    double viewingDistance, int numViews, bool scaleObjects,
    boost::shared_ptr<VxColorProfile> profile)
    : Action(loadLocalizedString(UNDO_CHANGE_SETTINGS), loadLocalizedString(REDO_CHANGE_SETTINGS)),
      m_document(document),
      m_oldLens(document->m_settings.GetLens()),
      m_newLens(lens),
      m_oldCube(document->m_dimensions),
      m_newCube(cube),
      m_oldViewingDistance(document->m_settings.GetViewingDistance()),
      m_newViewingDistance(viewingDistance),
      m_oldNumViews(document->m_settings.GetNumViews()),
      m_newNumViews(numViews),
      m_scaleObjects(scaleObjects),
      m_oldProfile(document->m_profile),
      m_newProfile(std::move(profile))
{}

LenticularImageSettingsAction::~LenticularImageSettingsAction() = default;

void LenticularImageSettingsAction::Do()
{
    Apply(m_newLens, m_newCube, m_newViewingDistance, m_newNumViews, m_newProfile, m_oldCube);
}

void LenticularImageSettingsAction::Undo()
{
    // The canvas to come from is now the new one, which inverts the ratios and offsets used by Do.
    Apply(m_oldLens, m_oldCube, m_oldViewingDistance, m_oldNumViews, m_oldProfile, m_newCube);
}

void LenticularImageSettingsAction::Apply(const LensType& lens, const VxCube<double>& cube,
                                          double viewingDistance, int32_t numViews,
                                          const boost::shared_ptr<VxColorProfile>& profile,
                                          const VxCube<double>& from)
{
    LenticularImage* doc = m_document;
    doc->m_settings.m_lensType = lens;
    // Only the extents of the cube are handed on, not its position.
    doc->SetDimensions(cube.right - cube.left, cube.bottom - cube.top, cube.front - cube.back);
    doc->m_settings.m_viewingDistance = viewingDistance;
    doc->m_settings.m_numViews = numViews;
    doc->m_profile = profile;
    for (int i = 0; i < doc->GetNumberOfGraphicalObjects(); ++i)
        if (auto* layer = dynamic_cast<VxLayer*>(doc->GetGraphicalObject(i)))
            layer->RearrangeSegmentsToRange(numViews);
    // The canvas already has its new size here, so the size being left must come in as a
    // parameter.
    UpdateScaleAndSelection(doc, from, cube);
    doc->PostTracking();
    UpdateHint hint(nullptr, static_cast<GraphicalObject*>(doc), nullptr,
                    UpdateHint::kLenticularSettingsSubType, UpdateHint::kChanged);
    // Observers are told last, when settings, segments, matrices and selections all agree.
    doc->UpdateAllObservers(&hint);
}

void LenticularImageSettingsAction::UpdateScaleAndSelection(GraphicalObject* object,
                                                            const VxCube<double>& from,
                                                            const VxCube<double>& to)
{
    const double w = from.right - from.left, h = from.bottom - from.top, d = from.front - from.back;
    const double w2 = to.right - to.left, h2 = to.bottom - to.top, d2 = to.front - to.back;
    for (int i = object->GetNumberOfGraphicalObjects() - 1; i >= 0; --i) {
        GraphicalObject* child = object->GetGraphicalObject(i);
        if (!child)
            continue;
        // A layer's own matrix, not the one its effects make of it at some view: the effects
        // are applied on top of it again when it is drawn.
        VxMatrix4x4 m = child->GraphicalObject::GetLocationMatrix(0);
        if (m_scaleObjects) {
            m.Scale(Ratio(w2, w), Ratio(h2, h), Ratio(d2, d), false);
        } else {
            if (auto* layer = dynamic_cast<VxLayer*>(child)) {
                VxSegmentCollection* segments = layer->GetSegmentCollection();
                for (int s = 0; segments && s < segments->GetNumberOfGraphicalObjects(); ++s) {
                    auto* segment = dynamic_cast<VxSegment*>(segments->GetGraphicalObject(s));
                    GraphicalObject* content = segment ? segment->GetObject() : nullptr;
                    if (!content)
                        continue;
                    // Without scaling, width and height stay as they are but depth still follows
                    // the canvas: going from depth 2 to 3 stretches the content by 1.5 along z
                    // only.
                    VxMatrix4x4 z = content->GetLocationMatrix(-1);
                    z.Scale(1, 1, Ratio(d2, d), false);
                    content->SetLocationMatrix(z);
                }
            }
            // Moves the origin from the old canvas centre to the new one. From width 10 to 20 the
            // shifts are -5 and +10, so the object ends 5 further right; z is not shifted.
            m.Translate(-w / 2, -h / 2, 0, false);
            m.Translate(w2 / 2, h2 / 2, 0, false);
        }
        child->SetLocationMatrix(m);
        UpdateScaleAndSelection(child, from, to);
    }
    // Runs after the children have their new matrices, because the selection cube has to be
    // rebuilt from those.
    if (auto* owner = dynamic_cast<VxSelectionOwner*>(object))
        if (VxCubeSelection* selection = owner->GetSelection())
            selection->Regenerate(true);
}
