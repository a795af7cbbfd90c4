#include "PackageTestSupport.h"

#include "image/VxImage.h"
#include "imageio/ImageIOClasses.h"
#include "imageio/VxImageFilePtr.h"

#include <set>

using namespace packagetest;
using VxSerialization::VxImageFilePtr;

namespace {

// An element holding pictures the way layers do, through file-backed pointers.
class PictureStandIn : public StandIn
{
public:
    // One routine serves both directions. The count travels ahead of the pictures, because reading
    // must create the pointers before it can fill them.
    int Serialize(VxSerialization::SerializationStream& stream, int version, void* context) override
    {
        VxSerialization::BaseConverter<Element> base(this);
        stream.Serialize(base, "element", context);
        int count = static_cast<int>(m_pictures.size());
        stream.Serialize(count, "pictures", 0, true);
        if (stream.IsReading()) {
            m_pictures.clear();
            for (int i = 0; i < count && i < 16; ++i)
                m_pictures.push_back(std::make_unique<VxImageFilePtr>());
        }
        for (int i = 0; i < count; ++i)
            stream.Serialize(*m_pictures[i], "picture", nullptr, i);
        (void)version;
        return 0;
    }

    // A day's delay: the picture leaves memory only when a test forces it.
    VxImageFilePtr& Add(const tstring& from, int seed)
    {
        auto image = std::make_unique<VxImage>(VxSize<long>(6, 4), ImageModel::ms_RGB, 0);
        // Pixel (0, 0) starts with the seed itself, which is what FirstByte reads back. The
        // largest offset is 5 + 21 + 2 = 28, so the seeds used here, up to 70, stay within a byte.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                for (int s = 0; s < 3; ++s)
                    image->GetPixel(x, y)[s] = static_cast<unsigned char>(seed + x + 7 * y + s);
        m_pictures.push_back(std::make_unique<VxImageFilePtr>());
        m_pictures.back()->SetImageInfo(image.get(), FileLocation(from), 0, 0,
                                        VxSize<double>(72, 72), 0, 24 * 3600);
        return *m_pictures.back();
    }

    // The pointers are allocated one by one, so a reference returned by Add stays valid when the
    // vector grows.
    std::vector<std::unique_ptr<VxImageFilePtr>> m_pictures;
};

// Gives -1 when there is no image. No byte has that value, so a missing picture cannot pass for
// one with seed 0.
int FirstByte(VxImageFilePtr& picture)
{
    auto image = picture.GetConstRef();
    return image ? image->GetPixel(0, 0)[0] : -1;
}

class PicturePackageTest : public PackageTest
{
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        // A function-local static runs its initializer once per process, so the classes are
        // registered by the first test and not again by later ones.
        static const bool s_done = [] {
            RegisterImageIOClasses();
            VxSerialization::ObjectFactory::GetGlobalObjectFactory().RegisterClass<PictureStandIn>(
                "TestPictureStandIn", 1, 1);
            return true;
        }();
        (void)s_done;
    }
};

} // namespace

TEST_F(PicturePackageTest, EverySaveGivesEachPictureAPlainUniqueNameInsideThePackage)
{
    const fs::path package = m_root / "names.ldoc";
    FileLocation location = Loc(package);
    auto* doc = new PictureStandIn();
    // The first two share the stem photo, so the second must become photo-2.tif. The control
    // character in the fourth is dropped, giving evil.tif, and the fifth loses its leading dot.
    // The third and seventh carry directories that must not steer where the file goes.
    const tstring sources[] = {L"/a/photo.jpg",
                               L"/b/photo.png",
                               L"/c/../../x.psd",
                               L"/d/ev\x01il.tif",
                               L"/e/.hidden.jpg",
                               L"/f/PkgInfo.psd",
                               L"names.ldoc/Contents/y.tif",
                               L""};
    for (int i = 0; i < 8; ++i)
        doc->Add(sources[i], 10 * i);
    ElementLink link(doc, &location);
    ElementManager::GetInstance()->SaveElement(*doc, false);

    const std::vector<std::wstring> expected = {L"photo.tif", L"photo-2.tif", L"x.tif",
                                                L"evil.tif",  L"hidden.tif",  L"PkgInfo.tif",
                                                L"y.tif",     L"file.tif"};
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(package / "Contents"))
        written.insert(entry.path().filename().string());
    // The name held in memory and the file on disk must agree, or the pointer would refer to a
    // file that is not there.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(doc->m_pictures[i]->GetRelativeFileLoc().GetFullName(), expected[i]) << i;
        EXPECT_TRUE(written.count(VxCharConverter::TStringToString(expected[i]))) << i;
    }
    // Nothing landed beside the package.
    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(m_root))
        top.insert(entry.path().filename().string());
    EXPECT_FALSE(top.count("x.tif"));
    EXPECT_FALSE(top.count("y.tif"));

    // The first document is unlinked before the same package is linked again, so the two are not
    // open together.
    link.UnLink();
    ElementLink reopened(Loc(package));
    ASSERT_TRUE(reopened.Link(true));
    auto* read = dynamic_cast<PictureStandIn*>(reopened.GetElement());
    // The loop below indexes eight pictures, so a wrong count has to stop the test. The seeds
    // differ by 10, which also exposes pictures read back in the wrong order.
    ASSERT_EQ(read->m_pictures.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(FirstByte(*read->m_pictures[i]), 10 * i) << i;
}

TEST_F(PicturePackageTest, PictureWithoutScratchCopyTakesThePackagesFileOrFailsTheSave)
{
    const fs::path package = m_root / "lost.ldoc";
    FileLocation location = Loc(package);
    auto* doc = new PictureStandIn();
    VxImageFilePtr& kept = doc->Add(L"/a/kept.jpg", 5);
    ElementLink link(doc, &location);
    ElementManager::GetInstance()->SaveElement(*doc, false);
    const std::string savedBytes = ReadBytes(package / "Contents/kept.tif");
    ASSERT_FALSE(savedBytes.empty());

    // Out of memory and its scratch copy deleted behind its back.
    kept.ForceSave();
    ASSERT_FALSE(kept.IsInMemory());
    // With memory and scratch copy both gone, the file already in the package is the one source
    // left, and the next save must carry its bytes over.
    fs::remove(kept.GetTempFile().GetPosixPath());
    ElementManager::GetInstance()->SaveElement(*doc, false);
    EXPECT_EQ(ReadBytes(package / "Contents/kept.tif"), savedBytes);

    // A picture never saved into the package has no earlier file to fall back on.
    VxImageFilePtr& fresh = doc->Add(L"/b/fresh.jpg", 9);
    fresh.ForceSave();
    fs::remove(fresh.GetTempFile().GetPosixPath());
    // Taken after the scratch file is deleted and before the save that must fail, so a difference
    // can come from that save alone.
    const auto before = Snapshot(package);
    const tstring freshName = fresh.GetRelativeFileLoc().GetFullName();
    // Set by hand so that the check after the failure shows that a failed save does not clear it.
    doc->SetNeedsSave(true);
    try {
        ElementManager::GetInstance()->SaveElement(*doc, false);
        ADD_FAILURE() << "saved without the picture";
    } catch (VxException& e) {
        EXPECT_EQ(e.GetMessageId(), CANT_FIND_FILE_ERR);
    }
    EXPECT_EQ(Snapshot(package), before);
    EXPECT_TRUE(doc->GetNeedsSave());
    // A successful save renames pictures, as photo.jpg becoming photo.tif shows. A failed one must
    // leave the earlier name in place.
    EXPECT_EQ(fresh.GetRelativeFileLoc().GetFullName(), freshName);
}

namespace {

std::string PixelsOf(VxImageFilePtr& picture)
{
    auto image = picture.GetConstRef();
    if (!image)
        return "<no picture>";
    std::string bytes;
    // Rows are copied one at a time at their width in bytes, which leaves out whatever padding may
    // lie between rows in memory.
    for (int32_t y = 0; y < image->GetHeight(); ++y)
        bytes.append(reinterpret_cast<const char*>(image->GetRow(y)),
                     static_cast<size_t>(image->GetModel().GetWidthInBytes(image->GetWidth())));
    return bytes;
}

} // namespace

// A save and a backup write every picture whatever state it is in, and the package they leave
// opens at once with each picture's pixels as the document held them.
TEST_F(PicturePackageTest, SaveAndBackupStoreEveryPictureBitForBitWhateverItsState)
{
    const fs::path package = m_root / "states.ldoc";
    FileLocation location = Loc(package);
    auto* doc = new PictureStandIn();
    enum State
    {
        InMemory,
        Unloaded,
        ReadBackUnchanged,
        EditedAfterUnload
    };
    // The entries stand in enum order, so a state also serves as the index of its picture:
    // m_pictures[Unloaded] is picture 1.
    const State states[] = {InMemory, Unloaded, ReadBackUnchanged, EditedAfterUnload};
    for (int i = 0; i < 4; ++i)
        doc->Add(L"/p/picture.tif", 20 * i);
    ElementLink link(doc, &location);
    for (int i = 0; i < 4; ++i) {
        VxImageFilePtr& picture = *doc->m_pictures[i];
        if (states[i] != InMemory)
            picture.ForceSave();
        if (states[i] == ReadBackUnchanged)
            (void)picture.GetConstRef();
        if (states[i] == EditedAfterUnload) {
            // The scratch copy is stale from here on: it must not stand in for the picture.
            auto image = picture.GetRef();
            // Picture 3 has seed 60, so this byte was 60 + 5 + 21 + 2 = 88. The scratch copy still
            // holds 88, and a save that used it would lose the 201.
            image->GetPixel(5, 3)[2] = 201;
        }
    }
    // Collected after the edit and before the first save, so both packages are compared with what
    // the document held at that time.
    std::vector<std::string> expected;
    for (auto& picture : doc->m_pictures)
        expected.push_back(PixelsOf(*picture));
    // Reading the pixels loaded the unloaded picture again: put it back out.
    doc->m_pictures[Unloaded]->ForceSave();
    ASSERT_FALSE(doc->m_pictures[Unloaded]->IsInMemory());

    ElementManager::GetInstance()->SaveElement(*doc, false);
    // The backup must meet an unloaded picture too, whether or not the save above read it in.
    doc->m_pictures[Unloaded]->ForceSave();
    ElementManager::GetInstance()->SaveElement(*doc, true);

    // Copies of the package as it is now, opened beside the open document: one from its
    // saved content, one from its backup.
    const fs::path saved = m_root / "saved.ldoc";
    const fs::path backup = m_root / "backup.ldoc";
    fs::copy(package, saved, fs::copy_options::recursive);
    // Without its Backup directory this copy can be opened from the saved content alone. The other
    // copy keeps both, and the setting below chooses the backup.
    fs::remove_all(saved / "Contents" / "Backup");
    fs::copy(package, backup, fs::copy_options::recursive);
    for (const fs::path& copy : {saved, backup}) {
        SCOPED_TRACE(copy.filename().string());
        // Must be set before Link, which reads the document. It is switched off again right after,
        // before the pixels are fetched.
        ElementManager::GetInstance()->SetBackupXmlParams(copy == backup);
        ElementLink reopened(Loc(copy));
        ASSERT_TRUE(reopened.Link(true));
        ElementManager::GetInstance()->SetBackupXmlParams(false);
        auto* read = dynamic_cast<PictureStandIn*>(reopened.GetElement());
        ASSERT_EQ(read->m_pictures.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(PixelsOf(*read->m_pictures[i]), expected[i]) << "picture " << i;
    }
}
