#pragma once
// One running instance per user. The first launch holds an flock on a file in the user's
// runtime folder and listens on a local socket beside it; a later launch finds the lock
// taken, hands its file paths to the first over the socket and ends without touching anything
// of the first's (its scratch folders above all).
//
// The socket lives in the runtime folder (mode 0700, this user's) and the listener also checks
// the peer's user id, so only this user's processes are heard. What is heard is bounded: at
// most kMaxPaths absolute paths of at most kMaxPathBytes each, in one message of at most
// kMaxMessageBytes; anything else is dropped whole and nothing of it is opened.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VxEvents {

class SingleInstance
{
public:
    static constexpr size_t kMaxPaths = 64;
    static constexpr size_t kMaxPathBytes = 4096;
    static constexpr size_t kMaxMessageBytes = 8 + kMaxPaths * (4 + kMaxPathBytes);

    enum class Role
    {
        kPrimary,    // this process is the instance; Listen() next (it fails when no lock
                     // file could be made: the process then hears no later launch)
        kHandedOver, // another instance took the paths; this process should end (status 0)
        kFailed      // the lock was taken but nobody answered; this process should end
    };

    // name: the base name of the lock file and socket; folder: where they live (empty: the
    // user's runtime folder).
    explicit SingleInstance(const std::string& name, const std::string& folder = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock, or hands the UTF-8 paths to the instance that holds it (waiting up to
    // timeoutMs for it to listen and acknowledge). Needs a Qt application object.
    Role Claim(const std::vector<std::string>& paths, int timeoutMs = 5000);

    // Primary only: starts listening; each accepted list reaches receiver on the main thread.
    // False when the socket cannot be made.
    bool Listen(std::function<void(std::vector<std::string>)> receiver);

    std::string GetSocketPath() const;

    // The wire format, also for tests: a 32-bit length of what follows, a 32-bit count, then
    // per path a 32-bit length and its bytes (little-endian). Decode takes a whole frame and
    // returns false (and clears paths) for anything outside the bounds above, an empty or
    // relative path, a NUL byte or bytes left over.
    static std::string Encode(const std::vector<std::string>& paths);
    static bool Decode(const std::string& message, std::vector<std::string>& paths);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace VxEvents
