#include "scan_dialog/scan_dialog.h"

#include "common/controls/dialog_keys.h"
#include "platform/adapters.h"
#include "platform/app_identity.h"
#include "platform/dialogs.h"
#include "platform/home.h"
#include "platform/messages.h"
#include "transport/udp_server.h"

#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace scan {

namespace {

enum Column { kColumnSn, kColumnIp, kColumnMac, kColumnPort, kColumnId, kColumnVer };

// A row offers a tick box only once it was given one (items are made
// without, see UpdateRowItem).
bool HasTickBox(const QTableWidgetItem* item)
{
    return item && (item->flags() & Qt::ItemIsUserCheckable);
}

}  // namespace

ScanDialog::ScanDialog(const ScanDialogOptions& options, const QString& titlePrefix, QWidget* parent)
    : QDialog(parent), platform::MessageWindow(static_cast<QWidget*>(this)), options_(options),
      language_(platform::appLanguage() == platform::kLanguageChinese ? platform::kLanguageChinese
                                                                       : platform::kLanguageEnglish),
      endpoint_(std::make_unique<CUDPServer>())
{
    sender_ = std::make_unique<DiscoverySender>(*endpoint_);
    if (options_.page)
        setWindowFlags(Qt::Widget);
    setObjectName(options_.dialogId);
    setWindowTitle(titlePrefix + Text("Scan For Devices", "查找设备"));

    auto* cardGroup = new QGroupBox(Text("Network Card", "选择与设备通讯网卡"), this);
    cardCombo_ = new QComboBox(cardGroup);
    cardCombo_->setObjectName(QString::number(options_.ids.combo));
    cardCombo_->setMinimumWidth(320);
    updateButton_ = controls::MakeButton(Text("Update", "刷新"), options_.ids.update, cardGroup);
    scanButton_ = controls::MakeButton(Text("Scan", "查找设备"), options_.ids.scan, cardGroup);
    auto* cardRow = new QHBoxLayout(cardGroup);
    cardRow->addWidget(cardCombo_, 1);
    cardRow->addWidget(updateButton_);
    cardRow->addWidget(scanButton_);

    auto* listGroup = new QGroupBox(Text("Devices List", "设备信息列表"), this);
    list_ = new QTableWidget(0, kListColumnCount, listGroup);
    list_->setObjectName(QString::number(options_.ids.list));
    list_->setToolTip(Text("Right-click to copy ID number to clipboard", "右键拷贝ID号到剪切板"));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    // Tab leaves the list for the buttons instead of walking its cells; a
    // row is one line, widened rather than wrapped.
    list_->setTabKeyNavigation(false);
    list_->setWordWrap(false);
    list_->setTextElideMode(Qt::ElideNone);
    list_->verticalHeader()->setVisible(false);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setHorizontalHeaderLabels(language_ == platform::kLanguageChinese
        ? QStringList{QStringLiteral("序号"), QStringLiteral("IP地址"), QStringLiteral("MAC地址"),
                      QStringLiteral("TCP端口号"), QStringLiteral("ID号"), QStringLiteral("版本信息")}
        : QStringList{QStringLiteral("SN"), QStringLiteral("IP"), QStringLiteral("MAC"), QStringLiteral("TCP Port"),
                      QStringLiteral("ID"), QStringLiteral("Ver")});
    list_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    for (int c = 0; c < kListColumnCount; ++c)
        list_->setColumnWidth(c, options_.columnWidths[std::size_t(c)]);
    auto* listBox = new QVBoxLayout(listGroup);
    listBox->addWidget(list_);

    auto* buttons = new QHBoxLayout;
    if (options_.ids.all != 0 && options_.ids.invert != 0) {
        allButton_ = controls::MakeButton(Text("All", "全选"), options_.ids.all, this);
        invertButton_ = controls::MakeButton(Text("Invert", "反选"), options_.ids.invert, this);
        allButton_->setVisible(options_.tickBoxes);
        invertButton_->setVisible(options_.tickBoxes);
        buttons->addWidget(allButton_);
        buttons->addWidget(invertButton_);
        QObject::connect(allButton_, &QPushButton::clicked, this, [this] { OnTickAll(); });
        QObject::connect(invertButton_, &QPushButton::clicked, this, [this] { OnTickInvert(); });
    }
    connectButton_ = controls::MakeButton(Text("Connect", "连接设备"), 1, this);
    cancelButton_ = controls::MakeButton(Text("Cancel", "关闭"), 2, this);
    // "Connect" shows once an automatic scan starts; a page is left by the
    // wizard's own buttons.
    connectButton_->setVisible(false);
    cancelButton_->setVisible(!options_.page);
    buttons->addStretch(1);
    buttons->addWidget(connectButton_);
    buttons->addWidget(cancelButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cardGroup);
    layout->addWidget(listGroup, 1);
    layout->addLayout(buttons);
    if (!options_.page)
        resize(880, 460);

    QObject::connect(updateButton_, &QPushButton::clicked, this, [this] { OnUpdateCards(); });
    QObject::connect(scanButton_, &QPushButton::clicked, this, [this] { OnScanButton(); });
    QObject::connect(connectButton_, &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(cancelButton_, &QPushButton::clicked, this, [this] { reject(); });
    QObject::connect(list_, &QTableWidget::cellClicked, this, [this](int, int) { OnListLeftClick(); });
    QObject::connect(list_, &QTableWidget::cellDoubleClicked, this, [this](int, int) { OnListDoubleClick(); });
    QObject::connect(list_, &QTableWidget::customContextMenuRequested, this,
                     [this](const QPoint&) { OnListRightClick(); });

    OnUpdateCards();
    FitColumns();
    endpoint_->setOwner(handle());
    onMessage(platform::WM_UDP_EVENT, [this](platform::WPARAM w, platform::LPARAM l) { return OnUdpEvent(w, l); });
}

ScanDialog::~ScanDialog()
{
    MessageWindow::killTimer(kScanTimerId);
    CloseEndpoint();
}

QString ScanDialog::Text(const char* english, const char* chinese) const
{
    return platform::pickText(language_, english, chinese);
}

QString ScanDialog::ScanButtonText() const
{
    return scanButton_->text();
}

void ScanDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FitColumns();
    if (!initialised_)
        OnInitDialog();
}

void ScanDialog::keyPressEvent(QKeyEvent* event)
{
    if (options_.keys == ScanKeys::Swallowed) {
        if (!controls::SwallowEnterEsc(event))
            QDialog::keyPressEvent(event);
        return;
    }
    if (controls::IsEnterKey(event->key())) {
        // Enter presses the button that has the focus, and on the list
        // connects to the selected row as a double click does; anywhere else
        // it does nothing, so a stray Enter never closes the dialog.
        QWidget* focus = focusWidget();
        if (auto* button = qobject_cast<QPushButton*>(focus);
            button && button->isVisible() && button->isEnabled() && isAncestorOf(button))
            button->click();
        else if (focus == list_)
            OnListDoubleClick();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // As "Cancel": the timer stops and the endpoint closes.
        event->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ScanDialog::OnInitDialog()
{
    if (initialised_)
        return;
    initialised_ = true;
    if (!options_.automatic)
        return;
    connectButton_->setVisible(true);
    // A scan started before the first show goes on.
    if (!scanning_)
        StartScanning();
}

void ScanDialog::OnUpdateCards()
{
    SetCards(ListCards());
}

void ScanDialog::SetCards(std::vector<CardEntry> cards)
{
    cards_ = std::move(cards);
    cardCombo_->clear();
    for (const auto& card : cards_)
        cardCombo_->addItem(card.label);
    if (!cards_.empty())
        cardCombo_->setCurrentIndex(0);
}

const CardEntry* ScanDialog::SelectedCard() const
{
    const int index = cardCombo_->currentIndex();
    if (index < 0 || index >= int(cards_.size()))
        return nullptr;
    return &cards_[std::size_t(index)];
}

bool ScanDialog::IsEndpointOpen() const
{
    return endpoint_ && endpoint_->IsOpen();
}

bool ScanDialog::OpenEndpoint(const CardEntry* card)
{
    if (!card) {
        CloseEndpoint();
        return false;
    }
    const CardEntry target = *card;  // `card` may be openCard_ itself
    CloseEndpoint();
    openCard_ = target;
    localAddress_ = target.address;
    // Answers come to port 6001 only: on any other port the scan would look
    // like it ran and find nothing, so a failure ends the scan here.
    if (endpoint_->Open(target.address, kLocalPort))
        return true;
    const QString notice = OpenFailureNotice(endpoint_->LastErrorKind(), endpoint_->LastError());
    if (!notice.isEmpty())
        platform::messageBox(notice, QString(), platform::MsgButtons::Ok, platform::MsgIcon::Warning, this);
    return false;
}

void ScanDialog::CloseEndpoint()
{
    // A reopen still on its way would open the port again behind whoever
    // closed it (Stop, Connect, Cancel).
    reopenPending_ = false;
    if (sender_)
        sender_->Clear();
    if (endpoint_)
        endpoint_->Close();
}

void ScanDialog::OnScanButton()
{
    if (scanning_)
        StopScanning();
    else
        StartScanning();
}

void ScanDialog::SetTickButtonsEnabled(bool on)
{
    if (allButton_)
        allButton_->setEnabled(on);
    if (invertButton_)
        invertButton_->setEnabled(on);
}

void ScanDialog::StartScanning()
{
    reopensInARow_ = 0;
    if (!OpenEndpoint(SelectedCard()))
        return;
    scanning_ = true;
    rows_.clear();
    records_.clear();
    RebuildList();
    rounds_ = 0;
    if (options_.tickBoxes)
        SetTickButtonsEnabled(false);
    Broadcast();
    setTimer(kScanTimerId, kScanTimerMs);
    scanButton_->setText(Text("Stop", "停止查找"));
    cardCombo_->setEnabled(false);
    updateButton_->setEnabled(false);
    connectButton_->setEnabled(false);
}

void ScanDialog::StopScanning()
{
    scanning_ = false;
    rounds_ = 0;
    MessageWindow::killTimer(kScanTimerId);
    if (StopClosesEndpoint(options_.rounds))
        CloseEndpoint();
    scanButton_->setText(Text("Scan", "查找设备"));
    cardCombo_->setEnabled(true);
    updateButton_->setEnabled(true);
    // Rows rebuilt while no scan runs carry their tick boxes.
    SortRowsByIpText(rows_);
    RebuildList();
    if (options_.tickBoxes)
        SetTickButtonsEnabled(true);
    connectButton_->setEnabled(!rows_.empty());
}

void ScanDialog::Broadcast()
{
    SendDiscovery(openCard_.broadcast, false);
}

void ScanDialog::SendDiscovery(uint32_t destinationHost, bool unicast)
{
    sender_->Send(destinationHost, unicast);
}

void ScanDialog::onTimer(unsigned id)
{
    if (id != kScanTimerId || !scanning_)
        return;
    ++rounds_;
    const RoundStep step = StepAtTick(options_.rounds, rounds_);
    if (step.stop) {
        StopScanning();
        return;
    }
    if (step.emptyList) {
        // Only the list starts afresh: what is known of a player heard in an
        // earlier round stays until the next start.
        rows_.clear();
        RebuildList();
    }
    if (step.broadcast)
        Broadcast();
    if (step.countdown > 0)
        scanButton_->setText(Text("Stop(%1)", "停止查找(%1)").arg(step.countdown));
}

platform::LRESULT ScanDialog::OnUdpEvent(platform::WPARAM, platform::LPARAM lParam)
{
    const auto* event = reinterpret_cast<const UdpLinkEvent*>(lParam);
    if (!event)
        return 0;
    if (event->type == kUdpDatagram) {
        // An answer still on its way when such a scan stopped is not shown.
        if (!scanning_ && StopClosesEndpoint(options_.rounds))
            return 0;
        // The socket hears every card; answers for another card are not ours.
        if (!AnswerIsForCard(event->localAddress, openCard_))
            return 0;
        OnDatagram(event->data, event->length);
    } else if (event->type == kUdpReceiveError) {
        OnReceiveError();
    }
    return 0;
}

void ScanDialog::OnReceiveError()
{
    // The socket is made anew once, later, outside the endpoint's own
    // delivery; errors that arrive meanwhile are the same trouble. An idle
    // endpoint is reopened too: left alone, its receiver ends after a few
    // errors, and late answers and a row's own request with it.
    if (reopenPending_ || !endpoint_->IsRunning())
        return;
    reopenPending_ = true;
    MessageWindow::killTimer(kScanTimerId);
    // The rounds count afresh, and the button says so at once.
    rounds_ = 0;
    if (scanning_)
        scanButton_->setText(Text("Stop", "停止查找"));
    QMetaObject::invokeMethod(this, [this] { Reopen(); }, Qt::QueuedConnection);
}

void ScanDialog::Reopen()
{
    if (!reopenPending_)
        return;
    reopenPending_ = false;
    // On the card the endpoint was open on: the combo may show another by
    // now (changed while idle, or by a click on a row).
    if (++reopensInARow_ > kMaxEndpointReopens || !OpenEndpoint(&openCard_)) {
        // The card keeps failing: stop instead of reopening for ever.
        CloseEndpoint();
        if (scanning_)
            StopScanning();
        return;
    }
    if (!scanning_)
        return;
    // The new socket asks at once, as a start does.
    Broadcast();
    setTimer(kScanTimerId, kScanTimerMs);
}

void ScanDialog::OnDatagram(const uint8_t* data, std::size_t length)
{
    const auto announcement = PlayerAnnouncement::parse(data, length);
    if (!announcement)
        return;
    reopensInARow_ = 0;
    const MergeResult merged = MergeAnnouncement(rows_, records_, *announcement, language_);
    if (merged.appended)
        list_->setRowCount(int(rows_.size()));
    UpdateRowItem(merged.row);
    FitColumns();
}

void ScanDialog::UpdateRowItem(int index)
{
    if (index < 0 || index >= int(rows_.size()))
        return;
    const std::array<QString, kListColumnCount> texts = ListRowTexts(rows_[std::size_t(index)], index);
    for (int c = 0; c < kListColumnCount; ++c) {
        QTableWidgetItem* item = list_->item(index, c);
        if (!item) {
            item = new QTableWidgetItem;
            // A table item is checkable by default: a check state set on it
            // would draw a box on a list that has none.
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            item->setTextAlignment(Qt::AlignCenter);
            list_->setItem(index, c, item);
        }
        item->setText(texts[std::size_t(c)]);
    }
    // Tick boxes are offered while no scan runs (a scan hides them).
    if (options_.tickBoxes && !scanning_) {
        QTableWidgetItem* first = list_->item(index, kColumnSn);
        first->setFlags(first->flags() | Qt::ItemIsUserCheckable);
        if (first->data(Qt::CheckStateRole).isNull())
            first->setCheckState(Qt::Unchecked);
    }
}

void ScanDialog::RebuildList()
{
    list_->clearContents();
    list_->setRowCount(int(rows_.size()));
    for (int i = 0; i < int(rows_.size()); ++i)
        UpdateRowItem(i);
    // Once for the whole list: fitting reads every row.
    FitColumns();
}

void ScanDialog::FitColumns()
{
    ++columnFits_;
    int total = 0;
    for (int c = 0; c < kListColumnCount; ++c) {
        // Header text and every row's text, with the cell's own margins; a
        // column grows past its opening width so that nothing is cut short.
        list_->resizeColumnToContents(c);
        const int width = std::max(options_.columnWidths[std::size_t(c)], list_->columnWidth(c));
        list_->setColumnWidth(c, width);
        total += width;
    }
    // The window (the dialog, or the wizard that holds the page) grows, never
    // shrinks, to show every column whole, as far as the screen allows;
    // beyond that the list scrolls sideways. Before it is shown its children
    // have no sizes yet: showing it fits it again.
    QWidget* top = window();
    if (!isVisible() || !top->isVisible())
        return;
    int wanted = top->width() + total - list_->viewport()->width();
    if (const QScreen* screen = top->screen())
        wanted = std::min(wanted, screen->availableGeometry().width());
    if (wanted > top->width())
        top->resize(wanted, top->height());
}

std::vector<bool> ScanDialog::Ticks() const
{
    std::vector<bool> ticks;
    for (int r = 0; r < list_->rowCount(); ++r) {
        const QTableWidgetItem* item = list_->item(r, kColumnSn);
        ticks.push_back(HasTickBox(item) && item->checkState() == Qt::Checked);
    }
    return ticks;
}

void ScanDialog::SetTick(int row, bool on)
{
    QTableWidgetItem* item = list_->item(row, kColumnSn);
    if (HasTickBox(item))
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void ScanDialog::OnTickAll()
{
    for (int r = 0; r < list_->rowCount(); ++r)
        SetTick(r, true);
}

void ScanDialog::OnTickInvert()
{
    const std::vector<bool> ticks = Ticks();
    for (int r = 0; r < int(ticks.size()); ++r)
        SetTick(r, !ticks[std::size_t(r)]);
}

TickChoice ScanDialog::CheckTicks() const
{
    return CheckTickedPlayers(rows_, Ticks(), language_, options_.maxTicked);
}

std::vector<int> ScanDialog::SelectedRows() const
{
    std::vector<int> rows;
    if (const auto* model = list_->selectionModel()) {
        for (const QModelIndex& index : model->selectedRows())
            if (index.row() >= 0 && index.row() < int(rows_.size()))
                rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ScanDialog::OnListLeftClick()
{
    const std::vector<int> selected = SelectedRows();
    for (int index : selected) {
        uint32_t address = 0;
        if (platform::parseDotted(rows_[std::size_t(index)].ip, address))
            SendDiscovery(address, true);
    }
    if (!options_.clickChoosesCard || selected.empty())
        return;
    QStringList addresses;
    for (const auto& card : cards_)
        addresses << card.address;
    const int card = MatchingCard(addresses, rows_[std::size_t(selected.back())].ip);
    if (card >= 0)
        cardCombo_->setCurrentIndex(card);
}

void ScanDialog::OnListDoubleClick()
{
    // Only a dialog that offers "Connect" connects; a plain list only lists.
    if (options_.keys != ScanKeys::EnterConnects || connectButton_->isHidden() || !connectButton_->isEnabled() ||
        SelectedRows().empty())
        return;
    accept();
}

void ScanDialog::OnListRightClick()
{
    const QString text = IdCopyText(rows_, SelectedRows());
    if (text.isEmpty())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    platform::messageBox(Text("ID number has been copied to the Clipboard", "ID号已经拷贝到剪切板"), QString(),
                         platform::MsgButtons::Ok, platform::MsgIcon::Warning, this);
}

void ScanDialog::accept()
{
    // What the operator chose is read before anything below rebuilds (and
    // re-sorts) the list.
    const std::vector<int> selected = SelectedRows();
    const std::optional<PlayerRow> row =
        selected.empty() ? std::nullopt : std::optional<PlayerRow>(rows_[std::size_t(selected.back())]);
    const TickChoice ticks = CheckTicks();
    if (const CardEntry* card = SelectedCard())
        localAddress_ = card->address;

    MessageWindow::killTimer(kScanTimerId);
    CloseEndpoint();
    if (scanning_)
        StopScanning();

    chosen_ = PlayerRow();
    if (row) {
        chosen_.ip = row->ip;
        chosen_.mac = MacWithoutColons(row->mac);
        chosen_.portText = row->portText;
        chosen_.id = row->id;
        chosen_.versionText = row->versionText;
    }
    if (options_.tickBoxes) {
        if (!ticks.refusal.isEmpty()) {
            platform::messageBox(ticks.refusal, QString(), platform::MsgButtons::Ok, platform::MsgIcon::Warning, this);
            return;
        }
        ticked_ = ticks.players;
    } else if (!row) {
        platform::messageBox(Text("Please choose a device first!", "先选择一台设备，再连接！"), QString(),
                             platform::MsgButtons::Ok, platform::MsgIcon::Warning, this);
        return;
    }
    SortRecordsByIpText(records_);

    if (options_.connectAsksSegment && !SameClassNetwork(localAddress_, chosen_.ip)) {
        const auto answer = platform::messageBox(
            Text("The local IP and device IP do not belong to the same network segment. Do you want to continue?",
                 "本机IP与设备IP不属于同一网段，是否继续？"),
            QString(), platform::MsgButtons::YesNo, platform::MsgIcon::Question, this);
        if (answer != platform::MsgResult::Yes)
            return;
    }
    QDialog::accept();
}

void ScanDialog::reject()
{
    MessageWindow::killTimer(kScanTimerId);
    CloseEndpoint();
    QDialog::reject();
}

}  // namespace scan
