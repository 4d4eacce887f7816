#pragma once
// What the scan dialog's tests share: every front end's option set, answers
// as players send them, the dialog's controls found by the front end's ids,
// and the requests the dialog sends over loopback.

#include "platform/messages.h"
#include "scan_dialog/scan_dialog.h"
#include "tests/support/test_support.h"
#include "transport/announcement.h"

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <vector>

namespace scantest {

struct FrontEnd {
    const char* name;
    scan::ScanDialogOptions options;
};

// veluna's two uses of dialog 328, Tollivar's two of dialog 131, and the
// Video Set wizard's page 133.
inline std::vector<FrontEnd> FrontEnds()
{
    return {
        {"veluna connect", scan::VelunaScanOptions(true)},
        {"veluna list", scan::VelunaScanOptions(false)},
        {"Tollivar single", scan::TollivarScanOptions(true, false)},
        {"Tollivar ticks", scan::TollivarScanOptions(true, true)},
        {"Video Set page", scan::VideoSetPageOptions()},
    };
}

inline FrontEnd FrontEndNamed(const char* name)
{
    for (const FrontEnd& f : FrontEnds())
        if (QByteArray(f.name) == name)
            return f;
    ADD_FAILURE() << "no front end " << name;
    return {};
}

// A datagram as a player sends it.
inline QByteArray AnnouncementBytes(const char* ip, const char* mac, uint16_t port = 8000,
                                    const char* id = "id0000000001", uint16_t version = 0x1231, uint16_t fpga = 0,
                                    uint16_t channel = 4)
{
    PlayerAnnouncement a;
    EXPECT_TRUE(a.setIpText(QString::fromLatin1(ip)));
    EXPECT_TRUE(a.setMacText(QString::fromLatin1(mac)));
    a.tcpPort = port;
    a.version = version;
    a.fpgaVersion = fpga;
    a.channelCode = channel;
    a.setIdText(QString::fromLatin1(id));
    return a.toBytes();
}

inline void Feed(scan::ScanDialog& dialog, const QByteArray& bytes)
{
    dialog.OnDatagram(reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
}

inline QTableWidget* List(scan::ScanDialog& d)
{
    return d.findChild<QTableWidget*>(QString::number(d.Options().ids.list));
}
inline QComboBox* Combo(scan::ScanDialog& d)
{
    return d.findChild<QComboBox*>(QString::number(d.Options().ids.combo));
}
inline QPushButton* Button(scan::ScanDialog& d, int id)
{
    return d.findChild<QPushButton*>(QString::number(id));
}

inline void SelectRowWithIp(scan::ScanDialog& dialog, const QString& ip)
{
    QTableWidget* list = List(dialog);
    list->clearSelection();
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->item(r, 1) && list->item(r, 1)->text() == ip)
            list->selectRow(r);
}

// A receive error as the endpoint reports it.
inline void SendReceiveError(scan::ScanDialog& dialog)
{
    UdpLinkEvent error;
    error.type = kUdpReceiveError;
    error.error = 111;
    platform::sendMessage(&dialog, platform::WM_UDP_EVENT, 0, reinterpret_cast<platform::LPARAM>(&error));
}

// The dialog's requests (from 127.0.0.1:6001) that reach one address and
// port, which the simulated players share.
class ScanRequests {
public:
    ScanRequests(uint32_t addressHost, uint16_t port) : peer_(addressHost, port, true) {}
    bool ok() const { return peer_.bound(); }
    const std::vector<testsupport::UdpPeer::Datagram>& get()
    {
        while (auto d = peer_.receiveFrom(scan::kLocalPort, 0))
            if (d->from == QLatin1String("127.0.0.1"))
                got_.push_back(*d);
        return got_;
    }

private:
    testsupport::UdpPeer peer_;
    std::vector<testsupport::UdpPeer::Datagram> got_;
};

// Drawing a shown table or group box makes Qt hand work to its own thread
// pool, whose locks (futexes inside Qt) the thread checker cannot see.
inline constexpr const char* kShownWidgetsUnderThreadChecker =
    "draws shown widgets, which Qt spreads over its own threads that the thread checker cannot follow";

}  // namespace scantest
