#pragma once
// A request sent behind what a dialog sent, for checks that an action sent
// nothing: requests reach the player in the order they were sent, so once
// the player has this one, all that was sent before it has arrived, however
// slowly the packets travel.

#include "player/player_sim.h"
#include "tests/support/frame_harness.h"
#include "tests/support/test_support.h"
#include "transport/protocol.h"
#include "transport/records.h"

#include <memory>
#include <vector>

namespace testsupport {

// Sends a request of `code` and `param` with no payload through the main
// window, as a dialog sends it, and returns once `player` has it. The caller
// picks a request whose reply changes nothing it looks at, and of which no
// other is on its way (one sent earlier would end the wait). Unnamed, it goes
// to veluna's current player, over the link the dialogs' requests take;
// `named`, it names `player`, as Tollivar's pages do (its hub keeps one link
// per address). Its number is `sequence` (see RoundTripBehind).
inline bool SendBehind(const sim::PlayerSim& player, uint8_t code, uint16_t param = 0, bool named = false,
                       uint16_t sequence = 0)
{
    auto markers = [&] {
        std::size_t n = 0;
        for (const sim::LogEntry& e : RequestsOf(player, code))
            n += e.header.param == param && e.payload.isEmpty();
        return n;
    };
    const std::size_t before = markers();
    proto::PlayerPacketHeader header;
    header.command = code;
    header.param = param;
    header.sequence = sequence;
    auto request = std::make_unique<SendRequest>();
    if (named)
        request->AddTarget(player.options().address, player.tcpPort());
    if (!request->SetPacket(header) || !SendToMainWindow(request.release()))
        return false;
    return waitUntil([&] { return markers() > before; });
}

// What `player` took before the last request SendBehind sent with `code`
// and `param`, requests and answers: what an action sent, without what came
// after the request behind it (a timer's next round, say).
inline std::vector<sim::LogEntry> LogBeforeSentBehind(const sim::PlayerSim& player, uint8_t code, uint16_t param = 0)
{
    std::vector<sim::LogEntry> log = player.log();
    for (std::size_t i = log.size(); i-- > 0;) {
        const sim::LogEntry& e = log[i];
        if (e.incoming && e.header.command == code && e.header.param == param && e.payload.isEmpty()) {
            log.resize(i);
            break;
        }
    }
    return log;
}

// A request behind (as SendBehind) whose answer `doc` has taken: the player
// answers one connection's requests in order, so by then every answer to
// what was sent earlier has been taken too, and whatever it set off has run.
// The request carries a number far from the document's own, and each answer
// taken leaves its number + 1 as the document's next one; an answer to a
// request sent meanwhile would leave another number, so the wait ends only
// when nothing else was on its way. The caller picks a request whose answer
// changes nothing it looks at.
inline bool AnsweredBehind(const CvelunaDoc& doc, const sim::PlayerSim& player, uint8_t code, uint16_t param = 0,
                           bool named = false)
{
    const uint16_t number = uint16_t(doc.sequence() + 0x8000);
    const uint16_t after = uint16_t(number + 1);
    return SendBehind(player, code, param, named, number) && waitUntil([&] { return doc.sequence() == after; });
}

// Behind an action both ways, for checks that nothing followed an answer
// either: a request behind whose answer `doc` has taken (AnsweredBehind),
// then another request behind whatever `doc` sent on taking those answers.
// Both requests go whatever the wait found, so that the checks after it say
// what came.
inline bool RoundTripBehind(const CvelunaDoc& doc, const sim::PlayerSim& player, uint8_t code, uint16_t param = 0,
                            bool named = false)
{
    const bool taken = AnsweredBehind(doc, player, code, param, named);
    return SendBehind(player, code, param, named) && taken;
}

}  // namespace testsupport
