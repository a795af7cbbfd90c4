/*
 * Checks how a colour profile field is saved in an XML document and read back. The document holds
 * only a file name, while the profile's bytes go into an .icc file in the same folder. Save writes
 * two fields through a FileTarget and Load reads the first back, so tests can change the document
 * or the .icc file between the two calls. The fixture gives each test its own folder, with the
 * document one level down so that a file can exist outside its package.
 */
#include "ColorTestUtil.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxFile.h"
#include "image/ColorProfileConverter.h"
#include "image/VxColorProfileManager.h"
#include "serialization/XmlSerStream.h"

#include <gtest/gtest.h>

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/XMLFormatter.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using ProfilePtr = boost::shared_ptr<VxColorProfile>;
using VxSerialization::ColorProfileConverter;
using VxSerialization::SerializationStream;

// Writes the markup into a file and names that file, as a document's own target does.
class FileTarget : public xercesc::XMLFormatTarget, public VxFileFormatTarget
{
public:
    // Opening the stream truncates an earlier document, but does not create folders, so the
    // package folder must exist already.
    explicit FileTarget(const fs::path& path)
        : m_out(path, std::ios::binary), m_file(VxCharConverter::StringToTString(path.string()))
    {}
    void writeChars(const XMLByte* const bytes, const XMLSize_t count,
                    xercesc::XMLFormatter* const) override
    {
        m_out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    }
    void flush() override { m_out.flush(); }
    // The returned pointer refers to a member, so it is valid only as long as this target lives.
    VxFile* GetTargetFile() override { return &m_file; }

private:
    std::ofstream m_out;
    VxFile m_file;
};

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

ProfilePtr Add(const std::vector<uint8_t>& bytes)
{
    return VxColorProfileManager::GetInstance()->AddProfile(
        VxColorProfile(bytes.data(), static_cast<long>(bytes.size())));
}

class ColorProfileFields : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The static runs the initialisation once per process; later tests check the stored result
        // again.
        static const int s_xml = InitXmlSerialization();
        ASSERT_EQ(s_xml, 0);
        // The process id and test name keep runs in parallel apart. Leftovers under the same name
        // are removed before use.
        m_folder = fs::temp_directory_path() /
                   ("vx-profile-fields-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "package");
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path Document() const { return m_folder / "package" / "doc.xml"; }

    // Either pointer may be null. The document is complete on disk only after EndDocument and
    // Close, so tests read files after this returns.
    void Save(ProfilePtr& a, ProfilePtr& b)
    {
        XmlSerStream stream(SerializationStream::SER_WRITE, new FileTarget(Document()));
        int version = 1;
        stream.BeginDocument(L"Doc", version);
        ColorProfileConverter first(&a);
        stream.Serialize(first, "docProfile", nullptr);
        ColorProfileConverter second(&b);
        stream.Serialize(second, "otherProfile", nullptr);
        stream.EndDocument();
        stream.Close();
    }

    // The field is both input and output: its value on entry is what remains if the profile's file
    // is missing. The second field is never read.
    void Load(ProfilePtr& field)
    {
        const std::u16string path = Document().u16string();
        xercesc::LocalFileInputSource source(reinterpret_cast<const XMLCh*>(path.c_str()));
        XmlSerStream stream(SerializationStream::SER_READ, &source);
        int version = 0;
        stream.BeginDocument(L"Doc", version);
        ColorProfileConverter converter(&field);
        stream.Serialize(converter, "docProfile", nullptr);
    }

    std::vector<fs::path> ProfileFiles() const
    {
        // Directory order is unspecified, so callers index the result only where they expect a
        // single file.
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(m_folder / "package"))
            if (entry.path().extension() == ".icc")
                files.push_back(entry.path());
        return files;
    }

    // The document with its field's name replaced.
    void RenameField(const std::string& from, const std::string& to)
    {
        const std::vector<uint8_t> bytes = ReadAll(Document());
        std::string text(bytes.begin(), bytes.end());
        // Only the first occurrence is replaced. The text searched for is the file name inside
        // docProfile, not the element's own name.
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), to);
        WriteAll(Document(), std::vector<uint8_t>(text.begin(), text.end()));
    }

    fs::path m_folder;
};

TEST_F(ColorProfileFields, SharedProfileWritesOneFileNamedByItsDigest)
{
    const std::vector<uint8_t> bytes = ColorTest::DistinctRGB('f');
    ProfilePtr a = Add(bytes);
    ProfilePtr b = a;
    Save(a, b);
    const auto files = ProfileFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string name =
        VxCharConverter::TStringToString(ColorProfileConverter::FileNameFor(a.get()));
    EXPECT_EQ(files[0].filename().string(), name);
    // The parts are "__cp__", "0x", 32 digest characters and ".icc", 44 in all.
    EXPECT_EQ(name.size(), 6 + 2 + 32 + 4u);
    EXPECT_EQ(name.substr(0, 8), "__cp__0x");
    EXPECT_EQ(ReadAll(files[0]), bytes);

    const std::vector<uint8_t> doc = ReadAll(Document());
    const std::string text(doc.begin(), doc.end());
    EXPECT_NE(text.find("<docProfile>" + name + "</docProfile>"), std::string::npos);
    EXPECT_NE(text.find("<otherProfile>" + name + "</otherProfile>"), std::string::npos);

    ProfilePtr loaded;
    Load(loaded);
    // Reading yields the very object the manager already holds, not a second profile with equal
    // bytes.
    EXPECT_EQ(loaded.get(), a.get());
}

TEST_F(ColorProfileFields, SavingAgainLeavesTheProfileFileAlone)
{
    ProfilePtr a = Add(ColorTest::DistinctRGB('g'));
    ProfilePtr none;
    Save(a, none);
    struct stat before
    {};
    ASSERT_EQ(stat(ProfileFiles().at(0).c_str(), &before), 0);
    Save(a, none);
    struct stat after
    {};
    ASSERT_EQ(stat(ProfileFiles().at(0).c_str(), &after), 0);
    // An equal inode number shows that the second save did not put a new file in place of the
    // first.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(ProfileFiles().size(), 1u);
}

TEST_F(ColorProfileFields, StaleFileUnderTheNameIsReplaced)
{
    const std::vector<uint8_t> bytes = ColorTest::DistinctRGB('h');
    ProfilePtr a = Add(bytes);
    ProfilePtr none;
    const fs::path file =
        m_folder / "package" /
        VxCharConverter::TStringToString(ColorProfileConverter::FileNameFor(a.get()));
    // The name belongs to profile 'h' but the content to 'i', so finding a file under the right
    // name is not enough to skip writing it.
    WriteAll(file, ColorTest::DistinctRGB('i'));
    Save(a, none);
    EXPECT_EQ(ReadAll(file), bytes);
    EXPECT_EQ(ProfileFiles().size(), 1u);
}

TEST_F(ColorProfileFields, ReadingKeepsTheFieldWithoutItsFile)
{
    ProfilePtr a = Add(ColorTest::DistinctRGB('j'));
    ProfilePtr none;
    Save(a, none);
    const ProfilePtr before = Add(ColorTest::DistinctRGB('k'));

    // Profile a is still alive in memory, yet with its file gone the field keeps its old value
    // instead of being resolved by name.
    fs::remove(ProfileFiles().at(0));
    ProfilePtr field = before;
    Load(field);
    EXPECT_EQ(field.get(), before.get());

    // A name that leaves the package is never followed, even to a real profile.
    const std::vector<uint8_t> outside = ColorTest::DistinctRGB('o');
    // This is a valid profile, so following either path below would change the field.
    WriteAll(m_folder / "evil.icc", outside);
    const std::string name =
        VxCharConverter::TStringToString(ColorProfileConverter::FileNameFor(a.get()));
    RenameField(name, "../evil.icc");
    Load(field);
    EXPECT_EQ(field.get(), before.get());
    RenameField("../evil.icc", (m_folder / "evil.icc").string());
    Load(field);
    EXPECT_EQ(field.get(), before.get());
}

TEST_F(ColorProfileFields, FileThatIsNoProfileGivesNoProfile)
{
    ProfilePtr a = Add(ColorTest::DistinctRGB('l'));
    ProfilePtr none;
    Save(a, none);
    // These 300 bytes could hold the 128-byte ICC header but contain no valid one. Unlike a
    // missing file, an unreadable one empties the field.
    WriteAll(ProfileFiles().at(0), std::vector<uint8_t>(300, 7));
    ProfilePtr field = a;
    Load(field);
    EXPECT_FALSE(field);
}

} // namespace
