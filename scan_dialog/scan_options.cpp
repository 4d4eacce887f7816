/*
 * Builds the option sets that turn the one scan dialog into each front end's version, and holds
 * two helpers that dialog calls: CheckTickedPlayers when Connect or a wizard's Next reads the tick
 * boxes, and OpenFailureNotice when its endpoint fails to open.
 */
#include "scan_dialog/scan_options.h"

#include "platform/home.h"

namespace scan {

namespace {

// Opening widths only: the dialog's column fitting widens a column past these but never below
// them.
constexpr std::array<int, kListColumnCount> kDialogColumns = {40, 90, 120, 80, 100, 380};
constexpr std::array<int, kListColumnCount> kPageColumns = {50, 100, 120, 100, 100, 390};

}  // namespace

ScanDialogOptions VelunaScanOptions(bool automatic)
{
    ScanDialogOptions o;
    o.dialogId = QStringLiteral("328");
    o.ids = {2901, 2902, 2903, 2904, 0, 0};
    o.columnWidths = kDialogColumns;
    o.automatic = automatic;
    o.rounds = automatic ? RoundRule::FiveRounds : RoundRule::Endless;
    o.clickChoosesCard = true;
    o.connectAsksSegment = true;
    o.keys = ScanKeys::EnterConnects;
    return o;
}

ScanDialogOptions TollivarScanOptions(bool automatic, bool tickBoxes)
{
    ScanDialogOptions o;
    o.dialogId = QStringLiteral("131");
    o.ids = {2001, 2002, 2003, 2004, 2005, 2006};
    o.columnWidths = kDialogColumns;
    o.automatic = automatic;
    o.rounds = automatic ? RoundRule::FiveRounds : RoundRule::Endless;
    o.tickBoxes = tickBoxes;
    o.maxTicked = 8;
    return o;
}

ScanDialogOptions VideoSetPageOptions()
{
    ScanDialogOptions o;
    o.dialogId = QStringLiteral("133");
    o.ids = {2201, 2202, 2203, 2204, 2205, 2206};
    o.columnWidths = kPageColumns;
    o.rounds = RoundRule::FiveFreshRounds;
    o.tickBoxes = true;
    o.page = true;
    return o;
}

TickChoice CheckTickedPlayers(const std::vector<PlayerRow>& rows, const std::vector<bool>& ticked, unsigned language,
                              int maxTicked)
{
    TickChoice choice;
    // The loop stops at the shorter of the two vectors. Example: three rows ticked {true, false,
    // true} yield rows 0 and 2, and nine ticks with maxTicked 8 give the "Too many" refusal.
    for (std::size_t i = 0; i < rows.size() && i < ticked.size(); ++i) {
        if (ticked[i])
            choice.players.push_back({rows[i].ip, rows[i].portText});
    }
    if (choice.players.empty())
        choice.refusal = platform::pickText(language, "Please tick the devices!", "请勾选设备！");
    else if (maxTicked > 0 && int(choice.players.size()) > maxTicked)
        choice.refusal = platform::pickText(language, "Too many devices selected!", "选择的设备过多！");
    // A refused choice carries no players, so a caller never acts on part of a list.
    if (!choice.refusal.isEmpty())
        choice.players.clear();
    return choice;
}

QString OpenFailureNotice(UdpOpenError kind, const QString& reason)
{
    // An empty notice means the dialog shows no box.
    return kind == UdpOpenError::PortTaken ? QString() : reason;
}

}  // namespace scan
