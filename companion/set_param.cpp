/*
 * Runs the wizard's parameter page. After Activate, each query tick asks the current player for
 * its cascade role until all roles are known. It then asks the reference player for its catalogue
 * and, after that, for its control document. Once the document is read, the query timer stops and
 * a poll timer asks that player for serial input. state_ paces the work: 1 repeats the request on
 * each tick, and 2 holds the ticks until WM_LINK_CLOSED sets it back to 0. The two grids show
 * devices_ and record_, and edits are written straight back. OnNext checks everything and writes
 * record_ into the temp folder.
 */
#include "companion/set_param.h"

#include "common/controls/property_grid.h"
#include "companion/control_protocol.h"
#include "companion/hub_records.h"
#include "platform/app_identity.h"
#include "platform/dialogs.h"
#include "platform/home.h"
#include "platform/messages.h"
#include "transport/protocol.h"

#include <QDir>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// Data numbers of the device grid: a player's group is kPlayerBase + its
// index, an act's group its act index, and the act's rows these.
constexpr quintptr kPlayerBase = 1000;
// OnDeviceChanged finds a player by subtracting kPlayerBase from an item's grandparent. A row
// placed directly under a player has this root as its grandparent, which gives 2000 - 1000 = 1000.
// The size check there rejects that value as long as fewer than 1000 players are listed.
constexpr quintptr kRootGroup = 2000;
constexpr quintptr kCascadeRow = 10, kFolderRow = 11, kAliasRow = 12, kFilterRow = 13;
// Type grid: a type's group is its index, its rows these.
constexpr quintptr kTypeName = 100, kSendCmd = 101, kRecvCmd = 102;

}  // namespace

CSetParam::CSetParam(const QString& tempFolder, QWidget* parent)
    : QWidget(parent), platform::MessageWindow(static_cast<QWidget*>(this)), tempFolder_(tempFolder)
{
    language_ = platform::appLanguage() == platform::kLanguageChinese ? platform::kLanguageChinese
                                                                       : platform::kLanguageEnglish;
    setObjectName(QStringLiteral("134"));
    setWindowTitle(tollivar::kSetParamCaption.text(language_));
    deviceGrid_ = new PropertyGrid(this);
    deviceGrid_->setObjectName(QStringLiteral("2301"));
    typeGrid_ = new PropertyGrid(this);
    typeGrid_->setObjectName(QStringLiteral("2302"));
    for (PropertyGrid* grid : {deviceGrid_, typeGrid_}) {
        grid->setHeaderLabels(Text("Property", "属性"), Text("Value", "值"));
        grid->setNameColumnWidth(180);
        grid->setDescriptionVisible(true);
        grid->setModifiedMarking(true);
    }
    // The data-number argument is dropped because each handler reads the item's own number and its
    // parents' numbers.
    QObject::connect(deviceGrid_, &PropertyGrid::propertyChanged, this,
                     [this](PropertyItem* item, quintptr, const QVariant& o, const QVariant& n) {
                         OnDeviceChanged(item, o, n);
                     });
    QObject::connect(typeGrid_, &PropertyGrid::propertyChanged, this,
                     [this](PropertyItem* item, quintptr, const QVariant& o, const QVariant& n) {
                         OnTypeChanged(item, o, n);
                     });
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("2303"));
    progress_->setVisible(false);
    auto* grids = new QHBoxLayout;
    grids->addWidget(deviceGrid_, 1);
    grids->addWidget(typeGrid_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grids, 1);
    layout->addWidget(progress_);
    BuildDeviceGrid();
    BuildTypeGrid();

    // Each handler gets the reply's lParam. OnCascade, OnVideoList and OnUsartData take ownership
    // of their record and delete it; OnProtocol only reads its text.
    onMessage(platform::WM_CASCADE_REPLY, [this](WPARAM, LPARAM l) { return OnCascade(l); });
    onMessage(platform::WM_VIDEO_LIST_REPLY, [this](WPARAM, LPARAM l) { return OnVideoList(l); });
    onMessage(platform::WM_CONTROL_PROTOCOL_REPLY, [this](WPARAM, LPARAM l) { return OnProtocol(l); });
    onMessage(platform::WM_USART_DATA_REPLY, [this](WPARAM, LPARAM l) { return OnUsartData(l); });
    // After a cascade reply, only this message sets state_ back to 0, so QueryStep moves on to the
    // next player only once the links have closed.
    onMessage(platform::WM_LINK_CLOSED, [this](WPARAM, LPARAM) {
        state_ = 0;  // the next tick goes on with the next player
        return LRESULT(0);
    });
    onMessage(platform::WM_PARAM_FILE_REPLY, [](WPARAM, LPARAM) { return LRESULT(0); });
    // lParam names the player whose reply was dropped; a null pointer is ignored.
    onMessage(platform::WM_REPLY_TOO_SLOW, [this](WPARAM, LPARAM l) {
        if (const auto* player = reinterpret_cast<const QString*>(l))
            slowNotice_.Dropped(*player, language_, this);
        return LRESULT(0);
    });
    // Every reply the hub took whole, also one no handler here sees.
    onMessage(platform::WM_REPLY_IN_TIME, [this](WPARAM, LPARAM l) {
        if (const auto* player = reinterpret_cast<const QString*>(l))
            slowNotice_.Answered(*player);
        return LRESULT(0);
    });
}

CSetParam::~CSetParam()
{
    Leave();
}

QString CSetParam::Text(const char* english, const char* chinese) const
{
    return platform::pickText(language_, english, chinese);
}

// ReferenceIndex chooses the player. OnNext treats a negative result as having no reference, and
// Send ignores any index outside devices_.
int CSetParam::Reference() const
{
    return videoset::ReferenceIndex(devices_);
}

void CSetParam::Send(int device, uint8_t command, uint16_t param, uint16_t arg)
{
    if (device < 0 || device >= int(devices_.size()))
        return;
    const videoset::DeviceSetup& d = devices_[std::size_t(device)];
    proto::PlayerPacketHeader header;
    header.command = command;
    header.param = param;
    header.arg = arg;
    auto request = std::make_unique<SendRequest>();
    request->AddTarget(d.ip, d.portText.toUShort());
    // Ownership passes to the main window only when the packet could be set; otherwise the
    // unique_ptr deletes the request here.
    if (request->SetPacket(header))
        SendToMainWindow(request.release());
}

void CSetParam::CloseLinks()
{
    // Sends a request with no target and no packet. OnCascade calls this so the next player is
    // asked on a fresh connection, and OnProtocol calls it before polling starts.
    SendToMainWindow(new SendRequest);
}

// Rebuilds devices_ in the order of `ticked`. A player found by IP keeps its old acts, taking the
// last match if the IP is listed twice. It also takes the new port and has its mode cleared. All
// progress state restarts, so a second Activate begins again at the first player.
void CSetParam::Activate(const std::vector<tollivar::TickedPlayer>& ticked)
{
    std::vector<videoset::DeviceSetup> kept;
    for (const tollivar::TickedPlayer& player : ticked) {
        videoset::DeviceSetup setup;
        for (const videoset::DeviceSetup& old : devices_)
            if (old.ip == player.ip)
                setup = old;
        setup.ip = player.ip;
        setup.portText = player.portText;
        setup.mode = 0;  // learnt again
        kept.push_back(std::move(setup));
    }
    devices_ = std::move(kept);
    step_ = 0;
    state_ = 0;
    documentArrived_ = false;
    // The bar has one step per player: three players give a range of 0 to 3, and the bar reaches 3
    // at the third cascade reply.
    progress_->setRange(0, int(devices_.size()));
    progress_->setValue(0);
    BuildDeviceGrid();
    QueryStep();
    setTimer(kQueryTimer, queryMs_);
    progress_->setVisible(true);
}

void CSetParam::Leave()
{
    MessageWindow::killTimer(kQueryTimer);
    MessageWindow::killTimer(kPollTimer);
    progress_->setVisible(false);
}

// Activate calls this once and each query tick calls it after that. With state_ 2 a reply has come
// and the links are closing, so nothing is sent. With state_ 1 the same request is sent again,
// which retries a lost reply.
void CSetParam::QueryStep()
{
    if (devices_.empty() || state_ == 2)
        return;
    if (step_ < devices_.size()) {
        Send(int(step_), proto::CMD_CASCADE_QUERY);
        state_ = 1;
        return;
    }
    // All roles are known at this point, so the grid is rebuilt to show them. This branch repeats
    // on every tick until the document arrives and stops the query timer.
    BuildDeviceGrid();
    Send(Reference(), proto::CMD_VIDEO_LIST);
}

void CSetParam::onTimer(unsigned id)
{
    if (id == kQueryTimer) {
        QueryStep();
    } else if (id == kPollTimer) {
        if (!devices_.empty() && state_ != 2)
            Send(Reference(), proto::CMD_USART_DATA);
    } else {
        MessageWindow::onTimer(id);
    }
}

// Takes ownership of the record. It ignores modes above 2 and any reply that comes after the
// document. Otherwise it stores the role for the current player, moves the step on, and sets
// state_ 2 to hold the ticks until the links close.
LRESULT CSetParam::OnCascade(LPARAM lParam)
{
    std::unique_ptr<tollivar::CascadeListRecord> record(reinterpret_cast<tollivar::CascadeListRecord*>(lParam));
    if (!record || record->mode > 2 || documentArrived_)
        return 0;
    if (step_ < devices_.size())
        devices_[step_].mode = record->mode;
    ++step_;
    // The value is clamped so the bar never passes its maximum: with 3 players and step_ at 4, it
    // still shows 3.
    progress_->setValue(int(std::min<std::size_t>(step_, devices_.size())));
    state_ = 2;
    // The next player is asked on a fresh connection.
    CloseLinks();
    return 0;
}

// Keeps a copy of the catalogue and asks the same player for its parameter file with param 1. Each
// later query tick sends the catalogue request again and leads back here until the document is
// read.
LRESULT CSetParam::OnVideoList(LPARAM lParam)
{
    std::unique_ptr<PlayerCatalog> catalog(reinterpret_cast<PlayerCatalog*>(lParam));
    if (!catalog || documentArrived_)
        return 0;
    catalog_ = *catalog;
    Send(Reference(), proto::CMD_PARAM_FILE, 1, 0);
    state_ = 1;
    return 0;
}

// A document that fails to parse leaves every flag as it was, so the query ticks keep asking.
LRESULT CSetParam::OnProtocol(LPARAM lParam)
{
    const auto* text = reinterpret_cast<const QByteArray*>(lParam);
    if (!text || documentArrived_)
        return 0;
    if (!ReadProtocolJson(*text, record_))
        return 0;
    documentArrived_ = true;
    state_ = 2;
    BuildTypeGrid();
    MessageWindow::killTimer(kQueryTimer);
    progress_->setVisible(false);
    step_ = 0;
    CloseLinks();
    setTimer(kPollTimer, pollMs_);
    return 0;
}

// Takes ownership of the record, and an empty one changes nothing. The learnt command goes only
// into a selected Send Cmd row, for the type named by that row's parent group.
LRESULT CSetParam::OnUsartData(LPARAM lParam)
{
    std::unique_ptr<tollivar::UsartDataRecord> received(reinterpret_cast<tollivar::UsartDataRecord*>(lParam));
    if (!received || received->count == 0)
        return 0;
    PropertyItem* item = typeGrid_->selectedItem();
    if (!item || item->isGroup() || item->dataNumber() != kSendCmd || !item->parentItem())
        return 0;
    const quintptr type = item->parentItem()->dataNumber();
    if (type >= record_.videoTypes.size())
        return 0;
    const QString command = controlprotocol::LearnedCommand(*received);
    record_.videoTypes[type].sendCmd = command;
    item->setValue(command);
    // With the selection cleared, later poll replies change nothing until the operator selects a
    // Send Cmd row again.
    typeGrid_->clearSelection();
    return 0;
}

// ------------------------------------------------------------ grids

void CSetParam::BuildDeviceGrid()
{
    deviceGrid_->clear();
    PropertyItem* root = deviceGrid_->addGroup(nullptr, QStringLiteral("设备IP"), kRootGroup);
    const QStringList choices{QStringLiteral("False"), QStringLiteral("True")};
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const videoset::DeviceSetup& d = devices_[i];
        PropertyItem* player = deviceGrid_->addGroup(root, d.ip, kPlayerBase + i);
        // Mode 1 shows master, mode 2 shows slave, and any other value shows independent.
        const QString mode = d.mode == 1 ? QStringLiteral("主模式")
                             : d.mode == 2 ? QStringLiteral("从模式")
                                           : QStringLiteral("独立模式");
        deviceGrid_->addText(player, QStringLiteral("级联"), mode, kCascadeRow)->setReadOnly(true);
        for (int a = 0; a < videoset::kActs; ++a) {
            const videoset::ActSetup& act = d.acts[std::size_t(a)];
            PropertyItem* group = deviceGrid_->addGroup(player, QStringLiteral("第%1幕").arg(a + 1), quintptr(a));
            deviceGrid_->addFolder(group, QStringLiteral("类别目录"), act.folder, kFolderRow,
                                   QStringLiteral("保存类别的文件夹"));
            PropertyItem* alias = deviceGrid_->addText(group, QStringLiteral("别名"), act.alias, kAliasRow);
            PropertyItem* filter = deviceGrid_->addList(group, QStringLiteral("过滤别名"), choices,
                                                        act.aliasFilter ? 1 : 0, false, kFilterRow);
            // An independent player has no partner to match names with.
            alias->setReadOnly(d.mode == 0);
            filter->setReadOnly(d.mode == 0);
        }
    }
}

void CSetParam::BuildTypeGrid()
{
    typeGrid_->clear();
    for (std::size_t i = 0; i < record_.videoTypes.size(); ++i) {
        const SwitchCommand& type = record_.videoTypes[i];
        PropertyItem* group = typeGrid_->addGroup(
            nullptr, Text("Video Type%1", "视频类别%1").arg(i + 1), quintptr(i));
        typeGrid_->addText(group, Text("Type Name", "类别名称"), type.name, kTypeName);
        typeGrid_->addText(group, Text("Send Cmd", "切换命令"), type.sendCmd, kSendCmd);
        typeGrid_->addText(group, Text("Recv Cmd", "回复命令"), type.recvCmd, kRecvCmd);
    }
}

void CSetParam::OnDeviceChanged(PropertyItem* item, const QVariant&, const QVariant& newValue)
{
    // An act row sits under its act group, which sits under its player group. The checks below
    // drop any item placed differently.
    PropertyItem* actGroup = item->parentItem();
    PropertyItem* playerGroup = actGroup ? actGroup->parentItem() : nullptr;
    if (!playerGroup || playerGroup->dataNumber() < kPlayerBase)
        return;
    const std::size_t player = playerGroup->dataNumber() - kPlayerBase;
    const quintptr actIndex = actGroup->dataNumber();
    if (player >= devices_.size() || actIndex >= quintptr(videoset::kActs))
        return;
    videoset::ActSetup& act = devices_[player].acts[actIndex];
    switch (item->dataNumber()) {
    case kFolderRow:
        act.folder = newValue.toString();
        if (int(player) == Reference()) {
            // New category names fill the empty type slots; the rest is dropped.
            for (const QString& name : videoset::SortedSubFolders(act.folder)) {
                auto& types = record_.videoTypes;
                // Example: the types are named A, empty, empty and the subfolders are A, B, C, D.
                // A already exists, B and C fill the two empty slots, and D finds no slot and is
                // dropped.
                if (std::any_of(types.begin(), types.end(), [&](const SwitchCommand& t) { return t.name == name; }))
                    continue;
                for (SwitchCommand& t : types)
                    if (t.name.isEmpty()) {
                        t.name = name;
                        break;
                    }
            }
            BuildTypeGrid();
        }
        videoset::RebuildCategories(act);
        return;
    case kAliasRow:
        act.alias = newValue.toString();
        return;
    case kFilterRow:
        act.aliasFilter = newValue.toString() == QStringLiteral("True");
        return;
    default:
        return;
    }
}

void CSetParam::OnTypeChanged(PropertyItem* item, const QVariant& oldValue, const QVariant& newValue)
{
    PropertyItem* group = item->parentItem();
    if (!group || group->dataNumber() >= record_.videoTypes.size())
        return;
    SwitchCommand& type = record_.videoTypes[group->dataNumber()];
    if (item->dataNumber() == kTypeName) {
        type.name = newValue.toString();
        return;
    }
    QString cleaned;
    // When NormaliseCommand rejects the input, the old value goes back into the row, a warning is
    // shown, and record_ is not changed.
    if (!NormaliseCommand(newValue.toString(), cleaned)) {
        item->setValue(oldValue);
        platform::messageBox(Text("input error!", "输入错误！"), QString(), platform::MsgButtons::Ok,
                             platform::MsgIcon::Warning, this);
        return;
    }
    (item->dataNumber() == kSendCmd ? type.sendCmd : type.recvCmd) = cleaned;
    item->setValue(cleaned);
}

bool CSetParam::OnNext()
{
    // Editors still open are committed first, so a value that was typed but not confirmed is still
    // checked and written.
    deviceGrid_->commitOpenEditor();
    typeGrid_->commitOpenEditor();
    auto warn = [this](const QString& text) {
        platform::messageBox(text, QString(), platform::MsgButtons::Ok, platform::MsgIcon::Warning, this);
        return false;
    };
    // The checks run in this order: videos, master/slave agreement, the missing document, then
    // type commands. The first failure shows its message and keeps the page open.
    const QString refusal = videoset::ListVideos(devices_, language_);
    if (!refusal.isEmpty())
        return warn(refusal);
    if (!videoset::MasterAndSlavesMatch(devices_))
        return warn(Text("The comparison master and slave device types or file names do not match!",
                         "主从设备的类别或文件名比对不一致！"));
    // Batch Send gives this document to every player in place of its own
    // settings: without the reference player's, those are the defaults.
    if (!documentArrived_) {
        const int reference = Reference();
        const QString player = reference >= 0 ? devices_[std::size_t(reference)].ip : QString();
        if (platform::messageBox(Text("The settings of player %1 could not be read. Batch Send would replace the "
                                      "settings of every player with the defaults and the types shown here. Continue?",
                                      "未能读取播放器 %1 的设置。批量发送将用默认设置和此处的类别替换每台播放器的设置。"
                                      "是否继续？")
                                     .arg(player),
                                 QString(), platform::MsgButtons::YesNo, platform::MsgIcon::Warning,
                                 this) != platform::MsgResult::Yes)
            return false;
    }
    // A type counts only when it has both a name and a send command.
    const bool anyCode = std::any_of(record_.videoTypes.begin(), record_.videoTypes.end(), [](const SwitchCommand& t) {
        return !t.name.isEmpty() && !t.sendCmd.isEmpty();
    });
    if (!anyCode && platform::messageBox(Text("type code not filled in, continue?", "类别命令未填写，是否继续？"),
                                         QString(), platform::MsgButtons::YesNo, platform::MsgIcon::Question,
                                         this) != platform::MsgResult::Yes)
        return false;
    QDir().mkpath(tempFolder_);
    QString error;
    if (!WriteProtocolJson(QDir(tempFolder_).filePath(QString::fromLatin1(videoset::kVideoTypeFileName)), record_,
                           &error))
        return warn(Text("Save failed!", "保存失败！") + QStringLiteral("\n") + error);
    // The timers stop only after the document has been written.
    Leave();
    return true;
}
