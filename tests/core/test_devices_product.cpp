/*
 * Checks the product-information dialog and the serial monitor. The product dialog queries the
 * simulated player on open and on each OnGetInformation call, and it shows the newest reply's
 * text. The serial monitor formats received bytes as hex lines through usart::HexLine. It polls
 * CMD_USART_DATA on a two-second timer that reject stops, and it trims its text to kMaxLines
 * lines.
 */
#include "core/devices/product_information.h"
#include "tests/core/device_harness.h"
#include "tests/support/send_behind.h"

#include <QPlainTextEdit>

namespace {

using devtest::DeviceHarness;
using testsupport::waitUntil;

TEST(ProductInformation, AsksOnOpenAndAgainAndShowsTheLastReply)
{
    // Chinese UI language, checked here through the window title.
    DeviceHarness h(platform::kLanguageChinese);
    CQueryProductInformation dialog(h.doc->titlePrefix());
    EXPECT_EQ(dialog.windowTitle(), h.doc->titlePrefix() + QStringLiteral("查询产品信息"));
    dialog.OnInitDialog();
    // Waits until the reply to the opening query fills the text.
    ASSERT_TRUE(waitUntil([&] { return !dialog.InformationText().isEmpty(); }));
    EXPECT_EQ(dialog.InformationText(), QStringLiteral("Model:SIM-PLAYER ID:SIM000000001 MAC:A1B2C3D4E5F6"));
    {
        std::lock_guard<std::mutex> lk(h.player->stateMutex());
        h.player->state().productInfo = QByteArray("\xB2\xA5\xB7\xC5\xC6\xF7 V2");  // code page 936
    }
    dialog.OnGetInformation();
    // Waits on the ASCII suffix, which reads the same whatever the decoding, before comparing the
    // whole text.
    ASSERT_TRUE(waitUntil([&] { return dialog.InformationText().endsWith(QStringLiteral("V2")); }));
    EXPECT_EQ(dialog.InformationText(), QStringLiteral("播放器 V2"));
    // Opening the dialog and asking again make two requests, and the second also has no payload.
    EXPECT_EQ(h.requests(proto::CMD_PRODUCT_INFO).size(), 2u);
    EXPECT_TRUE(h.requests(proto::CMD_PRODUCT_INFO)[1].payload.isEmpty());
}

TEST(SerialMonitor, HexLines)
{
    const uint8_t bytes[] = {0x0A, 0xFF, 0x00, 0x7f};
    struct Row {
        std::size_t count;
        const char* line;
    };
    // Each byte becomes two lowercase hex digits and a space. count limits how many bytes are
    // used, and zero gives an empty line.
    const Row rows[] = {{2, "0a ff "}, {4, "0a ff 00 7f "}, {0, ""}};
    for (const Row& r : rows)
        EXPECT_EQ(usart::HexLine(bytes, r.count), QString::fromLatin1(r.line));
}

TEST(SerialMonitor, PollsEveryTwoSecondsAndAppendsEachReplyAsALine)
{
    DeviceHarness h;
    // Three queued replies serve three polls. The empty one uses up a poll but adds no line.
    h.withStore<int>([](sim::DeviceStore& s) {
        s.usartQueue.push_back(QByteArray("\x0A\xFF", 2));
        s.usartQueue.push_back(QByteArray(""));  // nothing received: no payload, dropped
        s.usartQueue.push_back(QByteArray("\x01\x02\x03", 3));
        return 0;
    });
    CQueryUsartCommand dialog(h.doc->titlePrefix());
    dialog.OnInitDialog();
    // Nothing at the start: the first poll comes a period later, behind this
    // read no window here takes, however slowly the machine runs.
    ASSERT_TRUE(testsupport::SendBehind(*h.player, proto::CMD_QRCODE));
    // No USART request reached the player before the sentinel, so OnInitDialog itself asked for
    // nothing.
    for (const sim::LogEntry& e : testsupport::LogBeforeSentBehind(*h.player, proto::CMD_QRCODE))
        EXPECT_FALSE(e.incoming && e.header.command == proto::CMD_USART_DATA);
    EXPECT_EQ(dialog.timerPeriod(CQueryUsartCommand::kTimerPoll), 2000);
    // Three polls at 2000 ms each give two lines.
    ASSERT_TRUE(waitUntil([&] { return dialog.MonitorText().count(QLatin1Char('\n')) == 2; }));
    EXPECT_EQ(dialog.MonitorText(), QStringLiteral("0a ff \n01 02 03 \n"));
    EXPECT_EQ(h.requests(proto::CMD_USART_DATA).size(), 3u);
    dialog.reject();
    // reject stops the poll timer. The next sentinel then shows that no further request arrived.
    EXPECT_FALSE(dialog.hasTimer(CQueryUsartCommand::kTimerPoll));
    ASSERT_TRUE(testsupport::SendBehind(*h.player, proto::CMD_QRCODE));
    EXPECT_EQ(h.requests(proto::CMD_USART_DATA).size(), 3u);
}

TEST(SerialMonitor, KeepsOnlyTheNewestLines)
{
    // Records are delivered straight to the dialog's window with sendMessage rather than through
    // the player.
    DeviceHarness h(platform::kLanguageEnglish, false);
    CQueryUsartCommand dialog(h.doc->titlePrefix());
    auto* window = platform::findWindow(dialog.windowTitle());
    ASSERT_NE(window, nullptr);
    for (int i = 0; i < CQueryUsartCommand::kMaxLines + 50; ++i) {
        auto record = std::make_unique<replies::UsartRecord>();
        // Each line carries its index as a low byte then a high byte, so the last line can be
        // identified.
        record->data[0] = uint8_t(i);
        record->data[1] = uint8_t(i >> 8);
        record->count = 2;
        // The record's pointer moves into the message's LPARAM, and release stops the unique_ptr
        // from freeing it here.
        platform::sendMessage(window, platform::WM_USART_DATA_REPLY, 0, platform::LPARAM(record.release()));
    }
    // After fifty lines over the limit, the oldest lines are gone. The text ends with the highest
    // index, and index 0 no longer starts it.
    EXPECT_LE(dialog.Monitor()->document()->blockCount(), CQueryUsartCommand::kMaxLines);
    const int last = CQueryUsartCommand::kMaxLines + 49;
    EXPECT_TRUE(dialog.MonitorText().endsWith(QString::asprintf("%02x %02x \n", last & 0xFF, last >> 8)));
    EXPECT_FALSE(dialog.MonitorText().startsWith(QStringLiteral("00 00 ")));
}

}  // namespace
