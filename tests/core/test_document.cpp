/*
 * Tests the document's player links against simulated players. Send requests go to per-address
 * slots, and a handshake fills the player info and creates the player folder. The tests also cover
 * the sequence-number rule, split and coalesced replies, command-line auto-connect, scan-based
 * connection settings, closing one link at a time, and stalled writes. Harness sets the app title
 * and language before it builds the relay frame and the document, records only the player-info
 * pane text, and releases the document and frame before the simulated player. Exchanges from a
 * refused handshake must upload nothing.
 */
#include "core/document.h"
#include "core/config_exchange.h"
#include "core/player_info.h"
#include "platform/app_identity.h"
#include "platform/home.h"
#include "platform/messages.h"
#include "player/config_store.h"
#include "player/player_sim.h"
#include "tests/support/frame_harness.h"
#include "tests/support/send_behind.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using platform::LPARAM;
using platform::WPARAM;
using testsupport::waitUntil;

// The relay frame is created under this title, and SendToMainWindow delivers requests only when a
// window with it exists; the last test shows the other case.
const QString kTitle = QStringLiteral("veluna V9.1.5");

// Each player is started with its config store, so it can answer the config-file exchanges as well
// as the standard commands.
std::unique_ptr<sim::PlayerSim> startPlayer(const QString& address)
{
    sim::SimOptions o;
    o.address = address;
    return testsupport::StartPlayerWithConfigStore(o);
}

// The document behind the shared frame stand-in, which relays requests and
// link events to it as the real frame does.
struct Harness {
    // The title and language must be set before the frame and document are built. The document
    // gets the frame pointer when it is made.
    explicit Harness(const QStringList& arguments = QStringList())
    {
        platform::setAppTitle(kTitle);
        platform::setAppLanguage(platform::kLanguageEnglish);
        frame = testsupport::RelayFrame(kTitle, doc);
        doc = std::make_unique<CvelunaDoc>(frame.get(), arguments);
        // Only the player-info pane is kept, so the tests can compare its text after a connect or
        // disconnect.
        doc->setStatusPaneText = [this](int pane, const QString& text) {
            if (pane == CvelunaDoc::kPlayerInfoPane)
                paneText = text;
        };
    }
    // Members alone would destroy player before doc; these resets take down the document and frame
    // while the simulated player still runs.
    ~Harness()
    {
        doc.reset();
        frame.reset();
    }

    // A simulated player on 127.0.0.3, made the document's target.
    sim::PlayerSim& target()
    {
        // The player is stored in the harness, so it outlives the document.
        player = startPlayer(QStringLiteral("127.0.0.3"));
        testsupport::AimAt(*doc, *player);
        return *player;
    }

    testsupport::TempHome home;
    testsupport::MessageBoxRecorder boxes;
    std::unique_ptr<platform::MessageWindow> frame;
    std::unique_ptr<CvelunaDoc> doc;
    std::unique_ptr<sim::PlayerSim> player;
    QString paneText;
};

TEST(DocumentLink, FailedTargetShowsOneMessageAndOthersStillGetTheRequest)
{
    Harness h;
    auto player = startPlayer(QStringLiteral("127.0.0.3"));
    // The hook records that a failed connection stops the config exchange.
    bool stopped = false;
    h.doc->stopConfigExchange = [&] { stopped = true; };

    auto request = std::make_unique<SendRequest>();
    request->AddTarget(QStringLiteral("127.0.0.2"), player->tcpPort());  // nobody listens there
    request->AddTarget(QStringLiteral("127.0.0.3"), player->tcpPort());
    ASSERT_TRUE(request->SetPacket(h.doc->MakeRequest(proto::CMD_TEMPERATURE)));
    // release() hands the request to the main window, which takes it over.
    ASSERT_TRUE(SendToMainWindow(request.release()));

    // Exactly one box is shown for the failed target, with a Question icon.
    ASSERT_EQ(h.boxes.calls().size(), 1u);
    EXPECT_EQ(h.boxes.calls()[0].text, QStringLiteral("Failed to connect player！"));
    EXPECT_EQ(h.boxes.calls()[0].icon, platform::MsgIcon::Question);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(player->waitForRequests(proto::CMD_TEMPERATURE, 1, 30000));
    EXPECT_EQ(h.doc->slot(0).PeerAddress(), QStringLiteral("127.0.0.3"));
}

TEST(DocumentLink, SlotsAreReusedByAddressAndFreedSlotsTakenFirst)
{
    Harness h;
    auto a = startPlayer(QStringLiteral("127.0.0.2"));
    auto b = startPlayer(QStringLiteral("127.0.0.3"));
    auto c = startPlayer(QStringLiteral("127.0.0.4"));
    // The last two fields of SendTarget are left empty or zero; only the address and port pick a
    // slot.
    auto target = [](const sim::PlayerSim& p) { return SendTarget{p.options().address, {}, p.tcpPort(), 0}; };
    EXPECT_EQ(h.doc->FindOrConnectSlot(target(*a)), 0);
    EXPECT_EQ(h.doc->FindOrConnectSlot(target(*b)), 1);
    // An address already held maps back to its own slot instead of opening another.
    EXPECT_EQ(h.doc->FindOrConnectSlot(target(*a)), 0);
    h.doc->slot(0).Close();
    // Closing slot 0 frees it, and the next new address takes it before any unused slot.
    EXPECT_EQ(h.doc->FindOrConnectSlot(target(*c)), 0);
    EXPECT_EQ(h.doc->FindOrConnectSlot(target(*b)), 1);
    // The slot's link index stays 1 after slot 0 is reused.
    EXPECT_EQ(h.doc->slot(1).LinkIndex(), 1);
    EXPECT_TRUE(h.boxes.calls().empty());
}

TEST(DocumentLink, HandshakeFillsPlayerInfoAndMakesTheFolder)
{
    Harness h;
    auto* player = &h.target();
    int gridFetches = 0;
    h.doc->startGridFetch = [&] { ++gridFetches; };

    h.doc->OnReconnect();
    ASSERT_TRUE(waitUntil([&] { return h.doc->IsConnected(); }));
    // These values come from the simulator's handshake reply and are checked as the document
    // stores them.
    EXPECT_EQ(h.doc->currentPlayer().version, 0x1523);
    EXPECT_EQ(h.doc->currentPlayer().channelCode, 4);
    EXPECT_EQ(h.doc->currentPlayer().fpgaVersion, 5);
    EXPECT_EQ(h.doc->product(), 4);
    // The pane joins the address, version, build time, FPGA version and channel description with
    // no separator between build time and the FPGA part.
    EXPECT_EQ(h.paneText, QStringLiteral("Player IP Address:127.0.0.3 Ver:1.5.2 Built: 2026-12-01 10:00:00"
                                         "FPGA Ver:5.0 Channel:(No Input Four Output)  "));
    ASSERT_EQ(h.boxes.calls().size(), 1u);
    EXPECT_EQ(h.boxes.calls()[0].text, QStringLiteral("Connected\t\t"));
    EXPECT_EQ(h.boxes.calls()[0].icon, platform::MsgIcon::Information);
    // The folder name is the address, the player's MAC and the port, joined by dashes under the
    // home folder.
    const QString folder = h.home.path() + "/127.0.0.3-A1B2C3D4E5F6-" + QString::number(player->tcpPort());
    EXPECT_EQ(h.doc->playerFolder(), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(gridFetches, 1);
    // The handshake request went out with 0, and its reply numbered 0 leaves 1.
    EXPECT_EQ(h.doc->sequence(), 1);
}

TEST(DocumentLink, SequenceRule)
{
    Harness h;
    auto* player = &h.target();
    h.doc->OnReconnect();
    // The connection goes on by itself: handshake (0), display-grid file (1),
    // status (2) and layout list (3); each reply numbered n leaves n + 1.
    ASSERT_TRUE(waitUntil([&] { return h.doc->IsConnected() && player->requestCount(proto::CMD_LAYOUT) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return h.doc->sequence() == 4; })) << h.doc->sequence();

    // The next request carries 4; the reply's 4 makes it 5.
    player->clearLog();
    // After clearing the log, the reboot is the first request logged, so log[0] is it.
    h.doc->OnReboot();
    ASSERT_TRUE(waitUntil([&] { return h.doc->sequence() == 5; }));
    auto log = player->log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].header.command, proto::CMD_REBOOT);
    EXPECT_EQ(log[0].header.sequence, 4);

    // CMD_LOAD_STATE carries 0 whatever the document's value.
    player->clearLog();
    h.doc->SendToCurrentPlayer(h.doc->MakeRequest(proto::CMD_LOAD_STATE, 0, 1));
    ASSERT_TRUE(player->waitForRequests(proto::CMD_LOAD_STATE, 1, 30000));
    EXPECT_EQ(player->log()[0].header.sequence, 0);

    // A reply numbered 0xFFFF (the player answers with the request's number) wraps to 0.
    proto::PlayerPacketHeader last = h.doc->MakeRequest(proto::CMD_TEMPERATURE);
    // The request goes out numbered 0xFFFF; the player echoes that number, and one past it wraps
    // the 16-bit counter to 0.
    last.sequence = 0xFFFF;
    h.doc->SendToCurrentPlayer(last);
    ASSERT_TRUE(waitUntil([&] { return h.doc->sequence() == 0; }));

    // The player closing resets it to 0.
    h.doc->OnReboot();
    ASSERT_TRUE(waitUntil([&] { return h.doc->sequence() == 1; }));
    // Closing the connection resets the count and frees the slot, as the next wait checks.
    player->dropConnections();
    ASSERT_TRUE(waitUntil([&] { return h.doc->sequence() == 0 && !h.doc->slot(0).IsConnected(); }));

    // The next request connects again.
    h.doc->OnReboot();
    EXPECT_TRUE(waitUntil([&] { return player->requestCount(proto::CMD_REBOOT) >= 2; }));
}

TEST(DocumentLink, SplitAndCoalescedRepliesAreDispatched)
{
    // The reply faults apply to the first three replies and split them across reads or join them
    // into one, and either way each must be dispatched on its own.
    for (sim::Fault fault : {sim::Fault::Split, sim::Fault::Coalesce}) {
        Harness h;
        auto* player = &h.target();
        player->setFault(fault, 3);
        // Temperature replies are posted to a window with this title. The handler frees each
        // record, so the receiver owns it.
        platform::MessageWindow dialog(QStringLiteral("veluna-Get Temperature"));
        int temperatures = 0;
        dialog.onMessage(platform::WM_TEMPERATURE_REPLY, [&](WPARAM, LPARAM l) {
            delete reinterpret_cast<replies::TemperatureRecord*>(l);
            return platform::LRESULT(++temperatures);
        });
        h.doc->OnReconnect();
        for (int i = 0; i < 3; ++i)
            h.doc->SendToCurrentPlayer(h.doc->MakeRequest(proto::CMD_TEMPERATURE));
        // In the coalesce case a reboot request follows the three reads.
        if (fault == sim::Fault::Coalesce)
            h.doc->SendToCurrentPlayer(h.doc->MakeRequest(proto::CMD_REBOOT));
        EXPECT_TRUE(waitUntil([&] { return h.doc->IsConnected() && temperatures == 3; })) << int(fault);
    }
}

TEST(DocumentLink, NotSupportedReplyShowsTheMessage)
{
    Harness h;
    auto* player = &h.target();
    // The player answers the product-info request with "not supported", and the document turns
    // that into one Question box.
    player->setFault(sim::Fault::NotSupported, 0, proto::CMD_PRODUCT_INFO);
    h.doc->SendToCurrentPlayer(h.doc->MakeRequest(proto::CMD_PRODUCT_INFO));
    ASSERT_TRUE(waitUntil([&] { return !h.boxes.calls().empty(); }));
    EXPECT_EQ(h.boxes.calls()[0].text, QStringLiteral("This function is not supported in the current version!"));
    EXPECT_EQ(h.boxes.calls()[0].icon, platform::MsgIcon::Question);
}

TEST(DocumentLink, CommandLineConnectsOnTheCountdown)
{
    auto player = startPlayer(QStringLiteral("127.0.0.3"));
    // Address, port and MAC are each given with a leading dash.
    Harness h({"-127.0.0.3", "-" + QString::number(player->tcpPort()), "-a1b2c3d4e5f6"});
    EXPECT_TRUE(h.doc->IsAutoConnectArmed());
    // The first kAutoConnectDelay ticks only count down; the handshake goes out on the tick after
    // them.
    for (int i = 0; i < CvelunaDoc::kAutoConnectDelay; ++i)
        h.doc->TickAutoConnect();
    EXPECT_EQ(player->requestCount(proto::CMD_PLAYER_INFO), 0u);
    h.doc->TickAutoConnect();
    EXPECT_FALSE(h.doc->IsAutoConnectArmed());
    ASSERT_TRUE(waitUntil([&] { return h.doc->IsConnected(); }));
    // The MAC is stored in upper case, though it was given in lower case.
    EXPECT_EQ(h.doc->currentPlayer().mac, QStringLiteral("A1B2C3D4E5F6"));
    EXPECT_TRUE(h.doc->CanReconnect());
    // A tick after the connect must not send another handshake; the read below proves it, because
    // it is answered only after anything sent before it.
    h.doc->TickAutoConnect();  // once only
    // A handshake that tick sent would reach the player ahead of a request
    // sent after it.
    h.doc->SendToCurrentPlayer(h.doc->MakeRequest(proto::CMD_TEMPERATURE));
    ASSERT_TRUE(waitUntil([&] { return player->requestCount(proto::CMD_TEMPERATURE) == 1; }));
    EXPECT_EQ(player->requestCount(proto::CMD_PLAYER_INFO), 1u);
}

TEST(DocumentLink, RefusedCommandLineIsReportedOnce)
{
    // These arguments have no dashes and a port of 70000. The countdown runs past its end, and the
    // refusal must be reported only once.
    Harness h({"127.0.0.3", "70000", "A1B2C3D4E5F6"});
    for (int i = 0; i <= CvelunaDoc::kAutoConnectDelay + 2; ++i)
        h.doc->TickAutoConnect();
    ASSERT_EQ(h.boxes.calls().size(), 1u);
    EXPECT_TRUE(h.boxes.calls()[0].text.contains("70000"));
    // A refused command line leaves nothing to reconnect to.
    EXPECT_FALSE(h.doc->CanReconnect());
}

TEST(DocumentLink, ConnectionSettingsTakesTheScannedPlayer)
{
    Harness h;
    auto player = startPlayer(QStringLiteral("127.0.0.3"));
    h.doc->runScanDialog = [&]() -> std::optional<ScanChoice> {
        ScanChoice c;
        c.player.ip = player->options().address;
        c.player.portText = QString::number(player->tcpPort());
        c.player.mac = player->options().mac;
        c.localAddress = QStringLiteral("127.0.0.1");
        return c;
    };
    h.doc->OnPlayerConnectionSettings();
    // The settings first drop the current link, so the pane reads disconnected before the new
    // handshake.
    EXPECT_EQ(h.paneText, QStringLiteral("Disconnected player"));
    ASSERT_TRUE(waitUntil([&] { return h.doc->IsConnected(); }));
    EXPECT_EQ(h.doc->target().port, player->tcpPort());
    EXPECT_EQ(h.doc->localAddress(), QStringLiteral("127.0.0.1"));

    // Cancelled scan: nothing is sent and the player is forgotten.
    h.doc->runScanDialog = [] { return std::optional<ScanChoice>(); };
    // A cancelled scan disconnects and forgets the target, so Reconnect is no longer offered.
    h.doc->OnPlayerConnectionSettings();
    EXPECT_FALSE(h.doc->IsConnected());
    EXPECT_FALSE(h.doc->CanReconnect());
    EXPECT_FALSE(h.doc->slot(0).IsConnected());
}

// Two players on one address, told apart by their ports.
struct TwoPlayersOnOneAddress {
    TwoPlayersOnOneAddress()
    {
        for (auto* p : {&first, &second}) {
            sim::SimOptions o;
            o.address = QStringLiteral("127.0.0.1");
            *p = std::make_unique<sim::PlayerSim>(o);
            sim::installStandardCommands(**p);
            sim::installConfigStore(**p);
            QString error;
            EXPECT_TRUE((*p)->start(&error)) << error.toStdString();
        }
    }
    // This sends straight to one player through the main window, without making it the document's
    // target.
    static void sendTo(Harness& h, const sim::PlayerSim& p, uint8_t command)
    {
        auto request = std::make_unique<SendRequest>();
        request->AddTarget(p.options().address, p.tcpPort());
        EXPECT_TRUE(request->SetPacket(h.doc->MakeRequest(command)));
        EXPECT_TRUE(SendToMainWindow(request.release()));
    }
    std::unique_ptr<sim::PlayerSim> first, second;
};

TEST(DocumentLink, PlayerClosingEndsOnlyItsOwnLink)
{
    Harness h;
    TwoPlayersOnOneAddress players;
    // Only the first player becomes the target; the second is reached through sendTo and lands in
    // slot 1.
    h.doc->setTarget(QStringLiteral("127.0.0.1"), players.first->tcpPort());
    h.doc->currentPlayer().ip = QStringLiteral("127.0.0.1");
    h.doc->currentPlayer().portText = QString::number(players.first->tcpPort());
    h.doc->OnReconnect();
    ASSERT_TRUE(waitUntil([&] { return h.doc->IsConnected(); }));
    TwoPlayersOnOneAddress::sendTo(h, *players.second, proto::CMD_TEMPERATURE);
    ASSERT_TRUE(players.second->waitForRequests(proto::CMD_TEMPERATURE, 1, 30000));
    // Slot 1 was opened for the second player's port.
    ASSERT_EQ(h.doc->slot(1).Port(), players.second->tcpPort());

    // Only the second player closes its connection; the first must be left alone.
    players.second->dropConnections();
    // A link counts as closed only once the document has taken its end.
    ASSERT_TRUE(waitUntil([&] { return !h.doc->slot(1).IsConnected(); }));
    EXPECT_TRUE(h.doc->slot(0).IsConnected());
    EXPECT_EQ(h.doc->slot(0).Port(), players.first->tcpPort());
    // And the first still answers over the link it kept.
    const std::size_t before = players.first->requestCount(proto::CMD_REBOOT);
    h.boxes.clear();
    h.doc->OnReboot();
    ASSERT_TRUE(waitUntil([&] { return !h.boxes.calls().empty(); }));
    EXPECT_EQ(h.boxes.texts(), QStringList{"Reboot the player"});
    EXPECT_EQ(players.first->requestCount(proto::CMD_REBOOT), before + 1);
    EXPECT_EQ(players.first->connectionsEnded(), 0u);
}

TEST(DocumentLink, RepliesCountOnlyFromTheCurrentPlayersLink)
{
    Harness h;
    TwoPlayersOnOneAddress players;
    h.doc->setTarget(QStringLiteral("127.0.0.1"), players.first->tcpPort());
    h.doc->currentPlayer().ip = QStringLiteral("127.0.0.1");
    int gridFetches = 0;
    h.doc->startGridFetch = [&] { ++gridFetches; };
    // The other player's handshake answer: same address, another port.
    TwoPlayersOnOneAddress::sendTo(h, *players.second, proto::CMD_PLAYER_INFO);
    ASSERT_TRUE(players.second->waitForRequests(proto::CMD_PLAYER_INFO, 1, 30000));
    // Taken before the answer to a read sent to the same player behind it.
    EXPECT_TRUE(testsupport::RoundTripBehind(*h.doc, *players.second, proto::CMD_QRCODE, 0, true));
    // That answer left the document unconnected, with no folder, no grid fetch and no message.
    EXPECT_FALSE(h.doc->IsConnected());
    EXPECT_TRUE(h.doc->playerFolder().isEmpty());
    EXPECT_EQ(gridFetches, 0);
    EXPECT_TRUE(h.boxes.calls().empty());
    // The current player's own answer connects.
    h.doc->OnReconnect();
    ASSERT_TRUE(waitUntil([&] { return h.doc->IsConnected(); }));
    EXPECT_EQ(gridFetches, 1);
}

// A player that keeps its connection but stops reading: queued requests past
// the link's limit are refused, the write that makes no progress ends the
// link, and each time the user hears "Failed to connect player！".
TEST(DocumentLink, PlayerThatStopsReadingIsReported)
{
    Harness h;
    auto* player = &h.target();
    h.doc->OnReconnect();
    ASSERT_TRUE(waitUntil([&] { return h.doc->IsConnected(); }));
    // The write-stall limit is shortened, so a link whose writes make no progress ends within the
    // test.
    h.doc->slot(0).SetSendStallLimit(1500);
    // The player stops reading but keeps the connection open.
    player->setReadPause(60000);
    h.boxes.clear();

    SendRequest big;
    // Each packet carries the largest payload allowed, so a few of them fill the link's send
    // queue.
    ASSERT_TRUE(big.SetPacket(h.doc->MakeRequest(proto::CMD_MATERIAL), QByteArray(qsizetype(proto::kMaxPayload), 'm')));
    // Four more packets than the queue limit can hold, each counted as one buffer, make sure the
    // later sends are refused.
    const int count = int(CTCPClient::kMaxQueuedBytes / CTCPClient::kBufferSize) + 4;
    for (int i = 0; i < count; ++i)
        h.doc->SendToPlayers(big);  // the bytes are shared, not copied
    // Refusals come while SendToPlayers runs, before any wait.
    ASSERT_FALSE(h.boxes.calls().empty());  // the queue is full: refused at once
    EXPECT_EQ(h.boxes.calls()[0].text, QStringLiteral("Failed to connect player！"));
    const std::size_t refused = h.boxes.calls().size();

    // The stalled write then ends the link, and that end brings another failure box.
    ASSERT_TRUE(waitUntil([&] { return !h.doc->slot(0).IsConnected(); }));
    ASSERT_TRUE(waitUntil([&] { return h.boxes.calls().size() > refused; }));
    EXPECT_EQ(h.boxes.calls().back().text, QStringLiteral("Failed to connect player！"));
    player->setReadPause(0);
}

// A handshake the tool refused leaves no player folder: a later adjust-mode
// or window-editor reply uploads nothing, least of all files from the
// working folder.
TEST(DocumentLink, NoExchangeBeforeAnAcceptedHandshake)
{
    // The working folder holds decoy Warp and window files in its config folder, which a
    // folder-less upload might pick up.
    QTemporaryDir work;
    ASSERT_TRUE(testsupport::writeFile(work.filePath(QStringLiteral("config/Warp.QVE")), QByteArray(6515, 'w')));
    ASSERT_TRUE(testsupport::writeFile(work.filePath(QStringLiteral("config/VideoPicWindow.QVE")), QByteArray(75, 'v')));
    // The working folder is changed for this test and set back at its end.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));

    Harness h;
    sim::SimOptions o;
    o.address = QStringLiteral("127.0.0.3");
    // A player that is not the Android version fails the handshake check, so the document stays
    // without a player folder.
    o.android = false;
    h.player = std::make_unique<sim::PlayerSim>(o);
    sim::installStandardCommands(*h.player);
    sim::installConfigStore(*h.player);
    // Both commands answered with their own sub-code, as a player leaving its
    // adjustment mode and one whose window editor finished do.
    for (uint8_t code : {proto::CMD_ADJUST_MODE, proto::CMD_VIDEO_PIC_WINDOW})
        h.player->registerCommand(code, [](sim::PlayerSim&, const sim::Request& r) {
            // These replies echo the request's command and sub-code.
            sim::Reply reply;
            reply.header.command = r.header.command;
            reply.header.subCode = r.header.subCode;
            return std::vector<sim::Reply>{reply};
        });
    ASSERT_TRUE(h.player->start());
    h.doc->setTarget(o.address, h.player->tcpPort());
    h.doc->currentPlayer().ip = o.address;
    h.doc->OnReconnect();
    ASSERT_TRUE(waitUntil([&] { return !h.boxes.calls().empty(); }));
    // The refused handshake shows this one message and leaves the document unconnected with no
    // folder.
    EXPECT_EQ(h.boxes.texts(), QStringList{"Please confirm that the player is Android version"});
    EXPECT_FALSE(h.doc->IsConnected());
    EXPECT_TRUE(h.doc->playerFolder().isEmpty());

    // These requests stand for leaving adjustment mode and finishing the window editor with a
    // save.
    h.doc->SendToCurrentPlayer(h.doc->MakeRequest(proto::CMD_ADJUST_MODE, 1));
    h.doc->SendToCurrentPlayer(h.doc->MakeRequest(proto::CMD_VIDEO_PIC_WINDOW, 0x40));
    ASSERT_TRUE(h.player->waitForRequests(proto::CMD_VIDEO_PIC_WINDOW, 1, 30000));
    // Both answers were taken before the answer to a read behind them, and
    // an upload they set off went before the read behind that.
    EXPECT_TRUE(testsupport::RoundTripBehind(*h.doc, *h.player, proto::CMD_QRCODE));
    // Neither answer started a config-file upload.
    EXPECT_EQ(h.player->requestCount(proto::CMD_CONFIG_FILE), 0u);
    // With no folder, the config-file path for the Warp file is empty, not a path in the working
    // folder.
    EXPECT_TRUE(cfgx::configFilePath(QString(), cfgx::kWarpFile).isEmpty());
    QDir::setCurrent(before);
}

TEST(DocumentLink, NoMainWindowFreesTheRequest)
{
    testsupport::TempHome home;
    platform::setAppTitle(QStringLiteral("nobody has this title"));
    // No window has the title set above, so the document has no main window to send through.
    CvelunaDoc doc(nullptr, QStringList());
    // The send fails and returns false; the request it made is freed.
    EXPECT_FALSE(doc.SendToCurrentPlayer(doc.MakeRequest(proto::CMD_REBOOT)));
    // The shared title is restored for the tests that follow.
    platform::setAppTitle(kTitle);
}

}  // namespace
