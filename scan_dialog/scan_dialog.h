#pragma once
// The "Scan For Devices" dialog of both programs, and the first page of
// Tollivar's Video Set wizard: it opens a UDP endpoint on local port 6001 of
// the chosen network card, broadcasts the discovery request to ports 6000
// and 7656 of the card's subnet, lists every player that answers (one row
// per MAC) and hands back the chosen player, the ticked players and every
// player found. What differs between the front ends is data
// (scan_options.h); the engine below it is transport/scan_engine.h.

#include "platform/window.h"
#include "scan_dialog/scan_options.h"
#include "transport/records.h"
#include "transport/scan_engine.h"

#include <QDialog>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CUDPServer;
class QComboBox;
class QPushButton;
class QTableWidget;

namespace scan {

class ScanDialog : public QDialog, public platform::MessageWindow {
public:
    // `titlePrefix` heads the caption ("<prefix>Scan For Devices").
    ScanDialog(const ScanDialogOptions& options, const QString& titlePrefix, QWidget* parent = nullptr);
    ~ScanDialog() override;

    const ScanDialogOptions& Options() const { return options_; }

    // Results after Connect: the chosen player (five texts, MAC without
    // colons, zero numbers), the ticked players in list order, every player
    // found (sorted by IP text) and the local address of the chosen card.
    const PlayerRow& ChosenPlayer() const { return chosen_; }
    const std::vector<TickedPlayer>& TickedPlayers() const { return ticked_; }
    const std::vector<DeviceRecord>& Devices() const { return records_; }
    QString LocalAddress() const { return localAddress_; }

    // Control handlers (public so that owners and tests can drive them).
    void OnInitDialog();      // runs once, when the dialog is first shown
    void OnUpdateCards();     // "Update": the host's cards afresh
    void SetCards(std::vector<CardEntry> cards);  // the combo's cards, the first one chosen
    void OnScanButton();      // "Scan" / "Stop"
    void OnTickAll();         // "All"
    void OnTickInvert();      // "Invert"
    void OnListLeftClick();
    void OnListRightClick();
    void OnListDoubleClick();
    void accept() override;   // 1 "Connect"
    void reject() override;   // 2 "Cancel"
    void onTimer(unsigned id) override;
    // One datagram from the endpoint, and a receive error of the endpoint
    // (also used by tests).
    void OnDatagram(const uint8_t* data, std::size_t length);
    void OnReceiveError();

    // The request to ports 6000 and 7656 of `destinationHost` (host byte
    // order), 20 ms apart; only while the endpoint is open.
    void SendDiscovery(uint32_t destinationHost, bool unicast);

    // The ticked players as Connect or a wizard's Next takes them, or why not.
    TickChoice CheckTicks() const;

    bool IsScanning() const { return scanning_; }
    int RoundCounter() const { return rounds_; }
    bool IsEndpointOpen() const;
    const std::vector<PlayerRow>& Rows() const { return rows_; }
    const std::vector<CardEntry>& Cards() const { return cards_; }
    std::vector<bool> Ticks() const;
    void SetTick(int row, bool on);
    QString ScanButtonText() const;
    unsigned Language() const { return language_; }
    // How often the columns were fitted to their texts: once per answer and
    // once per rebuild of the list, never once per row.
    int ColumnFits() const { return columnFits_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    platform::LRESULT OnUdpEvent(platform::WPARAM wParam, platform::LPARAM lParam);
    bool OpenEndpoint(const CardEntry* card);
    void CloseEndpoint();
    void Reopen();
    void StartScanning();
    void StopScanning();
    void Broadcast();
    void SetTickButtonsEnabled(bool on);
    void RebuildList();
    void UpdateRowItem(int index);
    void FitColumns();
    std::vector<int> SelectedRows() const;
    const CardEntry* SelectedCard() const;
    QString Text(const char* english, const char* chinese) const;

    const ScanDialogOptions options_;
    unsigned language_;
    bool initialised_ = false;
    bool scanning_ = false;
    int rounds_ = 0;
    bool reopenPending_ = false;
    int reopensInARow_ = 0;
    int columnFits_ = 0;

    std::unique_ptr<CUDPServer> endpoint_;
    std::unique_ptr<DiscoverySender> sender_;  // after endpoint_: sends through it
    CardEntry openCard_;                       // the card the endpoint was opened on
    QString localAddress_;
    std::vector<CardEntry> cards_;
    std::vector<PlayerRow> rows_;
    std::vector<DeviceRecord> records_;
    PlayerRow chosen_;
    std::vector<TickedPlayer> ticked_;

    QComboBox* cardCombo_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QPushButton* allButton_ = nullptr;
    QPushButton* invertButton_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QTableWidget* list_ = nullptr;
};

}  // namespace scan
