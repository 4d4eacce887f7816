/*
 * Drives the picture manager dialog against a simulated player whose gallery is served over HTTP.
 * It checks listing, thumbnails, previews, folder and picture changes, chunked uploads, and how
 * failures and closing are reported. Each test builds a Harness, starts a Gallery on its player,
 * then opens the dialog through Dialog or content::OpenPictureManager. File dialogs are answered
 * by installed answerers that each test resets to nullptr after use. waitUntil polls until busy()
 * turns false before the recorded gallery changes are compared, and Gallery reads and writes the
 * simulator's remote state under the player's state mutex.
 */
#include "content/picture_manager.h"
#include "content/content_commands.h"
#include "tests/content/content_harness.h"

#include "common/controls/folder_edit.h"
#include "common/text_coding.h"
#include "platform/dialogs.h"
#include "platform/home.h"
#include "player/gallery_http.h"
#include "player/remote_commands.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <tuple>

#include <gtest/gtest.h>

namespace {

using contenttest::Harness;
using testsupport::waitUntil;

// Encodes a w by h picture filled with red as PNG bytes in memory. Tests compare sent payloads
// against a fresh call with the same size, so equal input must give equal bytes.
QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Starts the simulated gallery HTTP server on the harness's player and seeds folder A with four
// picture names. Only c.png has data, so previewing any other picture fails, as the first test
// expects. ok and why record whether the server started and why it did not.
struct Gallery {
    explicit Gallery(Harness& h, unsigned language = 9) : h(h), server(*h.player)
    {
        (void)language;
        ok = server.start(&why);
        std::lock_guard lock(h.player->stateMutex());
        auto& s = sim::remoteState(*h.player);
        s.gallery["A"] = {"c.png", "x.jpg", "y.jpg", "z.jpg"};
        s.pictureData["A:c.png"] = png(400, 200);
    }
    // Returns a copy of every gallery change the player recorded, taken under the state mutex so
    // the list is read in one piece.
    std::vector<sim::GalleryChange> changes()
    {
        std::lock_guard lock(h.player->stateMutex());
        return sim::remoteState(*h.player).galleryChanges;
    }
    // Runs f on the remote state under the state mutex; tests use it to add folders or lower the
    // free space before the dialog reads them.
    void set(const std::function<void(sim::RemoteState&)>& f)
    {
        std::lock_guard lock(h.player->stateMutex());
        f(sim::remoteState(*h.player));
    }
    Harness& h;
    sim::GalleryHttpServer server;
    bool ok = false;
    QString why;
};

// Skips instead of failing when the server could not start, and passes on the reason it gave.
#define START_GALLERY(g)                                                                          \
    if (!(g).ok)                                                                                  \
        GTEST_SKIP() << "port 23333 on the simulator's address is taken: " << (g).why.toStdString()

// Builds the dialog with the player's address and runs OnInitDialog at once. In these tests that
// already fetches the folder list and the first folder's thumbnails.
struct Dialog {
    explicit Dialog(Harness& h) : dialog(h.doc->titlePrefix(), h.doc->tempFolder(), h.player->options().address)
    {
        dialog.OnInitDialog();
    }
    CPictureManager dialog;
};

TEST(PictureManager, ListThumbnailsAndPreview)
{
    // Each test that needs the gallery server skips under the thread checker, for the reason given
    // in its message.
    if (testsupport::kUnderThreadChecker)
        GTEST_SKIP() << "Qt scales and converts pictures on threads the thread checker cannot follow";
    Harness h;
    Gallery g(h);
    START_GALLERY(g);
    Dialog d(h);
    ASSERT_EQ(d.dialog.folders()->count(), 1);
    EXPECT_EQ(d.dialog.folders()->itemText(0), "A (4)");
    EXPECT_EQ(d.dialog.thumbnails()->count(), 4);
    // The list request must be the first one sent and must carry a time query.
    const auto lines = g.server.requestLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().startsWith("GET /image/names?time=")) << lines.front().constData();
    // The thumbnail of c.png is written under the temp folder by folder and name. The assertions
    // describe a 400 by 200 picture fit into 100 by 75: scaled to 100 by 50 it leaves white bands,
    // so row 5 is white and row 37 is red.
    const QImage thumb(h.doc->tempFolder() + "/A/c.png");
    EXPECT_EQ(thumb.size(), QSize(100, 75));
    EXPECT_EQ(thumb.pixelColor(50, 5), QColor(Qt::white));
    EXPECT_EQ(thumb.pixelColor(50, 37), QColor(Qt::red));
    QString previewPath, previewTitle;
    // openPreview is replaced so the preview opens no window; it records the downloaded path and
    // title instead.
    d.dialog.openPreview = [&](const QString& p, const QString& t) {
        previewPath = p;
        previewTitle = t;
    };
    d.dialog.OnPreview(0);
    EXPECT_EQ(previewTitle, "c.png");
    // The preview file holds the full 400 by 200 picture, not the 100 by 75 thumbnail.
    EXPECT_EQ(QImage(previewPath).size(), QSize(400, 200));
    d.dialog.OnPreview(1);  // not served: the connection message
    EXPECT_EQ(h.boxTexts().back(), "Failed to connect gallery, please check the http server？");

    d.dialog.show();
    d.dialog.grab().save(contenttest::screenshotPath("picture_manager_en"));
}

TEST(PictureManager, FolderChangesAndDeletion)
{
    if (testsupport::kUnderThreadChecker)
        GTEST_SKIP() << "downloads run on Qt's network threads, which the thread checker cannot follow";
    Harness h;
    Gallery g(h);
    START_GALLERY(g);
    Dialog d(h);
    // The leading spaces are trimmed, because the recorded payload is New.
    d.dialog.nameEdit()->setText("  New");
    d.dialog.OnNewFolder();
    // OnNewFolder returns while the request is still in flight, so busy() stays true until the
    // reply is handled.
    EXPECT_TRUE(d.dialog.busy());
    ASSERT_TRUE(waitUntil([&] { return !d.dialog.busy(); }));
    // The refresh after the reply lists both A and New.
    EXPECT_EQ(d.dialog.folders()->count(), 2);
    d.dialog.folders()->setCurrentIndex(0);
    d.dialog.ShowFolder(0, true);
    // Rows 1 to 3 are x.jpg, y.jpg and z.jpg. Deleting them sends the folder followed by each
    // name, joined by colons, in one change, and A's count drops from 4 to 1.
    for (int row : {1, 2, 3})
        d.dialog.thumbnails()->item(row)->setSelected(true);
    d.dialog.OnDelPictures();
    ASSERT_TRUE(waitUntil([&] { return !d.dialog.busy(); }));
    const auto changes = g.changes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].operation, 0);
    EXPECT_EQ(changes[0].payload, "New");
    EXPECT_EQ(changes[1].operation, 3);
    EXPECT_EQ(changes[1].payload, "A:x.jpg:y.jpg:z.jpg");
    EXPECT_EQ(d.dialog.folders()->itemText(0), "A (1)");
    // Del Folder of the selection after the confirmation.
    d.dialog.OnDelFolder();
    ASSERT_TRUE(waitUntil([&] { return !d.dialog.busy(); }));
    // The folder deletion is the last change and names A alone.
    EXPECT_EQ(g.changes().back().operation, 1);
    EXPECT_EQ(g.changes().back().payload, "A");
}

TEST(PictureManager, UploadInChunks)
{
    if (testsupport::kUnderThreadChecker)
        GTEST_SKIP() << "downloads run on Qt's network threads, which the thread checker cannot follow";
    Harness h;
    Gallery g(h);
    START_GALLERY(g);
    // Chooses an 8192000-byte random file and a small PNG together through the multi-file
    // answerer. The answerer is reset right after OnAddPic returns, so the dialog must ask during
    // that call even though the sending goes on afterwards.
    QTemporaryDir dir;
    const QByteArray big = testsupport::randomBytes(8192000, 7);
    ASSERT_TRUE(testsupport::writeFile(dir.path() + "/big.jpg", big));
    ASSERT_TRUE(testsupport::writeFile(dir.path() + "/small.png", png(10, 10)));
    platform::setFileDialogMultiAnswerer(
        [&](const platform::FileDialogCall&) { return QStringList{dir.path() + "/big.jpg", dir.path() + "/small.png"}; });
    Dialog d(h);
    d.dialog.OnAddPic();
    platform::setFileDialogMultiAnswerer(nullptr);
    ASSERT_TRUE(waitUntil([&] { return !d.dialog.busy(); }));
    const auto changes = g.changes();
    ASSERT_EQ(changes.size(), 5u);
    struct Row {
        uint16_t arg;
        int size;
    };
    // Each picture starts with an argument-0 change naming folder and file: "A:big.jpg" is 9 bytes
    // and "A:small.png" is 11. The big file's data goes in one argument-1 change followed by an
    // empty argument-2 change. The small file's whole data rides in the argument-2 change itself.
    const Row rows[] = {{0, 9}, {1, 8192000}, {2, 0}, {0, 11}, {2, int(png(10, 10).size())}};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].operation, 2) << i;
        EXPECT_EQ(changes[i].argument, rows[i].arg) << i;
        EXPECT_EQ(changes[i].payload.size(), rows[i].size) << i;
    }
    EXPECT_EQ(changes[0].payload, "A:big.jpg");
    EXPECT_EQ(changes[1].payload, big);
    EXPECT_EQ(d.dialog.folders()->itemText(0), "A (6)");  // refreshed after the last acknowledgement

    // No free space in the list: refused before anything is sent.
    g.set([](sim::RemoteState& s) { s.freeSpace = 10; });
    // Refresh reads the new free space of 10 bytes, which is smaller than the PNG, so OnAddPic
    // refuses with a message and the change count stays at 5.
    d.dialog.Refresh();
    platform::setFileDialogMultiAnswerer(
        [&](const platform::FileDialogCall&) { return QStringList{dir.path() + "/small.png"}; });
    d.dialog.OnAddPic();
    platform::setFileDialogMultiAnswerer(nullptr);
    EXPECT_EQ(h.boxTexts().back(), "There is not enough storage space for the player, please reduce the send file");
    EXPECT_EQ(g.changes().size(), 5u);
}

TEST(PictureManager, BatchOfGifOnlyAndHostileNames)
{
    if (testsupport::kUnderThreadChecker)
        GTEST_SKIP() << "downloads run on Qt's network threads, which the thread checker cannot follow";
    Harness h;
    Gallery g(h);
    START_GALLERY(g);
    // Adds a folder named .. so the test can check that a remote name cannot climb out of the
    // working folder.
    g.set([](sim::RemoteState& s) {
        s.gallery[".."] = {"evil.png"};
        s.pictureData["..:evil.png"] = png(4, 4);
    });
    QTemporaryDir dir;
    // The chosen folder holds one subfolder G with a single GIF. The batch upload reports that it
    // has nothing to send and never turns busy.
    ASSERT_TRUE(testsupport::writeFile(dir.path() + "/G/a.gif", "GIF89a"));
    platform::setFileDialogAnswerer([&](const platform::FileDialogCall&) { return dir.path(); });
    Dialog d(h);
    d.dialog.OnBatchAddPic();
    platform::setFileDialogAnswerer(nullptr);
    EXPECT_EQ(h.boxTexts().back(), "No Picture files or duplicate Picture files for the selected category");
    EXPECT_FALSE(d.dialog.busy());
    // The folder ".." is listed but never becomes a path outside the working folder.
    d.dialog.ShowFolder(0, true);
    EXPECT_FALSE(QFile::exists(QDir(h.doc->tempFolder()).filePath("../evil.png")));
}

TEST(PictureManager, ChineseScreenshot)
{
    if (testsupport::kUnderThreadChecker)
        GTEST_SKIP() << "downloads run on Qt's network threads, which the thread checker cannot follow";
    Harness h(4);
    Gallery g(h);
    START_GALLERY(g);
    // The folder name is stored in the form text::CStringToDoubleByteText gives. The window title
    // must be the document's title prefix followed by the Chinese text.
    g.set([](sim::RemoteState& s) { s.gallery[text::CStringToDoubleByteText(QString::fromUtf8("图库"))] = {}; });
    Dialog d(h);
    EXPECT_EQ(d.dialog.windowTitle(), h.doc->titlePrefix() + QString::fromUtf8("图库管理"));
    d.dialog.show();
    d.dialog.grab().save(contenttest::screenshotPath("picture_manager_zh"));
}

}  // namespace

namespace {

// A picture that cannot be opened when its turn comes is said once; the
// chain goes on with the next picture and the list is refreshed at the end,
// as after a good chain.
TEST(PictureManager, PictureThatCannotBeOpenedIsSaidAndTheNextGoes)
{
    if (testsupport::kUnderThreadChecker)
        GTEST_SKIP() << "downloads run on Qt's network threads, which the thread checker cannot follow";
    // Each row runs with a fresh harness and server, and b.png fails to open in a different way
    // per row. Both rows must give one message, the same five changes and a refreshed list.
    const struct {
        const char* name;
        bool batch;         // Batch Add Pic of the folder "G", else Add Pic to "A"
        const char* folder;
        const char* shown;  // the drop-down item of that folder afterwards
    } rows[] = {
        {"Add Pic, a folder named like a picture", false, "A", "A (6)"},
        {"Batch Add Pic, a picture removed before its turn", true, "G", "G (2)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Harness h;
        Gallery g(h);
        START_GALLERY(g);
        QTemporaryDir dir;
        // In the batch row the pictures live in subfolder G, whose name becomes the remote folder;
        // otherwise they go to A.
        const QString sub = dir.path() + (r.batch ? "/G" : "");
        const QString bad = sub + "/b.png";
        ASSERT_TRUE(testsupport::writeFile(sub + "/a.png", png(4, 4)));
        ASSERT_TRUE(testsupport::writeFile(sub + "/c.png", png(6, 6)));
        if (r.batch) {
            ASSERT_TRUE(testsupport::writeFile(bad, png(5, 5)));
            // Gone once the first picture is announced.
            const sim::CommandHandler inner = h.player->commandHandler(proto::CMD_GALLERY);
            h.player->registerCommand(proto::CMD_GALLERY, [inner, bad](sim::PlayerSim& p, const sim::Request& req) {
                QFile::remove(bad);
                return inner(p, req);
            });
        } else {
            ASSERT_TRUE(QDir().mkpath(bad));  // listed, but no file to read
        }
        platform::setFileDialogAnswerer([&](const platform::FileDialogCall&) { return dir.path(); });
        platform::setFileDialogMultiAnswerer(
            [&](const platform::FileDialogCall&) { return QStringList{sub + "/a.png", bad, sub + "/c.png"}; });
        Dialog d(h);
        const qsizetype boxes = h.boxTexts().size();
        if (r.batch)
            d.dialog.OnBatchAddPic();
        else
            d.dialog.OnAddPic();
        platform::setFileDialogAnswerer(nullptr);
        platform::setFileDialogMultiAnswerer(nullptr);
        ASSERT_TRUE(waitUntil([&] { return !d.dialog.busy(); }));
        const QStringList said = h.boxTexts().mid(boxes);
        // Only one message is expected, naming b.png with native separators.
        EXPECT_EQ(said, QStringList{"The picture cannot be opened: " + QDir::toNativeSeparators(bad)});
        // A ends with its four pictures plus a and c, while G holds only a and c.
        const QByteArray folder(r.folder);
        std::vector<std::tuple<uint16_t, uint16_t, QByteArray>> sent;
        for (const sim::GalleryChange& c : g.changes())
            sent.emplace_back(c.operation, c.argument, c.payload);
        // b.png is announced by name, but no data change follows it. a and c each send their name
        // and then their whole data as an argument-2 change.
        const decltype(sent) expected = {{2, 0, folder + ":a.png"}, {2, 2, png(4, 4)}, {2, 0, folder + ":b.png"},
                                         {2, 0, folder + ":c.png"}, {2, 2, png(6, 6)}};
        EXPECT_EQ(sent, expected);
        EXPECT_GE(d.dialog.folders()->findText(QString::fromLatin1(r.shown)), 0);  // the list was refreshed
    }
}

}  // namespace

namespace {

TEST(PictureManager, AcknowledgementDuringADownloadWaitsForIt)
{
    if (testsupport::kUnderThreadChecker)
        GTEST_SKIP() << "downloads run on Qt's network threads, which the thread checker cannot follow";
    Harness h;
    Gallery g(h);
    START_GALLERY(g);
    Dialog d(h);
    // listsAtReply records how many requests were seen when the acknowledgement is posted, so the
    // hook can tell whether the dialog handled it inside the wait.
    std::size_t listsAtReply = 0;
    bool sent = false;
    // The hook runs for each request line, and sent makes it act only on the first thumbnail
    // request.
    g.server.onRequest = [&](const QByteArray& line) {
        // While the dialog waits for this thumbnail, an acknowledgement comes.
        if (!sent && line.contains("/thumb/")) {
            sent = true;
            listsAtReply = g.server.requestLines().size();
            // Delivers WM_GALLERY_REPLY while the dialog is still waiting for the thumbnail reply.
            platform::sendMessage(&d.dialog, platform::WM_GALLERY_REPLY, 0, 0);
            EXPECT_EQ(g.server.requestLines().size(), listsAtReply);  // not handled inside the wait
        }
    };
    // By the time ShowFolder returns, the thumbnail hook must have fired.
    d.dialog.ShowFolder(0, true);
    ASSERT_TRUE(sent);
    // Handled afterwards: the refresh fetches the list again.
    EXPECT_TRUE(waitUntil([&] {
        const auto lines = g.server.requestLines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const QByteArray& l) { return l.contains("/image/names"); }) == 2;
    }));
    g.server.onRequest = nullptr;
}

}  // namespace

namespace {

// Finds the open picture manager among top-level widgets. The close test needs it because
// content::OpenPictureManager creates the dialog itself.
CPictureManager* openManager()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<CPictureManager*>(w))
            return m;
    return nullptr;
}

// Exit and Yes while a slow gallery is still answering: the dialog stays
// closed, asks for nothing more and opens no window of its own.
TEST(PictureManager, ClosedWhileLoadingStaysClosed)
{
    if (testsupport::kUnderThreadChecker)
        GTEST_SKIP() << "downloads run on Qt's network threads, which the thread checker cannot follow";
    // Far longer than any close should take; half of it bounds each of the test's later waits.
    constexpr int kHeldAnswerMs = 20000;
    const struct {
        const char* name;
        const char* closeOn;  // the request during which Exit is pressed
        int occurrence;
    } rows[] = {
        {"during the list", "/image/names", 1},
        {"during the thumbnails", "/thumb/", 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Harness h;
        Gallery g(h);
        START_GALLERY(g);
        // Every reply is held 400 ms so that the close lands while a request is outstanding.
        g.server.replyDelayMs = 400;
        int seen = 0;
        std::size_t requestsAtClose = 0;
        bool closed = false, reappeared = false;
        QElapsedTimer sinceClose;
        g.server.onRequest = [&](const QByteArray& line) {
            // seen counts matching requests. Row one closes on the first list request and row two
            // on the second thumbnail request.
            if (!line.contains(r.closeOn) || ++seen != r.occurrence)
                return;
            // This answer would come long after any close that waited for it.
            g.server.replyDelayMs = kHeldAnswerMs;
            // The close runs from a zero-delay timer rather than inside the request hook.
            QTimer::singleShot(0, [&] {
                CPictureManager* m = openManager();
                ASSERT_NE(m, nullptr);
                requestsAtClose = g.server.requestLines().size();
                sinceClose.start();
                closed = true;
                m->findChild<QPushButton*>(QStringLiteral("2"))->click();  // Exit; the recorder answers Yes
            });
        };
        // Polls every 20 ms. If the dialog is visible again after the close, it records reappeared
        // and rejects the dialog so it does not keep the test waiting.
        QTimer guard;
        QObject::connect(&guard, &QTimer::timeout, [&] {
            CPictureManager* m = openManager();
            if (closed && m && m->isVisible()) {
                reappeared = true;
                m->done(QDialog::Rejected);
            }
        });
        guard.start(20);
        // Returns only after the dialog has gone, so closed must be set by then.
        content::OpenPictureManager(*h.doc);
        ASSERT_TRUE(closed);
        EXPECT_LT(sinceClose.elapsed(), kHeldAnswerMs / 2);  // the answer pending was not waited for
        // The close gave up the request held, and nothing of the dialog is
        // left to ask again.
        EXPECT_TRUE(waitUntil([&] { return g.server.openConnections() == 0; }, kHeldAnswerMs / 2));
        guard.stop();
        g.server.onRequest = nullptr;
        EXPECT_FALSE(reappeared);
        // No request may follow the close; on failure the last request line is printed.
        EXPECT_EQ(g.server.requestLines().size(), requestsAtClose) << g.server.requestLines().back().toStdString();
        // The only message box is the exit confirmation.
        EXPECT_EQ(h.boxTexts(), QStringList{"Do you really want to exit?"});
    }
}

}  // namespace

namespace {

// "Batch Add Pic" first offers the home folder (beside the program), then
// the folder chosen last.
TEST(PictureManager, BatchAddPicStartsInTheHomeFolder)
{
    Harness h;
    // No gallery server is started and OnInitDialog is not run; only the folder offered by Batch
    // Add Pic is exercised.
    CPictureManager dialog(h.doc->titlePrefix(), h.doc->tempFolder(), QStringLiteral("127.0.0.9"));
    QTemporaryDir chosen;
    QStringList offered;
    // Records the folder each call offers and picks chosen both times, so the second call shows
    // what the dialog remembered.
    platform::setFileDialogAnswerer([&](const platform::FileDialogCall& call) {
        offered << call.folder;
        return chosen.path();
    });
    dialog.OnBatchAddPic();
    dialog.OnBatchAddPic();
    platform::setFileDialogAnswerer(nullptr);
    EXPECT_EQ(offered, (QStringList{platform::homeFolder(), chosen.path()}));
}

}  // namespace

namespace {

// A picture written while its last chunk travels (its size and time kept)
// is said by its own name, and the next picture of the choice still goes.
TEST(PictureManager, PictureWrittenWhileItsLastChunkTravelsIsSaidAndTheNextGoes)
{
    if (testsupport::kUnderThreadChecker)
        GTEST_SKIP() << "downloads run on Qt's network threads, which the thread checker cannot follow";
    Harness h;
    Gallery g(h);
    START_GALLERY(g);
    QTemporaryDir dir;
    const QString a = dir.path() + "/a.png", b = dir.path() + "/b.png";
    ASSERT_TRUE(testsupport::writeFile(a, png(4, 4)));
    ASSERT_TRUE(testsupport::writeFile(b, png(5, 5)));
    // exchange(true) on the shared flag lets only the first matching command rewrite a.png. The
    // flag is shared because the handler is copied into the player.
    const auto once = std::make_shared<std::atomic<bool>>(false);
    const sim::CommandHandler inner = h.player->commandHandler(proto::CMD_GALLERY);
    h.player->registerCommand(proto::CMD_GALLERY, [inner, a, once](sim::PlayerSim& p, const sim::Request& req) {
        if (req.header.param == gallery::kPicture && req.header.arg == gallery::kLastChunk && !once->exchange(true))
            testsupport::rewriteKeepingTheTime(a, 20);
        return inner(p, req);
    });
    platform::setFileDialogAnswerer([&](const platform::FileDialogCall&) { return dir.path(); });
    platform::setFileDialogMultiAnswerer([&](const platform::FileDialogCall&) { return QStringList{a, b}; });
    Dialog d(h);
    const qsizetype boxes = h.boxTexts().size();
    d.dialog.OnAddPic();
    platform::setFileDialogAnswerer(nullptr);
    platform::setFileDialogMultiAnswerer(nullptr);
    ASSERT_TRUE(waitUntil([&] { return !d.dialog.busy(); }));
    // Only a.png is named, and b.png still goes with its name and data.
    EXPECT_EQ(h.boxTexts().mid(boxes), QStringList{"The file changed while it was being sent: " + QDir::toNativeSeparators(a)});
    std::vector<std::tuple<uint16_t, uint16_t, QByteArray>> sent;
    for (const sim::GalleryChange& c : g.changes())
        sent.emplace_back(c.operation, c.argument, c.payload);
    // The expected list holds no resend of a.png after the change is noticed.
    const decltype(sent) expected = {{2, 0, "A:a.png"}, {2, 2, png(4, 4)}, {2, 0, "A:b.png"}, {2, 2, png(5, 5)}};
    EXPECT_EQ(sent, expected);
}

}  // namespace
