/*
 * Builds veluna's device scan on the shared scan dialog and runs it in two modes. In automatic
 * mode, RunPlayerConnectionScan reads a ScanChoice back from the dialog after exec returns. In
 * plain-list mode, RunDeviceScanList throws the result away. The registered command opens the
 * plain list.
 */
#include "core/scan_for_devices.h"

#include "core/command_registry.h"
#include "core/document.h"
#include "platform/app_identity.h"

CScanForDevices::CScanForDevices(const QString& titlePrefix, bool automatic, QWidget* parent)
    : scan::ScanDialog(scan::VelunaScanOptions(automatic), titlePrefix, parent)
{
}

std::optional<ScanChoice> RunPlayerConnectionScan(const QString& titlePrefix, QWidget* parent)
{
    CScanForDevices dialog(titlePrefix, true, parent);
    dialog.exec();
    return ScanChoiceOf(dialog);
}

std::optional<ScanChoice> ScanChoiceOf(const scan::ScanDialog& dialog)
{
    // Anything but Accepted gives nothing, and no field is read.
    if (dialog.result() != QDialog::Accepted)
        return std::nullopt;
    ScanChoice choice;
    choice.player = dialog.ChosenPlayer();
    choice.devices = dialog.Devices();
    choice.localAddress = dialog.LocalAddress();
    return choice;
}

void RunDeviceScanList(const QString& titlePrefix, QWidget* parent)
{
    CScanForDevices dialog(titlePrefix, false, parent);
    dialog.exec();
}

void InstallScanCommands()
{
    // "Scan for Devices" lists the players without connecting to any, so it
    // is open with or without a link.
    core::registerCommand(kCmdScanForDevices, {nullptr, [](CvelunaDoc& doc) {
                              // When no window carries the app title, the list opens with no
                              // parent.
                              platform::MessageWindow* frame = platform::findWindow(platform::appTitle());
                              RunDeviceScanList(doc.titlePrefix(), frame ? frame->widget() : nullptr);
                          }});
}
