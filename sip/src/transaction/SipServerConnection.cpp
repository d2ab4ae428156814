// The life of a server connection, and the building of its responses.

#include "sip/inc/transaction/SipServerConnection.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "base/Log.h"
#include "base/Memory.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/SipReqConnection.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipClientConnection.h"

using namespace vesk;

namespace {

bool lists100rel(const SipConnection& request, const HeaderKey& header) {
  const auto values = request.headerValues(header);
  return std::any_of(values.begin(), values.end(), [](std::string_view value) { return contains(value, "100rel"); });
}

constexpr std::size_t alignedUp(std::size_t offset, std::size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

// Where the companion and the room for the headers begin in a block that holds its connection first. The block is
// aligned for each, and the room as the heap aligns.
static_assert(alignof(SipServerConnection) <= alignof(std::max_align_t));
constexpr std::size_t kCompanionOffset = alignedUp(sizeof(SipServerConnection), alignof(SipReqConnection));

}  // namespace

std::size_t SipServerConnection::headerRoomOffset() {
  return alignedUp(kCompanionOffset + companionInsideBytes(), alignof(std::max_align_t));
}

SipServerConnection::SipServerConnection() : SipServerConnection(nullptr) {}

SipServerConnection::SipServerConnection(SipConnectionNotifier* owner) : SipServerConnection(owner, nullptr) {}

SipServerConnection::SipServerConnection(SipConnectionNotifier* owner, void* companionRoom,
                                         std::size_t headerRoomBehindCompanion)
    : SipConnection(kServerSideConnection, kServerTransaction, companionRoom, headerRoomBehindCompanion) {
  SIP_TRACE("SipServerConnection::SipServerConnection | this: %x", this);
  if (!owner) return;
  rzSipSetConnNotifier(owner);
  rzSipSetContactLocalPort(owner->rzSipGetContactLocalPort());
  setConnectionEventListener(owner->connectionEventListener());
}

std::unique_ptr<SipServerConnection> SipServerConnection::makeWithCompanionInside(SipConnectionNotifier* owner,
                                                                                  std::size_t headerRoom,
                                                                                  std::size_t bodyRoom) {
  if (headerRoom == 0) bodyRoom = 0;
  const std::size_t size =
      headerRoom == 0 ? kCompanionOffset + companionInsideBytes() : headerRoomOffset() + headerRoom + bodyRoom;
  void* block = allocate(MemoryCategory::kSip, size, AllocationSite(__PRETTY_FUNCTION__, 0));
  if (!block) return nullptr;
  // The block begins with the connection, so the operator delete of its class frees the whole of it.
  auto* connection = ::new (block) SipServerConnection(owner, static_cast<char*>(block) + kCompanionOffset);
  connection->giveStreamRoomToCompanion();
  connection->m_headerRoomBytes = static_cast<std::uint32_t>(headerRoom);
  if (bodyRoom != 0) connection->giveBodyRoom(static_cast<char*>(block) + headerRoomOffset() + headerRoom, bodyRoom);
  return std::unique_ptr<SipServerConnection>(connection);
}

std::unique_ptr<SipServerConnection> SipServerConnection::makeWithRoomBehindCompanion(SipConnectionNotifier* owner,
                                                                                      std::size_t headerRoom) {
  std::unique_ptr<SipServerConnection> connection(new (AllocationSite(__PRETTY_FUNCTION__, 0))
                                                      SipServerConnection(owner, nullptr, headerRoom));
  if (!connection) return nullptr;
  connection->m_headerRoomBytes = static_cast<std::uint32_t>(headerRoom);
  connection->m_isHeaderRoomBehindCompanion = true;
  return connection;
}

std::span<std::byte> SipServerConnection::headerRoom() {
  if (m_headerRoomBytes == 0) return {};
  if (m_isHeaderRoomBehindCompanion) return headerRoomBehindCompanion(m_headerRoomBytes);
  return {reinterpret_cast<std::byte*>(this) + headerRoomOffset(), m_headerRoomBytes};
}

SipServerConnection::~SipServerConnection() {
  SIP_TRACE("SipServerConnection::~SipServerConnection | this: %x", this);
  tearDown();
}

void SipServerConnection::close() {
  const CallScope scope;
  SIP_TRACE("SipServerConnection::close |Enter.this = %x", this);
  closeInScope();
  if (isCloseDeferred()) SIP_TRACE("SipServerConnection::close | Close deferred since transaction exisiting. Return");
}

void SipServerConnection::shed() {
  SipConnection::shed();
  m_sipFrag.reset();
  keepOnlyWhatRepeatsNeed();
}

void SipServerConnection::finishClose() {
  storeListener(nullptr);
  m_sipFrag.reset();

  SipConnectionNotifier* owner = notifier();
  if (!owner) {
    SIP_ERROR("SipServerConnection::close() | Conn Notifier is NULL");
    return;
  }
  SIP_TRACE("SipServerConnection::close | ParentConnNotifier = %x", owner);
  SipDialog* dialog = rzSipGetActiveDialog();
  if (dialog && owner->rzSipIsServerConnPresent(this)) dialog->replaceClosingConnection(*this);
  if (isCallIdRegistered()) {
    SIP_TRACE("SipServerConnection::close | DeRegister Call_Id - %s", callId());
    SIP_TRACE("SipServerConnection::close | Ssc - %x", this);
    rzSipRegWithRoutingMgr(kRemoveCallIdEvent, kCallIdUnregistered);
  }
  owner->rzSipRemoveServerConnection(this);
  SIP_TRACE("SipServerConnection::close | Leaving.this = %x", this);
}

void SipServerConnection::unlink() {
  if (SipDialog* dialog = rzSipGetActiveDialog()) dialog->rzSipResetConnectionReferences(this);
  VeskSipLib* stack = VeskSipLib_SO::Instance();
  if (!stack) {
    SIP_SERIOUS("SipConnection::~SipServerConnection() pVeskSipLib is NULL");
    return;
  }
  if (isCallIdRegistered()) {
    SIP_TRACE("SipServerConnection::~SipServerConnection | DeRegister Call_Id - %s", callId());
    rzSipRegWithRoutingMgr(kRemoveCallIdEvent, kCallIdUnregistered);
  }
  stack->rzSipRemoveServerConn(this);
}

void SipServerConnection::initResponse(int statusCode) {
  SIP_TRACE("SipServerConnection::initResponse|Enter.n_iRespCode = %d", statusCode);
  rzSipInitResponse(statusCode);
  if (rzSipGetLastErrorCode() == kErrNone) markResponseInitialised();
  SIP_TRACE("SipServerConnection::initResponse | Exit");
}

void SipServerConnection::rzSipInitResponse(int statusCode) {
  SIP_TRACE("SipServerConnection::rzSipInitResponse|Enter. n_iRespCode = %d", statusCode);
  if (statusCode < sip_status::kTrying || statusCode > sip_status::kHighest) {
    VeskSetLastErrorCode(kErrInvalidArgument);
    return;
  }

  const MirelConfig::RecordReading reading(config());
  m_hasOwnContact = false;
  setOwnStatus(static_cast<short>(statusCode));

  keepRequestHeaders(statusCode);
  addOwnHeaders(statusCode);
  prepareTransaction(statusCode);
  dropOutputStream();
  VeskSetLastErrorCode(kErrNone);
  SIP_TRACE("SipServerConnection::rzSipInitResponse | Exit");
}

// RFC 3261, 8.2.6 and 12.1.1. The received values of the parties and the hops keep their escapes, so that each goes
// back as the peer wrote it.
void SipServerConnection::keepRequestHeaders(int statusCode) {
  rzSipSetAllHeadersToNotNeeded();
  static constexpr HeaderKey kCopied[] = {"From", "To", "Call-ID", "CSeq", "Via"};
  for (const HeaderKey& name : kCopied) keepReceivedHeader(name);

  if (statusCode == sip_status::kTrying && hasMethod("INVITE") && hasHeader("Timestamp")) {
    SIP_TRACE("SipServerConnection::rzSipInitResponse | Adding TimeStamp header");
    rzSipSetThisHeader(HeaderKey("Timestamp"));
  }
  if (statusCode >= sip_status::kRinging && !isFailure(statusCode) && hasHeader("Record-Route")) {
    keepReceivedHeader(HeaderKey("Record-Route"));
  }
}

// RFC 3262, section 3.
void SipServerConnection::requireAcknowledgement() {
  if (!replaceHeader("RSeq", std::to_string(rzSipGetRSeqValue()))) {
    SIP_ERROR("SipServerConnection::rzSipInitResponse | rzSipSetHeader on RZ_SIP_RSEQ_STR failed");
  }
  if (!replaceHeader("Require", "100rel")) {
    SIP_ERROR("SipServerConnection::rzSipInitResponse | rzSipSetHeader on RZ_SIP_REQUIRE_STR failed");
  }
}

// Each of these replaces all that the request had under the same name.
void SipServerConnection::addOwnHeaders(int statusCode) {
  const bool isTrying = statusCode == sip_status::kTrying;
  if (isProvisional(statusCode) && !isTrying && (lists100rel(*this, "Require") || lists100rel(*this, "Supported"))) {
    requireAcknowledgement();
  }
  if (!setContentLength(0)) {
    SIP_ERROR("SipServerConnection::rzSipInitResponse | rzSipSetHeader on RZ_SIP_CONTENT_LENGTH_STR Failed");
  }
  if (hasMethod("BYE") && config() && config()->GetIMSOperationMode() == RZ_CONFIG_IMS_OPRT_DOVRA_MODE) {
    if (const Text userAgent{config()->GetUserAgentfromNV()}) replaceHeader("User-Agent", userAgent.get());
  }
  rzSipAddAppSpecificHeaders(kSipResponses);

  const bool isIms = notifier() && notifier()->GetRegistrationMode() != kIetfMode;
  if (!isIms || isTrying || method().empty() || hasMethod("CANCEL")) return;
  const char* accessNetwork = rzSipIMSGeneratePAccessNetworkInfo();
  rzSetPANIFlag(accessNetwork != nullptr);
  if (accessNetwork) {
    replaceHeader("P-Access-Network-Info", accessNetwork);
    SIP_TRACE("SipServerConnection::initResponse | PANI header success");
  } else {
    SIP_ERROR("SipServerConnection::initResponse | PANI header failure");
  }
}

void SipServerConnection::prepareTransaction(int statusCode) {
  SIP_TRACE("m_iTransId:%d", currentTransactionId());
  const bool isInvite = hasMethod("INVITE");

  // The request's transaction is looked up only where the response changes it. A received request has the one that
  // was opened for it, current from then on, so the lookup would find no other.
  if (isInvite && statusCode != sip_status::kTrying && !isFailure(statusCode)) {
    RzSipTransaction* own = ownTransaction();
    if (own || isSuccess(statusCode)) m_hasOwnContact = rzSipInitContactHeader();
    const bool isProgress = statusCode == sip_status::kSessionProgress;
    if (own) own->rzSipSetTransState(isProgress ? RZ_SIP_PROCEEDING_STATE : RZ_SIP_TRYING_STATE);
  } else if (isFailure(statusCode) && !contains(headerValue("CSeq"), "INVITE")) {
    if (RzSipTransaction* own = ownTransaction()) own->rzSipSetTransState(RZ_SIP_COMPLETED_STATE);
  } else if (hasMethod("REFER") && !isProvisional(statusCode)) {
    m_hasOwnContact = rzSipInitContactHeader();
  } else if (isInvite && isFailure(statusCode)) {
    if (RzSipTransaction* own = ownTransaction()) own->stopTimerOfType(kTimerR);
  }

  if (RzSipTransaction* current = currentTransaction()) current->rzSipSetTransStatusCode(rzSipGetStatusCode());
}

RzSipTransaction* SipServerConnection::ownTransaction() {
  return !transactions().empty() && rzSipIsTransactionPresent() == 1 ? currentTransaction() : nullptr;
}

int SipServerConnection::setReasonPhrase(const char* phrase) {
  if (!phrase) {
    SIP_TRACE("SipServerConnection::setReasonPhrase || n_pPhrase is NULL");
    VeskSetLastErrorCode(kErrInvalidArgument);
    return 1;
  }
  VeskSetLastErrorCode(kErrNone);
  rzSipSetResponsePhrase(phrase);
  return rzSipGetLastErrorCode() == kErrNone ? 0 : 1;
}

bool SipServerConnection::hasFinalResponse() const {
  return rzSipGetStatusCode() >= sip_status::kOk && !isResponsePending();
}

void SipServerConnection::refuse(int statusCode, const char* failureLog) {
  if (isRetired() || isCloseDeferred()) return;
  if (hasMethod("ACK") || hasFinalResponse()) return closeAndRelease();
  const CallScope scope;
  if (notifier() && notifier()->rzSipInitResponse(this, statusCode)) {
    sendAndRelease(failureLog);
  } else {
    retire();
  }
}

bool SipServerConnection::refuseIfCrossing(const char* failureLog) {
  const SipDialog* dialog = rzSipGetActiveDialog();
  const std::optional<int> refusal = dialog ? dialog->refusalOfPeersOffer(*this) : std::nullopt;
  if (!refusal) return false;
  if (!notifier() || !notifier()->rzSipInitResponse(this, *refusal)) {
    retire();
    return true;
  }
  if (const std::optional<std::string> retryAfter = retryAfterOfRefusal(*refusal))
    setHeader("Retry-After", retryAfter->c_str());
  sendAndRelease(failureLog);
  return true;
}

void SipServerConnection::sendAndRelease(const char* failureLog) {
  const CallScope scope;
  const int result = send();
  const bool isUnderWay = result == kSent || result == kSentWithoutTransaction || result == kSendWaitsForDns;
  if (isUnderWay) {
    closeAndRelease();
  } else {
    SIP_ERROR(failureLog);
  }
  // A transaction is of no use without a response to repeat, and would never end without its timers.
  if (!isUnderWay || transactions().find([](const RzSipTransaction& left) { return !left.IsValidTransaction(); }))
    retire();
}

const char* SipServerConnection::getReferredDialogID() {
  const SipDialog* dialog = rzSipGetActiveDialog();
  if (!dialog || !dialog->isReferred()) return nullptr;
  SIP_TRACE("SipServerConnection::getReferredDialogID | Returning DiaologId = %s", dialog->getDialogID());
  return dialog->getDialogID();
}

void SipServerConnection::SetAppCallId(unsigned int id) {
  if (SipDialog* dialog = getDialog()) dialog->SetAppCallId(id);
}

void SipServerConnection::rzSipSetSipFragClientConn(SipClientConnection* fragment) {
  if (fragment != m_sipFrag.get()) m_sipFrag.reset(fragment);
}
