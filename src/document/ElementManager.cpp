/*
 * Keeps one shared in-memory element per package and moves it between memory and disk. Link looks
 * a package up in the registry and, on a miss, loads it from its XML or its backup; UnLink drops
 * the element when its count reaches zero. Saves build a complete staging folder, sync it, swap it
 * in for the live one and only then delete the old content. A crash can leave -staging and -old
 * folders behind, so loads and saves both run RecoverPackage before they touch the package. The
 * registry is keyed by canonical package location, so ElementPackageChanged must follow when a
 * registered element moves.
 */
#include "document/ElementManager.h"

#include "foundation/UIServices.h"
#include "foundation/VxCleanupManager.h"
#include "foundation/VxException.h"
#include "imageio/PackageSaveScope.h"
#include "serialization/Converters.h"
#include "serialization/VxCryptor.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// These names are the layout on disk: a changed one no longer finds the folders and files of
// packages already saved.
const wchar_t kContents[] = L"Contents";
const wchar_t kBackup[] = L"Backup";
const wchar_t kPkgInfo[] = L"PkgInfo";
const wchar_t kInternalData[] = L".InternalData";
const wchar_t kDataXml[] = L"ElementData.xml";
const wchar_t kBackupXml[] = L"ElementBackup.xml";
// Beside the live folder while a save is written, and the live folder's old content while
// two plain renames replace it.
const wchar_t kStagingSuffix[] = L"-staging";
// RecoverFolder rebuilds both neighbour names from these suffixes, so it has to use the same ones
// as SaveElement.
const wchar_t kOldSuffix[] = L"-old";

// SaveSelf and LoadSelf are given the same two names, so a file saved under other names would not
// match at load.
const wchar_t kRootName[] = L"AmbrelElement";
const char kObjectName[] = "ElementSerializer";

// 'VXtd' and the package type, each as a little-endian number.
void PkgInfoBytes(OSType packageType, unsigned char bytes[8])
{
    const OSType codes[2] = {FileLocation::kVxCreator, packageType};
    for (int c = 0; c < 2; ++c) {
        // The lowest byte goes first: a code of 0x01020304 is stored as 04 03 02 01. The second
        // code starts at index 4, so its bits 16 to 23 land in bytes[6].
        for (int i = 0; i < 4; ++i)
            bytes[c * 4 + i] = static_cast<unsigned char>(codes[c] >> (8 * i));
    }
}

// SaveElement sets this back to 0, so the first step it reports is 1. Sub-elements are saved by a
// nested SaveElement, so the numbering starts again for each of them.
int s_saveStep = 0;

void Step()
{
    if (ElementManager::ms_saveStepHook)
        ElementManager::ms_saveStepHook(++s_saveStep);
}

void Raise(int messageId, const FileLocation& file)
{
    ParamParser params;
    // The message texts name their placeholder differently: the folder message takes FOLDER, the
    // others raised here take FILE.
    params.AddVar(messageId == CANT_CREATE_FOLDER_ERR ? L"FOLDER" : L"FILE", file.GetFullName());
    throw ErrorException(VX_LOC, messageId, params);
}

// lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
// That matters before a rename or a delete, where the name itself is what is in the way.
bool Exists(const FileLocation& location)
{
    struct stat info;
    const std::string path = location.GetPosixPath();
    return !path.empty() && lstat(path.c_str(), &info) == 0;
}

// Whether the package's folders can take the changes an open, a save or a close makes.
// access() also answers for read-only mounts and immutable folders, where permissions alone
// say nothing to a privileged user.
bool PackageWritable(const FileLocation& package)
{
    const FileLocation contents(package, kContents);
    const FileLocation backup(contents, kBackup);
    for (const FileLocation* folder : {&package, &contents, &backup}) {
        const std::string path = folder->GetPosixPath();
        // A missing Contents or Backup is no obstacle, since it can be created once its parent is
        // writable. The package folder itself is not excused and must pass.
        if (folder != &package && !Exists(*folder))
            continue;
        if (path.empty() || access(path.c_str(), W_OK) != 0)
            return false;
    }
    return true;
}

// A missing item counts as success, so callers can clear staging, old and backup folders without
// checking first. Throws when the item is there but cannot be deleted.
void RemoveIfThere(const FileLocation& location)
{
    if (!Exists(location))
        return;
    FileLocation item = location;
    if (!item.DeleteFile(true))
        Raise(CANT_CREATE_FILE_ERR, location);
}

// Forces a file or folder to the disk.
void SyncItem(const std::string& path, bool folder, const FileLocation& forErrors)
{
    // A read-only descriptor is enough for fsync on Linux. Syncing a folder makes the names in it
    // durable, which syncing the files alone does not do.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        Raise(CANT_CREATE_FILE_ERR, forErrors);
    const bool synced = fsync(fd) == 0;
    close(fd);
    if (!synced)
        Raise(CANT_CREATE_FILE_ERR, forErrors);
}

// Symbolic links are skipped, as symlink_status reports the link and not its target. The root
// comes last because the iterator yields only what lies below it. An error while walking ends the
// loop and is raised afterwards, so a partly walked tree does not pass as synced.
void SyncTree(const FileLocation& folder)
{
    const fs::path root(folder.GetPosixPath());
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status();
        if (fs::is_regular_file(status) || fs::is_directory(status))
            SyncItem(it->path().string(), fs::is_directory(status), folder);
    }
    if (ec)
        Raise(CANT_CREATE_FILE_ERR, folder);
    SyncItem(root.string(), true, folder);
}

// Writes a small file beside its place and renames it over, synced.
void WriteFileAtomically(const FileLocation& file, const unsigned char* bytes, size_t length)
{
    const std::string path = file.GetPosixPath();
    const std::string temp = path + ".new";
    // O_TRUNC reuses a temporary file left by an interrupted write, and O_NOFOLLOW makes the open
    // fail if that name is a symbolic link.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        Raise(CANT_CREATE_FILE_ERR, file);
    // A short write counts as a failure, and the bytes are synced before the rename, so the final
    // name does not come to point at half-written content. The close stands apart so that the
    // descriptor is released even when the write failed.
    const bool written = write(fd, bytes, length) == static_cast<ssize_t>(length) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        Raise(CANT_CREATE_FILE_ERR, file);
    }
}

// Puts the complete staging folder in the live one's place. The live folder's old content
// ends up in `old` (exchanged, or renamed away), from where the caller deletes it.
void SwapIn(const FileLocation& staging, const FileLocation& live, const FileLocation& old)
{
    const std::string stagingPath = staging.GetPosixPath();
    const std::string livePath = live.GetPosixPath();
    // With no live folder, as on the first backup, there is nothing to exchange and `old` is not
    // created.
    if (!Exists(live)) {
        if (rename(stagingPath.c_str(), livePath.c_str()) != 0)
            Raise(CANT_CREATE_FILE_ERR, live);
        Step();
        return;
    }
    // The exchange is atomic, so there is no moment without a live folder. Afterwards the staging
    // name holds the old content, which the next rename moves to `old`. A crash in between is
    // harmless to the new content, because RecoverFolder deletes both neighbours when the live
    // folder exists.
    if (renameat2(AT_FDCWD, stagingPath.c_str(), AT_FDCWD, livePath.c_str(), RENAME_EXCHANGE) ==
        0) {
        Step();
        if (rename(stagingPath.c_str(), old.GetPosixPath().c_str()) != 0)
            Raise(CANT_CREATE_FILE_ERR, old);
        Step();
        return;
    }
    // These three codes mean that the kernel or file system cannot exchange, and lead to the plain
    // renames below. Other errors are real failures and stop here, with the live folder as it was.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        Raise(CANT_CREATE_FILE_ERR, live);
    // No exchange on this file system: a crash between these two renames is finished by
    // RecoverPackage, since the staging folder is complete by now.
    if (rename(livePath.c_str(), old.GetPosixPath().c_str()) != 0)
        Raise(CANT_CREATE_FILE_ERR, live);
    Step();
    if (rename(stagingPath.c_str(), livePath.c_str()) != 0) {
        // Tries to put the old content back under the live name before the error is reported.
        rename(old.GetPosixPath().c_str(), livePath.c_str());
        Raise(CANT_CREATE_FILE_ERR, live);
    }
    Step();
}

// One live folder with its staging and old neighbours.
void RecoverFolder(const FileLocation& parent, const tstring& name)
{
    const FileLocation live(parent, name);
    const FileLocation staging(parent, name + kStagingSuffix);
    const FileLocation old(parent, name + kOldSuffix);
    // With live missing, staging plus old means the second rename was not reached, so staging
    // becomes live. Old alone goes back to live. Staging alone may be half written, since no old
    // folder proves it complete, so it is only deleted below.
    if (!Exists(live) && Exists(old)) {
        // Only a complete staging folder is ever renamed, so one that is still there
        // beside the old content is the finished new content.
        const FileLocation& keep = Exists(staging) ? staging : old;
        rename(keep.GetPosixPath().c_str(), live.GetPosixPath().c_str());
    }
    RemoveIfThere(staging);
    RemoveIfThere(old);
}

VxBlowFishCryptor3* NewDocumentCryptor()
{
    SystemIDs key(16, SystemIDs::kDocumentKey, 0);
    return new VxBlowFishCryptor3(key.Get(), static_cast<unsigned long>(key.GetLength()));
}

// Used only as the second try in LoadElementHelper. Saves use the current cipher, so a document in
// the older one changes over at its next full save.
VxBlowFishCryptor* NewOlderDocumentCryptor()
{
    SystemIDs key(16, SystemIDs::kOlderDocumentKey, 0);
    return new VxBlowFishCryptor(key.Get(), static_cast<unsigned long>(key.GetLength()));
}

ElementManager* s_instance = nullptr;

// Both tests must hold before a whole package may be deleted: a name starting with "_tmp" and a
// place directly in the temporary folder. A user's folder called "_tmpwork" elsewhere passes the
// first test but fails the second.
bool IsScratchPackage(const Element& element, const FileLocation& temporaryFolder)
{
    const FileLocation& package = element.GetPackage();
    return package.GetName(true).rfind(L"_tmp", 0) == 0 &&
           package.GetParent().GetCanonical() == temporaryFolder.GetCanonical();
}

} // namespace

std::function<void(int)> ElementManager::ms_saveStepHook;

// --- ElementSerializer --------------------------------------------------------------------------

ElementSerializer::~ElementSerializer()
{
    if (m_ownsElement)
        delete m_element;
}

// The element is serialized through a pointer, so a load creates the object and stores it in
// m_element. The context is handed on, which is how the element learns its package.
int ElementSerializer::Serialize(VxSerialization::SerializationStream& stream, int, void* context)
{
    VxSerialization::PointerConverter<Element*> pointer(&m_element);
    stream.Serialize(pointer, "m_element", context);
    return 0;
}

// --- ElementManager -------------------------------------------------------------------------------

namespace {

class EndElementManager : public CleanupRequestBaseFunctor
{
public:
    int operator()(int32_t) override
    {
        ElementManager::DestroyInstance();
        return 0;
    }
};

} // namespace

ElementManager* ElementManager::GetInstance()
{
    if (!s_instance) {
        s_instance = new ElementManager();
        // Elements own pictures with GL textures: they go before the shared context (400).
        static const bool s_registered = [] {
            VxCleanupManager::GetInstance().AddRequest(new EndElementManager(), 300);
            return true;
        }();
        (void)s_registered;
    }
    return s_instance;
}

// The pointer is cleared after the delete and not before, or a GetInstance call made during the
// delete would create a second manager.
void ElementManager::DestroyInstance()
{
    // Links released while the elements go still find the manager they belong to.
    delete s_instance;
    s_instance = nullptr;
}

ElementManager::ElementManager()
    : m_cryptor(NewDocumentCryptor()), m_olderCryptor(NewOlderDocumentCryptor())
{}

ElementManager::~ElementManager()
{
    std::map<FileLocation, ElementInfo> registry;
    // The map is emptied first, so calls that come back while elements are deleted cannot change
    // the one being walked.
    registry.swap(m_registry);
    // Elements go whatever their link count. An error is shown and not thrown, so one failing
    // package neither escapes the destructor nor keeps the others from being deleted. Unlike
    // UnLink, this leaves the backups of other packages in place.
    for (auto& [key, info] : registry) {
        try {
            const FileLocation temporary = info.element->GetTemporaryFolderForElement();
            if (ElementNeverSaved(*info.element) && IsScratchPackage(*info.element, temporary))
                RemoveIfThere(info.element->GetPackage());
        } catch (VxException& e) {
            UIServices::ShowException(e);
        }
        delete info.element;
    }
}

// Registry lookups and inserts all build their key here. A raw location could miss the entry and
// let the same package be loaded twice.
FileLocation ElementManager::Key(const FileLocation& package)
{
    return package.GetCanonical();
}

Element* ElementManager::FindElement(const FileLocation& package) const
{
    auto it = m_registry.find(Key(package));
    return it == m_registry.end() ? nullptr : it->second.element;
}

ElementManager::ElementInfo* ElementManager::Find(Element& element)
{
    auto it = m_registry.find(Key(element.GetPackage()));
    // Checks the pointer as well as the location, because another element object may name the same
    // package without being the registered one.
    if (it == m_registry.end() || it->second.element != &element)
        return nullptr;
    return &it->second;
}

FileLocation ElementManager::GetElementDataXmlFile(const FileLocation& package)
{
    return FileLocation(FileLocation(package, kContents), kDataXml);
}

FileLocation ElementManager::GetElementBackupXmlFile(const FileLocation& package)
{
    return FileLocation(FileLocation(FileLocation(package, kContents), kBackup), kBackupXml);
}

bool ElementManager::PackageContainsBackupXmlFile(const FileLocation& package)
{
    return GetElementBackupXmlFile(package).IsExisting();
}

// Contents comes first because Backup lies inside it and cannot be reached while Contents is still
// under its staging or old name. A package that is not a folder is left alone.
void ElementManager::RecoverPackage(const FileLocation& package)
{
    if (!package.IsFolder())
        return;
    RecoverFolder(package, kContents);
    const FileLocation contents(package, kContents);
    if (contents.IsFolder())
        RecoverFolder(contents, kBackup);
}

// Only fills in what is missing, so it can run on a new package as well as on one just loaded or
// about to be saved.
void ElementManager::CreateElementPackage(Element& element)
{
    FileLocation package = element.GetPackage();
    if (!package.IsExisting() &&
        !package.CreateFolder(element.GetPackageOSType(), FileLocation::kVxCreator, false))
        Raise(CANT_CREATE_FILE_ERR, package);
    FileLocation contents(package, kContents);
    if (!contents.IsExisting() && !contents.CreateFolder(0, FileLocation::kVxCreator, false))
        Raise(CANT_CREATE_FILE_ERR, contents);

    const FileLocation pkgInfo(contents, kPkgInfo);
    unsigned char bytes[8];
    PkgInfoBytes(element.GetPackageOSType(), bytes);
    std::string current;
    if (FILE* in = std::fopen(pkgInfo.GetPosixPath().c_str(), "rb")) {
        // The buffer is larger than the 8 bytes expected, so a longer file is noticed: one of 9
        // bytes reads as 9 and fails the comparison. A matching file is not written again.
        char buffer[16];
        current.assign(buffer, std::fread(buffer, 1, sizeof buffer, in));
        std::fclose(in);
    }
    if (current != std::string(reinterpret_cast<const char*>(bytes), 8))
        WriteFileAtomically(pkgInfo, bytes, 8);

    FileLocation internal(contents, kInternalData);
    if (!internal.IsExisting() && !internal.CreateFolder(0, FileLocation::kVxCreator, false))
        Raise(CANT_CREATE_FOLDER_ERR, internal);
}

// The staging folder must not exist yet; SaveElement removes leftovers first. A full save replaces
// the whole of Contents, so PkgInfo and the internal folder are made here too, while a backup
// needs just its XML and the files saved beside it.
void ElementManager::WriteStaging(Element& element, bool backup, const FileLocation& staging)
{
    FileLocation folder = staging;
    if (!folder.CreateFolder(0, FileLocation::kVxCreator, false))
        Raise(CANT_CREATE_FOLDER_ERR, staging);
    Step();
    if (!backup) {
        unsigned char bytes[8];
        PkgInfoBytes(element.GetPackageOSType(), bytes);
        WriteFileAtomically(FileLocation(staging, kPkgInfo), bytes, 8);
        Step();
        FileLocation internal(staging, kInternalData);
        if (!internal.CreateFolder(0, FileLocation::kVxCreator, false))
            Raise(CANT_CREATE_FOLDER_ERR, internal);
        Step();
    }
    const FileLocation xml(staging, backup ? kBackupXml : kDataXml);
    OSType xmlType = element.GetXmlOSType();
    // The serializer only borrows the element; with true it would delete it at the end of this
    // function.
    ElementSerializer serializer(&element, false);
    // The element's file-backed objects write their files beside this file, so inside the
    // staging folder.
    serializer.SaveSelf(xml, kRootName, kObjectName, &xmlType, nullptr, m_cryptor.get());
    Step();
    // Everything must be on disk before SwapIn gives the folder its live name, because recovery
    // takes a staging folder found beside an old one as complete.
    SyncTree(staging);
    Step();
}

// Writes one element, then the sub-elements whose packages lie inside its Contents. The element
// must be registered. A full save replaces Contents; a backup replaces only Contents/Backup and
// leaves the needs-save flag alone.
void ElementManager::SaveElement(Element& element, bool backup)
{
    ElementInfo* info = Find(element);
    if (!info)
        throw ErrorException(VX_LOC, MISC_ERR);
    // The user was told at the open that this package takes no changes; an auto-save has
    // nowhere to go, and its old backup (if any) still holds what was restored from it.
    if (backup && info->readOnly)
        return;
    s_saveStep = 0;

    const FileLocation package = element.GetPackage();
    // Has to come before the removal of staging and old below: after a crash between the two plain
    // renames, those folders hold the only copies of the document.
    RecoverPackage(package);
    CreateElementPackage(element);

    const FileLocation contents(package, kContents);
    const FileLocation parent = backup ? contents : package;
    const tstring name = backup ? kBackup : kContents;
    const FileLocation live(parent, name);
    const FileLocation staging(parent, name + kStagingSuffix);
    const FileLocation old(parent, name + kOldSuffix);

    // Pictures whose scratch copy is gone are found in what the last saves wrote.
    std::vector<FileLocation> previous;
    if (backup)
        previous.push_back(live);
    previous.push_back(contents);
    PackageSaveScope scope(staging, previous);
    try {
        // What is still here after recovery is stale, and WriteStaging must create the folder
        // afresh.
        RemoveIfThere(staging);
        RemoveIfThere(old);
        WriteStaging(element, backup, staging);
        SwapIn(staging, live, old);
        scope.Commit();
    } catch (...) {
        // The live folder is untouched until SwapIn succeeds; what is left of the staging
        // folder only goes.
        try {
            // An error of the recovery is dropped so that the caller sees the one that made the
            // save fail.
            RecoverPackage(package);
        } catch (VxException&) {}
        throw;
    }
    // The new content is in place: a leftover old folder is only clutter, which the next open
    // or save clears, so it does not make the save a failure.
    try {
        RemoveIfThere(old);
    } catch (VxException& e) {
        UIServices::ShowException(e);
    }
    Step();
    // SyncTree covered what is inside the staging folder; the renames changed its parent, which
    // needs its own sync to outlast a crash.
    SyncItem(parent.GetPosixPath(), true, parent);
    Step();

    // Reached only when the swap and the sync worked, so an element whose save threw still counts
    // as unsaved.
    if (!backup) {
        element.SetNeedsSave(false);
        GetElementFileList(element, info->fileList);
    }

    // Runs after the swap because nested packages belong in the live Contents, which after a full
    // save is the new folder.
    std::vector<ElementLink*> links;
    element.GetUsedElementLinks(links);
    for (ElementLink* link : links) {
        if (link && *link && link->GetElement()->GetPackage().IsContainedIn(contents))
            SaveElement(*link->GetElement(), backup);
    }
}

// Tries the current cipher, then the older one. Until the last step the serializer owns the
// element, so an exception on the way, one from CreateElementPackage included, also deletes it.
Element* ElementManager::LoadElementHelper(const FileLocation& package, const FileLocation& xmlFile)
{
    FileLocation context = package;
    ElementSerializer serializer(nullptr, true);
    try {
        serializer.LoadSelf(xmlFile, kRootName, kObjectName, &context, m_cryptor.get());
    } catch (VxException& first) {
        // A failed read may leave a partly built element. It is deleted and the pointer cleared,
        // so the second try starts empty and the serializer does not delete it again.
        delete serializer.m_element;
        serializer.m_element = nullptr;
        try {
            serializer.LoadSelf(xmlFile, kRootName, kObjectName, &context, m_olderCryptor.get());
        } catch (VxException&) {
            // A file that parsed with the current cipher is no file of the older one: its
            // own error is the one worth telling.
            if (first.GetMessageId() != LOAD_NOT_ELEMENT_FILE)
                throw first;
            throw;
        }
    }
    // A file that names no element has nothing to open.
    if (!serializer.m_element)
        throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR, FileParams(xmlFile));
    CreateElementPackage(*serializer.m_element);
    serializer.m_ownsElement = false;
    return serializer.m_element;
}

Element* ElementManager::LoadElement(const FileLocation& package, bool throwErrors)
{
    bool fromBackup = false;
    return LoadElement(package, throwErrors, fromBackup);
}

Element* ElementManager::LoadElement(const FileLocation& package, bool throwErrors,
                                     bool& fromBackup)
{
    // Set to true only when the backup was really loaded; Link relies on it to decide whether the
    // backup may be deleted.
    fromBackup = false;
    try {
        RecoverPackage(package);
        if (PackageContainsBackupXmlFile(package)) {
            const YesNoCancelAnswer answer =
                m_openBackups
                    ? YesNoCancelAnswer::Yes
                    : UIServices::YesNoCancelDlg(BACKUP_EXISTS_MESSAGE, -1, nullptr, nullptr);
            // Cancelling is not an error: the result is null even when throwErrors is true, so
            // callers must check for it.
            if (answer == YesNoCancelAnswer::Cancel)
                return nullptr;
            if (answer == YesNoCancelAnswer::Yes) {
                try {
                    Element* element = LoadElementHelper(package, GetElementBackupXmlFile(package));
                    // The restored work is not in "Contents": it must not look saved.
                    element->SetNeedsSave(true);
                    fromBackup = true;
                    return element;
                } catch (VxException&) {
                    // OK goes on to load Contents. As fromBackup is still false, Link then clears
                    // the corrupt backup if the package is writable. Cancel passes the error to
                    // the outer handler, which throws it or returns null as throwErrors says.
                    if (!UIServices::OKCancelDlg(BACKUP_CORRUPT_MESSAGE, -1, nullptr, nullptr))
                        throw;
                }
            }
        }
        return LoadElementHelper(package, GetElementDataXmlFile(package));
    } catch (VxException&) {
        if (throwErrors)
            throw;
        return nullptr;
    }
}

// Each successful call adds one to the link count and needs a matching UnLink. The count rises
// only after loading, registering and clearing the backup have worked, so a failure leaves no
// entry behind.
Element* ElementManager::Link(const FileLocation& package, bool throwErrors)
{
    auto it = m_registry.find(Key(package));
    if (it != m_registry.end()) {
        ++it->second.element->m_linkCount;
        return it->second.element;
    }
    bool fromBackup = false;
    Element* element = LoadElement(package, throwErrors, fromBackup);
    if (!element)
        return nullptr;
    const bool writable = PackageWritable(package);
    try {
        AddNewElement(element);
    } catch (...) {
        // The element is not in the registry yet, so nothing else would delete it.
        delete element;
        throw;
    }
    if (!writable) {
        // The mark lives in the registry entry, so it can be set only after AddNewElement. It
        // stops backups in SaveElement and deletions in UnLink.
        Find(*element)->readOnly = true;
    } else if (!fromBackup) {
        // A declined backup goes. A restored one stays until the next backup or save of
        // this document replaces it, so a second crash does not lose the restored work.
        try {
            RemoveIfThere(FileLocation(FileLocation(package, kContents), kBackup));
        } catch (...) {
            m_registry.erase(Key(element->GetPackage()));
            delete element;
            throw;
        }
    }
    ++element->m_linkCount;
    if (!writable)
        UIServices::OKDlg(L"This document's folder cannot be changed, so it was opened "
                          L"read-only. Use Save As to keep your changes.",
                          L" ");
    return element;
}

bool ElementManager::IsReadOnly(Element& element)
{
    ElementInfo* info = Find(element);
    return info && info->readOnly;
}

void ElementManager::UnLink(Element* element)
{
    if (!element)
        return;
    // An unregistered element or a count already at zero means links and unlinks do not pair up,
    // so this throws and deletes nothing.
    if (!Find(*element) || element->m_linkCount <= 0)
        throw ErrorException(VX_LOC, MISC_ERR);
    if (--element->m_linkCount > 0)
        return;
    try {
        const FileLocation temporary = GetTemporaryFolderForElement(*element);
        // Only our own scratch packages go whole; a folder elsewhere may hold the user's files.
        // A read-only package keeps everything, its backup included.
        if (!IsReadOnly(*element)) {
            // A scratch package that never had a full save goes whole. Otherwise only the backup
            // is removed, since the last user has let go of the document.
            if (ElementNeverSaved(*element) && IsScratchPackage(*element, temporary))
                RemoveIfThere(element->GetPackage());
            else
                RemoveIfThere(
                    FileLocation(FileLocation(element->GetPackage(), kContents), kBackup));
        }
    } catch (VxException& e) {
        // The element leaves memory even when its files could not be removed, so the caller must
        // not use the pointer after an exception. The key is taken from the element and has to be
        // computed before the delete.
        m_registry.erase(Key(element->GetPackage()));
        delete element;
        throw;
    }
    m_registry.erase(Key(element->GetPackage()));
    delete element;
}

void ElementManager::AddNewElement(Element* element)
{
    if (!element)
        return;
    const FileLocation key = Key(element->GetPackage());
    auto it = m_registry.find(key);
    if (it != m_registry.end()) {
        // Adding the same element again does nothing, but a different element for a package
        // already held is refused, which keeps one element per package.
        if (it->second.element == element)
            return;
        throw ErrorException(VX_LOC, MISC_ERR);
    }
    ElementInfo info;
    info.element = element;
    GetElementFileList(*element, info.fileList);
    m_registry.emplace(key, std::move(info));
}

// Call this after the element has its new package, passing the former one. Both checks come before
// any change, so a refusal leaves the registry as it was.
void ElementManager::ElementPackageChanged(Element& element, FileLocation oldPackage)
{
    auto it = m_registry.find(Key(oldPackage));
    if (it == m_registry.end() || it->second.element != &element)
        throw ErrorException(VX_LOC, MISC_ERR);
    const FileLocation newKey = Key(element.GetPackage());
    if (auto other = m_registry.find(newKey);
        other != m_registry.end() && other->second.element != &element)
        throw ErrorException(VX_LOC, MISC_ERR);
    ElementInfo info;
    info.element = &element;
    // Paths inside the package are rebased: with /a/x moved to /b/y, /a/x/Contents/p becomes
    // /b/y/Contents/p. This reads the old entry, so it must come before the erase. The read-only
    // mark is not copied, as it described the former folder.
    for (const FileLocation& file : it->second.fileList) {
        if (file.IsContainedIn(oldPackage))
            info.fileList.insert(
                FileLocation(element.GetPackage(), file.GetRelativeTo(oldPackage)));
    }
    m_registry.erase(it);
    m_registry.emplace(newKey, std::move(info));
}

void ElementManager::GetElementFileList(Element& element, FileSet& files)
{
    files.clear();
    for (const auto& [key, entry] : element.GetUsedFiles()) {
        // Entries with no users left are passed over, as they are when the element is written.
        if (entry.refCount > 0)
            files.insert(entry.isContained ? element.ContentRelative2Absolute(entry)
                                           : static_cast<const FileLocation&>(entry));
    }
    std::vector<ElementLink*> links;
    element.GetUsedElementLinks(links);
    for (ElementLink* link : links) {
        // A loaded element's own package is preferred, because it may have moved since the link
        // noted its location.
        if (link)
            files.insert(link->GetElement() ? link->GetElement()->GetPackage()
                                            : link->GetPackage());
    }
    const FileLocation& package = element.GetPackage();
    // These three are listed whether or not they exist yet, so the set names places that belong to
    // the element, not files known to be there.
    files.insert(GetElementDataXmlFile(package));
    files.insert(GetElementBackupXmlFile(package));
    files.insert(FileLocation(FileLocation(package, kContents), kPkgInfo));
}

// Notes each folder once in m_temporaryFolders and creates it if missing, so a caller gets a
// folder that exists or an exception.
FileLocation ElementManager::GetTemporaryFolderForElement(const Element& element)
{
    FileLocation folder = element.GetTemporaryFolderForElement();
    if (std::find(m_temporaryFolders.begin(), m_temporaryFolders.end(), folder) ==
        m_temporaryFolders.end())
        m_temporaryFolders.push_back(folder);
    if (!folder.IsExisting() && !folder.CreateFolder(0, FileLocation::kVxCreator, true))
        Raise(CANT_CREATE_FOLDER_ERR, folder);
    return folder;
}

// True for an existing package without Contents/ElementData.xml. A backup writes only
// ElementBackup.xml, so a document that was auto-saved but not saved still counts as never saved.
// A package that is not on disk gives false, as there is nothing to remove.
bool ElementManager::ElementNeverSaved(Element& element)
{
    return element.GetPackage().IsExisting() &&
           !GetElementDataXmlFile(element.GetPackage()).IsExisting();
}
