#pragma once
// veluna's "Scan For Devices" (dialog 328): the shared scan dialog with
// veluna's controls, its "Connect" that asks about the network segment and
// hands back the local address, a click that chooses the player's card, and
// Enter, double click and Esc as an operator without a mouse uses them.

#include "scan_dialog/scan_dialog.h"

#include <QString>

#include <optional>

struct ScanChoice;

class CScanForDevices : public scan::ScanDialog {
public:
    // `titlePrefix` heads the caption. `automatic`: scan five rounds at once
    // and offer "Connect" (choosing a player); otherwise a plain list that
    // scans until stopped and is left with "Cancel".
    CScanForDevices(const QString& titlePrefix, bool automatic, QWidget* parent = nullptr);
};

// "Player Connection Settings": the dialog run modally with automatic
// scanning. After "Connect" the chosen player, every player found (sorted by
// IP text) and the local address of the chosen card; nothing after "Cancel".
std::optional<ScanChoice> RunPlayerConnectionScan(const QString& titlePrefix, QWidget* parent = nullptr);
// What a dialog closed with "Connect" hands back; nothing when it was not.
std::optional<ScanChoice> ScanChoiceOf(const scan::ScanDialog& dialog);
// "Scan for Devices": the plain list, scanning until stopped.
void RunDeviceScanList(const QString& titlePrefix, QWidget* parent = nullptr);

// Command 32786, "Scan for Devices": always enabled, opens the plain list.
inline constexpr int kCmdScanForDevices = 32786;
// Registers the command in the frame's command table (core/command_registry.h).
void InstallScanCommands();
