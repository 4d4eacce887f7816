// The scan dialog of every front end without a scan running: its controls,
// the rows built from answers, the clipboard, and what Connect hands back or
// refuses. Nothing here opens a socket.

#include "scan_dialog/scan_dialog.h"
#include "platform/app_identity.h"
#include "platform/home.h"
#include "tests/scan_dialog/scan_fixtures.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>

#include <gtest/gtest.h>

namespace {

using namespace scantest;
using testsupport::MessageBoxRecorder;
using testsupport::ScopedLanguage;

// Short names for the two languages whose expected texts the tables below pair with each front
// end.
constexpr unsigned EN = platform::kLanguageEnglish;
constexpr unsigned ZH = platform::kLanguageChinese;

// Builds every front end in both languages with the caption prefix "Pre-", then checks the
// dialog's object name, title, control ids, button texts, which buttons are hidden, the list's six
// columns and their widths, and finally whether one fed answer gets a tick box.
TEST(DeviceScanControls, EachFrontEndInBothLanguages)
{
    // One row per front end: its dialog id, the ids of list, combo, Update, Scan, All and Invert
    // (0 where the front end has no such button), whether All and Invert are shown, whether button
    // 2 is shown, and the widths of columns 0 and 5.
    const struct {
        const char* frontEnd;
        const char* dialogId;
        int list, combo, update, scan, all, invert;
        bool tickButtons, cancel;
        int firstWidth, lastWidth;
    } cases[] = {
        {"veluna connect", "328", 2901, 2902, 2903, 2904, 0, 0, false, true, 40, 380},
        {"veluna list", "328", 2901, 2902, 2903, 2904, 0, 0, false, true, 40, 380},
        {"Tollivar single", "131", 2001, 2002, 2003, 2004, 2005, 2006, false, true, 40, 380},
        {"Tollivar ticks", "131", 2001, 2002, 2003, 2004, 2005, 2006, true, true, 40, 380},
        {"Video Set page", "133", 2201, 2202, 2203, 2204, 2205, 2206, true, false, 50, 390},
    };
    const struct {
        unsigned language;
        const char *caption, *scan, *update, *first, *last;
    } languages[] = {
        {EN, "Pre-Scan For Devices", "Scan", "Update", "SN", "Ver"},
        {ZH, "Pre-查找设备", "查找设备", "刷新", "序号", "版本信息"},
    };
    for (const auto& c : cases) {
        for (const auto& l : languages) {
            SCOPED_TRACE(testing::Message() << c.frontEnd << " " << l.language);
            ScopedLanguage language(l.language);
            // The prefix given here is expected at the head of the title, as "Pre-Scan For
            // Devices" shows.
            scan::ScanDialog dialog(FrontEndNamed(c.frontEnd).options, QStringLiteral("Pre-"));
            EXPECT_EQ(dialog.objectName(), QString::fromLatin1(c.dialogId));
            EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(l.caption));
            for (int id : {c.list, c.combo, c.update, c.scan})
                ASSERT_NE(dialog.findChild<QWidget*>(QString::number(id)), nullptr) << id;
            EXPECT_EQ(Button(dialog, c.scan)->text(), QString::fromUtf8(l.scan));
            EXPECT_EQ(Button(dialog, c.update)->text(), QString::fromUtf8(l.update));
            // Tollivar's dialog 131 always has All and Invert, hidden unless ticks are used;
            // veluna's rows carry 0 for both and skip this.
            for (int id : {c.all, c.invert}) {
                if (id != 0) {
                    ASSERT_NE(Button(dialog, id), nullptr) << id;
                    EXPECT_EQ(Button(dialog, id)->isHidden(), !c.tickButtons) << id;
                }
            }
            // Without All and Invert the push buttons are Update, Scan and buttons 1 and 2, so the
            // count is four.
            if (c.all == 0) {
                EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), 4);  // no All, no Invert
            }
            // "Connect" shows only once an automatic scan starts.
            EXPECT_TRUE(Button(dialog, 1)->isHidden());
            // Button 2 is shown by both programs' dialogs and hidden on the wizard's page.
            EXPECT_EQ(Button(dialog, 2)->isHidden(), !c.cancel);
            QTableWidget* list = dialog.findChild<QTableWidget*>(QString::number(c.list));
            ASSERT_EQ(list->columnCount(), 6);
            EXPECT_EQ(list->horizontalHeaderItem(0)->text(), QString::fromUtf8(l.first));
            EXPECT_EQ(list->horizontalHeaderItem(5)->text(), QString::fromUtf8(l.last));
            EXPECT_EQ(list->columnWidth(0), c.firstWidth);
            EXPECT_EQ(list->columnWidth(5), c.lastWidth);
            // Rows carry tick boxes only where the front end has them.
            Feed(dialog, AnnouncementBytes("192.168.1.20", "A1B2C3D4E5F6"));
            // Ticks holds one entry per row, so the single answer gives a one-element vector:
            // {true} where ticking all has boxes to tick, {false} where it has none.
            dialog.OnTickAll();
            EXPECT_EQ(dialog.Ticks(), std::vector<bool>{c.tickButtons});
            EXPECT_EQ(list->item(0, 0)->data(Qt::CheckStateRole).isNull(), !c.tickButtons);
        }
    }
}

// A good 46-byte answer and damaged copies of it, fed to every front end: each either becomes
// exactly one row and one device record, or is dropped and leaves both empty.
TEST(DeviceScanRows, AnswersBecomeRows)
{
    const QByteArray good = AnnouncementBytes("192.168.1.20", "A1B2C3D4E5F6", 8000, "ab12cd34ef56");
    // Copies the good bytes and overwrites the one byte at index; for example with(4, 0x82)
    // changes byte 4 only.
    const auto with = [&](int index, char value) { return QByteArray(good).replace(index, 1, &value, 1); };
    const struct {
        QByteArray bytes;
        const char* id;  // null: dropped
    } cases[] = {
        {good, "AB12CD34EF56"},
        {good.left(40), "AB12CD"},  // the missing ID bytes read as zeros
        {good.left(44), "AB12CD34EF"},
        {good.left(39), nullptr},
        {QByteArray(), nullptr},
        {good + QByteArray(20, 'x'), "AB12CD34EF56"},  // only the record's 46 bytes are read
        {with(4, char(0x82)), nullptr},         // another command
        {with(4, char(0xC1)), "AB12CD34EF56"},  // only the low six bits name the command
        {with(12, 29), nullptr},                // a wrong length field
    };
    for (const FrontEnd& f : FrontEnds()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << f.name << " " << c.bytes.toHex().toStdString());
            scan::ScanDialog dialog(f.options, QString());
            Feed(dialog, c.bytes);
            // Rows and Devices stay the same length here: one entry each for a kept answer, none
            // for a dropped one.
            ASSERT_EQ(dialog.Rows().size(), c.id ? 1u : 0u);
            ASSERT_EQ(dialog.Devices().size(), c.id ? 1u : 0u);
            if (!c.id)
                continue;
            ASSERT_EQ(List(dialog)->rowCount(), 1);
            // The lower-case ID is shown upper-cased; the three short cases imply one ID character
            // per byte from byte 34 on, e.g. 40 bytes give six characters. The last column comes
            // from AnnouncementBytes' defaults, version 0x1231 and channel 4.
            const QStringList expected{"1", "192.168.1.20", "A1:B2:C3:D4:E5:F6", "8000", QString::fromLatin1(c.id),
                                       "RotatePlayer ver:1.2.3 Channel:(No Input Four Output)"};
            for (int col = 0; col < 6; ++col)
                EXPECT_EQ(List(dialog)->item(0, col)->text(), expected[col]) << col;
            // The record keeps the MAC without colons while the list shows it with them.
            EXPECT_EQ(dialog.Devices()[0].mac, QStringLiteral("A1B2C3D4E5F6"));
            EXPECT_EQ(dialog.Devices()[0].port, 8000);
            EXPECT_EQ(dialog.Devices()[0].channelCode, 4);
        }
    }
}

// Players are told apart by MAC: four answers from two MACs leave two rows and two records, and a
// later answer from a known MAC rewrites its row and record in place.
TEST(DeviceScanRows, OnePlayerOneRowAndRecord)
{
    for (const FrontEnd& f : FrontEnds()) {
        SCOPED_TRACE(f.name);
        scan::ScanDialog dialog(f.options, QString());
        Feed(dialog, AnnouncementBytes("192.168.1.9", "000000000001", 8000, "first0000001"));
        Feed(dialog, AnnouncementBytes("192.168.1.10", "000000000002"));
        // An exact repeat of an earlier answer adds nothing.
        Feed(dialog, AnnouncementBytes("192.168.1.9", "000000000001"));
        // The same player from a new address, with a new port and layout.
        Feed(dialog, AnnouncementBytes("192.168.1.77", "000000000001", 9000, "first0000001", 0x1231, 0, 21));
        ASSERT_EQ(dialog.Rows().size(), 2u);
        EXPECT_EQ(List(dialog)->rowCount(), 2);
        // Row 0 still holds MAC ...01 with serial "1", now showing the new address and port.
        EXPECT_EQ(List(dialog)->item(0, 1)->text(), QStringLiteral("192.168.1.77"));
        EXPECT_EQ(List(dialog)->item(0, 3)->text(), QStringLiteral("9000"));
        EXPECT_EQ(List(dialog)->item(0, 0)->text(), QStringLiteral("1"));
        ASSERT_EQ(dialog.Devices().size(), 2u);
        EXPECT_EQ(dialog.Devices()[0].ip, QStringLiteral("192.168.1.77"));
        EXPECT_EQ(dialog.Devices()[0].port, 9000);
        EXPECT_EQ(dialog.Devices()[0].channelCode, 21);
    }
}

// Right click copies IDs in Chinese: with no row selected every listed ID goes to the clipboard,
// each followed by CRLF, and a box says so; with one row selected only its ID goes, with no CRLF.
TEST(DeviceScanRows, RightClickCopiesIds)
{
    ScopedLanguage language(ZH);
    for (const FrontEnd& f : FrontEnds()) {
        SCOPED_TRACE(f.name);
        MessageBoxRecorder boxes;
        scan::ScanDialog dialog(f.options, QString());
        // An empty list must show no message box.
        dialog.OnListRightClick();  // empty list: nothing to copy, nothing said
        EXPECT_TRUE(boxes.calls().empty());

        Feed(dialog, AnnouncementBytes("10.0.0.1", "000000000001", 8000, "aaa000000001"));
        Feed(dialog, AnnouncementBytes("10.0.0.2", "000000000002", 8000, "bbb000000002"));
        dialog.OnListRightClick();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("AAA000000001\r\nBBB000000002\r\n"));
        EXPECT_EQ(boxes.texts(), QStringList{"ID号已经拷贝到剪切板"});

        SelectRowWithIp(dialog, QStringLiteral("10.0.0.2"));
        dialog.OnListRightClick();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("BBB000000002"));
    }
}

// Connect with nine players listed: what it refuses, asks and hands back.
TEST(DeviceScanConnect, ChoiceTicksAndSegment)
{
    ScopedLanguage language(EN);
    const QString segment = QStringLiteral(
        "The local IP and device IP do not belong to the same network segment. Do you want to continue?");
    const struct {
        const char* frontEnd;
        int ticked;              // rows ticked from the top
        const char* selected;    // row chosen; null: none
        platform::MsgResult answer;
        QStringList boxes;
        bool accepted;
    } cases[] = {
        {"veluna connect", 0, nullptr, platform::MsgResult::Ok, {"Please choose a device first!"}, false},
        {"veluna connect", 0, "192.168.1.9", platform::MsgResult::No, {segment}, false},
        {"veluna connect", 0, "192.168.1.9", platform::MsgResult::Yes, {segment}, true},
        {"Tollivar single", 0, nullptr, platform::MsgResult::Ok, {"Please choose a device first!"}, false},
        // Tollivar asks nothing about the network.
        {"Tollivar single", 0, "192.168.1.9", platform::MsgResult::Ok, {}, true},
        {"Tollivar ticks", 0, "192.168.1.9", platform::MsgResult::Ok, {"Please tick the devices!"}, false},
        {"Tollivar ticks", 9, nullptr, platform::MsgResult::Ok, {"Too many devices selected!"}, false},
        {"Tollivar ticks", 8, nullptr, platform::MsgResult::Ok, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frontEnd << " ticked " << c.ticked << " " << (c.selected ? c.selected : ""));
        MessageBoxRecorder boxes(c.answer);
        scan::ScanDialog dialog(FrontEndNamed(c.frontEnd).options, QString());
        scan::CardEntry loopback;
        loopback.label = QStringLiteral("lo(127.0.0.1)");
        loopback.address = QStringLiteral("127.0.0.1");
        dialog.SetCards({loopback});
        for (int i = 9; i >= 1; --i)
            Feed(dialog, AnnouncementBytes(QStringLiteral("192.168.1.%1").arg(i).toLatin1().constData(),
                                           QStringLiteral("00000000000%1").arg(i).toLatin1().constData()));
        // Ticks rows from the top; for "Tollivar ticks" nine ticked rows are refused and eight
        // pass, and with no tick at all Connect refuses even when a row is selected.
        for (int i = 0; i < c.ticked; ++i)
            dialog.SetTick(i, true);
        if (c.selected)
            SelectRowWithIp(dialog, QString::fromLatin1(c.selected));
        dialog.accept();
        EXPECT_EQ(boxes.texts(), c.boxes);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        if (!c.accepted)
            continue;
        EXPECT_EQ(int(dialog.TickedPlayers().size()), c.ticked);
        if (c.selected) {
            const PlayerRow& chosen = dialog.ChosenPlayer();
            EXPECT_EQ(QStringList({chosen.ip, chosen.mac, chosen.portText, chosen.id}),
                      QStringList({"192.168.1.9", "000000000009", "8000", "ID0000000001"}));
            EXPECT_EQ(chosen.version + chosen.fpgaVersion + chosen.channelCode, 0);  // the handshake fills them
        }
        EXPECT_EQ(dialog.LocalAddress(), QStringLiteral("127.0.0.1"));
        QStringList order;
        for (const auto& r : dialog.Devices())
            order << r.ip;
        QStringList sorted = order;
        std::sort(sorted.begin(), sorted.end());  // by the address text: "192.168.1.1" first, ".9" last
        EXPECT_EQ(order, sorted);
        EXPECT_EQ(order.size(), 9);
    }

    // The wizard's page takes any number of ticked players.
    scan::ScanDialog page(scan::VideoSetPageOptions(), QString());
    // The page gets nine players but no limit: without ticks CheckTicks refuses, and after ticking
    // all it returns all nine.
    for (int i = 1; i <= 9; ++i)
        Feed(page, AnnouncementBytes(QStringLiteral("127.0.1.%1").arg(i).toLatin1().constData(),
                                     QStringLiteral("00000000000%1").arg(i).toLatin1().constData()));
    EXPECT_EQ(page.CheckTicks().refusal, QStringLiteral("Please tick the devices!"));
    page.OnTickAll();
    const scan::TickChoice all = page.CheckTicks();
    EXPECT_TRUE(all.refusal.isEmpty());
    EXPECT_EQ(all.players.size(), 9u);
}

TEST(DeviceScanTicks, LimitTable)
{
    std::vector<PlayerRow> rows(9);
    for (int i = 0; i < 9; ++i) {
        rows[std::size_t(i)].ip = QStringLiteral("127.0.0.%1").arg(i + 2);
        rows[std::size_t(i)].portText = QStringLiteral("500%1").arg(i);
    }
    const struct {
        int limit, ticked;
        unsigned language;
        const char* refusal;
    } cases[] = {
        {8, 0, EN, "Please tick the devices!"}, {8, 0, ZH, "请勾选设备！"}, {8, 1, EN, ""}, {8, 8, EN, ""},
        {8, 9, EN, "Too many devices selected!"}, {8, 9, ZH, "选择的设备过多！"}, {0, 9, EN, ""}, {0, 0, EN, "Please tick the devices!"},
    };
    for (const auto& c : cases) {
        std::vector<bool> ticks(9, false);
        for (int i = 0; i < c.ticked; ++i)
            ticks[std::size_t(8 - i)] = true;
        const scan::TickChoice choice = scan::CheckTickedPlayers(rows, ticks, c.language, c.limit);
        EXPECT_EQ(choice.refusal, QString::fromUtf8(c.refusal)) << c.limit << " " << c.ticked;
        // A non-empty refusal comes with no players; otherwise every ticked row comes back.
        EXPECT_EQ(int(choice.players.size()), c.refusal[0] ? 0 : c.ticked);
        // In list order.
        if (!choice.players.empty()) {
            // Row 8 was given 127.0.0.%1 with 8 + 2, so the last player in list order reads
            // 127.0.0.10.
            EXPECT_EQ(choice.players.back().ip, QStringLiteral("127.0.0.10"));
        }
    }
}

// A taken port is told by the endpoint itself, which named its holder,
// whatever the words; any other failure is told by the dialog.
TEST(DeviceScanOpenFailure, NoticeTable)
{
    // A PortTaken reason yields an empty notice whatever its wording, including a Chinese one;
    // NoSuchCard and Bind pass their reason through unchanged; None with no reason yields an empty
    // notice.
    const struct {
        UdpOpenError kind;
        const char* reason;
        const char* notice;
    } cases[] = {
        {UdpOpenError::PortTaken, "Port 6001 has been occupied by <x>", ""},
        {UdpOpenError::PortTaken, "端口6001已被其他程序占用", ""},
        {UdpOpenError::PortTaken, "Port 6001 is held", ""},
        {UdpOpenError::NoSuchCard, "No network card of this computer has the address 192.0.2.1",
         "No network card of this computer has the address 192.0.2.1"},
        {UdpOpenError::Bind, "Cannot bind UDP port 6001: busy", "Cannot bind UDP port 6001: busy"},
        {UdpOpenError::None, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scan::OpenFailureNotice(c.kind, QString::fromUtf8(c.reason)), QString::fromUtf8(c.notice)) << c.reason;
}

}  // namespace
