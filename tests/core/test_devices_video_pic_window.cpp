/*
 * Tests the window editor for the video, picture and input windows. It covers the fixed-size block
 * that stores the three windows with the screen layout, and the state payload built from that
 * block for the player. It also covers the key and drag rules that keep a window on its screen,
 * and the checks made when a stored block is loaded. The dialog tests drive a simulated player
 * through DeviceHarness in a fixed order: build the dialog from the title prefix, player folder
 * and screen block, call OnInitDialog, wait until no reply is pending, then edit. Each accepted
 * edit raises the player's update count by one, and Save Exit writes the block file before the
 * player's answer starts the file upload.
 */
#include "core/devices/video_pic_window.h"
#include "tests/core/device_harness.h"
#include "tests/support/full_disk.h"
#include "tests/support/send_behind.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>

namespace {

using devtest::DeviceHarness;
using testsupport::waitUntil;
using vpw::ScreenRect;
using vpw::VideoPicWindowBlock;
using vpw::WindowEntry;

// Output block with screen 0 at (0,0) and screen 1 at (0,1080), 1920 x 1080.
std::array<uint8_t, 108> twoScreens(uint16_t secondY = 1080)
{
    // Each screen is four 16-bit values written from byte 4 on, two bytes apart: x, y, width,
    // height. The rest of the 108 bytes stays zero, and secondY lets a caller move the second
    // screen, for example onto the first at 0.
    std::array<uint8_t, 108> b{};
    const uint16_t v[8] = {0, 0, 1920, 1080, 0, secondY, 1920, 1080};
    for (int i = 0; i < 8; ++i)
        proto::putU16(b.data() + 4 + 2 * i, v[i]);
    return b;
}

TEST(VideoPicWindow, BlockBytesAndPayload)
{
    VideoPicWindowBlock b;
    b.screens = vpw::ScreensOf(twoScreens());
    // The fifth field picks the screen; the test below uses 7 to name a screen that does not
    // exist.
    b.windows[vpw::kVideo] = {10, 0, 310, 300, 1, 1};
    b.windows[vpw::kInput] = {100, 200, 500, 600, 0, 0};
    b.inputSource = 1;
    b.inputNumber = 15;
    b.counts = {1, 0, 1};
    const QByteArray bytes = b.pack();
    // The packed size depends only on the layout. The slices below check the screens, the video
    // entry and the trailing source, number and counts fields.
    ASSERT_EQ(bytes.size(), 75);
    EXPECT_EQ(bytes.mid(8, 8).toHex(), QByteArray("000038048007" "3804"));
    EXPECT_EQ(bytes.mid(32, 11).toHex(), QByteArray("0a0000003601" "2c01010001"));
    EXPECT_EQ(bytes.mid(65).toHex(), QByteArray("01000f00010000000100"));
    // Unpacking the packed bytes and packing them again must give the same 75 bytes, so no field
    // is lost on the way.
    EXPECT_EQ(VideoPicWindowBlock::unpack(reinterpret_cast<const uint8_t*>(bytes.constData())).pack(), bytes);
    // Second screen at y 1080: the video's top 0 goes out as 1080.
    const QByteArray payload = vpw::StatePayload(b);
    // The picture count is 0, so the picture's eight bytes in the payload stay zero while the
    // video and input slots carry their coordinates.
    ASSERT_EQ(payload.size(), 28);
    EXPECT_EQ(payload.left(8).toHex(), QByteArray("0a00380436016405"));
    EXPECT_EQ(payload.mid(8, 8).toHex(), QByteArray("0000000000000000"));
    // The input window's coordinates come next, followed by the source and number set above.
    EXPECT_EQ(payload.mid(16).toHex(), QByteArray("6400c800f40158020100" "0f00"));
}

TEST(VideoPicWindow, KeysMoveAndResizeWithinTheirLimits)
{
    const ScreenRect s{0, 0, 1920, 1080};
    // Each row gives a window, one key with or without Shift, whether ApplyKey reports a change,
    // and the window it should leave; only left, right and bottom are compared.
    struct Row {
        WindowEntry before;
        int key;
        bool shift;
        bool changed;
        WindowEntry after;
    };
    // Plain arrows move the window by one pixel, and Shift with an arrow resizes it by one pixel.
    // A move stops at left 0, right 1921 or bottom 1081, and a resize never goes below 300 wide or
    // above the screen's 1920. For example, {5,0,305,300} with Left becomes {4,0,304,300} and
    // returns true.
    const Row rows[] = {
        {{0, 0, 300, 300}, Qt::Key_Left, false, false, {0, 0, 300, 300}},
        {{5, 0, 305, 300}, Qt::Key_Left, false, true, {4, 0, 304, 300}},
        {{0, 0, 300, 300}, Qt::Key_Left, true, false, {0, 0, 300, 300}},
        {{0, 0, 400, 300}, Qt::Key_Left, true, true, {0, 0, 399, 300}},
        {{1621, 0, 1921, 300}, Qt::Key_Right, false, false, {1621, 0, 1921, 300}},
        {{0, 0, 1920, 300}, Qt::Key_Right, true, false, {0, 0, 1920, 300}},
        {{0, 0, 300, 300}, Qt::Key_Down, true, true, {0, 0, 300, 301}},
        {{0, 781, 300, 1081}, Qt::Key_Down, false, false, {0, 781, 300, 1081}},
        {{0, 3, 300, 303}, Qt::Key_Up, false, true, {0, 2, 300, 302}},
    };
    for (const Row& r : rows) {
        WindowEntry e = r.before;
        // The key and Shift flag are streamed so a failing row can be told apart from the others.
        EXPECT_EQ(vpw::ApplyKey(e, r.key, r.shift, s), r.changed) << r.key << r.shift;
        EXPECT_EQ(e.left, r.after.left);
        EXPECT_EQ(e.right, r.after.right);
        EXPECT_EQ(e.bottom, r.after.bottom);
    }
    WindowEntry dragged;
    vpw::ApplyRect(dragged, 100, 50, 220, 600, s);  // 120 wide becomes 300
    EXPECT_EQ(dragged.right, 400);
    // A rectangle past the screen's corner is clamped to right 1921 and bottom 1081, one past the
    // 1920 x 1080 screen, which matches the key limits above.
    vpw::ApplyRect(dragged, 1800, 900, 2000, 1100, s);
    EXPECT_EQ(dragged.right, 1921);
    EXPECT_EQ(dragged.bottom, 1081);
}

TEST(VideoPicWindow, StoredBlocksAreCheckedOnLoad)
{
    // TempHome gives the test its own home folder, so the block file written here cannot touch
    // real settings.
    testsupport::TempHome home;
    const auto screens = vpw::ScreensOf(twoScreens());
    const QString path = home.path() + QStringLiteral("/VideoPicWindow.QVE");
    VideoPicWindowBlock good;
    good.screens = screens;
    good.windows[vpw::kVideo] = {0, 0, 300, 300, 0, 1};
    // The loader drops entries it cannot place: this picture runs past its screen and the input
    // names screen 7. Only the video survives, giving counts {1,0,0}.
    good.windows[vpw::kPicture] = {1700, 0, 2300, 300, 0, 0};  // off the screen
    good.windows[vpw::kInput] = {0, 0, 300, 300, 7, 0};        // no such screen
    good.counts = {1, 1, 1};
    struct Row {
        QByteArray bytes;
        std::array<uint16_t, 3> counts;
    };
    // This block differs only in where the second screen lies, so it stands for a file saved under
    // another screen layout.
    VideoPicWindowBlock other = good;
    other.screens[1].y = 0;
    // A block with one extra byte, a different layout or no bytes at all is rejected outright and
    // loads with zero windows.
    const Row rows[] = {
        {good.pack(), {1, 0, 0}},
        {good.pack() + "x", {0, 0, 0}},
        {other.pack(), {0, 0, 0}},
        {QByteArray(), {0, 0, 0}},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(testsupport::writeFile(path, r.bytes));
        const VideoPicWindowBlock b = vpw::LoadBlock(path, screens);
        EXPECT_EQ(b.counts, r.counts);
        // Loading clears the selection flag, even though the video entry was stored with it set.
        EXPECT_EQ(b.windows[0].selected, 0);
        // The result always carries the screens passed in, never the ones read from the file.
        EXPECT_EQ(b.screens, screens);
    }
}

// The members are built in declaration order, so h exists before the dialog's initializer reads
// h.doc. The constructor returns only after the answer to the initial state update has arrived.
struct EditorHarness {
    EditorHarness() : dialog(h.doc->titlePrefix(), h.doc->playerFolder(), twoScreens())
    {
        dialog.OnInitDialog();
        EXPECT_TRUE(waitUntil([&] { return !dialog.ReplyPending(); }));
    }
    // The counter and the stored state are read from the simulated player's store through
    // withStore, not from the dialog.
    int updates() { return h.withStore<int>([](sim::DeviceStore& s) { return s.videoPicUpdates; }); }
    QByteArray state() { return h.withStore<QByteArray>([](sim::DeviceStore& s) { return s.videoPicWindow; }); }
    // sendEvent delivers the key press at once, so the dialog has handled the key before key()
    // returns.
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, k, m);
        QCoreApplication::sendEvent(&dialog, &press);
    }
    DeviceHarness h;
    CVideoPicWindow dialog;
};

TEST(VideoPicWindow, AddSelectMoveAndSaveAgainstThePlayer)
{
    EditorHarness e;
    EXPECT_EQ(e.dialog.windowTitle(), e.h.doc->titlePrefix() + QStringLiteral("Video Picture Seting"));
    // Opening the dialog sent the current state once.
    EXPECT_EQ(e.updates(), 1);  // the state at start
    e.dialog.OnAdd(vpw::kVideo);
    ASSERT_TRUE(waitUntil([&] { return e.updates() == 2 && !e.dialog.ReplyPending(); }));
    // Only one video window may be added; the second add is refused with a message box and sends
    // nothing.
    e.dialog.OnAdd(vpw::kVideo);
    EXPECT_EQ(e.h.boxes.texts(), QStringList{QStringLiteral("There are enough Video to add！")});

    // Click inside the video window selects it; Right moves it one pixel.
    const auto r = e.dialog.Map().entryRect(e.dialog.Block().windows[vpw::kVideo]);
    // A press and release inside the video's canvas rectangle select it, and the selection goes to
    // the player as update 3.
    e.dialog.OnLButtonDown(r.left + 5, r.top + 5);
    e.dialog.OnLButtonUp(r.left + 5, r.top + 5);
    ASSERT_TRUE(waitUntil([&] { return e.updates() == 3 && !e.dialog.ReplyPending(); }));
    EXPECT_EQ(e.dialog.Block().windows[vpw::kVideo].selected, 1);
    e.key(Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return e.updates() == 4 && !e.dialog.ReplyPending(); }));
    // After one Right press the player's stored state shows the video moved one pixel.
    EXPECT_EQ(e.state().left(8).toHex(), QByteArray("010000002d012c01"));
    e.key(Qt::Key_Shift);
    // Shift alone changes nothing, and Shift+Left on a 300-wide window is at the minimum width, so
    // neither press sends an update.
    e.key(Qt::Key_Left, Qt::ShiftModifier);  // 300 wide: nothing changes, nothing is sent
    // The read is answered only after every request sent before it, so the count below cannot
    // still rise from the key presses.
    ASSERT_TRUE(testsupport::SendBehind(*e.h.player, proto::CMD_QRCODE));  // a read no window here takes
    EXPECT_EQ(e.updates(), 4);

    // Clicking outside the screen clears the selection: Delete asks nothing.
    e.dialog.OnLButtonDown(5000, 5000);
    // Nothing is selected, so Delete shows no confirmation and the box count stays at the single
    // refusal from the second add.
    e.dialog.OnDelete();
    EXPECT_EQ(e.h.boxes.calls.size(), 1u);

    // Checking the box with this object name makes the save carry a background value of 1, which
    // the next check reads back.
    e.dialog.findChild<QCheckBox*>(QStringLiteral("3909"))->setChecked(true);
    e.dialog.OnSaveExit();
    ASSERT_TRUE(waitUntil([&] { return e.h.withStore<int>([](sim::DeviceStore& s) { return s.videoPicSaves; }) == 1; }));
    EXPECT_EQ(e.h.withStore<uint16_t>([](sim::DeviceStore& s) { return s.videoPicBackground; }), 1);
    // The saved file holds the packed block, with the video's left at 1 from the Right press.
    const QByteArray file = testsupport::readFile(e.dialog.BlockPath());
    ASSERT_EQ(file.size(), 75);
    EXPECT_EQ(e.dialog.BlockPath(), QDir(e.h.doc->playerFolder()).filePath(QStringLiteral("config/VideoPicWindow.QVE")));
    EXPECT_EQ(VideoPicWindowBlock::unpack(reinterpret_cast<const uint8_t*>(file.constData())).windows[0].left, 1);
    EXPECT_EQ(e.dialog.result(), QDialog::Accepted);
    // The player's answer to the save makes the document push the file (file 5).
    ASSERT_TRUE(e.h.waitRequests(proto::CMD_CONFIG_FILE, 1));
    EXPECT_TRUE(e.h.requests(proto::CMD_CONFIG_FILE)[0].payload.contains(file));
}

TEST(VideoPicWindow, EditsWhileAReplyIsPendingAreSentWhenItComesAndSaveWaits)
{
    EditorHarness e;
    // Delaying the player's answers keeps the reply to the first add pending while the later edits
    // are made.
    e.h.player->setFault(sim::Fault::Delay, 400, proto::CMD_VIDEO_PIC_WINDOW);
    e.dialog.OnAdd(vpw::kVideo);
    EXPECT_TRUE(e.dialog.ReplyPending());
    e.dialog.OnAdd(vpw::kPicture);
    // While a reply is pending, these adds are not sent one by one; the dialog keeps only the
    // newest state.
    e.dialog.OnAdd(vpw::kInput);  // the newest state: all three
    e.dialog.OnSaveExit();
    ASSERT_TRUE(waitUntil([&] { return e.h.withStore<int>([](sim::DeviceStore& s) { return s.videoPicSaves; }) == 1; }));
    const auto sent = e.h.requests(proto::CMD_VIDEO_PIC_WINDOW);
    // The two held edits are never sent alone: the save, with sub-code 64, carries the full state
    // once the delayed reply has come.
    ASSERT_EQ(sent.size(), 3u);  // start, the first add, then the save with everything
    EXPECT_EQ(sent[2].header.subCode, 64);
    // The picture and input slots hold the same bytes because both windows were added with the
    // same default rectangle.
    EXPECT_EQ(sent[2].payload.mid(8, 8).toHex(), QByteArray("000000002c012c01"));
    EXPECT_EQ(sent[2].payload.mid(16, 8).toHex(), QByteArray("000000002c012c01"));
}

// "Save  Exit" onto a full disk: the player's answer to a save would make the
// document push the stored file, which still holds the old bytes. So nothing
// goes to the player, nothing is said completed, the dialog stays open with
// the edits, and the same save goes through once there is space.
TEST(VideoPicWindow, SaveOnAFullDiskSendsNothingAndKeepsTheEdits)
{
    const struct {
        const char* name;
        bool replyPending;  // the save waits for the answer to an edit
        uint16_t count;     // windows in the edits
    } rows[] = {
        {"nothing pending", false, 1},
        {"save waits for a reply", true, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::FullDisk disk;
        // Without a mountable full disk the test cannot run, so it is skipped with the reason
        // FullDisk gives.
        if (!disk.mounted())
            GTEST_SKIP() << disk.reason().toStdString();
        DeviceHarness h(platform::kLanguageEnglish, false);
        // Pointing the home variable at the small disk puts the player folder, and so the block
        // file, on it.
        qputenv("VELUNA_HOME", disk.path().toUtf8());  // the harness puts its own back when it ends
        h.doc->OnReconnect();
        ASSERT_TRUE(waitUntil([&] { return h.doc->IsConnected(); }));
        // Waiting for the handshake's own requests keeps them apart from the editor's requests
        // counted later.
        ASSERT_TRUE(waitUntil([&] { return testsupport::HandshakeRequestsDone(*h.doc, *h.player); }));
        ASSERT_TRUE(h.doc->playerFolder().startsWith(disk.path()));
        CVideoPicWindow dialog(h.doc->titlePrefix(), h.doc->playerFolder(), twoScreens());
        // A block-sized file of 'e' bytes is written first, so the checks below can prove the
        // failed save left the old file alone.
        const QByteArray earlier(vpw::VideoPicWindowBlock::kSize, 'e');
        ASSERT_TRUE(testsupport::writeFile(dialog.BlockPath(), earlier));
        dialog.OnInitDialog();
        dialog.OnAdd(vpw::kVideo);
        // This waits until the start state and the first add are both sent and answered.
        ASSERT_TRUE(waitUntil([&] { return h.requests(proto::CMD_VIDEO_PIC_WINDOW).size() == 2 && !dialog.ReplyPending(); }));
        if (row.replyPending) {
            h.player->setFault(sim::Fault::Delay, 400, proto::CMD_VIDEO_PIC_WINDOW);
            dialog.OnAdd(vpw::kPicture);
            ASSERT_TRUE(dialog.ReplyPending());
        }
        // The message boxes and the player's log are cleared after filling the disk, so the checks
        // below see only the save.
        disk.fill();
        h.boxes.clear();
        h.player->clearLog();

        dialog.OnSaveExit();
        ASSERT_TRUE(waitUntil([&] { return !h.boxes.calls.empty(); }));
        // Anything sent with the refusal went before this read no window here takes.
        ASSERT_TRUE(testsupport::SendBehind(*h.player, proto::CMD_QRCODE));
        EXPECT_EQ(h.boxes.texts(),
                  QStringList{"Cannot write " + QDir::toNativeSeparators(dialog.BlockPath()) + '\n' +
                              qt_error_string(ENOSPC)});
        // No save, sub-code 64, may reach the player; any other update sent with the refusal is
        // allowed.
        for (const auto& sent : h.requests(proto::CMD_VIDEO_PIC_WINDOW))
            EXPECT_NE(sent.header.subCode, 64);
        EXPECT_TRUE(h.requests(proto::CMD_CONFIG_FILE).empty());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // The edits stay in the dialog: one window in the first row, and two in the second, with
        // the pending picture add.
        EXPECT_EQ(dialog.Block().counts[vpw::kVideo] + dialog.Block().counts[vpw::kPicture], row.count);
        EXPECT_EQ(testsupport::readFile(dialog.BlockPath()), earlier);

        disk.release();
        h.player->setFault(sim::Fault::None);
        h.boxes.clear();
        // Once the disk has space and the player answers normally, the same Save Exit succeeds.
        // The stored file then equals the current block.
        dialog.OnSaveExit();
        ASSERT_TRUE(h.waitRequests(proto::CMD_CONFIG_FILE, 1));
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(testsupport::readFile(dialog.BlockPath()), dialog.Block().pack());
    }
}

TEST(VideoPicWindow, APendingFlagExpiresWhenThePlayerNeverAnswers)
{
    EditorHarness e;
    // The expiry is shortened so the test does not wait for the default time.
    e.dialog.pendingExpiryMs = 500;
    // The player now answers no window update, so the pending flag can only be cleared by expiry.
    e.h.player->setFault(sim::Fault::Silent, 0, proto::CMD_VIDEO_PIC_WINDOW);
    e.dialog.OnAdd(vpw::kVideo);
    e.dialog.OnAdd(vpw::kPicture);
    // The player answers none of these three update requests.
    ASSERT_TRUE(waitUntil([&] { return e.h.requests(proto::CMD_VIDEO_PIC_WINDOW).size() == 3; }));
    // The fault is removed before saving, so the save sent after the expiry gets an answer.
    e.h.player->setFault(sim::Fault::None);
    e.dialog.OnSaveExit();  // waits for the expiry, then sends
    ASSERT_TRUE(waitUntil([&] { return e.h.withStore<int>([](sim::DeviceStore& s) { return s.videoPicSaves; }) == 1; }));
    EXPECT_EQ(e.dialog.result(), QDialog::Accepted);
}

TEST(VideoPicWindow, DraggingTheTrackerResizesTheWindowWithinItsScreen)
{
    EditorHarness e;
    e.dialog.OnAdd(vpw::kPicture);
    ASSERT_TRUE(waitUntil([&] { return !e.dialog.ReplyPending(); }));
    const auto r = e.dialog.Map().entryRect(e.dialog.Block().windows[vpw::kPicture]);
    // The press is aimed at the centre of the picture window's canvas rectangle.
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    e.dialog.OnLButtonDown(cx, cy);  // selects
    e.dialog.OnLButtonUp(cx, cy);
    ASSERT_TRUE(waitUntil([&] { return !e.dialog.ReplyPending(); }));
    // At this scale a 300-pixel window is a few canvas pixels: the press
    // lands on the bottom-right handle and the drag resizes.
    e.dialog.OnLButtonDown(r.right - 1, r.bottom - 1);
    // Moving 20 by 10 canvas pixels grows the window by hundreds of screen pixels, while its left
    // edge stays at 0.
    e.dialog.OnMouseMove(r.right + 19, r.bottom + 9);
    e.dialog.OnLButtonUp(r.right + 19, r.bottom + 9);
    const WindowEntry& moved = e.dialog.Block().windows[vpw::kPicture];
    EXPECT_EQ(moved.left, 0);
    EXPECT_GT(moved.right, 700);
    EXPECT_GT(moved.bottom, 500);
    // Far beyond the screen: the tracker's bounds hold it inside.
    const auto r2 = e.dialog.Map().entryRect(moved);
    // The next drag starts only after the resize has been answered, so no edit is held back.
    ASSERT_TRUE(waitUntil([&] { return !e.dialog.ReplyPending(); }));
    // This press lands inside the window, away from its handles, and the drag runs 3000 canvas
    // pixels to the right.
    e.dialog.OnLButtonDown(r2.left + 3, r2.top + 3);
    e.dialog.OnMouseMove(r2.left + 3000, r2.top + 3);
    e.dialog.OnLButtonUp(r2.left + 3000, r2.top + 3);
    EXPECT_LE(e.dialog.Block().windows[vpw::kPicture].right, 1921);
    ASSERT_TRUE(waitUntil([&] { return !e.dialog.ReplyPending(); }));
    // The player's stored picture slot matches the block the dialog now holds, which shows that
    // the last drag was sent.
    EXPECT_EQ(e.state().mid(8, 8), vpw::StatePayload(e.dialog.Block()).mid(8, 8));
}

TEST(VideoPicWindow, Screenshot)
{
    // The grab is skipped under the thread checker.
    DEVTEST_SKIP_UNDER_THREAD_CHECKER();
    for (unsigned language : {platform::kLanguageEnglish, platform::kLanguageChinese}) {
        DeviceHarness h(language, false);
        // The dialog uses the harness home as its folder with a fixed title prefix, so both
        // screenshots show the same text apart from language.
        CVideoPicWindow dialog(QStringLiteral("veluna-"), h.home.path(), twoScreens());
        dialog.OnInitDialog();
        dialog.OnAdd(vpw::kVideo);
        dialog.OnAdd(vpw::kPicture);
        dialog.OnAdd(vpw::kInput);
        const auto r = dialog.Map().entryRect(dialog.Block().windows[vpw::kVideo]);
        // The press selects the video, so the image shows its selection.
        dialog.OnLButtonDown(r.left + 2, r.top + 2);
        dialog.show();
        // The condition never holds, so this only runs the event loop for 50 ms and lets the shown
        // dialog paint before the grab.
        waitUntil([] { return false; }, 50);
        const QString name = language == platform::kLanguageChinese ? QStringLiteral("video_pic_window_zh")
                                                                    : QStringLiteral("video_pic_window_en");
        EXPECT_TRUE(dialog.grab().save(devtest::screenshotPath(name)));
    }
}

}  // namespace
