#pragma once
// Tollivar's "Scan For Devices" (dialog 131): the shared scan dialog with
// Tollivar's controls, one chosen player or, with tick boxes, up to eight
// ticked players, and Enter and Esc that never close it.

#include "companion/tollivar_dlg.h"
#include "scan_dialog/scan_dialog.h"

#include <QString>

#include <optional>

namespace tollivar {

class CScanForDevices : public scan::ScanDialog {
public:
    // `automatic`: scan five rounds at once and offer "Connect"; otherwise
    // scan until stopped. `tickBoxes`: the rows carry tick boxes and the
    // ticked players are returned.
    CScanForDevices(const QString& titlePrefix, bool automatic, bool tickBoxes, QWidget* parent = nullptr);
};

// The scan of the main dialog's feature buttons: modal, automatic.
std::optional<ScanOutcome> RunCompanionScan(const QString& titlePrefix, bool tickBoxes, QWidget* parent);

}  // namespace tollivar
