// The scan dialog of every front end scanning over loopback: the requests
// and their cadence, the round rules, simulated players found, the
// endpoint's failures and receive errors, and what Connect and the keys do
// while a scan runs. Everything is sent to 127.0.0.0/8 only.

#include "scan_dialog/scan_dialog.h"
#include "platform/app_identity.h"
#include "platform/home.h"
#include "player/player_sim.h"
#include "tests/scan_dialog/scan_fixtures.h"

#include <QHeaderView>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <netinet/in.h>

#include <algorithm>
#include <memory>
#include <set>

namespace {

using namespace scantest;
using testsupport::MessageBoxRecorder;
using testsupport::ScopedEnv;
using testsupport::ScopedLanguage;
using testsupport::UdpPeer;
using testsupport::waitUntil;

// Port 6001 is one per machine: another program (a second run of the suite)
// may take it between the fixture's check and the scan's own bind, and the
// scan then cannot start (SKIP_IF_UDP_PORT_TAKEN_MEANWHILE).
class ScanOverLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::waitUdpPortFree(scan::kLocalPort))
            GTEST_SKIP() << "UDP port 6001 is held by another program";
    }
    ScopedEnv loopback_{"VELUNA_SCAN_LOOPBACK", "1"};
    ScopedLanguage language_{platform::kLanguageEnglish};
};

QString RandomMac()
{
    // Locally administered and random: other players on this machine may answer too.
    return QStringLiteral("02%1").arg(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFull, 10, 16,
                                      QLatin1Char('0')).toUpper();
}

TEST_F(ScanOverLoopback, RequestBytesPortsAndCadence)
{
    ScanRequests first(INADDR_ANY, scan::kPlayerPort), second(INADDR_ANY, scan::kPlayerAltPort);
    ASSERT_TRUE(first.ok() && second.ok());

    MessageBoxRecorder boxes;
    scan::ScanDialog dialog(scan::VelunaScanOptions(false), QString());
    dialog.OnScanButton();
    SKIP_IF_UDP_PORT_TAKEN_MEANWHILE(scan::kLocalPort, dialog.IsScanning());
    ASSERT_TRUE(dialog.IsScanning());
    EXPECT_EQ(dialog.ScanButtonText(), QStringLiteral("Stop"));
    EXPECT_FALSE(Combo(dialog)->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !first.get().empty() && !second.get().empty(); }));
    const auto a = first.get().front();
    const auto b = second.get().front();
    EXPECT_EQ(a.bytes, scan::BuildDiscoveryRequest(false));
    EXPECT_EQ(b.bytes, scan::BuildDiscoveryRequest(false));
    // The second copy is handed over 20 ms after the first; when the first
    // leaves late (a busy machine) they may arrive closer, but never reversed.
    EXPECT_GE(b.atMs, a.atMs);
    EXPECT_LT(b.atMs - a.atMs, 500);

    // Not automatic: one more broadcast every second until stopped.
    ASSERT_TRUE(waitUntil([&] { return first.get().size() >= 2; }));
    dialog.OnScanButton();
    EXPECT_FALSE(dialog.IsScanning());
    EXPECT_EQ(dialog.ScanButtonText(), QStringLiteral("Scan"));
    EXPECT_TRUE(dialog.IsEndpointOpen());  // late answers still come in

    // A click on a row asks that player alone.
    ScanRequests player(0x7F00004Du, scan::kPlayerPort), playerAlt(0x7F00004Du, scan::kPlayerAltPort);  // 127.0.0.77
    ASSERT_TRUE(player.ok() && playerAlt.ok());
    Feed(dialog, AnnouncementBytes("127.0.0.77", "0000000000AA"));
    SelectRowWithIp(dialog, QStringLiteral("127.0.0.77"));
    dialog.OnListLeftClick();
    ASSERT_TRUE(waitUntil([&] { return !player.get().empty() && !playerAlt.get().empty(); }));
    EXPECT_EQ(player.get().front().bytes, scan::BuildDiscoveryRequest(true));
    EXPECT_EQ(playerAlt.get().front().bytes, scan::BuildDiscoveryRequest(true));
    EXPECT_TRUE(boxes.calls().empty());
    dialog.reject();
    EXPECT_FALSE(dialog.IsEndpointOpen());
}

// The automatic scan of both programs: five rounds counted down on the
// button, every simulated player listed once, then the choice.
TEST_F(ScanOverLoopback, AutomaticScanFindsSimulatedPlayers)
{
    std::vector<std::unique_ptr<sim::PlayerSim>> players;
    QStringList macs;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        sim::SimOptions options;
        options.address = QString::fromLatin1(address);
        options.mac = RandomMac();
        options.id = QStringLiteral("scan%1").arg(address[8]).leftJustified(12, QLatin1Char('x'));
        options.udpDiscovery = true;
        auto player = std::make_unique<sim::PlayerSim>(options);
        QString error;
        if (!player->start(&error))
            GTEST_SKIP() << "simulated player cannot start: " << error.toStdString();
        macs << options.mac;
        players.push_back(std::move(player));
    }
    const struct {
        const char* frontEnd;
        unsigned language;
        QStringList texts;
    } cases[] = {
        {"veluna connect", platform::kLanguageEnglish, {"Stop", "Stop(4)", "Stop(3)", "Stop(2)", "Stop(1)", "Scan"}},
        {"Tollivar ticks", platform::kLanguageChinese,
         {"停止查找", "停止查找(4)", "停止查找(3)", "停止查找(2)", "停止查找(1)", "查找设备"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frontEnd);
        ScopedLanguage language(c.language);
        ScanRequests requests(INADDR_ANY, scan::kPlayerPort);
        ASSERT_TRUE(requests.ok());
        MessageBoxRecorder boxes;
        const scan::ScanDialogOptions options = FrontEndNamed(c.frontEnd).options;
        scan::ScanDialog dialog(options, QString());
        dialog.OnInitDialog();  // what showing the dialog does first
        SKIP_IF_UDP_PORT_TAKEN_MEANWHILE(scan::kLocalPort, dialog.IsScanning());
        ASSERT_TRUE(dialog.IsScanning());
        EXPECT_FALSE(Button(dialog, 1)->isHidden());
        EXPECT_FALSE(Button(dialog, 1)->isEnabled());
        QStringList texts;
        ASSERT_TRUE(waitUntil([&] {
            const QString t = dialog.ScanButtonText();
            if (texts.isEmpty() || texts.back() != t)
                texts << t;
            return !dialog.IsScanning();
        }));
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(requests.get().size(), 5u);
        EXPECT_TRUE(Button(dialog, 1)->isEnabled());
        if (options.tickBoxes) {
            EXPECT_TRUE(Button(dialog, options.ids.all)->isEnabled());
        }

        const auto& rows = dialog.Rows();
        for (const QString& mac : macs)
            EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                    [&](const PlayerRow& r) { return scan::MacWithoutColons(r.mac) == mac; }),
                      1)
                << mac.toStdString();
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_LE(rows[i - 1].ip, rows[i].ip);
        EXPECT_EQ(List(dialog)->rowCount(), int(rows.size()));

        // By MAC: a player of another program may also sit on 127.0.0.3.
        const auto second = std::find_if(rows.begin(), rows.end(),
                                         [&](const PlayerRow& r) { return scan::MacWithoutColons(r.mac) == macs[1]; });
        ASSERT_NE(second, rows.end());
        const int row = int(second - rows.begin());
        List(dialog)->selectRow(row);
        dialog.SetTick(row, true);
        dialog.accept();
        EXPECT_TRUE(boxes.calls().empty());  // 127.0.0.1 and 127.0.0.3: one class A network
        EXPECT_FALSE(dialog.IsEndpointOpen());
        ASSERT_EQ(dialog.result(), int(QDialog::Accepted));
        const PlayerRow& chosen = dialog.ChosenPlayer();
        EXPECT_EQ(QStringList({chosen.ip, chosen.mac, chosen.portText, chosen.id, dialog.LocalAddress()}),
                  QStringList({"127.0.0.3", macs[1], QString::number(players[1]->tcpPort()), "SCAN3XXXXXXX", "127.0.0.1"}));
        if (options.tickBoxes) {
            ASSERT_EQ(dialog.TickedPlayers().size(), 1u);
            EXPECT_EQ(dialog.TickedPlayers()[0].ip, QStringLiteral("127.0.0.3"));
        }
        int ours = 0;
        for (std::size_t i = 0; i < dialog.Devices().size(); ++i) {
            ours += macs.contains(dialog.Devices()[i].mac);
            EXPECT_LE(dialog.Devices()[i > 0 ? i - 1 : 0].ip, dialog.Devices()[i].ip);
        }
        EXPECT_EQ(ours, 3);
    }
    for (auto& p : players)
        p->stop();
}

// The wizard's page: five rounds a second apart, each one emptying the
// list, then the scan ends by itself with the endpoint closed and the tick
// boxes offered.
TEST_F(ScanOverLoopback, VideoSetPageScansFiveFreshRounds)
{
    sim::SimOptions options;
    options.address = QStringLiteral("127.0.0.2");
    options.mac = RandomMac();
    options.udpDiscovery = true;
    sim::PlayerSim player(options);
    QString error;
    if (!player.start(&error))
        GTEST_SKIP() << "simulated player cannot start: " << error.toStdString();
    MessageBoxRecorder boxes;

    // Our requests, told from other programs' by their source: the scan's
    // endpoint (127.0.0.1:6001), which nothing else holds while it is open.
    QUdpSocket requests;
    ASSERT_TRUE(requests.bind(QHostAddress::AnyIPv4, scan::kPlayerPort,
                              QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    // What another program sent from that port is queued by now (loopback
    // hands a datagram over as it is sent), and it sends no more once the
    // page holds the port: drop it, so that it is not taken for a round.
    while (requests.hasPendingDatagrams())
        requests.receiveDatagram(256);
    int requestsSeen = 0;
    std::set<int> periods;
    QStringList texts;

    scan::ScanDialog page(scan::VideoSetPageOptions(), QString());
    page.OnScanButton();  // as the wizard does when the page is entered
    SKIP_IF_UDP_PORT_TAKEN_MEANWHILE(scan::kLocalPort, page.IsScanning());
    ASSERT_TRUE(page.IsScanning());
    EXPECT_FALSE(Button(page, 2205)->isEnabled());
    const auto watch = [&] {
        for (int i = 0; i < 64 && requests.hasPendingDatagrams(); ++i) {
            const QNetworkDatagram d = requests.receiveDatagram(256);
            if (d.senderAddress() == QHostAddress::LocalHost && d.senderPort() == scan::kLocalPort &&
                page.IsEndpointOpen()) {
                ++requestsSeen;
                periods.insert(page.timerPeriod(scan::kScanTimerId));
            }
        }
        if (texts.isEmpty() || texts.back() != page.ScanButtonText())
            texts << page.ScanButtonText();
    };
    // Each request is in by the tick after it: a second later, on loopback.
    ASSERT_TRUE(waitUntil([&] { watch(); return !page.IsScanning(); }));
    EXPECT_EQ(texts, (QStringList{"Stop", "Stop(4)", "Stop(3)", "Stop(2)", "Stop(1)", "Scan"}));
    // One request a round, at the start and at ticks 1 to 4; a second apart:
    // the period timer 4 ran at while the rounds went, read off the page
    // rather than off a clock that a loaded machine stretches.
    EXPECT_EQ(requestsSeen, 5);
    EXPECT_EQ(periods, std::set<int>{1000});
    // Closed: nothing more can be sent, and late answers are not heard.
    EXPECT_FALSE(page.IsEndpointOpen());
    EXPECT_TRUE(Button(page, 2205)->isEnabled());
    EXPECT_TRUE(Button(page, 2206)->isEnabled());
    // The last round's answer, once (other players on loopback may answer too).
    const auto& rows = page.Rows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [&](const PlayerRow& r) { return scan::MacWithoutColons(r.mac) == options.mac; }),
              1);
    page.OnTickAll();
    EXPECT_EQ(page.Ticks(), std::vector<bool>(rows.size(), true));
    EXPECT_TRUE(boxes.calls().empty());
}

TEST_F(ScanOverLoopback, TakenPortStopsTheScan)
{
    UdpPeer holder(INADDR_ANY, scan::kLocalPort);
    if (!holder.bound())
        GTEST_SKIP() << "cannot hold port 6001";
    for (const char* frontEnd : {"veluna list", "Tollivar single", "Video Set page"}) {
        SCOPED_TRACE(frontEnd);
        MessageBoxRecorder boxes;
        scan::ScanDialog dialog(FrontEndNamed(frontEnd).options, QString());
        dialog.OnScanButton();
        EXPECT_FALSE(dialog.IsScanning());
        EXPECT_FALSE(dialog.IsEndpointOpen());
        EXPECT_EQ(dialog.ScanButtonText(), QStringLiteral("Scan"));
        ASSERT_EQ(boxes.calls().size(), 1u);  // the endpoint's own message, once
        EXPECT_TRUE(boxes.calls()[0].text.startsWith(QStringLiteral("Port 6001 has been occupied by <test_scan")))
            << boxes.calls()[0].text.toStdString();
    }
}

// Each tick of the scan timer, by hand: a scan without end empties the list
// each second and keeps what is known of the players until the next start;
// five rounds count down and stop; the wizard's page empties the list
// before each of its rounds and closes its endpoint at the end.
TEST_F(ScanOverLoopback, EachTickFollowsTheRoundRule)
{
    const struct {
        const char* name;
        scan::ScanDialogOptions options;
        int ticks;
        const char* button;
        bool scanning, listed, open;
    } rows[] = {
        {"veluna list", scan::VelunaScanOptions(false), 1, "Stop", true, false, true},
        {"veluna list", scan::VelunaScanOptions(false), 3, "Stop", true, false, true},
        {"Tollivar by hand", scan::TollivarScanOptions(false, true), 1, "Stop", true, false, true},
        {"veluna connect", scan::VelunaScanOptions(true), 1, "Stop(4)", true, true, true},
        {"Tollivar single", scan::TollivarScanOptions(true, false), 4, "Stop(1)", true, true, true},
        {"veluna connect", scan::VelunaScanOptions(true), 5, "Scan", false, true, true},
        {"Tollivar ticks", scan::TollivarScanOptions(true, true), 7, "Scan", false, true, true},
        {"Video Set page", scan::VideoSetPageOptions(), 1, "Stop(4)", true, false, true},
        {"Video Set page", scan::VideoSetPageOptions(), 5, "Scan", false, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.name << " " << r.ticks);
        MessageBoxRecorder boxes;
        scan::ScanDialog dialog(r.options, QString());
        dialog.OnScanButton();
        SKIP_IF_UDP_PORT_TAKEN_MEANWHILE(scan::kLocalPort, dialog.IsScanning());
        ASSERT_TRUE(dialog.IsScanning());
        dialog.MessageWindow::killTimer(scan::kScanTimerId);  // the test ticks by hand
        Feed(dialog, AnnouncementBytes("127.0.0.78", "0000000000AB"));
        for (int i = 0; i < r.ticks; ++i)
            dialog.onTimer(scan::kScanTimerId);
        EXPECT_EQ(dialog.ScanButtonText(), QString::fromLatin1(r.button));
        EXPECT_EQ(dialog.IsScanning(), r.scanning);
        EXPECT_EQ(dialog.RoundCounter(), r.scanning ? r.ticks : 0);
        EXPECT_EQ(dialog.IsEndpointOpen(), r.open);
        const auto& list = dialog.Rows();
        EXPECT_EQ(std::any_of(list.begin(), list.end(), [](const PlayerRow& p) { return p.ip == "127.0.0.78"; }),
                  r.listed);
        EXPECT_EQ(List(dialog)->rowCount(), int(list.size()));
        const auto known = [&] {
            const auto& devices = dialog.Devices();
            return std::any_of(devices.begin(), devices.end(), [](const DeviceRecord& d) { return d.ip == "127.0.0.78"; });
        };
        EXPECT_TRUE(known());
        // A new start begins a new record.
        if (dialog.IsScanning())
            dialog.OnScanButton();
        dialog.OnScanButton();
        SKIP_IF_UDP_PORT_TAKEN_MEANWHILE(scan::kLocalPort, dialog.IsScanning());
        EXPECT_FALSE(known());
        dialog.reject();
        EXPECT_TRUE(boxes.calls().empty());
    }
}

// A scan started before the first show (the wizard starts its page's scan
// before the page is shown) goes on when the dialog is shown.
TEST_F(ScanOverLoopback, FirstShowKeepsARunningScan)
{
    for (const FrontEnd& f : FrontEnds()) {
        SCOPED_TRACE(f.name);
        MessageBoxRecorder boxes;
        scan::ScanDialog dialog(f.options, QString());
        dialog.OnScanButton();
        SKIP_IF_UDP_PORT_TAKEN_MEANWHILE(scan::kLocalPort, dialog.IsScanning());
        ASSERT_TRUE(dialog.IsScanning());
        dialog.OnInitDialog();  // what showing the dialog does first
        EXPECT_TRUE(dialog.IsScanning());
        EXPECT_EQ(dialog.ScanButtonText(), QStringLiteral("Stop"));
        EXPECT_TRUE(dialog.hasTimer(scan::kScanTimerId));
        EXPECT_EQ(Button(dialog, 1)->isHidden(), !f.options.automatic);
        dialog.OnScanButton();  // one press of Stop ends it
        EXPECT_FALSE(dialog.IsScanning());
        EXPECT_FALSE(dialog.hasTimer(scan::kScanTimerId));
        dialog.reject();
    }
}

// A receive error: the socket is made anew on the card it was open on,
// whatever card the combo shows by now; during a scan the button, the round
// counter and the scanning flag agree at once, and the new socket asks at
// once, as a start does.
TEST_F(ScanOverLoopback, ReceiveErrorReopensOnTheOpenCard)
{
    scan::CardEntry gone;  // a card that no longer holds its address
    gone.label = QStringLiteral("gone(127.0.0.253)");
    gone.address = QStringLiteral("127.0.0.253");
    gone.octets = {127, 0, 0, 253};
    gone.broadcast = 0x7FFFFFFFu;
    const std::vector<scan::CardEntry> host = scan::ListCards();
    ASSERT_FALSE(host.empty());
    ASSERT_EQ(host.front().address, QStringLiteral("127.0.0.1"));

    for (const FrontEnd& f : FrontEnds()) {
        for (bool scanning : {true, false}) {
            if (!scanning && scan::StopClosesEndpoint(f.options.rounds))
                continue;  // no endpoint while idle
            SCOPED_TRACE(testing::Message() << f.name << (scanning ? " scanning" : " idle"));
            MessageBoxRecorder boxes;
            ScanRequests requests(INADDR_ANY, scan::kPlayerPort);
            ASSERT_TRUE(requests.ok());
            scan::ScanDialog dialog(f.options, QString());
            dialog.SetCards({gone, host.front()});
            Combo(dialog)->setCurrentIndex(1);
            dialog.OnScanButton();
            SKIP_IF_UDP_PORT_TAKEN_MEANWHILE(scan::kLocalPort, dialog.IsScanning());
            ASSERT_TRUE(dialog.IsScanning());
            dialog.MessageWindow::killTimer(scan::kScanTimerId);  // the test ticks by hand
            dialog.onTimer(scan::kScanTimerId);
            dialog.onTimer(scan::kScanTimerId);
            ASSERT_EQ(dialog.RoundCounter(), 2);
            ASSERT_TRUE(waitUntil([&] { return requests.get().size() >= 3; }));
            if (!scanning)
                dialog.OnScanButton();
            // The combo shows another card by now.
            Combo(dialog)->setCurrentIndex(0);
            const std::set<quint64> before = testsupport::ownUdpSocketsOnPort(scan::kLocalPort);
            ASSERT_FALSE(before.empty());

            SendReceiveError(dialog);
            EXPECT_EQ(dialog.IsScanning(), scanning);
            EXPECT_EQ(dialog.RoundCounter(), 0);
            EXPECT_EQ(dialog.ScanButtonText(), QString::fromLatin1(scanning ? "Stop" : "Scan"));
            // A socket of its own, made anew on port 6001.
            std::set<quint64> now;
            const bool reopened = waitUntil([&] {
                now = testsupport::ownUdpSocketsOnPort(scan::kLocalPort);
                return !now.empty() && now != before;
            });
            SKIP_IF_UDP_PORT_TAKEN_MEANWHILE(scan::kLocalPort, reopened);
            ASSERT_TRUE(reopened) << boxes.texts().join(QStringLiteral(" | ")).toStdString();
            EXPECT_EQ(dialog.LocalAddress(), QStringLiteral("127.0.0.1"));
            EXPECT_TRUE(dialog.IsEndpointOpen());
            EXPECT_EQ(dialog.IsScanning(), scanning);
            EXPECT_EQ(dialog.hasTimer(scan::kScanTimerId), scanning);
            if (scanning) {
                // No tick asks from here on: the request that comes is the reopen's own.
                dialog.MessageWindow::killTimer(scan::kScanTimerId);
                EXPECT_TRUE(waitUntil([&] { return requests.get().size() >= 4; }));
            }
            EXPECT_TRUE(boxes.calls().empty());
            dialog.reject();
        }
    }
}

// Errors in a burst reopen once; errors that keep coming end the scan as
// "Stop" ends it, with button, counter and flag in agreement.
TEST_F(ScanOverLoopback, ReceiveErrorsReopenWithoutFlood)
{
    for (const char* frontEnd : {"veluna list", "Tollivar single", "Video Set page"}) {
        SCOPED_TRACE(frontEnd);
        MessageBoxRecorder boxes;
        scan::ScanDialog dialog(FrontEndNamed(frontEnd).options, QString());
        // The endpoint hands the dialog its errors only: players of another
        // run on this machine may answer the requests of each reopen, and an
        // answer between two errors counts them afresh, by design.
        dialog.onMessage(platform::WM_UDP_EVENT, [&dialog](platform::WPARAM, platform::LPARAM lParam) {
            const auto* event = reinterpret_cast<const UdpLinkEvent*>(lParam);
            if (event && event->type == kUdpReceiveError)
                dialog.OnReceiveError();
            return platform::LRESULT(0);
        });
        dialog.OnScanButton();
        SKIP_IF_UDP_PORT_TAKEN_MEANWHILE(scan::kLocalPort, dialog.IsScanning());
        ASSERT_TRUE(dialog.IsScanning());
        for (int i = 0; i < 20; ++i)
            SendReceiveError(dialog);
        EXPECT_FALSE(dialog.hasTimer(scan::kScanTimerId));
        const bool reopened = waitUntil([&] { return dialog.hasTimer(scan::kScanTimerId) || !dialog.IsScanning(); });
        SKIP_IF_UDP_PORT_TAKEN_MEANWHILE(scan::kLocalPort, dialog.IsScanning());
        ASSERT_TRUE(reopened && dialog.hasTimer(scan::kScanTimerId));
        EXPECT_TRUE(dialog.IsEndpointOpen());

        // An answer in between shows the card works again.
        Feed(dialog, AnnouncementBytes("127.0.0.9", "000000000009"));
        for (int round = 0; round <= scan::kMaxEndpointReopens && dialog.IsScanning(); ++round) {
            SendReceiveError(dialog);
            waitUntil([&] { return dialog.hasTimer(scan::kScanTimerId) || !dialog.IsScanning(); });
        }
        // A reopen that found the port taken told so in a message box.
        SKIP_IF_UDP_PORT_TAKEN_MEANWHILE(scan::kLocalPort, boxes.calls().empty());
        EXPECT_FALSE(dialog.IsScanning());
        EXPECT_FALSE(dialog.IsEndpointOpen());
        EXPECT_FALSE(dialog.hasTimer(scan::kScanTimerId));
        EXPECT_EQ(dialog.RoundCounter(), 0);
        EXPECT_EQ(dialog.ScanButtonText(), QStringLiteral("Scan"));
        EXPECT_TRUE(boxes.calls().empty());
    }
}

// Stop, Connect and Cancel close the endpoint for good: a reopen asked for
// by a receive error just before is dropped, not run behind them.
TEST_F(ScanOverLoopback, ClosingDropsAPendingReopen)
{
    enum Action { Connect, Cancel, Stop };
    const struct {
        const char* frontEnd;
        Action action;
    } cases[] = {
        {"veluna connect", Connect}, {"Tollivar single", Connect}, {"veluna list", Cancel}, {"Video Set page", Stop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frontEnd << " " << c.action);
        MessageBoxRecorder boxes;
        scan::ScanDialog dialog(FrontEndNamed(c.frontEnd).options, QString());
        dialog.OnScanButton();
        SKIP_IF_UDP_PORT_TAKEN_MEANWHILE(scan::kLocalPort, dialog.IsScanning());
        ASSERT_TRUE(dialog.IsScanning());
        SendReceiveError(dialog);
        if (c.action == Connect)
            dialog.accept();  // no row chosen: the dialog says so and stays open
        else if (c.action == Cancel)
            dialog.reject();
        else
            dialog.OnScanButton();
        EXPECT_FALSE(dialog.IsEndpointOpen());
        // Behind the reopen on the UI thread's queue: once this ran, so would have the reopen.
        bool behind = false;
        QMetaObject::invokeMethod(&dialog, [&] { behind = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitUntil([&] { return behind; }));
        EXPECT_FALSE(dialog.IsEndpointOpen());
        EXPECT_TRUE(testsupport::ownUdpSocketsOnPort(scan::kLocalPort).empty());
        EXPECT_EQ(boxes.texts(), c.action == Connect ? QStringList{"Please choose a device first!"} : QStringList());
    }
}

// Connect is disabled while a scan runs, yet a row chosen then is the one
// taken: the choice is read before the list is rebuilt in address order.
TEST_F(ScanOverLoopback, ConnectTakesTheRowChosenDuringAScan)
{
    for (const char* frontEnd : {"veluna connect", "Tollivar single"}) {
        SCOPED_TRACE(frontEnd);
        MessageBoxRecorder boxes;
        scan::ScanDialog dialog(FrontEndNamed(frontEnd).options, QString());
        dialog.OnScanButton();
        SKIP_IF_UDP_PORT_TAKEN_MEANWHILE(scan::kLocalPort, dialog.IsScanning());
        ASSERT_TRUE(dialog.IsScanning());
        Feed(dialog, AnnouncementBytes("127.0.0.9", "000000000009"));
        Feed(dialog, AnnouncementBytes("127.0.0.10", "000000000010"));  // sorts first: "127.0.0.10" < "127.0.0.9"
        List(dialog)->selectRow(0);
        dialog.accept();
        EXPECT_TRUE(boxes.calls().empty()) << boxes.texts().join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
        EXPECT_EQ(dialog.ChosenPlayer().ip, QStringLiteral("127.0.0.9"));
        EXPECT_EQ(dialog.ChosenPlayer().mac, QStringLiteral("000000000009"));
    }
}

// Fitting the columns reads every row: once per answer and once for a whole
// rebuild, so that a list of many players is not fitted once per row.
TEST_F(ScanOverLoopback, ColumnsFitOncePerRebuild)
{
    for (const FrontEnd& f : FrontEnds()) {
        SCOPED_TRACE(f.name);
        MessageBoxRecorder boxes;
        scan::ScanDialog dialog(f.options, QString());
        dialog.OnScanButton();
        SKIP_IF_UDP_PORT_TAKEN_MEANWHILE(scan::kLocalPort, dialog.IsScanning());
        ASSERT_TRUE(dialog.IsScanning());
        dialog.MessageWindow::killTimer(scan::kScanTimerId);
        int fits = dialog.ColumnFits();
        for (int i = 0; i < 40; ++i)
            Feed(dialog, AnnouncementBytes(QStringLiteral("127.0.2.%1").arg(i).toLatin1().constData(),
                                           QStringLiteral("0000000002%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1().constData()));
        EXPECT_EQ(dialog.ColumnFits() - fits, 40);
        fits = dialog.ColumnFits();
        dialog.OnScanButton();  // Stop: the 40 rows sorted and rebuilt
        ASSERT_EQ(List(dialog)->rowCount(), 40);
        EXPECT_EQ(dialog.ColumnFits() - fits, 1);
        dialog.reject();
    }
}

TEST_F(ScanOverLoopback, ColumnsShowWholeTextsInBothLanguages)
{
    if (testsupport::kUnderThreadChecker)
        GTEST_SKIP() << kShownWidgetsUnderThreadChecker;
    for (const char* frontEnd : {"veluna connect", "Tollivar ticks", "Video Set page"}) {
        for (unsigned language : {platform::kLanguageEnglish, platform::kLanguageChinese}) {
            SCOPED_TRACE(testing::Message() << frontEnd << " " << language);
            ScopedLanguage scoped(language);
            MessageBoxRecorder boxes;
            scan::ScanDialog dialog(FrontEndNamed(frontEnd).options, QStringLiteral("QVE-"));
            dialog.show();  // an automatic one scans at once
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            if (!dialog.IsScanning())
                dialog.OnScanButton();
            Feed(dialog, AnnouncementBytes("192.168.100.200", "A1B2C3D4E5F6", 65535, "ab12cd34ef56", 0x1522, 12, 91));
            Feed(dialog, AnnouncementBytes("10.0.0.1", "0A0B0C0D0E0F", 8000, "id0000000002", 0x1230, 0, 10));
            if (dialog.IsScanning())
                dialog.OnScanButton();
            dialog.SetTick(1, true);
            QTableWidget* list = List(dialog);
            EXPECT_FALSE(list->wordWrap());
            const QFontMetrics metrics(list->font());
            for (int c = 0; c < list->columnCount(); ++c) {
                int widest = QFontMetrics(list->horizontalHeader()->font())
                                 .horizontalAdvance(list->horizontalHeaderItem(c)->text());
                for (int r = 0; r < list->rowCount(); ++r)
                    widest = std::max(widest, metrics.horizontalAdvance(list->item(r, c)->text()));
                EXPECT_GE(list->columnWidth(c), widest) << "column " << c;
            }
            // Every column inside the list, none behind a sideways scroll.
            EXPECT_LE(list->horizontalHeader()->length(), list->viewport()->width());
            const QString name = QStringLiteral("scan_%1_%2")
                                     .arg(QString::fromLatin1(frontEnd).replace(QLatin1Char(' '), QLatin1Char('_')))
                                     .arg(language == platform::kLanguageChinese ? "zh" : "en");
            EXPECT_TRUE(testsupport::saveScreenshot(dialog, name));
            dialog.reject();
        }
    }
}

// Keys as an operator uses them: in veluna Tab leaves the list, Enter on a
// row connects, Esc closes; Tollivar's dialog is left by its buttons only.
TEST_F(ScanOverLoopback, KeysOfEachFrontEnd)
{
    if (testsupport::kUnderThreadChecker)
        GTEST_SKIP() << kShownWidgetsUnderThreadChecker;
    const struct {
        const char* frontEnd;
        const char* focus;  // object name; the list's id for the list
        Qt::Key key;
        bool accepted, closed;
    } cases[] = {
        {"veluna connect", "2901", Qt::Key_Return, true, true},  // as a double click
        {"veluna connect", "2901", Qt::Key_Enter, true, true},
        {"veluna connect", "1", Qt::Key_Return, true, true},     // the focused button
        {"veluna connect", "2", Qt::Key_Return, false, true},
        {"veluna connect", "2901", Qt::Key_Escape, false, true},  // as "Cancel"
        {"veluna list", "2901", Qt::Key_Escape, false, true},
        {"veluna list", "2901", Qt::Key_Return, false, false},   // the plain list only lists
        {"veluna connect", "2902", Qt::Key_Return, false, false},  // a stray Enter closes nothing
        {"Tollivar single", "2001", Qt::Key_Return, false, false},
        {"Tollivar single", "2001", Qt::Key_Escape, false, false},
        {"Tollivar ticks", "1", Qt::Key_Enter, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frontEnd << " " << c.focus << " " << c.key);
        MessageBoxRecorder boxes(platform::MsgResult::Yes);
        scan::ScanDialog dialog(FrontEndNamed(c.frontEnd).options, QString());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        Feed(dialog, AnnouncementBytes("192.168.1.20", "A1B2C3D4E5F6"));
        if (dialog.IsScanning())
            dialog.OnScanButton();  // stopped with a row listed: "Connect" is enabled
        SelectRowWithIp(dialog, QStringLiteral("192.168.1.20"));
        dialog.SetTick(0, true);
        QWidget* target = dialog.findChild<QWidget*>(QString::fromLatin1(c.focus));
        ASSERT_NE(target, nullptr);
        target->setFocus();
        QTest::keyClick(target, c.key);
        EXPECT_EQ(dialog.isVisible(), !c.closed);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(dialog.ChosenPlayer().ip, c.accepted ? QStringLiteral("192.168.1.20") : QString());
        dialog.reject();
    }

    // Tab walks out of the list to the buttons, not through its cells.
    MessageBoxRecorder boxes;
    scan::ScanDialog dialog(scan::VelunaScanOptions(true), QString());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Feed(dialog, AnnouncementBytes("192.168.1.20", "A1B2C3D4E5F6"));
    Feed(dialog, AnnouncementBytes("192.168.1.21", "A1B2C3D4E5F7"));
    if (dialog.IsScanning())
        dialog.OnScanButton();
    List(dialog)->setFocus();
    List(dialog)->setCurrentCell(0, 0);
    QTest::keyClick(List(dialog), Qt::Key_Tab);
    EXPECT_EQ(dialog.focusWidget(), Button(dialog, 1));
    EXPECT_EQ(List(dialog)->currentColumn(), 0);
    dialog.reject();
}

}  // namespace
