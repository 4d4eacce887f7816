// One batch page sends three videos to eight simulated players on
// 127.0.0.2-9, one after another, and the same set to each of them alone,
// one page a player: the eight-player time should stay within 1.05 x the
// eight single sends together. In the same rounds the batch goes again with
// a ninth address where nothing listens, after the eight: that player must
// cost less than a second, since an unreachable player is marked and left
// at once.
//
// Every round is taken apart player by player from what the players see:
// "start" from the previous player's last chunk (or the Send) to this
// player's first request, "query" its catalogues and status (and a layout,
// and the digest of its material) up to its first upload packet, "transfer"
// from there to its last chunk, and "end" from the last
// player's last chunk to the page going idle. A cost between players (a
// timer, a retry delay, a connect that waits) shows in "start", a cost that
// grows with the run in "transfer".
//
// Then a layout whose material is one large file (three times a video, so
// 300 MB by default) goes to the eight players, against one MD5 pass of that
// file plus the eight single sends with its digest already known: the batch
// should take at most 1.10 x that, which it can only when it digests the
// file once rather than once a player. Each round starts with no digest
// kept, and the passes each side makes are counted.
//
// The players acknowledge every upload packet and count its bytes instead of
// keeping them, and log headers only: a run that kept the payloads of eight
// players at once would measure memory, and only the batch would pay for it.
//
// usage: bench_batch [megabytes per video, default 100; the material file is
//        three times that] [rounds, default 15: a round lasts about a second,
//        and nine such medians still swing by 10 % on a quiet machine]

#include "bench/bench_support.h"
#include "common/digest.h"
#include "common/digest_cache.h"
#include "content/batch_send_file.h"
#include "content/batch_send_file_tab.h"
#include "player/player_sim.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPlayers = 8;
constexpr int kVideos = 3;
constexpr qint64 kRunLimitMs = 600000;  // every run ends by itself

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What one player saw of a run, on the players' threads.
struct Marks {
    std::atomic<uint64_t> bytes{0};  // file bytes received over the whole program
    std::atomic<int64_t> firstRequest{0};
    std::atomic<int64_t> firstUpload{0};
    std::atomic<int64_t> lastChunk{0};

    void reset()
    {
        firstRequest = 0;
        firstUpload = 0;
        lastChunk = 0;
    }
    static void first(std::atomic<int64_t>& at)
    {
        int64_t unset = 0;
        at.compare_exchange_strong(unset, nowNs());
    }
};

// Upload packets are counted and acknowledged, the begin packet and the
// material announce too (the player wants every file); the queries keep
// their standard answers and only leave a mark.
void markingPlayer(sim::PlayerSim& player, const std::shared_ptr<Marks>& marks)
{
    for (const uint8_t code : {proto::CMD_VIDEO_LIST, proto::CMD_STATUS}) {
        const sim::CommandHandler standard = player.commandHandler(code);
        player.registerCommand(code, [marks, standard](sim::PlayerSim& s, const sim::Request& req) {
            Marks::first(marks->firstRequest);
            return standard(s, req);
        });
    }
    const sim::CommandHandler upload = [marks](sim::PlayerSim&, const sim::Request& req) {
        if (req.header.subCode == 0) {
            Marks::first(marks->firstUpload);
        } else {
            marks->bytes += uint64_t(req.payload.size());
            if (req.header.subCode == 2)
                marks->lastChunk = nowNs();
        }
        sim::Reply r;
        r.header.command = req.header.command;
        r.header.subCode = req.header.subCode;
        r.header.param = req.header.param;
        return std::vector<sim::Reply>{r};
    };
    player.registerCommand(proto::CMD_VIDEO_UPLOAD, upload);
    player.registerCommand(proto::CMD_MATERIAL, upload);
}

bool writeFile(const QString& path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 31 + 7);
    for (qint64 left = bytes; left > 0; left -= block.size())
        if (f.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
            return false;
    return true;
}

struct Row {
    QString ip;
    uint16_t port;
    Marks* marks;  // null where nothing listens
};

struct Phases {
    double start = 0, query = 0, transfer = 0;
};

struct Run {
    qint64 ms = -1;  // Send to idle; -1 when it did not end
    std::vector<Phases> players;  // the rows that were reached
    double endMs = 0;             // last chunk to idle
};

// One Send to the rows given, taken apart by the players' marks.
Run run(CBatchSendFile& page, const std::vector<Row>& rows)
{
    for (const Row& r : rows) {
        if (r.marks)
            r.marks->reset();
        PlayerRow row;
        row.ip = r.ip;
        row.portText = QString::number(r.port);
        page.AddRow(row);
    }
    for (int i = 0; i < page.RowCount(); ++i)
        page.SetTicked(i, true);
    Run out;
    QElapsedTimer clock;
    clock.start();
    const int64_t sent = nowNs();
    page.OnSend();
    while (!page.IsIdle() && clock.elapsed() < kRunLimitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const int64_t idle = nowNs();
    if (!page.IsIdle()) {
        page.OnStop();
        return out;
    }
    out.ms = clock.elapsed();
    int64_t before = sent;
    for (const Row& r : rows) {
        if (!r.marks || !r.marks->firstRequest || !r.marks->lastChunk)
            continue;
        const Marks& m = *r.marks;
        out.players.push_back({(m.firstRequest - before) / 1e6, (m.firstUpload - m.firstRequest) / 1e6,
                               (m.lastChunk - m.firstUpload) / 1e6});
        before = m.lastChunk;
    }
    out.endMs = (idle - before) / 1e6;
    return out;
}

std::string phasesText(const std::vector<Phases>& players)
{
    std::string text;
    char piece[64];
    for (const Phases& p : players) {
        std::snprintf(piece, sizeof piece, " %.0f/%.0f/%.0f", p.start, p.query, p.transfer);
        text += piece;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::Args args;
    if (!bench::parseArgs(argc, argv, 100, 4096, "megabytes per video", &args, 15))
        return 2;
    const qint64 megabytes = qint64(args.size);

    QTemporaryDir dir;
    const QDir root(dir.path());
    root.mkpath(QStringLiteral("A1/Bench"));
    for (int i = 0; i < kVideos; ++i)
        if (!writeFile(root.filePath(QStringLiteral("A1/Bench/v%1.mp4").arg(i)), megabytes << 20)) {
            std::fprintf(stderr, "cannot write the videos\n");
            return 1;
        }

    // The layout names one video of the material folder.
    root.mkpath(QStringLiteral("L1"));
    root.mkpath(QStringLiteral("Material/Video"));
    const QString material = root.filePath(QStringLiteral("Material/Video/big.mp4"));
    QFile layout(root.filePath(QStringLiteral("L1/bench.GFD")));
    if (!writeFile(material, kVideos * (megabytes << 20)) || !layout.open(QIODevice::WriteOnly) ||
        layout.write(R"({"msg":"windows config","data":{"video":[{"name":"big.mp4"}]}})") < 0 || !layout.flush()) {
        std::fprintf(stderr, "cannot write the layout and its material\n");
        return 1;
    }
    layout.close();

    std::vector<std::unique_ptr<sim::PlayerSim>> players;
    std::vector<std::shared_ptr<Marks>> marks;
    std::vector<Row> rows;
    for (int i = 0; i < kPlayers; ++i) {
        sim::SimOptions o;
        o.address = QStringLiteral("127.0.0.%1").arg(2 + i);
        o.logPayloads = false;
        auto p = std::make_unique<sim::PlayerSim>(o);
        sim::installStandardCommands(*p);
        auto m = std::make_shared<Marks>();
        markingPlayer(*p, m);
        QString error;
        if (!p->start(&error)) {
            std::fprintf(stderr, "player %d: %s\n", i, qPrintable(error));
            return 1;
        }
        rows.push_back({o.address, p->tcpPort(), m.get()});
        players.push_back(std::move(p));
        marks.push_back(m);
    }
    // The logs hold headers only, but a run of rounds of them need not pile up.
    auto forget = [&players] {
        for (auto& p : players)
            p->clearLog();
    };

    bool layouts = false;  // which run: the videos, or the layout and its material
    auto fresh = [&] {
        auto tab = std::make_unique<CBatchSendFileTab>(QStringLiteral("Bench-"));
        if (layouts)
            tab->page(0)->SetFolders(QString(), QString(), root.filePath(QStringLiteral("L1")));
        else
            tab->page(0)->SetFolders(root.filePath(QStringLiteral("A1")), QString(), QString());
        tab->page(0)->SetMaterialFolder(root.filePath(QStringLiteral("Material")));
        return tab;
    };
    auto batch = [&](const std::vector<Row>& to) {
        auto tab = fresh();
        Run r = run(*tab->page(0), to);
        forget();
        return r;
    };

    // Each player alone in turn, one page each, the times summed: eight short
    // sends summed are steadier than one of them taken eight times.
    auto eachAlone = [&](qint64& sum, std::vector<Phases>& each) {
        for (const Row& row : rows) {
            const Run r = batch({row});
            if (r.ms < 0)
                return false;
            sum += r.ms;
            each.insert(each.end(), r.players.begin(), r.players.end());
        }
        return true;
    };

    std::vector<Row> withGone = rows;
    withGone.push_back({QStringLiteral("127.0.0.10"), 1, nullptr});  // nothing listens there
    std::vector<double> aloneMs, eightMs, goneExtraMs, goneOwnMs;
    int arms = 0;  // baseline and subject runs so far; two make a round
    std::printf("videos: %d x %lld MB; players: %d; per player start/query/transfer ms\n", kVideos,
                static_cast<long long>(megabytes), kPlayers);
    // The order turns with the round so that neither side always meets a
    // warm cache.
    const bool ran = bench::alternate(
        args.rounds,
        [&] {
            const int round = arms++ / 2 + 1;
            qint64 sum = 0;
            std::vector<Phases> each;
            if (!eachAlone(sum, each))
                return -1.0;
            std::printf("round %d alone, summed: %lld ms:%s\n", round, static_cast<long long>(sum),
                        phasesText(each).c_str());
            return double(sum);
        },
        [&] {
            const int round = arms++ / 2 + 1;
            const Run eight = batch(rows);
            const Run nine = eight.ms < 0 ? Run() : batch(withGone);
            if (nine.ms < 0)
                return -1.0;
            // The unreachable row is the last: its own time is the run's end
            // beyond the one without it.
            goneOwnMs.push_back(nine.endMs - eight.endMs);
            goneExtraMs.push_back(double(nine.ms - eight.ms));
            std::printf("round %d 8 players: %lld ms:%s end %.0f\n", round, static_cast<long long>(eight.ms),
                        phasesText(eight.players).c_str(), eight.endMs);
            std::printf("round %d 8 + 1 unreachable: %lld ms:%s end %.0f\n", round,
                        static_cast<long long>(nine.ms), phasesText(nine.players).c_str(), nine.endMs);
            return double(eight.ms);
        },
        &aloneMs, &eightMs);

    bench::Ratios ratio;
    ratio.higherIsBetter = false;
    for (std::size_t i = 0; i < eightMs.size(); ++i)
        ratio.add(eightMs[i], aloneMs[i]);
    std::printf("8 players: best %.0f ms, median %.0f; each of them alone, summed: best %.0f ms, median %.0f\n",
                bench::best(eightMs, false), bench::median(eightMs), bench::best(aloneMs, false),
                bench::median(aloneMs));
    ratio.print(std::string(), "8 players against each of them alone, summed, goal <= 105 %");
    const double goneOwnMost = goneOwnMs.empty() ? 0 : *std::max_element(goneOwnMs.begin(), goneOwnMs.end());
    std::printf("8 players + 1 unreachable: median %.0f ms more than the same round without it; "
                "its own time median %.0f ms, most %.0f ms (goal < 1000)\n",
                bench::median(goneExtraMs), bench::median(goneOwnMs), goneOwnMost);

    // The material: one digest pass, then eight sends that find it kept,
    // against the batch starting with nothing kept.
    layouts = true;
    std::atomic<int> passes{0};
    digest::SetPassObserver([&passes](digest::PassPoint point, const QString&) {
        if (point == digest::PassPoint::kStarted)
            ++passes;
    });
    std::vector<double> knownMs, materialMs;
    arms = 0;
    bool kept = true;
    const bool materialRan = ran && bench::alternate(
        args.rounds,
        [&] {
            const int round = arms++ / 2 + 1;
            digest::DigestCache::Shared().Clear();
            QElapsedTimer clock;
            clock.start();
            filestamp::FileStamp stamp;
            const bool digested = !digest::CachedMd5OfFile(material, nullptr, stamp).empty();
            const qint64 md5Ms = clock.elapsed();
            kept = kept && digest::DigestCache::Shared().Find(material).has_value();
            if (!digested)
                return -1.0;
            passes = 0;
            qint64 sum = md5Ms;
            std::vector<Phases> each;
            if (!eachAlone(sum, each))
                return -1.0;
            std::printf("round %d material, one MD5 pass %lld ms + each alone, summed: %lld ms, digest passes %d:%s\n",
                        round, static_cast<long long>(md5Ms), static_cast<long long>(sum), passes.load(),
                        phasesText(each).c_str());
            return double(sum);
        },
        [&] {
            const int round = arms++ / 2 + 1;
            digest::DigestCache::Shared().Clear();
            passes = 0;
            const Run eight = batch(rows);
            if (eight.ms < 0)
                return -1.0;
            std::printf("round %d material, 8 players: %lld ms, digest passes %d:%s end %.0f\n", round,
                        static_cast<long long>(eight.ms), passes.load(), phasesText(eight.players).c_str(),
                        eight.endMs);
            return double(eight.ms);
        },
        &knownMs, &materialMs);
    digest::SetPassObserver({});

    bench::Ratios materialRatio;
    materialRatio.higherIsBetter = false;
    for (std::size_t i = 0; i < materialMs.size(); ++i)
        materialRatio.add(materialMs[i], knownMs[i]);
    std::printf("material %lld MB, 8 players: best %.0f ms, median %.0f; one MD5 pass and each of them alone with "
                "the digest known, summed: best %.0f ms, median %.0f\n",
                static_cast<long long>(kVideos * megabytes), bench::best(materialMs, false),
                bench::median(materialMs), bench::best(knownMs, false), bench::median(knownMs));
    materialRatio.print("material batch", "8 players against one MD5 pass and each of them alone, goal <= 110 %");
    if (!kept)
        std::printf("the digest pass was not kept: the single sends digested the file again\n");

    uint64_t total = 0;
    for (const auto& m : marks)
        total += m->bytes;
    // Each round: the videos to eight alone, to eight and to eight again (with
    // the unreachable one); the material to eight alone and to eight.
    const uint64_t expected = uint64_t(megabytes << 20) * kVideos *
                              (3 * kPlayers * eightMs.size() + 2 * kPlayers * materialMs.size());
    std::printf("bytes received by the players: %llu of %llu\n", static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(expected));
    for (auto& p : players)
        p->stop();
    return ran && materialRan && kept && total == expected ? 0 : 1;
}
