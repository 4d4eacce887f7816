#include "common/digest.h"
#include "common/digest_cache.h"

#include "tests/support/digest_passes.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

using namespace digest;

namespace {

uint16_t crc(const QByteArray& b)
{
    return Crc16Modbus(reinterpret_cast<const uint8_t*>(b.constData()), std::size_t(b.size()));
}

bool trailerPasses(const QByteArray& b)
{
    return CheckCrcTrailer(reinterpret_cast<const uint8_t*>(b.constData()), std::size_t(b.size()));
}

}  // namespace

TEST(Md5OfFile, Rfc1321ValuesAndUnreadableFiles)
{
    QTemporaryDir dir;
    const std::pair<QByteArray, const char*> cases[] = {
        {QByteArray(), "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Longer than the 1,024-byte reading block, not a multiple of it.
        {QByteArray(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const auto& [data, expected] : cases) {
        ASSERT_TRUE(testsupport::writeFile(dir.filePath("data"), data));
        EXPECT_EQ(Md5OfFile(dir.filePath("data")), expected) << data.left(20).toStdString();
    }
    EXPECT_EQ(Md5OfFile(dir.filePath("missing.png")), "");
    EXPECT_EQ(Md5OfFile(QString()), "");
    EXPECT_EQ(Md5OfFile(dir.path()), "");  // a folder is no file
}

TEST(Crc16Modbus, ValuesAndTrailer)
{
    EXPECT_EQ(crc(QByteArray()), 0xFFFF);
    EXPECT_EQ(crc("123456789"), 0x4B37);
    EXPECT_EQ(crc(QByteArray("\x01\x03\x00\x00\x00\x0A", 6)), 0xCDC5);  // Modbus read request
    EXPECT_EQ(crc(QByteArray(1, '\0')), 0x40BF);

    const struct { const char* name; QByteArray reply; bool passes; } cases[] = {
        {"low byte first", "123456789\x37\x4B", true}, {"high byte first", "123456789\x4B\x37", false},
        {"two bytes against 0xFFFF", "\xFF\xFF", true}, {"two other bytes", "\xFF\xFE", false},
        {"one byte", "\xFF", false}, {"nothing", QByteArray(), false}, {"one bit flipped", "123456788\x37\x4B", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trailerPasses(c.reply), c.passes) << c.name;
    EXPECT_FALSE(CheckCrcTrailer(nullptr, 4));

    for (const QByteArray& body : {QByteArray(), QByteArray("123456789"), QByteArray(70000, '\x5A')}) {
        QByteArray data = body;
        AppendCrcTrailer(data);
        EXPECT_EQ(data.chopped(2), body);
        EXPECT_TRUE(trailerPasses(data));
    }
    QByteArray nine("123456789");
    AppendCrcTrailer(nine);
    EXPECT_EQ(nine.right(2), QByteArray("\x37\x4B"));  // low byte first
}

// Closing the page or the document mid-digest does not wait on the UI
// thread for the read the digest is in (a slow or stuck disk, here a pipe no
// one writes to): the pass ends on its own later and reports nothing.
TEST(BackgroundMd5, CancelAndDestructionDoNotWaitForTheReadUnderWay)
{
    const struct {
        const char* name;
        bool destroy;  // else Cancel
    } rows[] = {{"cancelled", false}, {"destroyed", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("stuck.png")));
        ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
        const QString path = QString::fromLocal8Bit(fifo);
        testsupport::DigestPasses passes;
        auto md5 = std::make_unique<BackgroundMd5>();
        bool reported = false;
        md5->Start(path, nullptr, [&](const std::string&, const filestamp::FileStamp&) {
            reported = true;
        });
        // The read ends only when something writes to the pipe: after the
        // call returned, or (when the call waits for it) after a generous while.
        std::atomic<bool> returned{false};
        std::atomic<bool> releasedFirst{false};
        std::thread release([&] {
            for (int i = 0; i < 2000 && !returned; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            releasedFirst = !returned;
            const int fd = ::open(fifo.constData(), O_WRONLY);
            if (fd >= 0)
                ::close(fd);
        });
        if (r.destroy)
            md5.reset();
        else
            md5->Cancel();
        returned = true;
        release.join();
        EXPECT_FALSE(releasedFirst);
        // Whatever the pass posted is queued before it ends.
        ASSERT_TRUE(testsupport::waitUntil([&] { return passes.count(PassPoint::kEnded, path) == 1; }));
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(reported);
        if (md5) {
            EXPECT_FALSE(md5->Running());
        }
    }
}

namespace {

using testsupport::DigestPasses;

struct Digested {
    std::string md5;
    filestamp::FileStamp stamp;
};

// What BackgroundMd5 answers for `path` (nothing when no answer came).
std::optional<Digested> digestInBackground(const QString& path)
{
    BackgroundMd5 md5;
    std::optional<Digested> out;
    md5.Start(path, nullptr, [&](const std::string& m, const filestamp::FileStamp& s) { out = Digested{m, s}; });
    testsupport::waitUntil([&] { return out.has_value(); });
    return out;
}

// Waits (bounded) until a file changed now is stamped past `path`'s times
// by the span a pass asks of a file it keeps: a pass that starts then may
// keep its digest.
void settle(const QString& path, const QString& probe)
{
    const std::optional<filestamp::FileStamp> s = filestamp::StampOf(path);
    ASSERT_TRUE(s);
    const int64_t due = std::max(s->modifiedNs, s->changedNs) + DigestCache::SettleNs(*s);
    for (int i = 0; i < 1000000; ++i) {
        ASSERT_TRUE(testsupport::writeFile(probe, "t"));
        if (filestamp::StampOf(probe)->changedNs >= due)
            break;
    }
    QFile::remove(probe);
}

void rewriteInPlace(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadWrite) && f.write(QByteArray(64, 'w')) == 64);
}

}  // namespace

// An announced digest is read from the file once while the file keeps the
// stamp it had; any change of the stamp, or a pass that cannot stand for
// the file, reads it again.
TEST(CachedMd5OfFile, ReadsAFileAgainOnlyWhenItsStampMovedOrItsPassCannotStandForIt)
{
    enum class At { kBetween, kPassStart, kPassRead };
    using Change = std::function<void(const QString&)>;
    const Change none = [](const QString&) {};
    const struct {
        const char* name;
        const char* path;  // null: a file of the test's own
        At at;
        Change change;
        bool kept;   // the first pass's digest
        int passes;  // after the second digest
    } rows[] = {
        {"unchanged", nullptr, At::kBetween, none, true, 1},
        {"written again in place, its time put back", nullptr, At::kBetween,
         [](const QString& p) { EXPECT_TRUE(testsupport::rewriteKeepingTheTime(p)); }, true, 2},
        {"cut", nullptr, At::kBetween, [](const QString& p) { EXPECT_TRUE(QFile::resize(p, 100)); }, true, 2},
        {"grown", nullptr, At::kBetween, [](const QString& p) { EXPECT_TRUE(QFile::resize(p, 5000)); }, true, 2},
        {"replaced by a file renamed over it, its time kept", nullptr, At::kBetween,
         [](const QString& p) { EXPECT_TRUE(testsupport::replaceKeepingTheTime(p)); }, true, 2},
        {"its permissions changed", nullptr, At::kBetween,
         [](const QString& p) { EXPECT_EQ(::chmod(QFile::encodeName(p).constData(), 0640), 0); }, true, 2},
        {"written as its pass began", nullptr, At::kPassStart, rewriteInPlace, false, 2},
        {"written while its pass read it", nullptr, At::kPassRead, rewriteInPlace, false, 2},
        {"unreadable", "/proc/self/mem", At::kBetween, none, false, 2},  // a regular file whose reads fail
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        QTemporaryDir dir;
        const QString path = r.path ? QString::fromLatin1(r.path) : dir.filePath(QStringLiteral("material.mp4"));
        if (!r.path) {
            ASSERT_TRUE(testsupport::writeFile(path, testsupport::randomBytes(3000, 5)));
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
        }
        settle(path, dir.filePath(QStringLiteral("probe")));
        DigestCache::Shared().Clear();
        DigestPasses passes;
        if (r.at != At::kBetween)
            passes.at(r.at == At::kPassStart ? PassPoint::kStarted : PassPoint::kRead, path, r.change);
        const std::string before = Md5OfFile(path);
        const std::optional<Digested> first = digestInBackground(path);
        ASSERT_TRUE(first);
        if (r.at == At::kBetween) {
            EXPECT_EQ(first->md5, before);
            r.change(path);
        }
        EXPECT_EQ(DigestCache::Shared().Size(), r.kept ? 1u : 0u);
        const std::optional<Digested> second = digestInBackground(path);
        ASSERT_TRUE(second);
        EXPECT_EQ(passes.count(PassPoint::kStarted, path), r.passes);
        EXPECT_EQ(second->md5, Md5OfFile(path));
        EXPECT_EQ(second->md5.empty(), r.path != nullptr);
        if (!second->md5.empty()) {
            EXPECT_EQ(second->stamp, filestamp::StampOf(path));
        }
    }
    DigestCache::Shared().Clear();
}

// A long run keeps a bounded number of digests: the one used longest ago
// makes room.
TEST(DigestCache, TheLeastRecentlyUsedMakesRoom)
{
    QTemporaryDir dir;
    DigestCache cache(2);
    const QString a = dir.filePath("a"), b = dir.filePath("b"), c = dir.filePath("c");
    for (const QString& p : {a, b, c})
        ASSERT_TRUE(testsupport::writeFile(p, p.toUtf8()));
    settle(c, dir.filePath("probe"));  // and so the two written before it
    auto keep = [&](const QString& p) {
        const filestamp::FileStamp s = *filestamp::StampOf(p);
        DigestCache::Pass pass{Md5OfFile(p), s, s, 0, 0};
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        pass.startNs = pass.endNs = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
        return cache.Keep(pass);
    };
    ASSERT_TRUE(keep(a));
    ASSERT_TRUE(keep(b));
    ASSERT_TRUE(cache.Find(a));  // a is now the more recently used
    ASSERT_TRUE(keep(c));
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_FALSE(cache.Find(b));
    ASSERT_TRUE(cache.Find(a));
    EXPECT_EQ(cache.Find(a)->md5, Md5OfFile(a));
    EXPECT_TRUE(cache.Find(c));
}
