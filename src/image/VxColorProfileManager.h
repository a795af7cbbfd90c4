#pragma once

// The process-wide keeper of colour profiles and colour transforms. Each distinct profile
// (by digest) is one shared object, so image models compare profiles by identity; each pair
// of models (with an optional intermediate profile) has one shared transform, because
// building the colour engine's transform is expensive. A profile or transform that loses its
// last owner is deleted by the background request thread a while later (60 seconds), unless
// someone asks for it again first; the manager itself is destroyed at exit by the clean-up
// manager, before the request thread.
//
// Locking: one mutex guards everything; the request thread holds it while a deletion runs.
// No operation lets the last owner of a profile or transform go while holding it, because
// the shared pointers' deleters come back in through the same mutex.

#include "foundation/VxMutex.h"
#include "foundation/tstring.h"
#include "image/ImageModel.h"
#include "image/VxColorProfile.h"
#include "image/VxColorTransform.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <map>
#include <string>
#include <vector>

class VxColorProfileManager
{
public:
    static VxColorProfileManager* GetInstance();

    // Folders searched for installed profiles when the manager is made (default: the system's
    // /usr/share/color/icc and "icc" in the user's XDG data folder). Set before first use.
    static void SetProfileFolders(const std::vector<std::string>& folders);
    static std::vector<std::string> GetProfileFolders();
    // The display profile's file; empty (the default) means no display profile: the screen
    // is taken to be in whatever profile the views render in, and frames are shown as drawn.
    // Set before first use.
    static void SetDisplayProfileFile(const std::string& path);
    // Seconds between the release of the last owner and the deletion (60; tests shorten it).
    static void SetReleaseDelay(int32_t seconds);
    static int32_t GetReleaseDelay();

    ~VxColorProfileManager();
    VxColorProfileManager(const VxColorProfileManager&) = delete;
    VxColorProfileManager& operator=(const VxColorProfileManager&) = delete;

    // Empty without a display profile.
    boost::shared_ptr<VxColorProfile> GetScreenProfile();
    boost::shared_ptr<VxColorProfile> GetDefaultRGBProfile();
    boost::shared_ptr<VxColorProfile> GetDefaultGRAYProfile();
    boost::shared_ptr<VxColorProfile> GetDefaultCMYKProfile();
    // The default for gray, RGB and CMYK; empty for the other spaces.
    boost::shared_ptr<VxColorProfile> GetDefaultProfileForColorSpace(ImageModel::ColorSpace space);

    // The one shared object for the profile's digest. The argument is only read. A profile
    // the colour engine could not parse gives an empty pointer: a model with it is a model
    // without profile.
    boost::shared_ptr<VxColorProfile> AddProfile(const VxColorProfile& profile);

    // Appends every profile with owners, in digest order, of the given space (-1: any), and
    // only those that can end a transform when destinationsOnly is set.
    void GetPossibleProfiles(std::vector<boost::shared_ptr<VxColorProfile>>& out,
                             ImageModel::ColorSpace space, bool destinationsOnly);

    boost::shared_ptr<VxColorTransform>
    GetTransform(const ImageModel& source, const ImageModel& destination,
                 boost::shared_ptr<VxColorProfile> intermediate);
    boost::shared_ptr<VxColorTransform> GetTransform(const ImageModel& source,
                                                     const ImageModel& destination);

    // Request keys: "VxColorProfileManager:" and the address in lowercase hexadecimal after
    // "0x". ID2Pointer drops as many characters as the prefix has and reads the number.
    static tstring Pointer2ID(const void* pointer);
    static void* ID2Pointer(const tstring& key);

    // The deletion requests' callbacks, run by the request thread with the lock held.
    void DeleteProfileCB(const tstring& key);
    void DeleteTransformCB(const tstring& key);

    // Called by the deleters when a last owner lets go.
    void DeleteProfile(VxColorProfile* profile);
    void DeleteTransform(VxColorTransform* transform);

    // Whether an object has been handed out and is now waiting for its deletion.
    bool IsPendingDeletion(const void* object);

    static bool IsDestroying() { return m_destroyingObject.load(); }

private:
    // Deleters are armed once their shared pointer exists, so a shared pointer that could not
    // be made (no memory) never calls back into the manager while its lock is held.
    struct ProfileDeleter
    {
        VxColorProfileManager* manager = nullptr;
        bool armed = false;
        void operator()(VxColorProfile* p) const;
    };
    struct TransformDeleter
    {
        VxColorProfileManager* manager = nullptr;
        bool armed = false;
        void operator()(VxColorTransform* t) const;
    };

    VxColorProfileManager();
    static VxColorProfileManager* Allocate();
    void LoadProfiles();
    void ReleaseAll();

    boost::shared_ptr<VxColorProfile> MakeShared(VxColorProfile* p);
    boost::shared_ptr<VxColorTransform> MakeShared(VxColorTransform* t);
    void PostDeletion(const void* object, void (VxColorProfileManager::*callback)(const tstring&));

    static std::atomic<bool> m_destroyingObject;

    // First, so that it outlives every field that may call back into it.
    VxMutex m_lock;
    // Set while the manager lets everything go (the destructor, or a failed construction):
    // deleters then delete at once.
    std::atomic<bool> m_tearingDown{false};

    std::map<VxColorProfile*, boost::weak_ptr<VxColorProfile>, VxColorProfileLess> m_profiles;
    std::map<VxColorTransform*, boost::weak_ptr<VxColorTransform>, VxColorTransformLess>
        m_transforms;
    std::map<VxColorProfile*, boost::shared_ptr<VxColorProfile>, VxColorProfileLess> m_installed;
    boost::shared_ptr<VxColorProfile> m_screenProfile;
    boost::shared_ptr<VxColorProfile> m_defaultRGB;
    boost::shared_ptr<VxColorProfile> m_defaultCMYK;
    boost::shared_ptr<VxColorProfile> m_defaultGray;
};
