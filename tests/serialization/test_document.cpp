/*
 * Checks that stored objects survive the trip to an XML file and back, plain or enciphered, and
 * that failures surface as messages with the file or element named. Note owns its file and uses
 * its own Save and Load; Table has none, so DocumentXMLSerializable carries it. Both hand their
 * fields to the stream in one Serialize that serves reading and writing. The tests write with
 * SaveNote or craft the bytes by hand, then load into a second object, so the values checked come
 * from the file.
 */
#include "foundation/FilesTestSupport.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxFile.h"
#include "foundation/VxMessageIds.h"
#include "serialization/SelfSerializable.h"
#include "serialization/SerTestSupport.h"
#include "serialization/VxCipherSettings.h"
#include "serialization/VxCryptor.h"
#include "serialization/VxEncrFraming.h"
#include "serialization/VxFileInputSource.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>

#include <set>

namespace {

using VxSerialization::SerializationStream;
using VxSerialization::SerializeErr;
using vxtest::ExpectError;

// A stored object of its own file; it can be told to fail while it is read or written.
class Note : public SelfXMLSerializable
{
public:
    using SelfXMLSerializable::SelfXMLSerializable;

    // The same calls run in both directions, so the field names written are the ones looked for on
    // load. Both fields go through the stream before the failure is raised, so a failing save has
    // already handed its data over when it throws.
    int Serialize(SerializationStream& stream, int, void*) override
    {
        stream.Serialize(m_text, "text");
        stream.Serialize(m_count, "count");
        // Zero means no failure. Otherwise m_failOnRead picks the direction: with its default of
        // true a load throws and a save passes, and with false it is the other way round.
        if (m_failWith != 0 && stream.IsReading() == m_failOnRead)
            throw SerializeErr(static_cast<VxSerialization::SerStatus>(m_failWith));
        return 0;
    }
    tstring GetTypeName() override { return L"note"; }
    int GetDocumentVersion() override { return 3; }

    tstring m_text;
    int m_count = 0;
    int m_failWith = 0;
    bool m_failOnRead = true;
};

// A plain stored value without a file of its own.
class Table : public VxSerialization::Serializable
{
public:
    int Serialize(SerializationStream& stream, int, void*) override
    {
        stream.Serialize(m_width, "width");
        return 0;
    }
    int m_width = 0;
};

class Document : public vxtest::FilesTest
{
protected:
    static void SetUpTestSuite()
    {
        sertest::StartUp();
        auto& factory = VxSerialization::ObjectFactory::GetGlobalObjectFactory();
        factory.RegisterClass<Note>("DocumentTestNote", 1, 1);
        factory.RegisterClass<Table>("DocumentTestTable", 1, 1);
    }

    // The two cryptors differ in key and in cipher class, so a file written with m_cryptor is not
    // readable with m_other.
    Document()
        : m_cryptor(VxCipherSettings::kDocumentKey, VxCipherSettings::kKeyLength),
          m_other(VxCipherSettings::kOlderDocumentKey, VxCipherSettings::kKeyLength)
    {}

    void SaveNote(const std::string& name, const tstring& text, VxCryptor* cryptor)
    {
        Note note(L(name), L"NoteDoc", "note", nullptr, nullptr, cryptor);
        note.m_text = text;
        note.m_count = 42;
        note.Save();
    }

    // The names in the test folder.
    std::set<std::string> Entries() const
    {
        std::set<std::string> names;
        // A folder that cannot be opened yields an empty set, the same as an empty folder.
        // Subfolders are listed by name and not entered.
        if (DIR* dir = opendir(m_root.c_str())) {
            while (dirent* entry = readdir(dir))
                names.insert(entry->d_name);
            closedir(dir);
        }
        names.erase(".");
        names.erase("..");
        names.erase("home");
        return names;
    }

    VxBlowFishCryptor3 m_cryptor;
    VxBlowFishCryptor m_other;
};

TEST_F(Document, PlainAndEncipheredFilesRoundTrip)
{
    // In UTF-8 each of these characters takes two bytes, so the text is about 60000 bytes and
    // spreads over several 10240-byte cipher blocks.
    const tstring longText(30000, L'\u00e9');
    for (VxCryptor* cryptor :
         {static_cast<VxCryptor*>(nullptr), static_cast<VxCryptor*>(&m_cryptor),
          static_cast<VxCryptor*>(&m_other)}) {
        SCOPED_TRACE(cryptor ? cryptor->GetID() : -100);
        SaveNote("note", longText, cryptor);
        const std::string bytes = ReadText(P("note"));
        if (cryptor) {
            EXPECT_EQ(bytes[0], '\0');
            EXPECT_EQ(bytes.find("text"), std::string::npos);
            // Without the mode byte and the full 10240-byte blocks, what is left must be a
            // multiple of 8, the unit the text is padded to. A file of 10249 bytes gives 10248,
            // then 8, then 0.
            EXPECT_EQ((bytes.size() - 1) % 10240 % 8, 0u);
        } else {
            EXPECT_EQ(bytes.rfind("<?xml ", 0), 0u);
            EXPECT_NE(bytes.find("<NoteDoc ver=\"3\""), std::string::npos);
        }

        Note back(L("note"), L"NoteDoc", "note", nullptr, nullptr, cryptor);
        // An enciphered document can end in up to seven padding spaces, which XML allows after the
        // root element, so the parser accepts them.
        back.Load();
        EXPECT_EQ(back.m_text, longText);
        EXPECT_EQ(back.m_count, 42);
    }
    // Only the document is left in the folder: no staging files.
    EXPECT_EQ(Entries(), std::set<std::string>{"note"});
}

TEST_F(Document, AShorterSaveLeavesExactlyTheNewDocument)
{
    SaveNote("note", tstring(5000, L'x'), nullptr);
    const size_t longSize = ReadText(P("note")).size();
    SaveNote("note", L"short", nullptr);
    const std::string bytes = ReadText(P("note"));
    EXPECT_LT(bytes.size(), longSize);
    EXPECT_EQ(bytes.find("xxxx"), std::string::npos);
    Note back(L("note"), L"NoteDoc", "note", nullptr, nullptr, nullptr);
    back.Load();
    EXPECT_EQ(back.m_text, L"short");
}

// What the file holds decides whether it is deciphered, not the cryptor passed in, so a plain
// document loads through an object that has one.
TEST_F(Document, PlainFileIsReadAsPlainEvenWithACryptor)
{
    SaveNote("note", L"plain", nullptr);
    Note back(L("note"), L"NoteDoc", "note", nullptr, nullptr, &m_cryptor);
    back.Load();
    EXPECT_EQ(back.m_text, L"plain");
}

TEST_F(Document, DocumentsAsOtherProgramsWriteThemLoad)
{
    // Characters beyond ASCII show that the encoding was understood, not just skipped.
    const tstring text = L"\u00e9t\u00e9 \u6587";
    SaveNote("note", text, nullptr);
    const std::string ours = ReadText(P("note"));
    const size_t rootAt = ours.find("<NoteDoc");
    ASSERT_NE(rootAt, std::string::npos);
    const std::string root = ours.substr(rootAt);

    // Turns UTF-8 text into UTF-16 bytes in the chosen order. '<' is 003C, so it becomes 00 3C
    // big-endian and 3C 00 little-endian; U+6587 becomes 65 87 or 87 65. No byte-order mark is
    // added, which is left to each case.
    const auto utf16 = [](const std::string& utf8, bool bigEndian) {
        std::string out;
        for (char16_t unit :
             VxCharConverter::TStringToUTF16String(VxCharConverter::StringToTString(utf8))) {
            const char high = char(unit >> 8), low = char(unit & 0xFF);
            out += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        return out;
    };
    // The declaration names UTF-16 without a byte order, so in the cases with no mark the order
    // has to be found from the bytes themselves.
    const std::string declaration16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"comment before the root", "<?xml version=\"1.0\"?>\n<!-- made elsewhere -->\n" + root},
        {"processing instruction before the root",
         "<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"a.css\"?>\n" + root},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + ours},
        {"UTF-16 little-endian with a mark", "\xFF\xFE" + utf16(declaration16 + root, false)},
        {"UTF-16 big-endian with a mark", "\xFE\xFF" + utf16(declaration16 + root, true)},
        {"UTF-16 little-endian, declaration only", utf16(declaration16 + root, false)},
        {"UTF-16 big-endian, declaration only", utf16(declaration16 + root, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The big-endian case without a mark starts with a zero byte, just like the mode byte of
        // an enciphered file. With m_cryptor the reader therefore has to look further than the
        // first byte to tell them apart.
        WriteText(P("note"), c.bytes);
        // With and without a cryptor: a plain file is plain whatever its first byte is.
        for (VxCryptor* cryptor :
             {static_cast<VxCryptor*>(nullptr), static_cast<VxCryptor*>(&m_cryptor)}) {
            Note back(L("note"), L"NoteDoc", "note", nullptr, nullptr, cryptor);
            back.Load();
            EXPECT_EQ(back.m_text, text);
            EXPECT_EQ(back.m_count, 42);
        }
    }
}

TEST_F(Document, NameThatIsNotUtf8SavesAndLoads)
{
    // "note" + the Latin-1 byte E9, as another program would have named it.
    const FileLocation location(L(""), L"note\xDCE9");
    // The byte that is not valid UTF-8 is carried in the wide name as DC00 plus the byte, so E9
    // becomes DCE9 and can be turned back exactly.
    Note note(location, L"NoteDoc", "note", nullptr, nullptr, &m_cryptor);
    note.m_text = L"kept";
    note.m_count = 5;
    note.Save();
    EXPECT_TRUE(Entries().count("note\xE9"));

    Note back(location, L"NoteDoc", "note", nullptr, nullptr, &m_cryptor);
    back.Load();
    EXPECT_EQ(back.m_text, L"kept");
    EXPECT_EQ(back.m_count, 5);

    // A stream over the file names the file itself, for what is stored beside it.
    VxEncrInputSource source(new VxFileInputSource(location), &m_cryptor);
    // Reading goes from the file source through the deciphering source to the stream, and the
    // file's location has to survive both wrappers.
    XmlSerStream in(SerializationStream::SER_READ, &source);
    ASSERT_NE(in.GetSerializationTarget(), nullptr);
    EXPECT_EQ(in.GetSerializationTarget()->GetLocation().GetPosixPath(), P("note\xE9"));
}

TEST_F(Document, UnreadableFilesFailWithTheFileNamed)
{
    const tstring path = L("note").GetFullName();
    auto load = [&](VxCryptor* cryptor) {
        Note back(L("note"), L"NoteDoc", "note", nullptr, nullptr, cryptor);
        back.Load();
    };

    // Another key, another cipher, no cipher at all.
    SaveNote("note", tstring(20000, L'k'), &m_cryptor);
    // ExpectError returns the value of the parameter named last, here FILE, so the comparison
    // checks the path as well as the message.
    EXPECT_EQ(ExpectError([&] { load(&m_other); }, LOAD_NOT_ELEMENT_FILE, L"FILE"), path);
    EXPECT_EQ(ExpectError([&] { load(nullptr); }, LOAD_NOT_ELEMENT_FILE, L"FILE"), path);

    // Cut short, empty.
    const std::string whole = ReadText(P("note"));
    WriteText(P("note"), whole.substr(0, whole.size() / 2));
    EXPECT_EQ(ExpectError([&] { load(&m_cryptor); }, LOAD_NOT_ELEMENT_FILE, L"FILE"), path);
    WriteText(P("note"), "");
    EXPECT_EQ(ExpectError([&] { load(&m_cryptor); }, LOAD_NOT_ELEMENT_FILE, L"FILE"), path);

    // A device or a folder, refused before the parser opens it (a pipe is the foundation
    // tests' business: here it would hang the test if the refusal ever went).
    ASSERT_EQ(mkdir(P("folder").c_str(), 0700), 0);
    // /dev/zero delivers bytes without end, so reading it through would not return. Both are
    // refused with another message than a missing file gets.
    for (const FileLocation& location : {FileLocation(L"/dev/zero"), L("folder")}) {
        EXPECT_EQ(ExpectError(
                      [&] { Note(location, L"NoteDoc", "note", nullptr, nullptr, nullptr).Load(); },
                      CANT_OPEN_FILE_ERR, L"FILE"),
                  location.GetFullName());
    }

    // Missing.
    EXPECT_EQ(ExpectError(
                  [&] { Note(L("absent"), L"NoteDoc", "note", nullptr, nullptr, nullptr).Load(); },
                  CANT_FIND_FILE_ERR, L"FILE"),
              L("absent").GetFullName());
}

TEST_F(Document, FrameworkStatusesBecomeMessages)
{
    SaveNote("note", L"text", nullptr);
    const tstring path = L("note").GetFullName();

    // Another root name, another object name.
    Note wrongRoot(L("note"), L"OtherDoc", "note", nullptr, nullptr, nullptr);
    EXPECT_EQ(ExpectError([&] { wrongRoot.Load(); }, LOAD_NOT_ELEMENT_FILE, L"ELEMENT"), L"note");
    Note wrongObject(L("note"), L"NoteDoc", "other", nullptr, nullptr, nullptr);
    EXPECT_EQ(ExpectError([&] { wrongObject.Load(); }, LOAD_VERSION_ERR, L"FILE"), path);

    // A required field missing from the file.
    std::string bytes = ReadText(P("note"));
    const size_t at = bytes.find("<count>");
    // The 8 is the length of the closing tag. With a value of 42 that tag starts 9 characters
    // after the element does, so 17 are erased: the element and nothing else.
    bytes.erase(at, bytes.find("</count>") + 8 - at);
    WriteText(P("note"), bytes);
    Note noCount(L("note"), L"NoteDoc", "note", nullptr, nullptr, nullptr);
    ExpectError([&] { noCount.Load(); }, LOAD_VERSION_ERR, L"FILE");

    // An empty ext marks the statuses whose message carries the element name in ELEMENT; a filled
    // one is the status number, passed on in EXT. Status 4, for example, gives LOAD_ELEMENT_ERR
    // with "4".
    const struct
    {
        int status;
        int msgId;
        const wchar_t* ext;
    } cases[] = {
        {1, LOAD_ELEMENT_ERR, L"1"},     {2, LOAD_NOT_ELEMENT_FILE, L""},
        {3, LOAD_NOT_ELEMENT_FILE, L""}, {4, LOAD_ELEMENT_ERR, L"4"},
        {5, LOAD_VERSION_ERR, L""},      {6, LOAD_ELEMENT_ERR, L"6"},
        {7, LOAD_VERSION_ERR, L""},      {8, LOAD_VERSION_ERR, L""},
    };
    // The file still lacks its count, and that would fail the load before Note raises the status
    // under test, so a whole note is written first.
    SaveNote("note", L"text", nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Note failing(L("note"), L"NoteDoc", "note", nullptr, nullptr, nullptr);
        failing.m_failWith = c.status;
        if (*c.ext) {
            EXPECT_EQ(ExpectError([&] { failing.Load(); }, c.msgId, L"EXT"), c.ext);
        } else {
            EXPECT_EQ(ExpectError([&] { failing.Load(); }, c.msgId, L"ELEMENT"), L"note");
        }
    }
}

TEST_F(Document, DocumentPastTheSizeLimitSaysSoWithItsSizeAndTheLimit)
{
    // A well-formed note whose text alone passes the limit by a few megabytes.
    const std::string head = "<?xml version=\"1.0\"?>\n<NoteDoc ver=\"3\"><note><text>";
    // 67 MB is 70254592 bytes, against a limit of 64 MB or 67108864 bytes. The markup adds far
    // less than a tenth of a megabyte, so the message still shows 67.0.
    std::string bytes = head + std::string(size_t(67) << 20, 'x');
    bytes += "</text><count>1</count></note></NoteDoc>\n";
    WriteText(P("big"), bytes);
    Note big(L("big"), L"NoteDoc", "note", nullptr, nullptr, nullptr);
    try {
        big.Load();
        FAIL() << "a document past the limit was read";
    } catch (const ErrorException& e) {
        EXPECT_EQ(e.GetMessageId(), DOCUMENT_TOO_LARGE_ERR);
        bool allFound = false;
        const tstring text = e.GetParams().Parse(loadLocalizedString(e.GetMessageId()), &allFound);
        EXPECT_TRUE(allFound) << text;
        EXPECT_NE(text.find(L("big").GetFullName()), tstring::npos) << text;
        EXPECT_NE(text.find(L"67.0 MB"), tstring::npos) << text;
        EXPECT_NE(text.find(L"64 MB"), tstring::npos) << text;
        EXPECT_EQ(text.find(L'#'), tstring::npos) << text;
    }
}

TEST_F(Document, FailedSavesLeaveThePreviousFileByteIdentical)
{
    SaveNote("note", L"first version", &m_cryptor);
    const std::string before = ReadText(P("note"));
    const tstring path = L("note").GetFullName();

    // The framework refuses the object.
    Note refused(L("note"), L"NoteDoc", "note", nullptr, nullptr, &m_cryptor);
    refused.m_failWith = VxSerialization::SER_BAD_STORAGE;
    refused.m_failOnRead = false;
    EXPECT_EQ(ExpectError([&] { refused.Save(); }, SAVE_ELEMENT_ERR, L"FILE"), path);
    EXPECT_EQ(ReadText(P("note")), before);

    // The disk takes only the first bytes of the new file.
    struct sigaction ignore
    {
    }, saved{};
    // Passing the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write fails with an error instead, and that is what Save has to report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved);
    rlimit oldLimit{};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    // Just the soft limit is lowered. The hard limit stays as it was, so an ordinary user can
    // raise the soft one again afterwards.
    rlimit small = oldLimit;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Kept outside the block and compared after the reset, because the limit holds for whatever
    // file the process writes, a redirected test log included.
    tstring reported;
    {
        Note big(L("note"), L"NoteDoc", "note", nullptr, nullptr, &m_cryptor);
        big.m_text = tstring(50000, L'b');
        reported = ExpectError([&] { big.Save(); }, CANT_CREATE_FILE_ERR, L"FILE");
    }
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    sigaction(SIGXFSZ, &saved, nullptr);
    EXPECT_EQ(reported, path);
    EXPECT_EQ(ReadText(P("note")), before);

    // A folder that cannot take a new file.
    MakeDir(P("locked"));
    SaveNote("locked/note", L"inside", nullptr);
    const std::string lockedBefore = ReadText(P("locked/note"));
    // Mode 0500 takes away the right to create entries in the folder, not the right to write to a
    // file already in it. The expected error therefore shows that a save needs a new file there.
    ASSERT_EQ(chmod(P("locked").c_str(), 0500), 0);
    if (access(P("locked").c_str(), W_OK) != 0) { // root writes anyway
        ExpectError([&] { SaveNote("locked/note", L"changed", nullptr); }, CANT_CREATE_FILE_ERR,
                    L"FILE");
        EXPECT_EQ(ReadText(P("locked/note")), lockedBefore);
    }
    // Deleting the file inside needs write permission on the folder, so it is given back for the
    // cleanup.
    chmod(P("locked").c_str(), 0700);

    // Nothing was left behind, and the old document still loads.
    EXPECT_EQ(Entries(), (std::set<std::string>{"locked", "note"}));
    Note back(L("note"), L"NoteDoc", "note", nullptr, nullptr, &m_cryptor);
    back.Load();
    EXPECT_EQ(back.m_text, L"first version");
}

TEST_F(Document, ObjectsWithoutAFileAndTheBaseForm)
{
    // Without a location there is nothing to open or create, so both calls end in LOGICAL_ERROR
    // and the folder stays empty.
    Note unbound;
    ExpectError([&] { unbound.Save(); }, LOGICAL_ERROR, L"FILE");
    ExpectError([&] { unbound.Load(); }, LOGICAL_ERROR, L"FILE");
    EXPECT_EQ(Entries(), std::set<std::string>{});

    VxSerialization::SelfSerializable base(L("plain"), L"Doc", "o", nullptr, nullptr, nullptr);
    WriteText(P("plain"), "not xml");
    base.Load(); // the base form only checks that the file is there
    base.Save();
    EXPECT_EQ(ReadText(P("plain")), "not xml");
    EXPECT_EQ(base.GetTypeName(), L"object");
    EXPECT_EQ(base.GetDocumentVersion(), 0);
    VxSerialization::SelfSerializable missing(L("gone"), L"Doc", "o", nullptr, nullptr, nullptr);
    EXPECT_EQ(ExpectError([&] { missing.Load(); }, CANT_FIND_FILE_ERR, L"FILE"),
              L("gone").GetFullName());
}

TEST_F(Document, DocumentsOfObjectsWithoutTheirOwnFile)
{
    FileLocation location = L("lenses");
    DocumentXMLSerializable document(location);
    Table table;
    table.m_width = 17;
    VxBlowFishCryptor lensCipher(VxCipherSettings::kLensTableKey, VxCipherSettings::kKeyLength);
    // Table has no document identity of its own, so root name, version and object name are passed
    // with the call. The load below passes 0 as its number and still accepts version 2.
    document.SaveDocument(L"LensDoc", 2, "table", table, nullptr, &lensCipher);
    EXPECT_EQ(ReadText(P("lenses"))[0], '\0');

    Table back;
    document.LoadDocument(L"LensDoc", 0, "table", back, &lensCipher);
    EXPECT_EQ(back.m_width, 17);

    // The required field gone: status 5.
    DocumentXMLSerializable plain(location);
    plain.SaveDocument(L"LensDoc", 2, "table", table, nullptr, nullptr);
    std::string bytes = ReadText(P("lenses"));
    const size_t at = bytes.find("<width>");
    bytes.erase(at, bytes.find("</width>") + 8 - at);
    WriteText(P("lenses"), bytes);
    // The missing field that Note reports as LOAD_VERSION_ERR comes out here as
    // SERIALIZATION_ERROR, with the raw status as a parameter.
    EXPECT_EQ(ExpectError([&] { plain.LoadDocument(L"LensDoc", 0, "table", back, nullptr); },
                          SERIALIZATION_ERROR, L"ErrorStatus"),
              L"5");

    FileLocation absent = L("absent");
    DocumentXMLSerializable missing(absent);
    ExpectError([&] { missing.LoadDocument(L"LensDoc", 0, "table", back, nullptr); },
                CANT_FIND_FILE_ERR, L"FILE");
}

} // namespace
