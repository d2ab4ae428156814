/*
 * Holds the connection and headers of a request sent inside a dialog, so that a fresh connection
 * can carry the request again. keepHeadersOf clones the sent request's header store, and
 * restoreHeadersOn later lays that copy over a new connection, passing over transaction headers
 * and credentials. The held connection is closed when the object moves to another one or is
 * destroyed.
 */
#include "imscore/sipcore/inc/InDialogRequest.h"

#include <string>
#include <vector>

#include "base/Log.h"
#include "sip/inc/transaction/SipClientConnection.h"

namespace vesk {
namespace {

bool belongsToTransaction(const HeaderKey& name) {
  return name.id() == HeaderId::kVia || name.id() == HeaderId::kCSeq || name == HeaderKey("Route");
}

}  // namespace

InDialogRequest::InDialogRequest(Authenticator& authenticator, SipClientConnection& connection)
    : KeptRequest(authenticator), m_connection(&connection) {}

InDialogRequest::~InDialogRequest() { closeConnection(); }

void InDialogRequest::moveTo(SipClientConnection& connection) {
  closeConnection();
  m_connection = &connection;
}

void InDialogRequest::closeConnection() {
  SipClientConnection* connection = m_connection.get();
  if (!connection) return;
  IMS_TRACE("Closing & Removing Sip Client Conn from List---->%x", connection);
  // The member is emptied before the close, so that a call back into this object during
  // closeAndRelease finds no connection and returns.
  m_connection.reset();
  connection->closeAndRelease();
}

void InDialogRequest::keepHeadersOf(const SipClientConnection& sent) { m_headers = sent.headerStore().clone(); }

void InDialogRequest::restoreHeadersOn(SipClientConnection& fresh) const {
  // Of what the dialog gives the new request, only what the sent one still had stays.
  std::vector<std::string> foreign;
  for (const HeaderStore::Header& header : fresh.headerStore().headers()) {
    const HeaderKey& name = header.name();
    if (!belongsToTransaction(name) && (name.isCredentials() || !m_headers.find(name)))
      foreign.emplace_back(name.text());
  }
  // Removal waits until the names are collected, because it would change the very store that the
  // first loop walks.
  for (const std::string& name : foreign) fresh.removeHeaderAllValues(name.c_str());

  for (const HeaderStore::Header& header : m_headers.headers()) {
    const HeaderKey& name = header.name();
    if (!belongsToTransaction(name) && !name.isCredentials()) fresh.replaceHeader(name, m_headers.values(header));
  }
}

}  // namespace vesk
