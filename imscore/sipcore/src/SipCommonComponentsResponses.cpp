// The responses that wait to be taken, and the in-dialog requests that wait for theirs.

#include <algorithm>

#include "base/Log.h"
#include "imscore/sipcore/inc/SipCommonComponentsBase.h"
#include "sip/inc/transaction/SipClientConnection.h"

using ResponseLink = vesk::Weak<SipClientConnection>;

// Responses.

void SipCommonComponentsBase::activateResponse(SipClientConnection& response) {
  m_pActiveResponseClientConn = &response;
  // A clean-up leaves a status on the connection, but nothing that could be received.
  if (response.rzSipGetStatusCode() != vesk::kStatusCleanUp) m_responses.emplace_back(&response);
}

bool SipCommonComponentsBase::hasWaitingResponse() const {
  return std::any_of(m_responses.begin(), m_responses.end(), [](const ResponseLink& link) { return link.get(); });
}

// Unlists a response, and gives the connection of its request.
SipClientConnection* SipCommonComponentsBase::RemoveClientConnInList(SipClientConnection& response) {
  const auto listed = std::find(m_responses.begin(), m_responses.end(), &response);
  if (listed != m_responses.end()) {
    IMS_TRACE("Removing Sip Client Conn from List---->%x", &response);
    m_responses.erase(listed);
  }
  return response.mainConnection();
}

int SipCommonComponentsBase::Receive() {
  const vesk::CallScope scope;
  m_pActiveResponseClientConn.reset();
  std::erase(m_responses, nullptr);

  bool isTaken = false;
  if (m_responses.empty()) {
    IMS_ERROR("SipCommonComponentsBase::Receive | No Response received");
  } else if (SipClientConnection* request = RemoveClientConnInList(*m_responses.front())) {
    isTaken = request->receive(0) == 1;
    if (!isTaken) IMS_ERROR("SipCommonComponentsBase:: Receive | Receive on the Child Connection Failed");
  } else {
    IMS_ERROR("SipCommonComponentsBase:: Receive | Main Client Connection cannot be NULL");
  }
  rzRemoveGetNewClientConnInList();
  return isTaken;
}

int SipCommonComponentsBase::rzReceiveLastConnection() {
  const vesk::CallScope scope;
  SipClientConnection* response = activeResponse();
  m_pActiveResponseClientConn.reset();

  bool isTaken = false;
  if (!response) {
    IMS_ERROR("SipCommonComponentsBase::rzReceiveLastConnection | m_pActiveResponseClientConn is NULL");
  } else if (SipClientConnection* request = RemoveClientConnInList(*response)) {
    isTaken = response->rzSipGetStatusCode() != vesk::kStatusCleanUp && request->rzSipReceiveLastConnection() == 1;
    if (!isTaken) {
      IMS_ERROR("SipCommonComponentsBase::rzReceiveLastConnection | Receive on the Last Child Connection Failed");
    }
  } else {
    IMS_ERROR("SipCommonComponentsBase::rzReceiveLastConnection | Invalid. No Main Client Connection");
  }
  rzRemoveGetNewClientConnInList();
  return isTaken;
}

void SipCommonComponentsBase::DeleteTailChildConnection() {
  const vesk::CallScope scope;
  SipClientConnection* response = activeResponse();
  if (!response) {
    IMS_ERROR("SipCommonComponentsBase::DeleteTailChildConnection | Input m_pActiveResponseClientConn is NULL");
    return;
  }
  if (!RemoveClientConnInList(*response)) {
    IMS_ERROR("SipCommonComponentsBase::DeleteTailChildConnection | Main Client Connection is NULL");
    return;
  }
  m_pActiveResponseClientConn.reset();
  discardResponse(*response);
}

void SipCommonComponentsBase::discardResponse(SipClientConnection& response) {
  SipClientConnection* request = response.mainConnection();
  if (request && response.rzSipGetStatusCode() != vesk::kStatusCleanUp) {
    request->rzSipDeleteTailChildConnection(&response);
  }
}

void SipCommonComponentsBase::dropResponse() {
  IMS_TRACE("%s::notifyResponse | Removing the Notified Response Last Child Conn-->%x", m_authenticator.serviceName(),
            activeResponse());
  DeleteTailChildConnection();
}

bool SipCommonComponentsBase::isAnswerable(SipClientConnection* response) {
  if (!response) {
    IMS_ERROR("%s::notifyResponse | NULL parameter", m_authenticator.serviceName());
  } else if (!response->parentConnection()) {
    IMS_ERROR("%s::notifyResponse | Parent Client Connection is NULL", m_authenticator.serviceName());
  }
  return response && response->parentConnection();
}

void SipCommonComponentsBase::forgetResponsesTo(const SipClientConnection& request) {
  const auto answers = [&](const ResponseLink& link) { return !link || link->mainConnection() == &request; };
  std::erase_if(m_responses, answers);
  if (answers(m_pActiveResponseClientConn)) m_pActiveResponseClientConn.reset();
}

void SipCommonComponentsBase::CleanUpResponseClientConnInList() {
  m_responses.clear();
  m_pActiveResponseClientConn.reset();
}

void SipCommonComponentsBase::SetServiceRoute(RZ_SIP_MIREL_ID id) {
  if (!activeResponse()) {
    IMS_TRACE("SipCommonComponentsBase::SetServiceRoute | m_pActiveResponseClientConn IS NULL");
  } else if (!activeResponse()->rzSipSetServiceRoute(id)) {
    IMS_TRACE("SipCommonComponentsBase::SetServiceRoute | rzSipSetServiceRoute() failed");
  }
}

// In-dialog requests.

vesk::InDialogRequest* SipCommonComponentsBase::AddClientConnInList(SipClientConnection& connection) {
  auto request = vesk::make<vesk::InDialogRequest>(m_authenticator, connection);
  if (!request) {
    IMS_SERIOUS("SipCommonComponentsBase::AddClientConnInList | new Failed");
    connection.closeAndRelease();
    return nullptr;
  }
  IMS_TRACE("Added the Sip Client Connection in List-----> %x", &connection);
  return m_inDialogRequests.emplace_back(std::move(request)).get();
}

vesk::InDialogRequest* SipCommonComponentsBase::findInDialogRequest(const SipConnection* connection) const {
  for (const auto& request : m_inDialogRequests) {
    if (connection && request->connection() == connection) return request.get();
  }
  return nullptr;
}

bool SipCommonComponentsBase::isFinished(const vesk::InDialogRequest& request) const {
  const SipClientConnection* connection = request.connection();
  if (!connection) return true;

  // The NOTIFYs that follow a REFER or SUBSCRIBE, and the clean-up after a BYE, come through its connection.
  const bool stays =
      connection->hasMethod("BYE") || connection->hasMethod("REFER") || connection->hasMethod("SUBSCRIBE");
  const auto waits = [&](const ResponseLink& link) { return link && link->mainConnection() == connection; };
  return connection->rzSipGetStatusCode() >= vesk::kStatusOk && !stays && !request.waitsForSim() &&
         std::none_of(m_responses.begin(), m_responses.end(), waits);
}

void SipCommonComponentsBase::rzRemoveGetNewClientConnInList() {
  for (auto& request : m_inDialogRequests) {
    if (isFinished(*request)) request.reset();
  }
  std::erase(m_inDialogRequests, nullptr);
}

void SipCommonComponentsBase::CleanUpGetNewClientConnInList() { m_inDialogRequests.clear(); }
