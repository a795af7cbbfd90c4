/*
 * Shows the sub-layers of the active 2D-to-3D object as rows with switches, a thumbnail and a
 * name, and carries out renaming, adding, removing and flattening them. Changes arrive through
 * UpdateToolWindowDisplay and ObservableUpdated, and Rebuild then refills m_rows and the list from
 * the object. The list calls back for texts, drawing and presses; its item ids are object
 * addresses, so they are checked against m_rows before use. Edits made here are announced to the
 * document's observers or recorded as undo groups. The notice count and the undo position together
 * tell whether rows and thumbnails are stale.
 */
#include "app/LayersListWindow.h"

#include "depth/DepthObject.h"
#include "depth/DepthUndoRecords.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/Action.h"
#include "document/LenticularImage.h"
#include "document/SceneActions.h"
#include "document/VxLayer.h"
#include "document/VxSelection.h"
#include "foundation/CallbackFunctors.h"
#include "foundation/UIServices.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxImage.h"
#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxWindows.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "ui/Application.h"
#include "ui/MacIconRegistry.h"
#include "ui/WindowManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace VxEvents;
using namespace VxWidgets;

namespace {

// Flat drawing of a sub-layer: its picture through its alpha, without depth.
constexpr long kFlatMode = 4;

// The search starts at the object itself and climbs its containers; null when the object is null
// or no document lies above it.
LenticularImage* DocumentOf(GraphicalObject* object)
{
    for (GraphicalObject* o = object; o; o = o->GetContainer())
        if (auto* document = dynamic_cast<LenticularImage*>(o))
            return document;
    return nullptr;
}

// A sub-layer and its depth object share one index in the object. Null when the object is null or
// does not hold the sub-layer.
DepthObject* DepthObjectOf(GraphicalObject2DTo3D* object, GraphicalObject* subLayer)
{
    const int index = object ? object->GetGraphicalObjectIndex(subLayer) : -1;
    return index >= 0 ? object->GetDepthObject(index) : nullptr;
}

const VxIcon* Icon(uint32_t id)
{
    Application* app = Application::GetInstance();
    return app ? app->GetIconRegistry().GetIconRef(id) : nullptr;
}

// The right and bottom edges lie outside, so a point on the border of two adjoining rectangles
// belongs to one of them only.
bool Contains(const Rect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Where the icon is drawn: the box around its pixels that are not fully transparent, so that
// a press between the strokes of a thin drawing still counts.
Rect OpaqueBounds(const VxIcon& icon)
{
    Rect box;
    bool any = false;
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x)
            if (icon.pixels[size_t(4 * (y * icon.width + x) + 3)] != 0) {
                // Right and bottom lie one past the last pixel: a single opaque pixel at 3, 5
                // gives the box 3, 5, 4, 6, and later pixels only widen it.
                box = any ? Rect{std::min(box.left, x), std::min(box.top, y),
                                 std::max(box.right, x + 1), std::max(box.bottom, y + 1)}
                          : Rect{x, y, x + 1, y + 1};
                any = true;
            }
    return box;
}

// The largest square centred in a switch cell, where its icon is drawn.
Rect IconSquare(const Rect& cell)
{
    // In a cell 20 wide and 31 high the side is 20, and the square starts (31 - 20) / 2 = 5 pixels
    // below the cell's top.
    const int32_t side = std::min(cell.Width(), cell.Height());
    const int32_t left = cell.left + (cell.Width() - side) / 2;
    const int32_t top = cell.top + (cell.Height() - side) / 2;
    return Rect{left, top, left + side, top + side};
}

// The result may point at an object that is gone, so ask IsRow before reading through it.
GraphicalObject* SubLayerOf(ListItemID item)
{
    return reinterpret_cast<GraphicalObject*>(item);
}

// An empty name counts as blank, since all_of is true for an empty range. Only spaces are tested:
// a name holding just a tab is not blank.
bool IsBlank(const tstring& name)
{
    return std::all_of(name.begin(), name.end(), [](wchar_t c) { return c == L' '; });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Thumbnails

LayerThumbnailPixels LayerThumbnailRenderer::Render(GraphicalObject2DTo3D* object,
                                                    GraphicalObject* subLayer,
                                                    const VxSize<long>& size)
{
    // Stays empty on each early return, which DrawItem takes as nothing to draw.
    LayerThumbnailPixels out;
    LenticularImage* document = DocumentOf(object);
    if (!document || !subLayer || size.width < 1 || size.height < 1)
        return out;
    const VxCube<double> c = object->GetRelativeBoundingCube(-1);
    // Written as negated comparisons so that a NaN extent is refused along with an empty or
    // reversed one.
    if (!(c.right - c.left > 0) || !(c.bottom - c.top > 0))
        return out;

    // Held until the method returns, because the pixels are read from the shared buffer after the
    // drawing block has ended.
    VxOpenGLMutex lock;
    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    shared->SetRenderModel(document->m_profile, 0);
    if (!shared->ValidateCommonPBufferSize(size))
        return out;
    auto context = shared->GetCommonPBufferContext();
    {
        // Lives only for this block, so it is gone before the buffer is read back below.
        VxOpenGLContextStateSaver saver(context.get());
        // Whatever an earlier user of the shared context left set.
        for (long flag = 1; flag <= (1L << 30); flag <<= 1)
            if (context->IsModeBitSet(flag))
                context->SetModeBit(flag, false);
        context->SetModeBit(kFlatMode, true);
        const double d = document->m_settings.GetViewingDistance();
        context->SetCameraDistance(d);
        VxOpenGL::glPushAttrib(GL_ALL_ATTRIB_BITS);
        glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_BLEND);
        // Lets the sub-layer's alpha mix its picture with the background drawn before it.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

        const VxRect<double> visible(c.left, c.top, c.right, c.bottom);
        const double movement = document->GetCameraMovementForView(-1);
        context->PushMatrices();
        context->PrepareProjectionMatrix(visible, VxSize<double>(1, 1), VxSize<double>(0, 0), d - 1,
                                         d * -10, double(size.width) / double(size.height),
                                         movement, true);
        VxMatrix4x4 shift;
        // Only the cube's size counts here, not its position: a cube 300 wide and 200 high is
        // shifted by -150 and -100.
        shift.Translate(-(c.right - c.left) / 2, -(c.bottom - c.top) / 2, 0, false);
        shift.Transpose(); // GL takes its matrices column by column
        context->PrepareModelViewMatrix(movement, &shift);

        glClearColor(0.9f, 0.9f, 0.9f, 0.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Must come before the sub-layer, which is blended over it and lets it show through where
        // the picture is transparent.
        context->DrawBackgroundBoxes(visible, 2.0, -10 * d + 2.0);

        // Covers the levels from the object to the sub-layer's container, and is transposed for GL
        // like the shift above.
        VxMatrix4x4 m =
            GraphicalObject::GetMatrixBetweenLevels(object, subLayer->GetContainer(), -1);
        m.Transpose();
        glMatrixMode(GL_MODELVIEW);
        glMultMatrixd(m.Data());
        subLayer->Draw(context.get(), -1);
        // Waits until GL has carried out the drawing, so that the pixels read below are complete.
        glFinish();
        context->PopMatrices();
        VxOpenGL::glPopAttrib();
    }
    // Counts a drawing even when reading it back fails below.
    ++m_renders;

    // The thumbnail sits at the bottom of the (possibly taller) buffer: read top row first,
    // its top row is the buffer's row bufferHeight - height.
    const long offset = shared->GetCommonPBufferSize().height - size.height;
    // For a thumbnail 32 high in a buffer 256 high the offset is 224, and rows 224 to 255 are
    // read.
    const VxRect<long> read(0, offset, size.width, size.height + offset);
    auto image = shared->GetCommonPBufferImage(&read);
    if (!image)
        return out;
    out.width = size.width;
    out.height = size.height;
    out.rgba.resize(static_cast<size_t>(out.width * out.height * 4));
    // The result is packed without gaps, top row first, four bytes to a pixel.
    for (long y = 0; y < out.height; ++y)
        for (long x = 0; x < out.width; ++x)
            std::memcpy(out.rgba.data() + 4 * (y * out.width + x), image->GetPixel(x, y), 4);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Cells

bool LayersListWindow::IsRow(const GraphicalObject* subLayer) const
{
    // Compares addresses without reading the object, so it may be asked about a pointer whose
    // object is already gone.
    return subLayer && std::find(m_rows.begin(), m_rows.end(), subLayer) != m_rows.end();
}

uint32_t LayersListWindow::SwitchIcon(const GraphicalObject* subLayer, int32_t column) const
{
    if (column == kVisibility)
        return subLayer->m_visible ? kVisibleIcon : kHiddenIcon;
    return subLayer->GetLock() ? kLockedIcon : kUnlockedIcon;
}

// Only the name column has text, and the name is kept in the depth object rather than in the
// sub-layer.
std::wstring LayersListWindow::GetItemText(ListItemID item, int32_t column)
{
    GraphicalObject* subLayer = SubLayerOf(item);
    if (column != kName || !IsRow(subLayer))
        return {};
    DepthObject* depth = DepthObjectOf(m_object, subLayer);
    return depth ? depth->GetName() : std::wstring();
}

bool LayersListWindow::SetItemText(ListItemID item, int32_t column, const std::wstring& text)
{
    GraphicalObject* subLayer = SubLayerOf(item);
    // Rename runs only for the name column of a listed row; false means that the text was not
    // taken.
    return column == kName && IsRow(subLayer) && Rename(subLayer, text);
}

uint32_t LayersListWindow::GetItemAttributes(ListItemID, int32_t column)
{
    return column == kName ? uint32_t(kListItemEditable) : 0u;
}

int32_t LayersListWindow::GetItemHeight(ListItemID)
{
    return kRowHeight;
}

const LayerThumbnailPixels& LayersListWindow::Thumbnail(GraphicalObject* subLayer,
                                                       const VxSize<long>& size)
{
    // Every change of what a sub-layer draws comes with a notice from the document or moves
    // its undo position; visibility is switched here too.
    const uint64_t undoPosition = m_document ? m_document->GetActionStack().GetUndoPosition() : 0;
    // The first request for a sub-layer creates its entry here, and a stale entry is filled again
    // in place.
    KeptThumbnail& kept = m_thumbnails[subLayer];
    // Any single difference forces a new rendering. Visibility is compared by itself because
    // switching it does not move the undo position.
    if (kept.whole && kept.size == size && kept.notices == m_notices &&
        kept.undoPosition == undoPosition && kept.visible == subLayer->m_visible)
        return kept.pixels;
    // Read before rendering to be compared afterwards: if it goes from 7 to 9, two coarser tiles
    // were drawn meanwhile and the picture is not kept as whole.
    const uint64_t coarserDraws = VxOpenGLTexture::GetCoarserTileDraws();
    kept.pixels = m_renderer.Render(m_object, subLayer, size);
    kept.size = size;
    kept.notices = m_notices;
    kept.undoPosition = undoPosition;
    kept.visible = subLayer->m_visible;
    // A texture whose tiles were not ready drew a coarser level: rendered again next time.
    kept.whole = VxOpenGLTexture::GetCoarserTileDraws() == coarserDraws;
    return kept.pixels;
}

// Never renders: null when no thumbnail was asked for yet, and otherwise the last one made, which
// may be out of date.
const LayerThumbnailPixels* LayersListWindow::GetShownThumbnail(const GraphicalObject* subLayer) const
{
    const auto kept = m_thumbnails.find(subLayer);
    return kept == m_thumbnails.end() ? nullptr : &kept->second.pixels;
}

void LayersListWindow::DrawItem(ListItemID item, int32_t column, bool selected, const Rect& cell,
                                ListDrawContext& context)
{
    GraphicalObject* subLayer = SubLayerOf(item);
    // The list may still ask for an item whose sub-layer has left the rows.
    if (!m_object || !IsRow(subLayer))
        return;
    // Rendered at the cell's own size, so the picture is drawn without scaling and a changed cell
    // size makes a new one.
    if (column == kThumbnail) {
        // Not highlighted with its row: the picture stays as it is.
        const LayerThumbnailPixels& pixels =
            Thumbnail(subLayer, VxSize<long>(cell.Width(), cell.Height()));
        if (!pixels.IsEmpty())
            context.DrawImage(pixels.rgba.data(), int32_t(pixels.width), int32_t(pixels.height),
                              Point{cell.left, cell.top});
        return;
    }
    if (selected)
        context.FillHighlight(Rect{cell.left, cell.top, cell.right, cell.bottom + 1});
    if (const VxIcon* icon = Icon(SwitchIcon(subLayer, column)))
        context.DrawImage(icon->pixels.data(), icon->width, icon->height, IconSquare(cell));
}

bool LayersListWindow::PressItem(ListItemID item, int32_t column, const ListPress& press)
{
    GraphicalObject* subLayer = SubLayerOf(item);
    // Only the first click counts, so the second press of a double click does not turn the switch
    // back.
    if ((column != kVisibility && column != kLock) || press.clicks != 1 || !IsRow(subLayer))
        return false;
    // A hit is a press on the icon's drawn pixels, not merely inside its cell.
    const Rect square = IconSquare(press.cell);
    if (!Contains(square, press.at.x, press.at.y))
        return false;
    // Without a usable icon this finer test is skipped and the whole square takes the press.
    if (const VxIcon* icon = Icon(SwitchIcon(subLayer, column));
        icon && icon->width > 0 && icon->height > 0) {
        // Scales the press into the icon's pixels, multiplying first to keep precision: 10 pixels
        // into a square 20 wide, with an icon 32 wide, gives 10 * 32 / 20 = 16. The max keeps an
        // empty square from dividing by zero.
        const int x = (press.at.x - square.left) * icon->width / std::max(1, square.Width());
        const int y = (press.at.y - square.top) * icon->height / std::max(1, square.Height());
        if (!Contains(OpaqueBounds(*icon), x, y))
            return false;
    }
    if (column == kVisibility)
        ToggleVisibility(subLayer);
    else
        ToggleLock(subLayer);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Keys

bool LayersListWindow::KeyPressed(const ListKey& key, bool down)
{
    const char32_t c = key.text;
    // Other keys are left to the list, which needs them for moving through rows and editing names.
    if (c != U' ' && c != U'[' && c != U']')
        return false;
    WindowManager* manager = WindowManager::GetInstance();
    DocWindow* target = manager ? manager->GetActiveDocWindow() : nullptr;
    if (!target)
        return false;
    // Releases are passed on as well as presses, so the document window also learns when a held
    // key is let go.
    auto event = CreateEvent(kEventClassKeyboard, down ? kEventRawKeyDown : kEventRawKeyUp);
    event->SetParameter(kParamKeyCode, kTypeUInt32, key.code);
    event->SetParameter(kParamKeyText, kTypeUInt32, uint32_t(c));
    event->SetParameter(kParamKeyModifiers, kTypeUInt32, key.modifiers);
    const OSStatus result = SendEvent(event, target->GetEventTarget());
    // The hand tool's space bar is the document window's in any case.
    return c == U' ' || result == kNoErr;
}

// ---------------------------------------------------------------------------------------------
// Window

// The list fills the window but for a 4-pixel margin and a 20-pixel strip at the bottom; add
// and remove sit at the strip's left, reset depth 20 pixels from its right.
const SWinControlInfo LayersListWindow::ms_controlList[4] = {
    {kListID, 4, 0, 4, 0, 4, 0, 20, 0},
    {kAddButtonID, 4, 0, -1, 2, -1, 2, 0, 0},
    {kRemoveButtonID, 24, 0, -1, 2, -1, 2, 0, 0},
    {kResetDepthButtonID, -1, 2, -1, 2, 20, 0, 0, 0},
};

LayersListWindow::LayersListWindow() : ToolWindow(L""), m_aggregatingObserver(this)
{
    m_title = L"Layers";
    m_windowAttributes |= kWindowResizableAttribute;
    m_bounds = VxQDRect{77, 813, 380, 1023};
}

LayersListWindow::~LayersListWindow()
{
    // The document can outlive this window and must not go on notifying it.
    if (m_document)
        m_aggregatingObserver.RemoveObserverFromObservable(m_document);
    // The list lets go of this window before the members it reads are gone.
    m_list.reset();
}

const SWinControlInfo* LayersListWindow::GetWindowControlList(int32_t& count)
{
    count = int32_t(std::size(ms_controlList));
    return ms_controlList;
}

VxRect<int> LayersListWindow::GetDefaultBounds()
{
    const VxRect<int> area = FromPlatformRect(GetMainScreenFacts().available);
    // A window 240 wide and 303 high at the right edge of the available area, 43 below its top.
    return VxRect<int>(area.right - 240, area.top + 43, area.right, area.top + 346);
}

void LayersListWindow::Create()
{
    ToolWindow::Create();
    SetWindowTitle(m_title);

    ControlSpec spec;
    spec.kind = kControlUserPane;
    spec.bounds = Rect{4, 4, 206, 283};
    ControlRef pane = MakeControl(spec, kListID);
    // Without the pane there is neither list nor buttons, which is why other methods allow for a
    // null m_list.
    if (!pane)
        return;
    ListViewSpec list;
    list.columns = {{L"", 20, true, true},
                    {L"", 20, true, true},
                    {L"", 40, true, true},
                    {L"Layers", 100, false, false}};
    list.alternatingRowColours = true;
    list.stretchLastColumn = true;
    list.movableColumns = true;
    list.editTriggers = kListEditOnDoubleClick | kListEditOnEditKey;
    m_list = std::make_unique<ListView>(pane, list, static_cast<ListViewClient*>(this));

    // DrawItem and PressItem look these icons up by id, so they are registered before the list is
    // first drawn.
    if (Application* app = Application::GetInstance())
        for (uint32_t id : {kVisibleIcon, kHiddenIcon, kLockedIcon, kUnlockedIcon})
            app->AddAndRegisterIcon(id);
    using P = ProcessCommandMethodFunctor<LayersListWindow>;
    const struct
    {
        int32_t id;
        uint32_t icon;
        int32_t help;
        uint32_t code;
        P::Method process;
    } buttons[] = {
        {kAddButtonID, 10038, ADD_LAYER_STR, FourCharCode("aDlA"),
         &LayersListWindow::AddLayerCmdCB},
        {kRemoveButtonID, 10039, REMOVE_STR, FourCharCode("rMlA"),
         &LayersListWindow::RemoveLayerCmdCB},
        {kResetDepthButtonID, 10040, RESET_DEPTH_STR, FourCharCode("RslA"),
         &LayersListWindow::ResetLayerDepthCmdCB},
    };
    // The button sends the same code that is registered for its method; the two must agree or the
    // press reaches nothing here.
    for (const auto& b : buttons) {
        if (Application* app = Application::GetInstance())
            app->AddAndRegisterIcon(b.icon);
        ControlRef button = nullptr;
        const uint32_t code = b.code;
        // Each button starts in the same 20 by 20 rectangle; its place in the window comes from
        // ms_controlList.
        CreateWinPushButtonBevelButtonControl(VxRect<long>(0, 0, 20, 20),
                                              msgAndParams2tstring(b.help, nullptr), code, b.id,
                                              b.icon, &button);
        RegisterCommand(code, new P(this, b.process), nullptr);
    }
    ResizeWindow();
}

bool LayersListWindow::CanBeVisible()
{
    WindowManager* manager = WindowManager::GetInstance();
    // The cast gives null both for no active document and for one of another kind.
    return manager && dynamic_cast<GraphicalObject2DTo3D*>(manager->GetActiveDocument());
}

bool LayersListWindow::DocumentAlive() const
{
    // Looks for the address among the observed objects instead of asking the document, since
    // m_document may point at one that was deleted.
    const std::list<Observable*>& observed = m_aggregatingObserver.GetObservables();
    return m_document && std::find(observed.begin(), observed.end(),
                                   static_cast<Observable*>(m_document)) != observed.end();
}

// Makes the list follow the active object; true when it was rebuilt for another one.
bool LayersListWindow::Data2WindowControls()
{
    WindowManager* manager = WindowManager::GetInstance();
    auto* object =
        dynamic_cast<GraphicalObject2DTo3D*>(manager ? manager->GetActiveDocument() : nullptr);
    // The same address is trusted only while its document is alive, as a new object may have taken
    // the place of a deleted one.
    if (object == m_object && (!object || DocumentAlive()))
        return false;
    LenticularImage* document = DocumentOf(object);
    // Only the document listed now is observed: the one listed before is let go.
    if (m_document && m_document != document)
        m_aggregatingObserver.RemoveObserverFromObservable(m_document);
    m_object = object;
    m_document = document;
    // The pictures were rendered within the object listed before.
    m_thumbnails.clear();
    if (m_document)
        m_aggregatingObserver.AddObserverToObservable(m_document);
    Rebuild();
    return true;
}

void LayersListWindow::UpdateToolWindowDisplay()
{
    // Runs before the visibility test so that the old document is let go even when the window is
    // about to hide.
    const bool followed = Data2WindowControls();
    if (!CanBeVisible()) {
        Hide();
        return;
    }
    // True when the window was hidden until now; it may have missed changes, so the list is then
    // rebuilt without further checks.
    const bool shown = !isVisible();
    if (shown)
        Show();
    // Every redraw of the layering window comes here: the list is left as it is when nothing
    // it shows can have changed since it was last rebuilt.
    if (!followed && !shown && RowsUpToDate())
        return;
    Rebuild();
    RefreshWindow(false, nullptr);
}

bool LayersListWindow::RowsUpToDate() const
{
    // The order matters: whether the document is alive is settled before its undo position is read
    // through the pointer.
    if (!m_list || (m_object && !DocumentAlive()) || m_notices != m_rebuiltNotices ||
        (m_document ? m_document->GetActionStack().GetUndoPosition() : 0) != m_rebuiltUndoPosition)
        return false;
    const int count = m_object ? m_object->GetNumberOfGraphicalObjects() : 0;
    if (int(m_rows.size()) != count)
        return false;
    // Rows run from the last sub-layer to the first: with three of them, index 0 is compared with
    // row 2.
    for (int i = 0; i < count; ++i)
        if (m_rows[size_t(count - 1 - i)] != m_object->GetGraphicalObject(i))
            return false;
    std::vector<ListItemID> selected;
    if (VxCubeSelection* chosen = m_object ? m_object->GetSelection() : nullptr)
        for (int i = 0; i < chosen->GetNumberOfGraphicalObjects(); ++i)
            if (IsRow(chosen->GetGraphicalObject(i)))
                selected.push_back(ItemOf(chosen->GetGraphicalObject(i)));
    // Both lists are sorted because the same selection may be reported in a different order.
    std::vector<ListItemID> listed = m_list->GetSelectedItems();
    std::sort(selected.begin(), selected.end());
    std::sort(listed.begin(), listed.end());
    return selected == listed;
}

void LayersListWindow::Rebuild()
{
    if (!m_list)
        return;
    // A document that went away took its object with it.
    if (m_object && !DocumentAlive()) {
        m_object = nullptr;
        m_document = nullptr;
    }

    // Noted before the rows are refilled, so a notice that comes in during the rebuild still marks
    // the list as stale.
    m_rebuiltNotices = m_notices;
    m_rebuiltUndoPosition = m_document ? m_document->GetActionStack().GetUndoPosition() : 0;
    // Until this is cleared SelectionChanged does nothing; otherwise the list's passing selection
    // during the refill would overwrite the document's.
    m_programmaticChange = true;
    m_rows.clear();
    // The last sub-layer becomes the top row.
    if (m_object)
        for (int i = m_object->GetNumberOfGraphicalObjects() - 1; i >= 0; --i)
            m_rows.push_back(m_object->GetGraphicalObject(i));
    // A sub-layer no longer listed may be gone, and its address taken by a new one.
    std::erase_if(m_thumbnails, [this](const auto& kept) { return !IsRow(kept.first); });
    std::vector<ListRow> rows;
    for (GraphicalObject* subLayer : m_rows)
        rows.push_back(ListRow{ItemOf(subLayer), {}});
    m_list->SetRows(rows);
    // Here the selection goes from the object to the list; chosen objects that are not rows are
    // left out.
    std::vector<ListItemID> selected;
    if (VxCubeSelection* chosen = m_object ? m_object->GetSelection() : nullptr)
        for (int i = 0; i < chosen->GetNumberOfGraphicalObjects(); ++i)
            if (IsRow(chosen->GetGraphicalObject(i)))
                selected.push_back(ItemOf(chosen->GetGraphicalObject(i)));
    m_list->SetSelectedItems(selected);
    m_programmaticChange = false;
    const int count = m_object ? m_object->GetNumberOfGraphicalObjects() : 0;
    // The command methods test the same limits again, so a command that arrives by another way is
    // ignored too.
    EnableWinControl(kAddButtonID, m_object && count < GraphicalObject2DTo3D::kMaxSubLayers, false);
    // The last sub-layer stays: the layer's labels always name one.
    EnableWinControl(kRemoveButtonID, count > 1, false);
    EnableWinControl(kResetDepthButtonID, m_object != nullptr, false);
    m_list->Redraw();
}

GraphicalObject* LayersListWindow::GetSelectedSubLayer() const
{
    if (!m_list)
        return nullptr;
    const std::vector<ListItemID> selected = m_list->GetSelectedItems();
    // Only the first selected row counts when there are several.
    GraphicalObject* subLayer = selected.empty() ? nullptr : SubLayerOf(selected.front());
    return IsRow(subLayer) ? subLayer : nullptr;
}

// Carries the user's choice from the list to the object, the opposite direction to Rebuild.
void LayersListWindow::SelectionChanged()
{
    if (m_programmaticChange || !m_object || !m_document)
        return;
    m_object->ClearSelection();
    if (GraphicalObject* subLayer = GetSelectedSubLayer())
        m_object->AddToSelection(subLayer);
    // Names this window as sender, so ObservableUpdated does not rebuild the list in the middle of
    // its own selection change.
    UpdateHint hint(this, m_object->GetSelection(), nullptr, UpdateHint::kSelectionSubType,
                    UpdateHint::kChanged);
    m_document->UpdateAllObservers(&hint);
}

// Callers must have made sure that m_document is not null.
void LayersListWindow::Changed(GraphicalObject* subLayer, int32_t subType)
{
    // Stored with the document though not undoable: without this, closing would lose it.
    m_document->SetNeedsSave(true);
    UpdateHint hint(this, subLayer, nullptr, subType, UpdateHint::kChanged);
    m_document->UpdateAllObservers(&hint);
    if (WindowManager* manager = WindowManager::GetInstance())
        manager->NotifyDocumentChanged(m_document);
    // The notice sent above does not rebuild the list, because this window is its sender, so the
    // changed row has to be redrawn here.
    if (m_list)
        m_list->Redraw();
}

bool LayersListWindow::Rename(GraphicalObject* subLayer, const tstring& name)
{
    DepthObject* depth = DepthObjectOf(m_object, subLayer);
    if (!depth || !m_document)
        return false;
    // The user is told and the old name stays.
    if (IsBlank(name)) {
        UIServices::OKDlg(CANT_ENTER_BLANK_NAME_MSG, -1, nullptr, nullptr);
        return false;
    }
    depth->SetName(name);
    Changed(subLayer, UpdateHint::kTimelineLayerSubType);
    return true;
}

void LayersListWindow::ToggleVisibility(GraphicalObject* subLayer)
{
    if (!m_document || !IsRow(subLayer))
        return;
    // The thumbnail follows by itself, since it remembers the visibility it was rendered with.
    subLayer->m_visible = !subLayer->m_visible;
    Changed(subLayer, UpdateHint::kVisibilitySubType);
}

void LayersListWindow::ToggleLock(GraphicalObject* subLayer)
{
    if (!m_document || !IsRow(subLayer))
        return;
    // Starts from what GetLock reports, the same value that picks the icon shown.
    subLayer->m_locked = !subLayer->GetLock();
    Changed(subLayer, UpdateHint::kLockSubType);
}

OSStatus LayersListWindow::AddLayerCmdCB(HICommand)
{
    if (!m_object || !m_document ||
        m_object->GetNumberOfGraphicalObjects() >= GraphicalObject2DTo3D::kMaxSubLayers)
        return kNoErr;
    // The sub-layer's steps are performed as they are recorded.
    UndoGroupGuard group(m_document->GetActionStack(), m_document, true);
    m_object->CreateDepthObject(true, nullptr, nullptr);
    auto* labels = new UpdateMultiLabelImageAction(m_document, m_object, nullptr);
    // Until AddAction takes the record this method owns it, so a failing Do must delete it here.
    try {
        labels->Do();
    } catch (...) {
        delete labels;
        throw;
    }
    m_document->AddAction(labels);
    // Reached only when each step has succeeded; the steps then form a single entry for undo.
    group.Commit(L"Undo Add Sub-layer", L"Redo Add Sub-Layer", false);
    Rebuild();
    RefreshWindow(false, nullptr);
    return kNoErr;
}

OSStatus LayersListWindow::RemoveLayerCmdCB(HICommand)
{
    GraphicalObject* subLayer = GetSelectedSubLayer();
    // The last sub-layer stays: the layer's labels always name one.
    if (!subLayer || !m_object || !m_document || m_object->GetNumberOfGraphicalObjects() < 2)
        return kNoErr;
    // The sub-layer is already held in a local, so the list can drop its selection first; the flag
    // keeps that from being taken for a choice by the user.
    m_programmaticChange = true;
    m_list->SetSelectedItems({});
    m_programmaticChange = false;
    UndoGroupGuard group(m_document->GetActionStack(), m_document, false);
    {
        // The selection is emptied as a step of its own, so the sub-layer is no longer selected
        // when it is removed and undo covers both.
        VxSelection none;
        m_document->AddAction(
            new SelectionAction(m_object->GetSelection(), m_object->GetSelection(), &none));
        m_document->PreformAction();
    }
    // Each step is performed as soon as it is added, so the next one is built on the state it
    // left.
    m_document->AddAction(
        new AddRemoveGraphicalObjectAction(subLayer, nullptr, m_document, false, -1));
    m_document->PreformAction();
    // Comes last because the labels have to be made from the sub-layers that remain.
    m_document->AddAction(new UpdateMultiLabelImageAction(m_document, m_object, nullptr));
    m_document->PreformAction();
    group.Commit(L"Undo Remove Section", L"Redo Remove Section", true);
    Rebuild();
    RefreshWindow(false, nullptr);
    return kNoErr;
}

OSStatus LayersListWindow::ResetLayerDepthCmdCB(HICommand)
{
    if (!GetSelectedSubLayer() || !m_object || !m_document)
        return kNoErr;
    DepthObject* depth = m_object->GetWorkingDepthObject();
    if (!depth)
        return kNoErr;
    // Without a depth map there is nothing to flatten, and no undo entry is made.
    auto map = depth->GetSurface().GetDepthMap(false);
    if (!map)
        return kNoErr;
    // The record holds the exclusive or of old and new values: with 0.0 as every new value
    // (all bits clear) that is the map as it stands, and applying it flattens the sub-layer.
    UndoGroupGuard group(m_document->GetActionStack(), m_document, false);
    // Applied once, the record turns a value v into v xor v, which is 0.0; applied again it turns
    // 0.0 back into v, so the same data serves undo and redo. The rectangle covers the whole map.
    m_document->AddAction(
        new ChangeDepthAction(m_object->GetDepthUndoTarget(depth), *map,
                              VxRect<long>(0, 0, map->GetWidth(), map->GetHeight()), m_document));
    m_document->PreformAction();
    m_document->AddAction(new UpdateMultiLabelImageAction(m_document, m_object, nullptr));
    m_document->PreformAction();
    group.Commit(L"Undo Change Depth", L"Redo Change Depth", true);
    RefreshWindow(false, nullptr);
    // The document window shows the scene whose depth has just changed, so it is refreshed along
    // with this one.
    if (WindowManager* manager = WindowManager::GetInstance())
        if (DocWindow* window = manager->GetActiveDocWindow())
            window->RefreshWindow(false, nullptr);
    return kNoErr;
}

void LayersListWindow::ObservableUpdated(Observable*, UpdateHint* hint)
{
    // Counted before any filtering, so that notices ignored below, this window's own included,
    // still make thumbnails and rows count as stale.
    ++m_notices;
    if (!hint || hint->m_sender == static_cast<void*>(this))
        return;
    switch (hint->m_type) {
    case UpdateHint::kRemoved:
    case UpdateHint::kAdded:
        Rebuild();
        return;
    case UpdateHint::kChanged:
        break;
    default:
        return;
    }
    // These kinds rebuild the list at once. Others, such as a renamed timeline layer, only raise
    // the count and are picked up at the next UpdateToolWindowDisplay.
    switch (hint->m_subType) {
    case UpdateHint::kLenticularSettingsSubType:
    case UpdateHint::kSelectionSubType:
    case UpdateHint::kSubLayerContentSubType:
    case UpdateHint::kObject2DTo3DSubType:
    case UpdateHint::kVisibilitySubType:
    case UpdateHint::kLockSubType:
        Rebuild();
        RefreshWindow(false, nullptr);
        return;
    default:
        return;
    }
}
