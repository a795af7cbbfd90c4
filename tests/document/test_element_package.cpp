/*
 * Follows document packages on disk as they are created in a scratch folder, saved, backed up,
 * saved under another name, reopened, recovered after an interrupted swap, or refused. ElementLink
 * objects open and share an element, the single ElementManager saves it, and snapshots of the
 * package folder before and after show what a step changed. Answers to dialogs are queued on m_ui
 * before the call that asks for them. The scope of a link matters: when the last one goes the
 * element is closed, and only then does a new link read the package from disk again.
 */
#include "PackageTestSupport.h"

#include <set>

using namespace packagetest;

namespace {

const std::string kPkgInfo("\x64\x74\x58\x56\x63\x6F\x44\x6C", 8);

} // namespace

TEST_F(PackageTest, NewElementLivesInAScratchPackageUntilItsLastLinkGoes)
{
    // Declared outside the block so the folder can still be looked for after the link is gone.
    fs::path package;
    {
        ElementLink link(NewDocument(L"new"), nullptr);
        Element* doc = link.GetElement();
        package = doc->GetPackage().GetPosixPath();
        EXPECT_EQ(package.parent_path(),
                  fs::path(FileLocation::GetVxUnsavedDocumentsDirectory().GetPosixPath()));
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the name begins with "_tmp".
        EXPECT_EQ(package.filename().string().rfind("_tmp", 0), 0u);
        EXPECT_NE(package.extension(), ".ldoc");
        EXPECT_TRUE(doc->IsInTemporaryLocation());
        EXPECT_TRUE(doc->GetNeedsSave());
        EXPECT_EQ(ReadBytes(package / "Contents/PkgInfo"), kPkgInfo);
        EXPECT_TRUE(fs::is_directory(package / "Contents/.InternalData"));
        // An auto-save does not make it saved.
        ElementManager::GetInstance()->SaveElement(*doc, true);
        EXPECT_TRUE(fs::exists(package / "Contents/Backup/ElementBackup.xml"));
    }
    // The last link went with the block and took the scratch package with it, including the backup
    // just written.
    EXPECT_FALSE(fs::exists(package));
}

TEST_F(PackageTest, NeverSavedPackageOutsideTheScratchFolderIsKept)
{
    const fs::path scratch(FileLocation::GetVxUnsavedDocumentsDirectory().GetPosixPath());
    // Each place meets only one of the two conditions for deletion: the first has the "_tmp"
    // prefix but lies elsewhere, the second lies in the scratch folder without the prefix. Neither
    // alone may cost the user a package.
    for (const fs::path& place : {m_root / "_tmpElsewhere", scratch / "notTmp"}) {
        SCOPED_TRACE(place);
        FileLocation location = Loc(place);
        {
            ElementLink link(NewDocument(L"x"), &location);
        }
        EXPECT_TRUE(fs::exists(place / "Contents/PkgInfo"));
    }
}

TEST_F(PackageTest, SaveAsWritesExactlyThePackageLayout)
{
    ElementLink link(NewDocument(L"hello"), nullptr);
    // Taken before the save-as, because afterwards the element reports the chosen package instead.
    const fs::path scratch(link.GetElement()->GetPackage().GetPosixPath());
    const fs::path chosen = m_root / "mine.ldoc";
    m_ui->m_saveAs.push_back(Loc(chosen));

    ASSERT_TRUE(link.GetElement()->SelectFileAndSave(1001, nullptr));
    Element* doc = link.GetElement();
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_EQ(doc->GetName(), L"mine.ldoc");
    EXPECT_FALSE(doc->IsInTemporaryLocation());
    EXPECT_FALSE(doc->GetNeedsSave());

    auto files = Snapshot(chosen);
    std::set<std::string> names;
    for (const auto& [name, bytes] : files)
        names.insert(name);
    // The whole set is compared, folders included, so an extra leftover fails the test as surely
    // as a missing file.
    EXPECT_EQ(names, (std::set<std::string>{"Contents", "Contents/.InternalData",
                                            "Contents/ElementData.xml", "Contents/PkgInfo"}));
    EXPECT_EQ(files["Contents/PkgInfo"], kPkgInfo);

    // A backup leaves the saved content alone and keeps its own copy.
    SetText(doc, L"changed");
    ElementManager::GetInstance()->SaveElement(*doc, true);
    auto withBackup = Snapshot(chosen);
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(withBackup[name], bytes) << name;
    std::set<std::string> added;
    for (const auto& [name, bytes] : withBackup)
        if (!files.count(name))
            added.insert(name);
    EXPECT_EQ(added,
              (std::set<std::string>{"Contents/Backup", "Contents/Backup/ElementBackup.xml"}));

    // A normal save drops the backup and anything put into "Contents" by hand.
    WriteBytes(chosen / "Contents/stray.txt", "x");
    // The false argument asks for a normal save, which replaces the content of the package; true,
    // as above, writes only the backup.
    ElementManager::GetInstance()->SaveElement(*doc, false);
    auto after = Snapshot(chosen);
    EXPECT_FALSE(after.count("Contents/Backup"));
    EXPECT_FALSE(after.count("Contents/stray.txt"));
    // Together with the two checks above, an equal count means the package is back to its four
    // entries.
    EXPECT_EQ(after.size(), files.size());
    // Without this the new link would share the element still in memory, and the text would prove
    // nothing about the disk.
    link.UnLink();
    ElementLink reopened(Loc(chosen));
    ASSERT_TRUE(reopened.Link(true));
    EXPECT_EQ(Text(reopened), L"changed");
}

TEST_F(PackageTest, LinksShareOneElementUnderAnySpellingOfItsPackage)
{
    const fs::path package = m_root / "shared.ldoc";
    MakeSavedDocument(package, L"stored");
    // The symbolic link sits beside m_root and points to it, which gives the same package a second
    // path that differs as text.
    fs::create_directory_symlink(m_root,
                                 m_root.parent_path() / (m_root.filename().string() + "-ln"));
    const fs::path other =
        m_root.parent_path() / (m_root.filename().string() + "-ln") / "shared.ldoc";

    ElementLink first(Loc(package));
    // Converting a link to bool opens its package if needed and reports a failure as false,
    // whereas Link(true) throws.
    ASSERT_TRUE(static_cast<bool>(first));
    EXPECT_EQ(Text(first), L"stored");
    EXPECT_FALSE(first.GetElement()->GetNeedsSave());
    {
        ElementLink second(Loc(other));
        ElementLink trailing(FileLocation(Loc(package).GetFullName() + L"/"));
        EXPECT_EQ(second.Link(true), first.GetElement());
        EXPECT_EQ(trailing.Link(true), first.GetElement());
        ElementLink copy;
        copy = second;
        // Assigning a link to itself must neither drop nor add a count.
        copy = copy;
        // The four are first, second, trailing and copy; three of them go with the block, which
        // leaves one.
        EXPECT_EQ(first.GetElement()->GetLinkCount(), 4);
    }
    EXPECT_EQ(first.GetElement()->GetLinkCount(), 1);
    // Removes the symbolic link and not the folder it points to. It lies outside m_root, so it is
    // removed here by name.
    fs::remove(m_root.parent_path() / (m_root.filename().string() + "-ln"));
}

TEST_F(PackageTest, SaveAsOntoAPackageAnotherDocumentHoldsIsRefused)
{
    const fs::path held = m_root / "held.ldoc";
    MakeSavedDocument(held, L"held");
    ElementLink holder(Loc(held));
    ASSERT_TRUE(static_cast<bool>(holder));
    const auto before = Snapshot(held);

    ElementLink newcomer(NewDocument(L"newcomer"), nullptr);
    m_ui->m_saveAs.push_back(Loc(held));
    // The second attempt names the same folder with "/." at its end, so comparing paths as plain
    // text would miss that it is held.
    m_ui->m_saveAs.push_back(FileLocation(Loc(held).GetFullName() + L"/."));
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            // Each attempt uses up one queued answer, and the refusal must leave the newcomer in
            // its scratch package and the held one unchanged.
            newcomer.GetElement()->SelectFileAndSave(1001, nullptr);
            ADD_FAILURE() << "save-as over an open package went through";
        } catch (VxException& e) {
            EXPECT_EQ(e.GetMessageId(), CANT_CREATE_FILE_ERR);
        }
    }
    EXPECT_TRUE(newcomer.GetElement()->IsInTemporaryLocation());
    EXPECT_EQ(Snapshot(held), before);
}

TEST_F(PackageTest, BackupQuestionAnswers)
{
    struct Case
    {
        const char* what;
        bool corruptBackup;
        bool openWithoutAsking;
        // Answers queued for the question whether to use the backup. An empty list means that no
        // such question is expected.
        std::vector<YesNoCancelAnswer> yesNoCancel;
        std::vector<bool> okCancel;
        const wchar_t* expectedText; // null: no element
        // Whether the backup folder is still there after the attempt to open. Answering no, or
        // accepting the loss of a corrupt one, removes it, while a cancel keeps it.
        bool backupLeft;
    } cases[] = {
        // A restored backup stays until the next backup or save replaces it.
        {"yes", false, false, {YesNoCancelAnswer::Yes}, {}, L"backup", true},
        {"no", false, false, {YesNoCancelAnswer::No}, {}, L"saved", false},
        {"cancel", false, false, {YesNoCancelAnswer::Cancel}, {}, nullptr, true},
        {"corrupt, OK", true, false, {YesNoCancelAnswer::Yes}, {true}, L"saved", false},
        {"corrupt, cancel", true, false, {YesNoCancelAnswer::Yes}, {false}, nullptr, true},
        {"without asking", false, true, {}, {}, L"backup", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path package = m_root / (std::string(c.what) + ".ldoc");
        {
            FileLocation location = Loc(package);
            ElementLink link(NewDocument(L"saved"), &location);
            ElementManager::GetInstance()->SaveElement(*link.GetElement(), false);
            // Saved and backup content differ, so the text read later tells which of the two files
            // was loaded.
            SetText(link.GetElement(), L"backup");
            ElementManager::GetInstance()->SaveElement(*link.GetElement(), true);
            // The window closes after an auto-save; the backup must outlive that here.
            fs::rename(package / "Contents/Backup", m_root / "kept");
        }
        fs::rename(m_root / "kept", package / "Contents/Backup");
        if (c.corruptBackup)
            WriteBytes(package / "Contents/Backup/ElementBackup.xml", "\x01garbage");
        // Forgets earlier questions, so the number of calls below counts only those asked by this
        // opening.
        m_calls.clear();
        m_ui->m_yesNoCancel.assign(c.yesNoCancel.begin(), c.yesNoCancel.end());
        m_ui->m_okCancel.assign(c.okCancel.begin(), c.okCancel.end());
        ElementManager::GetInstance()->SetBackupXmlParams(c.openWithoutAsking);

        ElementLink link(Loc(package));
        const bool linked = static_cast<bool>(link);
        // The manager is shared, so the setting is put back before the assertion below, which
        // could leave the test early and carry it into later ones.
        ElementManager::GetInstance()->SetBackupXmlParams(false);
        ASSERT_EQ(linked, c.expectedText != nullptr);
        if (linked) {
            EXPECT_EQ(Text(link), c.expectedText);
            // Work restored from a backup lives nowhere else now.
            EXPECT_EQ(link.GetElement()->GetNeedsSave(), std::wstring(c.expectedText) == L"backup");
        }
        EXPECT_EQ(fs::exists(package / "Contents/Backup"), c.backupLeft);
        // No question may be added or skipped: "corrupt, OK" asks two, "yes" asks one and "without
        // asking" asks none.
        EXPECT_EQ(m_calls.size(), c.yesNoCancel.size() + c.okCancel.size());
        if (!c.yesNoCancel.empty()) {
            EXPECT_EQ(m_calls[0].messageId, BACKUP_EXISTS_MESSAGE);
        }
        if (!c.okCancel.empty()) {
            // The corrupt message comes second, since the damage shows only once the user has
            // chosen the backup.
            EXPECT_EQ(m_calls[1].messageId, BACKUP_CORRUPT_MESSAGE);
        }
    }

    // A cancelled corrupt backup reaches a caller that wants errors.
    const fs::path package = m_root / "corrupt, cancel.ldoc";
    // The loop's last cancel left the corrupt backup in this package, so the same questions come
    // up again, this time with Link(true).
    ElementLink link(Loc(package));
    m_ui->m_yesNoCancel = {YesNoCancelAnswer::Yes};
    m_ui->m_okCancel = {false};
    EXPECT_THROW(link.Link(true), VxException);
}

TEST_F(PackageTest, FailedSaveLeavesTheOldPackageByteForByte)
{
    const fs::path package = m_root / "keep.ldoc";
    MakeSavedPackage(package, L"old", {"p0", "p1", "p2"});
    ElementLink link(Loc(package));
    ASSERT_TRUE(static_cast<bool>(link));
    // Taken before the snapshot so that a failed save and a failed backup both have an existing
    // backup they must not harm.
    ElementManager::GetInstance()->SaveElement(*link.GetElement(), true);
    const auto before = Snapshot(package);

    Doc(link)->m_text = L"new";
    Doc(link)->m_parts = {"n0", "n1", "n2"};
    for (bool backup : {false, true}) {
        // Failing at the first, middle and last of the three parts covers a save stopped with
        // nothing, some or nearly everything written.
        for (int failAt : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(failAt) + (backup ? " backup" : " save"));
            // Set again in each round, so the check after the failure shows that this attempt did
            // not clear it.
            link.GetElement()->SetNeedsSave(true);
            StandIn::ms_failAtPart = failAt;
            EXPECT_THROW(ElementManager::GetInstance()->SaveElement(*link.GetElement(), backup),
                         VxException);
            EXPECT_EQ(Snapshot(package), before);
            EXPECT_TRUE(link.GetElement()->GetNeedsSave());
        }
    }
    // The setting is static and shared by the class, so it is turned off before anything else is
    // saved.
    StandIn::ms_failAtPart = -1;
    link.UnLink();
    // The backup made at the start is still in the package, so opening asks about it; No selects
    // the saved content.
    m_ui->m_yesNoCancel = {YesNoCancelAnswer::No};
    ElementLink reopened(Loc(package));
    ASSERT_TRUE(static_cast<bool>(reopened));
    EXPECT_EQ(Doc(reopened)->m_text, L"old");
    EXPECT_EQ(Doc(reopened)->m_parts, (std::vector<std::string>{"p0", "p1", "p2"}));
}

TEST_F(PackageTest, OpeningFinishesOrRollsBackAnInterruptedSwap)
{
    const fs::path oldPackage = m_root / "old.ldoc";
    const fs::path newPackage = m_root / "new.ldoc";
    MakeSavedDocument(oldPackage, L"old");
    MakeSavedDocument(newPackage, L"new");
    ElementManager::DestroyInstance();

    struct Case
    {
        const char* what;
        // Which folders exist before opening: "Contents", "Contents-staging" and "Contents-old",
        // in that order.
        bool live, staging, old;
        const wchar_t* expected;
    } cases[] = {
        // live is whole; the staging folder is half written or the exchanged old content
        {"staging beside live", true, true, false, L"old"},
        {"old beside live", true, false, true, L"old"},
        // between the two renames of the fallback: the complete staging is taken
        {"between renames", false, true, true, L"new"},
        {"only old", false, false, true, L"old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path package = m_root / (std::string(c.what) + ".ldoc");
        fs::create_directories(package);
        // The live and old folders hold the old content, the staging one the new.
        if (c.live)
            fs::copy(oldPackage / "Contents", package / "Contents", fs::copy_options::recursive);
        if (c.old)
            fs::copy(oldPackage / "Contents", package / "Contents-old",
                     fs::copy_options::recursive);
        if (c.staging) {
            fs::copy(newPackage / "Contents", package / "Contents-staging",
                     fs::copy_options::recursive);
            // Without its element file the staging folder is incomplete, as after a save that
            // stopped half way. Beside a live folder it must be discarded, and the old text shows
            // that it was.
            if (c.live)
                fs::remove(package / "Contents-staging/ElementData.xml");
        }
        {
            ElementLink link(Loc(package));
            ASSERT_TRUE(link.Link(true));
            EXPECT_EQ(Text(link), c.expected);
        }
        std::set<std::string> top;
        for (const auto& entry : fs::directory_iterator(package))
            top.insert(entry.path().filename().string());
        // Opening also cleans up: whichever folder supplied the content ends as "Contents", and no
        // staging or old folder stays beside it.
        EXPECT_EQ(top, std::set<std::string>{"Contents"});
    }
}

TEST_F(PackageTest, DamagedAndHostilePackagesFailToOpenAndStayUntouched)
{
    const fs::path good = m_root / "good.ldoc";
    MakeSavedDocument(good, L"fine");

    // The element part names a contained file outside the package.
    const fs::path hostile = m_root / "hostile.ldoc";
    {
        FileLocation location = Loc(hostile);
        ElementLink link(NewDocument(L"x"), &location);
        // The entry is marked as contained although its path climbs out of the package. Its use
        // count of 1 matters, because a save drops entries with a count of 0 and the reopening
        // would then have nothing to refuse.
        link.GetElement()->GetUsedFiles()[L"k"] =
            Element::ElementFileRefInfo(FileLocation(L"../../outside"), true, 1);
        ElementManager::GetInstance()->SaveElement(*link.GetElement(), false);
    }
    // A file whose one object is a null element.
    const fs::path empty = m_root / "empty.ldoc";
    fs::create_directories(empty / "Contents");
    {
        // A serializer over a null element writes a readable file that holds no element, so the
        // refusal comes from the missing object and not from the XML.
        ElementSerializer serializer(nullptr, false);
        OSType type = 0;
        serializer.SaveSelf(Loc(empty / "Contents/ElementData.xml"), L"AmbrelElement",
                            "ElementSerializer", &type, nullptr, nullptr);
    }
    const fs::path damaged = m_root / "damaged.ldoc";
    fs::copy(good, damaged, fs::copy_options::recursive);
    WriteBytes(damaged / "Contents/ElementData.xml", "\x00\x01\x02 not xml");

    struct Case
    {
        fs::path package;
        // The message id expected from the refusal; 0 accepts a VxException with any id.
        int messageId;
    } cases[] = {{hostile, LOAD_ELEMENT_ERR}, {empty, LOAD_ELEMENT_ERR}, {damaged, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package);
        const auto before = Snapshot(c.package);
        ElementLink link(Loc(c.package));
        EXPECT_FALSE(static_cast<bool>(link));
        EXPECT_TRUE(link.HasLoadFailed());
        // The failed load must leave no element registered for the package, or a later link could
        // pick up a half-read one.
        EXPECT_EQ(ElementManager::GetInstance()->FindElement(Loc(c.package)), nullptr);
        try {
            // Trying again on the same link must fail again, now with an exception in place of a
            // quiet false.
            link.Link(true);
            ADD_FAILURE() << "opened";
        } catch (VxException& e) {
            if (c.messageId) {
                EXPECT_EQ(e.GetMessageId(), c.messageId);
            }
        }
        EXPECT_EQ(Snapshot(c.package), before);
    }
}

TEST_F(PackageTest, SaveAsOffersTheDialogTheDocumentsOwnKind)
{
    ElementLink link(NewDocument(L"kind"), nullptr);
    Element* doc = link.GetElement();
    m_ui->m_saveAs.push_back(Loc(m_root / "kind.ldoc"));
    ASSERT_TRUE(doc->SelectFileAndSave(1001, nullptr));
    const std::vector<std::pair<int32_t, tstring>> offered{
        {doc->GetFileTypeNameID(), doc->GetFileExtension()}};
    // Equality with a list of one pair means that the dialog was offered the document's own kind
    // and no other.
    EXPECT_EQ(m_ui->m_savedKinds, offered);
    EXPECT_EQ(doc->GetFileExtension(), L"ldoc");
}

TEST_F(PackageTest, SaveAsOfASavedDocumentLeavesItsOldPackageAndMovesTheLink)
{
    const fs::path first = m_root / "first.ldoc";
    MakeSavedDocument(first, L"v1");
    // Compared again after the save-as, to show that the text v2 went only to the new package.
    const auto before = Snapshot(first);

    ElementLink link(Loc(first));
    ASSERT_TRUE(link.Link(true));
    // A cancelled dialog changes nothing.
    EXPECT_FALSE(link.GetElement()->SelectFileAndSave(1001, nullptr));

    SetText(link.GetElement(), L"v2");
    m_ui->m_saveAs.push_back(Loc(m_root / "second.ldoc"));
    ASSERT_TRUE(link.GetElement()->SelectFileAndSave(1001, nullptr));
    EXPECT_EQ(Snapshot(first), before);
    EXPECT_EQ(link.GetElement()->GetName(), L"second.ldoc");

    // Save-as onto its own package (another spelling) saves in place.
    SetText(link.GetElement(), L"v3");
    // The trailing slash makes the path differ as text. It must still be recognised as the
    // document's own package and not refused as one that is already open.
    m_ui->m_saveAs.push_back(FileLocation(Loc(m_root / "second.ldoc").GetFullName() + L"/"));
    ASSERT_TRUE(link.GetElement()->SelectFileAndSave(1001, nullptr));

    link.UnLink();
    // The link keeps its package path after unlinking, and that path is now the second package, so
    // linking again would open the new file.
    EXPECT_EQ(link.GetPackage(), Loc(m_root / "second.ldoc"));
    ElementLink reopened(link.GetPackage());
    ASSERT_TRUE(reopened.Link(true));
    EXPECT_EQ(Text(reopened), L"v3");
}

TEST_F(PackageTest, UsedFilesNobodyUsesAreDroppedAtTheNextSave)
{
    const fs::path package = m_root / "used.ldoc";
    {
        FileLocation location = Loc(package);
        ElementLink link(NewDocument(L"u"), &location);
        auto& used = link.GetElement()->GetUsedFiles();
        // The last argument is the use count: 0 is dropped by the save, while the 2 and the 1
        // below survive it. That is why two of the three entries come back.
        used[L"gone"] = Element::ElementFileRefInfo(FileLocation(L"old.tif"), true, 0);
        used[L"inside"] = Element::ElementFileRefInfo(FileLocation(L"pic.tif"), true, 2);
        used[L"outside"] = Element::ElementFileRefInfo(FileLocation(L"/elsewhere/a.tif"), false, 1);
        ElementManager::GetInstance()->SaveElement(*link.GetElement(), false);
    }
    ElementLink link(Loc(package));
    ASSERT_TRUE(link.Link(true));
    auto& used = link.GetElement()->GetUsedFiles();
    ASSERT_EQ(used.size(), 2u);
    EXPECT_EQ(used[L"inside"].refCount, 2);
    EXPECT_TRUE(used[L"inside"].isContained);
    EXPECT_EQ(used[L"outside"].GetFullName(), L"/elsewhere/a.tif");

    ElementManager::FileSet files;
    // Contained files are listed under the package's "Contents" and outside files by their own
    // path. The backup file is listed although the normal save left none on disk.
    ElementManager::GetInstance()->GetElementFileList(*link.GetElement(), files);
    EXPECT_TRUE(files.count(Loc(package / "Contents/pic.tif")));
    EXPECT_TRUE(files.count(FileLocation(L"/elsewhere/a.tif")));
    EXPECT_TRUE(files.count(Loc(package / "Contents/Backup/ElementBackup.xml")));
    EXPECT_FALSE(files.count(Loc(package / "Contents/old.tif")));
}

TEST_F(PackageTest, StoredLinkToAnotherPackageStaysInsideTheHoldersFolder)
{
    FileLocation holderLocation = Loc(m_root / "holder.ldoc");
    ElementLink holder(NewStandIn(L"holder", {}), &holderLocation);
    ElementManager::GetInstance()->SaveElement(*holder.GetElement(), false);
    // The holder is handed to the stream as context, so that the stored path can be taken relative
    // to its package.
    void* context = holder.GetElement();

    // A link to a package in the holder's "Contents", as the program stores it.
    std::string xml;
    {
        // This link is only stored and not opened, so no package has to exist at its path.
        ElementLink inner(Loc(m_root / "holder.ldoc/Contents/inner.ldoc"));
        XmlSerStream stream(VxSerialization::SerializationStream::SER_WRITE,
                            new StringTarget(xml));
        int version = 1;
        stream.BeginDocument(L"R", version);
        stream.Serialize(inner, "link", context, 0);
        stream.EndDocument();
        // The text is taken from xml only after the stream has been closed.
        stream.Close();
    }
    const size_t at = xml.find("<relToParentPath");
    ASSERT_NE(at, std::string::npos) << xml;
    const size_t close = xml.find('>', at);
    // Finds the end of the element in either form: an empty tag closed by "/>" ends at its own
    // bracket, while an open tag runs on to the bracket of its closing tag.
    const size_t end = xml[close - 1] == '/' ? close + 1 : xml.find('>', close + 1) + 1;

    // Puts another relative path into the stored link and reads it back. Returns 0 when the link
    // is accepted, otherwise the message id of the refusal.
    auto read = [&](const std::string& relative) {
        std::string edited = xml;
        edited.replace(at, end - at, "<relToParentPath>" + relative + "</relToParentPath>");
        // The input source reads straight from the bytes of edited, which therefore has to be
        // declared first and stay unchanged while the stream is in use.
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(edited.data()),
                                          edited.size(), "memory");
        XmlSerStream stream(VxSerialization::SerializationStream::SER_READ, &source);
        int version = 0;
        stream.BeginDocument(L"R", version);
        ElementLink link;
        try {
            stream.Serialize(link, "link", context, 0);
        } catch (const VxException& e) {
            return e.GetMessageId();
        }
        return 0;
    };
    EXPECT_EQ(read(""), 0);
    EXPECT_EQ(read("sub"), 0);
    // "sub/../.." goes down one folder and up two, so it ends above the start. "./x" would stay
    // inside and is refused all the same, so the check concerns the dot parts themselves and not
    // only where the path ends.
    for (const char* hostile : {"..", "../..", "sub/../..", "./x"})
        EXPECT_EQ(read(hostile), LOAD_ELEMENT_ERR) << hostile;
}
