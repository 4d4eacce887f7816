// Batch sending end to end against simulated players on 127.0.0.2-4: the
// packets each player gets, both status columns, the watchdog, unreachable
// players, the refusals and the page's own discovery.

#include "common/digest.h"
#include "content/batch_model.h"
#include "content/batch_send_file.h"
#include "content/batch_send_file_tab.h"
#include "content/content_commands.h"
#include "tests/content/test_harness_batch.h"
#include "tests/support/digest_passes.h"
#include "tests/support/small_link_buffers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCryptographicHash>
#include <QTabWidget>

#include <algorithm>
#include <functional>
#include <set>

#include <netinet/in.h>

using namespace batchtest;
using namespace Qt::StringLiterals;

namespace {

struct Pkt {
    uint8_t command, sub;
    uint16_t param, arg;
    int length;
    bool operator==(const Pkt& o) const
    {
        return command == o.command && sub == o.sub && param == o.param && arg == o.arg && length == o.length;
    }
};
void PrintTo(const Pkt& p, std::ostream* os)
{
    *os << "{" << int(p.command) << "," << int(p.sub) << "," << p.param << "," << p.arg << "," << p.length << "}";
}

std::vector<Pkt> packetsOf(const sim::PlayerSim& player)
{
    std::vector<Pkt> out;
    for (const sim::LogEntry& e : player.log())
        if (e.incoming)
            out.push_back({e.header.command, e.header.subCode, e.header.param, e.header.arg, int(e.payload.size())});
    return out;
}

const Pkt kCat0{19, 0, 0, 0, 0}, kCat1{19, 0, 0, 1, 0}, kStatus{18, 0, 0, 0, 0};

QByteArray md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// The player's store of the first video chunk cuts `path` to 8,192,010
// bytes: the next chunk (a whole one) is no longer there.
void cutAfterFirstChunk(sim::PlayerSim& player, const QString& path)
{
    const sim::CommandHandler store = player.commandHandler(proto::CMD_VIDEO_UPLOAD);
    player.registerCommand(proto::CMD_VIDEO_UPLOAD, [store, path](sim::PlayerSim& p, const sim::Request& r) {
        if (r.header.subCode == 1 && r.header.param == 1)
            QFile::resize(path, 8192000 + 10);
        return store(p, r);
    });
}

const QByteArray kGfd = R"({"msg":"windows config","data":{"image":[{"name":"p.png"},{"name":"gone.png"}],
                           "video":[{"name":"m.mp4"},{"name":"m.mp4"}]}})";

}  // namespace

TEST(BatchSend, ContentSetsReachEveryPlayer)
{
    const QByteArray picture = testsupport::randomBytes(3000, 1), clip = testsupport::randomBytes(5000, 2);
    const struct Case {
        const char* name;
        std::vector<FileSpec> files;       // relative path, size
        bool secondActOff, holdFirst, holdMaterial;
        std::vector<Pkt> expected;
        const char *videoColumn, *layoutColumn;
    } cases[] = {
        {"one video held", {{"A1/A/x.mp4", 1000}, {"A1/A/y.MP4", 2000}}, false, true, false,
         {kCat0, kCat1, kStatus, {20, 0, 0, 0, 8 + 5}, {20, 2, 1, 0, 2000}}, "OK", "No choice"},
        {"second act off", {{"A1/A/x.mp4", 1000}, {"A2/B/z.mp4", 700}}, true, false, false,
         {kCat0, kCat1, kStatus, {20, 0, 0, 0, 13}, {20, 2, 1, 0, 1000}}, "OK", "No choice"},
        {"second act on", {{"A1/A/x.mp4", 1000}, {"A2/B/z.mp4", 700}}, false, false, false,
         {kCat0, kCat1, kStatus, {20, 0, 0, 0, 13}, {20, 2, 1, 0, 1000}, {20, 0, 0, 1, 13}, {20, 2, 1, 1, 700}},
         "OK", "No choice"},
        {"only layouts", {{"L/one.GFD", 10}, {"L/two.gfd", 20}}, false, false, false,
         {kCat0, kCat1, kStatus, {52, 4, 2, 0, 256 + 10}, {52, 4, 1, 0, 256 + 20}}, "No choice", "OK"},
        {"material held", {{"L/w.GFD", -1}}, false, false, true,
         {kCat0, kCat1, kStatus, {52, 4, 1, 0, 256 + int(kGfd.size())}, {53, 0, 0, 0, 288}, {53, 0, 1, 0, 288},
          {53, 2, 0, 0, 5000}},
         "No choice", "OK"},
        {"material sent", {{"L/w.GFD", -1}}, false, false, false,
         {kCat0, kCat1, kStatus, {52, 4, 1, 0, 256 + int(kGfd.size())}, {53, 0, 0, 0, 288}, {53, 2, 0, 0, 3000},
          {53, 0, 1, 0, 288}, {53, 2, 0, 0, 5000}},
         "No choice", "OK"},
        {"exactly one chunk", {{"A1/A/big.mp4", 8192000}}, false, false, false,
         {kCat0, kCat1, kStatus, {20, 0, 0, 0, 15}, {20, 1, 1, 0, 8192000}, {20, 2, 1, 0, 0}}, "OK", "No choice"},
        {"empty file", {{"A1/A/e.mp4", 0}}, false, false, false,
         {kCat0, kCat1, kStatus, {20, 0, 0, 0, 13}, {20, 2, 1, 0, 0}}, "OK", "No choice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(3);
        ASSERT_TRUE(b.started);
        b.write(c.files, kGfd);
        b.writeMaterial("Image/p.png", picture);
        b.writeMaterial("Video/m.mp4", clip);
        for (auto& p : b.players) {
            if (c.secondActOff)
                b.setStatus(*p, false);
            if (c.holdFirst)
                b.hold(*p, 0, "A", "x.mp4", 1000);
            if (c.holdMaterial)
                b.holdMaterial(*p, "p.png", md5(picture));
        }
        b.send();
        ASSERT_TRUE(b.waitDone());
        EXPECT_EQ(b.page->StatusLine(), u"Batch Send OK!"_s);
        for (std::size_t i = 0; i < b.players.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(packetsOf(*b.players[i]), c.expected);
            EXPECT_EQ(b.page->Cell(int(i), CBatchSendFile::kColVideo), QString::fromUtf8(c.videoColumn));
            EXPECT_EQ(b.page->Cell(int(i), CBatchSendFile::kColLayout), QString::fromUtf8(c.layoutColumn));
        }
    }
}

// Material is looked up in the home folder only; the program's own folder
// is never written, and the material counts towards the space needed.
TEST(BatchSend, MaterialComesFromTheHomeFolder)
{
    const QByteArray picture = testsupport::randomBytes(2 << 20, 3), clip = testsupport::randomBytes(1 << 20, 4);
    const QDir beside(QCoreApplication::applicationDirPath());
    const QStringList besideBefore = beside.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const struct {
        const char* name;
        uint32_t freeMB;
        const char* layoutColumn;
        int announced;
    } rows[] = {
        {"room for all", 100, "OK", 2},
        {"material fills the disk", 3, "Small disk surplus", 0},  // 3 MB of material alone
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Bench b(1);
        ASSERT_TRUE(b.started);
        b.write({{"L/w.GFD", -1}}, kGfd);
        b.writeMaterial("Image/p.png", picture);
        b.writeMaterial("Video/m.mp4", clip);
        b.setFree(*b.players[0], r.freeMB);
        b.send();
        ASSERT_TRUE(b.waitDone());
        EXPECT_EQ(b.page->Cell(0, CBatchSendFile::kColLayout), QString::fromUtf8(r.layoutColumn));
        std::lock_guard lock(b.players[0]->stateMutex());
        const auto& stored = sim::layoutStore(*b.players[0]).materials;
        ASSERT_EQ(int(stored.size()), r.announced);
        for (const auto& m : stored) {
            SCOPED_TRACE(m.name.toStdString());
            EXPECT_EQ(m.announcedMd5, md5(m.kind == 0 ? picture : clip));
            EXPECT_TRUE(m.complete && m.md5Matches);
        }
    }
    EXPECT_EQ(beside.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), besideBefore);
}

TEST(BatchSend, BytesArriveWholeAndASecondRunSkipsThem)
{
    Bench b(1);
    ASSERT_TRUE(b.started);
    b.write({{"A1/类别/片.mp4", 9000000}}, kGfd);
    b.send();
    ASSERT_TRUE(b.waitDone());
    {
        std::lock_guard lock(b.players[0]->stateMutex());
        const auto& ups = sim::videoStore(*b.players[0]).uploads;
        ASSERT_EQ(ups.size(), 1u);
        EXPECT_EQ(ups[0].data, testsupport::readFile(b.root.filePath(u"A1/类别/片.mp4"_s)));
        EXPECT_EQ(ups[0].category, text::CStringToDoubleByteText(u"类别"_s));  // compared in code page 936
    }
    const auto first = b.players[0]->log();
    const Pkt second{20, 2, 2, 0, 9000000 - 8192000};
    EXPECT_EQ(packetsOf(*b.players[0]).back(), second);  // ordinal: ceil(9,000,000 / 8,192,000)
    b.players[0]->clearLog();
    b.send();
    ASSERT_TRUE(b.waitDone());
    EXPECT_EQ(packetsOf(*b.players[0]), (std::vector<Pkt>{kCat0, kCat1, kStatus}));
    // Sequence: 0 first, then the last accepted reply's plus one.
    const auto log = b.players[0]->log();
    EXPECT_EQ(log[0].header.sequence, 0);
    EXPECT_EQ(log[2].header.sequence, 1);  // catalogue act 1 carries 0 + 1
}

TEST(BatchSend, TooLittleSpaceMarksThePlayer)
{
    Bench b(2);
    ASSERT_TRUE(b.started);
    b.write({{"A1/A/x.mp4", 3 << 20}}, kGfd);
    b.setFree(*b.players[0], 3);  // needed 3 MB >= free 3 MB
    b.send();
    ASSERT_TRUE(b.waitDone());
    EXPECT_EQ(b.page->Cell(0, CBatchSendFile::kColVideo), u"Small disk surplus"_s);
    EXPECT_EQ(b.page->Cell(0, CBatchSendFile::kColLayout), u"No choice"_s);  // no layouts: not written
    EXPECT_EQ(b.page->Cell(1, CBatchSendFile::kColVideo), u"OK"_s);
}

TEST(BatchSend, WatchdogRepeatsTheStepThenGivesUp)
{
    Bench b(2);
    ASSERT_TRUE(b.started);
    b.write({{"A1/A/x.mp4", 100}}, kGfd);
    // Two seconds a try: the silent player uses up four, while the second
    // player's replies, slow under a sanitizer on a busy machine, still come
    // well inside one. A twentieth of that made the second player time out.
    b.page->SetWatchdogClock(200, 10);
    b.players[0]->setFault(sim::Fault::Silent, 0, proto::CMD_VIDEO_LIST);
    b.send();
    ASSERT_TRUE(b.waitDone(30000));
    const auto log = b.players[0]->log();
    ASSERT_EQ(log.size(), 4u);  // the first try and three repeats
    for (const auto& e : log)
        EXPECT_EQ(e.header.toBytes(), log[0].header.toBytes());
    EXPECT_EQ(b.page->Cell(0, CBatchSendFile::kColVideo), u"Time Out"_s);
    EXPECT_EQ(b.page->Cell(0, CBatchSendFile::kColLayout), u"No choice"_s);  // no layouts: column not written
    EXPECT_EQ(b.page->Cell(1, CBatchSendFile::kColVideo), u"OK"_s);
}

TEST(BatchSend, WatchdogResendsTheLastVideoAndTheLastLayout)
{
    if (testsupport::kUnderThreadChecker)
        GTEST_SKIP() << "its shortened watchdog clock runs out under the thread checker's slowdown";
    Bench b(1);
    ASSERT_TRUE(b.started);
    b.write({{"A1/A/only.mp4", 100}, {"L/a.GFD", 5}, {"L/b.GFD", 6}}, kGfd);
    // A try of two seconds: shorter than the real one, yet longer than any
    // reply takes on a loaded machine, so that only the dropped replies are
    // resent.
    b.page->SetWatchdogClock(200, 10);
    b.dropFirstReply(*b.players[0], proto::CMD_VIDEO_UPLOAD, 2);
    b.dropFirstReply(*b.players[0], proto::CMD_LAYOUT, 4, 1);  // the last layout
    b.send();
    ASSERT_TRUE(b.waitDone(60000));
    EXPECT_EQ(packetsOf(*b.players[0]),
              (std::vector<Pkt>{kCat0, kCat1, kStatus, {20, 0, 0, 0, 16}, {20, 2, 1, 0, 100}, {20, 0, 0, 0, 16},
                                {20, 2, 1, 0, 100}, {52, 4, 2, 0, 261}, {52, 4, 1, 0, 262}, {52, 4, 1, 0, 262}}));
    EXPECT_EQ(b.page->Cell(0, CBatchSendFile::kColVideo), u"OK"_s);
    EXPECT_EQ(b.page->Cell(0, CBatchSendFile::kColLayout), u"OK"_s);
}

TEST(BatchSend, UnreachablePlayerIsMarkedAndLeftAtOnce)
{
    Bench b(1, 9, u"127.0.0.5"_s);  // nothing listens there: first in the list
    ASSERT_TRUE(b.started);
    b.write({{u"A1/A/x.mp4"_s, 100}}, kGfd);
    QElapsedTimer clock;
    clock.start();
    b.send();
    ASSERT_TRUE(b.waitUntilCell(1, CBatchSendFile::kColVideo, u"OK"_s));
    // Waiting for the unreachable one would take a whole try of the watchdog
    // (20 ticks of a second); half of it leaves a busy machine its room.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(b.page->Cell(0, CBatchSendFile::kColVideo), u"net failure"_s);
    EXPECT_EQ(b.page->Cell(0, CBatchSendFile::kColLayout), u"No choice"_s);
    ASSERT_TRUE(b.waitDone());
}

// The next player starts on the previous one's end, whatever ended it (its
// last video, its last material file, a connection refused): none of them
// waits for a tick of the watchdog, which here never comes.
TEST(BatchSend, NextPlayerStartsOnThePreviousOnesEndWithoutATick)
{
    const struct {
        const char* name;
        std::vector<FileSpec> files;
        int column;
    } cases[] = {
        {"videos", {{u"A1/A/x.mp4"_s, 100}}, CBatchSendFile::kColVideo},
        {"layout and material", {{u"L/w.GFD"_s, -1}}, CBatchSendFile::kColLayout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(3, 9, u"127.0.0.5"_s);  // nothing listens there: first in the list
        ASSERT_TRUE(b.started);
        b.write(c.files, kGfd);
        b.writeMaterial("Video/m.mp4", testsupport::randomBytes(5000, 5));
        b.page->SetWatchdogClock(24 * 3600 * 1000, 1);
        b.send();
        ASSERT_TRUE(b.waitDone());
        EXPECT_EQ(b.page->Cell(0, c.column), u"net failure"_s);
        for (std::size_t i = 0; i < b.players.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(b.page->Cell(int(i) + 1, c.column), u"OK"_s);
            EXPECT_EQ(b.players[i]->requestCount(proto::CMD_VIDEO_LIST), 2u);  // started once
        }
    }
}

TEST(BatchSend, RefusalsInBothLanguages)
{
    const struct {
        const char* name;
        unsigned language;
        bool tick;
        int categories;
        const char* category;
        const char* message;
    } cases[] = {
        {"nothing ticked", 9, false, 1, "A", "No choice IP!"},
        {"nothing ticked zh", 4, false, 1, "A", "没有选择IP!"},
        {"nothing chosen", 9, true, 0, "", "No choice video or layout!"},
        {"nothing chosen zh", 4, true, 0, "", "没有选择视频或布局!"},
        {"65 categories", 9, true, 65, "", "There are too many categories to choose"},
        {"65 categories zh", 4, true, 65, "", "选择的分类太多"},
        {"9-byte category", 9, true, 1, "abcdefghi", "<abcdefghi>type name to long!"},
        {"9-byte category zh", 4, true, 1, "类别类别a", "<类别类别a>类型名称太长!"},
        {"unencodable", 9, true, 1, "\xF0\x9F\x98\x80", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedLanguage language(c.language);
        Bench b(1, c.language);
        ASSERT_TRUE(b.started);
        for (int i = 0; i < c.categories; ++i)
            b.write({{(u"A1/"_s + (c.categories == 1 ? QString::fromUtf8(c.category) : QString::number(i)) +
                       u"/v.mp4"_s),
                      10}},
                    kGfd);
        if (!c.tick)
            b.page->SetTicked(0, false);
        b.page->OnSend();
        const QString expected = c.message ? QString::fromUtf8(c.message)
                                           : text::unencodableNameMessage(QString::fromUtf8(c.category), 9);
        EXPECT_EQ(b.boxes.texts(), QStringList{expected});
        EXPECT_TRUE(b.page->IsIdle());
        EXPECT_TRUE(b.players[0]->log().empty());
    }
}

TEST(BatchModel, ChunkOrdinalAndPercent)
{
    const struct {
        uint64_t sent;
        uint16_t ordinal;
    } rows[] = {{0, 1}, {1, 1}, {8192000, 1}, {8192001, 2}, {16384000, 2}, {uint64_t(8192000) * 70000, 65535}};
    for (const auto& r : rows)
        EXPECT_EQ(upload::ChunkOrdinal(r.sent), r.ordinal) << r.sent;
}

TEST(BatchModel, LayoutMaterialRules)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    d.mkpath(u"Material/Image"_s);
    d.mkpath(u"Material/Video"_s);
    testsupport::writeFile(d.filePath(u"Material/Image/p.png"_s), "x");
    testsupport::writeFile(d.filePath(u"Material/Video/m.mp4"_s), "y");
    const struct {
        const char* name;
        QByteArray json;
        int count;
    } rows[] = {
        {"listed once, missing skipped", kGfd, 2},
        {"other msg", R"({"msg":"other","data":{"image":[{"name":"p.png"}]}})", 0},
        {"scan stops at an element without a name", R"({"msg":"windows config","data":{"image":[{"n":1},{"name":"p.png"}]}})", 0},
        {"no path out of the folder", R"({"msg":"windows config","data":{"image":[{"name":"../Image/p.png"}]}})", 0},
        {"not JSON", "{", 0},
    };
    for (const auto& r : rows) {
        testsupport::writeFile(d.filePath(u"w.GFD"_s), r.json);
        std::vector<batch::MaterialEntry> m;
        batch::ReadLayoutMaterials(d.filePath(u"w.GFD"_s), d.filePath(u"Material"_s), m);
        EXPECT_EQ(int(m.size()), r.count) << r.name;
    }
}

// A video cut short while its chunks travel: no part of a chunk it no longer
// holds goes out, the batch goes on with the next video and the read failure
// is still said, in the interface's language, when the batch is done.
TEST(BatchSend, VideoCutShortIsPassedOverAndTheNextGoesWhole)
{
    const struct { unsigned language; const char* shot; const char16_t* said; } rows[] = {
        {9, "batch_send_read_failure_en", u"The file changed while it was being sent: "},
        {4, "batch_send_read_failure_zh", u"文件在发送过程中被改动："},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shot);
        Bench b(1, row.language);
        ASSERT_TRUE(b.started);
        b.write({{"A1/c/a.mp4", 2 * 8192000 + 50}, {"A1/c/b.mp4", 700}}, QByteArray());
        const QString cut = b.root.filePath(u"A1/c/a.mp4"_s);
        sim::PlayerSim& player = *b.players[0];
        cutAfterFirstChunk(player, cut);
        b.send();
        ASSERT_TRUE(b.waitDone(60000));
        std::vector<Pkt> uploads;
        for (const Pkt& p : packetsOf(player))
            if (p.command == proto::CMD_VIDEO_UPLOAD)
                uploads.push_back(p);
        const std::vector<Pkt> expected = {
            {20, 0, 0, 0, 8 + 5}, {20, 1, 1, 0, 8192000},  // a.mp4: announce, first chunk, then nothing
            {20, 0, 0, 0, 8 + 5}, {20, 2, 1, 0, 700},      // b.mp4 whole
        };
        EXPECT_EQ(uploads, expected);
        {
            std::lock_guard lock(player.stateMutex());
            const auto& ups = sim::videoStore(player).uploads;
            ASSERT_EQ(ups.size(), 2u);
            EXPECT_FALSE(ups[0].complete);
            EXPECT_TRUE(ups[1].complete);
        }
        EXPECT_TRUE(b.page->StatusLine().endsWith(QString::fromUtf16(row.said) + QDir::toNativeSeparators(cut)))
            << b.page->StatusLine().toStdString();
        testsupport::saveScreenshot(*b.page, QString::fromLatin1(row.shot));
    }
}

namespace {

// While a material file is digested the page keeps painting and shows how
// far the digest is, the watchdog does not take the digest for the player's
// silence, and the announce waits for the digest and carries it. The digest
// is held at a point the test controls, so nothing here depends on how fast
// the machine reads.
TEST(BatchSend, MaterialDigestLeavesThePageAnswering)
{
    Bench b(1);
    ASSERT_TRUE(b.started);
    b.write({{"L/w.GFD", -1}}, R"({"msg":"windows config","data":{"image":[{"name":"big.png"}],"video":[]}})");
    // A file of this test's own, so no digest of the run can stand for it.
    b.writeMaterial("Image/big.png", testsupport::randomBytes(3 * 1000 * 1000, 43));
    const QString big = QDir(b.home.path()).filePath(u"Material/Image/big.png"_s);
    sim::PlayerSim& player = *b.players[0];
    b.setFree(player, 100000);
    auto announces = [&] {
        std::vector<QByteArray> out;
        for (const sim::LogEntry& e : player.log())
            if (e.incoming && e.header.command == proto::CMD_MATERIAL && e.header.subCode == 0)
                out.push_back(e.payload);
        return out;
    };
    // Only the test's own ticks drive the watchdog.
    b.page->SetWatchdogClock(3600 * 1000, 4);
    testsupport::DigestPasses passes;
    passes.holdAt(digest::PassPoint::kRead, big);
    b.send();
    ASSERT_TRUE(testsupport::waitUntil([&] { return passes.holding() || passes.onWindowThread(); }));
    EXPECT_FALSE(passes.onWindowThread());
    EXPECT_TRUE(b.page->IsHashing());
    const testsupport::Answering a =
        testsupport::measureRepaints([&] { return b.page->IsHashing(); }, {}, 3, 30000);
    EXPECT_EQ(a.rounds, 3);
    EXPECT_TRUE(b.page->StatusLine().startsWith(u"Sending Material:big.png MD5 "_s)) << b.page->StatusLine().toStdString();
    testsupport::saveScreenshot(*b.page, u"batch_send_material_md5"_s);
    // More ticks than every try of a silent player takes.
    for (int i = 0; i < 4 * batch::kMaxTries + 1; ++i)
        b.page->OnWatchdogTick();
    passes.release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !announces().empty(); }));
    // An announce sent before the digest would carry none.
    EXPECT_EQ(announces().front().mid(256), QByteArray::fromStdString(digest::Md5OfFile(big)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return b.page->IsIdle(); }));
    EXPECT_EQ(b.page->Cell(0, CBatchSendFile::kColLayout), u"OK"_s);  // sent whole, not timed out
}

}  // namespace

namespace {

// The player's first request of `code` runs `act` before it is answered.
void onFirst(sim::PlayerSim& player, uint8_t code, std::function<void()> act)
{
    const sim::CommandHandler inner = player.commandHandler(code);
    auto done = std::make_shared<std::atomic<bool>>(false);
    player.registerCommand(code, [inner, done, act](sim::PlayerSim& p, const sim::Request& r) {
        if (!done->exchange(true))
            act();
        return inner(p, r);
    });
}

// The player's first request of `code` removes `path` before it is answered,
// so the file is gone when its turn comes.
void removeOnFirst(sim::PlayerSim& player, uint8_t code, const QString& path)
{
    onFirst(player, code, [path] { QFile::remove(path); });
}

// A layout or material file that cannot be read when its turn comes is said
// once in the status line and the player goes on with its next file at once:
// no step is repeated, nothing times out, and the column does not say "OK".
TEST(BatchSend, UnreadableLayoutOrMaterialIsSaidAndTheNextFileGoes)
{
    const QByteArray clip = testsupport::randomBytes(5000, 2);
    const struct {
        const char* name;
        std::vector<FileSpec> files;
        const char* removed;  // below the content root, or "~" for the home folder
        std::vector<Pkt> expected;
    } rows[] = {
        {"material", {{"L/w.GFD", -1}}, "~Material/Image/p.png",
         {kCat0, kCat1, kStatus, {52, 4, 1, 0, 256 + int(kGfd.size())}, {53, 0, 1, 0, 288}, {53, 2, 0, 0, 5000}}},
        {"layout", {{"L/one.GFD", 10}, {"L/two.GFD", 20}}, "L/two.GFD",
         {kCat0, kCat1, kStatus, {52, 4, 2, 0, 256 + 10}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Bench b(2);
        ASSERT_TRUE(b.started);
        b.write(r.files, kGfd);
        b.writeMaterial("Image/p.png", testsupport::randomBytes(3000, 1));
        b.writeMaterial("Video/m.mp4", clip);
        const QString removed = QString::fromUtf8(r.removed).startsWith(u'~')
                                    ? QDir(b.home.path()).filePath(QString::fromUtf8(r.removed + 1))
                                    : b.root.filePath(QString::fromUtf8(r.removed));
        removeOnFirst(*b.players[0], proto::CMD_LAYOUT, removed);
        b.send();
        // Far below the watchdog's 20 s a try: a step left to it fails here.
        ASSERT_TRUE(b.waitDone(30000));
        const QString said = u"Cannot read the file: "_s + QDir::toNativeSeparators(removed);
        EXPECT_EQ(b.page->StatusLine(), u"Batch Send OK! "_s + said);
        for (std::size_t i = 0; i < b.players.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(packetsOf(*b.players[i]), r.expected);
            EXPECT_EQ(b.page->Cell(int(i), CBatchSendFile::kColLayout), u"Not delivered"_s);
        }
    }
}

// A video cut short during the first player's upload: that player's row
// says a file did not arrive, the second player gets it whole and its row
// says done, in both languages.
TEST(BatchSend, RowIsDoneOnlyWhenEveryFileArrived)
{
    const struct { unsigned language; const char16_t *missed, *done; } rows[] = {
        {9, u"Not delivered", u"OK"},
        {4, u"文件未送达", u"完成"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.language);
        Bench b(2, row.language);
        ASSERT_TRUE(b.started);
        b.write({{"A1/c/a.mp4", 2 * 8192000 + 50}}, QByteArray());
        const QString cut = b.root.filePath(u"A1/c/a.mp4"_s);
        cutAfterFirstChunk(*b.players[0], cut);
        b.send();
        ASSERT_TRUE(b.waitDone(60000));
        EXPECT_EQ(b.page->Cell(0, CBatchSendFile::kColVideo), QString::fromUtf16(row.missed));
        EXPECT_EQ(b.page->Cell(1, CBatchSendFile::kColVideo), QString::fromUtf16(row.done));
        for (std::size_t i = 0; i < 2; ++i) {
            std::lock_guard lock(b.players[i]->stateMutex());
            const auto& ups = sim::videoStore(*b.players[i]).uploads;
            ASSERT_EQ(ups.size(), 1u) << i;
            EXPECT_EQ(ups[0].complete, i == 1) << i;
        }
        EXPECT_TRUE(b.page->StatusLine().endsWith(QDir::toNativeSeparators(cut))) << b.page->StatusLine().toStdString();
    }
}

// A video cut while its only chunk is on the wire: the link goes, the file
// is named as changed while it was being sent, and it is passed over as one
// found changed before its chunk is. The row says it did not arrive, the
// status line names it once, the player goes on with its next video on a
// new link without the cut one announced again, and the next player (the
// file whole again by its turn) gets both.
// Small buffers and a slow reader keep the chunk being written until the
// cut; with one chunk there is no next one to find the file shorter.
TEST(BatchSend, VideoCutWhileItsChunkIsWrittenIsPassedOverOnTheLink)
{
    const struct { unsigned language; const char16_t *ok, *said, *missed, *done; } rows[] = {
        {9, u"Batch Send OK! ", u"The file changed while it was being sent: ", u"Not delivered", u"OK"},
        {4, u"批量发送完成! ", u"文件在发送过程中被改动：", u"文件未送达", u"完成"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.language);
        testsupport::SmallLinkBuffers small;
        Bench b(2, row.language, QString(), testsupport::kSmallSocketBuffer);
        ASSERT_TRUE(b.started);
        constexpr qint64 kSize = 8192000 - 4096;
        b.write({{"A1/c/a.mp4", kSize}, {"A1/c/b.mp4", 700}}, QByteArray());
        const QString cut = b.root.filePath(u"A1/c/a.mp4"_s);
        const QByteArray whole = testsupport::readFile(cut);
        const QByteArray other = testsupport::readFile(b.root.filePath(u"A1/c/b.mp4"_s));
        sim::PlayerSim& first = *b.players[0];
        // From a.mp4's begin on, the first player reads slowly.
        auto atBegin = std::make_shared<std::atomic<uint64_t>>(UINT64_MAX);
        onFirst(first, proto::CMD_VIDEO_UPLOAD, [&first, atBegin] {
            first.setReadPause(200);
            *atBegin = first.bytesReceived();
        });
        onFirst(*b.players[1], proto::CMD_VIDEO_LIST, [cut, whole] { testsupport::writeFile(cut, whole); });
        b.send();
        ASSERT_TRUE(testsupport::waitUntil([&] { return first.bytesReceived() > *atBegin; }));
        ASSERT_TRUE(QFile::resize(cut, 0));
        first.setReadPause(0);
        // Far below the watchdog's 20 s a try: a step left to it fails here.
        ASSERT_TRUE(b.waitDone(30000));

        EXPECT_EQ(b.page->Cell(0, CBatchSendFile::kColVideo), QString::fromUtf16(row.missed));
        EXPECT_EQ(b.page->Cell(1, CBatchSendFile::kColVideo), QString::fromUtf16(row.done));
        EXPECT_EQ(b.page->StatusLine(),
                  QString::fromUtf16(row.ok) + QString::fromUtf16(row.said) + QDir::toNativeSeparators(cut));
        // a.mp4 announced once, its chunk never whole; b.mp4 whole.
        EXPECT_EQ(packetsOf(first), (std::vector<Pkt>{kCat0, kCat1, kStatus, {20, 0, 0, 0, 13}, {20, 0, 0, 0, 13},
                                                      {20, 2, 1, 0, 700}}));
        const std::vector<sim::LogEntry> log = first.log();
        const auto next = std::find_if(log.rbegin(), log.rend(), [](const sim::LogEntry& e) {
            return e.incoming && e.header.command == proto::CMD_VIDEO_UPLOAD && e.header.subCode == 0;
        });
        ASSERT_NE(next, log.rend());
        EXPECT_EQ(next->header.sequence, 0);  // the first request of a new link
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            std::lock_guard lock(b.players[i]->stateMutex());
            const auto& ups = sim::videoStore(*b.players[i]).uploads;
            EXPECT_EQ(ups.size(), 2u);
            if (ups.size() != 2u)
                continue;
            EXPECT_EQ(ups[0].complete, i == 1);
            EXPECT_TRUE(i == 0 || ups[0].data == whole);
            EXPECT_TRUE(ups[1].complete && ups[1].data == other);
        }
    }
}

}  // namespace
