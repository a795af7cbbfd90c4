// The commands of the document window: zoom, modes, show or hide all layers, settings, fitting
// a layer and the document to each other, inserting and removing layers and sub-layers,
// effects, undo and redo, opening a 2D-to-3D layer, pictures edited in an external editor.

#include "app/ExternalEditor.h"
#include "app/LenticularImagePane.h"
#include "app/LenticularImageWnd.h"
#include "app/TesselApplication.h"
#include "depth/DepthObject.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "depth/PictureHandOver.h"
#include "document/Action.h"
#include "document/LenticularImageSettingsAction.h"
#include "document/SceneActions.h"
#include "document/TimelineActions.h"
#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"
#include "document/VxSelection.h"
#include "foundation/CallbackFunctors.h"
#include "foundation/UIServices.h"
#include "foundation/VxCommandUI.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxImage.h"
#include "platform/widgets/VxMenus.h"
#include "platform/widgets/VxWindows.h"
#include "tools/ToolManager.h"
#include "ui/WindowManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace VxEvents;
using namespace VxWidgets;

// Shared by all document windows: the visibility that the last Show/Hide All gave. It decides only
// when the layers differ among themselves, so with the initial true the first press on a mixed
// document hides everything.
bool LenticularImageWnd::ms_showAllLayers = true;

namespace {

constexpr uint32_t kZoomTrueSize = FourCharCode("zooT");
constexpr uint32_t kModelMode = FourCharCode("mOdc");
constexpr uint32_t kViewMode = FourCharCode("vIew");
// Extents below this are no extent: fitting to them would divide by nothing.
constexpr double kSmallestExtent = 1e-10;

tstring Text(int32_t id)
{
    return msgAndParams2tstring(id, nullptr);
}

// The eight corners of a cube through m: the smallest and largest x and y.
struct Extent
{
    // The limits start inside out, so the first corner replaces all four. The upper ones start at
    // -max() because min() of a double is the smallest positive value, not the most negative one.
    double x0 = std::numeric_limits<double>::max();
    double x1 = -std::numeric_limits<double>::max();
    double y0 = std::numeric_limits<double>::max();
    double y1 = -std::numeric_limits<double>::max();
};

// a x b: b acts first.
VxMatrix4x4 Product(const VxMatrix4x4& a, const VxMatrix4x4& b)
{
    // MultBy changes its matrix in place, so the product is built in a copy and a stays as it was.
    VxMatrix4x4 r = a;
    r.MultBy(b, true);
    return r;
}

// All eight corners are needed because a rotation can bring any of them to the edge, and a tilt
// lets z reach into x and y. A cube 2 wide and 1 high, turned by 90 degrees about z, gives an
// extent 1 wide and 2 high.
Extent CornersExtent(const VxCube<double>& c, const VxMatrix4x4& m)
{
    Extent e;
    for (double x : {c.left, c.right})
        for (double y : {c.top, c.bottom})
            for (double z : {c.back, c.front}) {
                VxPoint3d<double> p(x, y, z);
                VxPoint3d<double> t = m * p;
                e.x0 = std::min(e.x0, t.x);
                e.x1 = std::max(e.x1, t.x);
                e.y0 = std::min(e.y0, t.y);
                e.y1 = std::max(e.y1, t.y);
            }
    return e;
}

} // namespace

// Ties each command code to its handler and, where there is one, to the method that enables its
// menu item. Several codes share a handler, which then tells them apart by commandID, so a new
// code in a shared row also needs its case in that handler.
void LenticularImageWnd::RegisterDocumentCommands()
{
    using P = ProcessCommandMethodFunctor<LenticularImageWnd>;
    using U = SetCommandUIMethodFunctor<LenticularImageWnd>;
    struct Entry
    {
        uint32_t code;
        P::Method process;
        U::Method enable;
    };
    const Entry entries[] = {
        {FourCharCode("zooI"), &LenticularImageWnd::ZoomCmdCB, &LenticularImageWnd::ZoomCmdUICB},
        {FourCharCode("zooO"), &LenticularImageWnd::ZoomCmdCB, &LenticularImageWnd::ZoomCmdUICB},
        {FourCharCode("zooF"), &LenticularImageWnd::ZoomCmdCB, &LenticularImageWnd::ZoomCmdUICB},
        {FourCharCode("zooT"), &LenticularImageWnd::ZoomCmdCB, &LenticularImageWnd::ZoomCmdUICB},
        {FourCharCode("shAS"), &LenticularImageWnd::ShowHideAllLayersCmdCB,
         &LenticularImageWnd::ShowHideLayersUICB},
        {FourCharCode("vIew"), &LenticularImageWnd::ModeCmdCB, nullptr},
        {FourCharCode("mOdc"), &LenticularImageWnd::ModeCmdCB, nullptr},
        {FourCharCode("LIst"), &LenticularImageWnd::SettingsDialogCmdCB, nullptr},
        {FourCharCode("fL2D"), &LenticularImageWnd::FitLayerToDocumentCmdCB,
         &LenticularImageWnd::LayerSelectedUICB},
        {FourCharCode("fD2L"), &LenticularImageWnd::FitDocumentToLayerCmdCB,
         &LenticularImageWnd::LayerSelectedUICB},
        {FourCharCode("edOj"), &LenticularImageWnd::EditObjectCmdCB, nullptr},
        {FourCharCode("eIpS"), &LenticularImageWnd::EditInExternalApplicationCmdCB,
         &LenticularImageWnd::LayerOrSubLayerSelectedUICB},
        {FourCharCode("i23M"), &LenticularImageWnd::InsertLayerCmdCB,
         &LenticularImageWnd::DummyUICB},
        {FourCharCode("i2Di"), &LenticularImageWnd::InsertLayerCmdCB,
         &LenticularImageWnd::DummyUICB},
        {FourCharCode("iFpL"), &LenticularImageWnd::InsertLayerCmdCB,
         &LenticularImageWnd::DummyUICB},
        {FourCharCode("iAnL"), &LenticularImageWnd::InsertLayerCmdCB,
         &LenticularImageWnd::DummyUICB},
        {FourCharCode("clea"), &LenticularImageWnd::RemoveLayersCmdCB,
         &LenticularImageWnd::SomethingSelectedUICB},
        {FourCharCode("tRan"), &LenticularImageWnd::AddEffectCmdCB,
         &LenticularImageWnd::LayerSelectedUICB},
        {FourCharCode("rTat"), &LenticularImageWnd::AddEffectCmdCB,
         &LenticularImageWnd::LayerSelectedUICB},
        {FourCharCode("zOom"), &LenticularImageWnd::AddEffectCmdCB,
         &LenticularImageWnd::LayerSelectedUICB},
        {FourCharCode("oPac"), &LenticularImageWnd::AddEffectCmdCB,
         &LenticularImageWnd::LayerSelectedUICB},
        {FourCharCode("undo"), &LenticularImageWnd::UndoCmdCB, &LenticularImageWnd::UndoUICB},
        {FourCharCode("redo"), &LenticularImageWnd::RedoCmdCB, &LenticularImageWnd::RedoUICB},
    };
    // A null enable passes no UI functor at all, rather than a functor around a null method
    // pointer that would fail when called.
    for (const Entry& e : entries)
        RegisterCommand(e.code, new P(this, e.process), e.enable ? new U(this, e.enable) : nullptr);
}

// Looks at the first member of the selection only: when that is an effect the result is null, even
// if a layer follows it. The fitting commands and the enabling callbacks share this test, so a
// change here moves both together.
VxLayer* LenticularImageWnd::FirstSelectedLayer()
{
    LenticularImage* document = GetLenticularImage();
    VxCubeSelection* selection = document ? document->GetSelection() : nullptr;
    if (!selection || selection->GetNumberOfGraphicalObjects() == 0)
        return nullptr;
    auto* layer = dynamic_cast<VxLayer*>(selection->GetGraphicalObject(0));
    // A layer that has nothing to show at the displayed frame counts as not selected.
    // FitDocumentToLayerCmdCB relies on this, as it uses the actual object without a null test of
    // its own.
    if (!layer || !layer->GetActualObject(int(GetDisplayedFrame())))
        return nullptr;
    return layer;
}

// ---------------------------------------------------------------------------------------------
// Zoom and modes

OSStatus LenticularImageWnd::ZoomCmdCB(HICommand command)
{
    if (!GetLenticularImage())
        return kNoErr;
    return VxOpenGLPaneWnd::ZoomCmdCB(command);
}

OSStatus LenticularImageWnd::ZoomCmdUICB(HICommand command)
{
    // The true-size item stays disabled, while the other zoom items are enabled even without a
    // document; ZoomCmdCB then does nothing.
    SetCommandEnabled(command, command.commandID != kZoomTrueSize);
    return kNoErr;
}

OSStatus LenticularImageWnd::ModeCmdCB(HICommand command)
{
    if (!GetLenticularImage() || !m_pane)
        return kNoErr;
    // Mode 2 belongs to kModelMode, and any other code sent here means mode 1.
    const int mode = command.commandID == kModelMode ? 2 : 1;
    // Choosing the mode already shown skips this block, so playback goes on and the current
    // rotation is kept.
    if (mode != m_pane->GetPaneMode()) {
        StopPlaying();
        m_pane->SetPaneMode(mode);
        ToolManager::GetInstance()->RegenerateCurTool();
        m_pane->SetDefaultRotation();
        m_pane->RefreshPane();
    }
    // The buttons are set even when the mode did not change, so that the one that was pressed
    // again still shows the true mode.
    if (ControlRef button = GetWinControlByID(kModelButtonId))
        SetControlValue(button, mode == 2 ? 1 : 0);
    if (ControlRef button = GetWinControlByID(kViewButtonId))
        SetControlValue(button, mode == 1 ? 1 : 0);
    if (WindowManager* manager = WindowManager::GetInstance())
        manager->AdjustToolWindows();
    return kNoErr;
}

// ---------------------------------------------------------------------------------------------
// Layers

OSStatus LenticularImageWnd::ShowHideAllLayersCmdCB(HICommand)
{
    LenticularImage* document = GetLenticularImage();
    if (!document)
        return kNoErr;
    const int count = document->GetNumberOfGraphicalObjects();
    if (count == 0)
        return kNoErr;
    // The first layer is the yardstick: if all others agree with it, the command flips them
    // together. A single layer agrees with itself and is simply toggled.
    const bool first = document->GetGraphicalObject(0)->m_visible;
    bool same = true;
    for (int i = 1; i < count; ++i)
        same = same && document->GetGraphicalObject(i)->m_visible == first;
    // With layers shown, hidden, shown and ms_showAllLayers true, the first press hides all three.
    // They then agree, so the next press shows all three.
    const bool visible = same ? !first : !ms_showAllLayers;
    ms_showAllLayers = visible;
    for (int i = 0; i < count; ++i)
        document->GetGraphicalObject(i)->m_visible = visible;
    // Not undoable, but it is stored: the document must be saved again, or closing loses it.
    document->SetNeedsSave(true);
    if (m_pane)
        m_pane->RefreshPane();
    // Observers are told after every layer has its new state, so none of them sees a half-changed
    // document.
    UpdateHint hint(this, nullptr, nullptr, UpdateHint::kVisibilitySubType, UpdateHint::kChanged);
    document->UpdateAllObservers(&hint);
    UpdateModifiedMark();
    return kNoErr;
}

OSStatus LenticularImageWnd::ShowHideLayersUICB(HICommand command)
{
    // The text is the same whatever the layers' state. When the cast gives no menu, only the
    // enabled state is set.
    if (auto* menu = dynamic_cast<Menu*>(command.menu))
        menu->SetItemText(command.menuItemIndex, L"Show/Hide All Layers");
    LenticularImage* document = GetLenticularImage();
    SetCommandEnabled(command, document && document->GetNumberOfGraphicalObjects() > 0);
    return kNoErr;
}

OSStatus LenticularImageWnd::SettingsDialogCmdCB(HICommand)
{
    LenticularImage* document = GetLenticularImage();
    // The dialog is reached through a hook that may be unset, in which case the command does
    // nothing. Its result is ignored here, whereas InsertLayerCmdCB gives up on false.
    if (document && TesselApplication::ms_documentSettingsDialog)
        TesselApplication::ms_documentSettingsDialog(document);
    return kNoErr;
}

OSStatus LenticularImageWnd::EditObjectCmdCB(HICommand)
{
    EditLayer();
    return kNoErr;
}

// Goes from the first selected object through its layer and that layer's first segment to the
// object inside, and makes that object the active document. It takes segment 0 whatever frame is
// displayed, unlike FirstSelectedLayer. Playback stops even when there turns out to be nothing to
// edit.
void LenticularImageWnd::EditLayer()
{
    StopPlaying();
    LenticularImage* document = GetLenticularImage();
    VxCubeSelection* selection = document ? document->GetSelection() : nullptr;
    if (!selection || selection->GetNumberOfGraphicalObjects() == 0)
        return;
    auto* layer = dynamic_cast<VxLayer*>(selection->GetGraphicalObject(0));
    VxSegmentCollection* segments = layer ? layer->GetSegmentCollection() : nullptr;
    VxSegment* segment =
        segments && segments->GetNumberOfSegments() > 0 ? segments->GetSegment(0) : nullptr;
    GraphicalObject* object = segment ? segment->GetObject() : nullptr;
    // Ordinary picture layers end here; only an object that owns depth objects goes on. The cast
    // also yields null for a null object, so a layer without segments needs no test of its own.
    if (!dynamic_cast<DepthObjectOwner*>(object))
        return;
    // The layering window shows the 2D-to-3D object as its document.
    if (auto* layered = dynamic_cast<VxDocument*>(object))
        if (WindowManager* manager = WindowManager::GetInstance())
            manager->SetActiveDocument(layered);
}

// ---------------------------------------------------------------------------------------------
// Fitting

OSStatus LenticularImageWnd::FitDocumentToLayerCmdCB(HICommand)
{
    // Gives the document the width and height of the first selected layer as it appears at the
    // displayed frame, with the depth recommended for that width. Only the size is taken: the
    // layer's position does not enter the new dimensions.
    LenticularImage* document = GetLenticularImage();
    VxLayer* layer = FirstSelectedLayer();
    if (!document || !layer)
        return kNoErr;
    const int view = int(GetDisplayedFrame());
    GraphicalObject* object = layer->GetActualObject(view);
    VxMatrix4x4 toDocument = GraphicalObject::GetMatrixBetweenLevels(document, object, view);
    VxMatrix4x4 inverse = document->GetLocationMatrix(view);
    // A location matrix that cannot be inverted leaves no way to measure in the document's own
    // coordinates, so nothing is changed.
    if (!inverse.Inverse())
        return kNoErr;
    // The object's matrix acts first and the inverse of the document's own placement second, so a
    // moved or turned document does not distort the measured size.
    const Extent e =
        CornersExtent(object->GetRelativeCubeInSelfCoordinates(view), Product(inverse, toDocument));
    const double width = e.x1 - e.x0;
    const double height = e.y1 - e.y0;
    // A layer without extent gives no size to take: the document would collapse.
    if (!(width >= kSmallestExtent) || !(height >= kSmallestExtent))
        return kNoErr;
    // The parallax follows from the new width, not from the document's present one. The depth it
    // allows is doubled to make room in front and behind: an allowed depth of 0.2 gives a cube 0.4
    // thick.
    const double parallax = document->m_settings.GetLens().CalcSpecificRecommendedParallax(width);
    const double depth = 2.0 * document->TotalParallaxToTotalDepth(parallax);
    VxCube<double> dimensions{};
    dimensions.right = width;
    dimensions.bottom = height;
    dimensions.front = depth;
    const tstring name = Text(FIT_DOCUMENT_TO_LAYER_STR);
    // Everything that can fail is checked before the group is opened, so an early return leaves no
    // empty undo step.
    UndoGroupGuard group(document->GetActionStack(), document, false);
    document->AddAction(new LenticularImageSettingsAction(
        document, document->m_settings.GetLens(), dimensions,
        document->m_settings.GetViewingDistance(), document->GetNumberOfViews(), false,
        document->m_profile));
    group.Commit(Text(UNDO) + L" " + name, Text(REDO) + L" " + name, true);
    return kNoErr;
}

// Stretches the whole selection onto the document's rectangle, although only its first member is
// tested for being a layer. Width and height are scaled independently, so proportions may change,
// while depth is left alone.
OSStatus LenticularImageWnd::FitLayerToDocumentCmdCB(HICommand)
{
    LenticularImage* document = GetLenticularImage();
    if (!document || !FirstSelectedLayer())
        return kNoErr;
    VxCubeSelection* selection = document->GetSelection();
    const int view = int(GetDisplayedFrame());
    // The selection frames its members at its working view, which no tool may have set yet.
    if (selection->m_workingView != view) {
        selection->m_workingView = view;
        selection->Regenerate(true);
    }
    const VxMatrix4x4 b = GraphicalObject::GetMatrixBetweenLevels(document, selection, view);
    const VxCube<double> d = document->GetRelativeBoundingCube(view);
    // The extent is taken in document coordinates, after b, because that is where it is compared
    // with the document's rectangle.
    const Extent e = CornersExtent(selection->GetRelativeCubeInSelfCoordinates(view), b);
    const double sx = e.x1 - e.x0;
    const double sy = e.y1 - e.y0;
    // A flat line or a point cannot be stretched onto the document.
    if (!(sx >= kSmallestExtent) || !(sy >= kSmallestExtent))
        return kNoErr;
    // The steps move the extent's corner to the origin, scale it to the document's size and move
    // it to the document's corner. With an extent from 2 to 6 and a document from 0 to 8 the scale
    // is 2, so x = 3 goes to 1 and then to 2.
    VxMatrix4x4 m;
    m.Translate(-e.x0, -e.y0, 0.0, false);
    m.Scale((d.right - d.left) / sx, (d.bottom - d.top) / sy, 1.0, false);
    m.Translate(d.left, d.top, 0.0, false);
    VxMatrix4x4 inverse = b;
    if (!inverse.Inverse())
        return kNoErr;
    // Read from the right: b takes the selection into document coordinates, m fits it there, and
    // the inverse brings it back. The action thus gets the transformation in the selection's own
    // coordinates, which is why b must be invertible.
    const VxMatrix4x4 t = Product(Product(inverse, m), b);
    document->AddAction(new MatrixTransformationAction(
        L"Undo Fit Layer to Document", L"Redo Fit Layer to Document", selection, document, t));
    document->PreformAction();
    return kNoErr;
}

// ---------------------------------------------------------------------------------------------
// Removing

OSStatus LenticularImageWnd::RemoveLayersCmdCB(HICommand)
{
    // Removes the selected layers and effects, and the selected sub-layers of 2D-to-3D layers, as
    // one undo step. It first only collects what goes and what to select next, and changes nothing
    // until the group is opened.
    LenticularImage* document = GetLenticularImage();
    VxCubeSelection* selection = document ? document->GetSelection() : nullptr;
    if (!selection)
        return kNoErr;
    const int view = int(GetDisplayedFrame());
    // A copy is needed because the selection is replaced by an action of the same group before the
    // removals are listed.
    std::vector<GraphicalObject*> removed;
    for (int i = 0; i < selection->GetNumberOfGraphicalObjects(); ++i)
        removed.push_back(selection->GetGraphicalObject(i));
    // The layer of each removed object: an effect counts as the layer that holds it.
    auto layerOf = [document](GraphicalObject* object) {
        // Climbs until the container is the document itself. An object that is not inside this
        // document ends as null, and the caller skips it.
        while (object && object->GetContainer() != document)
            object = object->GetContainer();
        return object;
    };
    std::vector<GraphicalObject*> gone;
    int highest = -1;
    for (GraphicalObject* object : removed) {
        GraphicalObject* layer = layerOf(object);
        if (!layer)
            continue;
        // Effects raise the highest place too, but only a removed layer goes into gone. Removing
        // just an effect therefore leads back to the layer that held it.
        highest = std::max(highest, document->GetGraphicalObjectIndex(layer));
        if (!dynamic_cast<VxEffect*>(object))
            gone.push_back(layer);
    }
    auto isGone = [&](GraphicalObject* layer) {
        return std::find(gone.begin(), gone.end(), layer) != gone.end();
    };

    // Sub-layers selected inside 2D-to-3D layers that stay. A layer keeps at least one
    // sub-layer: its labels must always name one, so with all of them selected the first
    // stays.
    struct SubLayers
    {
        GraphicalObject2DTo3D* object;
        std::vector<GraphicalObject*> removed;
    };
    std::vector<SubLayers> subLayers;
    const int count = document->GetNumberOfGraphicalObjects();
    for (int i = 0; i < count; ++i) {
        auto* layer = dynamic_cast<VxLayer*>(document->GetGraphicalObject(i));
        auto* object =
            dynamic_cast<GraphicalObject2DTo3D*>(layer ? layer->GetActualObject(view) : nullptr);
        VxCubeSelection* inner = object ? object->GetSelection() : nullptr;
        // A layer that goes as a whole takes its sub-layers with it, so they must not be removed a
        // second time on their own.
        if (!inner || inner->GetNumberOfGraphicalObjects() == 0 || isGone(layer))
            continue;
        // The layer itself stays, so counting its place lets it be selected again afterwards.
        highest = std::max(highest, i);
        SubLayers entry{object, {}};
        for (int j = 0; j < inner->GetNumberOfGraphicalObjects(); ++j)
            entry.removed.push_back(inner->GetGraphicalObject(j));
        // With all of three sub-layers selected, the first is taken off the list and two go. With
        // a single sub-layer the list becomes empty and nothing is removed from that layer.
        if (int(entry.removed.size()) >= object->GetNumberOfGraphicalObjects()) {
            GraphicalObject* kept = object->GetGraphicalObject(0);
            entry.removed.erase(std::remove(entry.removed.begin(), entry.removed.end(), kept),
                                entry.removed.end());
        }
        // An entry with an empty list is kept as well: its inner selection is still cleared if the
        // command goes on for another reason.
        subLayers.push_back(std::move(entry));
    }
    const bool removesSubLayers = std::any_of(
        subLayers.begin(), subLayers.end(), [](const SubLayers& s) { return !s.removed.empty(); });
    // Returning before the group is opened avoids an undo step that does nothing.
    if (removed.empty() && !removesSubLayers)
        return kNoErr;

    // What to select afterwards: the layer at the highest removed place when it stays, else
    // the first staying layer after it, else the nearest one before it.
    GraphicalObject* next = nullptr;
    // With layers 0 to 4, removing 1 and 3 selects 4; removing 3 and 4 finds nothing from 4
    // onwards and falls back to 2. If no layer stays, next remains null and the selection ends up
    // empty.
    if (highest >= 0) {
        for (int i = highest; i < count && !next; ++i)
            if (!isGone(document->GetGraphicalObject(i)))
                next = document->GetGraphicalObject(i);
        for (int i = highest - 1; i >= 0 && !next; --i)
            if (!isGone(document->GetGraphicalObject(i)))
                next = document->GetGraphicalObject(i);
    }
    UndoGroupGuard group(document->GetActionStack(), document, false);
    // The selections are changed ahead of the removals in the group, so that they have let go of
    // the objects before these leave their containers.
    for (const SubLayers& entry : subLayers) {
        VxSelection none;
        document->AddAction(
            new SelectionAction(entry.object->GetSelection(), entry.object->GetSelection(), &none));
    }
    {
        VxSelection after;
        if (next)
            after.InsertGraphicalObject(next, nullptr);
        document->AddAction(new SelectionAction(selection, selection, &after));
    }
    for (GraphicalObject* object : removed) {
        // An effect belongs to its layer and not to the document's list of objects, so it needs
        // its own kind of action.
        if (auto* effect = dynamic_cast<VxEffect*>(object))
            document->AddAction(new AddRemoveEffectAction(effect, nullptr, false));
        else
            document->AddAction(
                new AddRemoveGraphicalObjectAction(object, nullptr, document, false, -1));
    }
    for (const SubLayers& entry : subLayers) {
        if (entry.removed.empty())
            continue;
        for (GraphicalObject* sub : entry.removed)
            document->AddAction(
                new AddRemoveGraphicalObjectAction(sub, nullptr, document, false, -1));
        // Added once per layer and after all its removals, so the label image is brought up to
        // date against the sub-layers that stay. Entries without removals were skipped above and
        // need no update.
        document->AddAction(new UpdateMultiLabelImageAction(document, entry.object, nullptr));
    }
    group.Commit(Text(UNDO_REMOVE_STR), Text(REDO_REMOVE_STR), true);
    return kNoErr;
}

// ---------------------------------------------------------------------------------------------
// Inserting

OSStatus LenticularImageWnd::InsertLayerCmdCB(HICommand command)
{
    LenticularImage* document = GetLenticularImage();
    if (!document)
        return kNoErr;
    switch (command.commandID) {
    case FourCharCode("i23M"): {
        // A 2D-to-3D layer needs room in depth: the user gives the document some first.
        auto depth = [&] {
            // Read anew at each call, because the dialog changes the document between two tests.
            const VxCube<double> cube = document->GetRelativeBoundingCube(int(GetDisplayedFrame()));
            return cube.front - cube.back;
        };
        // A user who confirms the dialog without giving any depth is asked again. The loop ends
        // with enough depth, or the command ends when the dialog returns false or there is no
        // dialog to show.
        while (!(depth() >= kSmallestExtent)) {
            UIServices::OKDlg(NO_DEPTH_WHEN_ADDING_2D_TO_3D_MSG,
                              NO_DEPTH_WHEN_ADDING_2D_TO_3D_SUBMSG, nullptr, nullptr);
            if (!TesselApplication::ms_documentSettingsDialog ||
                !TesselApplication::ms_documentSettingsDialog(document))
                return kNoErr;
        }
        PicturesFor2DTo3D pictures;
        // Depth given in the dialog just before stays in the document even if no pictures are
        // chosen; it is a step of its own.
        if (!pictures.Choose())
            return kNoErr;
        // The pictures were read for the layer alone: it may keep the first rather than copy it.
        const PictureHandOver handOver(pictures.images.empty() ? nullptr : pictures.images.front());
        // handOver is a named object so that it lives through this call; an unnamed temporary
        // would be gone before the pictures are passed on.
        if (document->Add2DTo3DLayer(pictures.images, pictures.rects, pictures.resolution,
                                     pictures.name)) {
            // Warnings about the pictures come only once the layer exists, and before EditLayer
            // switches to the layering window.
            pictures.TellWarnings();
            EditLayer();
        }
        break;
    }
    // Both codes take the same path: the chosen files go to Add2DLayers, while iFpL hands them to
    // AddFlipLayer instead.
    case FourCharCode("i2Di"):
    case FourCharCode("iAnL"):
        document->Add2DLayers(TesselApplication::GetFilesFor2D());
        break;
    case FourCharCode("iFpL"):
        document->AddFlipLayer(TesselApplication::GetFilesFor2D());
        break;
    default:
        break;
    }
    return kNoErr;
}

OSStatus LenticularImageWnd::DummyUICB(HICommand command)
{
    // Inserting needs no selection, only a document to insert into.
    SetCommandEnabled(command, GetLenticularImage() != nullptr);
    return kNoErr;
}

// ---------------------------------------------------------------------------------------------
// External editor

void LenticularImageWnd::EditInExternalApplication(VxSelectionOwner* owner)
{
    LenticularImage* document = GetLenticularImage();
    if (!document || !owner)
        return;
    // The editor is made at first use and then kept for later calls. Its callback holds this
    // window, which works because the window owns the editor; it must not be handed to anything
    // that outlives the window.
    if (!m_externalEditor)
        m_externalEditor = std::make_unique<ExternalEditor>([this] {
            RefreshWindow(false, nullptr);
            if (WindowManager* manager = WindowManager::GetInstance())
                manager->NotifyDocumentChanged(nullptr);
        });
    // Also from the layering window: the pictures are those of the view shown here.
    m_externalEditor->Edit(ExternalEditor::ChosenObjects(owner, int(GetDisplayedFrame())),
                           document);
}

OSStatus LenticularImageWnd::EditInExternalApplicationCmdCB(HICommand)
{
    // The document itself is the owner here, so its own selection decides which pictures are
    // edited.
    if (LenticularImage* document = GetLenticularImage())
        EditInExternalApplication(document);
    return kNoErr;
}

OSStatus LenticularImageWnd::LayerOrSubLayerSelectedUICB(HICommand command)
{
    LenticularImage* document = GetLenticularImage();
    VxCubeSelection* selection = document ? document->GetSelection() : nullptr;
    bool enabled = false;
    // Any selected layer is enough, at whatever place in the selection, whereas FirstSelectedLayer
    // looks at the first member only.
    if (selection)
        for (int i = 0; i < selection->GetNumberOfGraphicalObjects() && !enabled; ++i)
            enabled = dynamic_cast<VxLayer*>(selection->GetGraphicalObject(i)) != nullptr;
    const int view = int(GetDisplayedFrame());
    // Sub-layers have a selection of their own inside each 2D-to-3D layer, so all layers are
    // searched, including those not selected in the document. The search uses the object at the
    // displayed frame and stops at the first hit.
    for (int i = 0; document && i < document->GetNumberOfGraphicalObjects() && !enabled; ++i) {
        auto* layer = dynamic_cast<VxLayer*>(document->GetGraphicalObject(i));
        auto* object =
            dynamic_cast<GraphicalObject2DTo3D*>(layer ? layer->GetActualObject(view) : nullptr);
        enabled = object && object->GetNumSelectedObjects() > 0;
    }
    SetCommandEnabled(command, enabled);
    return kNoErr;
}

// ---------------------------------------------------------------------------------------------
// Effects

OSStatus LenticularImageWnd::AddEffectCmdCB(HICommand command)
{
    LenticularImage* document = GetLenticularImage();
    VxCubeSelection* selection = document ? document->GetSelection() : nullptr;
    // An effect belongs to exactly one layer, so a multiple selection is turned down rather than
    // using its first member.
    if (!selection || selection->GetNumberOfGraphicalObjects() != 1)
        return kNoErr;
    auto* layer = dynamic_cast<VxLayer*>(selection->GetGraphicalObject(0));
    // Layers showing a depth object at the displayed frame take no effects. LayerSelectedUICB does
    // not test for this, so the check has to be made here.
    if (!layer || dynamic_cast<DepthObject*>(layer->GetActualObject(int(GetDisplayedFrame()))))
        return kNoErr;
    VxEffect* effect = nullptr;
    switch (command.commandID) {
    case FourCharCode("rTat"):
        effect = new VxRotationEffect;
        break;
    case FourCharCode("tRan"):
        effect = new VxTranslationEffect;
        break;
    case FourCharCode("zOom"):
        effect = new VxZoomEffect;
        break;
    case FourCharCode("oPac"):
        effect = new VxOpacityEffect;
        break;
    default:
        return kNoErr;
    }
    // The effect gets its document and is set up for the number of views before any action refers
    // to it.
    effect->SetDocument(document);
    effect->Initialize(document->GetNumberOfViews());
    const tstring name = Text(ASSIGN_EFFECT_STR);
    UndoGroupGuard group(document->GetActionStack(), document, false);
    // Adding comes before selecting, the reverse of the order used for removing, so the selection
    // does not name an effect that is not yet in its layer.
    document->AddAction(new AddRemoveEffectAction(effect, layer, true));
    {
        VxSelection after;
        // The new effect replaces the layer as the only selected object. Another effect can then
        // be added only after the layer is selected again.
        after.InsertGraphicalObject(effect, nullptr);
        document->AddAction(new SelectionAction(selection, selection, &after));
    }
    group.Commit(Text(UNDO) + L" " + name, Text(REDO) + L" " + name, true);
    return kNoErr;
}

// ---------------------------------------------------------------------------------------------
// Enabling

OSStatus LenticularImageWnd::LayerSelectedUICB(HICommand command)
{
    // Uses the same test as the fitting commands, so their items are enabled only when they have a
    // layer to work on.
    SetCommandEnabled(command, FirstSelectedLayer() != nullptr);
    return kNoErr;
}

OSStatus LenticularImageWnd::SomethingSelectedUICB(HICommand command)
{
    LenticularImage* document = GetLenticularImage();
    VxCubeSelection* selection = document ? document->GetSelection() : nullptr;
    bool enabled = false;
    if (selection && selection->GetNumberOfGraphicalObjects() > 0) {
        GraphicalObject* first = selection->GetGraphicalObject(0);
        // FirstSelectedLayer gives null for an effect, so effects need the second test; together
        // they let both layers and effects be removed.
        enabled = FirstSelectedLayer() != nullptr || dynamic_cast<VxEffect*>(first) != nullptr;
    }
    SetCommandEnabled(command, enabled);
    return kNoErr;
}
