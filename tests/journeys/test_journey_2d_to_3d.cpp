// A photo made into a 2D-to-3D document: separated with the brush, its edges smoothed, the
// hidden background filled, the disc moved in depth, each step undone and redone, saved, and
// opened again by the next start.

#include "PhotoSession.h"

#include "app/MattingWindow.h"
#include "depth/DepthTasks.h"
#include "document/VxLayer.h"
#include "document/VxSelection.h"
#include "foundation/Observer.h"
#include "platform/widgets/VxDialogs.h"
#include "ui/PlatformUtils.h"
#include "ui/ProgressBarWnd.h"

#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace apptest;
using namespace journey;

namespace {

// The one photo that is written to disk, brushed over and measured against, so strokes and checks
// share the same geometry. EdgeDistance is negative inside the disc and positive outside it.
const DiscPhoto kPhoto;

// Every notice the document and its layer send, with the thread it came on.
class NoticeThreads : public Observer
{
public:
    void ObservableUpdated(Observable*, UpdateHint*) override
    {
        if (std::this_thread::get_id() != m_main)
            ++offMain;
        ++notices;
    }
    // Atomic because a notice may arrive on a worker thread while the main thread reads the
    // counts.
    std::atomic<int> notices{0};
    std::atomic<int> offMain{0};

private:
    // Taken when the object is built, so it has to be created on the main thread, as NewFromPhoto
    // does.
    std::thread::id m_main = std::this_thread::get_id();
};

// Holds a worker task at its start until the user's Cancel reached the progress window.
class CancelWhileRunning
{
public:
    // Sets up a handshake between two threads. The hook stops the worker and reports that it has
    // started; a timer on the main thread then waits for the progress window, cancels it and wakes
    // the worker. Without the pause a quick task could finish before the Cancel arrived.
    explicit CancelWhileRunning(std::function<void(int)>& hook) : m_hook(hook)
    {
        m_hook = [this](int) {
            std::unique_lock<std::mutex> lock(m_lock);
            m_started = true;
            // Gives up after 20 seconds, so a Cancel that never comes does not hang the worker.
            // The task then carries on and Cancelled() stays false, which the test reports.
            m_wake.wait_for(lock, std::chrono::seconds(20), [this] { return m_cancelled; });
        };
        m_clicker.setInterval(5);
        QObject::connect(&m_clicker, &QTimer::timeout, [this] {
            // Looked up again at each tick, since the window may not exist yet when the timer
            // starts.
            auto* progress = dynamic_cast<ProgressBarWnd*>(ProgressDisplay::ms_curDisplay.get());
            {
                // The lock is held just for this check and released before the Cancel is sent, so
                // the window's handler runs without holding a mutex the worker needs.
                std::lock_guard<std::mutex> lock(m_lock);
                if (!m_started || !progress || !progress->IsShown())
                    return;
            }
            // The close box and Escape are the window's Cancel.
            progress->OnDialogCancel();
            // The flag is set after the Cancel has been delivered; setting it earlier could let
            // the worker run on before the cancellation was known.
            std::lock_guard<std::mutex> lock(m_lock);
            m_cancelled = true;
            m_wake.notify_all();
            m_clicker.stop();
        });
        m_clicker.start();
        if (auto* progress = dynamic_cast<ProgressBarWnd*>(ProgressDisplay::ms_curDisplay.get()))
            progress->SetTimings(0.0, 0.01);
    }
    // The hook captures this object, so it must be emptied before the object goes. It also lets
    // the next run of the same task pass without a pause.
    ~CancelWhileRunning() { m_hook = nullptr; }
    bool Cancelled()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_cancelled;
    }

private:
    std::function<void(int)>& m_hook;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_started = false;
    bool m_cancelled = false;
    QTimer m_clicker;
};

class PhotoSession : public PhotoSessionFixture
{
protected:
    PhotoSession() : PhotoSessionFixture(kPhoto) {}

    void TearDown() override
    {
        // The observer goes before the base class tears down the document and layer it is attached
        // to.
        m_notices.reset();
        PhotoSessionFixture::TearDown();
    }

    // Carries the layer's printed state from the saving process to the reopening one.
    fs::path Marker() const { return m_root / "saved-print.txt"; }

    // ---- the windows

    bool PictureShows()
    {
        // An empty rectangle fails the width test first, so the division by its height is not
        // reached.
        const QRectF picture = PictureInGrab(PaneGrab());
        // Most of the photo's width, in the proportions of the photo.
        return picture.width() > 2 * kPhoto.width &&
               std::abs(picture.width() / picture.height() - double(kPhoto.width) / kPhoto.height) <
                   0.1;
    }

    // ---- what the user sees

    unsigned char Label(int x, int y) { return m_layer->GetMultiLabelImage().GetRow(y)[x].v; }
    unsigned char Alpha(int i, int x, int y)
    {
        return *m_layer->GetDepthObject(i)->GetAlpha().GetConstRef()->GetPixel(x, y);
    }
    // The pixels, away from the disc's edge by more than margin, whose label is not the disc's
    // (inside) or the background's (outside).
    std::string LabelMismatches(unsigned char disc, unsigned char ground, double margin)
    {
        std::string out;
        for (int y = 0; y < kPhoto.height; ++y)
            for (int x = 0; x < kPhoto.width; ++x) {
                // Pixels in the band round the edge may take either label and are skipped. With
                // margin 2, a distance of -1.5 is ignored, -3 must have the disc's label and 3 the
                // background's. An empty result means that no pixel is wrong.
                const double d = kPhoto.EdgeDistance(x, y);
                if (std::abs(d) <= margin)
                    continue;
                if (Label(x, y) != (d < 0 ? disc : ground))
                    out += "(" + std::to_string(x) + "," + std::to_string(y) +
                           "):" + std::to_string(Label(x, y)) + " ";
            }
        return out;
    }

    // Undo through the layering window restores before bit for bit; redo gives after again.
    void UndoRedo(const char* step, const LayerPrint& before, const LayerPrint& after)
    {
        // The step to test must be the latest on the undo stack. It ends redone, so the next step
        // starts from the state in after.
        ASSERT_TRUE(ChooseMenuItem("undo")) << "step: undo " << step;
        EXPECT_EQ(Print(*m_layer).Text(), before.Text()) << "step: undo " << step;
        ASSERT_TRUE(ChooseMenuItem("redo")) << "step: redo " << step;
        EXPECT_EQ(Print(*m_layer).Text(), after.Text()) << "step: redo " << step;
    }

    // The progress window took the focus while it showed; once it is gone the window system
    // gives it back to the layering window.
    void ProgressWindowGone() { m_layering->Activate(); }

    // ---- the steps

    void NewFromPhoto()
    {
        ASSERT_TRUE(kPhoto.WriteTiff(m_root / "pictures" / "disc.tif"));
        Preferences::GetInstance().SetFeatureValueT<FileLocation>(
            L"Pref_Nav_1003_Folder", FileLocation((m_root / "pictures").wstring()));
        // Set up before the menu command, because that command is what opens the dialog.
        ChooseInNextDialog(L"disc.tif");
        ASSERT_TRUE(ChooseMenuItem("n2T3")) << "step: new 2D-to-3D document";
        ASSERT_TRUE(Calls("Exception").empty()) << "step: read the photo";
        ASSERT_TRUE(FindWindows()) << "step: the new 2D-to-3D document opens with its layering "
                                      "window";
        // Attached once the windows are found and before the first edit, so the counts cover the
        // steps that follow.
        m_notices = std::make_unique<NoticeThreads>();
        m_notices->AddObserverToObservable(m_document);
        m_notices->AddObserverToObservable(m_layer);
        ASSERT_EQ(m_layer->GetNumberOfGraphicalObjects(), 1) << "step: the photo is one sub-layer";
        ASSERT_EQ(ActiveTool(), CoarseMattingTool::kToolID)
            << "step: the layering window starts with the separation brush";
        ASSERT_TRUE(PictureShows()) << "step: the layering pane shows the photo";
    }

    // Separates the disc with one brush stroke and, in the same go, checks that auto-save holds
    // off while the stroke is open and works again after it.
    void Separate()
    {
        // With no sub-layer chosen the stroke makes the disc its own sub-layer.
        m_layer->GetSelection()->ClearGraphicalObjects();
        Preferences::GetInstance().SetFeatureValueT<double>(L"Pref_AutoSaveTime", 1.0);
        const fs::path backup = m_document->GetPackage().GetPosixPath();
        const auto hasBackup = [&] {
            return ElementManager::PackageContainsBackupXmlFile(FileLocation(backup.wstring()));
        };
        // Auto-save comes due while the stroke is being drawn.
        int ticks = 0;
        bool backedUp = false;
        // Called during Drag for each tracking operation; the auto-save handler is run by hand at
        // each move, so the check does not depend on a real timer firing in mid-stroke.
        m_duringDrag = [&](MouseTracker::MouseTrackingOperation operation) {
            if (operation != MouseTracker::kTrackMove)
                return;
            m_app->HandleAutoSaveTimer(nullptr);
            ++ticks;
            // Once true it stays true, so a backup seen at any move is remembered even if it is
            // gone later.
            backedUp = backedUp || hasBackup();
        };
        const LayerPrint before = Print(*m_layer);
        const double cx = kPhoto.cx, cy = kPhoto.cy;
        // The points stay within 8 pixels of the disc's centre: the brush marks the disc roughly
        // and the separation has to find the edge.
        ASSERT_TRUE(Drag({{cx - 8, cy},
                          {cx - 4, cy - 3},
                          {cx, cy},
                          {cx + 4, cy + 3},
                          {cx + 8, cy},
                          {cx, cy + 6}}))
            << "step: scribble over the disc";
        // The callback refers to this function's local variables, so it must be cleared before
        // they go and before the next Drag.
        m_duringDrag = nullptr;
        // Shows that auto-save was really tried several times during the stroke; without that,
        // finding no backup would prove nothing.
        EXPECT_GT(ticks, 2);
        EXPECT_FALSE(backedUp) << "step: no backup is written while a stroke is being drawn";
        // The same call, now after the stroke, must write a backup. This shows that the open
        // stroke was what held it back, not the interval or an unmodified document.
        m_app->HandleAutoSaveTimer(nullptr);
        EXPECT_TRUE(hasBackup()) << "step: the backup comes once the stroke has ended";
        fs::remove_all(backup / "Contents" / "Backup");
        Preferences::GetInstance().SetFeatureValueT<double>(L"Pref_AutoSaveTime", 5.0);

        ASSERT_EQ(m_layer->GetNumberOfGraphicalObjects(), 2) << "step: the disc gets a sub-layer";
        // Labels are one above the sub-layer index: the background is sub-layer 0 with label 1,
        // the disc sub-layer 1 with label 2.
        EXPECT_EQ(LabelMismatches(2, 1, 2.0), "") << "step: the disc's labels follow the disc";
        const LayerPrint after = Print(*m_layer);
        UndoRedo("the separation", before, after);
        EXPECT_EQ(m_layer->GetNumberOfGraphicalObjects(), 2);
    }

    // Partial alphas of sub-layer i: where they are, and those farther than margin from the edge.
    int PartialAlphas(int i, double margin, std::string* far)
    {
        int count = 0;
        for (int y = 0; y < kPhoto.height; ++y)
            for (int x = 0; x < kPhoto.width; ++x) {
                const unsigned char a = Alpha(i, x, y);
                if (a == 0 || a == 255)
                    continue;
                ++count;
                // Appends without clearing, so a caller can collect the stray pixels of several
                // sub-layers in one string.
                if (std::abs(kPhoto.EdgeDistance(x, y)) > margin)
                    *far += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
            }
        return count;
    }

    // Round the disc's edge, as the user follows it with the smooth-edges brush.
    std::vector<QPointF> AlongTheEdge() const
    {
        std::vector<QPointF> points;
        // The end value is included on purpose: k = 48 gives a full turn and closes the loop at
        // the starting point. The 49 points lie 7.5 degrees apart.
        for (int k = 0; k <= 48; ++k) {
            const double t = k * 2 * M_PI / 48;
            points.emplace_back(kPhoto.cx + kPhoto.radius * std::cos(t),
                                kPhoto.cy + kPhoto.radius * std::sin(t));
        }
        return points;
    }

    // Runs the same stroke twice: first cancelled, to show that it leaves nothing behind, then to
    // the end. Both are compared with the one print taken before them.
    void SmoothEdges()
    {
        Work(1);
        ASSERT_TRUE(ChooseTool(FineMattingByBrushTool::kToolID))
            << "step: choose the smooth-edges brush in the tool palette";
        const LayerPrint before = Print(*m_layer);
        // Kept for comparing identity: the same pointer on top afterwards means that the cancelled
        // stroke pushed no action.
        Action* top = m_document->GetTopAction();
        {
            // The braces end the object's life here, which empties the hook; otherwise the second
            // stroke would be held and cancelled too.
            CancelWhileRunning cancel(DepthTaskHooks::ms_beforeSolve);
            Drag(AlongTheEdge());
            EXPECT_TRUE(cancel.Cancelled()) << "step: cancel the smoothing";
        }
        ProgressWindowGone();
        EXPECT_EQ(Print(*m_layer).Text(), before.Text())
            << "step: a cancelled smoothing leaves every pixel as it was";
        EXPECT_EQ(m_document->GetTopAction(), top)
            << "step: a cancelled smoothing adds no undo step";
        EXPECT_EQ(m_document->GetActionStack().GetOpenMarkCount(), 0)
            << "step: a cancelled smoothing leaves no group open";

        ASSERT_TRUE(Drag(AlongTheEdge())) << "step: brush along the disc's edge";
        ProgressWindowGone();
        std::string far;
        int partial = 0;
        // Soft pixels are summed over both sub-layers, since the edge belongs to the disc and to
        // the background alike.
        for (int i = 0; i < 2; ++i)
            partial += PartialAlphas(i, 2.0, &far);
        EXPECT_GT(partial, 0) << "step: smoothing leaves soft alpha along the edge";
        EXPECT_EQ(far, "") << "step: soft alpha only within 2 pixels of the edge";
        EXPECT_EQ(LabelMismatches(2, 1, 2.0), "") << "step: the labels still follow the disc";
        const LayerPrint after = Print(*m_layer);
        // Guards the undo check below, which would also pass for a step that changed nothing.
        EXPECT_NE(after.Text(), before.Text());
        UndoRedo("the smoothing", before, after);
    }

    // Follows the pattern of SmoothEdges, cancelled first and then completed, but with the hook
    // that runs before the fill.
    void FillBackground()
    {
        Work(0);
        const LayerPrint before = Print(*m_layer);
        Action* top = m_document->GetTopAction();
        {
            CancelWhileRunning cancel(DepthTaskHooks::ms_beforeFill);
            EXPECT_TRUE(ChooseMenuItem("dIPa")) << "step: fill holes";
            EXPECT_TRUE(cancel.Cancelled()) << "step: cancel the filling";
        }
        ProgressWindowGone();
        EXPECT_EQ(Print(*m_layer).Text(), before.Text())
            << "step: a cancelled filling leaves every pixel as it was";
        EXPECT_EQ(m_document->GetTopAction(), top) << "step: a cancelled filling adds no undo step";
        EXPECT_EQ(m_document->GetActionStack().GetOpenMarkCount(), 0)
            << "step: a cancelled filling leaves no group open";

        ASSERT_TRUE(ChooseMenuItem("dIPa")) << "step: fill holes";
        ProgressWindowGone();
        EXPECT_TRUE(Calls("OK").empty()) << "step: the filling completes";
        // Any dialog recorded counts as a failure, and each is reported with its kind and text so
        // that an unexpected message can be identified.
        for (const DialogCall& call : m_calls)
            ADD_FAILURE() << "step: the filling shows no message; shown " << call.kind << " "
                          << call.messageId << " " << VxCharConverter::TStringToString(call.text);
        int holes = 0;
        // Goes over the whole photo, including the area behind the disc, where the background was
        // cut away. Each pixel that is not fully opaque adds one.
        for (int y = 0; y < kPhoto.height; ++y)
            for (int x = 0; x < kPhoto.width; ++x)
                holes += Alpha(0, x, y) != 255;
        EXPECT_EQ(holes, 0) << "step: the background behind the disc is filled opaque";
        const LayerPrint after = Print(*m_layer);
        EXPECT_NE(after.textures[0], before.textures[0]) << "step: the fill paints the hidden part";
        UndoRedo("the filling", before, after);
    }

    void MoveDiscInDepth()
    {
        ASSERT_TRUE(ClickButton(m_layering, MattingWindow::kDepthButtonId)) << "step: depth mode";
        ASSERT_EQ(ActiveTool(), DepthMoveTool::kToolID) << "step: depth mode, depth move tool";
        Work(1);
        // Both means are taken before the drag, so that the disc's change can be measured and the
        // background shown to be untouched.
        const double disc = MeanDepth(1), ground = MeanDepth(0);
        const LayerPrint before = Print(*m_layer);
        // The view is turned about the vertical: a sideways drag moves along the depth.
        ASSERT_TRUE(
            Drag({{kPhoto.cx, kPhoto.cy}, {kPhoto.cx - 5, kPhoto.cy}, {kPhoto.cx - 10, kPhoto.cy}}))
            << "step: drag the disc in depth";
        EXPECT_GT(MeanDepth(1) - disc, 0.1) << "step: the disc comes forward";
        // Exact equality is meant: depths that were not changed give the same mean bit for bit.
        EXPECT_EQ(MeanDepth(0), ground) << "step: the background's depth stays";
        const LayerPrint after = Print(*m_layer);
        UndoRedo("the depth move", before, after);
    }

    // The order matters: the layering window is closed first, the state is printed while the layer
    // still exists, and the observer is released before quitting closes the document.
    void SaveAndQuit()
    {
        ASSERT_TRUE(ClickButton(m_layering, MattingWindow::kDoneButtonId)) << "step: done";
        ASSERT_TRUE(vxtest::PumpUntil([&] { return m_app->GetDocumentWindows().size() == 1; }, 20))
            << "step: done closes the layering window";
        // The window is gone, so the pointer must not be used by later steps.
        m_layering = nullptr;
        m_app->GetWindowManager()->SetActiveDocWindow(m_docWindow);
        // The document has no file of its own yet, so the answer to the save dialog is queued
        // before the command asks for it.
        m_dialogs->m_saveAs.push_back(FileLocation(Package().wstring()));
        ASSERT_TRUE(ChooseMenuItem("save")) << "step: save the document";
        ASSERT_TRUE(fs::is_directory(Package())) << "step: save the document";
        EXPECT_FALSE(m_document->GetNeedsSave()) << "step: the saved document is not modified";
        // The unnamed stream closes with this statement, so the print is complete on disk before
        // the process quits.
        std::ofstream(Marker()) << Print(*m_layer).Text();
        m_notices.reset();
        ASSERT_TRUE(ChooseMenuItem("quit")) << "step: quit";
        EXPECT_TRUE(vxtest::PumpUntil([&] { return m_app->GetDocumentWindows().empty(); }, 20))
            << "step: quit closes the document";
    }

    std::unique_ptr<NoticeThreads> m_notices;
};

// The steps build on each other. A failed ASSERT inside a step returns just from that step, so the
// check after each one is what stops the whole phase.
TEST_F(PhotoSession, DISABLED_PhotoWorkAndSave)
{
    NewFromPhoto();
    ASSERT_FALSE(HasFatalFailure());
    Separate();
    ASSERT_FALSE(HasFatalFailure());
    SmoothEdges();
    ASSERT_FALSE(HasFatalFailure());
    // The background is hidden once the disc stands in front of it.
    MoveDiscInDepth();
    ASSERT_FALSE(HasFatalFailure());
    FillBackground();
    ASSERT_FALSE(HasFatalFailure());
    // Some notices must have come at all, or the zero count of notices off the main thread would
    // mean nothing. Both are read here because SaveAndQuit destroys the counter.
    EXPECT_GT(m_notices->notices.load(), 0);
    EXPECT_EQ(m_notices->offMain.load(), 0)
        << "step: notices of the workers' results reach the windows on the main thread";
    SaveAndQuit();
}

// Runs in a fresh process, so whatever it finds must have come from the package on disk. It edits
// nothing, which is why quitting must not ask to save.
TEST_F(PhotoSession, DISABLED_PhotoReopen)
{
    ASSERT_TRUE(fs::exists(Marker())) << "step: the first session saved";
    VxWidgets::DeliverAppleEvent(VxWidgets::kAEOpenDocuments, {Package().wstring()});
    ASSERT_TRUE(vxtest::PumpUntil([&] { return !m_app->GetDocumentWindows().empty(); }, 20))
        << "step: open the saved document";
    const std::vector<AppDocumentWindow*> windows = m_app->GetDocumentWindows();
    ASSERT_EQ(windows.size(), 1u) << "step: open the saved document";
    LenticularImage* document = windows[0]->GetSavedDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(document->GetNeedsSave()) << "step: the reopened document is not modified";
    EXPECT_FALSE(document->CanUndo()) << "step: the reopened document has nothing to undo";
    EXPECT_FALSE(document->CanRedo());
    GraphicalObject2DTo3D* layer = nullptr;
    // Stops at the first graphical object that holds a 2D-to-3D layer; a failed cast leaves the
    // pointer null and the search goes on.
    for (int i = 0; i < document->GetNumberOfGraphicalObjects() && !layer; ++i)
        if (auto* timeline = dynamic_cast<VxLayer*>(document->GetGraphicalObject(i)))
            layer = dynamic_cast<GraphicalObject2DTo3D*>(timeline->GetActualObject(0));
    ASSERT_NE(layer, nullptr) << "step: the document holds its 2D-to-3D layer";
    EXPECT_EQ(Print(*layer).Text(), ReadAll(Marker()))
        << "step: sub-layers, labels, alphas, textures and depth maps as saved";

    fs::path thumbnail;
    // Searched for by name, so the check does not depend on where in the package the thumbnail
    // lies.
    for (const auto& entry : fs::recursive_directory_iterator(Package()))
        if (entry.path().filename() == "thumbnail.tif")
            thumbnail = entry.path();
    ASSERT_FALSE(thumbnail.empty()) << "step: the package holds its thumbnail";
    TIFF* tiff = TIFFOpen(thumbnail.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    // Stays 0 if the tag is missing, so the width check below fails instead of reading an unset
    // value.
    uint32_t width = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFClose(tiff);
    EXPECT_EQ(width, 300u) << "step: the thumbnail is 300 pixels wide";
    ASSERT_TRUE(ChooseMenuItem("quit")) << "step: quit";
    EXPECT_TRUE(vxtest::PumpUntil([&] { return m_app->GetDocumentWindows().empty(); }, 20))
        << "step: quit closes the document";
    EXPECT_TRUE(Calls("YesNoCancel").empty()) << "step: quit without being asked to save";
}

class Journey2DTo3D : public AppTest
{};

TEST_F(Journey2DTo3D, APhotoSeparatedFilledAndMovedInDepthComesBackAsSaved)
{
    // An ASSERT, because the second phase needs the package and the print that the first one
    // leaves in the shared root. A phase that outlasts its limit, 600 or 300 seconds, is killed
    // and counts as failed.
    ASSERT_TRUE(RunPhase("PhotoWorkAndSave", m_root, 600))
        << "step: make, separate, smooth, fill, move in depth, save and quit";
    EXPECT_TRUE(RunPhase("PhotoReopen", m_root, 300)) << "step: the next start opens the save";
}

} // namespace
