// The warp wizard driven headless: the request chain of step 2, replies,
// the quit questions, step-3 routing, screenshots of each step; and the
// whole road end to end against a simulated player over loopback.

#include "calibration/calibration_feature.h"
#include "calibration/warp_main.h"
#include "calibration/warp_param_page.h"
#include "core/config_exchange.h"
#include "core/document.h"
#include "core/editor_hooks.h"
#include "platform/app_identity.h"
#include "platform/messages.h"
#include "player/calibration_commands.h"
#include "player/config_store.h"
#include "player/player_sim.h"
#include "tests/support/frame_harness.h"
#include "tests/support/full_disk.h"
#include "tests/support/send_behind.h"
#include "tests/support/test_support.h"
#include "warp_session.h"
#include "transport/protocol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QPushButton>
#include <QApplication>
#include <QRadioButton>
#include <QTimer>
#include <QDialog>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace calib;
using platform::LPARAM;
using platform::WPARAM;
using testsupport::waitUntil;
using warptest::kTitle;

namespace {

const QString kPrefix = QStringLiteral("veluna-");

// A decoded copy of one request the wizard sent: its header fields, the byte count after the
// 16-byte header, and the players it was addressed to.
struct Packet {
    proto::PlayerPacketHeader h;
    int payload = 0;
    std::vector<SendTarget> targets;
};

// The frame keeps each request's header, payload size and targets.
struct Frame {
    // Every request the wizard hands to the frame is decoded at fixed offsets: byte 4 is the
    // command, byte 5 the subcode, and the 16-bit values at bytes 6, 8 and 10 are the sequence,
    // param and arg. A 120-byte request, for example, records a payload of 104, the size the first
    // request of step 2 is expected to have.
    Frame()
        : requests(kTitle, [this](const SendRequest& r) {
              Packet p;
              const auto* d = reinterpret_cast<const uint8_t*>(r.data.constData());
              p.h.command = d[4];
              p.h.subCode = d[5];
              p.h.sequence = proto::getU16(d + 6);
              p.h.param = proto::getU16(d + 8);
              p.h.arg = proto::getU16(d + 10);
              // The payload is whatever follows the 16-byte header, so a request of exactly 16
              // bytes counts as payload 0.
              p.payload = int(r.data.size()) - 16;
              p.targets = r.targets;
              packets.push_back(p);
          })
    {
    }
    // Gives (command, subCode) pairs in send order, the form every chain expectation below is
    // written in.
    std::vector<std::pair<int, int>> codes() const
    {
        std::vector<std::pair<int, int>> out;
        for (const Packet& p : packets)
            out.emplace_back(p.h.command, p.h.subCode);
        return out;
    }
    // The callback above appends to packets as each request goes out, so packets grows while
    // answerChain walks it.
    testsupport::RequestFrame requests;
    std::vector<Packet> packets;
};

// A step-3 page that records what reaches it.
struct FakeTab : WizardTabPage {
    // The widget is created with the wizard's parent, so Qt's parent ownership deletes it, not the
    // FakeTab.
    explicit FakeTab(QWidget* parent) : w(new QWidget(parent)) {}
    QWidget* widget() override { return w; }
    void setTargets(const std::vector<SendTarget>&, bool) override {}
    // The wizard reads and writes the request counter through these two, which is how the tests
    // check that the count is handed between step 2 and step 3.
    uint16_t sequence() const override { return seq; }
    void setSequence(uint16_t s) override { seq = s; }
    // Reply routing in step 3 asks this: a test sets waiting to true to make this page the one
    // that asked.
    bool awaitingReply() const override { return waiting; }
    // Each reply is recorded and clears waiting, so a second reply of the same command goes to
    // whichever other page is still waiting.
    void onPlayerReply(uint8_t c, uint8_t s) override
    {
        replies.emplace_back(c, s);
        waiting = false;
    }
    // enterAdjustment only sets the flag and leaveAdjustment only counts calls, so leaves records
    // how often the wizard asked this page to leave, whether or not it ever entered.
    bool inAdjustment() const override { return adjusting; }
    void enterAdjustment() override { adjusting = true; }
    void leaveAdjustment() override { ++leaves; }
    // Returning false tells the wizard this page did not handle the key.
    bool onKey(int, Qt::KeyboardModifiers) override { return false; }
    // Only the channel count of the arrangement is kept, which the step-3 test compares with the
    // two channels picked on step 1.
    void loadArrangement(const BlendArrangement& a) override { channels = a.channelCount; }
    QWidget* w;
    uint16_t seq = 0;
    bool waiting = false, adjusting = false;
    int leaves = 0, channels = 0;
    std::vector<std::pair<int, int>> replies;
};

// One wizard in a temporary home, with fake step-3 pages, a frame that records every request, and
// message boxes that are recorded and answered with one fixed result.
struct Bench {
    // Language 9 gives the English texts and 4 the Chinese ones; version 0x2600 selects the newer
    // request forms; an empty warpFile means no Warp.QVE is placed before the wizard starts.
    explicit Bench(unsigned language = 9, platform::MsgResult answer = platform::MsgResult::Yes,
                   uint16_t version = 0x2600, const QByteArray& warpFile = QByteArray())
        : lang(language), boxes(answer)
    {
        // Written before the wizard is built, so the wizard finds this settings file when it is
        // created, as the damaged-file test needs.
        if (!warpFile.isEmpty())
            testsupport::writeFile(home.path() + "/127.0.0.2-A1B2C3D4E5F6-5005/config/Warp.QVE", warpFile);
        // The factories are global: each lambda captures this Bench and keeps a pointer to the
        // newest page it made, so blending and colours are null until the wizard builds step 3.
        setBlendingPageFactory([this](const WizardTabContext& c) {
            auto p = std::make_unique<FakeTab>(c.parent);
            blending = p.get();
            return p;
        });
        setColourPageFactory([this](const WizardTabContext& c) {
            auto p = std::make_unique<FakeTab>(c.parent);
            colours = p.get();
            return p;
        });
        CWarpMain::Inputs in;
        in.prefix = kPrefix;
        in.playerFolder = home.path() + "/127.0.0.2-A1B2C3D4E5F6-5005/";
        in.channelCount = 4;
        in.version = version;
        in.current = {QStringLiteral("127.0.0.2"), QString(), 5005, 0};
        // Built last, once both factories are in place, so any step-3 page it makes is a FakeTab.
        wizard = std::make_unique<CWarpMain>(in);
        // Shown windows paint on Qt's own threads, which the thread checker
        // cannot follow: that build drives the wizard unshown.
        if (!testsupport::kUnderThreadChecker)
            wizard->show();
    }
    // The wizard goes first, while the factories and the recorders it may still use exist;
    // clearing the factories then keeps later Bench objects or other tests from reaching into this
    // one.
    ~Bench()
    {
        wizard.reset();
        setBlendingPageFactory({});
        setColourPageFactory({});
    }
    // Controls are found by object name, which here is a numeric control id such as "3140".
    template <class W>
    W* child(const QString& id) { return wizard->findChild<W*>(id); }
    // Packs command and status into one 16-bit value, command in the high byte: command 12 with
    // status 3 gives 12 x 256 + 3 = 3075. A new uint16_t is allocated for each message and its
    // address is the message parameter.
    void reply(int command, int status)
    {
        platform::sendMessage(wizard.get(), platform::WM_BLEND_WIZARD_REPLY, 0,
                              LPARAM(new uint16_t(uint16_t(command * 256 + status))));
    }
    // Answers every request of the chain until the page rests.
    void answerChain(std::size_t& seen, int limit = 20)
    {
        // Each reply echoes the request's own command and subcode as its status, and may make the
        // page send the next request, so packets keeps growing while seen chases it; limit stops a
        // chain that never rests after 20 replies, or the caller's count.
        while (seen < frame.packets.size() && limit-- > 0) {
            const Packet p = frame.packets[seen++];
            reply(p.h.command, p.h.subCode);
            // Lets queued work the reply started run before the next packet is looked at, so a
            // request sent from that work is seen by this loop.
            QCoreApplication::processEvents();
        }
    }
    // Combo 3103 at index 1 with boxes 3140 and 3141 checked is what the tests treat as two
    // channels, outputs 0 and 1.
    void twoChannels()
    {
        child<QComboBox>("3103")->setCurrentIndex(1);
        child<QCheckBox>("3140")->setChecked(true);
        child<QCheckBox>("3141")->setChecked(true);
    }
    // Members are built in this order and destroyed in reverse, so the temporary home outlives
    // everything the wizard writes there.
    testsupport::TempHome home;
    testsupport::ScopedLanguage lang;
    testsupport::MessageBoxRecorder boxes;
    Frame frame;
    FakeTab* blending = nullptr;
    FakeTab* colours = nullptr;
    std::unique_ptr<CWarpMain> wizard;
};

using Codes = std::vector<std::pair<int, int>>;

}  // namespace

// Step 1 to step 2 must send the six-request chain; switching channel sends the whole pixel map,
// then points for the new channel.
TEST(WarpWizard, StepOneToTwoRunsTheRequestChainAndChannelSwitchSendsTheMap)
{
    Bench b;
    EXPECT_EQ(b.wizard->windowTitle(), kPrefix + "Edge blending wizard");
    EXPECT_TRUE(testsupport::saveScreenshot(*b.wizard, "warp_wizard_step1"));
    b.twoChannels();
    b.wizard->OnNext();
    ASSERT_EQ(b.wizard->step(), 2) << b.boxes.texts().join("|").toStdString();
    // Next writes the settings the page holds to Warp.QVE before step 2 starts; a fresh settings
    // file is 6,515 bytes.
    EXPECT_EQ(testsupport::readFile(b.home.path() + "/127.0.0.2-A1B2C3D4E5F6-5005/config/Warp.QVE").size(), 6515);
    std::size_t seen = 0;
    b.answerChain(seen);
    EXPECT_EQ(b.frame.codes(), (Codes{{6, 1}, {12, 0}, {13, 0}, {12, 3}, {12, 2}, {12, 2}}));
    EXPECT_FALSE(b.wizard->geometricPage().busy());
    // The first request of the chain carries param 0x3, one bit per chosen output.
    EXPECT_EQ(b.frame.packets[0].payload, 104);
    EXPECT_EQ(b.frame.packets[0].h.param, 0x3) << "outputs 0 and 1";
    EXPECT_EQ(b.frame.packets[1].payload, 96);
    EXPECT_EQ(b.frame.packets[1].h.param, 1);
    EXPECT_EQ(b.frame.packets[1].h.arg, 2);
    // The points request carries a 10,240-byte point block plus 12 bytes before the corrected grid
    // follows, so its payload must be larger than their sum.
    EXPECT_GT(b.frame.packets[4].payload, 10240 + 12) << "point block, then the corrected grid";
    EXPECT_EQ(b.frame.packets[4].h.param, 1);
    EXPECT_EQ(b.frame.packets[5].h.param, 0);
    // The sequence in each request comes from the page's counter, which grows as replies come in,
    // so the last request of the chain carries a larger value than the first.
    EXPECT_GT(b.frame.packets[5].h.sequence, b.frame.packets[0].h.sequence) << "the page counts its replies";
    EXPECT_TRUE(testsupport::saveScreenshot(*b.wizard, "warp_wizard_step2"));

    // The pixel map is command 2 with subcode 64 plus the output it leaves; 8,294,400 bytes equals
    // 1,920 x 1,080 x 4.
    b.wizard->geometricPage().OnNextChannel();
    ASSERT_EQ(b.frame.packets.size(), 7u);
    EXPECT_EQ(b.frame.packets[6].h.command, 2);
    EXPECT_EQ(b.frame.packets[6].h.subCode, 64 + 0);
    EXPECT_EQ(b.frame.packets[6].payload, 8294400);
    b.answerChain(seen);
    // After the map's reply chain the page has moved on to output 1.
    EXPECT_EQ(b.wizard->geometricPage().model().currentOutput, 1);
    const Codes all = b.frame.codes();
    // Only the requests after the first six belong to the channel switch.
    const Codes tail(all.begin() + 6, all.end());
    EXPECT_EQ(tail, (Codes{{2, 64}, {12, 3}, {12, 2}}));
    // Tab is Next Channel; with output 1 the last, the page only changes its status text and sends
    // nothing.
    QTest::keyClick(&b.wizard->geometricPage(), Qt::Key_Tab);  // Next Channel: none left
    EXPECT_EQ(b.wizard->geometricPage().status(), "Adjustment completed, save data");
    QTest::keyClick(&b.wizard->geometricPage(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(b.frame.packets.back().h.command, 2) << "Shift+Tab: Previous Channel sends the map";
    b.answerChain(seen);
    EXPECT_EQ(b.wizard->geometricPage().model().currentOutput, 0);

    // Next while a request is out does nothing; the reply lets it through.
    b.wizard->OnNext();
    // Next from step 2 first sends command 13 and waits; the size taken here shows that the second
    // Next adds no request.
    const std::size_t afterNext = b.frame.packets.size();
    EXPECT_EQ(b.frame.packets.back().h.command, 13);
    b.wizard->OnNext();
    EXPECT_EQ(b.frame.packets.size(), afterNext);
    // The reply to that request completes step 2, so the wizard reaches step 3 on its own, with
    // the step-2 counter handed to the blending page.
    b.reply(13, 1);
    ASSERT_TRUE(waitUntil([&] { return b.wizard->step() == 3; }));
    ASSERT_NE(b.blending, nullptr);
    EXPECT_EQ(b.blending->channels, 2);
    EXPECT_EQ(b.blending->seq, b.wizard->geometricPage().sequence);
    EXPECT_TRUE(testsupport::saveScreenshot(*b.wizard, "warp_wizard_step3"));

    // Back to step 2: the player is still adjusting, so the chain starts at
    // the blend switch, with the count carried over from step 3.
    b.blending->seq = 40;
    const std::size_t before = b.frame.packets.size();
    b.wizard->OnBack();
    ASSERT_TRUE(waitUntil([&] { return b.wizard->step() == 2; }));
    ASSERT_GT(b.frame.packets.size(), before);
    EXPECT_EQ(b.frame.packets[before].h.command, 13);
    EXPECT_EQ(b.frame.packets[before].h.subCode, 0);
    EXPECT_EQ(b.frame.packets[before].h.sequence, 40);
}

TEST(WarpWizard, QuitQuestionsThenTheForcedOne)
{
    // Every question is answered No, so nothing closes the wizard.
    Bench b(9, platform::MsgResult::No);
    // Three plain questions and then a fourth Quit; the fourth, after three refusals, asks the
    // forced question instead.
    for (int i = 0; i < 3; ++i)
        b.wizard->OnQuit();
    b.wizard->OnQuit();
    const QStringList texts = b.boxes.texts();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0], "Do you really want to quit the edge blending wizard?");
    EXPECT_EQ(texts[2], "Do you really want to quit the edge blending wizard?");
    EXPECT_EQ(texts[3], "Forced withdrawal will cause problems to show, will it continue?");
    // Any player reply resets the refusal count, so the next Quit asks the plain question again.
    b.reply(12, 9);  // any reply starts the count again
    EXPECT_EQ(b.wizard->quitCount(), 0u);
    b.wizard->OnQuit();
    EXPECT_EQ(b.boxes.texts().last(), "Do you really want to quit the edge blending wizard?");
    EXPECT_FALSE(b.wizard->closed());
}

// An edited grid the disk refuses: the file and the reason are said, and the
// edit stays marked, so the next save writes it.
TEST(WarpWizard, ARefusedGridSaveSaysWhichFileAndWhy)
{
    // Runs the chain to rest, then edits one corrected point so the grid has something to save.
    Bench b;
    b.twoChannels();
    b.wizard->OnNext();
    std::size_t seen = 0;
    b.answerChain(seen);
    CWarpGeometricPage& g = b.wizard->geometricPage();
    g.model().corrected(0).at(0, 0).x += 3;
    const QString path = b.home.path() + "/127.0.0.2-A1B2C3D4E5F6-5005/config/JunctionPoint.QVE";
    // Cleared so that only the refusal's own text is compared.
    b.boxes.clear();
    {
        // While this object lives, syncing the written file fails, which the expected message
        // shows as EIO; the file must not be left behind.
        testsupport::SyncCallInPlace refused(testsupport::RefusedSync);
        EXPECT_FALSE(g.SaveJunctionPoints());
    }
    EXPECT_EQ(b.boxes.texts(), QStringList{"Cannot write " + QDir::toNativeSeparators(path) + u'\n' +
                                           qt_error_string(EIO)});
    EXPECT_FALSE(QFileInfo::exists(path));
    // The edit is still marked after the refusal, so a second save writes the file.
    EXPECT_TRUE(g.SaveJunctionPoints());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST(WarpWizard, QuitFromStepTwoLeavesAdjustmentBeforeClosing)
{
    // Quitting step 2 after an edit saves the grids at once but closes only once the player has
    // answered the two leave requests.
    Bench b;
    b.twoChannels();
    b.wizard->OnNext();
    std::size_t seen = 0;
    b.answerChain(seen);
    ASSERT_TRUE(b.wizard->geometricPage().inAdjustment());
    // Without an edit no grid file would be written, and the existence check below would fail.
    b.wizard->geometricPage().model().corrected(0).at(0, 0).x += 3;  // an edit, so the grids are saved
    b.wizard->OnQuit();  // answered Yes
    EXPECT_FALSE(b.wizard->closed()) << "waits for the player";
    EXPECT_TRUE(QFileInfo::exists(b.home.path() + "/127.0.0.2-A1B2C3D4E5F6-5005/config/JunctionPoint.QVE"));
    b.answerChain(seen);
    const Codes codes = b.frame.codes();
    const Codes tail(codes.end() - 2, codes.end());
    // Leaving ends with command 13 subcode 1 and then command 12 subcode 1, the same pair Back
    // from step 2 sends.
    EXPECT_EQ(tail, (Codes{{13, 1}, {12, 1}}));
    ASSERT_TRUE(waitUntil([&] { return b.wizard->closed(); }));
}

TEST(WarpWizard, StepThreeRepliesGoToThePageThatAskedAndQuitLeavesEveryAdjustment)
{
    // Box 3139 skips step 2: no adjustment chain, and the blending page enters its own adjustment.
    Bench b;
    b.twoChannels();
    b.child<QCheckBox>("3139")->setChecked(true);  // straight to step 3
    b.wizard->OnNext();
    ASSERT_EQ(b.wizard->step(), 3);
    ASSERT_TRUE(b.blending->adjusting);
    EXPECT_TRUE(b.frame.packets.empty()) << "the sheet itself sends nothing";

    // The colour tab shows, but the blending page has the request out.
    b.wizard->setupPage().OnTabChange(1);
    b.blending->waiting = true;
    b.reply(4, 0);
    ASSERT_EQ(b.blending->replies.size(), 1u);
    EXPECT_TRUE(b.colours->replies.empty());
    b.colours->waiting = true;
    b.reply(4, 0);
    EXPECT_EQ(b.colours->replies.size(), 1u);
    // Command 7 reaches neither page, so the total stays at two.
    b.reply(7, 0);  // not a step-3 command
    EXPECT_EQ(b.blending->replies.size() + b.colours->replies.size(), 2u);

    // Quit asks each step-3 page to leave, the hidden blending page included, and with no step-2
    // adjustment open it closes at once.
    b.wizard->OnQuit();
    EXPECT_EQ(b.blending->leaves, 1) << "the blending page leaves although the colour tab shows";
    EXPECT_TRUE(b.wizard->closed());
}

TEST(WarpWizard, StepMessagesOutOfRangeAreIgnoredAndChineseTexts)
{
    // Language 4 gives the Chinese texts throughout.
    Bench b(4);
    EXPECT_EQ(b.wizard->windowTitle(), kPrefix + QStringLiteral("融合带校正向导"));
    // A step number of 5 and a null step pointer are both out of range, and neither changes the
    // step.
    platform::sendMessage(b.wizard.get(), platform::WM_WARP_WIZARD_STEP, 0, LPARAM(new uint16_t(5)));
    platform::sendMessage(b.wizard.get(), platform::WM_WARP_WIZARD_STEP, 0, 0);
    EXPECT_EQ(b.wizard->step(), 1);
    // With no channel checked Next refuses, says so, and stays on step 1.
    b.wizard->OnNext();  // no channel checked
    EXPECT_EQ(b.boxes.texts().last(), QStringLiteral("至少校正一个通道！"));
    EXPECT_EQ(b.wizard->step(), 1);
    EXPECT_TRUE(testsupport::saveScreenshot(*b.wizard, "warp_wizard_step1_zh"));
    b.child<QCheckBox>("3140")->setChecked(true);
    b.wizard->OnNext();
    ASSERT_EQ(b.wizard->step(), 2);
    std::size_t seen = 0;
    b.answerChain(seen);
    // After the chain rests the status line says adjustment is done, in Chinese.
    EXPECT_EQ(b.wizard->geometricPage().status(), QStringLiteral("调整完成,可以继续操作"));
    EXPECT_TRUE(testsupport::saveScreenshot(*b.wizard, "warp_wizard_step2_zh"));
}

TEST(WarpParamPage, BandNumbersStayClearOfEachOtherAndOfTheLines)
{
    // Two sans fonts of different metrics, loaded from their files, and the
    // page's own request, whatever this machine resolves "Arial" to: the
    // numbers are placed from the font the painter has.
    struct FontRow {
        const char* name;
        const char* file;  // empty: the page's "Arial" request as it stands
        int points;
        int shownPerCell;  // at least this many numbers in every cell (the usual fonts show all four)
    };
    // The 9-point row is too tall for three numbers in a column, so it only requires two per cell.
    const FontRow fonts[] = {
        {"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 7, 4},
        {"Liberation Sans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 7, 4},
        // Taller than the cells allow for three lines, as Nimbus Sans is.
        {"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 9, 2},
        {"Arial", "", 7, 0},
    };
    // Any missing font file skips the whole test; the Arial row has no file and is never skipped.
    for (const FontRow& f : fonts)
        if (*f.file && !QFileInfo::exists(QString::fromLatin1(f.file)))
            GTEST_SKIP() << f.file << " is missing (scripts/install-deps.sh installs it)";
    // Both languages, since the page's layout may differ between them.
    for (unsigned language : {9u, 4u}) {
        Bench b(language);
        CWarpParamPage& page = b.wizard->paramPage();
        // Every band is 960 left and right and 540 top and bottom, so each cell needs room for
        // four three-digit numbers.
        ScreenLayout widest;
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 9; ++c) {
                widest.band(r, c).left = widest.band(r, c).right = 960;
                widest.band(r, c).top = widest.band(r, c).bottom = 540;
            }
        for (const FontRow& f : fonts) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(f.points));
            if (*f.file) {
                // Loading the file is needed before QFont can resolve the family; a negative id or
                // a different family means the file is not the font named.
                const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(f.file));
                ASSERT_GE(id, 0);
                ASSERT_TRUE(QFontDatabase::applicationFontFamilies(id).contains(QString::fromLatin1(f.name)));
            }
            QFont font(QString::fromLatin1(f.name));
            font.setPointSize(f.points);
            if (*f.file) {
                // The family the font resolves to must be the one loaded, so the row really
                // measures that font.
                ASSERT_EQ(QFontInfo(font).family(), QString::fromLatin1(f.name));
            }
            // At least 1,300 x 500, so a grid laid out wider than the page still lands inside the
            // image.
            QImage canvas(page.size().expandedTo(QSize(1300, 500)), QImage::Format_RGB32);
            canvas.fill(Qt::white);
            QPainter p(&canvas);
            // One entry per cell of the 9 x 9 grid, each with four rectangles in the order left,
            // top, right, bottom; a null rectangle is a number left out.
            const auto drawn = DrawBandGrid(p, font, page.gridArea(0), widest, 9, 9);
            ASSERT_EQ(drawn.size(), 81u);
            // What is drawn, not where the page says it draws: the same grid
            // without numbers, so that every pixel that differs is a number's
            // ink; and where Qt lays each number out in its rectangle.
            QImage lines(canvas.size(), QImage::Format_RGB32);
            lines.fill(Qt::white);
            QPainter linePainter(&lines);
            linePainter.setPen(Qt::black);
            // Set on the grid's painter only so boundingRect measures the numbers with this font,
            // after the grid is drawn.
            p.setFont(font);
            const QString texts[4] = {QStringLiteral("960"), QStringLiteral("540"), QStringLiteral("960"),
                                      QStringLiteral("540")};  // left, top, right, bottom
            // One number as drawn, kept with the rectangle it was clipped to, where Qt lays it
            // out, and the part of its cell it must stay inside.
            struct Label {
                QRect placed;  // the number's clip
                QRectF laidOut;  // the whole number, as Qt places it there
                QRectF inner;    // its cell, without the lines and the parts it shares
                int ink = 0;
            };
            std::vector<Label> labels;
            std::vector<int> columnsX, rowsY;  // every cell line
            int perCell = 4;
            for (int r = 0; r < 9; ++r)
                for (int c = 0; c < 9; ++c) {
                    // Each cell rectangle is drawn on the bare image and its edges kept for the
                    // line-crossing checks below.
                    const QRect cell = page.cellRect(0, r, c);
                    linePainter.drawRect(cell);
                    columnsX.insert(columnsX.end(), {cell.left(), cell.right()});
                    rowsY.insert(rowsY.end(), {cell.top(), cell.bottom()});
                    // Neighbours overlap by 5 pixels: a shared side's inner 5
                    // are the neighbour's.
                    const QRectF inner(cell.adjusted(c == 0 ? 1 : 6, r == 0 ? 1 : 6, c == 8 ? -1 : -6, r == 8 ? -1 : -6));
                    int shown = 0;
                    for (std::size_t side = 0; side < 4; ++side) {
                        const QRect& l = drawn[std::size_t(r * 9 + c)][side];
                        // A null rectangle means the grid left this number out for lack of room;
                        // it counts for nothing.
                        if (l.isNull())
                            continue;
                        labels.push_back({l, p.boundingRect(QRectF(l), Qt::AlignCenter, texts[side]), inner});
                        ++shown;
                    }
                    // The lowest count of shown numbers over all 81 cells, compared with the row's
                    // minimum.
                    perCell = std::min(perCell, shown);
                }
            linePainter.end();
            p.end();
            EXPECT_GE(perCell, f.shownPerCell);
            int stray = 0;
            QPoint firstStray;
            // Each differing pixel is charged to the first number whose clip holds it; a pixel no
            // clip holds is stray, and the first one is kept for the failure message.
            for (int y = 0; y < canvas.height(); ++y) {
                const auto* got = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
                const auto* bare = reinterpret_cast<const QRgb*>(lines.constScanLine(y));
                for (int x = 0; x < canvas.width(); ++x) {
                    if (got[x] == bare[x])
                        continue;
                    const auto owner = std::find_if(labels.begin(), labels.end(),
                                                    [&](const Label& l) { return l.placed.contains(x, y); });
                    if (owner == labels.end()) {
                        if (stray++ == 0)
                            firstStray = QPoint(x, y);
                        continue;
                    }
                    ++owner->ink;
                }
            }
            EXPECT_EQ(stray, 0) << "ink outside every number's place, first at " << firstStray.x() << ","
                                << firstStray.y();
            // Half a pixel of slack for a number placed at a fraction of one.
            const auto within = [](const QRectF& outer, const QRectF& r) {
                return outer.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r);
            };
            for (std::size_t i = 0; i < labels.size(); ++i) {
                const Label& l = labels[i];
                // Shrunk by half a pixel each side, so numbers that only touch at a fractional
                // edge do not count as overlapping.
                const QRectF shrunk = l.laidOut.adjusted(0.5, 0.5, -0.5, -0.5);
                EXPECT_GT(l.ink, 0) << i << " is not drawn";
                // Laid out wider than its clip means part of the number was cut off.
                ASSERT_TRUE(within(QRectF(l.placed), l.laidOut)) << i << " is cut";
                ASSERT_TRUE(within(l.inner, l.laidOut)) << i << " leaves its cell";
                for (std::size_t j = i + 1; j < labels.size(); ++j)
                    ASSERT_FALSE(shrunk.intersects(labels[j].laidOut)) << i << " and " << j;
                // A line at x covers the pixel from x to x + 1.
                for (int x : columnsX)
                    ASSERT_FALSE(shrunk.left() < x + 1 && x < shrunk.right()) << i << " crosses a column line";
                for (int y : rowsY)
                    ASSERT_FALSE(shrunk.top() < y + 1 && y < shrunk.bottom()) << i << " crosses a row line";
            }
        }
        // Two screens of 3 x 3 to look at.
        b.child<QComboBox>("3101")->setCurrentIndex(1);
        for (const char* id : {"3102", "3103", "3104", "3105"})
            b.child<QComboBox>(id)->setCurrentIndex(2);
        EXPECT_TRUE(testsupport::saveScreenshot(*b.wizard, language == 4 ? "warp_wizard_step1_grid_zh" : "warp_wizard_step1_grid"));
    }
}

TEST(WarpParamPage, WidthDialogOpensWithSingleAndLeft)
{
    // A double click on a cell opens a modal dialog, which this test expects to preselect Single
    // and Left in both languages.
    for (unsigned language : {9u, 4u}) {
        Bench b(language);
        CWarpParamPage& page = b.wizard->paramPage();
        QStringList checked;
        // Queued before the double click, it runs inside the dialog's own event loop; it reads
        // which of radios 3701 to 3709 are checked and rejects the dialog. With no modal dialog,
        // checked stays empty and the expectation fails.
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            for (int id = 3701; id <= 3709; ++id)
                if (auto* radio = dialog->findChild<QRadioButton*>(QString::number(id)); radio && radio->isChecked())
                    checked << radio->text();
            static_cast<QDialog*>(dialog)->reject();
        });
        QTest::mouseDClick(&page, Qt::LeftButton, {}, page.cellRect(0, 0, 0).center());
        EXPECT_EQ(checked, language == 4 ? QStringList({"单条", "左部"}) : QStringList({"Single", "Left"}));
    }
}

TEST(WarpGeometricPage, ListsItsShortcutKeysInBothLanguages)
{
    for (unsigned language : {9u, 4u}) {
        Bench b(language);
        // The page lists its shortcut keys in one label, whose text must hold each key's name
        // HTML-escaped and its description in the page's language.
        auto* keys = b.wizard->geometricPage().findChild<QLabel*>("shortcutKeys");
        ASSERT_TRUE(keys);
        for (const ShortcutKey& k : ShortcutKeys()) {
            EXPECT_TRUE(keys->text().contains(ShortcutKeyName(k, int(language)).toHtmlEscaped())) << k.key;
            EXPECT_TRUE(keys->text().contains(QString::fromUtf8(language == 4 ? k.chinese : k.english))) << k.english;
        }
    }
    // Every key the page reacts to is listed.
    QStringList listed;
    for (const ShortcutKey& k : ShortcutKeys())
        listed << QString::fromUtf8(k.key);
    // The keys the page handles, each of which must appear somewhere in the list.
    for (const char* key : {"Tab", "Ctrl+Tab", "Home", "Backspace", "R", "F5", "Esc", ",", "+"})
        EXPECT_TRUE(listed.join(' ').contains(QString::fromLatin1(key))) << key;
}

namespace {

// A document linked to one simulated warp player, and the wizard opened on
// it as the frame opens it, run modally while `operate` plays the operator.
struct WizardOnPlayer {
    // Members are built in declaration order: the player first, then its calibration side and the
    // linked document, both left null when the player does not start.
    warptest::Session session;
    std::unique_ptr<sim::PlayerSim> player =
        testsupport::StartPlayerWithConfigStore(warptest::WarpPlayer(QStringLiteral("127.0.0.2"), 4));
    std::shared_ptr<sim::CalibrationPlayer> calib = player ? sim::calibrationPlayerOf(*player) : nullptr;
    std::unique_ptr<testsupport::LinkedDocument> link =
        player ? std::make_unique<testsupport::LinkedDocument>(kTitle, *player) : nullptr;

    // Clears setup editors 1 and 3, as runWizard does, and drops the document before the player
    // stops.
    ~WizardOnPlayer()
    {
        core::registerSetupEditor(1, {});
        core::registerSetupEditor(3, {});
        link.reset();
        if (player)
            player->stop();
    }
    // calib is null whenever the player did not start, so checking it first keeps link from being
    // used while null.
    bool connected() const { return calib && waitUntil([&] { return link->doc->IsConnected(); }); }
    // Returns once `operate` has run and the wizard has closed.
    bool run(const std::function<void(CWarpMain&)>& operate, int timeoutMs)
    {
        // done is set only after operate returns; the wait then also needs the window gone, so a
        // wizard still open at the timeout makes run return false.
        bool done = false;
        const QString caption = link->doc->titlePrefix() + "Edge blending wizard";
        testsupport::WhenWindowOpens driver([&] { return platform::findWindow(caption); },
                                            [&](platform::MessageWindow& w) {
                                                operate(*dynamic_cast<CWarpMain*>(&w));
                                                done = true;
                                            });
        // Posted, not sent: the frame opens the wizard modally from its own message handling, and
        // the driver above meets it there.
        platform::postMessage(link->frame->handle(), platform::WM_OPEN_SETUP_EDITOR, 0, 0);
        const bool closed = waitUntil([&] { return done && platform::findWindow(caption) == nullptr; }, timeoutMs);
        driver.stop();
        return closed;
    }
};

}  // namespace

TEST(WarpWizardEndToEnd, OpenAdjustAndQuitAgainstThePlayer)
{
    // The wizard runs modally here, so it is shown: Qt paints shown windows
    // and posts their events on its own threads and locks, which the thread
    // checker cannot follow. The unshown wizard tests above run under it.
    if (testsupport::kUnderThreadChecker)
        GTEST_SKIP() << "shows the modal wizard, whose painting the thread checker cannot follow";
    // One player with four channels; requests the wizard sends are recorded by the player's
    // calibration side.
    WizardOnPlayer w;
    ASSERT_TRUE(w.connected());
    auto& doc = w.link->doc;
    auto& calib = w.calib;
    // The document must see a product of 1 from this player.
    ASSERT_EQ(doc->product(), 1);
    auto store = sim::configStoreOf(*w.player);
    // The operator's part, once the wizard is up.
    ASSERT_TRUE(w.run(
        [&](CWarpMain& wizard) {
            wizard.findChild<QComboBox*>("3103")->setCurrentIndex(1);
            wizard.findChild<QCheckBox*>("3140")->setChecked(true);
            wizard.findChild<QCheckBox*>("3141")->setChecked(true);
            // Each step sends a whole pixel map (8 MB): slow under the
            // address checker on a busy machine.
            // The operator goes on to Quit whatever happens, so that the
            // modal wizard closes and a failed step fails here.
            wizard.OnNext();
            // The six requests of the step-2 chain; the map switch below adds three.
            EXPECT_TRUE(waitUntil([&] { return calib->requests().size() >= 6 && !wizard.geometricPage().busy(); }, 60000));
            wizard.geometricPage().OnNextChannel();
            EXPECT_TRUE(waitUntil([&] { return calib->requests().size() >= 9 && !wizard.geometricPage().busy(); }, 60000));
            wizard.OnQuit();
        },
        20000));

    Codes codes;
    for (const auto& r : calib->requests())
        codes.emplace_back(r.command, r.subCode);
    std::string seen;
    for (auto [c, s] : codes)
        seen += std::to_string(c) + "/" + std::to_string(s) + " ";
    // The nine above plus the two leave requests of the quit, eleven in all.
    ASSERT_EQ(codes.size(), 11u) << seen;
    EXPECT_EQ(Codes(codes.begin(), codes.begin() + 9),
              (Codes{{6, 1}, {12, 0}, {13, 0}, {12, 3}, {12, 2}, {12, 2}, {2, 64}, {12, 3}, {12, 2}}));
    // The map the player received is the same size the recording frame expects.
    EXPECT_EQ(calib->lastPayload(2, 64).size(), 8294400);
    EXPECT_EQ(Codes(codes.end() - 2, codes.end()), (Codes{{13, 1}, {12, 1}}));
    EXPECT_FALSE(calib->inAdjustment());
    // Leaving adjustment mode uploads the settings the wizard wrote.
    ASSERT_TRUE(waitUntil([&] { return store->file(cfgx::kWarpFile).has_value(); }));
    EXPECT_EQ(store->file(cfgx::kWarpFile).value(),
              testsupport::readFile(doc->playerFolder() + "/config/Warp.QVE"));
    // Grids nobody edited are neither written nor pushed over the player's.
    ASSERT_TRUE(waitUntil([&] { return doc->configExchange().mode() != cfgx::ConfigExchange::Upload; }));
    EXPECT_FALSE(store->file(cfgx::kJunctionPointFile).has_value());
}

TEST(WarpWizardEndToEnd, AnArrowKeyOrTheWheelWhileAReplyIsAwaitedDoesNothing)
{
    if (testsupport::kUnderThreadChecker)
        GTEST_SKIP() << "shows the modal wizard, whose painting the thread checker cannot follow";
    WizardOnPlayer w;
    ASSERT_TRUE(w.connected());
    auto& calib = w.calib;

    // The selected point of the current channel's corrected grid.
    auto selected = [](CWarpGeometricPage& g) {
        const grid::WarpGrid& grid = g.model().corrected(g.model().currentOutput);
        for (std::size_t i = 0; i < grid::WarpGrid::kPoints; ++i)
            if (grid.points()[i].active && grid.points()[i].selected)
                return std::pair<int, int>(grid.points()[i].x, grid.points()[i].y);
        return std::pair<int, int>(-1, -1);
    };
    // Counts point requests, command 12 subcode 2, that reached the player.
    auto pointsSent = [&] {
        std::size_t n = 0;
        for (const auto& r : calib->requests())
            n += r.command == 12 && r.subCode == 2;
        return n;
    };
    // Snapshots taken before the busy key, after it and after the late reply.
    struct Seen {
        std::pair<int, int> point;
        std::size_t sent = 0;
        bool busy = false;
        int spacing = 0;
    } beforeBusyKey, afterBusyKey, afterReply;
    auto spacing = [](CWarpGeometricPage& g) { return int(g.model().corrected(g.model().currentOutput).spacing); };
    // One notch toward the user, delivered straight to the page rather than through the window.
    auto wheelDown = [](QWidget& page) {
        QWheelEvent e(QPointF(10, 10), page.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&page, &e);
    };
    ASSERT_TRUE(w.run(
        [&](CWarpMain& wizard) {
            CWarpGeometricPage& g = wizard.geometricPage();
            wizard.findChild<QCheckBox*>("3140")->setChecked(true);
            // Checked, not asserted: the operator goes on to Quit whatever
            // happens, so that the modal wizard closes.
            wizard.OnNext();
            EXPECT_TRUE(waitUntil([&] { return calib->requests().size() >= 6 && !g.busy(); }, 60000));  // a whole pixel map
            // The first arrow only selects the first point, and its request is answered at once.
            QTest::keyClick(&wizard, Qt::Key_Right);  // nothing selected: the first point is
            EXPECT_TRUE(waitUntil([&] { return !g.busy(); }));
            const std::size_t answered = pointsSent();
            // From here the player's reply comes late, so the page stays busy after the next
            // request.
            w.player->setFault(sim::Fault::Delay, 1500, 12);
            QTest::keyClick(&wizard, Qt::Key_Right);  // moves it; the reply now takes its time
            EXPECT_TRUE(waitUntil([&] { return pointsSent() > answered; }));
            // Taken after the late request has gone out, so busy must be true here.
            beforeBusyKey = {selected(g), pointsSent(), g.busy(), spacing(g)};
            // A key and a wheel notch while the reply is awaited; neither may move the point,
            // change the spacing or send anything.
            QTest::keyClick(&wizard, Qt::Key_Right);
            wheelDown(g);
            afterBusyKey.point = selected(g);
            afterBusyKey.spacing = spacing(g);
            // The player reads on once its late reply is out: a request the
            // key or the wheel sent would reach it before one sent behind.
            EXPECT_TRUE(waitUntil([&] { return !g.busy(); }));
            // Once this later request is taken, anything the key or wheel sent before it must
            // already have arrived, so the count below is complete.
            EXPECT_TRUE(testsupport::SendBehind(*w.player, proto::CMD_TEMPERATURE));  // a read no window here takes
            afterBusyKey.sent = pointsSent();
            // The delay is removed, so the next arrow is answered promptly and acts.
            w.player->setFault(sim::Fault::None);
            QTest::keyClick(&wizard, Qt::Key_Right);  // answered: keys act again
            EXPECT_TRUE(waitUntil([&] { return !g.busy(); }));
            afterReply = {selected(g), pointsSent(), g.busy()};
            wizard.OnQuit();
        },
        30000));

    ASSERT_TRUE(beforeBusyKey.busy);
    // No point was selected at all if this is -1, and the later checks would prove nothing.
    ASSERT_NE(beforeBusyKey.point.first, -1);
    EXPECT_EQ(afterBusyKey.point, beforeBusyKey.point) << "a key while busy moved the point";
    // A spacing of 1 could not show the wheel halving it.
    ASSERT_GT(beforeBusyKey.spacing, 1);  // the wheel could have halved it
    EXPECT_EQ(afterBusyKey.spacing, beforeBusyKey.spacing) << "the wheel while busy changed the spacing";
    EXPECT_EQ(afterBusyKey.sent, beforeBusyKey.sent);
    // One arrow step moves the point one pixel right, x + 1, with y kept.
    EXPECT_EQ(afterReply.point, std::make_pair(beforeBusyKey.point.first + 1, beforeBusyKey.point.second));
    EXPECT_EQ(afterReply.sent, beforeBusyKey.sent + 1);
    // The player holds what the model holds: the last point block carries
    // the selected point where it now stands (y x 65536 + x from byte 8).
    const QByteArray last = calib->lastPayload(12, 2);
    bool found = false;
    for (int i = 8; i + 4 <= std::min<int>(int(last.size()), 10240); i += 4)
        found = found || proto::getU32(reinterpret_cast<const uint8_t*>(last.constData()) + i) ==
                             uint32_t(afterReply.point.second * 65536 + afterReply.point.first);
    EXPECT_TRUE(found);
}

TEST(WarpGeometricPage, ArrowStepFollowsTheTicksHeld)
{
    // Ticks held against the expected step: 0 to 2 ticks give 1, and from 19 ticks on the step
    // stays at 10.
    const std::pair<int, int> rows[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {8, 4}, {17, 9}, {18, 9}, {19, 10}, {40, 10}};
    for (auto [ticks, step] : rows)
        EXPECT_EQ(ArrowStepForTicks(ticks), step) << ticks;
}

TEST(WarpGeometricPage, SingleChannelMapGoesOnlyToTheChannelsOwnPlayer)
{
    Bench b;
    // Box 3158, with two channels chosen, on a page given one player for channel 0 only.
    b.child<QCheckBox>("3158")->setChecked(true);
    b.twoChannels();
    // Only one single-channel player is known: the second channel has none.
    WarpSettings w;
    w.screens[0].columns = 2;
    w.screens[0].outputWidth = 1920;
    w.screens[0].outputHeight = 1080;
    w.screens[0].slotCount = 2;
    w.screens[0].channelSlots[0] = {0, 1};
    w.screens[0].channelSlots[1] = {1, 1};
    CWarpGeometricPage& g = b.wizard->geometricPage();
    g.singleChannel = true;
    g.targets = {{QStringLiteral("127.0.0.3"), QString(), 5005, 0}};
    g.ApplyWarpSettings(w);
    g.model().currentOutput = 0;
    // Moving on from output 0 sends its map only to the one known player, with subcode 64 alone.
    g.OnNextChannel();
    ASSERT_EQ(b.frame.packets.size(), 1u);
    ASSERT_EQ(b.frame.packets[0].targets.size(), 1u);
    EXPECT_EQ(b.frame.packets[0].targets[0].ip, "127.0.0.3");
    EXPECT_EQ(b.frame.packets[0].h.subCode, 64) << "single channel: 64 alone";
    // The map's reply moves the page to output 1 and sends its points request.
    b.reply(2, 64);  // on step 1 the page takes the reply: select goes to every player
    ASSERT_EQ(b.frame.packets.size(), 2u);
    EXPECT_EQ(b.frame.packets[1].h.command, 12);
    EXPECT_EQ(g.model().currentOutput, 1);
    // Channel 2 has no player, so its request is not sent and nothing stays awaited.
    b.reply(12, 3);  // grid points for channel 2: no player holds it, nothing sent
    EXPECT_EQ(b.frame.packets.size(), 2u);
    EXPECT_FALSE(g.busy()) << "nothing went out, so nothing is awaited";
}

TEST(WarpGeometricPage, ShapesGoThroughCommand34)
{
    Bench b;
    b.twoChannels();
    b.wizard->OnNext();
    std::size_t seen = 0;
    b.answerChain(seen);
    CWarpGeometricPage& g = b.wizard->geometricPage();
    // Button 3208 enters shape set 1: command 34 with subcode 1, as version 0x2600 asks, param 1
    // and arg 0.
    b.child<QPushButton>("3208")->click();
    ASSERT_EQ(g.shapeSet(), 1);
    const Packet p = b.frame.packets.back();
    EXPECT_EQ(p.h.command, 34);
    EXPECT_EQ(p.h.subCode, 1) << "version 0x2600: the new form";
    EXPECT_EQ(p.h.param, 1);
    EXPECT_EQ(p.h.arg, 0) << "shape 0, disabled";
    EXPECT_GE(p.payload, 10240 + 12);
    // Button 3203 is disabled while in shape mode.
    EXPECT_FALSE(b.child<QPushButton>("3203")->isEnabled());
    // With the shape request unanswered, button 3212 sends nothing; only that one request is past
    // seen.
    b.child<QPushButton>("3212")->click();  // busy: nothing
    EXPECT_EQ(b.frame.packets.size(), seen + 1);
    b.answerChain(seen);
    b.child<QPushButton>("3212")->click();
    EXPECT_EQ(b.frame.packets.back().h.arg, 1) << "shape index 1";
    b.answerChain(seen);
    // Button 3210 leaves shape mode with command 34 param 0; once answered, the page sends its
    // grid points again.
    b.child<QPushButton>("3210")->click();
    EXPECT_EQ(b.frame.packets.back().h.command, 34);
    EXPECT_EQ(b.frame.packets.back().h.param, 0);
    b.answerChain(seen);
    EXPECT_EQ(g.shapeSet(), 0);
    EXPECT_EQ(b.frame.packets.back().h.command, 12) << "back to the grid: the points are sent again";
    EXPECT_TRUE(testsupport::saveScreenshot(*b.wizard, "warp_wizard_step2_shapes"));
}

TEST(WarpParamPage, BandEditsByKindAndSide)
{
    // An edit at a cell, the edit's type and side and width, and the widths it must leave on named
    // sides afterwards.
    struct Row {
        const char* what;
        int row, column, type, side;
        uint16_t width;
        std::vector<std::tuple<int, int, int, uint16_t>> expect;  // row, column, side (0 l 1 t 2 r 3 b), width
    };
    // Widths the rows expect on sides no edit reaches, 240 on left and right and 270 on top and
    // bottom, are what a fresh ScreenLayout holds.
    const Row rows[] = {
        {"single top on the first row", 0, 1, 3, 2, 135, {{0, 1, 1, 135}, {0, 0, 1, 270}, {1, 1, 1, 270}}},
        {"single left pulls the neighbour's right", 1, 1, 3, 0, 60, {{1, 1, 0, 60}, {1, 0, 2, 60}, {0, 0, 2, 240}}},
        {"single bottom pulls the top below", 0, 0, 3, 3, 68, {{0, 0, 3, 68}, {1, 0, 1, 68}}},
        {"row sets left and right of every cell", 0, 0, 1, 0, 120, {{0, 0, 0, 120}, {1, 1, 2, 120}, {1, 1, 1, 270}}},
        {"column sets top and bottom of every cell", 1, 0, 2, 0, 34, {{0, 0, 1, 34}, {1, 1, 3, 34}, {0, 1, 0, 240}}},
        {"clear all around keeps the inner bands", 0, 0, 0, 0, 0, {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 2, 240}, {1, 1, 3, 0}, {1, 1, 1, 270}}},
        {"outside the used cells: nothing", 2, 0, 3, 0, 60, {{0, 0, 0, 240}}},
    };
    // A fresh 2 x 2 layout per row, so no edit carries into the next; row 2 lies outside it and
    // changes nothing.
    for (const Row& r : rows) {
        ScreenLayout L;
        L.rows = 2;
        L.columns = 2;
        ApplyBandEdit(L, r.row, r.column, r.type, r.side, r.width);
        for (auto [row, column, side, width] : r.expect) {
            const BlendBands& b = L.band(row, column);
            // Sides in the same order as the expected side index, 0 left to 3 bottom.
            const uint16_t sides[4] = {b.left, b.top, b.right, b.bottom};
            EXPECT_EQ(sides[side], width) << r.what << " (" << row << "," << column << ") side " << side;
        }
    }
}

TEST(WarpParamPage, DamagedSettingsFileShowsItsMessageAndTheDefaults)
{
    // The bytes of the default settings with byte 36 set to 12.
    QByteArray bad = WarpSettings().toBytes();
    bad[36] = 12;  // twelve rows
    // The one message box, answered Ok, must name Warp.QVE, and the page must fall back to the
    // defaults.
    Bench b(9, platform::MsgResult::Ok, 0x2600, bad);
    ASSERT_EQ(b.boxes.texts().size(), 1);
    EXPECT_TRUE(b.boxes.texts()[0].contains("Warp.QVE"));
    EXPECT_EQ(b.child<QComboBox>("3102")->currentIndex(), 0);
    EXPECT_EQ(b.wizard->paramPage().settings(), WarpSettings());
}

TEST(WarpGeometricPage, OlderPlayersGetTheShortAdjustmentPayload)
{
    // 0x18FF gets a 4-byte enter request and 0x1900 a 96-byte one.
    for (auto [version, size] : {std::pair<uint16_t, int>{0x18FF, 4}, {0x1900, 96}}) {
        Bench b(9, platform::MsgResult::Yes, version);
        b.child<QCheckBox>("3140")->setChecked(true);
        b.wizard->OnNext();
        std::size_t seen = 0;
        // Only the first reply is given, so exactly two requests exist: the video channel request
        // and the enter request it brings.
        b.answerChain(seen, 1);  // the video-channel reply brings the enter request
        ASSERT_EQ(b.frame.packets.size(), 2u) << version;
        EXPECT_EQ(b.frame.packets[1].h.command, 12);
        EXPECT_EQ(b.frame.packets[1].payload, size) << version;
    }
}

TEST(WarpWizard, BackFromStepTwoWaitsForThePlayerAndQuitFromStepThreeLeavesStepTwosAdjustment)
{
    Bench b;
    b.twoChannels();
    b.wizard->OnNext();
    std::size_t seen = 0;
    b.answerChain(seen);
    // Back sends its requests and stays on step 2 until the player answers; only then is step 1
    // shown and adjustment left.
    b.wizard->OnBack();  // blend on, then leave, then step 1
    EXPECT_EQ(b.wizard->step(), 2) << "nothing moves before the player answers";
    b.answerChain(seen);
    EXPECT_EQ(b.wizard->step(), 1);
    EXPECT_FALSE(b.wizard->geometricPage().inAdjustment());
    Codes codes = b.frame.codes();
    EXPECT_EQ(Codes(codes.end() - 2, codes.end()), (Codes{{13, 1}, {12, 1}}));

    // Forward again to step 3 through step 2: the player stays adjusting.
    b.wizard->OnNext();
    b.answerChain(seen);
    b.wizard->OnNext();
    b.answerChain(seen);
    ASSERT_EQ(b.wizard->step(), 3);
    ASSERT_TRUE(b.wizard->geometricPage().inAdjustment());
    // Step 3 is taken to have counted five more requests; the leave request on quit must carry
    // that count, not step 2's.
    b.blending->seq = uint16_t(b.wizard->geometricPage().sequence + 5);  // step 3 counted on
    const uint16_t largest = b.blending->seq;
    b.wizard->OnQuit();
    // Quitting from step 3 also leaves step 2's adjustment, and closes only after that reply.
    EXPECT_EQ(b.frame.packets.back().h.command, 12);
    EXPECT_EQ(b.frame.packets.back().h.subCode, 1) << "quitting step 3 leaves the adjustment step 2 entered";
    EXPECT_EQ(b.frame.packets.back().h.sequence, largest) << "the count runs on, never back";
    EXPECT_FALSE(b.wizard->closed());
    b.answerChain(seen);
    EXPECT_TRUE(b.wizard->closed());
}

TEST(WarpGeometricPage, ARefusedShapeFileIsNamedOnceAndKeptAndRResetsTheShownShapes)
{
    Bench b;
    const QString config = b.home.path() + "/127.0.0.2-A1B2C3D4E5F6-5005/config/";
    // The expected file length filled with one repeated byte, so the size check passes and the
    // records do not.
    const QByteArray damaged(4608420, '\x07');  // the right length, nonsense records
    ASSERT_TRUE(testsupport::writeFile(config + "CustomShapesPointNew.QVE", damaged));
    b.twoChannels();
    std::size_t seen = 0;
    // Next, Back, Next reads the same damaged file twice; it must be named only once and left as
    // it is, since nothing was edited.
    for (int run = 0; run < 2; ++run) {  // Next, Back, Next: the same file read twice
        b.wizard->OnNext();
        b.answerChain(seen);
        if (run == 0) {
            b.wizard->OnBack();
            b.answerChain(seen);
        }
    }
    ASSERT_EQ(b.wizard->step(), 2);
    const QStringList refused = b.boxes.texts().filter("damaged");
    ASSERT_EQ(refused.size(), 1) << refused.join('|').toStdString();
    EXPECT_TRUE(refused[0].contains("CustomShapesPointNew.QVE"));
    EXPECT_EQ(testsupport::readFile(config + "CustomShapesPointNew.QVE"), damaged) << "not edited: not rewritten";

    CWarpGeometricPage& g = b.wizard->geometricPage();
    // Enters shape set 1 and edits one canvas point before pressing R.
    g.EnterShapes(1);
    b.answerChain(seen);
    g.model().shapeCanvas().at(0, 0).x = 40;
    // R resets the shapes shown: the shape set stays shown, the edited point returns to 0, and
    // half of the 3,600-pixel screen is in use again.
    g.OnKey(Qt::Key_R, Qt::NoModifier, true, false);
    EXPECT_TRUE(g.model().shapeMode) << "the set is shown again";
    EXPECT_EQ(g.shapeSet(), 1);
    EXPECT_EQ(g.model().shapeCanvas().at(0, 0).x, 0);
    EXPECT_EQ(g.model().shapeCanvas().columnsInUse, 1800) << "half the 3,600-pixel screen";
}
