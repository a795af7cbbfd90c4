#pragma once

// A file-backed pointer: owns one large object (an image) that stays in memory only while
// somebody holds a reference to it. After the last reference goes, the background request
// thread unloads it after the pointer's save delay, writing it to the pointer's private
// temporary file first when it changed; the next reference loads it back. Saving a document
// writes the object into the package beside the document's XML, and loading reads it back.
//
// Locking: one plain mutex per pointer guards the fields (not the object). The order is the
// pointer's lock, then the request thread's; the request thread only tries a pointer's lock.
// No operation drops a reference while holding its own lock.

#include "foundation/FileLocation.h"
#include "foundation/TimedRequestThread.h"
#include "foundation/VxException.h"
#include "foundation/VxFile.h"
#include "foundation/VxMutex.h"
#include "serialization/SerializationStream.h"

#include "serialization/FileLocationSerialization.h"
#include "imageio/PackageSaveScope.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace VxSerialization {

// Checks a package-relative path read from a document: plain name components only (a
// leading "/" counts as relative). Returns the path without leading separators; raises
// LOAD_ELEMENT_ERR for anything that could leave the package.
tstring CheckedRelativePath(const tstring& stored);

// Largest save delay taken from a document: a year.
inline constexpr int kMaxSaveDelay = 365 * 24 * 3600;

template <class T>
class VxFilePtr : public Serializable
{
public:
    // Releases one reference; the object itself is never deleted through a reference.
    class ObjectDeleter
    {
    public:
        explicit ObjectDeleter(VxFilePtr* owner)
            : m_owner(owner),
              m_refCount(owner->m_refCount),
              m_object(owner->m_object),
              m_mutex(owner->m_mutex)
        {
            ++*m_refCount;
        }

        void operator()(T*)
        {
            m_object.reset();
            VxMutexLocker lock(*m_mutex);
            if (*m_refCount == -1)
                return;
            if (--*m_refCount == 0)
                m_owner->NotifyAllRefsDeleted();
        }

    private:
        VxFilePtr* m_owner;
        boost::shared_ptr<int> m_refCount;
        boost::shared_ptr<T> m_object;
        boost::shared_ptr<VxMutex> m_mutex;
    };

    explicit VxFilePtr(const tstring& prefix = tstring()) : VxFilePtr(prefix, L"dat") {}
    ~VxFilePtr() override { Destroy(); }

    // Write access: loads the object when needed, cancels a pending unload, marks it changed.
    // Null when the pointer is empty.
    boost::shared_ptr<T> GetRef() { return TakeRef(true); }
    boost::shared_ptr<const T> GetConstRef() { return TakeRef(false); }
    // A private copy, tied to nothing.
    boost::shared_ptr<T> GetCopy()
    {
        boost::shared_ptr<const T> ref = GetConstRef();
        boost::shared_ptr<T> copy;
        {
            VxMutexLocker lock(*m_mutex);
            if (m_object)
                copy.reset(CloneObject(m_object.get()));
        }
        return copy;
    }

    VxFilePtr& operator=(const VxFilePtr& other)
    {
        // The lock is not recursive: a pointer assigned to itself stays as it is.
        if (&other == this)
            return *this;
        {
            VxMutexLocker otherLock(*other.m_mutex);
            VxMutexLocker ownLock(*m_mutex);
            CopyMembersFrom(other);
        }
        GetRef().reset();
        return *this;
    }
    VxFilePtr(const VxFilePtr&) = delete;

    // Unloads at once, provided the object is in memory, may be unloaded and has no
    // outstanding reference. A failed write leaves it in memory and raises.
    void ForceSave()
    {
        VxMutexLocker lock(*m_mutex);
        if (m_object && m_saveDelay >= 0 && *m_refCount == 0) {
            TimedRequestThread::GetInstance()->AbortSave(m_requestKey);
            UnloadData(m_requestKey);
        }
    }

    void Destroy()
    {
        VxMutexLocker lock(*m_mutex);
        TimedRequestThread::GetInstance()->AbortSave(m_requestKey);
        DetachFromReferences();
        // Runs from destructors: a scratch file that went away between the check and the
        // removal (another process sharing the scratch folder may take it) leaves nothing to
        // clean up and is no failure.
        try {
            if (m_tempFile->IsExisting())
                m_tempFile->DeleteFile(true);
        } catch (const VxException&) {}
    }

    int Serialize(SerializationStream& stream, int version, void* context) override;

    // Runs on the request thread (which holds the lock) or inside ForceSave.
    void UnloadData(const tstring&)
    {
        if (m_changed)
            SaveReplacing(m_object.get(), *m_tempFile, nullptr);
        m_object.reset();
        m_changed = false;
    }

    // For owners that hold m_mutex, and for tests.
    bool IsInMemory() const { return m_object != nullptr; }
    bool IsChanged() const { return m_changed; }
    int GetSaveDelay() const { return m_saveDelay; }
    const FileLocation& GetTempFile() const { return *m_tempFile; }
    const FileLocation& GetRelativeFileLoc() const { return m_relativeFileLoc; }
    const tstring& GetRequestKey() const { return m_requestKey; }
    int GetRefCount() const { return *m_refCount; }
    // The name the next package save derives the file's name from (empty: the stored
    // location's). The stored location still finds the previous package's copy.
    void SetPackageName(const tstring& name)
    {
        VxMutexLocker lock(*m_mutex);
        m_packageName = name;
    }

    boost::shared_ptr<VxMutex> m_mutex;

protected:
    VxFilePtr(const tstring& prefix, const tstring& extension)
        : m_mutex(new VxMutex),
          m_extension(extension),
          m_tempFile(new FileLocation(
              FileLocation::CreateTemporaryFileLocation(nullptr, extension, prefix))),
          m_requestKey(m_tempFile->GetFullName()),
          m_refCount(new int(0))
    {}

    virtual T* CloneObject(const T* object) const { return new T(*object); }
    virtual void CopyMembersFrom(const VxFilePtr& other)
    {
        TimedRequestThread::GetInstance()->AbortSave(m_requestKey);
        DetachFromReferences();
        m_relativeFileLoc = other.m_relativeFileLoc;
        m_saveDelay = other.m_saveDelay;
        m_changed = false;
        if (other.m_object)
            m_object.reset(CloneObject(other.m_object.get()));
        else if (other.m_tempFile->IsExisting())
            m_object.reset(other.LoadObject(*other.m_tempFile, nullptr));
        else
            m_object.reset();
    }
    virtual void SetObjectInner(const T* object) { m_object.reset(CloneObject(object)); }
    virtual void SaveObject(const T*, const FileLocation&, void*) {}
    virtual T* LoadObject(const FileLocation&, void*) const { return nullptr; }

    // Lock held. The package location is the given location's folder and name with this
    // pointer's extension.
    void SetObjectInner(const T* object, const FileLocation& location, int saveDelay)
    {
        ResetLocation(location, saveDelay);
        if (!object) {
            m_object.reset();
            if (m_tempFile->IsExisting())
                m_tempFile->DeleteFile(true);
        } else {
            SetObjectInner(object);
        }
    }
    // Lock held. The same, keeping the object itself rather than a copy of it.
    void AdoptObjectInner(std::unique_ptr<T> object, const FileLocation& location, int saveDelay)
    {
        ResetLocation(location, saveDelay);
        m_object.reset(object.release());
    }
    void ResetLocation(const FileLocation& location, int saveDelay)
    {
        tstring folder = location.GetPath();
        const tstring packageName = folder + L"/" + location.GetName(false) + L"." + m_extension;
        TimedRequestThread::GetInstance()->AbortSave(m_requestKey);
        DetachFromReferences();
        m_saveDelay = saveDelay;
        m_relativeFileLoc = FileLocation(packageName);
    }

    void NotifyAllRefsDeleted()
    {
        if (m_saveDelay >= 0)
            TimedRequestThread::GetInstance()->RequestSave(
                m_requestKey, m_saveDelay,
                new TimedRequestMethodFunctor<VxFilePtr>(this, &VxFilePtr::UnloadData),
                m_mutex.get());
    }

    void LoadData()
    {
        if (!m_object && m_tempFile->IsExisting())
            m_object.reset(LoadObject(*m_tempFile, nullptr));
    }

    void DetachFromReferences()
    {
        if (m_refCount)
            *m_refCount = -1;
        m_refCount.reset(new int(0));
        m_changed = false;
    }

    // Writes beside the destination and moves the file over it only once it is complete, so
    // that the older file survives any failure and the object stays in memory.
    void SaveReplacing(const T* object, const FileLocation& destination, void* context)
    {
        const FileLocation folder = destination.GetParent();
        FileLocation fresh = FileLocation::CreateTemporaryFileLocation(
            &folder, m_extension, L"." + destination.GetName(false) + L"-");
        try {
            SaveObject(object, fresh, context);
            if (fresh.IsExisting())
                fresh.MoveTo(destination);
        } catch (...) {
            if (fresh.IsExisting())
                fresh.DeleteFile(true);
            throw;
        }
    }

    // The same for a file that already holds the object's bytes.
    void CopyReplacing(const FileLocation& source, const FileLocation& destination)
    {
        const FileLocation folder = destination.GetParent();
        FileLocation fresh = FileLocation::CreateTemporaryFileLocation(
            &folder, m_extension, L"." + destination.GetName(false) + L"-");
        std::error_code ec;
        std::filesystem::copy_file(source.GetPosixPath(), fresh.GetPosixPath(),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        try {
            if (ec)
                throw ErrorException(VX_LOC, CANT_CREATE_FILE_ERR, FileParams(destination));
            fresh.MoveTo(destination);
        } catch (...) {
            if (fresh.IsExisting())
                fresh.DeleteFile(true);
            throw;
        }
    }

    tstring m_extension;
    boost::shared_ptr<FileLocation> m_tempFile;
    tstring m_requestKey;
    boost::shared_ptr<T> m_object;
    FileLocation m_relativeFileLoc;
    int m_saveDelay = 0;
    boost::shared_ptr<int> m_refCount;
    bool m_changed = false;
    tstring m_packageName;

    // Lock held.
    boost::shared_ptr<T> TakeRefLocked(bool write)
    {
        LoadData();
        if (!m_object)
            return boost::shared_ptr<T>();
        TimedRequestThread::GetInstance()->AbortSave(m_requestKey);
        if (write)
            m_changed = true;
        return boost::shared_ptr<T>(m_object.get(), ObjectDeleter(this));
    }

private:
    boost::shared_ptr<T> TakeRef(bool write)
    {
        VxMutexLocker lock(*m_mutex);
        return TakeRefLocked(write);
    }
};

template <class T>
int VxFilePtr<T>::Serialize(SerializationStream& stream, int, void* context)
{
    VxMutexLocker lock(*m_mutex);
    VxFile* target = stream.GetSerializationTarget();
    if (!target)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const FileLocation documentFolder = target->GetLocation().GetParent();

    // "relativeFileLoc" is stored like every other location; without a search context it
    // keeps the stored text as it is, which is checked below before anything is opened.
    FileLocation stored(m_relativeFileLoc);
    tstring current = m_relativeFileLoc.GetFullName();
    current.erase(0, current.find_first_not_of(L'/'));
    PackageSaveScope* scope = stream.IsWriting() ? PackageSaveScope::Current() : nullptr;
    const bool hasFile = !current.empty() && current != L" ";
    // A package save gives every file a fresh plain name of its own.
    if (scope && hasFile)
        stored = FileLocation(
            scope->ClaimName(m_packageName.empty() ? current : m_packageName, m_extension));
    FileLocationConverter record(&stored);
    stream.Serialize(record, "relativeFileLoc", nullptr);
    int saveDelay = m_saveDelay;
    stream.Serialize(saveDelay, "saveDelay", 0, true);

    if (stream.IsReading()) {
        m_saveDelay = std::clamp(saveDelay, -1, kMaxSaveDelay);
        const tstring relative = CheckedRelativePath(stored.GetFullName());
        if (relative.empty())
            return 0;
        m_relativeFileLoc = stored;
        const FileLocation packageFile(documentFolder, relative);
        if (!packageFile.IsExisting())
            return 0;
        // A link inside the package must not lead out of it.
        if (!packageFile.GetCanonical().IsContainedIn(documentFolder.GetCanonical()))
            throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR);
        m_object.reset(LoadObject(packageFile, context));
        if (m_object) {
            m_changed = true;
            NotifyAllRefsDeleted();
        }
        return 0;
    }

    tstring relative = stored.GetFullName();
    relative.erase(0, relative.find_first_not_of(L'/'));
    if (relative.empty() || relative == L" ")
        return 0;
    const FileLocation packageFile(documentFolder, relative);
    FileLocation packageFolder = packageFile.GetParent();
    if (!packageFolder.IsExisting())
        packageFolder.CreateFolder(0, FileLocation::kVxCreator, true);
    if (!context && !(m_object && m_changed) && m_tempFile->IsExisting()) {
        // The scratch copy was written by the same writer from the same content, so its bytes
        // are the file: copying them spares decoding and encoding a large picture again. A
        // stored region (context) changes what is written, so that case is encoded afresh.
        CopyReplacing(*m_tempFile, packageFile);
    } else if (m_object) {
        SaveReplacing(m_object.get(), packageFile, context);
    } else if (m_tempFile->IsExisting()) {
        std::unique_ptr<T> copy(LoadObject(*m_tempFile, nullptr));
        if (!copy)
            throw ErrorException(VX_LOC, CANT_OPEN_FILE_ERR, FileParams(*m_tempFile));
        SaveReplacing(copy.get(), packageFile, context);
    } else {
        // The scratch copy is gone: the package's previous file is the object's content.
        // Without one there is nothing true to write, and a package without the file would
        // lose the picture.
        const FileLocation previous = scope ? scope->FindPreviousCopy(current) : FileLocation();
        if (previous.GetFullName() == L" " || previous.GetFullName().empty())
            throw ErrorException(VX_LOC, CANT_FIND_FILE_ERR, FileParams(*m_tempFile));
        std::error_code ec;
        std::filesystem::copy_file(previous.GetPosixPath(), packageFile.GetPosixPath(),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec)
            throw ErrorException(VX_LOC, CANT_CREATE_FILE_ERR, FileParams(packageFile));
    }
    if (scope && relative != m_relativeFileLoc.GetFullName()) {
        const FileLocation named(relative);
        scope->OnCommit([this, named] {
            VxMutexLocker commitLock(*m_mutex);
            m_relativeFileLoc = named;
        });
    }
    return 0;
}

} // namespace VxSerialization
