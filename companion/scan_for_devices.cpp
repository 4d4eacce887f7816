/*
 * Builds the shared scan dialog with Tollivar's scan options and runs it modally. A run closed
 * with OK returns the chosen player, the ticked players and every device seen; any other close
 * returns nothing.
 */
#include "companion/scan_for_devices.h"

namespace tollivar {

CScanForDevices::CScanForDevices(const QString& titlePrefix, bool automatic, bool tickBoxes, QWidget* parent)
    : scan::ScanDialog(scan::TollivarScanOptions(automatic, tickBoxes), titlePrefix, parent)
{
}

std::optional<ScanOutcome> RunCompanionScan(const QString& titlePrefix, bool tickBoxes, QWidget* parent)
{
    CScanForDevices dialog(titlePrefix, true, tickBoxes, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    ScanOutcome outcome;
    outcome.chosen = dialog.ChosenPlayer();
    outcome.ticked = dialog.TickedPlayers();
    outcome.devices = dialog.Devices();
    return outcome;
}

}  // namespace tollivar
