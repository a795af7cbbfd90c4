// Pictures retouched in an image editor of the user's own: chosen once from the applications
// installed, remembered across a restart, asked for again when the preferences say so. The
// editor is a shell script behind a desktop entry in the session's own XDG folders; it saves
// the files it was given as the test orders, in place or by writing a new file and renaming
// it over the old one, as editors do.

#include "JourneySupport.h"
#include "LayeringWindowSupport.h"

#include "app/ExternalEditor.h"
#include "foundation/EventsTestSupport.h"
#include "app/TimelineRows.h"
#include "document/ImageFileComponent.h"
#include "foundation/VxMessageIds.h"
#include "imageio/TiffTestSupport.h"
#include "platform/widgets/VxWindows.h"
#include "ui/PlatformUtils.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QTimer>

#include <sys/stat.h>

#include <functional>

using namespace apptest;
using namespace journey;

namespace {

using vxtest::PumpUntil;

constexpr double kSaveSeenWithin = 10; // seconds: the watcher waits a second after a save

QString Text(int messageId)
{
    return QString::fromStdWString(msgAndParams2tstring(messageId, nullptr));
}

QAbstractButton* Button(QWidget* window, const QString& text)
{
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->text().remove('&') == text)
            return button;
    return nullptr;
}

// The user's answer to the next window with this title, given once it shows. The answer must
// end the window's modal loop; when it cannot, Cancel does, so that a fault fails the step
// instead of hanging the journey.
class Answer
{
public:
    Answer(QString title, std::function<void(QWidget*)> act)
        : m_title(std::move(title)), m_act(std::move(act))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { Poll(); });
        m_timer.start();
    }
    bool Shown() const { return m_shown; }
    const QStringList& Rows() const { return m_rows; }

private:
    void Poll()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || window->windowTitle().remove("[*]") != m_title)
                continue;
            m_timer.stop();
            m_shown = true;
            if (auto* list = window->findChild<QListWidget*>())
                for (int i = 0; i < list->count(); ++i)
                    m_rows << list->item(i)->text();
            m_act(window);
            if (window->isVisible()) {
                ADD_FAILURE() << "\"" << m_title.toStdString() << "\" stayed open";
                if (QAbstractButton* cancel = Button(window, Text(MSG_CANCEL)))
                    cancel->click();
            }
            return;
        }
    }

    QString m_title;
    std::function<void(QWidget*)> m_act;
    QTimer m_timer;
    bool m_shown = false;
    QStringList m_rows;
};

const QString kChooserTitle = "External Applications";
const QString kStandIn = "Stand-in";

// The stand-in editor's folder: its script, the files it opened, the orders it takes.
class StandInEditor
{
public:
    StandInEditor() = default;
    explicit StandInEditor(fs::path root) : m_root(std::move(root)), m_dir(m_root / "editor") {}

    // The script (in a folder whose name has a space) behind a desktop entry for TIFF files,
    // beside another TIFF editor and a viewer of PNG files only.
    void Install() const
    {
        fs::create_directories(m_dir);
        const fs::path script = Script();
        fs::create_directories(script.parent_path());
        std::ofstream(script) << "#!/bin/sh\n"
                              << "dir='" << m_dir.string() << "'\n"
                              << R"(for f in "$@"; do printf '%s\n' "$f" >> "$dir/opened"; done
i=0
while [ $i -lt 600 ]; do
  if mv "$dir/order" "$dir/order.$$" 2>/dev/null; then
    how=$(cat "$dir/order.$$")
    rm -f "$dir/order.$$"
    case "$how" in
      inplace) cat "$dir/retouched.tif" > "$1" ;;
      rename) cp "$dir/retouched.tif" "$1.saving" && mv "$1.saving" "$1" ;;
      quit) exit 0 ;;
    esac
  fi
  sleep 0.05
  i=$((i+1))
done
)";
        chmod(script.c_str(), 0755);
        Entry("standin.desktop", "Stand-in", "\"" + script.string() + "\" %F", "image/tiff");
        Entry("other.desktop", "Other Editor", "true %F", "image/tiff");
        Entry("viewer.desktop", "Viewer", "true %f", "image/png");
    }

    // Only the session's own applications: nothing of the machine is offered.
    void UseOnlyTheSessionsApplications() const
    {
        setenv("XDG_DATA_DIRS", (m_root / "system").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (m_root / "etc").c_str(), 1);
    }

    // Whether a copy of the stand-in runs now. The program returns from starting an editor
    // only once it runs, so this answers at once for the editors it started.
    bool Running() const
    {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            std::ifstream in(entry.path() / "cmdline", std::ios::binary);
            const std::string command((std::istreambuf_iterator<char>(in)), {});
            if (command.find(Script().string()) != std::string::npos)
                return true;
        }
        return false;
    }

    std::vector<std::string> Opened() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_dir / "opened");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Waits until the editor opened count files in all; the last one.
    std::string WaitOpened(size_t count) const
    {
        std::vector<std::string> lines;
        PumpUntil(
            [&] {
                lines = Opened();
                return lines.size() >= count;
            },
            10);
        return lines.size() == count ? lines.back() : std::string();
    }

    // The user saves the retouched picture over the first file the editor opened: "inplace"
    // rewrites it, "rename" writes a new file beside it and renames it over; "quit" closes
    // the editor.
    void Order(const std::string& how, const fs::path& picture = {}) const
    {
        if (!picture.empty())
            fs::copy_file(picture, m_dir / "retouched.tif", fs::copy_options::overwrite_existing);
        std::ofstream(m_dir / "order.part") << how;
        fs::rename(m_dir / "order.part", m_dir / "order");
    }
    bool OrderTaken() const
    {
        return PumpUntil([&] { return !fs::exists(m_dir / "order"); }, 10);
    }
    void Quit() const
    {
        Order("quit");
        OrderTaken();
    }
    // After a step failed with the editor still open: it is closed, and no order is left for
    // the next phase's editor to take.
    void EndSession() const
    {
        Order("quit");
        PumpUntil([&] { return !fs::exists(m_dir / "order"); }, 1);
        fs::remove(m_dir / "order");
    }

private:
    fs::path Script() const { return m_root / "my editor" / "edit.sh"; }
    void Entry(const std::string& id, const std::string& name, const std::string& exec,
               const std::string& mime) const
    {
        const fs::path folder = m_root / "data" / "applications";
        fs::create_directories(folder);
        std::ofstream(folder / id) << "[Desktop Entry]\nType=Application\nName=" << name
                                   << "\nExec=" << exec << "\nMimeType=" << mime << ";\n";
    }

    fs::path m_root;
    fs::path m_dir;
};

struct Rgb
{
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// A picture the user made in the editor: one colour, with the top-left quarter another, so that
// a picture read back mirrored or shifted shows.
void WriteRetouched(const fs::path& path, uint32_t width, uint32_t height, Rgb colour, Rgb corner)
{
    vxtest::TiffSpec spec;
    spec.width = width;
    spec.height = height;
    spec.sample = [=](uint32_t x, uint32_t y, uint32_t s) {
        const Rgb c = x < width / 2 && y < height / 2 ? corner : colour;
        return s == 0 ? c.r : s == 1 ? c.g : c.b;
    };
    vxtest::WriteTiff(path.string(), spec);
}

Rgb PixelOf(const VxImage& image, int32_t x, int32_t y)
{
    const ImageModel& model = image.GetModel();
    const int first = model.HasExtraByte() && !model.IsExtraByteLast() ? 1 : 0;
    const unsigned char* p = image.GetPixel(x, y) + first;
    return {p[0], p[1], p[2]};
}

class EditorSession : public LayeringTest
{
protected:
    void SetUp() override
    {
        LayeringTest::SetUp();
        m_editor = StandInEditor(m_root);
        m_editor.UseOnlyTheSessionsApplications();
    }
    void TearDown() override
    {
        if (HasFailure())
            m_editor.EndSession();
        unsetenv("XDG_DATA_DIRS");
        unsetenv("XDG_CONFIG_DIRS");
        LayeringTest::TearDown();
    }

    // The document window over a document with the 2D-to-3D layer and, in front, a flat
    // 16 x 12 picture; the layering window opened on the 2D-to-3D layer; the document window
    // in front again. The flat picture's layer.
    VxLayer* OpenDocument()
    {
        if (!OpenLayering()) {
            ADD_FAILURE() << "step: open the layering window of the 2D-to-3D layer";
            return nullptr;
        }
        FileList files;
        files.AddFile(Picture("retouch me.png", 16, 12));
        EXPECT_TRUE(m_document->Add2DLayers(files)) << "step: add a flat picture";
        VxLayer* flat = nullptr;
        for (int i = 0; i < m_document->GetNumberOfGraphicalObjects(); ++i) {
            auto* layer = dynamic_cast<VxLayer*>(m_document->GetGraphicalObject(i));
            if (layer && dynamic_cast<ImageFileComponent*>(layer->GetActualObject(0)))
                flat = layer;
        }
        EXPECT_NE(flat, nullptr) << "step: the flat picture is a layer";
        m_app->GetWindowManager()->SetActiveDocWindow(m_docWindow);
        return flat;
    }

    // "Edit in External Application" of the document window with only this layer selected.
    void EditLayer(VxLayer* layer)
    {
        m_document->ClearSelection();
        m_document->AddToSelection(layer);
        EXPECT_TRUE(ChooseMenuItem("eIpS")) << "step: edit the layer in the external editor";
    }
    // The same from the layering window with only this sub-layer selected.
    void EditSubLayer(MattingWindow* layering, int index)
    {
        m_object->ClearSelection();
        m_object->AddToSelection(m_object->GetGraphicalObject(index));
        m_app->GetWindowManager()->SetActiveDocWindow(layering);
        EXPECT_TRUE(ChooseMenuItem("eIpS")) << "step: edit the sub-layer in the external editor";
    }

    GraphicalObject* Watching(const std::string& file) const
    {
        ExternalEditor* editor = m_docWindow->GetExternalEditor();
        return editor ? editor->GetObjectFor(
                            FileLocation(VxCharConverter::StringToTString(file.c_str())))
                      : nullptr;
    }

    void Save()
    {
        m_app->GetWindowManager()->SetActiveDocWindow(m_docWindow);
        EXPECT_TRUE(ChooseMenuItem("save")) << "step: save the document";
    }

    // The list of editors, should it show, is cancelled; whether it showed is the point.
    static Answer NoQuestion()
    {
        return Answer(kChooserTitle, [](QWidget* window) {
            if (QAbstractButton* cancel = Button(window, Text(MSG_CANCEL)))
                cancel->click();
        });
    }

    StandInEditor m_editor;
};

TEST_F(EditorSession, DISABLED_RetouchAndRemember)
{
    m_dialogs->m_saveAs.push_back(FileLocation((m_root / "docs" / "Retouch.ldoc").wstring()));
    VxLayer* flat = OpenDocument();
    ASSERT_FALSE(HasFailure());
    MattingWindow* layering = Layering();
    ASSERT_NE(layering, nullptr);

    // The user picks the stand-in from the list and asks for it to be remembered.
    Answer choose(kChooserTitle, [](QWidget* window) {
        auto* list = window->findChild<QListWidget*>();
        QAbstractButton* remember = Button(window, "Remember Application");
        QAbstractButton* ok = Button(window, Text(MSG_OK));
        ASSERT_TRUE(list && remember && ok);
        EXPECT_FALSE(ok->isEnabled()) << "step: OK waits for a choice";
        const QList<QListWidgetItem*> rows = list->findItems(kStandIn, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        list->setCurrentItem(rows.front());
        EXPECT_TRUE(ok->isEnabled() && remember->isEnabled()) << "step: choose the stand-in";
        remember->click();
        ok->click();
    });
    EditLayer(flat);
    ASSERT_TRUE(choose.Shown()) << "step: the first hand-over asks for the editor";
    EXPECT_TRUE(choose.Rows().contains(kStandIn) && choose.Rows().contains("Other Editor") &&
                !choose.Rows().contains("Viewer"))
        << "step: the TIFF editors installed are offered: "
        << choose.Rows().join(", ").toStdString();
    const std::string working = m_editor.WaitOpened(1);
    ASSERT_FALSE(working.empty()) << "step: the stand-in opens the flat picture's working file";
    auto* picture = dynamic_cast<ImageFileComponent*>(Watching(working));
    ASSERT_NE(picture, nullptr) << "step: the working file is watched for the flat layer";
    EXPECT_EQ(fs::path(working).extension().string(), ".tif");

    auto shows = [&](Rgb colour, Rgb corner) {
        boost::shared_ptr<const VxImage> image = picture->GetFile().GetConstRef();
        return image && image->GetWidth() == 16 && image->GetHeight() == 12 &&
               PixelOf(*image, 2, 2) == corner && PixelOf(*image, 12, 2) == colour &&
               PixelOf(*image, 2, 10) == colour;
    };
    const Rgb green{10, 200, 30}, white{250, 250, 250}, purple{120, 20, 160}, black{0, 0, 0};
    struct EditorSave
    {
        const char* step;
        const char* how;
        Rgb colour, corner;
    };
    for (const EditorSave& save : {EditorSave{"saved in place", "inplace", green, white},
                                   EditorSave{"saved by rename", "rename", purple, black}}) {
        Save();
        ASSERT_FALSE(m_document->GetNeedsSave()) << "step: save the document";
        const fs::path retouched = m_root / (std::string(save.how) + ".tif");
        WriteRetouched(retouched, 16, 12, save.colour, save.corner);
        m_editor.Order(save.how, retouched);
        EXPECT_TRUE(PumpUntil([&] { return shows(save.colour, save.corner); }, kSaveSeenWithin))
            << "step: " << save.step << ", the layer shows the retouched picture";
        EXPECT_TRUE(m_document->GetNeedsSave())
            << "step: " << save.step << ", the document is modified";
        EXPECT_TRUE(VxWidgets::WindowWidget(m_docWindow->GetWinRef())->isWindowModified())
            << "step: " << save.step << ", the window shows it modified";
    }

    // A picture of another size is refused with an alert, which the user answers; the layer
    // keeps its picture.
    Save();
    const size_t alerts = Calls("OK").size();
    const fs::path wider = m_root / "wider.tif";
    WriteRetouched(wider, 20, 12, white, green);
    m_editor.Order("inplace", wider);
    ASSERT_TRUE(PumpUntil([&] { return Calls("OK").size() > alerts; }, kSaveSeenWithin))
        << "step: a picture of another size is refused with an alert";
    EXPECT_NE(Calls("OK").back().text.find(L"size"), tstring::npos)
        << "step: the alert says why: "
        << VxCharConverter::TStringToString(Calls("OK").back().text);
    EXPECT_TRUE(shows(purple, black)) << "step: the refused picture leaves the layer as it was";
    EXPECT_FALSE(m_document->GetNeedsSave()) << "step: the refused picture changes nothing";
    m_editor.Quit();

    // From the layering window, the front sub-layer: the remembered editor, without asking.
    // Its retouched alpha moves its edge from the middle to three quarters across and gives up
    // a strip at the left, and the labels follow.
    LabelImage& labels = m_object->GetMultiLabelImage();
    auto label = [&](int x, int y) { return int(labels.GetRow(y)[x].v); };
    const int front = label(10, 20), back = label(40, 20);
    ASSERT_EQ(front, 1) << "step: the first sub-layer is in front";
    ASSERT_NE(back, front);
    {
        Answer unasked = NoQuestion();
        EditSubLayer(layering, 0);
        const std::string subLayerFile = m_editor.WaitOpened(2);
        EXPECT_FALSE(unasked.Shown()) << "step: the remembered editor opens without asking";
        ASSERT_FALSE(subLayerFile.empty()) << "step: the editor opens the sub-layer's file";
        ASSERT_EQ(Watching(subLayerFile), m_object->GetDepthObject(0))
            << "step: only the selected sub-layer is handed over";
    }
    vxtest::TiffSpec moved;
    moved.width = kW;
    moved.height = kH;
    moved.spp = 4;
    moved.extra = EXTRASAMPLE_UNASSALPHA;
    moved.sample = [](uint32_t x, uint32_t, uint32_t s) -> uint8_t {
        if (s == 3)
            return x >= 8 && x < 48 ? 255 : 0;
        return s == 0 ? 255 : 0;
    };
    vxtest::WriteTiff((m_root / "moved.tif").string(), moved);
    m_editor.Order("rename", m_root / "moved.tif");
    auto alphaAt = [&](int x, int y) {
        return *m_object->GetDepthObject(0)->GetAlpha().GetConstRef()->GetPixel(x, y);
    };
    ASSERT_TRUE(PumpUntil([&] { return alphaAt(40, 20) == 255; }, kSaveSeenWithin))
        << "step: the sub-layer takes the retouched alpha";
    EXPECT_EQ(alphaAt(4, 20), 0);
    struct Probe
    {
        int x;
        int label;
    };
    for (const Probe& probe : {Probe{4, back}, Probe{10, front}, Probe{40, front}, Probe{56, back}})
        EXPECT_EQ(label(probe.x, 20), probe.label)
            << "step: the labels are rebuilt from the new alpha, at x " << probe.x;
    EXPECT_TRUE(m_document->GetNeedsSave()) << "step: the retouched sub-layer modifies it";
    m_editor.Quit();

    // Whatever the user calls the layer, its sub-layer's working file stays in a fresh folder
    // of the scratch space.
    const fs::path scratch = FileLocation::GetVxTemporaryDirectory().GetPosixPath();
    const std::string names[] = {"../../escaped", "a/b", "..", std::string(300, 'n')};
    size_t opened = m_editor.Opened().size();
    for (const std::string& name : names) {
        ASSERT_TRUE(TimelineRows::RenameRow(*m_document, LayerOf(m_object),
                                            VxCharConverter::StringToTString(name.c_str()),
                                            nullptr));
        EditSubLayer(layering, 0);
        const fs::path file = m_editor.WaitOpened(++opened);
        ASSERT_FALSE(file.empty()) << "step: hand over the sub-layer of a layer called " << name;
        EXPECT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(file.string(), file.lexically_normal().string());
        EXPECT_EQ(file.parent_path().parent_path().parent_path().string(), scratch.string())
            << "step: the working file of a layer called " << name
            << " stays in its folder: " << file;
        for (const fs::path& part : file)
            EXPECT_LE(part.string().size(), 255u) << file;
        m_editor.Quit();
    }
    EXPECT_FALSE(fs::exists(scratch.parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists(scratch.parent_path().parent_path() / "escaped"));
}

TEST_F(EditorSession, DISABLED_NextStartAsksAgainWhenTold)
{
    VxLayer* flat = OpenDocument();
    ASSERT_FALSE(HasFailure());
    {
        Answer unasked = NoQuestion();
        const size_t opened = m_editor.Opened().size();
        EditLayer(flat);
        EXPECT_FALSE(m_editor.WaitOpened(opened + 1).empty())
            << "step: after a restart the remembered editor opens the picture";
        EXPECT_FALSE(unasked.Shown()) << "step: after a restart nothing is asked";
        m_editor.Quit();
    }

    Answer preferences("Ambrel Preferences", [](QWidget* window) {
        QAbstractButton* ask = Button(window, "Show External Applications Dialog");
        QAbstractButton* ok = Button(window, Text(MSG_OK));
        ASSERT_TRUE(ask && ok);
        EXPECT_TRUE(ask->isEnabled() && !ask->isChecked())
            << "step: the preferences show an editor remembered";
        ask->click();
        ok->click();
    });
    EXPECT_TRUE(ChooseMenuItem("pref")) << "step: open the preferences";
    ASSERT_TRUE(preferences.Shown()) << "step: open the preferences";
    EXPECT_EQ(Preferences::GetInstance().GetFeatureValueT<int32_t>(L"Pref_ExternalApp", -1), 0)
        << "step: Show External Applications Dialog forgets the editor";

    const size_t opened = m_editor.Opened().size();
    ASSERT_TRUE(PumpUntil([&] { return !m_editor.Running(); }, 10)) << "step: the editor closed";
    Answer cancel = NoQuestion();
    EditLayer(flat);
    EXPECT_TRUE(cancel.Shown()) << "step: the next hand-over asks for the editor again";
    ASSERT_NE(m_docWindow->GetExternalEditor(), nullptr);
    EXPECT_EQ(m_docWindow->GetExternalEditor()->GetWorkingFileCount(), 1u)
        << "step: a cancelled choice hands nothing over";
    EXPECT_FALSE(m_editor.Running()) << "step: a cancelled choice starts no editor";
    EXPECT_EQ(m_editor.Opened().size(), opened) << "step: a cancelled choice opens nothing";
}

class ExternalEditorJourney : public AppTest
{};

TEST_F(ExternalEditorJourney, RetouchedInTheUsersEditorRememberedUntilAskedAgain)
{
    StandInEditor editor(m_root);
    editor.Install();
    editor.UseOnlyTheSessionsApplications();
    EXPECT_TRUE(RunPhase("RetouchAndRemember", m_root))
        << "step: retouch a picture and a sub-layer in the chosen editor";
    EXPECT_TRUE(RunPhase("NextStartAsksAgainWhenTold", m_root))
        << "step: start again, use the remembered editor, ask again";
    unsetenv("XDG_DATA_DIRS");
    unsetenv("XDG_CONFIG_DIRS");
}

} // namespace
