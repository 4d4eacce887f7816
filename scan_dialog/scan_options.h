#pragma once
// What makes one device-scan dialog veluna's "Scan For Devices", Tollivar's
// or the first page of Tollivar's Video Set wizard: the dialog's id and
// control ids, the list's opening column widths, the tick boxes and their
// limit, the round rule, what a click and Connect do, and the keys. Each
// front end is one set of these; the dialog (scan_dialog.h) is the same.

#include "transport/records.h"
#include "transport/scan_engine.h"
#include "transport/udp_server.h"

#include <QString>

#include <array>
#include <vector>

namespace scan {

// Control ids (object names): list, card combo, "Update", "Scan"/"Stop",
// and "All" and "Invert" where there are tick boxes (0: no such control).
struct ControlIds {
    int list = 0;
    int combo = 0;
    int update = 0;
    int scan = 0;
    int all = 0;
    int invert = 0;
};

enum class ScanKeys {
    // Enter presses the focused button, and on the list connects to the
    // selected row as a double click does; Esc is "Cancel". A stray Enter
    // closes nothing, and the keyboard is never trapped in the dialog.
    EnterConnects,
    // Enter and Esc do nothing: the dialog is left by its buttons.
    Swallowed,
};

struct ScanDialogOptions {
    QString dialogId;
    ControlIds ids;
    std::array<int, kListColumnCount> columnWidths{};
    // Five rounds at once with "Connect" offered; otherwise the scan is
    // started by hand (or by the owner) and the dialog only lists.
    bool automatic = false;
    RoundRule rounds = RoundRule::Endless;
    bool tickBoxes = false;
    int maxTicked = 0;  // 0: no limit
    // A click on a row also chooses the first card in the player's network.
    bool clickChoosesCard = false;
    // Connect asks before choosing a player outside the card's network.
    bool connectAsksSegment = false;
    ScanKeys keys = ScanKeys::Swallowed;
    // A page of a wizard: no Connect or Cancel of its own, and the wizard's
    // window decides its size.
    bool page = false;
};

// veluna's dialog 328: "Player Connection Settings" when automatic, the
// plain list of "Scan for Devices" otherwise.
ScanDialogOptions VelunaScanOptions(bool automatic);
// Tollivar's dialog 131, one chosen player or, with tick boxes, at most eight.
ScanDialogOptions TollivarScanOptions(bool automatic, bool tickBoxes);
// Page 133 of Tollivar's Video Set wizard: five fresh rounds each time it is
// entered, any number of players ticked.
ScanDialogOptions VideoSetPageOptions();

// One player ticked in a tick-box scan.
struct TickedPlayer {
    QString ip;
    QString portText;
};

// {IP, port} of every ticked row, or why they are refused: none ticked, or
// more than `maxTicked` (0: no limit).
struct TickChoice {
    std::vector<TickedPlayer> players;
    QString refusal;  // empty when accepted
};
TickChoice CheckTickedPlayers(const std::vector<PlayerRow>& rows, const std::vector<bool>& ticked, unsigned language,
                              int maxTicked);

// What the dialog itself says when its endpoint cannot open: nothing for a
// taken port, which the endpoint has named already; the endpoint's reason
// for any other failure.
QString OpenFailureNotice(UdpOpenError kind, const QString& reason);

}  // namespace scan
