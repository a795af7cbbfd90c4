#pragma once
// The application under test: one QApplication on the offscreen platform, a fresh home with
// its XDG folders per test, the shipped resources, injected screen facts and start-up
// services, dialogs answered from a script, and stand-in document windows.

#include "app/AppDocumentWindow.h"
#include "app/AppTools.h"
#include "app/DocumentThumbnail.h"
#include "app/TesselApplication.h"
#include "document/DocumentClasses.h"
#include "document/Element.h"
#include "document/ElementManager.h"
#include "document/LenticularImage.h"
#include "foundation/FileLocation.h"
#include "foundation/UIServices.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "image/ImageClasses.h"
#include "imageio/ImageIOClasses.h"
#include "platform/events/VxEvents.h"
#include "platform/widgets/VxApplication.h"
#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxMenus.h"
#include "serialization/ObjectFactory.h"
#include "serialization/Preferences.h"
#include "serialization/XmlSerStream.h"
#include "ui/UIWindow.h"
#include "ui/WindowManager.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

namespace apptest {

namespace fs = std::filesystem;

inline void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "vx_app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* s_app = new QApplication(argc, argv);
    (void)s_app;
}

struct DialogCall
{
    std::string kind;
    int messageId = 0;
    tstring text;
};

// Every dialog the application asks for, in order; questions are answered from the queues
// (an empty queue answers as a cancelled dialog would).
class ScriptedDialogs : public UIServices
{
public:
    explicit ScriptedDialogs(std::vector<DialogCall>* calls) : m_calls(calls) {}

    // Recorded with the text an alert would show.
    int _ShowException(VxException& e) override
    {
        const tstring shown = e.GetText().empty()
                                  ? msgAndParams2tstring(e.GetMessageId(), &e.GetParams())
                                  : e.GetText();
        m_calls->push_back({"Exception", e.GetMessageId(), shown});
        return 0;
    }
    void _OKDlgInternal(int id, int, const ParamParser*, const ParamParser*) override
    {
        m_calls->push_back({"OK", id, L""});
    }
    YesNoCancelAnswer _YesNoCancelDlgInternal(int id, int, const ParamParser*,
                                              const ParamParser*) override
    {
        m_calls->push_back({"YesNoCancel", id, L""});
        return Pop(m_answers, YesNoCancelAnswer::Cancel);
    }
    bool _OKCancelDlg(tstring, tstring) override { return false; }
    bool _YesNoDlg(tstring, tstring) override { return false; }
    YesNoCancelAnswer _YesNoCancelDlg(tstring, tstring) override
    {
        return Pop(m_answers, YesNoCancelAnswer::Cancel);
    }
    void _OKDlg(tstring message, tstring) override { m_calls->push_back({"OK", 0, message}); }
    bool _FindFileOrFolderDlg(int, const ParamParser*, tstring*, bool, tstring*) override
    {
        return false;
    }
    FileLocation* _SaveFileDlg(tstring, FileLocation*, int, const void*, int*) override
    {
        m_calls->push_back({"Save", 0, L""});
        if (m_saveAs.empty())
            return nullptr;
        auto* chosen = new FileLocation(m_saveAs.front());
        m_saveAs.pop_front();
        return chosen;
    }
    int _GenericDlg(tstring, tstring, int, tstring*, tstring*, tstring*) override { return -1; }

    std::deque<YesNoCancelAnswer> m_answers;
    // Save dialogs: each entry is the package chosen; an empty queue cancels.
    std::deque<FileLocation> m_saveAs;

private:
    template <typename T>
    static T Pop(std::deque<T>& queue, T fallback)
    {
        if (queue.empty())
            return fallback;
        T value = queue.front();
        queue.pop_front();
        return value;
    }
    std::vector<DialogCall>* m_calls;
};

// A window that shows a document the way the document window will: it holds a link to the
// document and answers the close question from a script.
class StandInDocWindow : public DocWindow, public AppDocumentWindow
{
public:
    enum class Answer
    {
        Yes,
        No,
        Cancel
    };

    explicit StandInDocWindow(LenticularImage* document, bool layering = false)
        : DocWindow(L""), m_document(document), m_layering(layering)
    {
        m_bounds = VxQDRect{100, 100, 300, 400};
    }

    LenticularImage* GetSavedDocument() override { return m_document; }
    VxDocument* GetDocument() override { return m_document; }
    bool IsLayeringWindow() const override { return m_layering; }
    bool AskToClose() override
    {
        ++m_asked;
        if (m_answer == Answer::Cancel)
            return false;
        if (m_answer == Answer::Yes)
            ++m_saved;
        return true;
    }
    void FinishClose() override { ++m_finished; }

    LenticularImage* m_document;
    // Held as the document window holds its document, when the window made the link itself.
    ElementLink m_link;
    bool m_layering;
    Answer m_answer = Answer::No;
    int m_asked = 0;
    int m_saved = 0;
    int m_finished = 0;
};

// Set, every test uses this home and keeps it: the phases of one journey run in child
// processes that share their folders, and a benchmark that runs a session outside any test
// names its own.
inline fs::path& SharedRoot()
{
    static fs::path root;
    return root;
}

class AppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureApplication();
        static const bool s_registered = [] {
            VxSerialization::RegisterSerializationClasses();
            RegisterImageClasses();
            RegisterImageIOClasses();
            RegisterDocumentClasses();
            return InitXmlSerialization() == 0;
        }();
        (void)s_registered;
        if (!SharedRoot().empty()) {
            m_root = SharedRoot();
        } else {
            m_root = fs::temp_directory_path() /
                     ("vxapp-" + std::to_string(getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
            fs::remove_all(m_root);
        }
        for (const char* sub : {"config", "data", "cache", "docs"})
            fs::create_directories(m_root / sub);
        setenv("HOME", m_root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_root / "cache").c_str(), 1);

        m_depth = 24;
        VxWidgets::SetScreenFactsProvider([this] {
            VxWidgets::ScreenFacts facts;
            facts.depth = m_depth;
            facts.bounds = VxWidgets::Rect{0, 0, 1600, 1000};
            facts.available = VxWidgets::Rect{0, 25, 1600, 1000};
            return facts;
        });
        m_savedServices = AmbrelApplication::Services();
        auto& services = AmbrelApplication::Services();
        services.startMedia = [] {};
        services.initXml = [this] { return m_xmlResult; };
        services.glExtensions = [this] { return m_extensions; };
        services.makeDialogs = [this] {
            m_dialogs = new ScriptedDialogs(&m_calls);
            return m_dialogs;
        };
        TesselApplication::ms_splashSeconds = 0;
        SetAppToolRegistrar([this](const AppToolEntry& tool) {
            m_tools.push_back(tool);
            return m_makeTool ? m_makeTool(tool) : true;
        });
        DocumentThumbnail::SetRendererForTesting([this](LenticularImage&) {
            ++m_thumbnails;
            return true;
        });
        Preferences::GetInstance().m_features.RemoveAllFeatures();
        VxWidgets::MenuBar::Instance().Clear();
    }

    void TearDown() override
    {
        VxEvents::RunEventLoopFor(0.01);
        AmbrelApplication::Services() = m_savedServices;
        TesselApplication::ms_onEventLoopStarted = nullptr;
        TesselApplication::ms_onOpenDocument = nullptr;
        TesselWindowManager::ms_docWindowFactory = nullptr;
        SetAppToolRegistrar(nullptr);
        DocumentThumbnail::SetRendererForTesting(nullptr);
        DocumentThumbnail::ResetWarningForTesting();
        VxWidgets::MenuBar::Instance().Clear();
        VxWidgets::SetScreenFactsProvider(nullptr);
        UIServices::SetUIServices(nullptr);
        ElementManager::DestroyInstance();
        Preferences::GetInstance().m_features.RemoveAllFeatures();
        std::error_code ec;
        if (SharedRoot().empty())
            fs::remove_all(m_root, ec);
    }

    // A document linked into a new package (in the unsaved-documents folder, or at package).
    LenticularImage* NewDocument(TElementLink<LenticularImage>& link, const fs::path& package = {})
    {
        auto* document = new LenticularImage;
        FileLocation location(VxCharConverter::StringToTString(package.string()));
        link = TElementLink<LenticularImage>(document, package.empty() ? nullptr : &location);
        document->SetNeedsSave(false);
        return document;
    }

    std::vector<DialogCall> Calls(const std::string& kind) const
    {
        std::vector<DialogCall> out;
        for (const DialogCall& call : m_calls)
            if (call.kind == kind)
                out.push_back(call);
        return out;
    }

    fs::path m_root;
    int32_t m_depth = 24;
    int m_xmlResult = 0;
    std::string m_extensions =
        "GL_ARB_vertex_buffer_object GL_ARB_multitexture GL_EXT_x GL_ARB_texture_env_combine";
    std::vector<DialogCall> m_calls;
    ScriptedDialogs* m_dialogs = nullptr;
    std::vector<AppToolEntry> m_tools;
    // Set before SetUp: start-up makes the tools it makes and the palette shows them.
    AppToolRegistrar m_makeTool;
    int m_thumbnails = 0;
    AmbrelApplication::StartUpServices m_savedServices;
};

// The application initialised as at start-up, without its event loop.
class RunningAppTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        m_app = std::make_unique<TesselApplication>();
        m_app->Initialize();
        VxEvents::RunEventLoopFor(0.01);
    }
    void TearDown() override
    {
        m_windows.clear();
        m_app->Close();
        m_app.reset();
        AppTest::TearDown();
    }

    StandInDocWindow* AddWindow(LenticularImage* document, bool layering = false)
    {
        auto window = std::make_unique<StandInDocWindow>(document, layering);
        window->Create();
        StandInDocWindow* raw = window.get();
        m_windows.push_back(std::move(window));
        m_app->GetWindowManager()->SetActiveDocWindow(raw);
        return raw;
    }

    std::unique_ptr<TesselApplication> m_app;
    std::vector<std::unique_ptr<StandInDocWindow>> m_windows;
};

} // namespace apptest
