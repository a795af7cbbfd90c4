#pragma once
// Document windows under test: the application as at start-up, real document windows made by
// the window manager, tools that record the cursors they are asked for, and small pictures
// to add as layers.

#include "AppTestSupport.h"

#include "app/LenticularImagePane.h"
#include "app/LenticularImageWnd.h"
#include "app/ToolPaneAdapter.h"
#include "document/LensType.h"
#include "document/VxLayer.h"
#include "document/VxSelection.h"
#include "foundation/FileList.h"
#include "platform/widgets/VxInput.h"
#include "tools/ToolManager.h"

#include <QColor>
#include <QImage>

#include <map>

namespace apptest {

// A tool that does nothing but say when it was asked for its cursor.
class CursorTool : public Tool
{
public:
    CursorTool(uint32_t id, std::vector<uint32_t>* asked) : m_asked(asked) { m_toolID = id; }
    bool DoClick(const VxWidgets::Point&, VxPane*, bool) override { return false; }
    void NotifyChange() override {}
    void SetMouseCursor(const VxWidgets::Point&) override { m_asked->push_back(m_toolID); }

private:
    std::vector<uint32_t>* m_asked;
};

class DocWindowTest : public RunningAppTest
{
protected:
    static constexpr uint32_t kHand = VxEvents::FourCharCode("hAnd");
    static constexpr uint32_t kArcball = VxEvents::FourCharCode("aRcb");
    static constexpr uint32_t kSelect = VxEvents::FourCharCode("sElc");

    void SetUp() override
    {
        RunningAppTest::SetUp();
        // The lens list's holder must outlive the clean-up manager that the tool manager
        // makes below, or the clean-up at exit ends it after it is gone.
        LensTypeManager::GetInstance();
        TesselWindowManager::ms_docWindowFactory = LenticularImageWnd::CreateForDocument;
        InstallToolPaneProvider();
        for (uint32_t id : {kHand, kArcball, kSelect})
            ToolManager::GetInstance()->AddTool(new CursorTool(id, &m_cursors), false);
        fs::create_directories(m_root / "pictures");
        SetScreen(1600, 423.33, 96);
    }
    void TearDown() override
    {
        for (uint32_t key : {Qt::Key_Space, Qt::Key_Alt})
            VxWidgets::SetKeyDownForTesting(int(key), false);
        for (LenticularImageWnd* window : m_open)
            delete window;
        m_open.clear();
        VxEvents::RunEventLoopFor(0.01);
        ToolManager::Shutdown();
        SetToolPaneProvider(nullptr);
        RunningAppTest::TearDown();
    }

    void SetScreen(int32_t width, double millimetres, double logicalDpi)
    {
        VxWidgets::SetScreenFactsProvider([=] {
            VxWidgets::ScreenFacts facts;
            facts.bounds = VxWidgets::Rect{0, 0, width, 1000};
            facts.available = facts.bounds;
            facts.widthMillimetres = millimetres;
            facts.logicalDpi = logicalDpi;
            return facts;
        });
    }

    // A document window as the window manager makes it; deleted at tear-down unless closed.
    LenticularImageWnd* Open(LenticularImage* document)
    {
        auto* window = dynamic_cast<LenticularImageWnd*>(
            m_app->GetWindowManager()->CreateDocWindowForDocument(document));
        if (window)
            m_open.push_back(window);
        return window;
    }
    // Closing through the close box: the window deletes itself once it agreed.
    bool CloseBox(LenticularImageWnd* window)
    {
        const bool closed = window->OnWindowClose();
        if (closed) {
            m_open.erase(std::find(m_open.begin(), m_open.end(), window));
            MacEventHandler::DeleteEventHandler(window);
            VxEvents::RunEventLoopFor(0.01);
        }
        return closed;
    }

    LenticularImage* Document(TElementLink<LenticularImage>& link, int views,
                              const fs::path& package = {})
    {
        LenticularImage* document = NewDocument(link, package);
        document->SetNumberOfViews(views);
        document->SetNeedsSave(false);
        return document;
    }

    // A PNG: red, with the top-left quarter blue, so that a mirrored or flipped frame shows.
    FileLocation Picture(const std::string& name, int width = 64, int height = 48)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(255, 0, 0));
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x)
                image.setPixelColor(x, y, QColor(0, 0, 255));
        const fs::path path = m_root / "pictures" / name;
        image.save(QString::fromStdString(path.string()));
        return FileLocation(path.wstring());
    }
    void AddLayers(LenticularImage* document, int count)
    {
        for (int i = 0; i < count; ++i) {
            FileList files;
            files.AddFile(Picture("p" + std::to_string(i) + ".png"));
            ASSERT_TRUE(document->Add2DLayers(files));
        }
    }

    static VxEvents::HICommand Command(const char (&code)[5])
    {
        VxEvents::HICommand command;
        command.commandID = VxEvents::FourCharCode(code);
        return command;
    }
    static void Run(LenticularImageWnd* window, const char (&code)[5])
    {
        window->ProcessCommand(Command(code));
    }

    std::vector<uint32_t> m_cursors;
    std::vector<LenticularImageWnd*> m_open;
};

} // namespace apptest
