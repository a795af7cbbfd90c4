#include "rendering/VxTileReadAhead.h"

#include "image/ImageModel.h"
#include "image/VxColorProfile.h"
#include "image/VxImage.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "rendering/VxTileStore.h"

#include <cxxabi.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <vector>

namespace {

// Tiles read ahead that may wait at once: a few rings around the largest views.
constexpr size_t kMaxWaiting = 96;

std::mutex s_instanceMutex;
std::weak_ptr<VxTileReadAhead> s_instance;

std::atomic<uint64_t> s_finished{0};
std::mutex s_listenerMutex;
std::map<int, std::function<void()>> s_listeners;
int s_nextListener = 1;

// Pixel buffers of the worker's images, given back when the last holder lets an image go and
// taken again by the next read of the same shape. Freed, a tile's megabytes went back to the
// system, and the next read spent longer taking page faults on fresh pages than reading.
class SpareImages
{
public:
    void Give(VxImage* image)
    {
        // Both declared before the lock, so freed after it is let go.
        std::unique_ptr<VxImage> held(image), oldest;
        std::lock_guard<std::mutex> lock(m_mutex);
        // When full, the oldest goes for the newest, whose shape is likelier the next read's.
        if (m_images.size() >= kMax) {
            oldest = std::move(m_images.front());
            m_images.erase(m_images.begin());
        }
        m_images.push_back(std::move(held));
    }
    // One of the given shape, or null.
    std::unique_ptr<VxImage> Take(const VxSize<long>& size, int border,
                                  const ImageModel* model = nullptr)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_images.rbegin(); it != m_images.rend(); ++it)
            if ((*it)->GetSize() == size && (*it)->GetBorder() == border &&
                (!model || (*it)->GetModel() == *model)) {
                std::unique_ptr<VxImage> image = std::move(*it);
                m_images.erase(std::next(it).base());
                return image;
            }
        return nullptr;
    }

private:
    // A few tiles' worth: a pan lets go of about as many tiles as it reads.
    static constexpr size_t kMax = 8;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<VxImage>> m_images;
};

// Never destroyed: images of textures that outlive static destruction still give theirs.
SpareImages& Spares()
{
    static SpareImages* spares = new SpareImages();
    return *spares;
}

// The image, handed to the spares when its last holder lets go.
boost::shared_ptr<VxImage> GivenBackWhenDone(VxImage* image)
{
    return boost::shared_ptr<VxImage>(image, [](VxImage* done) { Spares().Give(done); });
}

} // namespace

std::shared_ptr<VxTileReadAhead> VxTileReadAhead::Acquire()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    std::shared_ptr<VxTileReadAhead> instance = s_instance.lock();
    if (!instance) {
        instance.reset(new VxTileReadAhead());
        s_instance = instance;
    }
    return instance;
}

VxTileReadAhead::VxTileReadAhead()
{
    m_thread = std::thread([this] { Run(); });
}

VxTileReadAhead::~VxTileReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        for (const JobPtr& job : m_urgent)
            Drop(job);
        for (const JobPtr& job : m_ahead)
            Drop(job);
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void VxTileReadAhead::Queue(const JobPtr& job, bool urgent)
{
    if (!job)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (job->m_state.load(std::memory_order_acquire) != Job::kQueued)
            return; // under way, finished or dropped: nothing to move
        if (std::find(m_urgent.begin(), m_urgent.end(), job) != m_urgent.end())
            return; // already read before any other
        const auto waiting = std::find(m_ahead.begin(), m_ahead.end(), job);
        if (waiting != m_ahead.end())
            m_ahead.erase(waiting);
        (urgent ? m_urgent : m_ahead).push_back(job);
        while (m_ahead.size() > kMaxWaiting) {
            Drop(m_ahead.front());
            m_ahead.pop_front();
        }
    }
    m_wake.notify_one();
}

void VxTileReadAhead::Drop(const JobPtr& job)
{
    if (!job)
        return;
    int queued = Job::kQueued;
    job->m_state.compare_exchange_strong(queued, Job::kDropped, std::memory_order_acq_rel);
}

uint64_t VxTileReadAhead::GetFinishedCount()
{
    return s_finished.load();
}

int VxTileReadAhead::AddListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(s_listenerMutex);
    const int id = s_nextListener++;
    s_listeners[id] = std::move(listener);
    return id;
}

void VxTileReadAhead::RemoveListener(int id)
{
    std::lock_guard<std::mutex> lock(s_listenerMutex);
    s_listeners.erase(id);
}

void VxTileReadAhead::Run()
{
    pthread_setname_np(pthread_self(), "vx-tile-read");
    // Reads give way to the drawing: the worker's nice value is five above that of the thread
    // that started it. At the same priority a read took half of a core from the renderer's
    // thread there while it rasterised a frame, which took longer by as much; a frame never
    // waits for a read (a tile not read yet is drawn from the coarser level). Five above, a
    // read takes about a quarter of that core; further still, the reads fell behind a fast pan
    // on two cores and many more tiles were drawn from the coarser level.
    const id_t self = static_cast<id_t>(gettid());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, self);
    if (errno == 0)
        setpriority(PRIO_PROCESS, self, std::min(nice + 5, 19));
    for (;;) {
        JobPtr job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_urgent.empty() || !m_ahead.empty(); });
            if (m_stop)
                return;
            if (!m_urgent.empty()) {
                job = std::move(m_urgent.front());
                m_urgent.pop_front();
            } else {
                job = std::move(m_ahead.back());
                m_ahead.pop_back();
            }
        }
        int queued = Job::kQueued;
        if (!job->m_state.compare_exchange_strong(queued, Job::kRunning,
                                                  std::memory_order_acq_rel))
            continue; // dropped while it waited
        try {
            Process(*job);
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            job->image.reset();
            job->prepared.reset();
            job->failed = true;
        }
        job->m_state.store(Job::kDone, std::memory_order_release);
        // The job goes before the listeners run: its store and pixels are not kept longer
        // than its tile wants them.
        job.reset();
        ++s_finished;
        std::lock_guard<std::mutex> lock(s_listenerMutex);
        for (const auto& entry : s_listeners)
            entry.second();
    }
}

void VxTileReadAhead::Process(Job& job)
{
    const VxRect<long>& r = job.rect;
    const VxSize<long> size(r.right - r.left, r.bottom - r.top);
    // A spare holds whatever it last held, as fresh memory would: the read writes every
    // pixel, the padding below every border pixel.
    std::unique_ptr<VxImage> read = Spares().Take(size, 1, &job.store->GetModel());
    if (!read)
        read.reset(new VxImage(size, job.store->GetModel(), 1));
    boost::shared_ptr<VxImage> image = GivenBackWhenDone(read.release());
    job.store->Read(r, *image, 0, 0);
    // The border as a draw fills it before upload.
    if (image->GetModel().GetColorSpace() == ImageModel::kGray && job.grayAsAlpha)
        image->ClearPadding(0);
    else
        image->FillPadding(false);
    job.image = image;
    if (!job.renderProfile)
        return;
    VxImage view(*image, VxRect<long>(-1, -1, image->GetWidth() + 1, image->GetHeight() + 1));
    // A spare to prepare into, where the preparation writes every byte of it: the view as
    // large as the texture (nothing beyond it to clear) and no CMYK separation pass (which
    // writes some channels only). Taken only if its model is the one prepared.
    const bool powerOfTwo = (view.GetWidth() & (view.GetWidth() - 1)) == 0 &&
                            (view.GetHeight() & (view.GetHeight() - 1)) == 0;
    std::unique_ptr<VxImage> spare;
    if (powerOfTwo && job.renderProfile->GetColorSpace() != ImageModel::kCMYK)
        spare = Spares().Take(view.GetSize(), 0);
    VxImage* prepared = VxSharedOpenGLContext::PrepareImageForLoading(
        &view, spare.get(), job.grayAsAlpha, job.renderProfile, job.renderMode);
    if (prepared == spare.get())
        spare.release();
    else if (spare)
        Spares().Give(spare.release());
    if (prepared == &view)
        // The view borrows the tile's pixels; the prepared image is a copy of its own.
        job.prepared = GivenBackWhenDone(new VxImage(
            view, VxRect<long>(0, 0, view.GetWidth(), view.GetHeight()), view.GetModel(), 0));
    else
        job.prepared = GivenBackWhenDone(prepared);
}
