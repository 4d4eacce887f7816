/*
 * Edits a player's control-protocol record in five property grids: host, serial settings and
 * commands, video-folder and layout switch commands, and projector commands. It loads the record
 * from the player, saves it back, and also reads and writes it as a JSON file. On first show the
 * dialog asks for the video list, and that reply triggers a request for the protocol document.
 * Parsing that document fills record_, rebuilds the grids and starts a poll timer. Each poll asks
 * for serial bytes, which are learned into the selected command row. Every grid edit reaches
 * record_ through OnPropertyChanged, keyed by grid id, the row's data number and its group's data
 * number.
 */
#include "companion/control_protocol.h"

#include "common/controls/dialog_keys.h"
#include "common/controls/property_grid.h"
#include "common/text_coding.h"
#include "platform/app_identity.h"
#include "platform/dialogs.h"
#include "platform/home.h"
#include "platform/messages.h"
#include "transport/protocol.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// Grid control ids, in the order of CControlProtocol::grids_.
constexpr int kGridIds[5] = {2601, 2602, 2603, 2604, 2605};
// Indices into grids_, boxes_ and kGridIds. OnPropertyChanged switches on the literal ids 2601 to
// 2605, so the two orders must stay in step.
constexpr int kHostGrid = 0, kSerialGrid = 1, kFolderGrid = 2, kLayoutGrid = 3, kProjectorGrid = 4;

// Data numbers of the serial grid's two groups and of the rows that matter.
constexpr quintptr kSerialConfigGroup = 0;
// OnPropertyChanged and OnUsartData tell command rows from configuration rows by their parent
// group's data number.
constexpr quintptr kSerialControlGroup = 1;
// In every folder and layout group, rows carry 0 for the name, this value for Send Cmd and 2 for
// Recv Cmd. OnUsartData learns bytes only into a row with this number.
constexpr quintptr kSendCmdData = 1;

// Text() picks one of the two strings by language_.
struct Label {
    const char* english;
    const char* chinese;
};

// "Serial Control": one row per command, in the record's order.
constexpr Label kCommandLabels[SerialSettings::kCommandCount] = {
    {"Play", "播放"},
    {"Pause", "暂停"},
    {"Previous Folder", "上一文件夹"},
    {"Next Folder", "下一文件夹"},
    {"Scene Lock", "场景锁定"},
    {"Scene UnLock", "场景解锁"},
    {"Previous Video", "上一视频"},
    {"Next Video", "下一视频"},
    {"Volume Up", "音量加"},
    {"Volume Down", "音量减"},
    {"Projector On", "投影机开"},
    {"Projector Off", "投影机关"},
    {"WagWin On", "摆动窗口开"},
    {"WagWin Off", "摆动窗口关"},
    {"AllWin On", "全部窗口开"},
    {"AllWin Off", "全部窗口关"},
    {"Random Play", "随机播放"},
    {"Loop Play", "循环播放"},
    {"Play Stop", "停止播放"},
    {"Power On", "开机"},
    {"Power Off", "关机"},
    {"Auto", "自动"},
    {"Hand", "手动"},
};

// "Serial Configuration": data 1 to 10 and the record's number behind each.
struct SerialRow {
    // Data number of the row inside the configuration group. serialRow looks rows up by it, and 0
    // matches none.
    quintptr data;
    // Index into SerialSettings::numbers that the row reads and writes.
    SerialSettings::Number number;
    Label label;
};
// The table order is the display order of the configuration rows.
constexpr SerialRow kSerialRows[] = {
    {1, SerialSettings::BaudRate, {"BaudRate", "波特率"}},
    {2, SerialSettings::DataBit, {"DataBit", "数据位"}},
    {3, SerialSettings::StopBit, {"StopBit", "停止位"}},
    {4, SerialSettings::Random, {"(Wallboard) Random Play Mode", "(墙板)随机播放模式"}},
    {5, SerialSettings::Repeat, {"(Wallboard) Loop Play Mode", "(墙板)循环播放模式"}},
    {6, SerialSettings::PlayMode, {"Video Play Mode", "视频播放模式"}},
    {7, SerialSettings::LayOutMov, {"LayOut Switch Mode", "布局切换模式"}},
    {8, SerialSettings::AudioOutChl, {"Sound source", "声音输出"}},
    {9, SerialSettings::Language, {"Language", "语言"}},
    {10, SerialSettings::AspectRatio, {"AspectRatio", "宽高比"}},
};

// A non-empty list means the record stores the number itself, e.g. 9600. An empty list means it
// stores an index into SerialSettings::options. BuildSerialGrid and OnPropertyChanged both choose
// their path by this.
QStringList numberOptions(SerialSettings::Number number)
{
    switch (number) {
    case SerialSettings::BaudRate:
        return {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
    case SerialSettings::DataBit:
        return {"5", "6", "7", "8"};
    case SerialSettings::StopBit:
        return {"1", "2"};
    default:
        return {};
    }
}

// Linear search. Returns nullptr for a data number not in kSerialRows, and OnPropertyChanged then
// ignores the edit.
const SerialRow* serialRow(quintptr data)
{
    for (const SerialRow& row : kSerialRows)
        if (row.data == data)
            return &row;
    return nullptr;
}

// Clamps before the int conversion so a large stored value cannot turn negative. For example,
// 4294967295 becomes 2147483647.
int listIndex(uint32_t stored)
{
    return int(std::min<uint32_t>(stored, uint32_t(INT_MAX)));
}

}  // namespace

// ------------------------------------------------------------ plain helpers

namespace controlprotocol {

// Collects the distinct, non-empty category names that no folder already uses. It then gives them
// out, in catalog order, to folders whose name is empty. For example, categories "A","B","A" and
// folders "B","","" give the list ["A"]: folder 1 gets "A" and folder 2 stays empty.
void FillFolderNames(ControlProtocolRecord& record, const PlayerCatalog& catalog)
{
    QStringList names;
    for (const CatalogCategory& category : catalog.categories) {
        // The name field is 8 bytes and need not end in a zero: it is read
        // within those 8 bytes.
        const QString name = text::DoubleByteFieldToCString(category.name.data(), category.name.size());
        // Empty names and repeats of a name already collected are skipped.
        if (name.isEmpty() || names.contains(name))
            continue;
        const bool used = std::any_of(record.videoTypes.begin(), record.videoTypes.end(),
                                      [&](const SwitchCommand& folder) { return folder.name == name; });
        if (!used)
            names.append(name);
    }
    // Position of the next unused name. Folders that already have a name do not consume one.
    qsizetype next = 0;
    for (SwitchCommand& folder : record.videoTypes) {
        // Once the names run out, the remaining empty folders keep their empty names.
        if (next >= names.size())
            break;
        if (folder.name.isEmpty())
            folder.name = names.at(next++);
    }
}

// Renders the received bytes as upper-case hex, e.g. bytes 0x0a 0xff with count 2 give "0AFF". The
// count is clamped to the buffer size so an oversized count never reads past it.
QString LearnedCommand(const tollivar::UsartDataRecord& record)
{
    const std::size_t count = std::min<std::size_t>(record.count, record.data.size());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(record.data.data()), qsizetype(count)).toHex())
        .toUpper();
}

}  // namespace controlprotocol

// ------------------------------------------------------------ dialog

CControlProtocol::CControlProtocol(const QString& captionPrefix, const QString& tempFolder, QWidget* parent)
    : QDialog(parent), platform::MessageWindow(static_cast<QWidget*>(this)), captionPrefix_(captionPrefix),
      tempFolder_(tempFolder), catalog_(std::make_unique<PlayerCatalog>())
{
    // Any language other than Chinese falls back to English.
    language_ = platform::appLanguage() == platform::kLanguageChinese ? platform::kLanguageChinese
                                                                       : platform::kLanguageEnglish;
    setObjectName(QStringLiteral("137"));
    // The dispatcher finds this window by this caption, without the prefix.
    setWindowTitle(Text(controlprotocol::kCaptionEnglish, controlprotocol::kCaptionChinese));

    // Titles and widths follow the kGridIds order.
    const Label boxTitles[5] = {
        {"QVE", "QVE"}, {"Serial", "串口"}, {"Video Folder", "视频文件夹"}, {"LayOut", "布局"}, {"Projector", "投影机"},
    };
    const int nameWidths[5] = {120, 150, 120, 120, 150};
    for (int i = 0; i < 5; ++i) {
        boxes_[i] = new QGroupBox(Text(boxTitles[i].english, boxTitles[i].chinese), this);
        grids_[i] = new PropertyGrid(boxes_[i]);
        grids_[i]->setObjectName(QString::number(kGridIds[i]));
        grids_[i]->setHeaderLabels(Text("Property", "属性"), Text("Value", "值"));
        // Only the serial, folder and layout grids show column headers.
        grids_[i]->setHeaderVisible(i != kHostGrid && i != kProjectorGrid);
        grids_[i]->setNameColumnWidth(nameWidths[i]);
        auto* boxLayout = new QVBoxLayout(boxes_[i]);
        boxLayout->setContentsMargins(4, 4, 4, 4);
        boxLayout->addWidget(grids_[i]);
        // The id is captured by value so each grid's changes reach OnPropertyChanged with its own
        // id. The previous value is dropped.
        const int id = kGridIds[i];
        QObject::connect(grids_[i], &PropertyGrid::propertyChanged, this,
                         [this, id](PropertyItem* item, quintptr, const QVariant&, const QVariant& value) {
                             OnPropertyChanged(id, item, value);
                         });
    }
    // The host system is set up in the Chinese edition only.
    boxes_[kHostGrid]->setVisible(language_ == platform::kLanguageChinese);
    boxes_[kHostGrid]->setFixedHeight(130);

    saveButton_ = controls::MakeButton(Text("Save To Device", "保存到设备"), 1, this);
    exitButton_ = controls::MakeButton(Text("Exit", "退出"), 2, this);
    loadButton_ = controls::MakeButton(Text("Load", "加载"), 2606, this);
    saveAsButton_ = controls::MakeButton(Text("Save As", "另存为"), 2607, this);
    QObject::connect(saveButton_, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(exitButton_, &QPushButton::clicked, this, [this] { OnCancel(); });
    QObject::connect(loadButton_, &QPushButton::clicked, this, [this] { OnLoad(); });
    QObject::connect(saveAsButton_, &QPushButton::clicked, this, [this] { OnSaveAs(); });

    // Host sits above serial in column 0, and the other three boxes span both rows.
    auto* grids = new QGridLayout;
    grids->addWidget(boxes_[kHostGrid], 0, 0);
    grids->addWidget(boxes_[kSerialGrid], 1, 0);
    grids->addWidget(boxes_[kFolderGrid], 0, 1, 2, 1);
    grids->addWidget(boxes_[kLayoutGrid], 0, 2, 2, 1);
    grids->addWidget(boxes_[kProjectorGrid], 0, 3, 2, 1);
    grids->setRowStretch(1, 1);
    for (int column = 0; column < 4; ++column)
        grids->setColumnStretch(column, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(loadButton_);
    buttons->addWidget(saveAsButton_);
    buttons->addStretch(1);
    buttons->addWidget(saveButton_);
    buttons->addWidget(exitButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grids, 1);
    layout->addLayout(buttons);
    resize(1320, 760);

    // Built once with the default record so the window has content before any reply.
    // OnProtocolReply and OnLoad rebuild the grids.
    BuildGrids();

    onMessage(platform::WM_VIDEO_LIST_REPLY, [this](WPARAM w, LPARAM l) { return OnVideoListReply(w, l); });
    onMessage(platform::WM_CONTROL_PROTOCOL_REPLY, [this](WPARAM w, LPARAM l) { return OnProtocolReply(w, l); });
    onMessage(platform::WM_USART_DATA_REPLY, [this](WPARAM w, LPARAM l) { return OnUsartData(w, l); });
    // The player name behind lParam is only read here, not freed. Notices are suppressed once
    // closing has begun.
    onMessage(platform::WM_REPLY_TOO_SLOW, [this](WPARAM, LPARAM l) {
        if (const auto* player = reinterpret_cast<const QString*>(l); player && !closing_)
            slowNotice_.Dropped(*player, language_, this);
        return LRESULT(0);
    });
    // Every reply the hub took whole, also a poll answered with no serial
    // bytes, which no handler here sees.
    onMessage(platform::WM_REPLY_IN_TIME, [this](WPARAM, LPARAM l) {
        // No closing_ check here: answers that arrive during the exit delay are still counted.
        if (const auto* player = reinterpret_cast<const QString*>(l))
            slowNotice_.Answered(*player);
        return LRESULT(0);
    });
}

// The poll timer is stopped so no tick reaches a destroyed dialog.
CControlProtocol::~CControlProtocol()
{
    MessageWindow::killTimer(controlprotocol::kPollTimerId);
}

QString CControlProtocol::Text(const char* english, const char* chinese) const
{
    return platform::pickText(language_, english, chinese);
}

// Maps a grid id to its grid, or nullptr for an unknown id.
PropertyGrid* CControlProtocol::Grid(int id) const
{
    for (int i = 0; i < 5; ++i)
        if (kGridIds[i] == id)
            return grids_[i];
    return nullptr;
}

// OnInitDialog runs on the first show, when the dialog's size is known for centring.
void CControlProtocol::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!initialised_)
        OnInitDialog();
}

void CControlProtocol::keyPressEvent(QKeyEvent* event)
{
    // The default handling applies only to keys SwallowEnterEsc does not consume.
    if (!controls::SwallowEnterEsc(event))
        QDialog::keyPressEvent(event);
}

void CControlProtocol::OnInitDialog()
{
    if (initialised_)
        return;
    initialised_ = true;
    // Centres the dialog over its owner.
    if (QWidget* owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    // Starts the reply chain: OnVideoListReply asks for the protocol document once the catalog
    // arrives.
    SendRequestPacket(proto::CMD_VIDEO_LIST, 0, 0, 0);
}

// ------------------------------------------------------------ grids

void CControlProtocol::BuildGrids()
{
    BuildHostGrid();
    BuildSerialGrid();
    // BuildFolderGrid also writes catalog names into record_.videoTypes, so those names are later
    // saved.
    BuildFolderGrid();
    BuildLayoutGrid();
    BuildProjectorGrid();
}

void CControlProtocol::BuildHostGrid()
{
    PropertyGrid* grid = grids_[kHostGrid];
    grid->clear();
    const QStringList names(record_.hostNames.begin(), record_.hostNames.end());
    // An index past the list is pulled back to the last entry. For example, 5 names and index 7
    // give 4.
    if (record_.nameIndex >= uint32_t(names.size()))
        record_.nameIndex = uint32_t(names.size() - 1);
    // Rows carry 0, 1 and 2. OnPropertyChanged case 2601 reads them back the same way.
    grid->addList(nullptr, Text("Name", "名称"), names, listIndex(record_.nameIndex), false, 0,
                  Text("QVE Name", "QVE名称"));
    grid->addText(nullptr, Text("ServerIP", "服务器IP"), record_.serverIp, 1);
    grid->addNumber(nullptr, Text("Server Port", "服务器端口"), record_.serverPort, 0, UINT32_MAX, 2);
}

void CControlProtocol::BuildSerialGrid()
{
    PropertyGrid* grid = grids_[kSerialGrid];
    grid->clear();
    const SerialSettings& serial = record_.serial;
    PropertyItem* config = grid->addGroup(nullptr, Text("Serial Configuration", "串口配置"), kSerialConfigGroup);
    for (const SerialRow& row : kSerialRows) {
        const QString label = Text(row.label.english, row.label.chinese);
        const uint32_t stored = serial.numbers[row.number];
        const QStringList numbers = numberOptions(row.number);
        if (!numbers.isEmpty()) {
            // The stored number is shown as its text, e.g. 9600 selects "9600". A number not in
            // the list matches no option.
            grid->addListText(config, label, numbers, QString::number(stored), false, row.data);
        } else {
            // A number beyond the options (a document may hold any) shows
            // nothing.
            grid->addList(config, label, SerialSettings::options(row.number, language_), listIndex(stored), false,
                          row.data);
        }
    }
    PropertyItem* control = grid->addGroup(nullptr, Text("Serial Control", "串口控制"), kSerialControlGroup);
    // Each command row's data number is its index i, so OnPropertyChanged writes commands[data].
    for (std::size_t i = 0; i < SerialSettings::kCommandCount; ++i)
        grid->addText(control, Text(kCommandLabels[i].english, kCommandLabels[i].chinese), serial.commands[i], i);
    // Every label whole; the value column keeps its room beside it.
    grid->fitNameColumnToLabels(150, 150);
}

void CControlProtocol::BuildFolderGrid()
{
    // Names are filled before building so the grid shows them.
    controlprotocol::FillFolderNames(record_, *catalog_);
    BuildSwitchGrid(grids_[kFolderGrid], record_.videoTypes, Text("Video Folder%1", "视频文件夹%1"),
                    Text("Folder Name", "文件夹名称"));
}

void CControlProtocol::BuildLayoutGrid()
{
    BuildSwitchGrid(grids_[kLayoutGrid], record_.layouts, Text("LayOut%1", "布局%1"), Text("LayOut Name", "布局名称"));
}

// Each entry becomes one group whose data number is its index. Labels count from 1, so entry 0
// shows as "Video Folder1".
void CControlProtocol::BuildSwitchGrid(PropertyGrid* grid, const std::array<SwitchCommand, 64>& entries,
                                       const QString& groupLabel, const QString& nameLabel)
{
    grid->clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PropertyItem* group = grid->addGroup(nullptr, groupLabel.arg(i + 1), quintptr(i));
        grid->addText(group, nameLabel, entries[i].name, 0);
        grid->addText(group, Text("Send Cmd", "发送命令"), entries[i].sendCmd, kSendCmdData);
        grid->addText(group, Text("Recv Cmd", "接收命令"), entries[i].recvCmd, 2);
    }
}

void CControlProtocol::BuildProjectorGrid()
{
    PropertyGrid* grid = grids_[kProjectorGrid];
    grid->clear();
    // Rows carry 0 for the IP, 2k+1 for ON command k and 2k+2 for OFF command k. For example, k=1
    // gives 3 and 4.
    for (std::size_t i = 0; i < ControlProtocolRecord::kProjectors; ++i) {
        const ProjectorCommands& projector = record_.projectors[i];
        PropertyItem* group =
            grid->addGroup(nullptr, Text("Projector Control %1", "投影机控制%1").arg(i + 1), quintptr(i));
        grid->addText(group, Text("IP Addr", "IP地址"), projector.ip, 0);
        for (std::size_t k = 0; k < ProjectorCommands::kPairs; ++k) {
            grid->addText(group, Text("Projector ON Cmd%1", "投影机开命令%1").arg(k + 1), projector.onCmd[k],
                          2 * k + 1);
            grid->addText(group, Text("Projector OFF Cmd%1", "投影机关命令%1").arg(k + 1), projector.offCmd[k],
                          2 * k + 2);
        }
    }
}

void CControlProtocol::CommitEditors()
{
    // Called before any write so text still in an open editor is not lost.
    for (PropertyGrid* grid : grids_)
        grid->commitOpenEditor();
}

// ------------------------------------------------------------ edits

bool CControlProtocol::StoreCommand(PropertyItem* item, QString& stored, const QVariant& typed)
{
    // On success, both record_ and the cell take the normalised text. On failure, the cell reverts
    // to the stored value, record_ keeps it, an error box is shown, and false is returned.
    QString normalised;
    if (NormaliseCommand(typed.toString(), normalised)) {
        stored = normalised;
        item->setValue(normalised);
        return true;
    }
    item->setValue(stored);
    platform::messageBox(Text("input error!", "输入错误！"), QString(), platform::MsgButtons::Ok,
                         platform::MsgIcon::None, this);
    return false;
}

void CControlProtocol::OnPropertyChanged(int gridId, PropertyItem* item, const QVariant& value)
{
    if (!item)
        return;
    const quintptr data = item->dataNumber();
    PropertyItem* group = item->parentItem();
    // Top-level rows have no group, and then index is 0.
    const quintptr index = group ? group->dataNumber() : 0;
    switch (gridId) {
    case 2601:
        // The name is chosen by its text, and text not in hostNames leaves nameIndex unchanged.
        if (data == 0) {
            const QStringList names(record_.hostNames.begin(), record_.hostNames.end());
            const qsizetype at = names.indexOf(value.toString());
            if (at >= 0)
                record_.nameIndex = uint32_t(at);
        } else if (data == 1) {
            record_.serverIp = value.toString();
        } else if (data == 2) {
            record_.serverPort = uint32_t(value.toLongLong());
        }
        return;
    case 2602:
        // Serial rows all live inside one of the two groups.
        if (!group)
            return;
        if (group->dataNumber() == kSerialControlGroup) {
            if (data < SerialSettings::kCommandCount)
                StoreCommand(item, record_.serial.commands[data], value);
        } else if (const SerialRow* row = serialRow(data)) {
            // The same split as in BuildSerialGrid: literal option lists store the parsed number,
            // others store the option's position. Unparsable text or text not in the options is
            // ignored.
            if (!numberOptions(row->number).isEmpty()) {
                bool ok = false;
                const uint32_t number = value.toString().toUInt(&ok);
                if (ok)
                    record_.serial.numbers[row->number] = number;
            } else {
                const qsizetype at = SerialSettings::options(row->number, language_).indexOf(value.toString());
                if (at >= 0)
                    record_.serial.numbers[row->number] = uint32_t(at);
            }
        }
        return;
    case 2603:
    case 2604: {
        // The group's data number indexes the folder or layout array and is bounded by that
        // array's count.
        if (!group || index >= (gridId == 2603 ? ControlProtocolRecord::kFolders : ControlProtocolRecord::kLayouts))
            return;
        SwitchCommand& entry = gridId == 2603 ? record_.videoTypes[index] : record_.layouts[index];
        if (data == 0)
            entry.name = value.toString();
        else if (data == 1)
            StoreCommand(item, entry.sendCmd, value);
        else if (data == 2)
            StoreCommand(item, entry.recvCmd, value);
        return;
    }
    case 2605: {
        if (!group || index >= ControlProtocolRecord::kProjectors)
            return;
        ProjectorCommands& projector = record_.projectors[index];
        if (data == 0) {
            projector.ip = value.toString();
        } else if (data <= 2 * ProjectorCommands::kPairs) {
            // Reverses BuildProjectorGrid's numbering. For example, data 4 gives pair 1, and being
            // even it goes to offCmd[1].
            const std::size_t pair = (data - 1) / 2;
            StoreCommand(item, data % 2 == 1 ? projector.onCmd[pair] : projector.offCmd[pair], value);
        }
        return;
    }
    default:
        return;
    }
}

// ------------------------------------------------------------ replies

LRESULT CControlProtocol::OnVideoListReply(WPARAM wParam, LPARAM lParam)
{
    // Ownership of the catalog is taken here, so it is freed on every return path. A non-zero
    // wParam is ignored without a further request.
    std::unique_ptr<PlayerCatalog> catalog(reinterpret_cast<PlayerCatalog*>(lParam));
    if (wParam != 0 || !catalog)
        return 0;
    *catalog_ = *catalog;
    // Now the protocol document itself (kind 1).
    SendRequestPacket(proto::CMD_PARAM_FILE, 0, 1, 0);
    return 0;
}

LRESULT CControlProtocol::OnProtocolReply(WPARAM wParam, LPARAM lParam)
{
    // The document is only read here, not freed. wParam 1 matches the kind requested in
    // OnVideoListReply.
    const auto* document = reinterpret_cast<const QByteArray*>(lParam);
    if (wParam != 1 || !document || closing_)
        return 0;
    // If parsing fails, the grids are not rebuilt, no poll starts and playerDocumentRead_ stays
    // false, so OnOK will warn before overwriting.
    if (!ReadProtocolJson(*document, record_))
        return 0;
    playerDocumentRead_ = true;
    BuildGrids();
    // Polling for serial bytes starts only once the player's document has been read.
    setTimer(controlprotocol::kPollTimerId, controlprotocol::kPollTimerMs);
    return 0;
}

LRESULT CControlProtocol::OnUsartData(WPARAM, LPARAM lParam)
{
    // The record is owned here and freed on every return. A reply with no bytes changes nothing.
    std::unique_ptr<tollivar::UsartDataRecord> received(reinterpret_cast<tollivar::UsartDataRecord*>(lParam));
    if (!received || received->count == 0)
        return 0;
    const QString command = controlprotocol::LearnedCommand(*received);

    // The "Send Cmd" row selected in a folder or a layout group, else a row
    // of "Serial Control": the first found takes the bytes.
    auto selectedSendCmd = [](PropertyGrid* grid, std::size_t groups) -> PropertyItem* {
        PropertyItem* item = grid->selectedItem();
        if (!item || item->isGroup() || item->dataNumber() != kSendCmdData || !item->parentItem())
            return nullptr;
        return item->parentItem()->dataNumber() < groups ? item : nullptr;
    };
    PropertyGrid* grid = nullptr;
    PropertyItem* item = nullptr;
    QString* stored = nullptr;
    // When several grids have a selection, the folder grid wins, then the layout grid, then the
    // serial command rows.
    if ((item = selectedSendCmd(grids_[kFolderGrid], ControlProtocolRecord::kFolders))) {
        grid = grids_[kFolderGrid];
        stored = &record_.videoTypes[item->parentItem()->dataNumber()].sendCmd;
    } else if ((item = selectedSendCmd(grids_[kLayoutGrid], ControlProtocolRecord::kLayouts))) {
        grid = grids_[kLayoutGrid];
        stored = &record_.layouts[item->parentItem()->dataNumber()].sendCmd;
    } else if ((item = grids_[kSerialGrid]->selectedItem()) && !item->isGroup() && item->parentItem() &&
               item->parentItem()->dataNumber() == kSerialControlGroup &&
               item->dataNumber() < SerialSettings::kCommandCount) {
        grid = grids_[kSerialGrid];
        stored = &record_.serial.commands[item->dataNumber()];
    }
    // With no suitable selection, the learned bytes are dropped.
    if (!grid)
        return 0;
    *stored = command;
    item->setValue(command);
    // Clearing the selection stops the next poll's bytes from overwriting the same row.
    grid->clearSelection();
    return 0;
}

void CControlProtocol::onTimer(unsigned id)
{
    // Each tick asks the player for serial bytes received since the last poll. The base class
    // still receives every id.
    if (id == controlprotocol::kPollTimerId)
        SendRequestPacket(proto::CMD_USART_DATA, 0, 0, 0);
    MessageWindow::onTimer(id);
}

// ------------------------------------------------------------ requests

void CControlProtocol::SendRequestPacket(uint8_t command, uint8_t subCode, uint16_t param, uint16_t arg,
                                         const QByteArray& payload)
{
    proto::PlayerPacketHeader header;
    header.command = command;
    header.subCode = subCode;
    header.param = param;
    header.arg = arg;
    auto request = std::make_unique<SendRequest>();
    // A packet that SetPacket rejects is dropped without notice.
    if (!request->SetPacket(header, payload))
        return;
    // Ownership of the request passes with this call.
    SendToMainWindow(request.release());  // freed there when no main window takes it
}

bool CControlProtocol::SendProtocolFile(bool restart)
{
    // Sends the file that OnOK just wrote. It returns false, sending nothing, when no window has
    // the application title, the file cannot be opened or the file exceeds one packet's payload.
    QFile file(QDir(tempFolder_).filePath(QString::fromLatin1(kControlProtocolFileName)));
    if (!platform::findWindow(platform::appTitle()) || !file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > qint64(proto::kMaxPayload))
        return false;
    const QByteArray document = file.readAll();
    // The sub code carries the restart choice, and param 1 marks the protocol document kind, as in
    // the request at load time.
    SendRequestPacket(proto::CMD_PARAM_FILE, restart ? 1 : 0, 1, 1, document);
    return true;
}

void CControlProtocol::OnOK()
{
    if (closing_)
        return;
    // An edit still open in a grid belongs to what is saved.
    CommitEditors();
    // Without the player's own document the grids hold the defaults (or a
    // loaded file): they replace the player's settings only if the operator
    // says so. Asked before anything is written, so No leaves nothing.
    if (!playerDocumentRead_ &&
        platform::messageBox(Text("The player's own settings could not be read. Save To Device would replace them "
                                  "with what this window shows. Continue?",
                                  "未能读取播放器自身的设置。保存到设备将用本窗口显示的内容替换它们。是否继续？"),
                             QString(), platform::MsgButtons::YesNo, platform::MsgIcon::Warning,
                             this) != platform::MsgResult::Yes)
        return;
    // The temporary folder may not exist yet.
    QDir().mkpath(tempFolder_);
    QString error;
    if (!WriteProtocolJson(QDir(tempFolder_).filePath(QString::fromLatin1(kControlProtocolFileName)), record_,
                           &error)) {
        // The document an earlier OK left there must not go in its place.
        platform::messageBox(Text("Save failed!", "保存失败！") + QStringLiteral("\n") + error, QString(),
                             platform::MsgButtons::Ok, platform::MsgIcon::Warning, this);
        return;
    }
    // The restart question comes only after a successful write.
    const bool restart =
        platform::messageBox(Text("After setting the parameters, restart the device?", "参数设置完成后，是否重启设备？"),
                             QString(), platform::MsgButtons::YesNo, platform::MsgIcon::Question,
                             this) == platform::MsgResult::Yes;
    // The dialog stays open; the main window reports the player's answer.
    SendProtocolFile(restart);
}

void CControlProtocol::accept()
{
    // Enter or a default accept goes through the save path instead of closing the dialog.
    OnOK();
}

void CControlProtocol::OnLoad()
{
    if (closing_)
        return;
    platform::FileDialogCall call;
    call.kind = platform::FileDialogKind::Open;
    call.caption = Text("Open ControlProtocol file", "打开控制协议文件");
    call.filter = Text("ControlProtocol Flie(*.JSON)|*.JSON||", "控制协议文件(*.JSON)|*.JSON||");
    call.defaultSuffix = QStringLiteral("JSON");
    const QString path = platform::fileDialog(call, this);
    if (path.isEmpty())
        return;
    QFile file(path);
    // A file larger than a packet can hold is no protocol document.
    if (!file.open(QIODevice::ReadOnly) || file.size() > qint64(proto::kMaxPayload))
        return;
    // A file that fails to parse leaves the grids as they were. Loading does not set
    // playerDocumentRead_, so saving to the device still asks first.
    if (ReadProtocolJson(file.readAll(), record_))
        BuildGrids();
}

void CControlProtocol::OnSaveAs()
{
    if (closing_)
        return;
    // Text still in an open editor is committed into record_ before it is written.
    CommitEditors();
    platform::FileDialogCall call;
    call.kind = platform::FileDialogKind::Save;
    call.caption = Text("Save ControlProtocol file", "保存控制协议文件");
    call.filter = Text("ControlProtocol Flie(*.JSON)|*.JSON||", "控制协议文件(*.JSON)|*.JSON||");
    call.defaultSuffix = QStringLiteral("JSON");
    call.fileName = QStringLiteral("ControlProtocol");
    const QString path = platform::fileDialog(call, this);
    if (path.isEmpty())
        return;
    QString error;
    if (WriteProtocolJson(path, record_, &error)) {
        platform::messageBox(Text("Save OK!", "保存成功！"), QString(), platform::MsgButtons::Ok,
                             platform::MsgIcon::Information, this);
    } else {
        // A file that could not be written is not reported as saved.
        platform::messageBox(Text("Save failed!", "保存失败！") + QStringLiteral("\n") + path, QString(),
                             platform::MsgButtons::Ok, platform::MsgIcon::Warning, this);
    }
}

void CControlProtocol::OnCancel()
{
    if (closing_)
        return;
    if (platform::messageBox(Text("Do you really want to exit?", "确定要退出吗？"), QString(),
                             platform::MsgButtons::YesNo, platform::MsgIcon::Question,
                             this) != platform::MsgResult::Yes)
        return;
    // Setting closing_ makes the button handlers return and OnProtocolReply ignore late documents.
    closing_ = true;
    // Polling stops at once, and the dialog closes after kExitDelayMs.
    MessageWindow::killTimer(controlprotocol::kPollTimerId);
    // A poll already on its way may still be answered: give it a moment
    // without freezing the window, then close.
    QTimer::singleShot(controlprotocol::kExitDelayMs, this, [this] { QDialog::done(QDialog::Rejected); });
}

void CControlProtocol::reject()
{
    // Escape and the window's close button go through the same confirmation.
    OnCancel();
}

void OpenControlProtocol(QWidget* parent, const QString& captionPrefix, const QString& tempFolder)
{
    // Runs modally, and the dialog lives on the stack until exec returns.
    CControlProtocol dialog(captionPrefix, tempFolder, parent);
    dialog.exec();
}
