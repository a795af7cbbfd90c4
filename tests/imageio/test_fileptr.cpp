#include "TiffTestSupport.h"
#include "image/ImageTestUtil.h"

#include "foundation/VxFile.h"
#include "image/ImageClasses.h"
#include "imageio/ImageIOClasses.h"
#include "imageio/VxImageFilePtr.h"
#include "serialization/XmlSerStream.h"
#include "serialization/FileLocationSerialization.h"

#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

using namespace vxtest;
using namespace VxSerialization;

namespace {

// A file target that names its file, so that pointers put their images beside it.
class DocTarget : public xercesc::LocalFileFormatTarget, public VxFileFormatTarget
{
public:
    explicit DocTarget(const std::string& path)
        : xercesc::LocalFileFormatTarget(path.c_str()),
          m_file(VxCharConverter::StringToTString(path))
    {}
    VxFile* GetTargetFile() override { return &m_file; }

private:
    VxFile m_file;
};

class FilePtrTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        static bool started = [] {
            InitXmlSerialization();
            RegisterSerializationClasses();
            RegisterImageClasses();
            RegisterImageIOClasses();
            return true;
        }();
        (void)started;
    }

    static std::unique_ptr<VxImage> Pattern(long w, long h, int border = 0)
    {
        auto image = std::make_unique<VxImage>(VxSize<long>(w, h), ImageModel::ms_RGB, border);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int s = 0; s < 3; ++s)
                    image->GetPixel(x, y)[s] = static_cast<unsigned char>(x * 3 + y * 5 + s + 1);
        return image;
    }

    // Writes one pointer as the document "Contents/ElementData.xml", with an optional
    // rectangle to store.
    void WriteDoc(VxImageFilePtr& ptr, VxRect<long>* rect, int version = 5)
    {
        MakeDirs("pkg/Contents");
        XmlSerStream out(SerializationStream::SER_WRITE,
                         new DocTarget(P("pkg/Contents/ElementData.xml")));
        int v = 1;
        out.BeginDocument(L"R", v);
        ptr.Serialize(out, version, rect);
        out.EndDocument();
        out.Close();
    }
    void ReadDoc(VxImageFilePtr& ptr, int version = 5)
    {
        const tstring path = VxCharConverter::StringToTString(P("pkg/Contents/ElementData.xml"));
        xercesc::LocalFileInputSource source(VxCharConverter::TStringToUTF16String(path).c_str());
        XmlSerStream in(SerializationStream::SER_READ, &source);
        int v = 0;
        in.BeginDocument(L"R", v);
        ptr.Serialize(in, version, nullptr);
    }
    void MakeDirs(const std::string& relative) { std::filesystem::create_directories(P(relative)); }

    // The background thread looks at its requests once a second; a loaded machine may take
    // far longer to run it, so the limit only stops a hang.
    static bool WaitUntil(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 1200; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return condition();
    }
    static bool InMemory(VxImageFilePtr& p)
    {
        VxMutexLocker lock(*p.m_mutex);
        return p.IsInMemory();
    }
};

} // namespace

TEST_F(FilePtrTest, ReferencesUnloadAndReload)
{
    VxImageFilePtr ptr;
    EXPECT_FALSE(ptr.GetRef());
    EXPECT_FALSE(ptr.GetConstRef());
    EXPECT_FALSE(ptr.GetCopy());
    ptr.ForceSave();

    auto image = Pattern(30, 20);
    ptr.SetImageInfo(image.get(), L("pic.psd"), 0, 0, VxSize<double>(72, 72), 4, 0);
    EXPECT_EQ(ptr.GetRelativeFileLoc().GetName(true), L"pic.tif");
    // The copy is the pointer's, with the pointer's border.
    image->GetPixel(0, 0)[0] = 99;
    {
        auto a = ptr.GetConstRef();
        auto b = ptr.GetConstRef();
        EXPECT_EQ(a->GetBorder(), 4);
        EXPECT_EQ(a->GetPixel(0, 0)[0], 1);
        a.reset();
        // One reference is still out: nothing may be unloaded.
        ptr.ForceSave();
        EXPECT_TRUE(InMemory(ptr));
    }
    // Released with a delay of 0: written to the temporary file and dropped on the next pass.
    ASSERT_TRUE(WaitUntil([&] { return !InMemory(ptr); }));
    EXPECT_TRUE(ptr.GetTempFile().IsExisting());
    auto back = ptr.GetConstRef();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetSize(), VxSize<long>(30, 20));
    EXPECT_EQ(back->GetBorder(), 4);
    EXPECT_EQ(back->GetPixel(29, 19)[2], 29 * 3 + 19 * 5 + 2 + 1);
    back.reset();

    // A change made through a write reference reaches the file; a forced save unloads at
    // once (or finds the request thread already did).
    {
        auto w = ptr.GetRef();
        w->GetPixel(1, 1)[1] = 200;
    }
    ptr.ForceSave();
    EXPECT_FALSE(InMemory(ptr));
    EXPECT_EQ(ptr.GetCopy()->GetPixel(1, 1)[1], 200);

    // A negative delay keeps the object in memory; ForceSave leaves it.
    ptr.SetImageInfo(image.get(), L("pic.psd"), 0, 0, VxSize<double>(), -1, -1);
    ptr.GetConstRef().reset();
    ptr.ForceSave();
    EXPECT_TRUE(InMemory(ptr));
    EXPECT_EQ(ptr.GetConstRef()->GetPixel(0, 0)[0], 99);

    // A null image empties the pointer and deletes its temporary file.
    ptr.SetImageInfo(nullptr, L("pic.psd"), 0, 0, VxSize<double>(), -1, 0);
    EXPECT_FALSE(ptr.GetRef());
    EXPECT_FALSE(ptr.GetTempFile().IsExisting());
}

TEST_F(FilePtrTest, AnAdoptedImageHeldStaysItselfUntilLetGo)
{
    VxImageFilePtr ptr;
    auto image = Pattern(30, 20, 3);
    const VxImage* pixels = image.get();
    auto held =
        ptr.AdoptAndHoldImage(std::move(image), L("pic.psd"), 0, 0, VxSize<double>(72, 72), 0);
    // Kept, not copied, and not written out while held, however long the request thread has.
    ASSERT_EQ(held.get(), pixels);
    ptr.ForceSave();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(InMemory(ptr));
    EXPECT_FALSE(ptr.GetTempFile().IsExisting());
    EXPECT_EQ(ptr.GetConstRef().get(), pixels);

    // Let go with a delay of 0: written and dropped, and read back as it was, border too.
    held.reset();
    ASSERT_TRUE(WaitUntil([&] { return !InMemory(ptr); }));
    auto back = ptr.GetConstRef();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetBorder(), 3);
    EXPECT_EQ(back->GetPixel(29, 19)[2], 29 * 3 + 19 * 5 + 2 + 1);

    EXPECT_EQ(ThrownId([&] {
                  ptr.AdoptAndHoldImage(Pattern(2, 2, kMaxStoredBorder + 1), L("pic.psd"), 0, 0,
                                        VxSize<double>(72, 72), 0);
              }),
              LOGICAL_ERROR);
}

TEST_F(FilePtrTest, AssignmentSelfAssignmentAndDestroy)
{
    VxImageFilePtr a, b;
    auto image = Pattern(8, 8);
    a.SetImageInfo(image.get(), L("a.tif"), 0, 3, VxSize<double>(300, 300), -1, 0);
    {
        VxMutexLocker lock(*a.m_mutex);
        a.m_compression = kTiffCompressionNone;
    }
    a = a; // must neither deadlock nor change anything
    EXPECT_EQ(a.GetConstRef()->GetPixel(2, 2)[0], image->GetPixel(2, 2)[0]);

    b = a;
    EXPECT_EQ(b.m_imageNumber, 3);
    EXPECT_EQ(b.m_compression, kTiffCompressionNone);
    EXPECT_EQ(b.m_resolution, VxSize<double>(300, 300));
    b.GetRef()->GetPixel(2, 2)[0] = 7;
    EXPECT_NE(a.GetConstRef()->GetPixel(2, 2)[0], 7);
    EXPECT_NE(a.GetTempFile(), b.GetTempFile());

    // Destroying with a reference out: the file goes at once, the reference stays valid.
    auto ref = b.GetConstRef();
    b.ForceSave();
    b.Destroy();
    EXPECT_FALSE(b.GetTempFile().IsExisting());
    EXPECT_EQ(ref->GetPixel(2, 2)[0], 7);
    ref.reset();
}

TEST_F(FilePtrTest, PackageWriteAndReadWithCropRectangle)
{
    VxImageFilePtr ptr;
    auto image = Pattern(400, 300);
    ptr.SetImageInfo(image.get(), FileLocation(L"Layers/mask.tif"), 0, 0, VxSize<double>(), -1, -1);
    VxRect<long> rect(10, 20, 110, 70);
    WriteDoc(ptr, &rect);
    const std::string stored = P("pkg/Contents/Layers/mask.tif");
    const TiffTags tags = ReadTags(stored);
    EXPECT_EQ(tags.width, 100u);
    EXPECT_EQ(tags.height, 50u);
    const std::string xml = ReadText(P("pkg/Contents/ElementData.xml"));
    EXPECT_NE(xml.find("400"), std::string::npos);

    VxImageFilePtr read;
    ReadDoc(read);
    auto img = read.GetConstRef();
    ASSERT_TRUE(img);
    ASSERT_EQ(img->GetSize(), VxSize<long>(400, 300));
    bool inside = true, outsideCleared = true;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const bool in = x >= 10 && x < 110 && y >= 20 && y < 70;
            for (int s = 0; s < 3; ++s) {
                if (in)
                    inside &= img->GetPixel(x, y)[s] == image->GetPixel(x, y)[s];
                else
                    outsideCleared &= img->GetPixel(x, y)[s] == 0;
            }
        }
    EXPECT_TRUE(inside);
    EXPECT_TRUE(outsideCleared);
    img.reset();

    // Whole again: the element has no rectangle fields and reads back at the file's size.
    WriteDoc(ptr, nullptr);
    VxImageFilePtr whole;
    ReadDoc(whole);
    EXPECT_EQ(whole.GetConstRef()->GetSize(), VxSize<long>(400, 300));
}

TEST_F(FilePtrTest, HostileDocumentsAreRefused)
{
    struct Case
    {
        const char* name;
        std::string element;
        int32_t error; // 0: read, and the pointer stays empty
    };
    VxImageFilePtr source;
    auto image = Pattern(10, 10);
    source.SetImageInfo(image.get(), FileLocation(L"ok.tif"), 0, 0, VxSize<double>(), -1, -1);
    WriteDoc(source, nullptr);
    WriteText(P("pkg/secret.tif"), ReadText(P("pkg/Contents/ok.tif")));
    // Variations of a document this program wrote.
    const std::string written = ReadText(P("pkg/Contents/ElementData.xml"));
    const std::string storedName = ">/ok.tif<";
    ASSERT_NE(written.find(storedName), std::string::npos) << written;
    auto element = [&](const std::string& file, const std::string& extra) {
        std::string text = written;
        text.replace(text.find(storedName), storedName.size(), ">" + file + "<");
        text.insert(text.rfind("</R>"), extra);
        return text;
    };
    const Case cases[] = {
        {"parent", element("../secret.tif", ""), LOAD_ELEMENT_ERR},
        {"nested parent", element("a/../../secret.tif", ""), LOAD_ELEMENT_ERR},
        {"huge size",
         element("ok.tif", "<fullSize_w>100000000</fullSize_w><fullSize_h>5</fullSize_h>"
                           "<imgOffset_x>0</imgOffset_x><imgOffset_y>0</imgOffset_y>"),
         LOAD_ELEMENT_ERR},
        {"negative size",
         element("ok.tif", "<fullSize_w>-5</fullSize_w><fullSize_h>5</fullSize_h>"
                           "<imgOffset_x>0</imgOffset_x><imgOffset_y>0</imgOffset_y>"),
         LOAD_ELEMENT_ERR},
        {"missing file", element("gone.tif", ""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(P("pkg/Contents/ElementData.xml"), c.element);
        VxImageFilePtr ptr;
        EXPECT_EQ(ThrownId([&] { ReadDoc(ptr, 4); }), c.error);
        EXPECT_FALSE(ptr.GetConstRef());
    }
    // A link inside the package that leads out of it is refused as well.
    std::filesystem::create_symlink(P("pkg/secret.tif"), P("pkg/Contents/link.tif"));
    WriteText(P("pkg/Contents/ElementData.xml"), element("link.tif", ""));
    VxImageFilePtr linked;
    EXPECT_EQ(ThrownId([&] { ReadDoc(linked, 4); }), LOAD_ELEMENT_ERR);
}

TEST_F(FilePtrTest, FailedUnloadKeepsTheImageInMemory)
{
    VxImageFilePtr ptr;
    auto image = Pattern(16, 16);
    ptr.SetImageInfo(image.get(), FileLocation(L"x.tif"), 0, 0, VxSize<double>(), -1, -1);
    // A compression the library refuses for these samples makes every write fail.
    ptr.m_compression = kTiffCompressionCCITTRLE;
    {
        VxMutexLocker lock(*ptr.m_mutex);
        EXPECT_EQ(ThrownId([&] { ptr.UnloadData(ptr.GetRequestKey()); }), GENERAL_TIFF_ERR);
        EXPECT_TRUE(ptr.IsInMemory());
        EXPECT_TRUE(ptr.IsChanged());
    }
    EXPECT_FALSE(ptr.GetTempFile().IsExisting());
    EXPECT_EQ(ptr.GetConstRef()->GetPixel(3, 3)[0], image->GetPixel(3, 3)[0]);
}

TEST_F(FilePtrTest, ThreadsTakingAndDroppingReferences)
{
    VxImageFilePtr ptr;
    auto image = Pattern(64, 64);
    ptr.SetImageInfo(image.get(), FileLocation(L"s.tif"), 0, 0, VxSize<double>(), -1, 0);
    {
        // The request thread may be writing the image right now.
        VxMutexLocker lock(*ptr.m_mutex);
        ptr.m_compression = kTiffCompressionNone;
    }
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            while (std::chrono::steady_clock::now() < until) {
                if (t % 2) {
                    auto r = ptr.GetConstRef();
                    bad = bad || !r || r->GetPixel(5, 5)[0] != image->GetPixel(5, 5)[0];
                } else {
                    auto w = ptr.GetRef();
                    bad = bad || !w;
                }
                if (t == 0)
                    ptr.ForceSave();
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_FALSE(bad);
    EXPECT_EQ(ptr.GetCopy()->GetPixel(63, 63)[1], image->GetPixel(63, 63)[1]);
}

// Every layer registers its own classes; a later layer must not take a name an earlier one
// stored under, or settings written by one would read back as the other's class.
TEST_F(FilePtrTest, LayersKeepEachOthersStoredNames)
{
    ObjectFactory alone;
    RegisterSerializationClasses(alone);
    RegisterImageClasses(alone);
    const std::vector<std::string> before = alone.GetRegisteredNames();
    std::map<std::string, std::string> madeBefore;
    for (const std::string& name : before) {
        std::unique_ptr<Serializable> object(alone.CreateObject(name.c_str()));
        madeBefore[name] = object ? typeid(*object).name() : "";
    }

    RegisterImageIOClasses(alone);
    for (const std::string& name : before) {
        std::unique_ptr<Serializable> object(alone.CreateObject(name.c_str()));
        EXPECT_EQ(object ? typeid(*object).name() : "", madeBefore[name]) << name;
    }
    std::unique_ptr<Serializable> location(alone.CreateObject("FileLocation"));
    EXPECT_NE(dynamic_cast<SerializableFileLocation*>(location.get()), nullptr);
}
