#include "common/digest.h"

#include "common/digest_cache.h"
#include "platform/window.h"

#include <QCryptographicHash>
#include <QFile>

#include <array>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

namespace digest {

namespace {

// The two 256-entry tables of the table-driven CRC-16/MODBUS, built once at
// compile time from the reflected polynomial 0xA001.
struct CrcTables {
    std::array<uint8_t, 256> hi{};
    std::array<uint8_t, 256> lo{};
};

constexpr CrcTables makeTables()
{
    CrcTables t;
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
        t.lo[i] = uint8_t(crc & 0xFF);
        t.hi[i] = uint8_t(crc >> 8);
    }
    return t;
}

constexpr CrcTables kTables = makeTables();

// The observer of the passes, shared with the pass threads.
struct Observer {
    std::mutex mutex;
    std::shared_ptr<const PassObserver> observer;
};

Observer& observerSlot()
{
    static Observer* const slot = new Observer();  // pass threads may outlive the statics
    return *slot;
}

void notify(PassPoint point, const QString& path)
{
    std::shared_ptr<const PassObserver> observer;
    {
        std::lock_guard lock(observerSlot().mutex);
        observer = observerSlot().observer;
    }
    if (observer)
        (*observer)(point, path);
}

int64_t realTimeNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + int64_t(now.tv_nsec);
}

// One reading of the file. `opened` and `closed`: its stamp before the first
// byte and after the last, through the same descriptor (a file renamed over
// the path meanwhile is not the one read). `observed`: the pass is one the
// observer is told of.
std::string md5Pass(const QString& path, const std::function<bool(uint64_t done, uint64_t size)>& progress,
                    filestamp::FileStamp* opened, filestamp::FileStamp* closed, bool observed)
{
    QFile file(path);
    // Unbuffered, in blocks of 1 MiB: the bytes go from the system straight
    // into the block, a gigabyte of material in a thousand reads.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::string();
    if (opened) {
        const std::optional<filestamp::FileStamp> stamp = filestamp::StampOf(file.handle());
        if (!stamp)
            return std::string();
        *opened = *stamp;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    constexpr qint64 kBlock = 1 << 20;
    const std::unique_ptr<char[]> block(new char[std::size_t(kBlock)]);
    const uint64_t size = uint64_t(std::max<qint64>(0, file.size()));
    uint64_t done = 0;
    for (;;) {
        const qint64 n = file.read(block.get(), kBlock);
        if (n < 0)
            return std::string();  // a read error must not pass as a digest
        if (n == 0)
            break;
        hash.addData(QByteArrayView(block.get(), n));
        done += uint64_t(n);
        if (progress && !progress(done, size))
            return std::string();
    }
    if (observed)
        notify(PassPoint::kRead, path);
    if (closed) {
        const std::optional<filestamp::FileStamp> stamp = filestamp::StampOf(file.handle());
        if (!stamp)
            return std::string();
        *closed = *stamp;
    }
    return hash.result().toHex().toStdString();
}

}  // namespace

std::string Md5OfFile(const QString& path)
{
    return Md5OfFile(path, nullptr);
}

std::string Md5OfFile(const QString& path, const std::function<bool(uint64_t done, uint64_t size)>& progress,
                      filestamp::FileStamp* stamp)
{
    return md5Pass(path, progress, stamp, nullptr, false);
}

std::string CachedMd5OfFile(const QString& path, const std::function<bool(uint64_t done, uint64_t size)>& progress,
                            filestamp::FileStamp& stamp)
{
    DigestCache& cache = DigestCache::Shared();
    if (std::optional<DigestCache::Entry> kept = cache.Find(path)) {
        stamp = kept->stamp;
        return std::move(kept->md5);
    }
    DigestCache::Pass pass;
    pass.startNs = realTimeNs();
    notify(PassPoint::kStarted, path);
    pass.md5 = md5Pass(path, progress, &pass.opened, &pass.closed, true);
    pass.endNs = realTimeNs();
    cache.Keep(pass);
    stamp = pass.opened;
    return pass.md5;
}

void SetPassObserver(PassObserver observer)
{
    std::shared_ptr<const PassObserver> installed;
    if (observer)
        installed = std::make_shared<const PassObserver>(std::move(observer));
    std::lock_guard lock(observerSlot().mutex);
    observerSlot().observer = std::move(installed);
}

uint16_t Crc16Modbus(const uint8_t* data, std::size_t length)
{
    uint8_t lo = 0xFF;
    uint8_t hi = 0xFF;
    for (std::size_t i = 0; i < length; ++i) {
        const uint8_t index = lo ^ data[i];
        lo = hi ^ kTables.lo[index];
        hi = kTables.hi[index];
    }
    return uint16_t(hi << 8 | lo);
}

bool CheckCrcTrailer(const uint8_t* data, std::size_t length)
{
    if (data == nullptr || length < 2)
        return false;
    const uint16_t crc = Crc16Modbus(data, length - 2);
    return data[length - 2] == uint8_t(crc & 0xFF) && data[length - 1] == uint8_t(crc >> 8);
}

void AppendCrcTrailer(QByteArray& data)
{
    const uint16_t crc =
        Crc16Modbus(reinterpret_cast<const uint8_t*>(data.constData()), std::size_t(data.size()));
    data.append(char(crc & 0xFF));
    data.append(char(crc >> 8));
}

// ------------------------------------------------------------ BackgroundMd5

// What the starting thread and its passes share. A pass posts only under
// the lock and only while it is not cancelled, so once Cancel has marked it
// the pass never touches the context again, whether or not it still runs.
struct BackgroundMd5::Shared {
    std::mutex mutex;
    uint64_t cancelled = 0;  // the generation cancelled last
};

BackgroundMd5::BackgroundMd5() : shared_(std::make_shared<Shared>()), context_(std::make_unique<QObject>()) {}

BackgroundMd5::~BackgroundMd5()
{
    Cancel();
}

void BackgroundMd5::Cancel()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->cancelled = generation_;
    }
    running_ = false;
}

void BackgroundMd5::Start(const QString& path, Progress progress, Done done)
{
    Cancel();
    const uint64_t generation = ++generation_;
    running_ = true;
    // The callbacks, and the strings they hold, stay on this thread; the pass
    // posts only numbers and the digest. A string shared with the pass would
    // be freed by whichever thread let go last, through a count inside Qt
    // that the thread checker cannot see.
    progress_ = std::move(progress);
    done_ = std::move(done);
    const bool wantProgress = bool(progress_);
    std::shared_ptr<Shared> shared = shared_;
    QObject* context = context_.get();
    // What the thread posts runs on this thread, and only while this pass is
    // the current one: a cancelled pass's last posts are dropped here.
    auto current = [this, generation] { return generation_ == generation && running_; };
    // Posts `call` unless the pass was cancelled; false when it was.
    auto post = [shared, context, generation](std::function<void()> call) {
        std::lock_guard lock(shared->mutex);
        if (shared->cancelled >= generation)
            return false;
        platform::postCall(context, std::move(call));
        return true;
    };
    // The pass reads a copy of the path of its own, for the same reason.
    std::thread thread([file = QString(path.constData(), path.size()), shared, generation, wantProgress, current,
                        post, this]() {
        int shown = -1;
        filestamp::FileStamp stamp;
        const std::string md5 = CachedMd5OfFile(
            file,
            [&](uint64_t doneBytes, uint64_t size) {
                const int percent = size == 0 ? 100 : int(doneBytes * 100 / size);
                if (percent == shown || !wantProgress) {
                    std::lock_guard lock(shared->mutex);
                    return shared->cancelled < generation;
                }
                shown = percent;
                return post([=, this] {
                    // A copy: the callback may start the next pass.
                    const Progress progress = progress_;
                    if (current() && progress)
                        progress(percent);
                });
            },
            stamp);
        post([=, this] {
            if (!current())
                return;
            running_ = false;
            const Done done = std::move(done_);
            done_ = nullptr;
            progress_ = nullptr;
            if (done)
                done(md5, stamp);
        });
        notify(PassPoint::kEnded, file);
    });
    thread.detach();
}

}  // namespace digest
