// What a notifier tells the dispatcher about itself.

#include <algorithm>

#include "base/BoundedCopy.h"
#include "base/Log.h"
#include "base/Record.h"
#include "base/Text.h"
#include "framework/maf/MafMessage.h"
#include "sip/inc/connection/DispatcherLink.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/VeskSipActiveObj.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/syntax/SipUtils.h"
#include "sip/inc/transaction/SipServerConnection.h"

using namespace vesk;

namespace {

constexpr int kDispatcherIpcPort = 4;
constexpr std::uint16_t kLinkBufferSize = 8000;
// Its only effect is that the framework creates the stack's active object.
constexpr signed char kStartMessage = 7;

VeskSipLib* stackFor(SipConnectionNotifier& notifier, const char* operation) {
  VeskSipLib* stack = VeskSipLib_SO::Instance();
  if (!stack) {
    SIP_SERIOUS("SipConnectionNotifier::%s | Critical member NULL", operation);
    notifier.VeskSetLastErrorCode(kErrNoMemory);
  }
  return stack;
}

void traceRecordSizes() {
  constexpr const char* kFormat = "SipConnectionNotifier::rzSipInitAndRegisterWithDispatcher | sizeof(%s): %d";
  SIP_TRACE(kFormat, "RZ_DISP_MSG_DATA", sizeof(RZ_DISP_MSG_DATA));
  SIP_TRACE(kFormat, "VESK_SIP_MSG_DATA", sizeof(VESK_SIP_MSG_DATA));
  SIP_TRACE(kFormat, "RZ_DISP_APP_INFO", sizeof(RZ_DISP_APP_INFO));
  SIP_TRACE(kFormat, "RZ_RemoteIPAddr", sizeof(RZ_RemoteIPAddr));
  SIP_TRACE(kFormat, "RZ_DISP_APP_IDENTITY", sizeof(RZ_DISP_APP_IDENTITY));
  SIP_TRACE(
      "SipConnectionNotifier::rzSipInitAndRegisterWithDispatcher | sizeof(RZNET_ADDR::ipAddress): %d, RZE_IPADDR_TYPE: "
      "%d, RZNET_ADDR:%d",
      sizeof(KelNetAddr::bytes), sizeof(KelNetAddr::type), sizeof(KelNetAddr));
}

void postDeregistration(VeskSipLib& stack, SipConnectionNotifier& notifier, const RegisteredApp& app) {
  DispatcherPost post(stack, notifier, RecordType::kDeregisterApp);
  storeText(post.app().appIdentity, app.id);
  post.app().port = app.port;
  post.send(ToDispatcher::kRouting);
}

// The colons of these URNs are escaped wherever they travel as a feature tag (3GPP TS 24.229, 7.9.2 and 7.9.3).
void escapeServiceTags(std::span<char> field) {
  for (const std::string_view name : {"+g.3gpp.icsi-ref", "+g.3gpp.iari-ref"}) {
    if (!contains(fieldText(field), name)) continue;
    if (const auto escaped = escapeFeatureTag(fieldText(field), name)) storeText(field, *escaped);
  }
}

}  // namespace

void SipConnectionNotifier::rzSipInitServerConnProfile() {
  SIP_TRACE("SipConnectionNotifier::rzSipInitServerConnProfile | Enter this = %x", this);
  const LoopbackLink::Settings settings{
      .remotePort = kDispatcherLoopbackPort, .bufferSize = kLinkBufferSize, .keepOpen = true};
  if (!m_dispatcherLink.open(settings, kDispatcherIpcPort, VeskSipActiveObj::handleIPCMessage, this)) {
    SIP_TRACE("SipConnectionNotifier::rzSipInitServerConnProfile| ERROR cant open port for Registering to Dispatcher");
  }
}

// Null, after a log, when the notifier cannot talk to the dispatcher.
VeskSipLib* SipConnectionNotifier::stackForOpenLink(const char* operation) {
  if (!m_pAppIdListStruct) SIP_ERROR("SipConnectionNotifier::%s | m_pAppIdListStruct is NULL", operation);
  return m_pAppIdListStruct && m_dispatcherLink.isOpen() ? stackFor(*this, operation) : nullptr;
}

void SipConnectionNotifier::rzSipInitAndRegisterWithDispatcher() {
  SIP_TRACE("SipConnectionNotifier::rzSipInitAndRegisterWithDispatcher | Enter this = %x", this);
  VeskSipLib* stack = stackFor(*this, "rzSipInitAndRegisterWithDispatcher");
  if (!stack) return;
  if (!m_pAppIdListStruct) {
    SIP_ERROR("SipConnectionNotifier::rzSipInitAndRegisterWithDispatcher | m_pAppIdListStruct is NULL");
    return;
  }
  rzSipInitServerConnProfile();

  rzSipSetMafAttrs();
  DispatcherPost post(*stack, *this, RecordType::kRegisterApp);
  post.clearRemoteAddress();
  traceRecordSizes();
  post.send(ToDispatcher::kRouting);
  rememberApp(m_app.appIdentity);

  if (auto start = make<MafMessage>()) {
    start->SetAddr(kSipStackPort, kSipStackPort, kDispatcherProtocol, kStartMessage);
    MafMessage::sendOrDelete(std::move(start));
  }
}

void SipConnectionNotifier::rzSipRegisterWithDispatcher(const char* featureTag) {
  SIP_TRACE("SipConnectionNotifier::rzSipRegisterWithDispatcher | Enter. n_pFeatureTag = %s", featureTag);
  VeskSipLib* stack = stackForOpenLink("rzSipRegisterWithDispatcher");
  if (!stack) return;
  if (featureTag) rememberApp(featureTag);
  DispatcherPost(*stack, *this, RecordType::kRegisterApp).send(ToDispatcher::kRouting);
}

void SipConnectionNotifier::rememberApp(const char* id) {
  const auto place =
      std::find_if(m_pAppIdListStruct->begin(), m_pAppIdListStruct->end(), [](const auto& app) { return !app; });
  if (place != m_pAppIdListStruct->end()) *place = RegisteredApp{id, m_app.port};
}

void SipConnectionNotifier::rzSipDeRegisterWithDispatcher(const char* featureTag) {
  SIP_TRACE("SipConnectionNotifier::rzSipDeRegisterWithDispatcher | Enter. n_pFeatureTag = %s",
            featureTag ? featureTag : "NULL");
  VeskSipLib* stack = stackForOpenLink("rzSipDeRegisterWithDispatcher");
  if (!stack) return;

  AppList& apps = *m_pAppIdListStruct;
  for (auto& app : apps) {
    if (!app || (featureTag && app->id != featureTag)) continue;
    postDeregistration(*stack, *this, *app);
    app.reset();

    // Later records have to bear an identity that the dispatcher still knows.
    const auto left = std::find_if(apps.begin(), apps.end(), [](const auto& other) { return other.has_value(); });
    if (left != apps.end()) {
      AppInformation_t& block = changeApp();
      storeText(block.appIdentity, (*left)->id);
      block.port = (*left)->port;
    }
    if (featureTag) return;
  }
}

void SipConnectionNotifier::leaveDispatcher() {
  if (!m_dispatcherLink.isOpen()) return;
  if (VeskSipLib* stack = stackFor(*this, "close")) {
    for (const auto& app : registeredApps()) {
      if (app) postDeregistration(*stack, *this, *app);
    }
  }
  m_pAppIdListStruct.reset();
  if (!m_dispatcherLink.deregisterPort()) {
    SIP_ERROR("SipConnectionNotifier::rzSipDeRegisterWithDispatcher | rzKelDeRegNetIPCPort returned RZ_FALSE");
  }
  if (!m_dispatcherLink.close()) SIP_ERROR("SipConnectionNotifier::close | Not able to delete the Socket");
}

std::span<const std::optional<RegisteredApp>> SipConnectionNotifier::registeredApps() const {
  if (!m_pAppIdListStruct) return {};
  return *m_pAppIdListStruct;
}

void SipConnectionNotifier::UpdateAppCapability(RZ_APP_CAPABILITY* capability) {
  if (!capability) {
    SIP_ERROR("SipConnectionNotifier::UpdateAppCapability | input is NULL");
    return;
  }
  VeskSipLib* stack = stackForOpenLink("UpdateAppCapability");
  if (!stack) return;

  for (auto& field : capability->featureTags) escapeServiceTags(field);
  const std::string_view id = fieldText(capability->featureTags[0]);
  const auto apps = registeredApps();
  if (std::none_of(apps.begin(), apps.end(), [id](const auto& app) { return app && equalsIgnoreCase(app->id, id); })) {
    SIP_ERROR("SipConnectionNotifier::UpdateAppCapability | App %s not registered", id);
    return;
  }
  DispatcherPost(*stack, *this, RecordType::kAppCapability)
      .send(ToDispatcher::kAppCapability, asText(bytesOf(*capability)));
}

int SipConnectionNotifier::rzSipSendPendingTransCount(unsigned short count) {
  SIP_TRACE("SipConnectionNotifier::rzSipSendPendingTransCount | Enter. iPendingTransCount = %d", count);
  VeskSipLib* stack = VeskSipLib_SO::Instance();
  if (!stack) {
    SIP_SERIOUS("SipConnection::rzSipSendPendingTransCount | Critical member NULL");
    return 0;
  }
  rzSipSetMafAttrs();
  DispatcherPost post(*stack, *this, RecordType::kPendingCount);
  post.clearRemoteAddress();
  post.setFirstParameter(count);
  return post.send(ToDispatcher::kPendingCount) ? 1 : 0;
}

int SipConnectionNotifier::rzSipFetchPendingTransCount(unsigned short ueClientPort) const {
  SIP_TRACE("SipConnectionNotifier::rzSipFetchPendingTransCount | Enter. n_iUEClientPort = %d", ueClientPort);
  return std::any_of(m_requests.begin(), m_requests.end(), [ueClientPort](const SipServerConnection* request) {
    return request->rzSipGetNumTransByPort(ueClientPort) > 0;
  });
}
