// Pictures handed to an external editor: the editors offered, the choice remembered, the
// editor started on the working files, and the files read back when the editor saves them.

#include "AppTestSupport.h"

#include "app/ExternalEditor.h"
#include "foundation/EventsTestSupport.h"
#include "document/GraphicalObject.h"
#include "foundation/FileWatcher.h"
#include "imageio/TiffTestSupport.h"
#include "platform/widgets/VxListBoxes.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using vxtest::PumpUntil;

namespace fs = std::filesystem;
using fs::path;

FileLocation Location(const path& p)
{
    return FileLocation(VxCharConverter::PathToTString(p.string()));
}

void WriteTiff(const path& p, uint32_t width, uint32_t height, int seed = 0)
{
    vxtest::TiffSpec spec;
    spec.width = width;
    spec.height = height;
    spec.rowsPerStrip = height;
    spec.sample = [seed](uint32_t x, uint32_t y, uint32_t s) {
        return static_cast<uint8_t>(seed + x * 7 + y * 31 + s * 50);
    };
    vxtest::WriteTiff(p.string(), spec);
}

// An object whose picture is a TIFF of a fixed size, written to a new folder at each hand-over
// under a name that a shell would take apart.
class StandInPicture : public GraphicalObject
{
public:
    StandInPicture(path folder, std::string tag) : m_folder(std::move(folder)), m_tag(tag) {}

    FileList GetWorkingFiles() override
    {
        const path dir = m_folder / (m_tag + "-" + std::to_string(++m_handOvers));
        fs::create_directories(dir);
        const path file = dir / (m_tag + " $(touch pwned); 'it's' \"*\".tif");
        WriteTiff(file, 8, 6);
        FileList files;
        files.AddFile(Location(file));
        return files;
    }
    void UpdateWorkingFile(const FileLocation& file) override { m_reads.push_back(file); }

    std::vector<FileLocation> m_reads;

private:
    path m_folder;
    std::string m_tag;
    int m_handOvers = 0;
};

// An object that asks the container above it for its layer when it reads a picture back, as
// a sub-layer does.
class StandInSubLayer : public StandInPicture
{
public:
    using StandInPicture::StandInPicture;
    void UpdateWorkingFile(const FileLocation& file) override
    {
        StandInPicture::UpdateWorkingFile(file);
        m_layerNames.push_back(GetContainer() ? GetContainer()->GetName() : tstring());
    }
    std::vector<tstring> m_layerNames;
};

// Objects are counted: whoever holds one takes a reference and gives it back.
struct ReleaseObject
{
    void operator()(GraphicalObject* object) const { object->Release(); }
};
template <class T>
using Counted = std::unique_ptr<T, ReleaseObject>;
template <class T, class... Args>
Counted<T> MakeCounted(Args&&... args)
{
    T* object = new T(std::forward<Args>(args)...);
    object->AddRef();
    return Counted<T>(object);
}

class ExternalEditorTest : public apptest::AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        m_dialogs = new apptest::ScriptedDialogs(&m_calls);
        UIServices::SetUIServices(m_dialogs);
        // Only the test's own applications: no folder of the machine is looked at.
        setenv("XDG_DATA_DIRS", (m_root / "system").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (m_root / "etc").c_str(), 1);
        Preferences::GetInstance().m_fileLocation = Preferences::GetDefaultLocation();

        const path editorDir = m_root / "my editor";
        fs::create_directories(editorDir);
        m_editor = editorDir / "edit.sh";
        std::ofstream(m_editor) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \""
                                << (m_root / "args.log").string() << "\"; done\n";
        chmod(m_editor.c_str(), 0755);
        Entry("data", "standin.desktop", "Stand-in", "\"" + m_editor.string() + "\" --edit %f",
              "image/tiff");
        Entry("system", "broken.desktop", "Broken", "/no/such/editor %F", "image/tiff");
        Entry("system", "viewer.desktop", "Viewer", "viewer %f", "image/png");
        // The user prefers the broken one, and once chose an editor since uninstalled.
        std::ofstream(m_root / "config" / "mimeapps.list")
            << "[Default Applications]\nimage/tiff=gone.desktop;broken.desktop\n";

        ExternalEditor::Services& services = ExternalEditor::GetServices();
        m_savedEditorServices = services;
        services.choose = [this](const std::vector<VxFs::DesktopEntry>& entries, bool* remember) {
            m_offered.clear();
            for (const auto& entry : entries)
                m_offered.push_back(entry.name);
            *remember = m_remember;
            return m_choice;
        };
        m_document = NewDocument(m_link);
        m_pictures = m_root / "work";
        m_a = MakeCounted<StandInPicture>(m_pictures, "A");
        m_b = MakeCounted<StandInPicture>(m_pictures, "B");
        m_editorUnderTest = std::make_unique<ExternalEditor>([this] { ++m_changedCalls; });
    }
    void TearDown() override
    {
        m_editorUnderTest.reset();
        m_link = TElementLink<LenticularImage>();
        ExternalEditor::GetServices() = m_savedEditorServices;
        unsetenv("XDG_DATA_DIRS");
        unsetenv("XDG_CONFIG_DIRS");
        AppTest::TearDown();
    }

    void Entry(const std::string& where, const std::string& id, const std::string& name,
               const std::string& exec, const std::string& mime)
    {
        fs::create_directories(m_root / where / "applications");
        std::ofstream(m_root / where / "applications" / id)
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec
            << "\nMimeType=" << mime << ";\n";
    }

    std::vector<std::string> RecordedArguments(size_t expected)
    {
        std::vector<std::string> lines;
        PumpUntil(
            [&] {
                lines.clear();
                std::ifstream in(m_root / "args.log");
                for (std::string line; std::getline(in, line);)
                    lines.push_back(line);
                return lines.size() >= expected;
            });
        return lines;
    }

    ExternalEditor::Result Edit(GraphicalObject* object)
    {
        return m_editorUnderTest->Edit({object}, m_document);
    }

    std::vector<tstring> Watched() const
    {
        std::vector<tstring> files;
        if (const FileList* list = m_editorUnderTest->GetWatchedFiles())
            for (size_t i = 0; i < list->GetNumOfFiles(); ++i)
                files.push_back(list->GetNthFile(i).GetFullName());
        return files;
    }

    path m_editor;
    path m_pictures;
    int32_t m_choice = 2; // the stand-in, behind the broken entry
    bool m_remember = false;
    std::vector<std::string> m_offered;
    int m_changedCalls = 0;
    TElementLink<LenticularImage> m_link;
    LenticularImage* m_document = nullptr;
    Counted<StandInPicture> m_a, m_b;
    std::unique_ptr<ExternalEditor> m_editorUnderTest;
    ExternalEditor::Services m_savedEditorServices;
};

// The list offers installed TIFF editors only, the user's default first; OK and the check box
// wait for a selection; a double click is OK.
TEST_F(ExternalEditorTest, DialogListsInstalledEditorsAndEnablesOkOnSelection)
{
    const std::vector<VxFs::DesktopEntry> entries = VxFs::EntriesForMimeType("image/tiff");
    ExternalApplicationsDialogWnd dialog(entries);
    dialog.Create();
    dialog.Show();
    VxWidgets::ControlRef list = dialog.GetList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(VxWidgets::CountListBoxRows(list), 2);
    EXPECT_EQ(VxWidgets::GetListBoxRowText(list, 1), L"Broken");
    EXPECT_EQ(VxWidgets::GetListBoxRowText(list, 2), L"Stand-in");

    auto enabled = [&](int32_t id) {
        return VxWidgets::IsControlEnabled(dialog.GetWinControlByID(id));
    };
    struct Step
    {
        int32_t select;
        bool enabled;
    };
    for (const Step& step : {Step{0, false}, Step{2, true}, Step{0, false}, Step{1, true}}) {
        dialog.SelectItem(step.select);
        EXPECT_EQ(enabled(ExternalApplicationsDialogWnd::kOkButton), step.enabled) << step.select;
        EXPECT_EQ(enabled(ExternalApplicationsDialogWnd::kRememberBox), step.enabled);
    }
    VxWidgets::SetControlValue(
        dialog.GetWinControlByID(ExternalApplicationsDialogWnd::kRememberBox), 1);
    EXPECT_EQ(VxWidgets::GetWindowDefaultButton(dialog.GetWinRef()),
              dialog.GetWinControlByID(ExternalApplicationsDialogWnd::kOkButton))
        << "Return presses OK";
    dialog.ItemDoubleClicked(2);
    EXPECT_EQ(dialog.GetChosenItem(), 2);
    EXPECT_TRUE(dialog.GetRemember());

    // Shown again, nothing is chosen; Cancel (the close box too) chooses nothing.
    dialog.Show();
    EXPECT_EQ(dialog.GetChosenItem(), 0);
    EXPECT_FALSE(enabled(ExternalApplicationsDialogWnd::kOkButton));
    dialog.SelectItem(1);
    dialog.OnDialogCancel();
    EXPECT_EQ(dialog.GetChosenItem(), 0);

    ExternalApplicationsDialogWnd empty({});
    empty.Create();
    empty.Show();
    EXPECT_EQ(VxWidgets::CountListBoxRows(empty.GetList()), 0);
    EXPECT_FALSE(VxWidgets::IsControlEnabled(
        empty.GetWinControlByID(ExternalApplicationsDialogWnd::kOkButton)));
}

// The dialog as a person sees it; kept as an artefact when VX_ARTEFACT_DIR names a folder.
TEST_F(ExternalEditorTest, OffscreenGrabShowsTheChoiceDialog)
{
    ExternalApplicationsDialogWnd dialog(VxFs::EntriesForMimeType("image/tiff"));
    dialog.Create();
    dialog.Show();
    dialog.SelectItem(2);
    const QImage grab = VxWidgets::WindowWidget(dialog.GetWinRef())->grab().toImage();
    EXPECT_EQ(grab.width(), 683 - 422);
    EXPECT_EQ(grab.height(), 490 - 267);
    if (const char* dir = std::getenv("VX_ARTEFACT_DIR"))
        grab.save(QString::fromUtf8(dir) + "/external-applications-dialog.png");
}

// The stand-in editor receives each file as one argument, however its name reads to a shell.
TEST_F(ExternalEditorTest, EditorGetsTheFilesWholeAndTheChoiceIsRemembered)
{
    m_remember = true;
    ASSERT_EQ(Edit(m_a.get()), ExternalEditor::Result::Opened);
    EXPECT_EQ(m_offered, (std::vector<std::string>{"Broken", "Stand-in"}));
    ASSERT_EQ(Watched().size(), 1u);
    const std::string file = VxCharConverter::TStringToString(Watched()[0]);
    EXPECT_EQ(RecordedArguments(2), (std::vector<std::string>{"--edit", file}));
    EXPECT_FALSE(fs::exists(m_root / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));

    Preferences& prefs = Preferences::GetInstance();
    EXPECT_EQ(prefs.GetFeatureValueT<int32_t>(ExternalEditor::kPrefExternalApp, 0), 1);
    EXPECT_EQ(
        prefs.GetFeatureValueT<FileLocation>(ExternalEditor::kPrefExternalAppEntry, FileLocation())
            .GetFullName(),
        Location(m_root / "data" / "applications" / "standin.desktop").GetFullName());
    EXPECT_TRUE(fs::exists(VxCharConverter::TStringToString(prefs.m_fileLocation.GetFullName())));

    // Remembered: the next hand-over asks nothing.
    m_offered.clear();
    m_choice = 0;
    EXPECT_EQ(Edit(m_b.get()), ExternalEditor::Result::Opened);
    EXPECT_TRUE(m_offered.empty());
    EXPECT_EQ(RecordedArguments(4).size(), 4u);

    // Uninstalled since: asked again, and a cancelled choice opens nothing.
    fs::remove(m_root / "data" / "applications" / "standin.desktop");
    EXPECT_EQ(Edit(m_a.get()), ExternalEditor::Result::Cancelled);
    EXPECT_EQ(m_offered, (std::vector<std::string>{"Broken"}));
    EXPECT_EQ(Watched().size(), 2u);
}

TEST_F(ExternalEditorTest, NothingToHandOverAsksNothing)
{
    GraphicalObject plain;
    EXPECT_EQ(m_editorUnderTest->Edit({&plain}, m_document), ExternalEditor::Result::NothingToEdit);
    EXPECT_EQ(m_editorUnderTest->Edit({}, m_document), ExternalEditor::Result::NothingToEdit);
    EXPECT_TRUE(m_offered.empty());
}

TEST_F(ExternalEditorTest, FailedStartIsReportedAndKeepsEarlierFilesWatched)
{
    ASSERT_EQ(Edit(m_a.get()), ExternalEditor::Result::Opened);
    const std::vector<tstring> before = Watched();

    m_choice = 1;
    EXPECT_EQ(Edit(m_b.get()), ExternalEditor::Result::StartFailed);
    ASSERT_EQ(Calls("OK").size(), 1u);
    EXPECT_NE(Calls("OK")[0].text.find(L"Broken"), tstring::npos);
    EXPECT_EQ(Watched(), before);
    EXPECT_EQ(m_editorUnderTest->GetWorkingFileCount(), 1u);
}

// A, then B, then A again: B stays watched, A's first file is deleted and replaced.
TEST_F(ExternalEditorTest, HandingAnObjectOverAgainReplacesOnlyItsFile)
{
    ASSERT_EQ(Edit(m_a.get()), ExternalEditor::Result::Opened);
    const tstring a1 = Watched().at(0);
    ASSERT_EQ(Edit(m_b.get()), ExternalEditor::Result::Opened);
    const tstring b1 = Watched().at(1);
    ASSERT_EQ(Edit(m_a.get()), ExternalEditor::Result::Opened);

    const std::vector<tstring> watched = Watched();
    ASSERT_EQ(watched.size(), 2u);
    EXPECT_EQ(watched[0], b1);
    EXPECT_NE(watched[1], a1);
    EXPECT_FALSE(FileLocation(a1).IsExisting());
    EXPECT_TRUE(FileLocation(watched[1]).IsExisting());
    EXPECT_EQ(m_editorUnderTest->GetObjectFor(FileLocation(a1)), nullptr);
    EXPECT_EQ(m_editorUnderTest->GetObjectFor(FileLocation(watched[1])), m_a.get());
    EXPECT_EQ(m_editorUnderTest->GetObjectFor(FileLocation(b1)), m_b.get());

    // A notice for the file no longer handed over is ignored.
    FileLocation gone(a1);
    EXPECT_FALSE(m_editorUnderTest->FileChangedCB(gone));
    EXPECT_TRUE(m_a->m_reads.empty());
}

// Saved in place and saved by rename, through the real watcher: each save is read back once,
// marks the document modified and refreshes.
TEST_F(ExternalEditorTest, SavesInPlaceAndByRenameAreReadBack)
{
    ASSERT_EQ(Edit(m_a.get()), ExternalEditor::Result::Opened);
    const path file = VxCharConverter::TStringToString(Watched().at(0));
    PumpUntil([] { return false; }, 0.2);

    WriteTiff(file, 8, 6, 1);
    ASSERT_TRUE(PumpUntil([&] { return m_a->m_reads.size() == 1; }));
    EXPECT_EQ(m_a->m_reads[0].GetFullName(), Location(file).GetFullName());
    EXPECT_TRUE(m_document->GetNeedsSave());
    EXPECT_EQ(m_changedCalls, 1);

    m_document->SetNeedsSave(false);
    PumpUntil([] { return false; }, 1.1);
    const path saving = file.parent_path() / "saving.tmp";
    WriteTiff(saving, 8, 6, 2);
    fs::rename(saving, file);
    ASSERT_TRUE(PumpUntil([&] { return m_a->m_reads.size() == 2; }));
    EXPECT_TRUE(m_document->GetNeedsSave());
    EXPECT_EQ(m_changedCalls, 2);
}

// A working file whose name is in Latin-1, not UTF-8, reaches the editor and comes back by
// its exact bytes.
TEST_F(ExternalEditorTest, WorkingFilesNamedInAnotherEncodingKeepTheirBytes)
{
    Counted<StandInPicture> latin = MakeCounted<StandInPicture>(m_pictures, "caf\xe9");
    ASSERT_EQ(Edit(latin.get()), ExternalEditor::Result::Opened);
    ASSERT_EQ(Watched().size(), 1u);
    const std::string file = FileLocation(Watched()[0]).GetPosixPath();
    ASSERT_NE(file.find("caf\xe9-1/caf\xe9 "), std::string::npos) << file;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(RecordedArguments(2), (std::vector<std::string>{"--edit", file}));

    PumpUntil([] { return false; }, 0.2);
    WriteTiff(file, 8, 6, 1);
    ASSERT_TRUE(PumpUntil([&] { return latin->m_reads.size() == 1; }));
    EXPECT_EQ(latin->m_reads[0].GetPosixPath(), file);
}

// The layer and its sub-layer leave the document and their undo record goes, so nothing of
// the document holds them any more; the editor then saves the picture.
TEST_F(ExternalEditorTest, APictureSavedAfterItsLayerWentForGoodReachesNoFreedObject)
{
    Counted<GraphicalObject> layer = MakeCounted<GraphicalObject>();
    layer->SetName(L"layer");
    auto* sub = new StandInSubLayer(m_pictures, "S");
    layer->InsertGraphicalObject(sub, nullptr);
    sub->SetContainer(layer.get());
    ASSERT_EQ(Edit(sub), ExternalEditor::Result::Opened);
    const path file = VxCharConverter::TStringToString(Watched().at(0));
    layer.reset();
    PumpUntil([] { return false; }, 0.2);

    WriteTiff(file, 8, 6, 1);
    ASSERT_TRUE(PumpUntil([&] { return m_changedCalls == 1; }));
    EXPECT_EQ(sub->m_reads.size(), 1u);
    EXPECT_EQ(sub->m_layerNames, std::vector<tstring>{L"layer"});
}

// A file that cannot be read keeps the old picture and is reported once until a read works
// again; a picture of another size is refused with an alert each time.
TEST_F(ExternalEditorTest, UnreadableOrResizedPicturesAreRefused)
{
    ASSERT_EQ(Edit(m_a.get()), ExternalEditor::Result::Opened);
    FileLocation file(Watched().at(0));
    const path p = VxCharConverter::TStringToString(file.GetFullName());

    struct Step
    {
        const char* what;
        std::function<void()> save;
        size_t reads;
        size_t alerts;
        bool modified;
    };
    const Step steps[] = {
        {"half-written", [&] { std::ofstream(p) << "II*"; }, 0, 1, false},
        {"still broken", [&] { std::ofstream(p) << "not a picture"; }, 0, 1, false},
        {"mended", [&] { WriteTiff(p, 8, 6, 3); }, 1, 1, true},
        {"broken again", [&] { std::ofstream(p) << ""; }, 1, 2, false},
        {"resized", [&] { WriteTiff(p, 9, 6); }, 1, 3, false},
        {"resized again", [&] { WriteTiff(p, 8, 7); }, 1, 4, false},
        {"right size", [&] { WriteTiff(p, 8, 6, 4); }, 2, 4, true},
    };
    for (const Step& step : steps) {
        m_document->SetNeedsSave(false);
        step.save();
        EXPECT_TRUE(m_editorUnderTest->FileChangedCB(file)) << step.what;
        EXPECT_EQ(m_a->m_reads.size(), step.reads) << step.what;
        EXPECT_EQ(Calls("OK").size(), step.alerts) << step.what;
        EXPECT_EQ(m_document->GetNeedsSave(), step.modified) << step.what;
    }
}

} // namespace
