// veluna's "Scan for Devices" command: always enabled, it opens the plain
// list of dialog 328 with the document's caption prefix.

#include "core/scan_for_devices.h"
#include "core/command_registry.h"
#include "core/document.h"
#include "platform/app_identity.h"
#include "platform/home.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using testsupport::ScopedLanguage;

// "Scan for Devices" is always enabled and opens the plain list, with the
// document's caption prefix, connected or not.
TEST(DeviceScanCommand, OpensThePlainList)
{
    testsupport::TempHome home;
    ScopedLanguage scoped(platform::kLanguageEnglish);
    const QString title = QStringLiteral("veluna scan command");
    platform::setAppTitle(title);
    platform::MessageWindow frame(title);
    CvelunaDoc doc(&frame, QStringList());
    core::clearCommands();
    InstallScanCommands();
    const core::CommandEntry* entry = core::findCommand(kCmdScanForDevices);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(core::IsCommandEnabled(doc, kCmdScanForDevices));  // always enabled
    ASSERT_TRUE(entry->run);
    if (testsupport::kUnderThreadChecker) {
        core::clearCommands();
        GTEST_SKIP() << "draws a shown dialog, which Qt spreads over threads the thread checker cannot follow";
    }

    bool seen = false;
    QTimer::singleShot(50, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        auto* scanDialog = dynamic_cast<CScanForDevices*>(dialog);
        if (scanDialog) {
            seen = true;
            EXPECT_EQ(scanDialog->windowTitle(), doc.titlePrefix() + QStringLiteral("Scan For Devices"));
            EXPECT_TRUE(scanDialog->findChild<QPushButton*>(QStringLiteral("1"))->isHidden());  // no "Connect"
            EXPECT_FALSE(scanDialog->IsScanning());             // no automatic scan
        }
        if (dialog)
            dialog->reject();
    });
    entry->run(doc);
    EXPECT_TRUE(seen);
    core::clearCommands();
}

}  // namespace
