/*
 * Lets one process hold a role and later launches hand it their paths. An exclusive file lock
 * decides who is primary, and a local socket beside it carries the paths. Claim must come first:
 * the process that gets the lock then calls Listen, while one that finds it taken connects, sends
 * an encoded frame and waits for a one-byte answer. Accept gathers the bytes of each connection
 * and passes on only what Decode accepts.
 */
#include "platform/events/VxSingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace VxEvents {

namespace {

// Writes the lowest byte first whatever the machine's own order, so 258 becomes the bytes 2, 1, 0,
// 0.
void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

bool GetU32(const std::string& in, size_t& pos, uint32_t& v)
{
    // The subtraction is unsigned and relies on pos never exceeding the size. On failure pos stays
    // where it was.
    if (in.size() - pos < 4)
        return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(in[pos + i])) << (8 * i);
    pos += 4;
    return true;
}

// Only a process of this user may hand us paths, whatever the folder's mode says.
bool PeerIsThisUser(qintptr descriptor)
{
    struct ucred cred = {};
    socklen_t len = sizeof cred;
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

} // namespace

struct SingleInstance::Impl
{
    std::string folder;
    std::string name;
    int lockFd = -1;
    std::unique_ptr<QLocalServer> server;
    std::function<void(std::vector<std::string>)> receiver;

    std::string LockPath() const { return folder + "/" + name + ".lock"; }
    std::string SocketPath() const { return folder + "/" + name + ".socket"; }

    void Accept()
    {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            if (!PeerIsThisUser(socket->socketDescriptor())) {
                socket->abort();
                // The disconnected signal is not yet connected to deleteLater for this socket, so
                // it has to be released explicitly.
                socket->deleteLater();
                continue;
            }
            auto buffer = std::make_shared<std::string>();
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A frame may arrive in several pieces, so bytes collect in a buffer shared across
            // calls until the announced length is there. The length is checked as soon as its four
            // bytes are in, before waiting for the rest.
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
                QByteArray bytes = socket->readAll();
                buffer->append(bytes.constData(), size_t(bytes.size()));
                size_t pos = 0;
                uint32_t length = 0;
                if (!GetU32(*buffer, pos, length))
                    return;
                if (length > kMaxMessageBytes - 4 || buffer->size() > kMaxMessageBytes) {
                    socket->abort();
                    return;
                }
                if (buffer->size() < 4 + size_t(length))
                    return;
                std::vector<std::string> paths;
                bool ok = Decode(*buffer, paths);
                // The answer reports only whether the message decoded. It goes out before the
                // receiver runs, so the sending process does not wait for the receiver's work.
                socket->write(ok ? "1" : "0", 1);
                socket->flush();
                socket->disconnectFromServer();
                buffer->clear();
                if (ok && receiver)
                    receiver(std::move(paths));
            });
        }
    }
};

SingleInstance::SingleInstance(const std::string& name, const std::string& folder)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->name = name;
    m_impl->folder = folder;
    if (m_impl->folder.empty())
        m_impl->folder =
            QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
}

SingleInstance::~SingleInstance()
{
    // The server closes while the lock is still held. In the other order, a new primary could
    // already have put its own socket at the same path when this close removes the file.
    if (m_impl->server)
        m_impl->server->close();
    if (m_impl->lockFd >= 0)
        ::close(m_impl->lockFd);
}

std::string SingleInstance::GetSocketPath() const
{
    return m_impl->SocketPath();
}

// Calling this again while holding the lock returns kPrimary at once and sends nothing. With a
// timeout of 0 a process that finds the lock taken gets kFailed without trying to connect.
SingleInstance::Role SingleInstance::Claim(const std::vector<std::string>& paths, int timeoutMs)
{
    if (m_impl->lockFd < 0) {
        int fd =
            ::open(m_impl->LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Without a lock file nobody else can hold the lock either: this process runs on its
        // own, and hears no later launch.
        if (fd < 0)
            return Role::kPrimary;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The descriptor stays open as long as this object lives, because closing it gives up
            // the lock. O_CLOEXEC keeps a program started from here from inheriting it and holding
            // the lock longer.
            m_impl->lockFd = fd;
            return Role::kPrimary;
        }
        // Saved first, since close may overwrite errno. EWOULDBLOCK means that someone else holds
        // the lock; other errors say nothing about a primary.
        int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK)
            return Role::kFailed;
    } else {
        return Role::kPrimary;
    }

    // The holder may still be starting: try until it listens or the time is up.
    const std::string frame = Encode(paths);
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(m_impl->SocketPath()));
        // The time can run out between the loop's check and this call, so the wait is kept to at
        // least 1 ms; Qt takes -1 as no limit.
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(frame.data(), qint64(frame.size()));
            if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
                return Role::kFailed;
            while (socket.bytesAvailable() < 1 &&
                   socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                ;
            char answer = 0;
            if (socket.read(&answer, 1) == 1 && answer == '1')
                return Role::kHandedOver;
            // Only the connection is retried. Once the frame is sent, another attempt could
            // deliver the same paths twice.
            return Role::kFailed;
        }
        QThread::msleep(50);
    }
    return Role::kFailed;
}

bool SingleInstance::Listen(std::function<void(std::vector<std::string>)> receiver)
{
    // Also the case after a Claim that returned kPrimary without being able to open the lock file.
    if (m_impl->lockFd < 0)
        return false;
    m_impl->receiver = std::move(receiver);
    // We hold the lock, so a socket file left there belongs to an instance that has ended.
    QString path = QString::fromStdString(m_impl->SocketPath());
    // Must come before listen, which fails while a file is left at that path.
    QLocalServer::removeServer(path);
    m_impl->server = std::make_unique<QLocalServer>();
    m_impl->server->setSocketOptions(QLocalServer::UserAccessOption);
    m_impl->server->setMaxPendingConnections(8);
    QObject::connect(m_impl->server.get(), &QLocalServer::newConnection, m_impl->server.get(),
                     [impl = m_impl.get()] { impl->Accept(); });
    return m_impl->server->listen(path);
}

// The frame is the body's length, the number of paths, then each path's size and bytes. For the
// single path "/a" the body has 4 + 4 + 2 = 10 bytes and the frame 14. No paths gives a valid
// frame of 8 bytes. The limits are checked in Decode, not here.
std::string SingleInstance::Encode(const std::vector<std::string>& paths)
{
    std::string body;
    PutU32(body, uint32_t(paths.size()));
    for (const std::string& path : paths) {
        PutU32(body, uint32_t(path.size()));
        body += path;
    }
    std::string frame;
    PutU32(frame, uint32_t(body.size()));
    return frame + body;
}

// Accepts a message only as a whole: paths is emptied first and filled only on success, so a
// failure leaves no partial list.
bool SingleInstance::Decode(const std::string& message, std::vector<std::string>& paths)
{
    paths.clear();
    size_t pos = 0;
    uint32_t length = 0, count = 0;
    // The order matters: reading the length first proves there are at least four bytes, so size()
    // - 4 cannot wrap around.
    if (message.size() > kMaxMessageBytes || !GetU32(message, pos, length) ||
        message.size() - 4 != length || !GetU32(message, pos, count) || count > kMaxPaths)
        return false;
    std::vector<std::string> result;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        if (!GetU32(message, pos, size) || size == 0 || size > kMaxPathBytes ||
            message.size() - pos < size)
            return false;
        std::string path = message.substr(pos, size);
        pos += size;
        // Size 0 was refused above, so path[0] exists. Paths have to be absolute, and an embedded
        // null byte would cut them short in C calls.
        if (path[0] != '/' || path.find('\0') != std::string::npos)
            return false;
        result.push_back(std::move(path));
    }
    // Bytes left after the last path mean that the count does not match the body.
    if (pos != message.size())
        return false;
    paths = std::move(result);
    return true;
}

} // namespace VxEvents
