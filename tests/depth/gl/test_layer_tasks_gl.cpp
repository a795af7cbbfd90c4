// Fine matting and inpainting run on a worker behind the progress display: results reach the
// sub-layers only on the main thread, a cancel or an error leaves everything as it was, and an
// inpainting is one undoable step.

#include "test_layer_support.h"

#include "depth/DepthTasks.h"
#include "foundation/Observer.h"
#include "foundation/ProgressDisplay.h"
#include "foundation/ProgressUpdater.h"
#include "foundation/VxMessageIds.h"
#include "foundation/VxMutex.h"
#include "foundation/VxThread.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"

#include <EGL/egl.h>

#include <cstring>
#include <thread>

namespace {

using namespace layertest;

std::vector<unsigned char> Bytes(const VxImage& image)
{
    std::vector<unsigned char> out;
    const size_t row = static_cast<size_t>(image.GetWidth()) * image.GetSamplesPerPixel();
    for (int y = 0; y < image.GetHeight(); ++y)
        out.insert(out.end(), image.GetRow(y), image.GetRow(y) + row);
    return out;
}

// Whether the texture drawn for the sub-layer holds in its stores, level by level and tile by
// tile, what a texture built whole from the sub-layer's texture image holds.
::testing::AssertionResult DrawnAsBuilt(DepthObject& object)
{
    const boost::shared_ptr<const VxImage> image = object.GetTexture()->GetConstRef();
    VxOpenGLMutex lock;
    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    const tstring key = L"whole-build-texture";
    shared->AddTexture(image.get(), key, false, false, nullptr);
    VxOpenGLTexture* built =
        VxOpenGL::GetTextureObject(static_cast<unsigned long>(shared->GetTextureID(key)));
    VxOpenGLTexture* drawn = VxOpenGL::GetTextureObject(
        static_cast<unsigned long>(shared->GetTextureID(object.GetTextureKey())));
    struct Remove
    {
        VxSharedOpenGLContext* shared;
        const tstring& key;
        ~Remove() { shared->RemoveTexture(key); }
    } remove{shared, key};
    if (!built || !drawn)
        return ::testing::AssertionFailure() << "no texture";
    built->FillAllLevels();
    drawn->FillAllLevels();
    if (drawn->GetLevelCount() != built->GetLevelCount())
        return ::testing::AssertionFailure() << drawn->GetLevelCount() << " levels";
    for (int level = 0; level < built->GetLevelCount(); ++level) {
        const auto& a = drawn->GetLevel(level).m_tiles;
        const auto& b = built->GetLevel(level).m_tiles;
        if (a.size() != b.size())
            return ::testing::AssertionFailure() << "level " << level << ": another grid";
        for (size_t x = 0; x < a.size(); ++x)
            for (size_t y = 0; y < a[x].size(); ++y) {
                const auto pb = built->ReadTileImage(b[x][y], level);
                const auto pa = drawn->ReadTileImage(a[x][y], level);
                if (!pa || !pb || pa->GetModel() != pb->GetModel())
                    return ::testing::AssertionFailure()
                           << "level " << level << " tile " << x << "," << y << ": no pixels";
                const size_t bytes = size_t(pa->GetModel().GetWidthInBytes(pa->GetWidth()));
                for (int32_t r = 0; r < pa->GetHeight(); ++r)
                    if (std::memcmp(pa->GetRow(r), pb->GetRow(r), bytes) != 0)
                        return ::testing::AssertionFailure()
                               << "level " << level << " tile " << x << "," << y << " row " << r;
            }
    }
    return ::testing::AssertionSuccess();
}

// Waits for the worker and counts the waits, as the progress window would serve them.
class CountingDisplay : public ProgressDisplay
{
public:
    void StartDisplay(bool, bool) override {}
    void EndDisplay() override {}
    void UpdateDisplay() override {}
    void RunModalInternal(VxThread& thread) override
    {
        ++m_waits;
        thread.WaitForEnd();
    }
    int m_waits = 0;
};

// Every notice the document sends, with the thread it came on.
class NoticeThreads : public Observer
{
public:
    void ObservableUpdated(Observable*, UpdateHint*) override
    {
        m_threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::thread::id> m_threads;
};

// Keeps, for each alert, whether the document could undo at that moment.
class UndoStateAlerts : public AlertLog
{
public:
    UndoStateAlerts(std::vector<settingstest::DialogCall>* calls, std::vector<tstring>* alerts,
                    LenticularImage** doc)
        : AlertLog(calls, alerts), m_doc(doc)
    {}
    void _OKDlg(tstring message, tstring explanation) override
    {
        AlertLog::_OKDlg(message, explanation);
        m_undoable.push_back((*m_doc)->CanUndo());
    }
    std::vector<bool> m_undoable;

private:
    LenticularImage** m_doc;
};

class TasksTest : public LayerTest
{
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        m_alertsUI = new UndoStateAlerts(&m_calls, &m_alerts, &m_doc);
        UIServices::SetUIServices(m_alertsUI);
        m_display = std::make_shared<CountingDisplay>();
        ProgressDisplay::ms_curDisplay = m_display;
        m_notices.AddObserverToObservable(m_doc);
    }
    void TearDown() override
    {
        m_notices.RemoveObserverFromObservable(m_doc);
        DepthTaskHooks::ms_beforeSolve = nullptr;
        DepthTaskHooks::ms_beforeFill = nullptr;
        ProgressDisplay::ms_curDisplay.reset();
        LayerTest::TearDown();
    }

    // 96 x 64 (room for the fill's blocks): a dark left and a bright right half with a fine
    // pattern, and a magenta square (40..56 x 24..40) that no other pixel has. Sub-layer 0 is
    // that square, opaque, in front; sub-layer 1 the background around it, as a cut would
    // leave it: the views from the side uncover its magenta, which a fill must replace.
    GraphicalObject2DTo3D* TwoSubLayers()
    {
        const PixelFn colours = [](int x, int y) {
            if (InSquare(x, y))
                return std::vector<unsigned char>{255, 0, 255};
            const auto v = static_cast<unsigned char>((x < 48 ? 40 : 200) + 7 * ((x + 2 * y) % 5));
            return std::vector<unsigned char>{v, static_cast<unsigned char>(v / 2),
                                              static_cast<unsigned char>(255 - v)};
        };
        m_images.clear();
        for (int i = 0; i < 3; ++i)
            m_images.push_back(MakeImage(kW, kH, ImageModel::ms_RGB, colours, 4));
        GraphicalObject2DTo3D* layer = Add(
            {m_images[0].get(), m_images[1].get(), m_images[2].get()},
            {VxRect<long>(0, 0, kW, kH), VxRect<long>(0, 0, kW, kH), VxRect<long>(0, 0, kW, kH)});
        EXPECT_EQ(layer->GetNumberOfGraphicalObjects(), 2);
        SquareBeforeBackground(layer);
        return layer;
    }

    static bool InSquare(int x, int y) { return x >= 40 && x < 56 && y >= 24 && y < 40; }

    // Sub-layer 0 the square, opaque, in front; sub-layer 1 the rest, behind.
    void SquareBeforeBackground(GraphicalObject2DTo3D* layer)
    {
        SetDepth(layer, 0, 0.5f);
        SetDepth(layer, 1, -0.5f);
        SetAlphaRect(layer, 0, VxRect<long>(0, 0, kW, kH), 0);
        SetAlphaRect(layer, 0, VxRect<long>(40, 24, 56, 40), 255);
        SetAlphaRect(layer, 1, VxRect<long>(0, 0, kW, kH), 255);
        SetAlphaRect(layer, 1, VxRect<long>(40, 24, 56, 40), 0);
        layer->UpdateMultiLabelImage(nullptr);
    }

    struct State
    {
        std::vector<std::vector<unsigned char>> alphas, textures;
        bool operator==(const State&) const = default;
    };
    static State Snapshot(GraphicalObject2DTo3D* layer)
    {
        State s;
        for (int i = 0; i < layer->GetNumberOfGraphicalObjects(); ++i) {
            s.alphas.push_back(Bytes(*Alpha(layer, i)));
            s.textures.push_back(Bytes(*Texture(layer, i)));
        }
        return s;
    }
    static void Select(GraphicalObject2DTo3D* layer, int i)
    {
        layer->GetSelection()->InsertGraphicalObject(layer->GetGraphicalObject(i), nullptr);
    }
    void ExpectMainThreadOnly()
    {
        for (const std::thread::id id : m_notices.m_threads)
            EXPECT_EQ(id, m_main);
        EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    }

    static constexpr long kW = 96;
    static constexpr long kH = 64;
    std::vector<std::unique_ptr<VxImage>> m_images;
    UndoStateAlerts* m_alertsUI = nullptr;
    std::shared_ptr<CountingDisplay> m_display;
    NoticeThreads m_notices;
    const std::thread::id m_main = std::this_thread::get_id();
};

// ---------------------------------------------------------------------------------------
// Fine matting

class MattingTest : public TasksTest
{
protected:
    // Sketches band and blurs the alphas there so that the solve has something to decide; box
    // is the sketch's box grown by a margin, as the tools pass it. By default a band across the
    // front square's left edge.
    GraphicalObject2DTo3D* Sketched(VxRect<long> band = VxRect<long>(38, 20, 42, 44),
                                    VxRect<long> box = VxRect<long>(34, 16, 46, 48))
    {
        GraphicalObject2DTo3D* layer = TwoSubLayers();
        m_sketch = std::make_unique<VxImage>(VxSize<long>(kW, kH), ImageModel::ms_GRAY, 0);
        m_sketch->Clear(0);
        for (long y = band.top; y < band.bottom; ++y)
            for (long x = band.left; x < band.right; ++x)
                *m_sketch->GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y)) = 255;
        SetAlphaRect(layer, 0, band, 128);
        SetAlphaRect(layer, 1, band, 128);
        layer->m_sketchRect = VxRect<double>(
            static_cast<double>(box.left) / kW, static_cast<double>(box.top) / kH,
            static_cast<double>(box.right) / kW, static_cast<double>(box.bottom) / kH);
        return layer;
    }
    bool Sketched(int x, int y) const { return *m_sketch->GetPixel(x, y) != 0; }

    std::unique_ptr<VxImage> m_sketch;
};

TEST_F(MattingTest, ChangesOnlySketchedPixelsOnTheMainThread)
{
    struct Case
    {
        const char* name;
        VxRect<long> band, box;
    };
    // At the corner the solver's band (14 x 16) reaches past the picture's right and bottom.
    for (const Case& c :
         {Case{"middle", VxRect<long>(38, 20, 42, 44), VxRect<long>(34, 16, 46, 48)},
          Case{"corner", VxRect<long>(88, 52, 93, 62), VxRect<long>(83, 49, 96, 64)}}) {
        SCOPED_TRACE(c.name);
        GraphicalObject2DTo3D* layer = Sketched(c.band, c.box);
        const State before = Snapshot(layer);
        m_notices.m_threads.clear();
        const int waits = m_display->m_waits;
        ASSERT_TRUE(layer->DoMatting(m_sketch.get()));
        EXPECT_EQ(m_display->m_waits, waits + 1);
        const State after = Snapshot(layer);
        int changed = 0;
        for (int i = 0; i < 2; ++i)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const size_t at = static_cast<size_t>(x + y * kW);
                    if (!Sketched(x, y)) {
                        EXPECT_EQ(after.alphas[i][at], before.alphas[i][at])
                            << i << " " << x << "," << y;
                    } else {
                        changed += after.alphas[i][at] != before.alphas[i][at];
                    }
                }
        EXPECT_GT(changed, 0);
        EXPECT_EQ(after.textures, before.textures);
        ExpectMainThreadOnly();
    }
}

TEST_F(MattingTest, LockedSubLayerIsLeftAlone)
{
    GraphicalObject2DTo3D* layer = Sketched();
    layer->GetGraphicalObject(1)->m_locked = true;
    std::vector<int> solved;
    DepthTaskHooks::ms_beforeSolve = [&](int i) { solved.push_back(i); };
    const State before = Snapshot(layer);
    ASSERT_TRUE(layer->DoMatting(m_sketch.get()));
    EXPECT_EQ(solved, std::vector<int>{0});
    const State after = Snapshot(layer);
    EXPECT_EQ(after.alphas[1], before.alphas[1]);
    EXPECT_NE(after.alphas[0], before.alphas[0]);
}

TEST_F(MattingTest, CancelOrSolverErrorChangesNoAlpha)
{
    struct Case
    {
        const char* name;
        int32_t error; // 0: cancel through the progress tree
    };
    for (const Case c : {Case{"cancel", 0}, Case{"cancel thrown", USER_CANCELED_ERR},
                         Case{"out of memory", OUT_OF_MEM_ERR}}) {
        SCOPED_TRACE(c.name);
        GraphicalObject2DTo3D* layer = Sketched();
        const State before = Snapshot(layer);
        // Sub-layer 0 is solved first; the stop comes at sub-layer 1.
        DepthTaskHooks::ms_beforeSolve = [&](int i) {
            if (i != 1)
                return;
            if (c.error == 0)
                ProgressUpdater::CancelAll();
            else
                throw ErrorException(L"test", c.error);
        };
        if (c.error == OUT_OF_MEM_ERR) {
            try {
                layer->DoMatting(m_sketch.get());
                ADD_FAILURE() << "no error reached the caller";
            } catch (const VxException& e) {
                EXPECT_EQ(e.GetMessageId(), OUT_OF_MEM_ERR);
            }
        } else {
            EXPECT_FALSE(layer->DoMatting(m_sketch.get()));
        }
        EXPECT_EQ(Snapshot(layer), before);
        DepthTaskHooks::ms_beforeSolve = nullptr;
    }
    ExpectMainThreadOnly();
}

TEST_F(MattingTest, SketchRectangleOutsideThePictureIsRefused)
{
    GraphicalObject2DTo3D* layer = Sketched();
    const State before = Snapshot(layer);
    layer->m_sketchRect = VxRect<double>(1.5, 0.0, 2.0, 1.0);
    EXPECT_THROW(layer->DoMatting(m_sketch.get()), ErrorException);
    EXPECT_THROW(layer->DoMatting(nullptr), ErrorException);
    EXPECT_EQ(Snapshot(layer), before);
    EXPECT_EQ(m_display->m_waits, 0);
}

// ---------------------------------------------------------------------------------------
// Inpainting

TEST_F(TasksTest, EveryModeRecordsOneStepThatUndoesAndRedoesBitExact)
{
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        GraphicalObject2DTo3D* layer = TwoSubLayers();
        if (mode < 2)
            Select(layer, 1);
        const State before = Snapshot(layer);
        const int actions = m_doc->GetActionStack().GetNumberOfActions();
        m_notices.m_threads.clear();
        layer->DoInpainting(mode);
        ASSERT_EQ(m_doc->GetActionStack().GetNumberOfActions(), actions + 1);
        EXPECT_EQ(m_doc->GetActionStack().GetOpenMarkCount(), 0);
        EXPECT_EQ(m_doc->GetUndoActionString(), L"Undo Image Completion");
        const State after = Snapshot(layer);
        // The uncovered part of the background now has colour other than the front's; the
        // front sub-layer, hidden nowhere, is not touched.
        EXPECT_NE(after.textures[1], before.textures[1]);
        // Edges fill only a band along the square's rim; the other modes all of it.
        for (size_t p = 0; mode > 0 && p < after.textures[1].size(); p += 3)
            EXPECT_FALSE(after.textures[1][p] == 255 && after.textures[1][p + 1] == 0 &&
                         after.textures[1][p + 2] == 255)
                << p / 3 % kW << "," << p / 3 / kW;
        EXPECT_EQ(after.alphas[0], before.alphas[0]);
        EXPECT_EQ(after.textures[0], before.textures[0]);
        EXPECT_FALSE(m_notices.m_threads.empty());
        // The filled texture is on the GPU under the sub-layer's own key.
        EXPECT_TRUE(layer->GetDepthObject(1)->OwnsTexture());
        EXPECT_GT(VxSharedOpenGLContext::GetInstance()->GetTextureID(
                      layer->GetDepthObject(1)->GetTextureKey()),
                  0);

        m_doc->Undo();
        EXPECT_EQ(Snapshot(layer), before);
        m_doc->Redo();
        EXPECT_EQ(Snapshot(layer), after);
        m_doc->Undo();
        EXPECT_EQ(Snapshot(layer), before);
        ExpectMainThreadOnly();
    }
}

TEST_F(TasksTest, PictureOutInItsFileFillsAsOneInMemory)
{
    // Two layers alike, of one picture that both sub-layers draw, as a separation leaves them:
    // the first is filled while its picture is held in memory, the second after the picture
    // was written out to its file (the fill then makes it from the layer's own copy).
    State filled[2];
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "in memory" : "in its file");
        m_images.clear();
        m_images.push_back(MakeImage(kW, kH, ImageModel::ms_RGB, [](int x, int y) {
            if (InSquare(x, y))
                return std::vector<unsigned char>{255, 0, 255};
            return std::vector<unsigned char>{static_cast<unsigned char>(17 * x + 5 * y),
                                              static_cast<unsigned char>(3 * x * y),
                                              static_cast<unsigned char>(250 - 2 * y)};
        }, 4));
        GraphicalObject2DTo3D* layer =
            Add({m_images[0].get()}, {VxRect<long>(0, 0, kW, kH)});
        layer->CreateDepthObject(false, nullptr, nullptr);
        ASSERT_EQ(layer->GetNumberOfGraphicalObjects(), 2);
        SquareBeforeBackground(layer);
        const std::shared_ptr<VxSerialization::VxImageFilePtr>& picture = layer->GetImageFile();
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(layer->GetDepthObject(i)->GetTexture(), picture);
        boost::shared_ptr<const VxImage> held;
        if (k == 0)
            held = picture->GetConstRef();
        else
            picture->ForceSave();
        {
            VxMutexLocker lock(*picture->m_mutex);
            ASSERT_EQ(picture->IsInMemory(), k == 0);
        }
        const std::vector<unsigned char> before = Bytes(*Texture(layer, 1));
        layer->DoInpainting(2);
        held.reset();
        filled[k] = Snapshot(layer);
        EXPECT_NE(filled[k].textures[1], before);
        // The filled sub-layer's texture, made from the shared one's stored pixels away from
        // the fill, holds what a texture built from the filled picture holds; so it does once
        // the fill is undone and redone.
        EXPECT_TRUE(DrawnAsBuilt(*layer->GetDepthObject(1)));
        m_doc->Undo();
        m_doc->Redo();
        EXPECT_EQ(Snapshot(layer), filled[k]);
        EXPECT_TRUE(DrawnAsBuilt(*layer->GetDepthObject(1)));
    }
    EXPECT_EQ(filled[1], filled[0]);
}

TEST_F(TasksTest, NothingToFillRecordsNothing)
{
    struct Case
    {
        const char* name;
        int mode;
        int selected; // -1: none
    };
    for (const Case c :
         {Case{"edges, empty selection", 0, -1}, Case{"holes, empty selection", 1, -1},
          Case{"holes of the front sub-layer", 1, 0}}) {
        SCOPED_TRACE(c.name);
        GraphicalObject2DTo3D* layer = TwoSubLayers();
        if (c.selected >= 0)
            Select(layer, c.selected);
        const State before = Snapshot(layer);
        const int actions = m_doc->GetActionStack().GetNumberOfActions();
        std::vector<int> filled;
        DepthTaskHooks::ms_beforeFill = [&](int i) { filled.push_back(i); };
        layer->DoInpainting(c.mode);
        EXPECT_TRUE(filled.empty());
        EXPECT_EQ(m_doc->GetActionStack().GetNumberOfActions(), actions);
        EXPECT_EQ(Snapshot(layer), before);
        DepthTaskHooks::ms_beforeFill = nullptr;
    }
    EXPECT_TRUE(m_alerts.empty());
}

TEST_F(TasksTest, CancelOrFillErrorLeavesLayerAndUndoStackAlone)
{
    struct Case
    {
        const char* name;
        int32_t error; // 0: cancel through the progress tree
    };
    for (const Case c : {Case{"cancel", 0}, Case{"cancel thrown", USER_CANCELED_ERR},
                         Case{"out of memory", OUT_OF_MEM_ERR}}) {
        SCOPED_TRACE(c.name);
        GraphicalObject2DTo3D* layer = TwoSubLayers();
        const State before = Snapshot(layer);
        const int actions = m_doc->GetActionStack().GetNumberOfActions();
        DepthTaskHooks::ms_beforeFill = [&](int) {
            if (c.error == 0)
                ProgressUpdater::CancelAll();
            else
                throw ErrorException(L"test", c.error);
        };
        if (c.error == OUT_OF_MEM_ERR) {
            try {
                layer->DoInpainting(2);
                ADD_FAILURE() << "no error reached the caller";
            } catch (const VxException& e) {
                EXPECT_EQ(e.GetMessageId(), OUT_OF_MEM_ERR);
            }
        } else {
            layer->DoInpainting(2);
        }
        EXPECT_EQ(Snapshot(layer), before);
        EXPECT_EQ(m_doc->GetActionStack().GetNumberOfActions(), actions);
        EXPECT_EQ(m_doc->GetActionStack().GetOpenMarkCount(), 0);
        EXPECT_FALSE(layer->GetDepthObject(1)->OwnsTexture() &&
                     !layer->GetDepthObject(0)->OwnsTexture());
        DepthTaskHooks::ms_beforeFill = nullptr;
    }
    ExpectMainThreadOnly();
}

TEST_F(TasksTest, TextureOfAnotherModelIsRefused)
{
    GraphicalObject2DTo3D* layer = TwoSubLayers();
    const std::unique_ptr<VxImage> rgba = MakeImage(kW, kH, ImageModel::ms_RGBA, [](int, int) {
        return std::vector<unsigned char>{1, 2, 3, 255};
    });
    layer->GetDepthObject(1)->SetTexture(*rgba);
    const State before = Snapshot(layer);
    const int actions = m_doc->GetActionStack().GetNumberOfActions();
    try {
        layer->DoInpainting(3);
        ADD_FAILURE() << "no error reached the caller";
    } catch (const VxException& e) {
        EXPECT_EQ(e.GetMessageId(), PICTURE_FORMAT_UNSUPPORTED_ERR);
    }
    EXPECT_EQ(Snapshot(layer), before);
    EXPECT_EQ(m_doc->GetActionStack().GetNumberOfActions(), actions);
}

TEST_F(TasksTest, IncompleteFillIsReportedAfterTheStepIsRecorded)
{
    GraphicalObject2DTo3D* layer = TwoSubLayers();
    // The front sub-layer covers the whole picture: nothing of the background shows, so the
    // fill has no block to copy from.
    SetAlphaRect(layer, 0, VxRect<long>(0, 0, kW, kH), 255);
    Select(layer, 1);
    layer->DoInpainting(1);
    ASSERT_EQ(m_alerts.size(), 1u);
    ASSERT_EQ(m_alertsUI->m_undoable.size(), 1u);
    EXPECT_TRUE(m_alertsUI->m_undoable[0]);
    EXPECT_EQ(m_doc->GetUndoActionString(), L"Undo Image Completion");
}

TEST_F(TasksTest, EdgeBandIsBuiltForTheSubLayerAsked)
{
    GraphicalObject2DTo3D* layer = TwoSubLayers();
    // Sub-layer 1 only on a strip at the left, so the two bands differ.
    SetAlphaRect(layer, 1, VxRect<long>(8, 0, kW, kH), 0);
    Select(layer, 0);
    Select(layer, 1);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::shared_ptr<VxImage> band = layer->GetHoleEdges(i);
        const boost::shared_ptr<const VxImage> alpha = Alpha(layer, i);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (*alpha->GetPixel(x, y) >= 2) {
                    EXPECT_EQ(*band->GetPixel(x, y), 255) << x << "," << y;
                }
    }
}

} // namespace
