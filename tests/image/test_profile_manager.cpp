/*
 * Checks how the colour profile manager shares, parks and deletes profiles and transforms. Equal
 * bytes or equal models lead to one object. When its last owner goes, the object waits out a delay
 * in which a new request can revive it, and then the request thread deletes it. The manager, the
 * thread and the delay are process-wide, so the tests use different letters for their profiles and
 * change the delay through a scoped guard. Tests that end the process do so in a child.
 */
#include "ColorTestUtil.h"
#include "ImageTestUtil.h"
#include "foundation/TimedRequestThread.h"
#include "foundation/VxCleanupManager.h"
#include "image/VxColorProfileManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using ProfilePtr = boost::shared_ptr<VxColorProfile>;

// The VxColorProfile built here only carries the bytes in. Callers get the manager's own object,
// or null when the bytes can't be parsed.
ProfilePtr Add(const std::vector<uint8_t>& bytes)
{
    return VxColorProfileManager::GetInstance()->AddProfile(
        VxColorProfile(bytes.data(), static_cast<long>(bytes.size())));
}

ImageModel Model(ImageModel::ColorSpace space, ImageModel::AlphaType alpha,
                 const ProfilePtr& profile = ProfilePtr())
{
    ImageModel m(space, alpha);
    if (profile)
        m.SetColorProfile(profile);
    return m;
}

// Waits until the condition holds, nudging the request thread, for at most ten seconds.
template <typename F>
bool Eventually(F&& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        TimedRequestThread::GetInstance()->Wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Sets the process-wide release delay for one scope and puts the old value back on leaving it,
// even when a failed ASSERT returns early, so later tests don't run with a changed delay.
class ReleaseDelay
{
public:
    explicit ReleaseDelay(int32_t seconds) : m_old(VxColorProfileManager::GetReleaseDelay())
    {
        VxColorProfileManager::SetReleaseDelay(seconds);
    }
    ~ReleaseDelay() { VxColorProfileManager::SetReleaseDelay(m_old); }

private:
    int32_t m_old;
};

TEST(ProfileManager, SameBytesGiveTheSameObject)
{
    auto* manager = VxColorProfileManager::GetInstance();
    const ProfilePtr a = Add(ColorTest::DistinctRGB('A'));
    const ProfilePtr b = Add(ColorTest::DistinctRGB('A'));
    const ProfilePtr c = Add(ColorTest::DistinctRGB('B'));
    ASSERT_TRUE(a && c);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    // The shipped default and the same bytes from elsewhere are one profile too.
    EXPECT_EQ(Add(VxCmsMakeDefaultRGBProfile()).get(), manager->GetDefaultRGBProfile().get());
    EXPECT_EQ(manager->GetDefaultCMYKProfile()->GetColorSpace(), ImageModel::kCMYK);
    EXPECT_EQ(manager->GetDefaultGRAYProfile()->GetColorSpace(), ImageModel::kGray);
    // Without a display profile set there is none: the screen shows the render space as it is.
    EXPECT_EQ(manager->GetScreenProfile(), nullptr);
}

TEST(ProfileManager, UnparseableProfileIsNoProfile)
{
    const std::vector<uint8_t> garbage(600, 0x41);
    const VxColorProfile broken(garbage.data(), static_cast<long>(garbage.size()));
    EXPECT_FALSE(broken.IsValid());
    EXPECT_EQ(broken.GetColorSpace(), ImageModel::kNoSpace);
    EXPECT_FALSE(broken.CanTransformTo());
    EXPECT_EQ(broken.GetDigest(), VxColorProfile::Digest{});
    EXPECT_TRUE(broken.GetName().empty());
    // Both outputs start with values that differ from the expected ones, which shows that
    // GetRawData writes null and 0 and doesn't just leave them alone.
    unsigned char* data = reinterpret_cast<unsigned char*>(1);
    long size = -1;
    broken.GetRawData(&data, &size);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    // The manager gives no profile for it, so an image model keeps its own space.
    EXPECT_FALSE(VxColorProfileManager::GetInstance()->AddProfile(broken));
    EXPECT_FALSE(VxColorProfile(nullptr, 0).IsValid());
}

TEST(ProfileManager, ProfileFactsFromTheHeaderAndTags)
{
    const std::vector<uint8_t> cmyk = VxCmsMakeDefaultCMYKProfile();
    const std::vector<uint8_t> rgb = VxCmsMakeDefaultRGBProfile();
    using ColorTest::RenameTag;
    using ColorTest::Sig;
    // B2A tables lead from the connection space back to the device. With all three hidden under
    // other tag names, the profile still reports CMYK but can't be a destination. One of them is
    // enough, as the next variant with B2A1 shows.
    const std::vector<uint8_t> noB2A =
        RenameTag(RenameTag(RenameTag(cmyk, Sig("B2A0"), Sig("zzz0")), Sig("B2A1"), Sig("zzz1")),
                  Sig("B2A2"), Sig("zzz2"));
    const std::vector<uint8_t> onlyB2A1 =
        RenameTag(RenameTag(cmyk, Sig("B2A0"), Sig("zzz0")), Sig("B2A2"), Sig("zzz2"));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        ImageModel::ColorSpace space;
        bool destination;
    };
    const Case cases[] = {
        {"rgb", rgb, ImageModel::kRGB, true},
        {"gray", VxCmsMakeDefaultGrayProfile(), ImageModel::kGray, true},
        {"cmyk", cmyk, ImageModel::kCMYK, true},
        {"version 1 header", ColorTest::VersionOneHeader(rgb), ImageModel::kNoSpace, false},
        {"Lab without B2A", noB2A, ImageModel::kCMYK, false},
        {"Lab with B2A1 only", onlyB2A1, ImageModel::kCMYK, true},
    };
    for (const Case& c : cases) {
        const VxColorProfile p(c.bytes.data(), static_cast<long>(c.bytes.size()));
        EXPECT_EQ(p.GetColorSpace(), c.space) << c.name;
        EXPECT_EQ(p.CanTransformTo(), c.destination) << c.name;
    }

    const VxColorProfile p(rgb.data(), static_cast<long>(rgb.size()));
    EXPECT_EQ(p.GetName(), L"sRGB IEC61966-2.1 (LittleCMS)");
    unsigned char* data = nullptr;
    long size = 0;
    p.GetRawData(&data, &size);
    // This has to stop the test on a mismatch, because std::equal below reads rgb.size() bytes
    // from data.
    ASSERT_EQ(size, static_cast<long>(rgb.size()));
    EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), data));
    // GetRawData hands over a new array, which the caller must free.
    delete[] data;
}

TEST(ProfileManager, ReleasedProfileIsRevivedWithinTheDelayAndDeletedAfterIt)
{
    auto* manager = VxColorProfileManager::GetInstance();
    const std::vector<uint8_t> bytes = ColorTest::DistinctRGB('R');
    ProfilePtr p = Add(bytes);
    VxColorProfile* const object = p.get();
    // The weak pointer tells when the engine profile dies, without keeping it alive or touching
    // the deleted object.
    const std::weak_ptr<const VxCmsProfile> engine = p->GetPlatformProfile();
    const tstring key = VxColorProfileManager::Pointer2ID(object);

    p.reset();
    EXPECT_TRUE(manager->IsPendingDeletion(object));
    EXPECT_TRUE(TimedRequestThread::GetInstance()->IsPending(key));
    EXPECT_FALSE(engine.expired());

    // Asking for the same bytes within the delay takes the object back. It must also cancel the
    // request, or the thread would delete a profile that is in use.
    ProfilePtr again = Add(bytes);
    EXPECT_EQ(again.get(), object);
    EXPECT_FALSE(manager->IsPendingDeletion(object));
    EXPECT_FALSE(TimedRequestThread::GetInstance()->IsPending(key));

    {
        ReleaseDelay shortDelay(0);
        again.reset();
        ASSERT_TRUE(Eventually([&] { return engine.expired(); }));
    }
    EXPECT_FALSE(manager->IsPendingDeletion(object));
    const ProfilePtr fresh = Add(bytes);
    ASSERT_TRUE(fresh);
    // The new address isn't compared with the old one, since the allocator may hand out the same
    // memory again. The expired engine pointer shows that the old profile is gone.
    EXPECT_NE(fresh->GetPlatformProfile(), nullptr);
    EXPECT_TRUE(engine.expired());
}

TEST(ProfileManager, InstalledProfilesStayForTheWholeRun)
{
    auto* manager = VxColorProfileManager::GetInstance();
    // With a zero delay an ordinary profile would be queued and soon deleted. This one isn't
    // queued at all when the test drops it, and the same address comes back after the pause.
    ReleaseDelay shortDelay(0);
    const std::vector<uint8_t> bytes = ColorTest::DistinctRGB('I');
    ProfilePtr installed = Add(bytes);
    ASSERT_TRUE(installed);
    VxColorProfile* const object = installed.get();
    installed.reset();
    EXPECT_FALSE(manager->IsPendingDeletion(object));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Add(bytes).get(), object);
}

TEST(ProfileManager, PossibleProfilesInDigestOrderAfterWhatTheListHeld)
{
    auto* manager = VxColorProfileManager::GetInstance();
    const ProfilePtr extra = Add(ColorTest::DistinctRGB('P'));
    ProfilePtr pending = Add(ColorTest::DistinctRGB('Q'));
    VxColorProfile* const pendingObject = pending.get();
    pending.reset();

    std::vector<ProfilePtr> list{ProfilePtr()};
    manager->GetPossibleProfiles(list, ImageModel::kNoSpace, false);
    ASSERT_GE(list.size(), 6u);
    EXPECT_FALSE(list[0]);
    // Starting at 2 keeps the first comparison off the null entry at index 0. The strict order
    // also rules out duplicates.
    for (size_t i = 2; i < list.size(); ++i)
        EXPECT_LT(list[i - 1]->GetDigest(), list[i]->GetDigest());
    auto has = [&list](const VxColorProfile* p) {
        return std::find_if(list.begin(), list.end(),
                            [p](const ProfilePtr& q) { return q.get() == p; }) != list.end();
    };
    EXPECT_TRUE(has(extra.get()));
    EXPECT_TRUE(has(manager->GetDefaultCMYKProfile().get()));
    EXPECT_FALSE(has(pendingObject));

    const std::vector<uint8_t> noB2A = ColorTest::RenameTag(
        ColorTest::RenameTag(ColorTest::RenameTag(VxCmsMakeDefaultCMYKProfile(),
                                                  ColorTest::Sig("B2A0"), ColorTest::Sig("zzz0")),
                             ColorTest::Sig("B2A1"), ColorTest::Sig("zzz1")),
        ColorTest::Sig("B2A2"), ColorTest::Sig("zzz2"));
    // Held until the end of the test, since a released profile would drop out of the second list.
    const ProfilePtr proofOnly = Add(noB2A);
    std::vector<ProfilePtr> cmyk;
    // With true the list takes only profiles usable as a destination, so the default is alone;
    // with false proofOnly joins it. The exact counts need other tests to leave no live CMYK
    // profile behind.
    manager->GetPossibleProfiles(cmyk, ImageModel::kCMYK, true);
    ASSERT_EQ(cmyk.size(), 1u);
    EXPECT_EQ(cmyk[0].get(), manager->GetDefaultCMYKProfile().get());
    cmyk.clear();
    manager->GetPossibleProfiles(cmyk, ImageModel::kCMYK, false);
    EXPECT_EQ(cmyk.size(), 2u);
}

TEST(ProfileManager, TransformsAreSharedPerKey)
{
    auto* manager = VxColorProfileManager::GetInstance();
    const ProfilePtr p1 = Add(ColorTest::DistinctRGB('T'));
    const ProfilePtr p2 = Add(ColorTest::DistinctRGB('U'));
    const ImageModel a = Model(ImageModel::kRGB, ImageModel::kAlphaLast, p1);
    const ImageModel b = Model(ImageModel::kCMYK, ImageModel::kNoAlpha);
    auto t1 = manager->GetTransform(a, b);
    auto t2 = manager->GetTransform(Model(ImageModel::kRGB, ImageModel::kAlphaLast, p1),
                                    Model(ImageModel::kCMYK, ImageModel::kNoAlpha));
    EXPECT_EQ(t1.get(), t2.get());
    EXPECT_NE(manager->GetTransform(Model(ImageModel::kRGB, ImageModel::kAlphaLast, p2), b).get(),
              t1.get());
    EXPECT_NE(manager->GetTransform(a, b, p2).get(), t1.get());
    // Both temporaries live to the end of the full expression, so the equal addresses can't come
    // from one being freed before the other was made.
    EXPECT_EQ(manager->GetTransform(a, b, p2).get(), manager->GetTransform(a, b, p2).get());

    // Released and asked for again within the delay: the same object, colour world and all.
    VxColorTransform* const object = t1.get();
    t1.reset();
    t2.reset();
    EXPECT_TRUE(manager->IsPendingDeletion(object));
    EXPECT_EQ(manager->GetTransform(a, b).get(), object);
}

TEST(ProfileManager, RequestKeysLeadBackToTheObject)
{
    EXPECT_EQ(VxColorProfileManager::Pointer2ID(reinterpret_cast<void*>(0x5E0)),
              L"VxColorProfileManager:0x5e0");
    int object = 0;
    EXPECT_EQ(VxColorProfileManager::ID2Pointer(VxColorProfileManager::Pointer2ID(&object)),
              &object);
    // Ten characters are fewer than the 22 of the prefix, so there is no number to read. The next
    // two have the full prefix but no hex digits after it, and give null as well.
    EXPECT_EQ(VxColorProfileManager::ID2Pointer(L"Short:0x10"), nullptr);
    EXPECT_EQ(VxColorProfileManager::ID2Pointer(L"VxColorProfileManager:"), nullptr);
    EXPECT_EQ(VxColorProfileManager::ID2Pointer(L"VxColorProfileManager:zz"), nullptr);
    // The prefix counts by its length and not its text, and the 0x may be missing: 22 characters
    // are skipped and 5e0 is read as hex.
    EXPECT_EQ(VxColorProfileManager::ID2Pointer(L"AnyOtherPrefixOfLen22:5e0"),
              reinterpret_cast<void*>(0x5E0));
}

// Threads add, use and drop profiles and transforms while the request thread deletes them:
// every path where a last owner goes away runs into the manager's lock, and none of them may
// hold it already.
TEST(ProfileManager, ReleasesFromManyThreadsNeverDeadlock)
{
    ReleaseDelay shortDelay(0);
    auto* manager = VxColorProfileManager::GetInstance();
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    // Six threads share four letters, so some of them work on the same profile at the same time:
    // in round 0, threads 0 and 4 both take 'a'.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, manager, &failed] {
            // An exception leaving a thread function would end the whole process, so it is turned
            // into a flag for the main thread.
            try {
                const auto deadline =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
                int round = 0;
                while (std::chrono::steady_clock::now() < deadline) {
                    const ProfilePtr p = Add(ColorTest::DistinctRGB(char('a' + (t + round) % 4)));
                    const ImageModel source = Model(ImageModel::kRGB, ImageModel::kAlphaLast, p);
                    auto transform = manager->GetTransform(
                        source, Model(ImageModel::kGray, ImageModel::kNoAlpha));
                    const unsigned char in[8] = {10, 20, 30, 255, 200, 100, 50, 128};
                    unsigned char out[2] = {0, 0};
                    transform->DoTransform(in, out, 2, false);
                    // The list owns the profiles it names, so this thread may turn out to be the
                    // last owner of one that another thread has already dropped.
                    std::vector<ProfilePtr> all;
                    manager->GetPossibleProfiles(all, ImageModel::kNoSpace, false);
                    TimedRequestThread::GetInstance()->Wake();
                    ++round;
                }
            } catch (...) {
                failed = true;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_FALSE(failed);
}

TEST(ProfileManagerDeathTest, ExitDeletesWhatWaitsAndRunsNoRequest)
{
    // The threadsafe style starts the child as a new run of the test program, since a plain fork
    // would copy the calling thread and leave the request thread out.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Before the clean-up the engine profile must be alive and its request queued; afterwards it
    // must be gone and the manager marked as being destroyed. _Exit skips the static destructors,
    // so the exit code reports these checks alone.
    EXPECT_EXIT(
        {
            ProfilePtr p = Add(ColorTest::DistinctRGB('X'));
            const std::weak_ptr<const VxCmsProfile> engine = p->GetPlatformProfile();
            const tstring key = VxColorProfileManager::Pointer2ID(p.get());
            p.reset();
            bool ok = !engine.expired() && TimedRequestThread::GetInstance()->IsPending(key);
            VxCleanupManager::GetInstance().RunRequests();
            ok = ok && engine.expired() && VxColorProfileManager::IsDestroying();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The real exit: the clean-up manager runs from its static destructor, after other statics
// are gone; deletions still waiting must neither run later nor touch the destroyed manager.
TEST(ProfileManagerDeathTest, ProcessExitWithDeletionsWaiting)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit, unlike _Exit, runs the static destructors. The child has no checks of its own: a
    // crash there would keep the exit code from being 0.
    EXPECT_EXIT(
        {
            ProfilePtr p = Add(ColorTest::DistinctRGB('Y'));
            auto t = VxColorProfileManager::GetInstance()->GetTransform(
                Model(ImageModel::kRGB, ImageModel::kNoAlpha, p),
                Model(ImageModel::kGray, ImageModel::kNoAlpha));
            t.reset();
            p.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
