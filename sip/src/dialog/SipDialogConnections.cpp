// The connections that a dialog knows: the latest, the creating, the INVITEs and the keep-alive connection.

#include <algorithm>
#include <string>

#include "base/Log.h"
#include "sip/inc/connection/HeaderParts.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"

namespace {

// What matching a request and building the next one read from a connection.
void copyIdentity(SipConnection& model, SipConnection& copy) {
  copy.rzSipSetConnNotifier(model.notifier());
  copy.setSipLocalPort(model.getSipLocalPort());
  copy.rzSipSetContactLocalPort(model.rzSipGetContactLocalPort());
  for (const char* name : {"Call-ID", "To", "From", "Content-Type", "CSeq"}) copy.copyHeader(model, name);
  copy.rzSipSetClientConnProfile(&model);
  copy.rzSipSetConnProfileStatus(model.connProfileStatus());
  if (const char* uri = model.rzSipGetRequestURI()) copy.rzSipSetReqURI(uri);
  copy.rzSipInitViaHeader();
  copy.rzSipSetCallCSeqNum(static_cast<int>(model.cseqNumber()));
  if (const char* method = model.rzSipGetMethod()) copy.rzSipSetMethodName(method);
  copy.rzSipSetReInviteConn(model.rzSipGetReInviteConn());
}

}  // namespace

SipConnection* SipDialog::latestConnection() const {
  return m_pSipLatestConnection ? m_pSipLatestConnection.get() : m_creatingConnection.get();
}

SipConnection* SipDialog::rzSipGetActiveSipConection() const {
  SipConnection* latest = latestConnection();
  if (!latest) SIP_ERROR("SipDialog::rzSipGetActiveSipConection | m_pSipLatestConnection is NULL");
  return latest;
}

void SipDialog::rzSetLatestConnection(SipConnection* connection) { m_pSipLatestConnection = connection; }

void SipDialog::rzSipSetSipConection(SipConnection* connection) {
  m_pSipLatestConnection = connection;
  SipConnection* keepAlive = m_pKeepDialogAliveConn.get();
  if (keepAlive && keepAlive != connection) CleanupKeepDialogAliveConn(keepAlive);
}

int SipDialog::rzSetDialogCreatingConn(SipConnection* connection) {
  if (!connection) {
    SIP_ERROR("SipDialog::rzSetDialogCreatingConn | Input parameter is NULL");
    return 0;
  }
  m_creatingConnection = connection;
  return 1;
}

void SipDialog::rzSipResetConnectionReferences(SipConnection* connection) {
  if (!connection) {
    SIP_ERROR("SipDialog::rzSipResetConnectionReferences | Illegal input parameter");
    return;
  }
  if (m_creatingConnection == connection) m_creatingConnection.reset();
  if (m_pSipLatestConnection == connection) SetMainConnAsLatest();
}

// The keep-alive connection.

void SipDialog::replaceClosingConnection(SipConnection& closing) {
  if (latestConnection() != &closing || closing.isDialogAliveConnection()) return;
  // A connection that is the last holder takes the dialog with it.
  if (closing.isRetired() && referenceCount() <= 1) return;

  const char* role = closing.isIncoming() ? "SipServerConnection" : "SipClientConnection";
  SipConnection* invite = rzSipGetRecentInviteConn();
  if (invite && invite != &closing) {
    SIP_TRACE("%s::Close() | Setting Recent Invite Conn as Latest Conn-> %x", role, invite);
    rzSetLatestConnection(invite);
  } else {
    SIP_TRACE("%s::Close() | Dialog Conn Closing..Creating a DialogKeepAliveConn", role);
    rzSipSetKeepDialogAliveConn(&closing);
  }
}

// An empty connection on the same side as `model`.
SipConnection* SipDialog::openKeepAliveConnection(SipConnection& model) {
  SipConnection* connection = nullptr;
  if (!model.isIncoming()) {
    connection = vesk::make<SipClientConnection>(kServerSideConnection).release();
  } else if (!model.notifier()) {
    SIP_ERROR("SipDialog::rzSipSetKeepDialogAliveConn()::Parent Notifier was not found");
    return nullptr;
  } else if (SipServerConnection* server = model.notifier()->rzSipCreateServerConnAndAddToList()) {
    server->rzSipSetProcessedByApp(1);
    connection = server;
  }
  if (!connection) {
    SIP_SERIOUS("SipDialog::rzSipSetKeepDialogAliveConn::new failed");
    m_lastError = kErrNoMemory;
  }
  return connection;
}

void SipDialog::rzSipSetKeepDialogAliveConn(SipConnection* model) {
  if (!model) {
    SIP_ERROR("SipDialog::rzSipSetKeepDialogAliveConn::pSipConn is NULL");
    return;
  }
  VeskSipLib* library = VeskSipLib_SO::Instance();
  if (!library) {
    SIP_SERIOUS("SipDialog::rzSipSetKeepDialogAliveConn | Critical member NULL");
    m_lastError = kErrNoMemory;
    return;
  }
  SipConnection* keepAlive = openKeepAliveConnection(*model);
  if (!keepAlive) return;

  keepAlive->rzSipSetDialogAliveConnection();
  copyIdentity(*model, *keepAlive);
  keepAlive->rzSetDialog(this);
  if (keepAlive->isOutgoing()) library->rzSipAddSipClientConnection(static_cast<SipClientConnection*>(keepAlive));
  SIP_TRACE("SipDialog::rzSipSetKeepDialogAliveConn created  conn %x", keepAlive);

  // The new one registers the Call-ID before the old one lets it go, so the dispatcher hears of neither.
  keepAlive->rzSipRegWithRoutingMgr(vesk::kAddCallIdEvent, vesk::kCallIdRegistered);
  rzSipSetSipConection(keepAlive);
  m_pKeepDialogAliveConn = keepAlive;
}

void SipDialog::CleanupKeepDialogAliveConn(SipConnection* keepAlive) {
  if (!keepAlive) {
    SIP_ERROR("SipDialog::CleanupKeepDialogAliveConn | n_pKeepDialogAliveConn is NULL");
    return;
  }
  SIP_TRACE("SipDialog::CleanupKeepDialogAliveConn | Deleting n_pKeepDialogAliveConn %x", keepAlive);
  keepAlive->retire();
}

// The recent INVITE connections.

int SipDialog::rzSipAddRecentInviteConn(SipConnection* connection) {
  if (!connection) {
    SIP_SERIOUS("SipDialog::rzSipAddRecentInviteConn | Sip Connection is NULL");
    return 0;
  }
  m_recentInvites.eraseIf([&](const auto& invite) { return !invite || invite == connection; });
  m_recentInvites.append(connection);
  SIP_TRACE("Added the INVITE SipConnection in Dialog List-----> %x", connection);
  rzSipPrintRecentInviteLinkList();
  return 1;
}

int SipDialog::rzSipRemoveRecentInviteConn(SipConnection* connection) {
  if (!connection) {
    SIP_ERROR("SipDialog::rzSipRemoveRecentInviteConn | Sip Connection is NULL");
    return 0;
  }
  if (m_recentInvites.eraseIf([&](const auto& invite) { return invite == connection; }) == 0) return 0;
  SIP_TRACE("SipDialog::rzSipRemoveRecentInviteConn | Removing SipConnection from Recent INVITE List->%x", connection);
  return 1;
}

SipConnection* SipDialog::rzSipGetRecentInviteConn() const {
  if (SipConnection* newest = m_recentInvites.newest()) return newest;
  SIP_ERROR("SipDialog::rzSipGetRecentInviteConn | m_pSipInviteTailConn is NULL");
  return nullptr;
}

namespace {

// Until the final response has been received, or sent.
bool awaitsFinalResponse(const SipConnection& request, bool (*isOfRequest)(const RzSipTransaction&)) {
  return request.transactions().find([&](const RzSipTransaction& transaction) {
    if (!isOfRequest(transaction)) return false;
    if (request.isOutgoing()) return transaction.awaitsFinalResponse();
    const RZ_SIP_TRAN_STATES state = transaction.state();
    const bool isOpen =
        state == RZ_SIP_INITIAL_STATE || state == RZ_SIP_TRYING_STATE || state == RZ_SIP_PROCEEDING_STATE;
    return isOpen && transaction.lastResponseCode() < vesk::sip_status::kOk;
  });
}

template <typename Requests, typename Counts>
SipDialog::InProgress inProgressAmong(const Requests& requests, bool (*isOfRequest)(const RzSipTransaction&),
                                      Counts counts) {
  for (const auto& request : requests) {
    if (request && counts(*request) && awaitsFinalResponse(*request, isOfRequest)) {
      return request->isOutgoing() ? SipDialog::InProgress::kOurs : SipDialog::InProgress::kPeers;
    }
  }
  return SipDialog::InProgress::kNone;
}

bool anyRequest(const SipConnection& /*request*/) { return true; }
bool isInvite(const RzSipTransaction& transaction) { return transaction.isInvite(); }
bool isUpdate(const RzSipTransaction& transaction) { return transaction.hasMethod("UPDATE"); }

// Only an UPDATE with an offer stands in the way of another offer (RFC 3311, 5.1).
bool carriesOffer(const SipConnection& request) {
  return request.isOutgoing() ? !request.bodyToSend().empty() : request.hasBody();
}

}  // namespace

std::optional<std::string> vesk::retryAfterOfRefusal(int status) {
  if (status != vesk::sip_status::kServerError) return std::nullopt;
  return std::to_string(vesk::unpredictableNumber() % (vesk::kMaxPendingRetryAfter + 1));
}

SipDialog::InProgress SipDialog::inviteInProgress() const {
  return inProgressAmong(m_recentInvites, isInvite, anyRequest);
}

SipDialog::InProgress SipDialog::updateInProgress() const { return inProgressAmong(m_updates, isUpdate, carriesOffer); }

int SipDialog::refusalOfPeersRequest(const SipConnection& request) const {
  const bool isOwnInProgress =
      inviteInProgress() == InProgress::kOurs || inProgressAmong(m_updates, isUpdate, anyRequest) == InProgress::kOurs;
  const int pending = isOwnInProgress ? vesk::sip_status::kRequestPending : vesk::sip_status::kServerError;
  return refusalOfPeersOffer(request).value_or(pending);
}

void SipDialog::noteUpdate(SipConnection& update) {
  std::erase_if(m_updates, [&](const auto& listed) { return !listed || listed == &update; });
  m_updates.emplace_back(&update);
}

bool SipDialog::allowsOwnOffer(std::string_view method) const {
  const bool isInviteFree = method != "INVITE" || inviteInProgress() == InProgress::kNone;
  return isInviteFree && updateInProgress() == InProgress::kNone;
}

std::optional<int> SipDialog::refusalOfPeersOffer(const SipConnection& request) const {
  const bool isInvite = request.hasMethod("INVITE");
  if (!isInvite && !carriesOffer(request)) return std::nullopt;
  const InProgress invite = isInvite ? inviteInProgress() : InProgress::kNone;
  const InProgress update = updateInProgress();
  if (invite == InProgress::kOurs || update == InProgress::kOurs) return vesk::sip_status::kRequestPending;
  if (invite == InProgress::kPeers || update == InProgress::kPeers) return vesk::sip_status::kServerError;
  return std::nullopt;
}

void SipDialog::rzSipPrintRecentInviteLinkList() const {
  SIP_TRACE("\n ********* SipDialog::rzSipPrintRecentInviteLinkList - BEGIN *********\n");
  SIP_TRACE("m_pSipInviteHeadConn = %x", m_recentInvites.empty() ? nullptr : &*m_recentInvites.begin());
  for (const auto& invite : m_recentInvites) SIP_TRACE("%x->", invite.get());
  SIP_TRACE("\n ********* SipDialog::rzSipPrintRecentInviteLinkList - END *********\n");
}
