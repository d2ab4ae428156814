#include "host/kel/Profiles.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vesk::host {
namespace {

constexpr size_t kLargestAnnouncement = UINT16_MAX;

KelIpcHeader headerOf(IpcMessage& message) {
  return {.param1 = message.param1,
          .shortParam = message.shortParam,
          .sourcePort = message.sourcePort,
          .protocol = message.protocol,
          .messageId = message.id,
          .payloadLength = static_cast<uint16_t>(message.payload.size()),
          .payload = message.payload.empty() ? nullptr : message.payload.data()};
}

Address remoteOf(const NetConnProfile& profile) { return {profile.remoteAddress, profile.remotePort}; }

}  // namespace

void Profiles::attach(int task, Component component) { m_components[task] = std::move(component); }

LinkId Profiles::idOf(const NetConnProfile* profile) const {
  const auto found = m_ids.find(profile);
  return found == m_ids.end() ? 0 : found->second;
}

Profiles::Link* Profiles::find(LinkId id) {
  const auto found = m_links.find(id);
  return found == m_links.end() ? nullptr : &found->second;
}

bool Profiles::open(NetConnProfile& profile) {
  const bool isStream = profile.protocol == KelNetMode::kStream;
  if (idOf(&profile) || (isStream && profile.remoteAddress.type == kKelIpUnknown)) return false;

  const LinkId id = m_ids[&profile] = ++m_lastId;
  Link& link = m_links[id];
  link.profile = &profile;
  link.status = isStream ? kKelNetStatusConnecting : kKelNetStatusOpen;
  if (isStream) connect(id, link);
  return true;
}

bool Profiles::close(const NetConnProfile* profile) {
  m_links.erase(idOf(profile));
  return m_ids.erase(profile) > 0;
}

void Profiles::connect(LinkId id, Link& link) {
  const NetConnProfile& profile = *link.profile;
  const Address local = profile.localPort ? makeAddress(m_task.device().address, profile.localPort) : Address();
  // The link owns the stream, so these run only while the link exists.
  const auto report = [this, &link](int status, uint16_t event) {
    link.status = status;
    m_task.deliver(event, 0, link.profile);
  };
  const auto onData = [this, id, &link](std::string_view bytes) {
    // A copy, since the library may close the link while the layer is at work.
    const std::shared_ptr<Layer> layer = link.layer;
    layer ? layer->receive(bytes) : receive(id, bytes);
  };
  link.stream = m_task.world().wire().connect(local, remoteOf(profile));
  link.stream->start({.onConnected = [report] { report(kKelNetStatusOpen, kKelMsgSocketConnected); },
                      .onData = onData,
                      .onClosed = [report] { report(kKelNetStatusClosed, kKelMsgSocketClosed); }});
}

void Profiles::receive(LinkId id, std::string_view bytes) {
  while (!bytes.empty() && find(id)) {
    const NetConnProfile& profile = *find(id)->profile;
    const std::string_view piece = bytes.substr(0, profile.bufferSize ? profile.bufferSize : kLargestAnnouncement);
    bytes.remove_prefix(piece.size());
    announce(id, kKelMsgNetData, remoteOf(profile), std::string(piece));
  }
}

void Profiles::announce(LinkId id, uint16_t event, const Address& sender, std::string bytes) {
  Link& link = *find(id);
  link.sender = sender;
  link.waiting = std::move(bytes);
  link.profile->waitingLength = static_cast<uint16_t>(link.waiting.size());
  m_task.deliver(event, 0, link.profile);
}

bool Profiles::post(int task, const NetConnProfile* source, const PostedMessage& message) {
  const auto component = m_components.find(task);
  if (component == m_components.end() || !component->second) return false;
  component->second(idOf(source), message);
  return true;
}

void Profiles::send(LinkId to, IpcMessage message, std::optional<Address> sender) {
  if (message.payload.size() > kLargestAnnouncement) return;
  // The message waits here, since an action that held it would be on the heap.
  m_outgoing.push({to, std::move(message), sender});
  m_task.post([this] { deliverNext(); });
}

void Profiles::deliverNext() {
  Outgoing next = m_outgoing.pop();
  deliverIpc(next.to, next.message, next.sender);
  if (next.message.payload.capacity() > m_spareText.capacity()) {
    m_spareText = std::move(next.message.payload);
    m_spareText.clear();
  }
}

void Profiles::deliverIpc(LinkId to, IpcMessage& message, std::optional<Address> sender) {
  const Link* link = find(to);
  if (!link || !link->isIpcPort) return;
  Address peer = sender.value_or(remoteOf(*link->profile));
  KelIpcHeader header = headerOf(message);
  if (link->callback) return link->callback(link->profile, &peer, &header, link->userData);

  header.payload = nullptr;
  std::string datagram =
      std::string(reinterpret_cast<const char*>(&header), kKelIpcInlinePayloadOffset) + message.payload;
  if (datagram.size() <= kLargestAnnouncement) announce(to, kKelMsgIpc, peer, std::move(datagram));
}

}  // namespace vesk::host

using namespace vesk::host;

namespace {

Profiles& profiles() { return Task::current().service<Profiles>(); }

Profiles::Link* linkOf(const NetConnProfile* profile) { return profiles().find(profiles().idOf(profile)); }

int resultOf(bool succeeded) { return succeeded ? kKelNetOk : kKelNetFailed; }

}  // namespace

int rzKelNetOpen(NetConnProfile* profile) { return resultOf(profile && profiles().open(*profile)); }

int rzKelNetClose(NetConnProfile* profile) { return resultOf(profiles().close(profile)); }

int rzKelNetGetStatus(const NetConnProfile* profile) {
  const auto* link = linkOf(profile);
  return link ? link->status : kKelNetStatusClosed;
}

int rzKelNetSetSockOpt(NetConnProfile* profile, int /*option*/, const void* /*value*/, uint32_t /*size*/) {
  // The host's streams size their own buffers.
  return resultOf(linkOf(profile) != nullptr);
}

int rzKelNetSendData(NetConnProfile* profile, const void* data, uint16_t length) {
  auto* link = linkOf(profile);
  if (!link || !link->stream || link->status != kKelNetStatusOpen) return kKelNetFailed;
  const std::string_view bytes(static_cast<const char*>(data), length);
  if (link->layer) return resultOf(link->layer->send(bytes));
  link->stream->send(bytes);
  return kKelNetOk;
}

int rzKelNetReceiveData(NetConnProfile* profile, void* buffer, uint16_t* length, KelNetReceiveInfo* info) {
  auto* link = linkOf(profile);
  if (!link || link->waiting.empty()) return kKelNetFailed;
  *length = static_cast<uint16_t>(link->waiting.copy(static_cast<char*>(buffer), *length));
  info->peer = link->sender;
  info->length = *length;
  link->waiting.clear();
  profile->waitingLength = 0;
  return kKelNetOk;
}

int rzKelNetRecvBuff(NetConnProfile* profile, uint8_t** buffer, uint16_t* length, KelNetReceiveInfo* info) {
  auto lent = std::make_unique<uint8_t[]>(*length);
  if (rzKelNetReceiveData(profile, lent.get(), length, info) != kKelNetOk) return kKelNetFailed;
  *buffer = lent.release();
  return kKelNetOk;
}

void rzKelNetReleaseBuff(NetConnProfile* /*profile*/, uint8_t* buffer) { delete[] buffer; }

bool rzKelNetRegIPCPort(int /*port*/, KelIpcCallback callback, NetConnProfile* profile, void* userData,
                        int /*queueDepth*/) {
  auto* link = linkOf(profile);
  if (!link || link->stream) return false;
  link->isIpcPort = true;
  link->callback = callback;
  link->userData = userData;
  return true;
}

bool rzKelDeRegNetIPCPort(NetConnProfile* profile) {
  auto* link = linkOf(profile);
  return link && std::exchange(link->isIpcPort, false);
}

bool rzKelPostMessageSrc(int task, uint16_t id, int /*param*/, const void* header, void* source, uint16_t payloadLength,
                         const void* payload) {
  if (id != kKelMsgIpc || !header || (payloadLength > 0 && !payload)) return false;
  KelIpcHeader fields;
  std::memcpy(&fields, header, sizeof fields);
  // The component hears the message during the post only, so it reads the payload where the library holds it.
  const PostedMessage message{.id = fields.messageId,
                              .payload = {payload ? static_cast<const char*>(payload) : "", payloadLength},
                              .param1 = fields.param1,
                              .protocol = fields.protocol,
                              .sourcePort = fields.sourcePort,
                              .shortParam = fields.shortParam};
  return profiles().post(task, static_cast<const NetConnProfile*>(source), message);
}
