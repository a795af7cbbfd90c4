// Flip documents from several pictures: a new flip document played through with the Player
// Controls, a flip layer inserted into a ten-view document whose last segment is dragged in
// the timeline, saved as and reopened by the next start.

#include "JourneySupport.h"

#include "app/DocumentSettingsDlg.h"
#include "app/PlayerControlsToolBarWnd.h"
#include "app/TimelineList.h"
#include "app/TimelineWnd.h"
#include "platform/widgets/VxListView.h"
#include "document/VxSegment.h"
#include "platform/widgets/VxDialogs.h"
#include "platform/widgets/VxScrollBars.h"
#include "platform/widgets/VxWindows.h"
#include "ui/PlatformUtils.h"
#include "ui/MouseTrackerMac.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <functional>

using namespace apptest;
using namespace journey;
using VxWidgets::MouseTrackingStep;

namespace {

struct Flat
{
    const char* file;
    QColor colour;
};
// Far apart in every channel, so that a blend of two frames matches neither.
const Flat kPictures[] = {{"1-red.tif", QColor(220, 30, 30)},
                          {"2-green.jpg", QColor(30, 200, 60)},
                          {"3-blue.tif", QColor(40, 60, 220)}};

// The views each segment of the document's first layer covers, first to last.
using Spans = std::vector<std::pair<int32_t, int32_t>>;

class FlipJourney : public DocWindowTest
{
protected:
    void SetUp() override
    {
        DocWindowTest::SetUp();
        Preferences::GetInstance().SetFeatureValueT<FileLocation>(
            L"Pref_Nav_1002_Folder", FileLocation((m_root / "pictures").wstring()));
        // The program's own Document Settings dialog, answered OK as soon as it shows.
        TesselApplication::ms_documentSettingsDialog = TesselApplication::RunDocumentSettingsDialog;
        m_settingsOk = std::make_unique<QTimer>();
        m_settingsOk->setInterval(5);
        QObject::connect(m_settingsOk.get(), &QTimer::timeout, m_settingsOk.get(), [this] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (!window->isVisible() ||
                    window->windowTitle().remove("[*]") != "Document Settings")
                    continue;
                m_onTopAtSettings = m_raised.empty() ? nullptr : m_raised.back();
                m_settingsWindow = window;
                // Typed on one tick and confirmed on a later one, as a person does: the
                // field's own notice of the edit is delivered in between.
                if (!m_viewsToType.empty()) {
                    TypeViews(window);
                    m_viewsToType.clear();
                    return;
                }
                for (QPushButton* button : window->findChildren<QPushButton*>())
                    if (button->text().remove('&') == "OK" && button->isEnabled()) {
                        ++m_settingsAnswered;
                        button->click();
                        return;
                    }
            }
        });
        m_settingsOk->start();
        m_raiseWatch = std::make_unique<RaiseWatch>(&m_raised);
        qApp->installEventFilter(m_raiseWatch.get());
    }
    void TearDown() override
    {
        m_raiseWatch.reset();
        TesselApplication::ms_documentSettingsDialog = nullptr;
        m_settingsOk.reset();
        MouseTrackerMac::ClearScripts();
        m_chooser.reset();
        DocWindowTest::TearDown();
    }

    // Flat pictures in two of the formats the program reads.
    void MakePictures()
    {
        for (const Flat& p : kPictures) {
            QImage image(96, 72, QImage::Format_RGB32);
            image.fill(p.colour);
            ASSERT_TRUE(image.save(QString::fromStdString((m_root / "pictures" / p.file).string()),
                                   nullptr, 100))
                << p.file;
        }
    }
    fs::path Package(const char* name) const { return m_root / "docs" / name; }

    // The next file dialog, once it lists its folder, gets the names typed into its name
    // field and is accepted, as a user choosing several files does.
    void TypeInNextDialog(const std::wstring& names)
    {
        m_chooser = std::make_unique<QTimer>();
        m_chooser->setInterval(5);
        QTimer* timer = m_chooser.get();
        QObject::connect(timer, &QTimer::timeout, timer, [timer, names]() {
            if (!VxWidgets::FileDialogDriver::IsOpen() ||
                VxWidgets::FileDialogDriver::ListedNames().empty())
                return;
            timer->stop();
            VxWidgets::FileDialogDriver::SetSaveName(names);
            VxWidgets::FileDialogDriver::Accept();
        });
        timer->start();
    }
    static std::wstring AllThreePictures()
    {
        std::wstring names;
        for (const Flat& p : kPictures)
            names += L"\"" + std::wstring(p.file, p.file + std::strlen(p.file)) + L"\" ";
        return names;
    }

    // The document window the last command opened, or null when it opened none.
    LenticularImageWnd* NewWindow(size_t before)
    {
        if (m_app->GetDocumentWindows().size() != before + 1)
            return nullptr;
        auto* window = dynamic_cast<LenticularImageWnd*>(m_app->GetDocumentWindows().back());
        if (window)
            m_open.push_back(window);
        return window;
    }

    static VxLayer* FirstLayer(LenticularImage* document)
    {
        return document->GetNumberOfGraphicalObjects() > 0
                   ? dynamic_cast<VxLayer*>(document->GetGraphicalObject(0))
                   : nullptr;
    }
    static Spans SpansOf(LenticularImage* document)
    {
        Spans spans;
        VxLayer* layer = FirstLayer(document);
        if (!layer)
            return spans;
        VxSegmentCollection* segments = layer->GetSegmentCollection();
        for (int i = 0; i < segments->GetNumberOfSegments(); ++i)
            spans.emplace_back(segments->GetSegment(i)->GetStartFrame(),
                               segments->GetSegment(i)->GetEndFrame());
        return spans;
    }

    // A click on one of the Player Controls' buttons.
    void Click(int32_t button)
    {
        PlayerControlsToolBarWnd* player = m_app->GetPlayerControls();
        auto* widget = qobject_cast<QAbstractButton*>(
            VxWidgets::ControlWidget(player->GetWinControlByID(button)));
        ASSERT_NE(widget, nullptr) << "player button " << button;
        ASSERT_TRUE(widget->isVisible() && widget->isEnabled()) << "player button " << button;
        widget->click();
    }

    // What the pane shows at the centre of the first layer's picture at the shown view.
    QColor ShownAtPictureCentre(LenticularImageWnd* window)
    {
        VxOpenGLPane* pane = window->GetPane();
        const int view = int(pane->GetCurrentFrame());
        LenticularImage* document = window->GetLenticularImage();
        GraphicalObject* object = FirstLayer(document)->GetActualObject(view);
        if (!object)
            return {};
        const VxCube<double> c = object->GetRelativeCubeInSelfCoordinates(view);
        const VxPoint3d<double> centre =
            GraphicalObject::GetMatrixBetweenLevels(document, object, view) *
            VxPoint3d<double>((c.left + c.right) / 2, (c.top + c.bottom) / 2, 0.0);
        const QImage shown =
            VxWidgets::ControlWidget(window->GetWinControlByID(LenticularImageWnd::kPaneId))
                ->grab()
                .toImage();
        VxPoint<double> at;
        ToolPane* tools = GetToolPane(pane);
        if (!tools || !tools->ProjectFromLastFrame(centre, at) ||
            !shown.valid(int(at.x), int(at.y)))
            return {};
        return shown.pixelColor(int(at.x), int(at.y));
    }
    // Waits for the pane to show the colour at the picture's centre (it draws the view it was
    // sent to when the window next redraws); what it shows at the end.
    QColor WaitUntilShown(LenticularImageWnd* window, const QColor& colour)
    {
        QColor shown;
        vxtest::PumpUntil([&] { return Near(shown = ShownAtPictureCentre(window), colour); }, 10);
        return shown;
    }
    static bool Near(const QColor& a, const QColor& b)
    {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3;
    }

    // A press in the timeline's views column at view v of row, followed by the drag steps.
    void PressInTimeline(GraphicalObject* row, double v, std::vector<MouseTrackingStep> script)
    {
        TimelineWnd* timeline = m_app->GetTimelineWindow();
        MouseTrackerMac::ScriptNextTrack(std::move(script));
        const VxWidgets::Point at = TimelinePoint(row, v);
        QTreeView* list = timeline->GetListView()->GetQTreeView();
        QWidget* content = list;
        while (content->parentWidget() && !content->parentWidget()->isWindow())
            content = content->parentWidget();
        const QPointF local = list->viewport()->mapFrom(content, QPoint(at.x, at.y));
        QMouseEvent press(QEvent::MouseButtonPress, local, list->viewport()->mapToGlobal(local),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &press);
    }
    VxWidgets::Point TimelinePoint(GraphicalObject* row, double v) const
    {
        const VxRect<long> cell = m_app->GetTimelineWindow()->GetViewsCellRect(row);
        const double w = TimelineViewWidth(row);
        return VxWidgets::Point{int32_t(std::lround(double(cell.left) + v * w)),
                                int32_t((cell.top + cell.bottom) / 2)};
    }
    double TimelineViewWidth(GraphicalObject* row) const
    {
        const VxRect<long> cell = m_app->GetTimelineWindow()->GetViewsCellRect(row);
        return double(cell.right - cell.left) /
               m_app->GetTimelineWindow()->GetShownDocument()->GetNumberOfViews();
    }

    // The Document Settings dialog's views field gets m_viewsToType as a user types it.
    void TypeViews(QWidget* dialog)
    {
        for (VxWidgets::WindowRef window : VxWidgets::AllWindows()) {
            if (VxWidgets::WindowWidget(window) != dialog)
                continue;
            VxWidgets::ControlRef field = VxWidgets::GetControlByID(
                window, kVxControlSignature, LenticularImageSettingsWnd::kViewsField);
            auto* edit = qobject_cast<QLineEdit*>(VxWidgets::ControlWidget(field));
            ASSERT_NE(edit, nullptr) << "the views field";
            const QString typed = QString::fromStdWString(m_viewsToType);
            edit->setText(typed);
            emit edit->textEdited(typed);
            auto update = VxEvents::CreateEvent(kEventClassVxWindow, kEventVxEditTextChanged);
            update->SetParameter(VxEvents::kParamDirectObject, VxWidgets::kTypeControlRef, field);
            update->SetParameter(kParamVxForwarded, kTypeBoolean, false);
            VxEvents::SendEvent(update, VxWidgets::GetWindowEventTarget(window));
        }
    }

    // Without a window manager the window shown or raised last is the one on top.
    class RaiseWatch : public QObject
    {
    public:
        explicit RaiseWatch(std::vector<QWidget*>* raised) : m_raised(raised) {}
        bool eventFilter(QObject* object, QEvent* event) override
        {
            auto* widget = qobject_cast<QWidget*>(object);
            if (widget && widget->isWindow() &&
                (event->type() == QEvent::ZOrderChange || event->type() == QEvent::Show))
                m_raised->push_back(widget);
            return false;
        }

    private:
        std::vector<QWidget*>* m_raised;
    };

    // Polls the event loop until done() holds; false when it did not within a generous time.
    static bool WaitUntil(const std::function<bool()>& done, double seconds = 30)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            VxEvents::RunEventLoopFor(0.002);
        }
        return true;
    }

    // A new flip document of the three pictures chosen in the Open Files dialog, active.
    LenticularImageWnd* NewFlipOfThree()
    {
        MakePictures();
        const size_t before = m_app->GetDocumentWindows().size();
        TypeInNextDialog(AllThreePictures());
        EXPECT_TRUE(ChooseMenuItem("fLip")) << "step: new flip document";
        LenticularImageWnd* window = NewWindow(before);
        if (!window)
            return nullptr;
        m_app->GetWindowManager()->SetActiveDocWindow(window);
        QWidget* widget = VxWidgets::WindowWidget(window->GetWinRef());
        if (!WaitUntil([widget] { return QApplication::activeWindow() == widget; }))
            ADD_FAILURE() << "the flip document's window never became active";
        EXPECT_TRUE(ChooseMenuItem("zooF")) << "step: fit in window";
        return window;
    }

    // The view the timeline outlines as the document window's.
    int32_t TimelineCurrentView()
    {
        TimelineList* cells = m_app->GetTimelineWindow()->GetListCells();
        return cells->m_currentView ? cells->m_currentView() : -1;
    }

    // The dividers the timeline's header shows over its views column, read from what the
    // window last painted (a fresh grab would paint it anew).
    int HeaderDividersOnScreen()
    {
        QHeaderView* header = m_app->GetTimelineWindow()->GetListView()->GetQTreeView()->header();
        QWidget* top = header->window();
        const QPoint at = header->viewport()->mapTo(top, QPoint(0, 0));
        const QImage shown = QGuiApplication::primaryScreen()
                                 ->grabWindow(top->winId())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        const int left = at.x() + header->sectionViewportPosition(TimelineList::kViews);
        const int right = left + header->sectionSize(TimelineList::kViews);
        const int y = at.y() + 2; // above the numbers
        const QColor background = shown.pixelColor(left + 3, y);
        int dividers = 0;
        bool inLine = false;
        for (int x = left; x < std::min(right + 1, shown.width()); ++x) {
            const QColor c = shown.pixelColor(x, y);
            const bool line = std::abs(c.lightness() - background.lightness()) > 40;
            if (line && !inLine)
                ++dividers;
            inLine = line;
        }
        return dividers;
    }

    std::unique_ptr<QTimer> m_chooser;
    std::unique_ptr<QTimer> m_settingsOk;
    int m_settingsAnswered = 0;
    std::wstring m_viewsToType;
    std::vector<QWidget*> m_raised;
    std::unique_ptr<RaiseWatch> m_raiseWatch;
    QWidget* m_onTopAtSettings = nullptr;
    QWidget* m_settingsWindow = nullptr;
};

const Spans kFlipOfThree{{0, 0}, {1, 1}, {2, 2}};
const Spans kInTenViews{{0, 2}, {3, 5}, {6, 9}};
const Spans kLastStartDragged{{0, 2}, {3, 5}, {8, 9}};

TEST_F(FlipJourney, ThreePicturesFlipPlayAndKeepTheirSegmentsAcrossARestart)
{
    MakePictures();
    ASSERT_FALSE(HasFailure());
    // A new flip document of the three pictures.
    size_t before = m_app->GetDocumentWindows().size();
    TypeInNextDialog(AllThreePictures());
    ASSERT_TRUE(ChooseMenuItem("fLip")) << "step: new flip document";
    ASSERT_TRUE(Calls("Exception").empty()) << "step: new flip document: the pictures are read";
    EXPECT_EQ(m_settingsAnswered, 1) << "step: new flip document: Document Settings asks first";
    LenticularImageWnd* flipWindow = NewWindow(before);
    ASSERT_NE(flipWindow, nullptr) << "step: new flip document: it gets its window";
    LenticularImage* flip = flipWindow->GetLenticularImage();
    EXPECT_EQ(flip->GetNumberOfViews(), 3) << "step: new flip document: one view a picture";
    EXPECT_EQ(SpansOf(flip), kFlipOfThree) << "step: new flip document: a segment a view";

    // The player steps 0, 1, 2, 1, 0 and the pane shows each view's picture.
    m_app->GetWindowManager()->SetActiveDocWindow(flipWindow);
    m_app->GetWindowManager()->AdjustToolWindows();
    ASSERT_TRUE(ChooseMenuItem("zooF")) << "step: fit in window";
    ASSERT_TRUE(m_app->GetPlayerControls()->isVisible()) << "step: play: the player shows";
    struct Step
    {
        int32_t button;
        int32_t view;
    } steps[] = {{PlayerControlsToolBarWnd::kStart, 0},
                 {PlayerControlsToolBarWnd::kForward, 1},
                 {PlayerControlsToolBarWnd::kForward, 2},
                 {PlayerControlsToolBarWnd::kBack, 1},
                 {PlayerControlsToolBarWnd::kBack, 0}};
    for (const Step& s : steps) {
        Click(s.button);
        ASSERT_EQ(flipWindow->GetDisplayedFrame(), s.view) << "step: play: the button moves";
        const QColor shown = WaitUntilShown(flipWindow, kPictures[s.view].colour);
        EXPECT_TRUE(Near(shown, kPictures[s.view].colour))
            << "step: play: view " << s.view << " shows " << kPictures[s.view].file << ", not "
            << shown.name().toStdString();
    }

    // A ten-view document gets a flip layer of the same pictures.
    before = m_app->GetDocumentWindows().size();
    ASSERT_TRUE(ChooseMenuItem("new ")) << "step: new document";
    EXPECT_EQ(m_settingsAnswered, 2) << "step: new document: Document Settings asks first";
    LenticularImageWnd* tenWindow = NewWindow(before);
    ASSERT_NE(tenWindow, nullptr) << "step: new document";
    LenticularImage* ten = tenWindow->GetLenticularImage();
    ASSERT_EQ(ten->GetNumberOfViews(), 10) << "step: new document";
    m_app->GetWindowManager()->SetActiveDocWindow(tenWindow);
    TypeInNextDialog(AllThreePictures());
    ASSERT_TRUE(ChooseMenuItem("iFpL")) << "step: insert flip layer";
    ASSERT_EQ(SpansOf(ten), kInTenViews) << "step: insert flip layer: the views are shared out";

    // The last segment's start is dragged 2.4 views later in the timeline.
    m_app->GetWindowManager()->AdjustToolWindows();
    TimelineWnd* timeline = m_app->GetTimelineWindow();
    ASSERT_EQ(timeline->GetShownDocument(), ten) << "step: the timeline shows the document";
    VxLayer* layer = FirstLayer(ten);
    ASSERT_TRUE(vxtest::PumpUntil([&] { return TimelineViewWidth(layer) > 4.0; }, 10))
        << "step: the timeline shows the layer's views";
    const double width = TimelineViewWidth(layer);
    // Just inside the segment's left end, where its start handle sits once it is selected.
    const double from = 6.0 + 5.0 / width;
    const VxWidgets::Point end = TimelinePoint(layer, from + 2.4);
    PressInTimeline(layer, from,
                    {{VxWidgets::kMouseTrackingMouseDragged, end, 0},
                     {VxWidgets::kMouseTrackingMouseUp, end, 0}});
    EXPECT_FALSE(MouseTrackerMac::HasScripts()) << "step: drag the start: the drag is tracked";
    EXPECT_EQ(SpansOf(ten), kLastStartDragged) << "step: drag the start by 2.4 views";
    ASSERT_TRUE(ChooseMenuItem("undo")) << "step: undo the drag";
    EXPECT_EQ(SpansOf(ten), kInTenViews) << "step: one undo restores the segment";
    ASSERT_TRUE(ChooseMenuItem("redo")) << "step: redo the drag";
    ASSERT_EQ(SpansOf(ten), kLastStartDragged) << "step: redo drags it again";

    // Both saved as, then opened by the next start.
    for (auto [window, name] :
         {std::pair{flipWindow, "Flip.ldoc"}, std::pair{tenWindow, "Ten.ldoc"}}) {
        m_dialogs->m_saveAs.push_back(FileLocation(Package(name).wstring()));
        m_app->GetWindowManager()->SetActiveDocWindow(window);
        ASSERT_TRUE(ChooseMenuItem("svas")) << "step: save as " << name;
        EXPECT_TRUE(fs::exists(Package(name) / "Contents" / "ElementData.xml"))
            << "step: save as " << name;
        EXPECT_FALSE(window->GetLenticularImage()->GetNeedsSave()) << "step: save as " << name;
    }
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(RunPhase("ReopenTheSavedFlips", m_root)) << "step: start again and open both";
}

// Play is clicked in the Player Controls, which the window system then makes the active
// window: the document window plays on, its pane showing each view's picture and the timeline
// outlining the same view; the button shows the stop picture until it stops the playing. The
// buttons then show the views they name.
TEST_F(FlipJourney, PlayRunsOnWhileThePlayerHasTheKeyboardAndTheButtonsShowTheirViews)
{
    LenticularImageWnd* window = NewFlipOfThree();
    ASSERT_NE(window, nullptr) << "step: new flip document";
    PlayerControlsToolBarWnd* player = m_app->GetPlayerControls();
    ASSERT_TRUE(player->isVisible()) << "step: the player shows";
    ASSERT_TRUE(m_app->GetTimelineWindow()->isVisible()) << "step: the timeline shows";
    auto* play = qobject_cast<QAbstractButton*>(
        VxWidgets::ControlWidget(player->GetWinControlByID(PlayerControlsToolBarWnd::kPlay)));
    ASSERT_NE(play, nullptr);
    const QImage stopped = play->grab().toImage();

    Click(PlayerControlsToolBarWnd::kPlay);
    QWidget* playerWidget = VxWidgets::WindowWidget(player->GetWinRef());
    playerWidget->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == playerWidget; }))
        << "step: the player takes the keyboard";
    for (int32_t view : {0, 2, 1}) {
        const bool shown = WaitUntil([&] {
            return window->GetDisplayedFrame() == view && TimelineCurrentView() == view &&
                   Near(ShownAtPictureCentre(window), kPictures[view].colour);
        });
        EXPECT_TRUE(shown) << "step: play: view " << view << " with " << kPictures[view].file
                           << "; the pane stays at view " << window->GetDisplayedFrame();
        if (!shown)
            break;
    }
    EXPECT_TRUE(window->IsPlaying()) << "step: play: it plays on";
    EXPECT_TRUE(play->isChecked()) << "step: play: the button is down";
    EXPECT_NE(play->grab().toImage(), stopped) << "step: play: the button shows stop";

    Click(PlayerControlsToolBarWnd::kPlay);
    EXPECT_FALSE(window->IsPlaying()) << "step: stop";
    EXPECT_FALSE(play->isChecked()) << "step: stop: the button is up";
    EXPECT_EQ(play->grab().toImage(), stopped) << "step: stop: the button shows play again";

    struct Step
    {
        int32_t button;
        int32_t view;
    } steps[] = {{PlayerControlsToolBarWnd::kStart, 0},
                 {PlayerControlsToolBarWnd::kForward, 1},
                 {PlayerControlsToolBarWnd::kEnd, 2},
                 {PlayerControlsToolBarWnd::kBack, 1}};
    VxWidgets::ControlRef slider = player->GetWinControlByID(PlayerControlsToolBarWnd::kSlider);
    for (const Step& s : steps) {
        Click(s.button);
        EXPECT_EQ(window->GetDisplayedFrame(), s.view) << "step: button " << s.button;
        EXPECT_EQ(VxWidgets::GetScrollBarValue(slider), s.view + 1) << "step: the slider";
        EXPECT_EQ(TimelineCurrentView(), s.view) << "step: the timeline";
        const QColor shown = WaitUntilShown(window, kPictures[s.view].colour);
        EXPECT_TRUE(Near(shown, kPictures[s.view].colour))
            << "step: view " << s.view << " shows " << kPictures[s.view].file << ", not "
            << shown.name().toStdString();
    }
}

// Document Settings comes up over the timeline, and the number of views it changes reaches
// the timeline's header at once, and again when the change is undone.
TEST_F(FlipJourney, DocumentSettingsIsOverTheTimelineAndItsViewsReachTheHeader)
{
    LenticularImageWnd* window = NewFlipOfThree();
    ASSERT_NE(window, nullptr) << "step: new flip document";
    TimelineWnd* timeline = m_app->GetTimelineWindow();
    ASSERT_TRUE(timeline->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return HeaderDividersOnScreen() == 4; }))
        << "step: three views in the header, not " << HeaderDividersOnScreen() - 1;

    m_viewsToType = L"6";
    m_raised.clear();
    const int answered = m_settingsAnswered;
    ASSERT_TRUE(ChooseMenuItem("LIst"));
    ASSERT_EQ(m_settingsAnswered, answered + 1) << "step: Document Settings shows";
    EXPECT_EQ(m_onTopAtSettings, m_settingsWindow)
        << "step: Document Settings is the window on top, not "
        << (m_onTopAtSettings ? m_onTopAtSettings->windowTitle().toStdString() : "none");
    ASSERT_EQ(window->GetLenticularImage()->GetNumberOfViews(), 6) << "step: six views";
    EXPECT_TRUE(WaitUntil([&] { return HeaderDividersOnScreen() == 7; }))
        << "step: six views in the header, not " << HeaderDividersOnScreen() - 1;

    ASSERT_TRUE(ChooseMenuItem("undo"));
    ASSERT_EQ(window->GetLenticularImage()->GetNumberOfViews(), 3) << "step: undo";
    EXPECT_TRUE(WaitUntil([&] { return HeaderDividersOnScreen() == 4; }))
        << "step: undo: three views in the header, not " << HeaderDividersOnScreen() - 1;
}

TEST_F(FlipJourney, DISABLED_ReopenTheSavedFlips)
{
    struct Saved
    {
        const char* name;
        int32_t views;
        const Spans& spans;
    } saved[] = {{"Flip.ldoc", 3, kFlipOfThree}, {"Ten.ldoc", 10, kLastStartDragged}};
    // The Open dialog starts in the folder the documents were saved in; after the first it
    // starts where that one was chosen.
    Preferences::GetInstance().SetFeatureValueT<FileLocation>(
        L"Pref_Nav_1001_Folder", FileLocation((m_root / "docs").wstring()));
    for (const Saved& s : saved) {
        const size_t before = m_app->GetDocumentWindows().size();
        const std::string name = s.name;
        m_chooser = ChooseInNextFileDialog(std::wstring(name.begin(), name.end()));
        ASSERT_TRUE(ChooseMenuItem("open")) << "step: open " << s.name;
        EXPECT_FALSE(VxWidgets::FileDialogDriver::IsOpen()) << "step: open " << s.name;
        EXPECT_TRUE(Calls("Exception").empty()) << "step: open " << s.name;
        LenticularImageWnd* window = NewWindow(before);
        ASSERT_NE(window, nullptr) << "step: open " << s.name << ": it gets its window";
        LenticularImage* document = window->GetLenticularImage();
        EXPECT_EQ(document->GetNumberOfViews(), s.views) << "step: open " << s.name;
        EXPECT_EQ(SpansOf(document), s.spans) << "step: open " << s.name;
        EXPECT_FALSE(document->GetNeedsSave()) << "step: open " << s.name;
    }

    // The reopened flip still shows its last picture at its last view.
    auto* flipWindow = m_open.front();
    m_app->GetWindowManager()->SetActiveDocWindow(flipWindow);
    m_app->GetWindowManager()->AdjustToolWindows();
    ASSERT_TRUE(ChooseMenuItem("zooF")) << "step: fit in window";
    Click(PlayerControlsToolBarWnd::kEnd);
    ASSERT_EQ(flipWindow->GetDisplayedFrame(), 2) << "step: play the reopened flip";
    const QColor shown = WaitUntilShown(flipWindow, kPictures[2].colour);
    EXPECT_TRUE(Near(shown, kPictures[2].colour))
        << "step: the reopened flip shows its third picture, not " << shown.name().toStdString();
}

} // namespace
