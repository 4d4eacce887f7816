/*
 * Implements the shared test helpers: waiting on the Qt event loop, measuring how a window
 * answers, taking over message boxes and modal dialogs, scoped environment and language, file-time
 * tricks, raw loopback TCP and UDP sockets, and a machine-wide lock. The Qt-side waits
 * (PostBehind, measureRepaints) go through waitUntil, so posted messages, timers and signals keep
 * running while a test waits. The scoped classes save a global setting in their constructor and
 * put it back in their destructor. The rewrite helpers first call untilALaterChangeTime, so that a
 * change put back to its old modification time still shows in the status-change time. The UDP port
 * checks read the kernel's socket tables under /proc and set them against this process's own
 * sockets found through /proc/self/fd.
 */
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QFileInfo>
#include <QFile>
#include <QDir>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QThread>
#include <QPaintEvent>
#include <QWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include "platform/app_identity.h"
#include "platform/datagram.h"
#include "platform/messages.h"
#include "platform/port_owner.h"
#include "platform/window.h"

#include <algorithm>
#include <set>
#include <cerrno>
#include <cstring>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

bool PostBehind()
{
    platform::MessageWindow window(QStringLiteral("message behind"));
    bool handled = false;
    // The window is this call's own, so any number will do.
    window.onMessage(platform::WM_USER, [&](platform::WPARAM, platform::LPARAM) {
        handled = true;
        return platform::LRESULT(0);
    });
    // A failed post returns false without waiting; the window and its handler end with this call,
    // so the reference to `handled` does not outlive it.
    return platform::postMessage(window.handle(), platform::WM_USER, 0, 0) && waitUntil([&] { return handled; });
}

bool catchesSignal(qint64 pid, int signalNumber)
{
    // A process that has gone, or whose status cannot be read, gives false.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:"))
            continue;
        bool ok = false;
        // SigCgt is a hex mask where bit n-1 stands for signal n: signal 15 is bit 14, so a mask
        // of 4000 makes catchesSignal(pid, 15) true. Only the first SigCgt line is looked at.
        const quint64 caught = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (caught >> (signalNumber - 1) & 1u) != 0;
    }
    return false;
}

Answering measureRepaints(const std::function<bool()>& busy, const std::function<void()>& eachRound, int maxRounds,
                          int stallMs)
{
    // Counts paint events only, so a rise in the count tells that the UI thread handled the
    // update().
    struct Painted : QWidget {
        int paints = 0;
        void paintEvent(QPaintEvent*) override { ++paints; }
    } window;
    window.resize(80, 40);
    window.show();
    Answering a;
    // A busy() false from the start gives zero rounds and slowestMs 0.
    while (busy() && a.rounds < maxRounds) {
        const int before = window.paints;
        QElapsedTimer clock;
        clock.start();
        window.update();
        // No repaint within stallMs ends the measurement at once, keeping the rounds counted so
        // far.
        if (!waitUntil([&] { return window.paints > before; }, stallMs)) {
            a.stalled = true;
            return a;
        }
        // Measured from update() to the paint seen, so it includes waitUntil's polling step as
        // well as the UI thread's delay.
        a.slowestMs = std::max<int64_t>(a.slowestMs, clock.elapsed());
        ++a.rounds;
        if (eachRound)
            eachRound();
    }
    return a;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // done() is asked once more after the deadline, so a condition that came true during the
        // last round still counts.
        if (timer.elapsed() > timeoutMs)
            return done();
        // At most 10 ms of events per round; the 1 ms sleep keeps the loop from spinning when
        // nothing is queued.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

MessageBoxRecorder::MessageBoxRecorder(platform::MsgResult answer)
{
    // Captures `this`: the recorder must outlive every message box shown while it is installed,
    // and its destructor takes the answerer away again.
    platform::setMessageBoxAnswerer([this, answer](const platform::MessageBoxCall& call) {
        calls_.push_back(call);
        return answer;
    });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    platform::setMessageBoxAnswerer({});
}

QStringList MessageBoxRecorder::texts() const
{
    QStringList out;
    for (const auto& c : calls_)
        out << c.text;
    return out;
}

ModalCloser::ModalCloser(std::function<void(QDialog&)> seen, std::function<bool(QDialog&)> ready)
    : timer_(std::make_unique<QTimer>())
{
    timer_->setInterval(50);
    // `waited` is one counter for all dialogs and ticks: it grows once per not-ready dialog per
    // tick, and at 200 (10 s at 50 ms) the dialog is closed anyway. Two dialogs that are both
    // still loading use it up twice as fast.
    QObject::connect(timer_.get(), &QTimer::timeout, [seen = std::move(seen), ready = std::move(ready),
                                                      waited = 0]() mutable {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QDialog*>(w);
            if (!d || !d->isVisible() || d->windowTitle().isEmpty())
                continue;
            if (ready && !ready(*d) && ++waited < 200)
                continue;
            // Any dialog closed starts the count again for the next.
            waited = 0;
            seen(*d);
            // reject() ends the dialog's exec() with Rejected, so the command that opened it
            // returns.
            d->reject();
        }
    });
    timer_->start();
}

ModalCloser::~ModalCloser() = default;

void ModalCloser::stop()
{
    timer_->stop();
}

TempHome::TempHome()
{
    hadPrevious_ = qEnvironmentVariableIsSet("VELUNA_HOME");
    // The old value is kept along with whether it was set, so an unset variable is unset again
    // rather than left empty.
    previous_ = qgetenv("VELUNA_HOME");
    qputenv("VELUNA_HOME", dir_.path().toUtf8());
}

TempHome::~TempHome()
{
    // The dir_ member is removed only after this body, once VELUNA_HOME no longer points at it.
    if (hadPrevious_)
        qputenv("VELUNA_HOME", previous_);
    else
        qunsetenv("VELUNA_HOME");
}

QString binDir()
{
    QByteArray dir = qgetenv("VELUNA_BIN_DIR");
    // An empty VELUNA_BIN_DIR counts as unset; the fallback is the bin folder beside the test
    // program's own folder.
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + "/../bin" : QString::fromUtf8(dir);
}

QString sourceDir()
{
    // Empty when VELUNA_SOURCE_DIR is unset.
    return QString::fromUtf8(qgetenv("VELUNA_SOURCE_DIR"));
}

QStringList cutTreeLabels(const QTreeWidget& tree, int column)
{
    // The room the style gives the text of each cell, less the margins its
    // painter keeps on both sides, as the view measures before eliding.
    const int margin = tree.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &tree) + 1;
    QStringList cut;
    // A generic lambda handed itself, so it can recurse into the children without a std::function.
    const auto visit = [&](auto&& self, QTreeWidgetItem* item) -> void {
        const QModelIndex index = tree.indexFromItem(item, column);
        QStyleOptionViewItem option;
        option.initFrom(tree.viewport());
        option.rect = tree.visualRect(index);
        option.text = item->text(column);
        const QVariant font = item->data(column, Qt::FontRole);
        // An item's own font, when it sets one, decides how wide its text is measured; otherwise
        // the tree's.
        option.font = font.isValid() ? font.value<QFont>() : tree.font();
        option.fontMetrics = QFontMetrics(option.font);
        option.features = QStyleOptionViewItem::HasDisplay;
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        const QRect text = tree.style()->subElementRect(QStyle::SE_ItemViewItemText, &option, &tree);
        // With a margin of 3 and a text rect 100 px wide, 94 px are left, so a label 95 px wide is
        // listed as cut.
        if (option.fontMetrics.horizontalAdvance(option.text) > text.width() - 2 * margin)
            cut << option.text;
        for (int i = 0; i < item->childCount(); ++i)
            self(self, item->child(i));
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        visit(visit, tree.topLevelItem(i));
    return cut;
}

QString screenshotPath(const QString& name)
{
    const QString folder = binDir() + QStringLiteral("/../screenshots");
    // The result of mkpath is not checked; a folder that could not be made shows later as a failed
    // save.
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

bool saveScreenshot(QWidget& widget, const QString& name)
{
    if (kUnderThreadChecker)
        return true;
    return widget.grab().save(screenshotPath(name));
}

QByteArray randomBytes(std::size_t size, quint32 seed)
{
    // fillRange writes whole 32-bit words, so one word more is made and only `size` bytes are
    // kept: size 10 fills 3 words (12 bytes) and keeps 10. The same seed gives the same bytes.
    std::vector<quint32> words(size / 4 + 1);
    QRandomGenerator(seed).fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char*>(words.data()), qsizetype(size));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An unreadable file and an empty one both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // WriteOnly truncates the file first; a short write counts as failure and may leave the file
    // half written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

namespace {

bool laterThan(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

bool setModified(const QByteArray& name, const struct timespec& modified)
{
    // UTIME_OMIT leaves the access time alone; the second entry sets the modification time.
    // Setting times moves the status-change time to now.
    const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
    return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

}  // namespace

void untilALaterChangeTime(const QString& path)
{
    struct stat before {};
    // A path that cannot be stat'ed returns at once, with no wait.
    if (::stat(QFile::encodeName(path).constData(), &before) != 0)
        return;
    const QString probe = path + QStringLiteral(".tick");
    QElapsedTimer waited;
    waited.start();
    struct stat now {};
    // A probe file beside the target is written again and again until its change time passes the
    // target's, for at most 5 s; a failed write or stat stops early.
    do {
        if (!writeFile(probe, "t") || ::stat(QFile::encodeName(probe).constData(), &now) != 0)
            break;
    } while (!laterThan(now.st_ctim, before.st_ctim) && waited.elapsed() < 5000);
    // The probe is removed however the loop ended.
    QFile::remove(probe);
}

bool rewriteKeepingTheTime(const QString& path, qint64 at)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    // `at` at or past the end fails, so the size never changes: in a 100-byte file, at 90 writes
    // 10 bytes and at 20 writes 64.
    if (::stat(name.constData(), &before) != 0 || at >= before.st_size)
        return false;
    untilALaterChangeTime(path);
    {
        // The file is closed at the end of this block, so the buffered write reaches it before the
        // modification time is put back.
        QFile f(path);
        const QByteArray bytes(qsizetype(std::min<qint64>(64, before.st_size - at)), 'w');
        if (!f.open(QIODevice::ReadWrite) || !f.seek(at) || f.write(bytes) != bytes.size())
            return false;
    }
    // Puts back the modification time saved before the write, nanoseconds included.
    return setModified(name, before.st_mtim);
}

bool replaceKeepingTheTime(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    if (::stat(name.constData(), &before) != 0)
        return false;
    untilALaterChangeTime(path);
    // The new file sits beside the old, so the rename replaces it in the same folder and the path
    // gets a new file.
    const QString other = path + QStringLiteral(".new");
    const QByteArray otherName = QFile::encodeName(other);
    // Each step runs only if the one before succeeded; a failure after the write leaves the .new
    // file behind. The content is random with a fixed seed, same size as before.
    return writeFile(other, randomBytes(std::size_t(before.st_size), 77)) && setModified(otherName, before.st_mtim) &&
           ::rename(otherName.constData(), name.constData()) == 0;
}

TcpPeer::TcpPeer(const QString& address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A bad address or a refused connect closes the socket, so valid() says false.
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr) != 1 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        close();
}

bool TcpPeer::send(const QByteArray& bytes) const
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A loop because send may take only part; MSG_NOSIGNAL turns a write to a closed
        // connection into an error instead of SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.constData() + done, std::size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

std::optional<QByteArray> TcpPeer::readSome(int timeoutMs) const
{
    pollfd p{fd_, POLLIN, 0};
    // A time-out and a poll error both give an empty array, not nullopt; a negative time-out
    // becomes 0, a single check without waiting.
    if (::poll(&p, 1, std::max(timeoutMs, 0)) != 1)
        return QByteArray();
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // 0 is the peer's orderly close and a negative value an error; both give nullopt.
    if (n <= 0)
        return std::nullopt;
    return QByteArray(buffer, int(n));
}

QByteArray TcpPeer::read(std::size_t count, int timeoutMs) const
{
    // Never more than asked for: what follows stays for the next read.
    QByteArray out(qsizetype(count), Qt::Uninitialized);
    std::size_t got = 0;
    QElapsedTimer t;
    t.start();
    // Each poll waits at most 20 ms, so the deadline is checked that often; on time-out what
    // arrived so far is returned, shorter than `count`.
    while (got < count && t.elapsed() < timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) != 1)
            continue;
        const ssize_t n = ::recv(fd_, out.data() + got, count - got, 0);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    out.truncate(qsizetype(got));
    return out;
}

bool TcpPeer::seesEnd(int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    // Each round waits only the time left; data read is dropped and only nullopt (FIN or error)
    // ends the wait with true.
    while (t.elapsed() < timeoutMs)
        if (!readSome(int(timeoutMs - t.elapsed())))
            return true;
    return false;
}

TcpPeer::End TcpPeer::waitForEnd(int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    char buffer[65536];
    while (t.elapsed() < timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        // At least 1 ms, so a nearly spent deadline never hands poll 0 or a negative value.
        if (::poll(&p, 1, int(std::max<qint64>(1, timeoutMs - t.elapsed()))) != 1)
            continue;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n == 0)
            return End::Orderly;
        // EINTR and EAGAIN keep waiting; a reset gives Reset, other errors None.
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return errno == ECONNRESET ? End::Reset : End::None;
    }
    return End::None;
}

void TcpPeer::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Setting -1 makes a second close do nothing and valid() false.
    fd_ = -1;
}

void TcpPeer::reset()
{
    // Linger on with zero time makes the close drop unsent data and send a reset instead of a FIN.
    const linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close();
}

TcpListener::TcpListener(int receiveBufferBytes)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listen, so the accepted connections take this buffer size.
    if (receiveBufferBytes > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The zeroed port lets the kernel pick one, which getsockname reads back; on any failure port_
    // stays 0.
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
}

TcpListener::~TcpListener()
{
    ::close(fd_);
}

std::unique_ptr<TcpPeer> TcpListener::accept(int timeoutMs) const
{
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1)
        return nullptr;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // The new TcpPeer owns the descriptor and closes it.
    return fd < 0 ? nullptr : std::make_unique<TcpPeer>(fd);
}

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : name_(name), previous_(qgetenv(name)), hadPrevious_(qEnvironmentVariableIsSet(name))
{
    // A null array unsets the variable; an empty but non-null one sets it to the empty string.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    // name_ is the caller's pointer, not a copy, so the string it points to must outlive the
    // object.
    if (hadPrevious_)
        qputenv(name_, previous_);
    else
        qunsetenv(name_);
}

ScopedLanguage::ScopedLanguage(unsigned language) : previous_(platform::appLanguage())
{
    platform::setAppLanguage(language);
}

ScopedLanguage::~ScopedLanguage()
{
    platform::setAppLanguage(previous_);
}

static sockaddr_in ipv4(uint32_t addressHost, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // Callers give host order; port and address are both turned into network order here.
    a.sin_addr.s_addr = htonl(addressHost);
    return a;
}

UdpPeer::UdpPeer(uint32_t addressHost, uint16_t port, bool sharePort)
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Stamps each datagram on arrival, not when it is read.
    ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
    if (sharePort) {
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    }
    const sockaddr_in a = ipv4(addressHost, port);
    // A failed bind is only recorded in bound_; the socket stays open.
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

UdpPeer::~UdpPeer()
{
    ::close(fd_);
}

uint16_t UdpPeer::port() const
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

bool UdpPeer::sendTo(uint16_t port, const QByteArray& bytes, uint32_t hostAddress) const
{
    const sockaddr_in a = ipv4(hostAddress, port);
    // True only when the whole datagram was sent.
    return ::sendto(fd_, bytes.constData(), std::size_t(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&a),
                    sizeof a) == bytes.size();
}

std::optional<UdpPeer::Datagram> UdpPeer::receive(int timeoutMs) const
{
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1)
        return std::nullopt;
    char buffer[65536];
    platform::DatagramInfo info;
    const ssize_t got = platform::receiveDatagram(fd_, buffer, sizeof buffer, info);
    if (got < 0)
        return std::nullopt;
    Datagram d;
    d.bytes = QByteArray(buffer, int(got));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &info.from.sin_addr, text, sizeof text);
    d.from = QString::fromLatin1(text);
    d.fromPort = ntohs(info.from.sin_port);
    // Without a kernel timestamp atMs stays 0; 12 s and 345678 µs give 12345 ms.
    if (info.hasTimestamp)
        d.atMs = qint64(info.timestamp.tv_sec) * 1000 + info.timestamp.tv_usec / 1000;
    return d;
}

std::optional<UdpPeer::Datagram> UdpPeer::receiveFrom(uint16_t fromPort, int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    // A datagram from another port is dropped and the wait goes on with the time left; once time
    // is up, receive(0) still takes what is already queued.
    while (auto d = receive(int(std::max<qint64>(0, timeoutMs - t.elapsed()))))
        if (d->fromPort == fromPort)
            return d;
    return std::nullopt;
}

namespace {

// Socket inodes of every socket on local UDP `port`, of any process.
std::set<quint64> udpSocketsOnPort(uint16_t port)
{
    std::set<quint64> onPort;
    // Both the IPv4 and IPv6 tables count; one that cannot be opened is skipped.
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        if (file.open(QIODevice::ReadOnly))
            for (quint64 inode : platform::udpInodesForPort(file.readAll(), port))
                onPort.insert(inode);
    }
    return onPort;
}

// Socket inodes of this process's descriptors, from their links.
std::set<quint64> ownSockets()
{
    std::set<quint64> own;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64];
        // readlink writes no terminating zero, so its length is used; a failed read gives an empty
        // link, skipped below.
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
        const QByteArray link(target, n > 0 ? qsizetype(n) : 0);
        if (!link.startsWith("socket:[") || !link.endsWith(']'))
            continue;
        bool ok = false;
        // Strips "socket:[" and "]": "socket:[12345]" gives 12345.
        const quint64 inode = link.mid(8, link.size() - 9).toULongLong(&ok);
        if (ok)
            own.insert(inode);
    }
    return own;
}

}  // namespace

bool udpPortHeldByAnotherProcess(uint16_t port)
{
    std::set<quint64> onPort = udpSocketsOnPort(port);
    // What is left after removing this process's own sockets belongs to others.
    for (quint64 inode : ownSockets())
        onPort.erase(inode);
    return !onPort.empty();
}

std::set<quint64> ownUdpSocketsOnPort(uint16_t port)
{
    const std::set<quint64> onPort = udpSocketsOnPort(port);
    std::set<quint64> own;
    for (quint64 inode : ownSockets())
        if (onPort.count(inode))
            own.insert(inode);
    return own;
}

MachineLock::MachineLock(const QString& name, int timeoutMs)
{
    const QByteArray path = QFile::encodeName(QStringLiteral("/tmp/veluna-tests-") + name + QStringLiteral(".lock"));
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0)  // made by another user: a lock needs no writing
        fd_ = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    // flock, not fcntl: the lock belongs to this open file, so it also
    // excludes a second lock taken in this same process.
    QElapsedTimer t;
    t.start();
    // Tries without blocking every 20 ms until it gets the lock or time runs out; held_ keeps the
    // last try's result.
    while (!(held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0) && t.elapsed() < timeoutMs)
        QThread::msleep(20);
}

MachineLock::~MachineLock()
{
    // Closing the descriptor drops the flock; a file that could not be opened leaves fd_ at -1.
    if (fd_ >= 0)
        ::close(fd_);
}

uint16_t freeUdpPort()
{
    // Binding port 0 on every address lets the kernel pick a free port; the socket closes on
    // return, so another program can take the port before it is used.
    return UdpPeer(INADDR_ANY, 0).port();
}

bool waitUdpPortFree(uint16_t port, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    do {
        // A throwaway socket that does not share: it binds only while no other socket holds the
        // port, and it closes at once.
        if (UdpPeer(INADDR_ANY, port).bound())
            return true;
        QThread::msleep(50);
    } while (t.elapsed() < timeoutMs);
    return false;
}

}  // namespace testsupport
