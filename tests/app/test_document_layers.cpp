// The document window's layer commands on real documents: inserting flat, flip and 2D-to-3D
// layers through the file dialogs (a document without depth asks for depth first), removing
// layers together with sub-layers selected inside 2D-to-3D layers without ever leaving one
// of them empty, and handing pictures of layers and sub-layers to the external editor.

#include "DepthLayerSupport.h"
#include "DocumentWindowSupport.h"

#include "app/ExternalEditor.h"
#include "depth/DepthObject.h"
#include "foundation/FileWatcher.h"
#include "foundation/VxMessageIds.h"
#include "imageio/JpegTestWriter.h"
#include "platform/widgets/VxDialogs.h"
#include "platform/widgets/VxMenus.h"

#include <QListWidget>
#include <QTimer>

#include <tiffio.h>

#include <fstream>
#include <sys/stat.h>

using namespace apptest;
using VxEvents::FourCharCode;

namespace {

// An 8-bit RGB TIFF.
void WriteTiff(const fs::path& path, uint32_t width, uint32_t height)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    // A failed ASSERT leaves only this helper; the calling test goes on and would then fail at the
    // missing picture.
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One row per strip, in step with the rows written one at a time below.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Red rises by 9 per column and green by 13 per row, so neighbouring pixels differ.
            // The casts wrap past 255: column 28 gives 252, column 29 gives 5. The 24 x 18 picture
            // used here stays below that, at 207 and 221.
            row[x * 3] = uint8_t(x * 9);
            row[x * 3 + 1] = uint8_t(y * 13);
            row[x * 3 + 2] = 90;
        }
        TIFFWriteScanline(tiff, row.data(), y, 0);
    }
    TIFFClose(tiff);
}

// Copies the selection into a plain list that can be compared in one go. An owner that has no
// selection object yields an empty list.
std::vector<GraphicalObject*> Selected(VxSelectionOwner* owner)
{
    std::vector<GraphicalObject*> out;
    VxCubeSelection* selection = owner->GetSelection();
    for (int i = 0; selection && i < selection->GetNumberOfGraphicalObjects(); ++i)
        out.push_back(selection->GetGraphicalObject(i));
    return out;
}

// A snapshot in index order, so comparing one from before a command with one from after an undo
// checks the order as well as the members.
std::vector<GraphicalObject*> Children(GraphicalObject* owner)
{
    std::vector<GraphicalObject*> out;
    for (int i = 0; i < owner->GetNumberOfGraphicalObjects(); ++i)
        out.push_back(owner->GetGraphicalObject(i));
    return out;
}

VxEvents::HICommand CommandOf(const char* code)
{
    VxEvents::HICommand command;
    // Packs the four characters with the first in the highest byte, so "clea" becomes 0x636C6561.
    // Unlike a helper that needs a literal, this takes a pointer and so serves codes read from a
    // table; the string must have at least four characters.
    command.commandID = uint32_t(code[0]) << 24 | uint32_t(code[1]) << 16 | uint32_t(code[2]) << 8 |
                        uint32_t(code[3]);
    return command;
}

// Works on any selection owner. The document and a 2D-to-3D object each keep their own selection,
// so replacing one leaves the other as it is.
void Select(VxSelectionOwner* owner, std::initializer_list<GraphicalObject*> objects)
{
    owner->ClearSelection();
    for (GraphicalObject* object : objects)
        owner->AddToSelection(object);
}

} // namespace

class DocumentLayersTest : public DocWindowTest
{
protected:
    void SetUp() override
    {
        DocWindowTest::SetUp();
        RegisterDepthOnce();
        // Both folder preferences point at the test's picture folder, so the file dialogs start
        // there and tests can choose a picture by its bare name.
        Preferences::GetInstance().SetFeatureValueT<FileLocation>(
            L"Pref_Nav_1002_Folder", FileLocation((m_root / "pictures").wstring()));
        Preferences::GetInstance().SetFeatureValueT<FileLocation>(
            L"Pref_Nav_1003_Folder", FileLocation((m_root / "pictures").wstring()));
        // Document windows as usual; a 2D-to-3D object asked for is only recorded.
        TesselWindowManager::ms_docWindowFactory = [this](VxDocument* document) -> DocWindow* {
            // Checked first, so that a 2D-to-3D object gets no window. The returned null stands
            // for that, and the list shows which objects a window was asked for.
            if (auto* object = dynamic_cast<GraphicalObject2DTo3D*>(document)) {
                m_layeringAskedFor.push_back(object);
                return nullptr;
            }
            return LenticularImageWnd::CreateForDocument(document);
        };
        m_document = Document(m_link, 4);
        m_document->SetDimensions(20, 15, 2);
        m_window = Open(m_document);
        ASSERT_NE(m_window, nullptr);
        // The settings dialog is a static hook shared by the whole program. It is remembered here
        // because tests replace it with lambdas.
        m_savedSettingsDialog = TesselApplication::ms_documentSettingsDialog;
    }
    void TearDown() override
    {
        // A lambda set by a test refers to that test's local variables, so it must not stay
        // installed after the test has ended.
        TesselApplication::ms_documentSettingsDialog = m_savedSettingsDialog;
        // The timers belong to the application object and would outlive the test. One whose dialog
        // never came would keep polling and answer a dialog of a later test.
        for (QTimer* timer : m_timers)
            delete timer;
        m_link = TElementLink<LenticularImage>();
        DocWindowTest::TearDown();
    }

    // The next file dialog picks this name; an empty name cancels it.
    void ChooseInNextDialog(std::wstring name)
    {
        // Must be called before the command that opens the dialog: the command does not return
        // until the dialog is closed, so the answer has to come from a timer that fires in the
        // meantime.
        auto* timer = new QTimer(qApp);
        m_timers.push_back(timer);
        timer->setInterval(5);
        // Does nothing until a dialog is open, then tries again every 5 milliseconds until the
        // name can be activated. Activating may already close the dialog, so accepting follows
        // only if it is still open.
        QObject::connect(timer, &QTimer::timeout, timer, [timer, name]() {
            if (!VxWidgets::FileDialogDriver::IsOpen())
                return;
            if (name.empty())
                VxWidgets::FileDialogDriver::Cancel();
            else if (!VxWidgets::FileDialogDriver::Activate(name))
                return; // the folder is listed after the dialog shows
            else if (VxWidgets::FileDialogDriver::IsOpen())
                VxWidgets::FileDialogDriver::Accept();
            // Reached once the dialog has been answered, so one call serves one dialog and a
            // second needs a call of its own.
            timer->stop();
        });
        timer->start();
    }

    int Actions() { return m_document->GetActionStack().GetNumberOfActions(); }
    int OpenGroups() { return m_document->GetActionStack().GetOpenMarkCount(); }

    // Asks the window to update a menu with this one item and reads back whether it is enabled;
    // the command itself is not run. The parameter type admits only literals of four characters
    // and the closing zero.
    bool Enabled(const char (&code)[5])
    {
        VxWidgets::Menu menu(901, L"Layer");
        VxWidgets::MenuItemSpec spec;
        spec.text = L"x";
        spec.command = FourCharCode(code);
        menu.AppendItem(spec);
        VxEvents::HICommand command = Command(code);
        command.menu = &menu;
        command.menuItemIndex = 1;
        command.attributes = VxEvents::kCommandFromMenu;
        m_window->SetCommandUI(command, false);
        return menu.IsItemEnabled(1);
    }

    TElementLink<LenticularImage> m_link;
    LenticularImage* m_document = nullptr;
    LenticularImageWnd* m_window = nullptr;
    // The 2D-to-3D objects a window was requested for, in the order of the requests. Tests compare
    // it to see that inserting asks exactly once, for the new object.
    std::vector<GraphicalObject2DTo3D*> m_layeringAskedFor;
    std::vector<QTimer*> m_timers;
    std::function<bool(LenticularImage*)> m_savedSettingsDialog;
};

// ---------------------------------------------------------------------------------------------
// Inserting

TEST_F(DocumentLayersTest, InsertCommandsAddOneUndoableLayerFromTheChosenPicture)
{
    WriteTiff(m_root / "pictures" / "a.tif", 16, 12);
    struct Case
    {
        const char* code;
        bool flip;
    };
    for (const Case& c : {Case{"i2Di", false}, Case{"iAnL", false}, Case{"iFpL", true}}) {
        SCOPED_TRACE(c.code);
        // Counted anew in each round, because the redo at the end of a round leaves its layer in
        // the document.
        const int layers = m_document->GetNumberOfGraphicalObjects();
        const int actions = Actions();
        ChooseInNextDialog(L"a.tif");
        m_window->ProcessCommand(CommandOf(c.code));
        ASSERT_EQ(m_document->GetNumberOfGraphicalObjects(), layers + 1);
        EXPECT_EQ(Actions(), actions + 1) << "one undo step";
        EXPECT_EQ(OpenGroups(), 0);
        // A new layer goes in at index 0, in front of the layers already there.
        auto* layer = dynamic_cast<VxLayer*>(m_document->GetGraphicalObject(0));
        ASSERT_NE(layer, nullptr);
        EXPECT_NE(layer->GetActualObject(0), nullptr);
        m_document->Undo();
        EXPECT_EQ(m_document->GetNumberOfGraphicalObjects(), layers);
        m_document->Redo();
        EXPECT_EQ(m_document->GetNumberOfGraphicalObjects(), layers + 1);
    }

    // Cancelled, every one of them leaves the document as it was.
    for (const char* code : {"i2Di", "iAnL", "iFpL", "i23M"}) {
        SCOPED_TRACE(code);
        const int layers = m_document->GetNumberOfGraphicalObjects();
        const int actions = Actions();
        // An empty name makes the helper cancel the dialog. The 2D-to-3D command belongs in this
        // list too, since it must not ask for a layering window when no picture was chosen.
        ChooseInNextDialog(L"");
        m_window->ProcessCommand(CommandOf(code));
        EXPECT_EQ(m_document->GetNumberOfGraphicalObjects(), layers);
        EXPECT_EQ(Actions(), actions);
        EXPECT_EQ(OpenGroups(), 0);
    }
    EXPECT_TRUE(m_layeringAskedFor.empty());
    EXPECT_TRUE(Calls("OK").empty());
    EXPECT_TRUE(Enabled("i2Di"));
    EXPECT_TRUE(Enabled("i23M"));
}

TEST_F(DocumentLayersTest, InsertedTwoDToThreeDLayerOpensInItsLayeringWindow)
{
    WriteTiff(m_root / "pictures" / "photo.tif", 24, 18);
    ChooseInNextDialog(L"photo.tif");
    Run(m_window, "i23M");
    ASSERT_EQ(m_document->GetNumberOfGraphicalObjects(), 1);
    auto* layer = dynamic_cast<VxLayer*>(m_document->GetGraphicalObject(0));
    ASSERT_NE(layer, nullptr);
    // The layer is a wrapper, and the 2D-to-3D object is what it shows at a view. The chosen
    // picture becomes the single sub-layer of that object.
    auto* object = dynamic_cast<GraphicalObject2DTo3D*>(layer->GetActualObject(0));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetNumberOfGraphicalObjects(), 1);
    EXPECT_EQ(m_layeringAskedFor, std::vector<GraphicalObject2DTo3D*>{object});
    EXPECT_TRUE(Calls("OK").empty()) << "the document had depth: nothing to ask";
    EXPECT_TRUE(Calls("Exception").empty());

    // A picture cut short still makes its layer, and the user is warned.
    const readertest::Bytes whole = readertest::BusyJpeg(40);
    // Writes only the first half of a valid JPEG. The stream is a temporary that closes at the end
    // of the statement, so the file is on disk before the dialog looks for it.
    std::ofstream(m_root / "pictures" / "cut.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size() / 2));
    ChooseInNextDialog(L"cut.jpg");
    Run(m_window, "i23M");
    EXPECT_EQ(m_document->GetNumberOfGraphicalObjects(), 2);
    // There was no such call after the first insertion, so the single one found here belongs to
    // the damaged picture.
    const auto warnings = Calls("Exception");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].messageId, PICTURE_DAMAGED_MSG);
}

// Without depth the user is told and given the settings, as often as it takes; a cancel of
// the settings inserts nothing and shows no file dialog.
TEST_F(DocumentLayersTest, DepthlessDocumentAsksForDepthUntilItHasSomeOrTheUserCancels)
{
    WriteTiff(m_root / "pictures" / "photo.tif", 24, 18);
    m_document->SetDimensions(20, 15, 0);
    struct Case
    {
        std::vector<double> depths; // what each settings dialog sets; the last run decides
        bool lastAccepted;
        int alerts;
        int layers;
    };
    // In the third case the depth starts at 0 and the first alert comes. The settings leave 0,
    // then 1e-12, which still counts as none, and two more alerts follow. Depth 3 ends the loop:
    // three alerts, one layer. In the first two cases the last dialog is cancelled, so no layer is
    // added.
    const Case cases[] = {
        {{0.0}, false, 1, 0},
        {{0.0, 0.0}, false, 2, 0},
        {{0.0, 1e-12, 3.0}, true, 3, 1},
        {{2.0}, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alerts);
        // Set back for each case, because the one before may have left the document with a depth.
        m_document->SetDimensions(20, 15, 0);
        const int layers = m_document->GetNumberOfGraphicalObjects();
        m_calls.clear();
        size_t runs = 0;
        TesselApplication::ms_documentSettingsDialog = [&](LenticularImage* document) {
            EXPECT_EQ(document, m_document);
            // The index stops at the last entry, so a dialog shown too often repeats that depth
            // instead of reading past the end. The check on the number of runs then reports it.
            const double depth = c.depths[std::min(runs, c.depths.size() - 1)];
            // Counts the run after its depth has been read. Dialogs before the last are always
            // accepted, so only the last one can end the case by a cancel.
            const bool last = ++runs == c.depths.size();
            m_document->SetDimensions(20, 15, depth);
            return !last || c.lastAccepted;
        };
        // Armed only where a file dialog is expected. Otherwise the timer would be left waiting
        // and could answer the dialog of the next case.
        if (c.layers > 0)
            ChooseInNextDialog(L"photo.tif");
        Run(m_window, "i23M");
        EXPECT_EQ(runs, c.depths.size());
        const std::vector<DialogCall> alerts = Calls("OK");
        ASSERT_EQ(int(alerts.size()), c.alerts);
        for (const DialogCall& alert : alerts)
            EXPECT_EQ(alert.messageId, NO_DEPTH_WHEN_ADDING_2D_TO_3D_MSG);
        EXPECT_EQ(m_document->GetNumberOfGraphicalObjects(), layers + c.layers);
        EXPECT_FALSE(VxWidgets::FileDialogDriver::IsOpen());
    }
}

// ---------------------------------------------------------------------------------------------
// Removing

TEST_F(DocumentLayersTest, RemovingALayerTakesSubLayersSelectedInAnUnselectedDepthLayer)
{
    AddLayers(m_document, 1);
    // Three sub-layers, each a rectangle and a colour: the first covers the whole 8 x 6 picture,
    // the others its left and right halves. No pixel is left uncovered when some of them are
    // removed later.
    GraphicalObject2DTo3D* object = AddDepthLayer(m_document, 8, 6,
                                                  {{{0, 0, 8, 6}, {255, 0, 0, 255}},
                                                   {{0, 0, 4, 6}, {0, 255, 0, 255}},
                                                   {{4, 0, 8, 6}, {0, 0, 255, 255}}});
    ASSERT_NE(object, nullptr);
    AddLayers(m_document, 1);
    // Front to back: flat, depth, flat.
    VxLayer* depthLayer = LayerOf(m_document, object);
    // The later flat layer went in front, so the depth layer is now at index 1 and the first flat
    // layer at 2.
    ASSERT_EQ(m_document->GetGraphicalObjectIndex(depthLayer), 1);
    GraphicalObject* first = m_document->GetGraphicalObject(0);
    const std::vector<GraphicalObject*> layersBefore = Children(m_document);
    const std::vector<GraphicalObject*> subLayersBefore = Children(object);
    ASSERT_EQ(subLayersBefore.size(), 3u);

    Select(m_document, {first});
    // Selects the outer two of three sub-layers while the depth layer itself stays unselected in
    // the document. The command has to look into such layers as well as at the document's own
    // selection.
    Select(object, {subLayersBefore[0], subLayersBefore[2]});
    EXPECT_TRUE(Enabled("clea"));
    const int actions = Actions();
    Run(m_window, "clea");
    // The layer and the two sub-layers come from different owners, yet their removal must be a
    // single step.
    EXPECT_EQ(Actions(), actions + 1);
    EXPECT_EQ(OpenGroups(), 0);
    EXPECT_EQ(m_document->GetUndoActionString(), msgAndParams2tstring(UNDO_REMOVE_STR, nullptr));
    EXPECT_EQ(Children(m_document),
              (std::vector<GraphicalObject*>{layersBefore[1], layersBefore[2]}));
    EXPECT_EQ(Children(object), std::vector<GraphicalObject*>{subLayersBefore[1]});
    EXPECT_TRUE(Selected(object).empty());
    // The document's selection moves on to the next layer that stays, the depth layer, while the
    // selection inside the object ends up empty.
    EXPECT_EQ(Selected(m_document), std::vector<GraphicalObject*>{depthLayer});
    // Every label names the one sub-layer left.
    LabelImage& labels = object->GetMultiLabelImage();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_LE(labels.GetRow(y)[x].v, 1) << x << "," << y;

    m_document->Undo();
    // Undo must bring back members and order on both levels and, checked below, both selections as
    // they were before the command.
    EXPECT_EQ(Children(m_document), layersBefore);
    EXPECT_EQ(Children(object), subLayersBefore);
    EXPECT_EQ(Selected(m_document), std::vector<GraphicalObject*>{first});
    EXPECT_EQ(Selected(object),
              (std::vector<GraphicalObject*>{subLayersBefore[0], subLayersBefore[2]}));
}

// A 2D-to-3D layer keeps one sub-layer, however many of its sub-layers are selected.
TEST_F(DocumentLayersTest, RemovingNeverEmptiesADepthLayer)
{
    struct Case
    {
        int subLayers;
        bool documentSelection; // a flat layer selected too
        int left;
        bool undoStep;
    };
    // With one sub-layer and nothing else selected there is nothing to remove, so no undo step may
    // appear. With a flat layer selected too, that one goes and makes a step. With three
    // sub-layers selected, two go and one stays.
    const Case cases[] = {
        {1, false, 1, false},
        {1, true, 1, true},
        {2, false, 1, true},
        {3, false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.subLayers << " " << c.documentSelection);
        TElementLink<LenticularImage> link;
        LenticularImage* document = Document(link, 4);
        document->SetDimensions(20, 15, 2);
        LenticularImageWnd* window = Open(document);
        ASSERT_NE(window, nullptr);
        AddLayers(document, 1);
        std::vector<Part> parts;
        for (int i = 0; i < c.subLayers; ++i)
            parts.push_back({{0, 0, 8, 6}, {uint8_t(40 * i), 90, 200, 255}});
        GraphicalObject2DTo3D* object = AddDepthLayer(document, 8, 6, parts);
        ASSERT_EQ(object->GetNumberOfGraphicalObjects(), c.subLayers);
        // Index 0 is the sub-layer at the back. It is remembered by pointer, because the test asks
        // not just that one survives but which one.
        GraphicalObject* back = object->GetGraphicalObject(0);
        document->ClearSelection();
        // Selects the flat layer only. The depth layer stays unselected, so its sub-layers are
        // reached through the object's own selection.
        if (c.documentSelection)
            for (GraphicalObject* layer : Children(document))
                if (layer != LayerOf(document, object))
                    document->AddToSelection(layer);
        object->ClearSelection();
        for (GraphicalObject* sub : Children(object))
            object->AddToSelection(sub);
        const int actions = document->GetActionStack().GetNumberOfActions();
        Run(window, "clea");
        EXPECT_EQ(object->GetNumberOfGraphicalObjects(), c.left);
        EXPECT_EQ(object->GetGraphicalObject(0), back) << "the back sub-layer stays";
        // A step is expected only when something was removed; a command without effect must not
        // leave an empty one to undo.
        EXPECT_EQ(document->GetActionStack().GetNumberOfActions(), actions + (c.undoStep ? 1 : 0));
        EXPECT_EQ(document->GetActionStack().GetOpenMarkCount(), 0);
        if (c.undoStep) {
            document->Undo();
            EXPECT_EQ(object->GetNumberOfGraphicalObjects(), c.subLayers);
        }
        // The window is deleted here and not at the end of the test, so it is taken off the list
        // of open windows first. Otherwise the list would keep a pointer to a deleted window.
        m_open.erase(std::find(m_open.begin(), m_open.end(), window));
        delete window;
        // Releases this round's document, after the window that shows it is gone.
        link = TElementLink<LenticularImage>();
    }
}

// ---------------------------------------------------------------------------------------------
// External editor

class DocumentEditorTest : public DocumentLayersTest
{
protected:
    void SetUp() override
    {
        DocumentLayersTest::SetUp();
        // Points the system-wide search paths into the test's own folder, so the editors installed
        // on the machine are not found there and cannot change the result.
        setenv("XDG_DATA_DIRS", (m_root / "system").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (m_root / "etc").c_str(), 1);
        // A stand-in editor that records its arguments.
        const fs::path script = m_root / "edit.sh";
        // The script appends each argument to a log on a line of its own. As a temporary, the
        // stream is closed before the mode is set and the script can be run.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \""
                              << (m_root / "args.log").string() << "\"; done\n";
        chmod(script.c_str(), 0755);
        fs::create_directories(m_root / "data" / "applications");
        // Registers the script as an application for TIFF pictures. In a desktop entry, %F stands
        // for a list of files, so several pictures can go to one start of the editor.
        std::ofstream(m_root / "data" / "applications" / "standin.desktop")
            << "[Desktop Entry]\nType=Application\nName=Stand-in\nExec=\"" << script.string()
            << "\" %F\nMimeType=image/tiff;\n";
        ExternalEditor::Services& services = ExternalEditor::GetServices();
        // Copied before the change below, since the services are reached by reference and shared
        // beyond this test.
        m_savedEditorServices = services;
        // Answers in place of a dialog, taking the first entry if there is one. Nothing is
        // remembered, so each hand-over asks again and m_asked counts them.
        services.choose = [this](const std::vector<VxFs::DesktopEntry>& entries, bool* remember) {
            ++m_asked;
            *remember = false;
            return entries.empty() ? 0 : 1;
        };
    }
    void TearDown() override
    {
        // Puts the former services back while the fixture still exists, because the replaced
        // callback refers to it.
        ExternalEditor::GetServices() = m_savedEditorServices;
        unsetenv("XDG_DATA_DIRS");
        unsetenv("XDG_CONFIG_DIRS");
        DocumentLayersTest::TearDown();
    }

    // Sub-layers are selected as graphical objects but handed to the editor as depth objects. This
    // turns the same indexes into the second kind for the expected lists.
    std::vector<GraphicalObject*> DepthObjects(GraphicalObject2DTo3D* object,
                                               std::initializer_list<int> indices)
    {
        std::vector<GraphicalObject*> out;
        for (int i : indices)
            out.push_back(object->GetDepthObject(i));
        return out;
    }

    ExternalEditor::Services m_savedEditorServices;
    int m_asked = 0;
};

// What is handed over for each owner and selection, at the view the window shows.
TEST_F(DocumentEditorTest, ChosenObjectsFollowTheLayerAndSubLayerSelections)
{
    AddLayers(m_document, 1);
    GraphicalObject2DTo3D* object = AddDepthLayer(m_document, 8, 6,
                                                  {{{0, 0, 8, 6}, {255, 0, 0, 255}},
                                                   {{0, 0, 4, 6}, {0, 255, 0, 255}},
                                                   {{4, 0, 8, 6}, {0, 0, 255, 255}}});
    VxLayer* depthLayer = LayerOf(m_document, object);
    // The depth layer was added last and is in front at index 0, which leaves the flat one at 1.
    auto* flat = dynamic_cast<VxLayer*>(m_document->GetGraphicalObject(1));
    ASSERT_NE(flat, nullptr);
    const int view = int(m_window->GetDisplayedFrame());
    GraphicalObject* picture = flat->GetActualObject(view);

    struct Case
    {
        const char* what;
        std::vector<GraphicalObject*> layers;
        std::vector<int> subLayers;
        bool fromObject; // the layering window's owner: the 2D-to-3D object
        std::vector<GraphicalObject*> expected;
    };
    // A selected depth layer stands for its whole content: sub-layer 1 alone is selected, yet 0, 1
    // and 2 are expected. With the 2D-to-3D object as owner the document's selection does not
    // count, so a selected flat layer adds nothing there.
    const Case cases[] = {
        {"flat layer", {flat}, {}, false, {picture}},
        {"depth layer: every sub-layer, selected or not",
         {depthLayer},
         {1},
         false,
         DepthObjects(object, {0, 1, 2})},
        {"sub-layers of an unselected depth layer",
         {},
         {0, 2},
         false,
         DepthObjects(object, {0, 2})},
        {"both", {flat}, {2}, false, {picture, object->GetDepthObject(2)}},
        {"nothing", {}, {}, false, {}},
        {"layering window: its selected sub-layers", {flat}, {1}, true, DepthObjects(object, {1})},
        {"layering window without a selection", {depthLayer}, {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_document->ClearSelection();
        for (GraphicalObject* layer : c.layers)
            m_document->AddToSelection(layer);
        object->ClearSelection();
        for (int i : c.subLayers)
            object->AddToSelection(object->GetGraphicalObject(i));
        // The cast gives both branches of the conditional a common type, as the two classes are
        // different selection owners.
        VxSelectionOwner* owner =
            c.fromObject ? static_cast<VxSelectionOwner*>(object) : m_document;
        EXPECT_EQ(ExternalEditor::ChosenObjects(owner, view), c.expected);
        // The menu item follows the document window, whatever owner the case uses. In the last
        // case it is enabled through the selected depth layer, although the object as owner yields
        // nothing.
        EXPECT_EQ(Enabled("eIpS"), !c.layers.empty() || !c.subLayers.empty());
    }
}

// 'eIpS' and the layering window's call both end in the window's one editor: files for
// sub-layers handed over again replace their earlier ones, the others stay watched.
TEST_F(DocumentEditorTest, WindowHandsSubLayersToItsEditorAndWatchesThem)
{
    GraphicalObject2DTo3D* object = AddDepthLayer(
        m_document, 8, 6, {{{0, 0, 8, 6}, {255, 0, 0, 255}}, {{0, 0, 4, 6}, {0, 255, 0, 255}}});
    VxLayer* depthLayer = LayerOf(m_document, object);
    // The window has no editor until the first hand-over, so its pointer may be null.
    EXPECT_EQ(m_window->GetExternalEditor(), nullptr);

    Select(m_document, {depthLayer});
    object->ClearSelection();
    Run(m_window, "eIpS");
    ExternalEditor* editor = m_window->GetExternalEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(m_asked, 1);
    // The whole depth layer was selected and has two sub-layers, so there is one working file for
    // each.
    ASSERT_EQ(editor->GetWorkingFileCount(), 2u);
    const FileList* watched = editor->GetWatchedFiles();
    ASSERT_NE(watched, nullptr);
    ASSERT_EQ(watched->GetNumOfFiles(), 2u);
    // Kept as a copy, because the list of watched files may change with the next hand-over. It is
    // used again to show that the first sub-layer's file was left alone.
    const FileLocation firstFile = watched->GetNthFile(0);
    EXPECT_EQ(editor->GetObjectFor(firstFile), object->GetDepthObject(0));

    // From the layering window: only its selected sub-layer, which replaces its own file.
    Select(object, {object->GetGraphicalObject(1)});
    m_document->ClearSelection();
    m_window->EditInExternalApplication(object);
    EXPECT_EQ(m_window->GetExternalEditor(), editor) << "one editor per window";
    // Still two, not three: the new file for the second sub-layer took the place of its earlier
    // one.
    EXPECT_EQ(editor->GetWorkingFileCount(), 2u);
    EXPECT_EQ(editor->GetObjectFor(firstFile), object->GetDepthObject(0));
    // Counts the watched files that lead to the second sub-layer. Two would mean that its old file
    // was still watched, and a change to it could be taken for an edit.
    size_t forSecond = 0;
    for (size_t i = 0; i < editor->GetWatchedFiles()->GetNumOfFiles(); ++i)
        if (editor->GetObjectFor(editor->GetWatchedFiles()->GetNthFile(i)) ==
            object->GetDepthObject(1))
            ++forSecond;
    EXPECT_EQ(forSecond, 1u);

    // Nothing chosen: nothing is asked or started.
    object->ClearSelection();
    m_window->EditInExternalApplication(object);
    // Two questions for the two hand-overs before; the call with an empty selection must not add a
    // third.
    EXPECT_EQ(m_asked, 2);
    EXPECT_FALSE(Enabled("eIpS"));
}
