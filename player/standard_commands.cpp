// The answers every player gives, with the state they keep in PlayerState.

#include "player/player_sim.h"
#include "player/play_mode_commands.h"
#include "player/video_store.h"
#include "player/calibration_commands.h"
#include "player/rotation_commands.h"
#include "player/device_commands.h"
#include "player/factory_reset.h"
#include "player/blend_commands.h"

#include "player/batch_commands.h"
#include "player/companion_commands.h"
#include "player/layout_store.h"
#include "player/interactive_commands.h"
#include "player/remote_commands.h"
#include "player/companion_remote.h"
#include "player/osd_commands.h"

#include "transport/announcement.h"

#include <algorithm>

namespace sim {

namespace {

// The handshake payload carries the build text from byte 6 for 19 bytes, so the long payload is 6
// + 19 = 25 bytes; with no build text the reply is 5 zero bytes instead.
constexpr int kBuildTextOffset = 6;
constexpr int kBuildTextLength = 19;
constexpr int kHandshakeLongPayload = kBuildTextOffset + kBuildTextLength;  // 25
constexpr int kHandshakeShortPayload = 5;
// The network record's layout, as defaultNetworkRecord fills it: address at bytes 0..3, mask 4..7,
// gateway 8..11, DNS 12..15, MAC 16..21 and the TCP port at 22..23.
constexpr int kNetworkRecordSize = 24;
constexpr int kNameFieldSize = int(proto::kNameFieldSize);

// Only command and subCode are copied from the request; param, arg and payload start empty, so a
// handler that sets nothing sends a bare acknowledgement.
Reply replyTo(const Request& req)
{
    Reply r;
    r.header.command = req.header.command;
    r.header.subCode = req.header.subCode;
    return r;
}

std::vector<Reply> one(Reply r)
{
    std::vector<Reply> v;
    v.push_back(std::move(r));
    return v;
}

// A not-supported answer keeps the request's code and subCode, ORs in the not-supported bit and
// carries no payload.
Reply notSupported(const Request& req)
{
    Reply r = replyTo(req);
    r.header.command = uint8_t(req.header.command | proto::kNotSupportedBit);
    return r;
}

// The header carries the options: subCode is the channel code, param the version word, arg the
// Android flag in the high byte and the FPGA version in the low one; with android true and
// fpgaVersion 5, arg is 0x0105.
std::vector<Reply> handshake(PlayerSim& sim, const Request& req)
{
    const SimOptions& o = sim.options();
    Reply r = replyTo(req);
    r.header.subCode = o.channelCode;
    r.header.param = o.version;
    r.header.arg = uint16_t((o.android ? 1 : 0) << 8 | o.fpgaVersion);
    if (o.buildText.isEmpty()) {
        r.payload = QByteArray(kHandshakeShortPayload, '\0');
    } else {
        // Bytes 0..5 carry nothing the tool reads; the build text is cut or
        // zero-padded to its 19 characters.
        r.payload = QByteArray(kHandshakeLongPayload, '\0');
        // A 10-character text fills bytes 6..15 and leaves 16..24 zero; replace() swaps equal
        // lengths, so the payload stays 25 bytes.
        const QByteArray text = o.buildText.toLatin1().left(kBuildTextLength);
        r.payload.replace(kBuildTextOffset, text.size(), text);
    }
    return one(r);
}

QByteArray defaultNetworkRecord(const PlayerSim& sim)
{
    PlayerAnnouncement a;  // for its address and MAC parsers
    a.setIpText(sim.options().address);
    a.setMacText(sim.options().mac);
    QByteArray rec(kNetworkRecordSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(rec.data());
    for (int i = 0; i < 4; ++i) {
        p[i] = a.ip[std::size_t(i)];
        p[4 + i] = i < 3 ? 255 : 0;                         // mask 255.255.255.0
        p[8 + i] = i < 3 ? a.ip[std::size_t(i)] : 1;        // gateway x.y.z.1
        p[12 + i] = p[8 + i];                               // DNS as the gateway
    }
    for (int i = 0; i < 6; ++i)
        p[16 + i] = a.mac[std::size_t(i)];
    proto::putU16(p + 22, sim.tcpPort());
    return rec;
}

// An empty request is a read: a stored record is returned only when it is exactly 24 bytes,
// otherwise one is built from the options. A 24-byte payload is a write, acknowledged with an
// empty reply; any other size gets the not-supported answer.
std::vector<Reply> networkParameters(PlayerSim& sim, const Request& req)
{
    Reply r = replyTo(req);
    std::lock_guard<std::mutex> lk(sim.stateMutex());
    PlayerState& st = sim.state();
    if (req.payload.isEmpty()) {
        r.payload = st.networkParameters.size() == kNetworkRecordSize ? ownBytes(st.networkParameters)
                                                                      : defaultNetworkRecord(sim);
        return one(r);
    }
    if (req.payload.size() != kNetworkRecordSize)
        return one(notSupported(req));  // a record of another size is not a setting
    // Kept, not applied: the simulator stays on its address and port.
    st.networkParameters = ownBytes(req.payload);
    return one(r);
}

std::vector<Reply> temperature(PlayerSim& sim, const Request& req)
{
    Reply r = replyTo(req);
    std::lock_guard<std::mutex> lk(sim.stateMutex());
    const auto& t = sim.state().temperatures;
    // With the default temperatures {41, 47, 52}: param is 41 and arg is 52 | 47 << 8 = 0x2F34, so
    // the low byte of arg holds the third value and the high byte the second.
    r.header.param = t[0];                              // byte 8
    r.header.arg = uint16_t(t[2] | (uint16_t(t[1]) << 8));  // byte 10, byte 11
    return one(r);
}

std::vector<Reply> status(PlayerSim& sim, const Request& req)
{
    Reply r = replyTo(req);
    std::lock_guard<std::mutex> lk(sim.stateMutex());
    // The block is copied while the lock is held, so the reply owns its bytes and a later change
    // to the state does not reach a reply being written.
    r.payload = ownBytes(sim.state().statusBlock);
    return one(r);
}

std::vector<Reply> productInfo(PlayerSim& sim, const Request& req)
{
    Reply r = replyTo(req);
    std::lock_guard<std::mutex> lk(sim.stateMutex());
    r.payload = ownBytes(sim.state().productInfo);
    return one(r);
}

// Only counted; the connection stays open and nothing else in the state is reset.
std::vector<Reply> reboot(PlayerSim& sim, const Request& req)
{
    std::lock_guard<std::mutex> lk(sim.stateMutex());
    ++sim.state().reboots;
    return one(replyTo(req));
}

std::vector<Reply> loadState(PlayerSim& sim, const Request& req)
{
    std::lock_guard<std::mutex> lk(sim.stateMutex());
    sim.state().loadStates.push_back(req.header.param);
    // No reply at all: the tool gets silence for this command, and the param list lets a test
    // check every load request in order.
    return {};
}

// Names longer than the field are cut to its size, shorter ones zero-padded, so the field is
// always exactly kNameFieldSize bytes.
QByteArray nameField(const QByteArray& name)
{
    QByteArray field = name.left(kNameFieldSize);
    field.append(QByteArray(kNameFieldSize - field.size(), '\0'));
    return field;
}

// The name ends at the first zero byte; a field with no zero gives the whole field, and a payload
// shorter than the field gives what there is.
QByteArray nameFromField(const QByteArray& payload)
{
    QByteArray field = payload.left(kNameFieldSize);
    const int zero = field.indexOf('\0');
    return zero >= 0 ? field.left(zero) : field;
}

std::vector<Reply> layout(PlayerSim& sim, const Request& req)
{
    Reply r = replyTo(req);
    std::lock_guard<std::mutex> lk(sim.stateMutex());
    PlayerState& st = sim.state();
    // A locked store answers every subCode with arg 1 and no payload, and changes nothing.
    if (st.layoutLocked) {
        r.header.arg = 1;
        return one(r);
    }
    auto find = [&](const QByteArray& name) {
        return std::find_if(st.layouts.begin(), st.layouts.end(), [&](const auto& e) { return e.first == name; });
    };
    switch (req.header.subCode) {
    case 0: {  // list: every name followed by '?', param = index of the current one
        for (const auto& e : st.layouts)
            r.payload += e.first + '?';
        // For example, with three layouts: currentLayout -1 gives param 3 (past the last name), 5
        // is clamped to 2, and 1 gives 1; an empty list always gives 0.
        if (st.layouts.empty())
            r.header.param = 0;
        else if (st.currentLayout < 0)
            r.header.param = uint16_t(st.layouts.size());
        else
            r.header.param = uint16_t(std::min(st.currentLayout, int(st.layouts.size()) - 1));
        return one(r);
    }
    case 1: {  // fetch: name field then the file; an unknown name gets nothing
        // The whole request payload is the name here, not a zero-padded field; an unknown name
        // gets an empty reply rather than the not-supported answer.
        const auto it = find(req.payload);
        if (it != st.layouts.end())
            r.payload = ownBytes(nameField(it->first) + it->second);
        return one(r);
    }
    case 2:    // upload of the current layout
    case 4: {  // one layout of a batch
        if (req.payload.size() < kNameFieldSize)
            return one(notSupported(req));
        // A name that already exists keeps its place in the list and only has its file replaced;
        // subCode 2 also makes it current, while a batch entry (subCode 4) leaves the current
        // index alone.
        const QByteArray name = nameFromField(req.payload);
        const QByteArray file = req.payload.mid(kNameFieldSize);
        auto it = find(name);
        if (it == st.layouts.end()) {
            st.layouts.emplace_back(ownBytes(name), ownBytes(file));
            it = st.layouts.end() - 1;
        } else {
            it->second = ownBytes(file);
        }
        if (req.header.subCode == 2)
            st.currentLayout = int(it - st.layouts.begin());
        return one(r);
    }
    case 3: {  // delete
        const auto it = find(req.payload);
        if (it != st.layouts.end()) {
            const int index = int(it - st.layouts.begin());
            st.layouts.erase(it);
            // The index follows the layout it named: with A, B, C and current 2, deleting A makes
            // it 1 and still points at C. Deleting the current one moves it to the one before; at
            // 0 it stays 0, and a negative index is never changed.
            if (st.currentLayout >= index && st.currentLayout > 0)
                --st.currentLayout;
        }
        return one(r);
    }
    default:
        return one(notSupported(req));
    }
}

}  // namespace

// registerCommand replaces per code, so the order matters: an installer called later that
// registers one of these codes replaces the handler set here, or takes it through commandHandler
// to pass on the kinds it does not serve.
void installStandardCommands(PlayerSim& sim)
{
    sim.registerCommand(proto::CMD_PLAYER_INFO, handshake);
    sim.registerCommand(proto::CMD_LOAD_STATE, loadState);
    sim.registerCommand(proto::CMD_NETWORK_PARAM, networkParameters);
    sim.registerCommand(proto::CMD_TEMPERATURE, temperature);
    sim.registerCommand(proto::CMD_STATUS, status);
    sim.registerCommand(proto::CMD_PRODUCT_INFO, productInfo);
    sim.registerCommand(proto::CMD_REBOOT, reboot);
    sim.registerCommand(proto::CMD_LAYOUT, layout);
    installVideoStore(sim);
    installPlayModes(sim);
    installRotationCommands(sim);
    installDeviceCommands(sim);
    installCalibrationCommands(sim);
    installFactoryReset(sim);
    installCompanionCommands(sim);
    installBatchCommands(sim);
    installBlendCommands(sim);
    installLayoutStore(sim);
    installInteractiveCommands(sim);
    installRemoteCommands(sim);
    installOsdCommands(sim);
    installCompanionRemote(sim);
}

}  // namespace sim
