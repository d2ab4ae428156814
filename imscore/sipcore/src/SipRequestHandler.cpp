// The handler's life cycle, and the connections that its accessors work on.

#include "imscore/sipcore/inc/SipRequestHandler.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "imscore/sipcore/inc/CallAnswers.h"
#include "imscore/sipcore/inc/SipRequestProcessor.h"
#include "sip/inc/connection/Outputstream.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"

using vesk::kOwnMessage;
using vesk::viewOf;

namespace {

constexpr vesk::AuthPolicy kAuthPolicy{.service = "SipRequestHandler", .keepsAnswering = true};

// An offer or an answer, that is (RFC 6337, 2.2). No other body may come back in a session refresh.
bool mayCarryOffer(const SipConnection& message) {
  return message.hasMethod("INVITE") || message.hasMethod("UPDATE") || message.hasMethod("PRACK");
}

// A handler's block: the head, the handler, and the room behind it, each at the strictest alignment.
constexpr std::size_t kHeadSize = SipRequestHandler::roomFor(sizeof(vesk::HandlerBlock));
constexpr std::size_t kHandlerSize = SipRequestHandler::roomFor(sizeof(SipRequestHandler));
static_assert(alignof(SipRequestHandler) <= alignof(std::max_align_t));

}  // namespace

// The part of a user that has ended stays allocated while others use the block: the address sanitizer is told, so that
// a late use of it is reported as a use of freed memory would be.
void vesk::HandlerBlock::leave(void* part, std::size_t size) {
  if (--m_users == 0) {
    deallocate(MemoryCategory::kIms, this);
  } else {
    ASAN_POISON_MEMORY_REGION(part, size);
  }
}

std::unique_ptr<SipRequestHandler> SipRequestHandler::make(SipRequestProcessor* processor, SipServerConnection* request,
                                                           std::size_t roomSize) {
  if (roomSize == 0) return vesk::make<SipRequestHandler>(processor, request);
  auto* block = static_cast<std::byte*>(vesk::allocate(vesk::MemoryCategory::kIms, kHeadSize + kHandlerSize + roomSize,
                                                       vesk::AllocationSite(__PRETTY_FUNCTION__, 0)));
  if (!block) return nullptr;
  std::unique_ptr<SipRequestHandler> handler(::new (block + kHeadSize) SipRequestHandler(processor, request));
  handler->m_block = ::new (block) vesk::HandlerBlock;
  handler->m_room = {block + kHeadSize + kHandlerSize, roomSize};
  return handler;
}

void SipRequestHandler::operator delete(SipRequestHandler* handler, std::destroying_delete_t) {
  vesk::HandlerBlock::destroy(handler, handler->m_block, sizeof(SipRequestHandler));
}

SipRequestHandler::Room SipRequestHandler::takeRoom(std::size_t size) {
  if (size == 0 || m_room.size() < size) return {};
  m_block->join();
  void* place = m_room.data();
  m_room = m_room.subspan(std::min(roomFor(size), m_room.size()));
  return {place, m_block};
}

SipRequestHandler::SipRequestHandler()
    : DialogService(nullptr, vesk::kNoService, kAuthPolicy), MafTimer(0, 0), m_requestKey(nullptr) {}

SipRequestHandler::SipRequestHandler(SipRequestProcessor* processor, SipServerConnection* request)
    : DialogService(processor, vesk::kRequestHandlerService, kAuthPolicy),
      MafTimer(0, 0),
      m_pSipServerConnection(request),
      m_requestKey(static_cast<SipConnection*>(request)) {
  IMS_TRACE("SipRequestHandler::SipRequestHandler|m_pSipServerConnection:%x", request);
  if (!request) {
    IMS_ERROR("SipRequestHandler::SipRequestHandler : m_pSipServerConnection is NULL");
    return;
  }
  request->rzSipSetResponseListener(this);
  request->setConnectionEventListener(this);
  m_bIsReInviteSession = request->rzSipGetReInviteConn() == 1;
  if (request->notifier()) {
    takeIdentityOf(*request->notifier());
  } else {
    IMS_ERROR("SipRequestHandler::SipRequestHandler : m_pSipConectionNotifier is NULL");
  }
  request->VeskSetLastErrorCode(kErrNone);
  armAnswerDeadline(*request);
}

// The timer that repeats a 2xx to INVITE watches the answer of any other request. One that the stack has answered
// already, such as a BYE, has nothing left to watch.
void SipRequestHandler::armAnswerDeadline(const SipServerConnection& request) {
  if (!vesk::isAnsweredInTime(request) || request.hasFinalResponse() || !request.config()) return;
  if (StartTimer(vesk::kHeldAnswerDeadlineT1 * request.config()->GetTimerT1(configId())) != 0) {
    IMS_SERIOUS("SipRequestHandler::SipRequestHandler | FATAL Timer start failed");
  }
}

SipRequestHandler::~SipRequestHandler() {
  IMS_TRACE("SipRequestHandler::~SipRequestHandler | this = %x", this);
  if (!isRetired()) release();
}

void SipRequestHandler::Close() {
  const vesk::CallScope scope;
  IMS_TRACE("SipRequestHandler::Close | this = %x", this);
  if (processor()) processor()->rzRemoveSipRequestHandler(this);
  retire();
}

void SipRequestHandler::onRetired() { release(); }

void SipRequestHandler::release() {
  const vesk::CallScope scope;
  StopTimer();
  forgetListeners();
  if (dialog() && dialog()->eventListener() == this) dialog()->SetDialogEventListener(nullptr);

  IMS_TRACE("SipRequestHandler::Close | Closing Client connections and Setting Listener to NULL");
  closeForGood();

  SipServerConnection* request = serverConnection();
  if (!request) {
    IMS_TRACE("SipRequestHandler::Close() : ServerConnection is not found. Not calling close");
    return;
  }
  m_pSipServerConnection.reset();
  request->setConnectionEventListener(nullptr);
  // Whatever the component has done, the request gets its final response.
  vesk::releaseAnswered(*request);
}

void SipRequestHandler::notifyRequest(SipConnectionNotifier* notifier) {
  if (!notifier) return;
  IMS_TRACE("SipRequestHandler::notifyRequest| Got a Request");
  if (processor()) {
    processor()->notifyRequest(notifier);
    return;
  }
  IMS_ERROR("SipRequestHandler::notifyRequest | m_pParentReqProcessor is null");
  DialogService::notifyRequest(notifier);
}

// Choosing a connection.

SipConnection* SipRequestHandler::getConnection() { return serverConnection(); }

SipDialog* SipRequestHandler::dialog() const {
  return serverConnection() ? serverConnection()->rzSipisDialogPresent() : nullptr;
}

SipConnection* SipRequestHandler::selectConnection(const char* /*dialogId*/, int which) {
  const bool hasSentRequest = mainConnection() || (which == vesk::kActiveResponse && activeResponse());
  return hasSentRequest ? getLatestConnectionFromDialog(which) : serverConnection();
}

SipConnection* SipRequestHandler::getLatestConnectionFromDialog(int which) const {
  if (which == vesk::kActiveResponse) return activeResponse();
  SipConnection* latest = dialog() ? dialog()->latestConnection() : serverConnection();
  if (!latest) IMS_ERROR("SipRequestHandler::getLatestConnectionFromDialog | Sip Connection is NULL");
  return latest;
}

void SipRequestHandler::noteMissingConnection() { SetLastErrorCode(kErrGeneral); }

SipClientConnection* SipRequestHandler::currentRequest(const char* /*dialogId*/) { return mainConnection(); }

SipConnection* SipRequestHandler::timerConnection(const char* /*dialogId*/) { return serverConnection(); }

void SipRequestHandler::SetLastErrorCode(VESK_EXCEPTION_CODES code, SipConnection* connection) {
  if (!connection) connection = selectConnection(nullptr, kOwnMessage);
  if (connection) connection->VeskSetLastErrorCode(code);
}

// Reading.

const char* SipRequestHandler::GetHeader(const char* name, int which, const char* dialogId) {
  if (!viewOf(name).empty()) return DialogService::GetHeader(name, which, dialogId);
  SetLastErrorCode(kErrInvalidArgument);
  return nullptr;
}

SipMultipartMessageBody** SipRequestHandler::GetMultiPartContent(const char* dialogId, int which, unsigned char* buffer,
                                                                 unsigned int size) {
  if (SipConnection* connection = selectConnection(dialogId, which)) return listBodyParts(*connection, buffer, size);
  IMS_ERROR("SipRequestHandler::GetMultiPartContent | Sip Connection is NULL");
  return nullptr;
}

const char* SipRequestHandler::GetRcvdReqestUri() {
  return serverConnection() ? serverConnection()->getRequestURI() : nullptr;
}

const char* SipRequestHandler::getRemoteContactValue() {
  SetLastErrorCode(serverConnection() ? kErrNone : kErrGeneral, serverConnection());
  return serverConnection() ? serverConnection()->keptContact() : nullptr;
}

const char* SipRequestHandler::GetDialogID() {
  const char* id = dialog() ? dialog()->getDialogID() : nullptr;
  SetLastErrorCode(id ? kErrNone : kErrGeneral);
  return id;
}

int SipRequestHandler::sipGetDialogState() {
  if (dialog()) return dialog()->storedState();
  if (serverConnection()) {
    IMS_TRACE("SipRequestHandler::sipGetDialogState | DialogState returned RZ_NULL");
  } else {
    IMS_ERROR("SipRequestHandler::sipGetDialogState | m_pSipServerConnection is RZ_NULL");
  }
  return RZ_SIP_DIALOG_NEW_STATE;
}

int SipRequestHandler::GetSipFragStatusCode() {
  SipClientConnection* fragment = serverConnection() ? serverConnection()->GetSipFragClientConn() : nullptr;
  SetLastErrorCode(fragment ? kErrNone : kErrGeneral);
  if (fragment) return fragment->getStatusCode();
  IMS_ERROR("SipRequestHandler::GetSipFragStatusCode() | No Sip Frag message");
  return -1;
}

// Writing.

SipConnection* SipRequestHandler::connectionForHeader(const char* operation, bool hasInput) {
  if (!hasInput) {
    IMS_ERROR("SipRequestHandler::%s | Sent a NULL/EMPTY Header name or value", operation);
    SetLastErrorCode(kErrInvalidArgument);
    return nullptr;
  }
  SipConnection* connection = selectConnection(nullptr, kOwnMessage);
  if (!connection) IMS_ERROR("SipRequestHandler::%s | Sip Connection is NULL", operation);
  return connection;
}

void SipRequestHandler::SetHeader(const char* name, const char* value, const char* /*dialogId*/) {
  SipConnection* connection = connectionForHeader("SetHeader", !viewOf(name).empty() && !viewOf(value).empty());
  if (!connection) return;
  // The route of each request comes from the dialog.
  if (!vesk::equalsIgnoreCase(name, "Route")) SetHeaderInAddArray(name, value);
  if (connection->setHeader(name, value) != 0) IMS_ERROR("SipRequestHandler::SetHeader | setHeader Failed");
}

void SipRequestHandler::AddHeader(const char* name, const char* value, const char* /*dialogId*/) {
  SipConnection* connection = connectionForHeader("AddHeader", !viewOf(name).empty() && !viewOf(value).empty());
  if (!connection) return;
  AddHeaderInAddArray(name, value);
  if (connection->addHeader(name, value) != 0) IMS_ERROR("SipRequestHandler::AddHeader | addHeader Failed");
}

void SipRequestHandler::RemoveHeader(const char* name, const char* /*dialogId*/) {
  SipConnection* connection = connectionForHeader("RemoveHeader", !viewOf(name).empty());
  if (!connection) return;
  IMS_TRACE("SipRequestHandler::RemoveHeader | Remove header from connection %x", connection);
  RemoveHeaderInAddArray(name);
  connection->removeHeader(name);
}

void SipRequestHandler::RemoveHeaderAllValues(const char* name, const char* /*dialogId*/) {
  SipConnection* connection = connectionForHeader("RemoveHeaderAllValues", !viewOf(name).empty());
  if (!connection) return;
  RemoveMultipleHeaderInAddArray(name);
  connection->removeHeaderAllValues(name);
}

Outputstream* SipRequestHandler::OpenContentOutputStream() {
  if (SipConnection* connection = selectConnection(nullptr, kOwnMessage)) return connection->openContentOutputStream();
  IMS_ERROR("SipRequestHandler::OpenContentOutputStream | Sip Connection is NULL");
  return nullptr;
}

void SipRequestHandler::setMessageBody(const char* body) {
  setMessageBody(body, static_cast<unsigned int>(viewOf(body).size()));
}

void SipRequestHandler::setMessageBody(const char* body, unsigned int length) {
  if (!body) {
    IMS_ERROR("SipRequestHandler::setMessageBody| n_pMessageBody is NULL");
    return;
  }
  SipConnection* connection = selectConnection(nullptr, kOwnMessage);
  Outputstream* stream = connection ? connection->openContentOutputStream() : nullptr;
  if (!stream) {
    IMS_ERROR("SipRequestHandler::setMessageBody| Sip Connection is NULL");
    return;
  }
  stream->write(body, length);
  if (dialog() && mayCarryOffer(*connection)) {
    // The dialog holds the very bytes of the stream, unless the stream refused them.
    if (stream->rzSipGetLastErrorCode() == kErrNone) {
      dialog()->StoreLastContent(connection, stream->body());
    } else {
      dialog()->StoreLastContent(connection, body, length);
    }
  }
  SetLastErrorCode(stream->rzSipGetLastErrorCode(), connection);
}

void SipRequestHandler::setLocalPort(unsigned short port) {
  SetLastErrorCode(serverConnection() ? kErrNone : kErrGeneral, serverConnection());
  if (serverConnection()) {
    serverConnection()->setSipLocalPort(port);
  } else {
    storeLocalPort(port);
  }
}

void SipRequestHandler::SetAppCallId(unsigned int id) {
  if (serverConnection()) serverConnection()->SetAppCallId(id);
}

// The session timer.

const char* SipRequestHandler::receivedSessionExpires() const {
  return m_pReceivedSessionExpires ? m_pReceivedSessionExpires->c_str() : nullptr;
}

void SipRequestHandler::rzSipSetReceivedSessionExpiresHeader(const char* value) {
  if (value) {
    m_pReceivedSessionExpires = std::string(value);
  } else {
    IMS_ERROR("SipRequestHandler::rzSipSetReceivedSessionExpiresHeader | n_pSessionExpires is NULL");
  }
}

bool SipRequestHandler::SetNewSessionExpiresAndResend() {
  const vesk::InDialogRequest* request = findInDialogRequest(mainConnection());
  if (!request) return false;
  // The connection may show the 422 by now.
  request->restoreHeadersOn(*mainConnection());
  return resendWithMinimumOnMain(request->body());
}
