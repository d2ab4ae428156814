/*
 * Keeps the URI and headers of a sent request and writes them, with the body, onto a fresh
 * connection, whose own Via, CSeq and credentials stay.
 */
#include "imscore/sipcore/inc/MainRequest.h"

#include "sip/inc/transaction/SipClientConnection.h"

namespace vesk {

void MainRequest::keep(const SipClientConnection& request) {
  m_requestUri = request.requestUri();
  m_headers = request.headerStore().clone();
}

bool MainRequest::restoreOn(SipClientConnection& fresh) const {
  fresh.rzSipSetReqURI(m_requestUri.c_str());
  for (const HeaderStore::Header& header : m_headers.headers()) {
    const HeaderKey& name = header.name();
    const bool isRenewed = name.id() == HeaderId::kVia || name.id() == HeaderId::kCSeq || name.isCredentials();
    if (!isRenewed) fresh.replaceHeader(name, m_headers.values(header));
  }
  return body().putOn(fresh);
}

void MainRequest::replaceHeader(const HeaderKey& name, std::string_view value) {
  // The old header goes first, which frees its place in a full store; a new name is dropped there
  // without a report.
  if (HeaderStore::Header* header = m_headers.find(name)) m_headers.remove(*header);
  if (!m_headers.isFull()) m_headers.insertValue(m_headers.append(name), 0, value);
}

}  // namespace vesk
