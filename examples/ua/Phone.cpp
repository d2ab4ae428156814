/*
 * Sets up a phone on the host: it settles the listening address, checks the next hop, describes
 * the device, and then opens the library's endpoint on the phone's task. The dispatcher's
 * observers report back a port that cannot be had, a failed TCP connection and the messages that
 * pass. A TCP failure is only recorded when it happens, and waitUntil turns it into a Failure. The
 * free functions at the end read headers and bodies and make text fit to print.
 */
#include "examples/ua/Phone.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

#include "sip/inc/connection/CredentialMask.h"
#include "sip/inc/syntax/SipAddress.h"

namespace ua {
namespace {

namespace host = vesk::host;

// Enough for the last message to be written to its socket.
constexpr Millis kLinger{20};
constexpr rzSessionTimerConfigParams kSessionTimer{.m_nSessionExpires = 1800, .m_nMinSE = vesk::kMinSessionInterval};

bool hasBeenInterrupted = false;

// SIP needs the same port number for TCP and UDP. Port 0 lets the system choose one for TCP, and
// bind then tries that number; when it is taken, the next attempt starts with a new choice.
uint16_t findFreePort(host::Wire& wire, const std::string& ip) {
  constexpr int kAttempts = 10;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const auto tcp = wire.listen(host::makeAddress(ip, 0), [](auto) {});
    if (tcp && wire.bind(tcp->local(), [](auto&&...) {})) return tcp->local().port;
  }
  throw Failure("cannot listen on " + ip);
}

// `origin` ends its own line, so it can close both the o= and the c= line. Only an IPv6 address
// contains a colon. The stream is inactive, so no media is to flow.
std::string sdpWithoutMedia(const std::string& ip) {
  const std::string origin = (ip.find(':') == std::string::npos ? "IN IP4 " : "IN IP6 ") + ip + "\r\n";
  return "v=0\r\no=- 1 1 " + origin + "s=-\r\nc=" + origin + "t=0 0\r\nm=audio 9 RTP/AVP 0\r\na=inactive\r\n";
}

}  // namespace

std::unique_ptr<host::SignalCatch> catchInterrupts(host::World& world) {
  // The flag is shared by the whole process, so an interrupt from before must not end what starts
  // now.
  hasBeenInterrupted = false;
  return world.catchSignals({SIGINT, SIGTERM}, [](int) { hasBeenInterrupted = true; });
}

bool interrupted() { return hasBeenInterrupted; }

Phone::Phone(host::World& world, Settings settings) : m_settings(std::move(settings)), m_task(world) {
  HostPort& own = m_settings.listen;
  // The address goes into the SDP and the device's description, so it has to be a literal one, and
  // a wildcard names no host.
  if (rzKelInetPton(own.host.c_str()).type == kKelIpUnknown || own.host == "0.0.0.0" || own.host == "::") {
    throw UsageError("--listen: " + own.host + " is not an IP address that a peer can send to");
  }
  checkNextHop(world);
  // The port must be settled before address() goes into the default id and describeDevice copies
  // it.
  if (own.port == 0) own.port = findFreePort(world.wire(), own.host);
  if (m_settings.id.empty()) m_settings.id = "sip:vesk@" + address();
  m_sdp = sdpWithoutMedia(own.host);
  describeDevice();

  bool isListening = true;
  m_dispatcher.observers().onListenFailed = [&](const host::Address&) { isListening = false; };
  m_dispatcher.observers().onMessage = std::bind_front(&Phone::observe, this);
  // The library would try the request again over UDP, and let it time out there.
  if (nextHopOf(m_settings)) {
    m_dispatcher.observers().onTcpFailed = [this](const host::Path& path) {
      m_tcpFailure = "cannot connect to " + host::toString(path.remote) + " over TCP";
    };
  }
  m_task.start();
  m_task.run([this] { openEndpoint(); });
  world.settle();
  // This observer refers to a local variable, so it must go before the constructor returns.
  m_dispatcher.observers().onListenFailed = nullptr;

  if (!isListening) {
    // The destructor does not run when the constructor throws, so the processor is deleted here,
    // on its task.
    m_task.run([this] { m_processor.reset(); });
    throw Failure("cannot listen on " + address() + ": the port is in use, or the address is not of this machine");
  }
}

Phone::~Phone() {
  m_task.world().runFor(kLinger);
  const host::Task::Scope scope(m_task);
  m_processor->Close(nullptr);
  // Deleted while the scope is still held; left to the member's own destruction, it would go after
  // the scope.
  m_processor.reset();
}

// The library takes a name that does not resolve for a request without a response. This says it plainly, first.
void Phone::checkNextHop(host::World& world) const {
  const auto hop = nextHopOf(m_settings);
  if (!hop || rzKelInetPton(hop->host.c_str()).type != kKelIpUnknown) return;
  std::optional<std::vector<KelNetAddr>> found;
  const auto query =
      world.wire().resolve(hop->host, [&](const std::vector<KelNetAddr>& addresses) { found = addresses; });
  world.runUntil([&] { return found.has_value(); }, kPatience);
  if (!found || found->empty()) throw Failure(hop->host + " is a name that did not resolve");

  const uint32_t family = rzKelInetPton(m_settings.listen.host.c_str()).type;
  // One address of the right family is enough. A socket of one family cannot send to the other.
  if (std::ranges::none_of(*found, [family](const KelNetAddr& address) { return address.type == family; })) {
    throw UsageError("--listen: " + m_settings.listen.host + " is of another family than the addresses of " +
                     hop->host);
  }
}

// What a real device knows from its modem, its SIM and its operator's configuration.
void Phone::describeDevice() {
  host::Device& device = m_task.device();
  device.address = m_settings.listen.host;
  device.sipPort = m_settings.listen.port;
  device.sim = {.key = m_settings.akaKey, .opc = m_settings.akaOpc};

  // An IMS network knows its subscriber as user@domain, any other registrar by the user alone.
  const SipAddress id(m_settings.id);
  const std::string user(id.getUser().view());
  device.identity.publicUserId = m_settings.id;
  device.identity.homeDomain = id.getHost().view();
  device.identity.privateUserId = m_settings.akaKey.empty() ? user : user + "@" + device.identity.homeDomain;

  host::Configuration& config = device.config;
  config.sip.sigComp = m_settings.sigcomp;
  if (m_settings.tcp) config.sip.tcpThreshold = 1;  // bytes above which a request goes over TCP
  config.normal.registrationStatus = !m_settings.registers;
  if (m_settings.proxy) {
    config.normal.outboundProxy = m_settings.proxy->host;
    config.normal.outboundProxyPort = m_settings.proxy->port;
  } else {
    // Each request then goes to its own next hop: its target, or its dialog's (RFC 3261, 8.1.2).
    config.normal.outboundProxy = "";
  }
}

// Runs on the phone's task, after describeDevice, whose identity it reads.
void Phone::openEndpoint() {
  m_processor = std::make_unique<RequestProcessor>();
  const std::string uri = "sip:" + std::to_string(m_settings.listen.port);
  if (m_processor->Open(uri.c_str(), 0, nullptr) != kErrNone) throw Failure("cannot open " + uri);

  const host::Identity& identity = m_task.device().identity;
  m_processor->SetRegistrationMode(m_settings.registers ? kPlainMode : kIetfMode);
  RzStructAppConfigParams user{};
  user.publicUserId = identity.publicUserId;
  user.homeDomain = identity.homeDomain;
  user.password = m_settings.password;
  m_processor->SetConfigurationParams(&user);
  // By itself, because the call above takes only letters and digits before the "@".
  m_processor->SetSipPrivateUserId(identity.privateUserId.c_str());
  m_processor->EnableSessionTimer(&kSessionTimer);
  m_processor->DisablePreCondition();
}

std::string Phone::address() const {
  return host::toString(host::makeAddress(m_settings.listen.host, m_settings.listen.port));
}

bool Phone::waitUntil(const std::function<bool()>& done, Millis limit) {
  // A TCP failure ends the wait at once and outweighs `done`. It is cleared as it is thrown, so
  // that a later wait starts afresh. False means that the limit has passed.
  const bool isDone = m_task.world().runUntil([&] { return m_tcpFailure || done(); }, limit);
  if (m_tcpFailure) throw Failure(*std::exchange(m_tcpFailure, std::nullopt));
  return isDone;
}

void Phone::say(std::string_view event) const {
  if (!m_settings.quiet) std::puts(printable(event).c_str());
}

void Phone::observe(host::Dispatcher::Direction direction, const host::Path& path, std::string_view text) const {
  const bool isSent = direction == host::Dispatcher::Direction::kSent;
  // The callback gets the text as it was sent, whether or not there is a trace; only the printed
  // copy is masked.
  if (isSent && onSent) onSent(text);
  if (!m_settings.trace) return;
  std::printf("--- %s %s over %s\n%s\n", isSent ? "to" : "from", host::toString(path.remote).c_str(),
              path.protocol == host::Protocol::kTcp ? "TCP" : "UDP",
              printable(vesk::maskCredentials(text), true).c_str());
}

std::string printable(std::string_view text, bool keepsLines) {
  std::string shown;
  for (const char character : text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control characters, which would spoil UTF-8. "a\r\nb" becomes "a b", or keeps its line break
    // without the "\r" when keepsLines is set.
    const bool isControl = static_cast<unsigned char>(character) < ' ' || character == '\x7f';
    if (character != '\r') shown += !isControl || (keepsLines && character == '\n') ? character : ' ';
  }
  return shown;
}

std::string headerOf(CommonComponentsBase& service, const char* name, const char* dialogId) {
  const char* value = service.GetHeader(name, vesk::kOwnMessage, dialogId);
  return value ? value : "";
}

std::string bodyOf(CommonComponentsBase& service) {
  std::string body(service.GetContentLen(), '\0');
  // GetContent tells how much it has written, and the buffer is cut to that. An empty body is not
  // fetched.
  if (!body.empty()) body.resize(service.GetContent(body.data(), static_cast<unsigned int>(body.size())));
  return body;
}

std::string describeStatus(int status, const char* reason) {
  // The library shows a status of its own when a request ends without a final response, and 408 when it times out.
  constexpr int kHighestStatus = 699;
  // 486 with "Busy Here" gives "486 Busy Here", while 0, 408 and 700 give kNoResponse. A 408 that
  // the peer itself has sent reads the same.
  if (status == 0 || status == vesk::kStatusRequestTimeout || status > kHighestStatus) return kNoResponse;
  return std::to_string(status) + " " + (reason ? reason : "");
}

}  // namespace ua
