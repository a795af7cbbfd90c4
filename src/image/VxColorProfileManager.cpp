/*
 * Keeps one shared object per distinct profile and transform and delays their deletion.
 * GetInstance builds the manager, whose constructor loads the defaults, the display profile and
 * the installed files through AddProfile. The two main tables have raw pointers as keys and weak
 * pointers as values, so they own nothing. When a last owner lets go, the custom deleter calls
 * DeleteProfile or DeleteTransform, which post a timed request; its callback deletes the object
 * unless it has found a new owner. Folder and display settings are used during construction, so
 * they must be set before the first GetInstance.
 */
#include "image/VxColorProfileManager.h"

#include "foundation/TimedRequestThread.h"
#include "foundation/VxCleanupManager.h"
#include "platform/color/VxCmsBuiltInProfiles.h"
#include "platform/color/VxCmsProfile.h"
#include "platform/fs/VxResources.h"
#include "platform/fs/VxXdgFolders.h"

#include <algorithm>
#include <cwchar>
#include <memory>
#include <mutex>

// Static, so a deleter that runs after the manager is gone can still read it; the deleters test it
// before they touch their manager pointer.
std::atomic<bool> VxColorProfileManager::m_destroyingObject{false};

namespace {

std::mutex s_instanceMutex;
VxColorProfileManager* s_instance = nullptr;

// Separate from s_instanceMutex, because the constructor reads the settings while GetInstance
// holds that one; with a single std::mutex the thread would block on itself.
std::mutex s_settingsMutex;
bool s_foldersSet = false;
std::vector<std::string> s_folders;
std::string s_displayProfileFile;
std::atomic<int32_t> s_releaseDelay{60};

// A constant, not a string object: the manager's destructor runs from the clean-up manager's
// own destructor at exit, after function-local string objects made later are gone.
constexpr wchar_t kKeyPrefix[] = L"VxColorProfileManager:";
// The array's size counts the terminating zero, hence the minus one: 23 characters stored, 22 in
// the prefix.
constexpr size_t kKeyPrefixLength = sizeof(kKeyPrefix) / sizeof(wchar_t) - 1;

std::vector<std::string> DefaultProfileFolders()
{
    std::vector<std::string> folders{"/usr/share/color/icc"};
    const std::string data = VxFs::DataHome();
    if (!data.empty())
        folders.push_back(data + "/icc");
    return folders;
}

// The shipped file, or the same profile made on the spot when the file is missing or broken.
std::shared_ptr<const VxCmsProfile> LoadDefault(const char* file, std::vector<uint8_t> (*make)())
{
    std::shared_ptr<const VxCmsProfile> p =
        VxCmsProfile::FromFile(VxResourceFolder() + "/profiles/" + file);
    if (!p) {
        const std::vector<uint8_t> bytes = make();
        p = VxCmsProfile::FromMemory(bytes.data(), bytes.size());
    }
    return p;
}

} // namespace

void VxColorProfileManager::SetProfileFolders(const std::vector<std::string>& folders)
{
    std::lock_guard<std::mutex> lock(s_settingsMutex);
    s_folders = folders;
    s_foldersSet = true;
}

std::vector<std::string> VxColorProfileManager::GetProfileFolders()
{
    std::lock_guard<std::mutex> lock(s_settingsMutex);
    // The flag tells an empty list set by a caller, which searches no folders, from no setting at
    // all, which gives the defaults.
    return s_foldersSet ? s_folders : DefaultProfileFolders();
}

void VxColorProfileManager::SetDisplayProfileFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(s_settingsMutex);
    s_displayProfileFile = path;
}

void VxColorProfileManager::SetReleaseDelay(int32_t seconds)
{
    s_releaseDelay = seconds;
}

int32_t VxColorProfileManager::GetReleaseDelay()
{
    return s_releaseDelay;
}

VxColorProfileManager* VxColorProfileManager::GetInstance()
{
    // Held through Allocate, so two threads making the first call get the same manager. When the
    // constructor throws, s_instance stays null and a later call tries again.
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (s_instance == nullptr)
        s_instance = Allocate();
    return s_instance;
}

VxColorProfileManager* VxColorProfileManager::Allocate()
{
    std::unique_ptr<VxColorProfileManager> manager(new VxColorProfileManager());
    VxCleanupManager::GetInstance().AddRequest(
        new VxCleanupManager::CleanupRequestDeleterFunctor<VxColorProfileManager>(manager.get()),
        500);
    return manager.release();
}

VxColorProfileManager::VxColorProfileManager()
{
    // An object whose constructor throws gets no destructor call, so what has been loaded so far
    // is let go here. m_tearingDown makes the deleters delete directly instead of asking for
    // m_lock, which is held.
    try {
        LoadProfiles();
    } catch (...) {
        VxMutexLocker lock(m_lock);
        m_tearingDown = true;
        ReleaseAll();
        throw;
    }
}

void VxColorProfileManager::LoadProfiles()
{
    m_defaultRGB = AddProfile(
        VxColorProfile(LoadDefault(kVxDefaultRGBProfileFile, VxCmsMakeDefaultRGBProfile)));
    m_defaultGray = AddProfile(
        VxColorProfile(LoadDefault(kVxDefaultGrayProfileFile, VxCmsMakeDefaultGrayProfile)));
    m_defaultCMYK = AddProfile(
        VxColorProfile(LoadDefault(kVxDefaultCMYKProfileFile, VxCmsMakeDefaultCMYKProfile)));

    std::string display;
    {
        std::lock_guard<std::mutex> lock(s_settingsMutex);
        display = s_displayProfileFile;
    }
    // Without a display profile (or with one that does not parse) there is none: the screen
    // shows whatever profile the views render in, as it is.
    if (!display.empty())
        m_screenProfile = AddProfile(VxColorProfile(VxCmsProfile::FromFile(display)));

    for (const std::string& file : VxCmsListProfileFiles(GetProfileFolders())) {
        // Files with equal digests come back as the same object, and m_installed keeps one owner
        // for it, which holds it alive until the manager goes. p is declared before the lock, so
        // it is dropped after the unlock.
        boost::shared_ptr<VxColorProfile> p =
            AddProfile(VxColorProfile(VxCmsProfile::FromFile(file)));
        if (!p)
            continue;
        VxMutexLocker lock(m_lock);
        if (m_installed.find(p.get()) == m_installed.end())
            m_installed.emplace(p.get(), p);
    }
}

VxColorProfileManager::~VxColorProfileManager()
{
    m_lock.Lock();
    // Both flags go up before a pointer is dropped: from then on the deleters delete directly and
    // do not try to take m_lock, which this thread holds.
    m_destroyingObject = true;
    m_tearingDown = true;
    // Objects waiting for their deletion go now; their requests never run.
    TimedRequestThread* thread = nullptr;
    for (auto& entry : m_profiles) {
        if (entry.second.expired()) {
            if (thread == nullptr)
                thread = TimedRequestThread::GetInstance();
            thread->AbortSave(Pointer2ID(entry.first));
            delete entry.first;
        }
    }
    // Profiles must come first. Deleting a transform can drop the last owner of a profile, whose
    // deleter then frees it and leaves an expired entry; were the profile loop to run after this
    // one, it would delete that object a second time.
    for (auto& entry : m_transforms) {
        if (entry.second.expired()) {
            if (thread == nullptr)
                thread = TimedRequestThread::GetInstance();
            thread->AbortSave(Pointer2ID(entry.first));
            delete entry.first;
        }
    }
    ReleaseAll();
    // Released before s_instanceMutex is taken, because GetInstance takes the two in the opposite
    // order: the instance mutex first, then m_lock inside the constructor.
    m_lock.UnLock();

    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (s_instance == this)
        s_instance = nullptr;
}

void VxColorProfileManager::ReleaseAll()
{
    // With m_tearingDown set, every object whose last owner goes from here on is deleted by
    // its deleter at once. The tables' keys may dangle by now; clearing compares nothing.
    m_screenProfile.reset();
    m_defaultRGB.reset();
    m_defaultGray.reset();
    m_defaultCMYK.reset();
    m_installed.clear();
    m_profiles.clear();
    m_transforms.clear();
}

void VxColorProfileManager::ProfileDeleter::operator()(VxColorProfile* p) const
{
    if (!armed)
        return;
    if (m_destroyingObject || manager->m_tearingDown)
        delete p;
    else
        manager->DeleteProfile(p);
}

void VxColorProfileManager::TransformDeleter::operator()(VxColorTransform* t) const
{
    if (!armed)
        return;
    if (m_destroyingObject || manager->m_tearingDown)
        delete t;
    else
        manager->DeleteTransform(t);
}

boost::shared_ptr<VxColorProfile> VxColorProfileManager::MakeShared(VxColorProfile* p)
{
    // Should the control block fail, the unarmed deleter does nothing and the caller still
    // owns p.
    boost::shared_ptr<VxColorProfile> sp(p, ProfileDeleter{this, false});
    boost::get_deleter<ProfileDeleter>(sp)->armed = true;
    return sp;
}

boost::shared_ptr<VxColorTransform> VxColorProfileManager::MakeShared(VxColorTransform* t)
{
    boost::shared_ptr<VxColorTransform> sp(t, TransformDeleter{this, false});
    boost::get_deleter<TransformDeleter>(sp)->armed = true;
    return sp;
}

boost::shared_ptr<VxColorProfile> VxColorProfileManager::GetScreenProfile()
{
    VxMutexLocker lock(m_lock);
    return m_screenProfile;
}

boost::shared_ptr<VxColorProfile> VxColorProfileManager::GetDefaultRGBProfile()
{
    VxMutexLocker lock(m_lock);
    return m_defaultRGB;
}

boost::shared_ptr<VxColorProfile> VxColorProfileManager::GetDefaultGRAYProfile()
{
    VxMutexLocker lock(m_lock);
    return m_defaultGray;
}

boost::shared_ptr<VxColorProfile> VxColorProfileManager::GetDefaultCMYKProfile()
{
    VxMutexLocker lock(m_lock);
    return m_defaultCMYK;
}

boost::shared_ptr<VxColorProfile>
VxColorProfileManager::GetDefaultProfileForColorSpace(ImageModel::ColorSpace space)
{
    switch (space) {
    case ImageModel::kRGB:
        return GetDefaultRGBProfile();
    case ImageModel::kGray:
        return GetDefaultGRAYProfile();
    case ImageModel::kCMYK:
        return GetDefaultCMYKProfile();
    default:
        return boost::shared_ptr<VxColorProfile>();
    }
}

boost::shared_ptr<VxColorProfile> VxColorProfileManager::AddProfile(const VxColorProfile& profile)
{
    if (!profile.IsValid())
        return boost::shared_ptr<VxColorProfile>();
    // Declared before the lock: should anything below throw, this pointer lets go of its
    // object only after the lock is released.
    boost::shared_ptr<VxColorProfile> result;
    std::unique_ptr<VxColorProfile> copy;
    VxMutexLocker lock(m_lock);
    // The table orders by digest, so this finds an equal profile at another address. The cast just
    // fits the key type; the argument is not stored.
    auto it = m_profiles.find(const_cast<VxColorProfile*>(&profile));
    if (it != m_profiles.end()) {
        result = it->second.lock();
        if (result)
            return result;
        // Pending deletion: the object itself comes back, and its deletion is called off.
        const tstring key = Pointer2ID(it->first);
        // Key and thread are fetched before the object gets an owner again, so a failure up to
        // here leaves its pending deletion as it was.
        TimedRequestThread* thread = TimedRequestThread::GetInstance();
        // The old control block is finished with, so the same object gets a new one. Should the
        // request run all the same, DeleteProfileCB finds the entry no longer expired and leaves
        // the object alone.
        result = MakeShared(it->first);
        it->second = result;
        thread->AbortSave(key);
        return result;
    }
    // The copy shares the engine profile, so its digest equals the argument's, and the table key
    // stays valid after the caller's object is gone.
    copy = std::make_unique<VxColorProfile>(profile);
    auto inserted = m_profiles.emplace(copy.get(), boost::weak_ptr<VxColorProfile>()).first;
    // The entry must go when MakeShared throws: copy still owns the object and frees it on the way
    // out, which would leave a dangling key.
    try {
        result = MakeShared(copy.get());
    } catch (...) {
        m_profiles.erase(inserted);
        throw;
    }
    copy.release();
    inserted->second = result;
    return result;
}

void VxColorProfileManager::GetPossibleProfiles(std::vector<boost::shared_ptr<VxColorProfile>>& out,
                                                ImageModel::ColorSpace space, bool destinationsOnly)
{
    // Everything alive is collected under the lock and sorted out after it: a pointer
    // dropped under the lock could be the last owner.
    std::vector<boost::shared_ptr<VxColorProfile>> alive;
    {
        VxMutexLocker lock(m_lock);
        alive.reserve(m_profiles.size());
        for (auto& entry : m_profiles) {
            // Gives an empty pointer for a profile waiting for its deletion; listing does not
            // bring one back.
            boost::shared_ptr<VxColorProfile> p = entry.second.lock();
            if (p)
                alive.push_back(std::move(p));
        }
    }
    for (auto& p : alive) {
        if (space != ImageModel::kNoSpace && p->GetColorSpace() != space)
            continue;
        if (destinationsOnly && !p->CanTransformTo())
            continue;
        out.push_back(p);
    }
}

boost::shared_ptr<VxColorTransform>
VxColorProfileManager::GetTransform(const ImageModel& source, const ImageModel& destination,
                                    boost::shared_ptr<VxColorProfile> intermediate)
{
    // Made outside the lock, and let go after it, whether it is used or not.
    auto candidate = std::make_unique<VxColorTransform>(source, destination, intermediate);
    boost::shared_ptr<VxColorTransform> result;
    VxMutexLocker lock(m_lock);
    // The candidate serves as search key and costs little, since its constructor just stores the
    // models and the profile; the engine transform is built on first use. Equality follows
    // VxColorTransformLess, which compares profiles by address.
    auto it = m_transforms.find(candidate.get());
    if (it != m_transforms.end()) {
        result = it->second.lock();
        if (result)
            return result;
        const tstring key = Pointer2ID(it->first);
        TimedRequestThread* thread = TimedRequestThread::GetInstance();
        result = MakeShared(it->first);
        it->second = result;
        thread->AbortSave(key);
        return result;
    }
    auto inserted =
        m_transforms.emplace(candidate.get(), boost::weak_ptr<VxColorTransform>()).first;
    try {
        result = MakeShared(candidate.get());
    } catch (...) {
        m_transforms.erase(inserted);
        throw;
    }
    candidate.release();
    inserted->second = result;
    return result;
}

boost::shared_ptr<VxColorTransform>
VxColorProfileManager::GetTransform(const ImageModel& source, const ImageModel& destination)
{
    return GetTransform(source, destination, boost::shared_ptr<VxColorProfile>());
}

tstring VxColorProfileManager::Pointer2ID(const void* pointer)
{
    // "0x", at most 16 digits for a 64-bit address and the terminator need 19 places. An address
    // of 0x7f10 gives the key "VxColorProfileManager:0x7f10".
    wchar_t digits[32];
    std::swprintf(digits, 32, L"0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return tstring(kKeyPrefix) + digits;
}

void* VxColorProfileManager::ID2Pointer(const tstring& key)
{
    const size_t prefix = kKeyPrefixLength;
    if (key.size() <= prefix)
        return nullptr;
    size_t pos = prefix;
    if (key.size() >= pos + 2 && key[pos] == L'0' && (key[pos + 1] == L'x' || key[pos + 1] == L'X'))
        pos += 2;
    unsigned long long value = 0;
    size_t digits = 0;
    // Reads up to the first character that is not a hexadecimal digit: for "1f" value goes from 1
    // to 1 × 16 + 15 = 31.
    for (; pos < key.size(); ++pos, ++digits) {
        const wchar_t c = key[pos];
        unsigned d;
        if (c >= L'0' && c <= L'9')
            d = unsigned(c - L'0');
        else if (c >= L'a' && c <= L'f')
            d = unsigned(c - L'a' + 10);
        else if (c >= L'A' && c <= L'F')
            d = unsigned(c - L'A' + 10);
        else
            break;
        // One digit more than a pointer holds, the seventeenth on a 64-bit system, rejects the key
        // instead of letting value overflow.
        if (digits >= 2 * sizeof(void*))
            return nullptr;
        value = value * 16 + d;
    }
    if (digits == 0)
        return nullptr;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
}

void VxColorProfileManager::PostDeletion(const void* object,
                                         void (VxColorProfileManager::*callback)(const tstring&))
{
    // m_lock goes along so that the request thread can hold it during the callback, which relies
    // on that. The delay is read at each call, so a new one applies from the next release.
    TimedRequestThread::GetInstance()->RequestSave(
        Pointer2ID(object), s_releaseDelay,
        new TimedRequestMethodFunctor<VxColorProfileManager>(this, callback), &m_lock);
}

void VxColorProfileManager::DeleteProfile(VxColorProfile* profile)
{
    VxMutexLocker lock(m_lock);
    if (m_tearingDown)
        return; // the destructor deletes what has no owner
    // The search compares digests and so may stop at a different object with the same digest; the
    // address test tells them apart, and an object that is not in the table is deleted without a
    // delay.
    auto it = m_profiles.find(profile);
    if (it == m_profiles.end() || it->first != profile) {
        delete profile;
        return;
    }
    if (!it->second.expired())
        return; // asked for again in the meantime
    try {
        PostDeletion(profile, &VxColorProfileManager::DeleteProfileCB);
    } catch (...) {
        // Without a request (no memory) the profile goes at once; a deleter must not throw.
        m_profiles.erase(it);
        // The entry is gone before the object, since later searches read digests through the keys.
        // The lock can stay held here: a profile owns no managed pointer whose deleter would want
        // it.
        delete profile;
    }
}

void VxColorProfileManager::DeleteTransform(VxColorTransform* transform)
{
    m_lock.Lock();
    if (m_tearingDown) {
        m_lock.UnLock();
        return;
    }
    auto it = m_transforms.find(transform);
    bool deleteNow = false;
    if (it == m_transforms.end() || it->first != transform) {
        deleteNow = true;
    } else if (it->second.expired()) {
        try {
            PostDeletion(transform, &VxColorProfileManager::DeleteTransformCB);
        } catch (...) {
            m_transforms.erase(it);
            deleteNow = true;
        }
    }
    m_lock.UnLock();
    // A transform lets go of its profiles, whose deleters take the lock.
    if (deleteNow)
        delete transform;
}

void VxColorProfileManager::DeleteProfileCB(const tstring& key)
{
    const void* address = ID2Pointer(key);
    // Found by address, never by digest: the key must not be dereferenced before it is known
    // to be one of ours.
    auto it = std::find_if(m_profiles.begin(), m_profiles.end(),
                           [address](const auto& entry) { return entry.first == address; });
    if (it == m_profiles.end() || !it->second.expired())
        return;
    VxColorProfile* profile = it->first;
    m_profiles.erase(it);
    delete profile;
}

void VxColorProfileManager::DeleteTransformCB(const tstring& key)
{
    const void* address = ID2Pointer(key);
    auto it = std::find_if(m_transforms.begin(), m_transforms.end(),
                           [address](const auto& entry) { return entry.first == address; });
    if (it == m_transforms.end() || !it->second.expired())
        return;
    VxColorTransform* transform = it->first;
    // Out of the table first, so that no other thread finds the transform while the lock is open.
    m_transforms.erase(it);
    // Dropping the transform's profiles can run their deleters, which take m_lock. The request
    // thread holds the lock around the callback, so it is taken again before returning.
    m_lock.UnLock();
    delete transform;
    m_lock.Lock();
}

bool VxColorProfileManager::IsPendingDeletion(const void* object)
{
    VxMutexLocker lock(m_lock);
    for (const auto& entry : m_profiles)
        if (entry.first == object)
            return entry.second.expired();
    for (const auto& entry : m_transforms)
        if (entry.first == object)
            return entry.second.expired();
    return false;
}
