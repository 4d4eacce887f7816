/*
 * Implements one batch page. It finds players by UDP broadcast on a chosen network card and then,
 * for each ticked player in turn, uploads videos, layouts and material over one TCP link. While a
 * scan runs, the list is cleared on every tick and rebuilt from the announcements that arrive. The
 * rows are sorted by IP and become tickable once the scan stops. For each player a batch walks one
 * chain: the act-0 catalogue, the act-1 catalogue, a status query that checks free space and
 * second-act support, then the videos not already on the player, the layouts, and the material,
 * whose digest is computed before it is announced. OnReply moves the chain on, the watchdog
 * repeats the step in flight or gives the player up, and EndPlayer defers the move to the next
 * player through AfterThisEvent. generation_ makes late timers and digests of an ended batch do
 * nothing.
 */
#include "content/batch_send_file.h"

#include "common/controls/dialog_keys.h"
#include "common/controls/text_progress_ctrl.h"
#include "common/digest.h"
#include "common/text_coding.h"
#include "platform/dialogs.h"
#include "platform/home.h"
#include "platform/messages.h"
#include "transport/announcement.h"
#include "transport/tcp_client.h"
#include "transport/udp_server.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace batch;

namespace {

// The 16-byte discovery request of the batch pages: the header alone, the
// length field 0 (a broadcast).
QByteArray discoveryRequest()
{
    return scan::BuildDiscoveryRequest(false).left(qsizetype(proto::kHeaderSize));
}

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

}  // namespace

CBatchSendFile::CBatchSendFile(int pageIndex, const QString& titlePrefix, unsigned language,
                               platform::WindowHandle host, QWidget* parent)
    : QWidget(parent),
      pageIndex_(pageIndex),
      titlePrefix_(titlePrefix),
      language_(language),
      host_(host),
      link_(std::make_unique<CTCPClient>()),
      endpoint_(std::make_unique<CUDPServer>()),
      udpReceiver_(std::make_unique<platform::MessageWindow>(QString())),
      assembler_(std::make_unique<ReplyAssembler>()),
      catalogs_(std::make_unique<std::array<PlayerCatalog, 2>>())
{
    setObjectName(QStringLiteral("BatchPage%1").arg(pageIndex));
    // Link events go to the host window, not to this page, so the host must hand them to
    // OnTcpEvent. The link index set next tags them with this page.
    link_->setOwner(host_);
    link_->SetLinkIndex(uint16_t(pageIndex_));
    // Datagrams go to the page that owns the endpoint, whichever tab is shown,
    // so a scan keeps its rows while another tab is selected.
    udpReceiver_->onMessage(platform::WM_UDP_EVENT, [this](platform::WPARAM, platform::LPARAM l) {
        OnUdpEvent(*reinterpret_cast<const UdpLinkEvent*>(l));
        return platform::LRESULT(0);
    });
    // UDP events go to a window this page owns, so the scan does not depend on the host window.
    endpoint_->setOwner(udpReceiver_->handle());
    scanTimer_ = new QTimer(this);
    connect(scanTimer_, &QTimer::timeout, this, [this] { OnScanTick(); });
    watchdog_ = new QTimer(this);
    connect(watchdog_, &QTimer::timeout, this, [this] { OnWatchdogTick(); });
    BuildControls();
    // The card list is filled at once so that Scan has a card to open without pressing the
    // card-list button first.
    OnUpdateCards();
}

CBatchSendFile::~CBatchSendFile()
{
    Shutdown();
}

void CBatchSendFile::BuildControls()
{
    auto* top = new QVBoxLayout(this);
    auto* cards = new QHBoxLayout;
    cardCombo_ = new QComboBox(this);
    cardCombo_->setObjectName(QStringLiteral("4202"));
    cardCombo_->setMinimumWidth(260);
    updata_ = new QPushButton(T(texts::kUpdata), this);
    updata_->setObjectName(QStringLiteral("4203"));
    scan_ = new QPushButton(T(texts::kScan), this);
    scan_->setObjectName(QStringLiteral("4204"));
    all_ = new QPushButton(T(texts::kAll), this);
    all_->setObjectName(QStringLiteral("4205"));
    invert_ = new QPushButton(T(texts::kInvert), this);
    invert_->setObjectName(QStringLiteral("4206"));
    cards->addWidget(cardCombo_, 1);
    for (QPushButton* b : {updata_, scan_, all_, invert_})
        cards->addWidget(b);
    top->addLayout(cards);

    list_ = new QTableWidget(0, kColumnCount, this);
    list_->setObjectName(QStringLiteral("4201"));
    const Message titles[kColumnCount] = {texts::kColSn, texts::kColIp,  texts::kColMac,   texts::kColPort,
                                          texts::kColId, texts::kColVer, texts::kColVideo, texts::kColLayout};
    const int widths[kColumnCount] = {50, 100, 120, 100, 100, 340, 100, 100};
    QStringList labels;
    for (const Message& m : titles)
        labels << T(m);
    list_->setHorizontalHeaderLabels(labels);
    for (int c = 0; c < kColumnCount; ++c)
        list_->setColumnWidth(c, widths[c]);
    list_->verticalHeader()->setVisible(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->setMinimumHeight(220);
    top->addWidget(list_, 1);

    auto* grid = new QGridLayout;
    const Message folderTitles[3] = {texts::kFirstAct, texts::kSecondAct, texts::kLayout};
    const char* ids[3] = {"4207", "4208", "4209"};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(T(folderTitles[i]), this), i, 0);
        folders_[i] = new QLineEdit(this);
        folders_[i]->setObjectName(QString::fromLatin1(ids[i]));
        grid->addWidget(folders_[i], i, 1);
        browse_[i] = new QPushButton(T(texts::kBrowse), this);
        browse_[i]->setObjectName(QString::fromLatin1(ids[i]) + QStringLiteral("b"));
        grid->addWidget(browse_[i], i, 2);
        // folderTitles is a local array, so the lambda captures its own copy, and i picks the row
        // the button belongs to.
        connect(browse_[i], &QPushButton::clicked, this, [this, i, folderTitles] {
            platform::FileDialogCall call{platform::FileDialogKind::Folder, T(folderTitles[i]), folders_[i]->text(),
                                          QString(), QString(), QString()};
            const QString chosen = platform::fileDialog(call, this);
            if (!chosen.isEmpty())
                folders_[i]->setText(chosen);
        });
    }
    top->addLayout(grid);

    auto* bottom = new QHBoxLayout;
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("4211"));
    progress_ = new CTextProgressCtrl(this);
    progress_->setObjectName(QStringLiteral("4213"));
    progress_->SetRange(0, 100);
    progress_->setVisible(false);
    send_ = new QPushButton(T(texts::kSend), this);
    send_->setObjectName(QStringLiteral("4210"));
    stop_ = new QPushButton(T(texts::kStop), this);
    stop_->setObjectName(QStringLiteral("4212"));
    bottom->addWidget(status_, 1);
    bottom->addWidget(progress_, 1);
    bottom->addWidget(send_);
    bottom->addWidget(stop_);
    top->addLayout(bottom);

    // No button may act as the default, so Enter never presses Send, Stop or any other button on
    // the page.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    connect(updata_, &QPushButton::clicked, this, [this] { OnUpdateCards(); });
    connect(scan_, &QPushButton::clicked, this, [this] { OnScan(); });
    connect(all_, &QPushButton::clicked, this, [this] { OnAll(); });
    connect(invert_, &QPushButton::clicked, this, [this] { OnInvert(); });
    connect(send_, &QPushButton::clicked, this, [this] { OnSend(); });
    connect(stop_, &QPushButton::clicked, this, [this] { OnStop(); });
}

void CBatchSendFile::keyPressEvent(QKeyEvent* event)
{
    // Enter and Esc never close the dialog from a page.
    if (!controls::SwallowEnterEsc(event))
        QWidget::keyPressEvent(event);
}

void CBatchSendFile::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
}

void CBatchSendFile::EnableControls(bool enable)
{
    for (QWidget* w : std::initializer_list<QWidget*>{cardCombo_, updata_, all_, invert_, send_, folders_[0],
                                                      folders_[1], folders_[2], browse_[0], browse_[1], browse_[2]})
        w->setEnabled(enable);
    // Scan stays usable during a scan because it then reads Stop and is the only way to end the
    // scan.
    scan_->setEnabled(enable || scanning_);
}

// ------------------------------------------------------------ list

void CBatchSendFile::AddRow(const PlayerRow& row)
{
    rows_.push_back(row);
    // While a scan runs the rows are rebuilt without check boxes. Between scans a new row makes
    // every row tickable again, which also clears existing ticks.
    RebuildRows(!scanning_);
}

int CBatchSendFile::RowCount() const
{
    return list_->rowCount();
}

QString CBatchSendFile::Cell(int row, int column) const
{
    const QTableWidgetItem* item = list_->item(row, column);
    return item ? item->text() : QString();
}

bool CBatchSendFile::IsTicked(int row) const
{
    const QTableWidgetItem* item = list_->item(row, kColSn);
    // Rows built during a scan have no checkable flag, so they never count as ticked even if a
    // stale check state remains.
    return item && (item->flags() & Qt::ItemIsUserCheckable) && item->checkState() == Qt::Checked;
}

void CBatchSendFile::SetTicked(int row, bool ticked)
{
    if (QTableWidgetItem* item = list_->item(row, kColSn); item && (item->flags() & Qt::ItemIsUserCheckable))
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void CBatchSendFile::SetCell(int row, int column, const QString& text)
{
    QTableWidgetItem* item = list_->item(row, column);
    // A row made by setRowCount has no items, so cells are created the first time they are
    // written.
    if (!item) {
        item = new QTableWidgetItem;
        list_->setItem(row, column, item);
    }
    item->setText(text);
}

void CBatchSendFile::RebuildRows(bool checkable)
{
    // Dropping to zero rows first discards every old item. The rebuilt rows start with no ticks
    // and empty status columns.
    list_->setRowCount(0);
    list_->setRowCount(int(rows_.size()));
    for (int r = 0; r < int(rows_.size()); ++r) {
        const PlayerRow& p = rows_[std::size_t(r)];
        // The description without the product word.
        QString description = p.versionText;
        const QString word = scan::ProductPrefix(p.version, language_);
        // The prefix is removed only when the description really starts with it. An empty prefix
        // leaves the text whole.
        if (!word.isEmpty() && description.startsWith(word))
            description = description.mid(word.size());
        const QString texts[kColumnCount] = {QString::number(r + 1), p.ip, p.mac, p.portText,
                                             p.id, description, QString(), QString()};
        for (int c = 0; c < kColumnCount; ++c)
            SetCell(r, c, texts[c]);
        QTableWidgetItem* sn = list_->item(r, kColSn);
        if (checkable) {
            sn->setFlags(sn->flags() | Qt::ItemIsUserCheckable);
            sn->setCheckState(Qt::Unchecked);
        } else {
            sn->setFlags(sn->flags() & ~Qt::ItemIsUserCheckable);
            // Clearing the check-state data removes the check box itself, not just the tick.
            sn->setData(Qt::CheckStateRole, QVariant());
        }
    }
}

void CBatchSendFile::OnAll()
{
    for (int r = 0; r < RowCount(); ++r)
        SetTicked(r, true);
}

void CBatchSendFile::OnInvert()
{
    for (int r = 0; r < RowCount(); ++r)
        SetTicked(r, !IsTicked(r));
}

void CBatchSendFile::SetFolders(const QString& firstAct, const QString& secondAct, const QString& layouts)
{
    folders_[0]->setText(firstAct);
    folders_[1]->setText(secondAct);
    folders_[2]->setText(layouts);
}

void CBatchSendFile::SetWatchdogClock(int tickMs, int ticksPerTry)
{
    // The floor of 1 keeps a zero period from firing the timer continuously. It also keeps zero
    // ticks per try from giving up on every tick.
    watchdogTickMs_ = std::max(1, tickMs);
    ticksPerTry_ = std::max(1, ticksPerTry);
}

QString CBatchSendFile::StatusLine() const
{
    return status_->text();
}

void CBatchSendFile::SetStatusLine(const QString& text)
{
    status_->setText(text);
}

void CBatchSendFile::Progress(uint64_t lower, uint64_t upper, uint64_t pos, bool visible)
{
    progress_->SetRange(lower, upper);
    progress_->SetPos(pos);
    progress_->setVisible(visible);
}

// ------------------------------------------------------------ scan

void CBatchSendFile::OnUpdateCards()
{
    cards_ = scan::ListCards();
    cardCombo_->clear();
    for (const scan::CardEntry& c : cards_)
        cardCombo_->addItem(c.label);
    // The first card is selected whenever any were found. An empty list leaves no selection, so
    // OnScan returns without opening anything.
    if (!cards_.empty())
        cardCombo_->setCurrentIndex(0);
}

bool CBatchSendFile::IsScanning() const
{
    return scanning_;
}

uint16_t CBatchSendFile::EndpointPort() const
{
    return endpoint_->LocalPort();
}

void CBatchSendFile::EndBatchQuietly()
{
    // Raising generation_ makes every pending singleShot step, broadcast and digest completion of
    // the old batch return without acting.
    ++generation_;
    // The step that was scheduled will be dropped by the generation check, so the flag must not
    // keep blocking replies and the watchdog.
    stepScheduled_ = false;
    video_.Reset();
    materialMd5_.Cancel();
    materialFile_.Reset();
    videos_.clear();
    layouts_.clear();
    layoutNames_.clear();
    material_.clear();
    materialNames_.clear();
    watchdog_->stop();
    sequence_ = 0;
    link_->Close();
    assembler_->reset();
    progress_->setVisible(false);
    idle_ = true;
}

void CBatchSendFile::OnScan()
{
    // Scan first ends any running batch. Pressed during a scan it only stops the scan, which sorts
    // the rows and makes them tickable.
    EndBatchQuietly();
    if (scanning_) {
        StopScanning();
        return;
    }
    const int index = cardCombo_->currentIndex();
    if (index < 0 || std::size_t(index) >= cards_.size())
        return;
    openCard_ = cards_[std::size_t(index)];
    // The endpoint is bound to the chosen card's own address at the fixed local port. A failed
    // open leaves the page as it was.
    if (!endpoint_->Open(openCard_.address, scan::kLocalPort))
        return;  // the endpoint has said why
    scanning_ = true;
    rows_.clear();
    records_.clear();
    RebuildRows(false);
    Broadcast();
    scanTimer_->start(kScanPeriodMs);
    scan_->setText(T(texts::kStop));
    EnableControls(false);
    scan_->setEnabled(true);
}

void CBatchSendFile::StopScanning()
{
    scanTimer_->stop();
    endpoint_->Close();
    scanning_ = false;
    scan_->setText(T(texts::kScan));
    scan::SortRowsByIpText(rows_);
    scan::SortRecordsByIpText(records_);
    RebuildRows(true);
    EnableControls(true);
}

void CBatchSendFile::Broadcast()
{
    if (!endpoint_->IsOpen())
        return;
    const QByteArray request = discoveryRequest();
    const uint32_t to = openCard_.broadcast;
    // Reverses the byte order of the stored broadcast address into the form SendTo takes;
    // 0x0A0B0C0D becomes 0x0D0C0B0A, for example.
    const uint32_t network = ((to & 0xFF) << 24) | ((to & 0xFF00) << 8) | ((to >> 8) & 0xFF00) | (to >> 24);
    endpoint_->SendTo(network, scan::kPlayerPort, reinterpret_cast<const uint8_t*>(request.constData()),
                      std::size_t(request.size()));
    const uint64_t generation = generation_;
    QPointer<CBatchSendFile> self(this);
    // The second port gets the same request kPortGapMs later. The callback gives up if the page is
    // gone, the scan stopped, a batch changed the generation, or the endpoint closed.
    QTimer::singleShot(scan::kPortGapMs, this, [self, network, request, generation] {
        if (!self || !self->scanning_ || self->generation_ != generation || !self->endpoint_->IsOpen())
            return;
        self->endpoint_->SendTo(network, scan::kPlayerAltPort, reinterpret_cast<const uint8_t*>(request.constData()),
                                std::size_t(request.size()));
    });
}

void CBatchSendFile::OnScanTick()
{
    if (!scanning_)
        return;
    // The list shows the players that answered the latest broadcast.
    rows_.clear();
    records_.clear();
    RebuildRows(false);
    Broadcast();
}

void CBatchSendFile::OnUdpEvent(const UdpLinkEvent& event)
{
    // Datagrams that arrive after the scan stops, and events other than datagrams, are ignored.
    if (!scanning_ || event.type != kUdpDatagram || !event.data)
        return;
    const auto announcement = PlayerAnnouncement::parse(event.data, event.length);
    if (!announcement)
        return;
    const scan::MergeResult merged = scan::MergeAnnouncement(rows_, records_, *announcement, language_);
    // A negative row means the announcement changed nothing in the list, so the table is not
    // rebuilt.
    if (merged.row < 0)
        return;
    RebuildRows(false);
}

// ------------------------------------------------------------ send

void CBatchSendFile::OnSend()
{
    // A send is refused during a batch or a scan, since both use the list and the link.
    if (!idle_ || scanning_)
        return;
    passedOver_.clear();
    std::vector<Target> targets;
    // The ticks are read once here, so the status columns below are filled from the same rows the
    // targets came from.
    std::vector<bool> ticked(std::size_t(RowCount()), false);
    for (int r = 0; r < RowCount(); ++r) {
        if (!IsTicked(r))
            continue;
        ticked[std::size_t(r)] = true;
        Target t;
        t.ip = Cell(r, kColIp);
        // A port text that does not parse gives toUInt's 0.
        t.port = uint16_t(Cell(r, kColPort).toUInt());
        targets.push_back(t);
    }
    if (targets.empty()) {
        platform::messageBox(T(texts::kNoChoiceIp));
        return;
    }
    // Material is only read here: a missing folder means no material, and
    // nothing is made beside the program, which may be read-only.
    const QString material =
        materialFolder_.isEmpty() ? platform::homePath(QStringLiteral("Material")) : materialFolder_;
    Collection c = Collect(folders_[0]->text(), folders_[1]->text(), folders_[2]->text(), material, language_);
    if (!c.ok()) {
        platform::messageBox(c.error);
        return;
    }
    std::vector<QByteArray> layoutNames, materialNames;
    for (const QString& l : c.layouts) {
        QByteArray bytes;
        // Names are converted once per batch into the player's double-byte text and reused for
        // every player.
        text::NameToDoubleByteText(fileNameOf(l), bytes);
        layoutNames.push_back(bytes);
    }
    for (const MaterialEntry& m : c.material) {
        QByteArray bytes;
        text::NameToDoubleByteText(fileNameOf(m.path), bytes);
        materialNames.push_back(bytes);
    }

    // A new generation voids any callback left over from an earlier batch before the new targets
    // take the shared state.
    ++generation_;
    stepScheduled_ = false;
    targets_ = std::move(targets);
    videos_ = std::move(c.videos);
    layouts_ = c.layouts;
    layoutNames_ = std::move(layoutNames);
    material_ = std::move(c.material);
    materialNames_ = std::move(materialNames);
    neededMB_ = c.neededMB();
    current_ = 0;
    for (Target& t : targets_) {
        // A list with nothing in it is reported as no choice from the start and is never sent.
        t.videoStatus = videos_.empty() ? kNoChoice : kInProgress;
        t.layoutStatus = layouts_.isEmpty() ? kNoChoice : kInProgress;
    }
    for (int r = 0; r < RowCount(); ++r) {
        const bool on = ticked[std::size_t(r)];
        // Unticked rows read no choice in both columns, whatever an earlier batch wrote there.
        SetCell(r, kColVideo, on ? StatusText(videos_.empty() ? kNoChoice : kInProgress, 0, videos_.size(), language_)
                                 : T(texts::kStNoChoice));
        SetCell(r, kColLayout,
                on ? StatusText(layouts_.isEmpty() ? kNoChoice : kInProgress, 0, uint64_t(layouts_.size()), language_)
                   : T(texts::kStNoChoice));
    }
    idle_ = false;
    link_->SetLinkIndex(uint16_t(pageIndex_));
    watchdog_->start(watchdogTickMs_);
    EnableControls(false);
    scan_->setEnabled(false);
    stop_->setEnabled(true);
    // The batch starts with the first target. Every later one is started from PlayerFinished.
    StartPlayer();
}

void CBatchSendFile::OnStop()
{
    EndBatchQuietly();
    EnableControls(true);
    SetStatusLine(QString());
}

bool CBatchSendFile::OnCancel()
{
    if (platform::messageBox(T(texts::kQuit), QString(), platform::MsgButtons::YesNo, platform::MsgIcon::Question,
                             this) != platform::MsgResult::Yes)
        return false;
    Shutdown();
    return true;
}

void CBatchSendFile::Shutdown()
{
    scanTimer_->stop();
    scanning_ = false;
    EndBatchQuietly();
    endpoint_->Close();
}

// ------------------------------------------------------------ one player

bool CBatchSendFile::Request(const QByteArray& packet, uint8_t command)
{
    return Request(packet, QByteArray(), nullptr, command);
}

bool CBatchSendFile::RequestChunk(const proto::PlayerPacketHeader& header, upload::Upload::Chunk&& chunk,
                                  uint8_t command)
{
    const std::unique_ptr<SendRequest> request = upload::ChunkRequest(header, std::move(chunk));
    return request && Request(request->data, request->body, request->bodyOwner, command, request->bodySource);
}

bool CBatchSendFile::Request(const QByteArray& head, const QByteArray& body, std::shared_ptr<const void> owner,
                             uint8_t command, const QString& source)
{
    // After a stop, or once every target is done, any late request is dropped and reported as not
    // sent.
    if (idle_ || current_ >= targets_.size())
        return false;
    Target& t = targets_[current_];
    // The watchdog counts silence from the latest request, so every send restarts its count.
    t.seconds = 0;
    t.lastCommand = command;
    // The link is opened on demand by the first request after DropLink, so a file after a cut link
    // gets a new one.
    if (!link_->IsConnected() && !link_->Connect(t.ip, t.port)) {
        // A player that cannot be reached is marked and left at once: the
        // batch goes on with the next one instead of trying it for ever.
        t.videoStatus = kNetFailure;
        t.layoutStatus = kNetFailure;
        RefreshColumns();
        ++t.tries;
        sequence_ = 0;
        EndPlayer();
        return false;
    }
    // A packet with no body and no owner goes out as one buffer; otherwise the body is sent after
    // the head with its owner kept alive.
    if (!(body.isEmpty() && !owner ? link_->Send(head) : link_->Send(head, body, std::move(owner), source))) {
        EndPlayer();
        return false;
    }
    return true;
}

void CBatchSendFile::StartPlayer()
{
    // Per-player state is reset, but t.restarts is not, so the restart limit in PlayerFinished
    // counts across restarts of the same player.
    Target& t = targets_[current_];
    t.seconds = 0;
    t.tries = 0;
    t.videoMissed = false;  // a player started again is tried with everything again
    t.layoutMissed = false;
    *catalogs_ = {};
    videoCursor_ = 0;
    videoInFlight_ = 0;
    layoutCursor_ = 0;
    layoutInFlight_ = 0;
    materialInFlight_ = 0;
    sequence_ = 0;
    assembler_->reset();
    // Every player's chain begins with the act-0 catalogue. Its reply asks for act 1, and that
    // reply asks for the status.
    Request(CatalogQuery(sequence_, 0), proto::CMD_VIDEO_LIST);
}

void CBatchSendFile::DropLink()
{
    sequence_ = 0;
    link_->Close();
    assembler_->reset();
    // Dropping the link also abandons any video or material upload and a digest under way, since
    // their replies can no longer come.
    video_.Reset();
    materialMd5_.Cancel();
    materialFile_.Reset();
}

// The link reports nothing once its owner has closed it, and it cannot be
// connected again from inside one of its own events: the next step is taken
// once the current event has been handled. Replies and the watchdog wait
// for it; a stop or a new batch meanwhile drops it.
void CBatchSendFile::AfterThisEvent(std::function<void()> step)
{
    stepScheduled_ = true;
    const uint64_t generation = generation_;
    QPointer<CBatchSendFile> self(this);
    QTimer::singleShot(0, this, [self, generation, step = std::move(step)] {
        if (!self || self->generation_ != generation)
            return;
        self->stepScheduled_ = false;
        step();
    });
}

// The page's own close ends the player as the link's end would.
void CBatchSendFile::EndPlayer()
{
    DropLink();
    // During a stop, or when a step is already pending, the link is only dropped. Scheduling twice
    // would finish the same player twice.
    if (idle_ || stepScheduled_)
        return;
    AfterThisEvent([this] { PlayerFinished(); });
}

// The file the link was writing from was cut under it: the link had to go,
// but the file failed, not the player. It is passed over as any file found
// unreadable is, and the player goes on with its next file on a new link
// (made on demand by that file's first request) instead of being started
// again from its catalogues, which would announce the cut file afresh.
void CBatchSendFile::CutOnTheLink(const QString& source)
{
    const uint8_t command = targets_[current_].lastCommand;
    // Which file was in flight is worked out before DropLink resets the uploads. source must match
    // that file's path for its own failure path to be used.
    const bool video = command == proto::CMD_VIDEO_UPLOAD && videoInFlight_ < videos_.size() &&
                       videos_[videoInFlight_].path == source;
    const bool material = command == proto::CMD_MATERIAL && materialInFlight_ < material_.size() &&
                          material_[materialInFlight_].path == source;
    DropLink();
    // Cut while the link wrote it: it changed while it was being sent.
    const QString message = upload::ChangedFileMessage(source, int(language_));
    if (stepScheduled_) {
        // Only said: the scheduled step will end the player anyway.
        PassOver(message);  // the player is ending already
        return;
    }
    AfterThisEvent([this, video, material, message] {
        if (video) {
            VideoUnreadable(message);
        } else if (material) {
            MaterialUnreadable(message);
        } else {
            // Not the file in flight: said all the same, and the player ends.
            PassOver(message);
            EndPlayer();
        }
    });
}

void CBatchSendFile::PlayerFinished()
{
    if (idle_)
        return;
    assembler_->reset();
    Target& t = targets_[current_];
    // A player that closed the link in the middle of its videos is started
    // again (a few times); one that failed, was too full or timed out is not.
    if (t.videoStatus == kInProgress && videoCursor_ < videos_.size() && t.restarts < 3) {
        ++t.restarts;
        StartPlayer();
        return;
    }
    // Moving on to the next target happens here only, so targets are served strictly one after
    // another.
    ++current_;
    if (current_ < targets_.size()) {
        StartPlayer();
        return;
    }
    watchdog_->stop();
    progress_->setVisible(false);
    idle_ = true;
    EnableControls(true);
    // A file passed over stays said when the batch is done.
    SetStatusLine(passedOver_.isEmpty() ? T(texts::kBatchOk)
                                        : T(texts::kBatchOk) + QLatin1Char(' ') + passedOver_.join(QLatin1Char(' ')));
}

void CBatchSendFile::OnTcpEvent(const LinkEvent& event)
{
    if (idle_)
        return;
    switch (event.type) {
    case kLinkData:
        // The assembler collects bytes until a reply is whole and then calls OnReply with it.
        // Partial data just waits for more.
        if (event.data && event.length)
            assembler_->feed(event.peerAddress, event.port, event.linkIndex, event.data, event.length,
                             [this](const ReplyAssembler& reply) { OnReply(reply); });
        break;
    case kLinkPeerClosed:
    case kLinkReceiverEnded:
    case kLinkReceiveError:
    case kLinkReceiveException:
    case kLinkShortSend:
        // A file cut while it was written: the file is named, not the player.
        if (const QString source = UnreadableSource(event); !source.isEmpty() && current_ < targets_.size()) {
            CutOnTheLink(source);
            break;
        }
        EndPlayer();
        break;
    default:
        break;
    }
}

void CBatchSendFile::OnReply(const ReplyAssembler& reply)
{
    // While a step is pending the link is already dropped, so a reply still being handled is
    // ignored instead of moving the chain twice.
    if (idle_ || current_ >= targets_.size() || stepScheduled_)
        return;
    Target& t = targets_[current_];
    const uint8_t code = proto::decodeReplyCode(reply.header.command);
    const uint32_t length = reply.received;
    auto accept = [&] {
        // The next request carries the reply's sequence plus one, wrapping from 65535 to 0 through
        // the uint16_t cast.
        sequence_ = uint16_t(reply.header.sequence + 1);
        t.seconds = 0;
        t.tries = 0;
    };
    switch (code) {
    case proto::CMD_STATUS: {
        // A status reply of any other length is ignored, and the watchdog will send the query
        // again.
        if (length != 108)
            return;
        accept();
        t.secondAct = HasSecondAct(QByteArray(reinterpret_cast<const char*>(reply.payload()), 108));
        // Free space comes from the act-1 catalogue, and equality already counts as too small. For
        // example, 500 MB needed against 500 MB free marks the player as a small disk.
        if (neededMB_ >= (*catalogs_)[1].freeMB) {
            t.videoStatus = kSmallDisk;
            t.layoutStatus = kSmallDisk;
            RefreshColumns();
            t.tries = kMaxTries;
            EndPlayer();
            return;
        }
        if (!videos_.empty()) {
            videoCursor_ = 0;
            NextVideo();
        } else {
            StartLayouts();
        }
        return;
    }
    case proto::CMD_VIDEO_LIST: {
        if (length != PlayerCatalog::kSize)
            return;
        accept();
        // An arg of 1 fills the second catalogue and leads to the status query. Any other arg
        // fills the first and asks for act 1.
        const uint16_t act = reply.header.arg;
        (*catalogs_)[act == 1 ? 1 : 0].unpack(reply.payload(), length);
        if (act == 1)
            Request(StatusQuery(sequence_), proto::CMD_STATUS);
        else
            Request(CatalogQuery(sequence_, 1), proto::CMD_VIDEO_LIST);
        return;
    }
    case proto::CMD_VIDEO_UPLOAD: {
        accept();
        // The stage is read before Acknowledged changes it, so the bar appears only on the first
        // chunk of each video.
        const bool first = video_.stage() == upload::Upload::Stage::kAnnounced;
        upload::Upload::Chunk chunk;
        switch (video_.Acknowledged(chunk)) {
        case upload::Upload::Step::kChunk:
            if (first)
                Progress(0, 100, 0, true);
            SendVideoChunk(std::move(chunk));
            return;
        case upload::Upload::Step::kOpenFailed:
        case upload::Upload::Step::kReadFailed:
            VideoUnreadable(video_.FailureMessage(int(language_)));
            return;
        case upload::Upload::Step::kEnd:
        case upload::Upload::Step::kNone:
            NextVideo();
            return;
        }
        return;
    }
    case proto::CMD_LAYOUT:
        // Only a layout reply with sub-code 4 moves the chain on. Any other reply leaves the step
        // to the watchdog.
        if (reply.header.subCode != 4)
            return;
        accept();
        // SendLayout has already moved the cursor past the layout just acknowledged, so this sends
        // the next one or ends the layouts.
        if (layoutCursor_ < std::size_t(layouts_.size()))
            SendLayout(layoutCursor_);
        else
            AfterLayouts();
        return;
    case proto::CMD_MATERIAL: {
        accept();
        const bool first = materialFile_.stage() == upload::Upload::Stage::kAnnounced;
        // A non-zero arg on the first reply to an announce skips the whole file.
        if (first && reply.header.arg != 0) {
            materialFile_.Reset();  // the player has it already
            NextMaterial();
            return;
        }
        upload::Upload::Chunk chunk;
        switch (materialFile_.Acknowledged(chunk)) {
        case upload::Upload::Step::kChunk:
            if (first)
                Progress(0, 100, 0, true);
            SendMaterialChunk(std::move(chunk));
            return;
        case upload::Upload::Step::kOpenFailed:
        case upload::Upload::Step::kReadFailed:
            MaterialUnreadable(materialFile_.FailureMessage(int(language_)));
            return;
        case upload::Upload::Step::kEnd:
        case upload::Upload::Step::kNone:
            NextMaterial();
            return;
        }
        return;
    }
    case proto::CMD_VIDEO_LIST_CHANGED:
        // A notice the player pushes by itself after a change, not a reply
        // to a step: the step in flight goes on.
        return;
    default:
        // Not supported, or a reply this page does not expect.
        sequence_ = 0;
        // The player is ended with its status columns as they stand.
        EndPlayer();
        return;
    }
}

void CBatchSendFile::NextVideo()
{
    Target& t = targets_[current_];
    while (videoCursor_ < videos_.size()) {
        const VideoEntry& v = videos_[videoCursor_];
        // A video is skipped when it belongs to the second act and the player has none. It is also
        // skipped when the catalogue of its act already lists the same category, name and size.
        const bool skip = (v.act == 1 && !t.secondAct) ||
                          upload::IsOnPlayer((*catalogs_)[v.act == 1 ? 1 : 0], v.categoryBytes, v.nameBytes, v.size);
        if (!skip)
            break;
        ++videoCursor_;
    }
    if (videoCursor_ >= videos_.size()) {
        // Any file passed over turns this player's result into not delivered instead of done.
        t.videoStatus = t.videoMissed ? kNotDelivered : kDone;
        RefreshColumns();
        if (!layouts_.isEmpty())
            StartLayouts();
        else
            EndPlayer();
        return;
    }
    SendVideo(videoCursor_, false);
}

void CBatchSendFile::SendVideo(std::size_t index, bool again)
{
    Target& t = targets_[current_];
    // The upload is armed with the file before its announce goes out, so the first acknowledgement
    // finds it in the announced stage.
    video_.Announced(videos_[index].path);
    videoInFlight_ = index;
    videoCursor_ = index;
    t.videoOrdinal = uint32_t(index + 1);
    SetStatusLine(T(again ? texts::kResendingVideo : texts::kSendingVideo) + fileNameOf(videos_[index].path));
    RefreshColumns();
    Request(VideoBegin(sequence_, videos_[index]), proto::CMD_VIDEO_UPLOAD);
}

void CBatchSendFile::SendVideoChunk(upload::Upload::Chunk&& chunk)
{
    // The cursor moves past a video only once its last chunk is sent. A player restarted mid-video
    // starts with that video again.
    if (chunk.last)
        videoCursor_ = videoInFlight_ + 1;
    progress_->SetPos(uint64_t(chunk.percent));
    const proto::PlayerPacketHeader h =
        VideoChunkHeader(sequence_, chunk.ordinal, chunk.last, videos_[videoInFlight_].act);
    RequestChunk(h, std::move(chunk), proto::CMD_VIDEO_UPLOAD);
}

void CBatchSendFile::PassOver(const QString& message)
{
    if (!passedOver_.contains(message))
        passedOver_ << message;
    SetStatusLine(message);
}

void CBatchSendFile::VideoUnreadable(const QString& message)
{
    targets_[current_].videoMissed = true;
    PassOver(message);
    videoCursor_ = videoInFlight_ + 1;
    NextVideo();
}

void CBatchSendFile::StartLayouts()
{
    layoutCursor_ = 0;
    Progress(0, uint64_t(layouts_.size()), 0, true);
    SendLayout(0);
}

void CBatchSendFile::SendLayout(std::size_t index)
{
    // An index past the end sends nothing, which guards the call from LayoutUnreadable.
    if (index >= std::size_t(layouts_.size()))
        return;
    Target& t = targets_[current_];
    layoutInFlight_ = index;
    layoutCursor_ = index + 1;
    t.layoutsSent = uint32_t(layoutCursor_);
    progress_->SetPos(uint64_t(layoutCursor_));
    SetStatusLine(T(texts::kSendingLayout) + fileNameOf(layouts_[qsizetype(index)]));
    RefreshColumns();
    QFile file(layouts_[qsizetype(index)]);
    t.lastCommand = proto::CMD_LAYOUT;
    t.seconds = 0;
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.read(qint64(upload::kChunk));
    // A failure to open or to read both end here, and the layout is passed over instead of sent.
    if (file.error() != QFileDevice::NoError) {
        LayoutUnreadable(index);
        return;
    }
    // The second field is the number of layouts still to send, this one included, capped at
    // 0xFFFF. With 5 layouts, the one at index 2 sends 3.
    Request(LayoutPacket(sequence_, uint16_t(std::min<std::size_t>(0xFFFF, std::size_t(layouts_.size()) - index)),
                         layoutNames_[index], data),
            proto::CMD_LAYOUT);
}

// A layout that cannot be read would never be answered: rather than wait
// for the watchdog to give the player up, it is said and the next one goes.
void CBatchSendFile::LayoutUnreadable(std::size_t index)
{
    targets_[current_].layoutMissed = true;
    PassOver(upload::ReadFailureMessage(layouts_[qsizetype(index)], int(language_)));
    if (index + 1 < std::size_t(layouts_.size()))
        SendLayout(index + 1);
    else
        AfterLayouts();
}

void CBatchSendFile::AfterLayouts()
{
    progress_->setVisible(false);
    // Material goes after the layouts, and the layout status is settled only once the material is
    // done too.
    if (!material_.empty()) {
        AnnounceMaterial(0);
        return;
    }
    Target& t = targets_[current_];
    t.layoutStatus = t.layoutMissed ? kNotDelivered : kDone;
    RefreshColumns();
    EndPlayer();
}

void CBatchSendFile::AnnounceMaterial(std::size_t index)
{
    Target& t = targets_[current_];
    // The previous file's upload is cleared so the first reply to this announce sees a fresh
    // stage.
    materialFile_.Reset();
    materialInFlight_ = index;
    const MaterialEntry& m = material_[index];
    const QString line = T(texts::kSendingMaterial) + fileNameOf(m.path);
    SetStatusLine(line);
    t.lastCommand = proto::CMD_MATERIAL;
    t.seconds = 0;
    // A large file takes seconds to digest: the page keeps answering
    // meanwhile, the announce (which carries the digest) waits for it, and
    // the watchdog does not take that time for a silent player.
    const uint64_t generation = generation_;
    // The target and index are captured so a digest that finishes after the page moved to another
    // player or file is ignored.
    const std::size_t target = current_;
    materialMd5_.Start(
        m.path,
        [this, line](int percent) {
            Progress(0, 100, uint64_t(percent), true);
            SetStatusLine(line + QStringLiteral(" MD5 %1%").arg(percent));
        },
        [this, line, generation, target, index](const std::string& md5, const filestamp::FileStamp& stamp) {
            if (idle_ || generation != generation_ || target != current_ || index != materialInFlight_ ||
                index >= material_.size())
                return;
            SetStatusLine(line);
            if (md5.empty()) {
                // Nothing to announce: said, and the player's next file goes
                // at once instead of the step running into "Time Out".
                MaterialUnreadable(upload::ReadFailureMessage(material_[index].path, int(language_)));
                return;
            }
            // The file's stamp is taken along with the digest, so the upload is tied to the file
            // that was digested.
            materialFile_.Announced(material_[index].path, stamp);
            Request(MaterialAnnounce(sequence_, material_[index].kind, materialNames_[index],
                                     QByteArray::fromStdString(md5)),
                    proto::CMD_MATERIAL);
        });
}

bool CBatchSendFile::IsHashing() const
{
    return materialMd5_.Running();
}

void CBatchSendFile::SendMaterialChunk(upload::Upload::Chunk&& chunk)
{
    progress_->SetPos(uint64_t(chunk.percent));
    const proto::PlayerPacketHeader h = MaterialChunkHeader(sequence_, chunk.last);
    RequestChunk(h, std::move(chunk), proto::CMD_MATERIAL);
}

void CBatchSendFile::MaterialUnreadable(const QString& message)
{
    // Material shares the layout column, so an unreadable material file marks the layouts as not
    // delivered.
    targets_[current_].layoutMissed = true;
    PassOver(message);
    NextMaterial();
}

void CBatchSendFile::NextMaterial()
{
    // The next file follows the one in flight, whether that one was sent, already on the player,
    // or passed over.
    const std::size_t next = materialInFlight_ + 1;
    if (next < material_.size()) {
        AnnounceMaterial(next);
        return;
    }
    progress_->setVisible(false);
    Target& t = targets_[current_];
    t.layoutStatus = t.layoutMissed ? kNotDelivered : kDone;
    RefreshColumns();
    EndPlayer();
}

void CBatchSendFile::OnWatchdogTick()
{
    // Nothing is counted during a stop, before the first player, or while a step is pending.
    if (idle_ || stepScheduled_ || current_ >= targets_.size())
        return;
    Target& t = targets_[current_];
    // A digest under way is our own work, not a silent player.
    if (materialMd5_.Running()) {
        t.seconds = 0;
        return;
    }
    // With a 1000 ms tick and 5 ticks per try, 5 silent seconds pass before the step is sent
    // again. A reply resets both counts through accept.
    if (++t.seconds < ticksPerTry_)
        return;
    t.seconds = 0;
    ++t.tries;
    if (t.tries < kMaxTries) {
        // The step in flight again; a cursor already past its list's end
        // repeats the item whose reply is awaited, never one beyond it.
        switch (t.lastCommand) {
        case proto::CMD_STATUS:
            Request(StatusQuery(sequence_), proto::CMD_STATUS);
            return;
        case proto::CMD_VIDEO_LIST:
            // A repeated catalogue query always asks for act 0 again, so both catalogues are
            // fetched once more.
            Request(CatalogQuery(sequence_, 0), proto::CMD_VIDEO_LIST);
            return;
        case proto::CMD_VIDEO_UPLOAD:
            if (videoInFlight_ < videos_.size()) {
                SendVideo(videoInFlight_, true);
                return;
            }
            break;
        case proto::CMD_LAYOUT:
            if (layoutInFlight_ < std::size_t(layouts_.size())) {
                SendLayout(layoutInFlight_);
                return;
            }
            break;
        case proto::CMD_MATERIAL:
            if (materialInFlight_ < material_.size()) {
                AnnounceMaterial(materialInFlight_);
                return;
            }
            break;
        default:
            break;
        }
    }
    // Reached once tries reach kMaxTries, or when there is no item left to repeat. Both columns
    // then read time out and the player is ended.
    t.videoStatus = kTimeOut;
    t.layoutStatus = kTimeOut;
    RefreshColumns();
    sequence_ = 0;
    EndPlayer();
}

void CBatchSendFile::RefreshColumns()
{
    if (current_ >= targets_.size())
        return;
    const Target& t = targets_[current_];
    for (int r = 0; r < RowCount(); ++r) {
        // Rows are matched by IP text, so every row showing the current player's IP gets the same
        // status.
        if (Cell(r, kColIp) != t.ip)
            continue;
        // A column whose list is empty keeps the no choice text written when the batch started.
        if (!videos_.empty())
            SetCell(r, kColVideo, StatusText(t.videoStatus, t.videoOrdinal, videos_.size(), language_));
        if (!layouts_.isEmpty())
            SetCell(r, kColLayout, StatusText(t.layoutStatus, t.layoutsSent, uint64_t(layouts_.size()), language_));
    }
}
