#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/Export.h"
#include "base/Memory.h"
#include "base/ShortText.h"
#include "base/Weak.h"
#include "platform/KelNet.h"
#include "sip/inc/connection/HeaderPairs.h"

class SipConnection;

// What a connection that sends or answers a request has to remember besides the message itself. It
// belongs to that connection, its parent.
//
// Text setters keep a copy and refuse null; text getters give null when nothing is kept.
class VESK_API SipReqConnection {
 public:
  VESK_TRACKED(kSip);

  static constexpr std::size_t kMaxTempHeaders = 25;
  // The longest branch that this side makes: the magic cookie and a decimal 31-bit number. Others are kept too.
  static constexpr std::size_t kOwnBranchLength = 17;

  explicit SipReqConnection(SipConnection* parent);
  virtual ~SipReqConnection();

  // Forgets the parent and every text but the P-Access-Network-Info value. Numbers and flags stay.
  void rzSipCleanUpRequestConn();

  // The headers that the application set or added, in that order, for a request that is built again. A name may
  // come several times.

  // Replaces the value that came last under this name, or adds the pair.
  void rzSipSetHeaderInTempArray(const char* name, const char* value);
  // Adds the pair behind the others.
  void addHeaderInTempArray(const char* name, const char* value);
  // Removes every pair of this name.
  void rzSipRemoveHeaderInTempArray(const char* name);
  // Takes a value that the message no longer holds out of the pair that came last under this name, where that
  // pair begins with it.
  void forgetTempHeaderValue(std::string_view name, std::string_view value);
  void rzSipCleanTempHeadersArray() { m_tempHeaders.clear(); }
  const vesk::HeaderPairs& tempHeaders() const { return m_tempHeaders; }

  // This end.

  // The local address as it is configured now. When there is none, the parent's message is marked
  // invalid and the answer is null from then on.
  const char* rzSipGetIPAddress();
  // Builds a P-Access-Network-Info value, which is valid until the next call; null when that fails.
  const char* rzSipIMSGeneratePAccessNetworkInfo(const char* unused = nullptr);

  void rzSipSetLocalPort(unsigned short port) { m_localPort = port; }
  unsigned short localPort() const { return m_localPort; }
  void rzSipSetContactLocalPort(unsigned short port) { m_contactLocalPort = port; }
  unsigned short contactLocalPort() const { return m_contactLocalPort; }
  void rzSipSetContactFeatureTags(const char* tags);
  const char* contactFeatureTags() const { return nullIfEmpty(m_contactFeatureTags); }
  void rzSipSetBranchValue(const char* branch);
  const char* branch() const { return nullIfEmpty(m_branch); }

  // The other end.

  void rzSipSetRemoteAddress(const char* address);
  const char* remoteAddress() const { return nullIfEmpty(m_pSipRemoteAddress); }
  void rzSipSetParamNameVal(const char* parameters);
  const char* remoteParameters() const { return nullIfEmpty(m_remoteParameters); }
  void rzSipSetRemotePort(unsigned short port) { m_remotePort = port; }
  unsigned short remotePort() const { return m_remotePort; }
  void rzSipSetPortNum(int port) { m_portNumber = port; }
  int portNumber() const { return m_portNumber; }

  // The request.

  // The first route stays.
  void rzSipSetInviteRoute(const char* route);
  void replaceInviteRoute(std::string route) { m_inviteRoute = std::move(route); }
  const char* inviteRoute() const { return nullIfEmpty(m_inviteRoute); }
  void rzSipSetSubscribeEvent(const char* event);
  const char* subscribeEvent() const { return nullIfEmpty(m_subscribeEvent); }
  void rzSipSetReInviteConn(int isReInvite) { m_isReInvite = isReInvite; }
  int isReInvite() const { return m_isReInvite; }
  void rzSipSetRequestMatchingConnection(SipConnection* connection);
  SipConnection* requestMatchingConnection() const;

  // Its responses.

  // Keeps the parent's Via values, and puts them back.
  void rzSipStoreInviteViaHeaders();
  void rzSipAddInviteViaHeaders();
  // Keeps the parent's Record-Route values at the first call, and makes them the response's.
  void rzSipInitRecordRouteHeader();
  // The next RSeq (RFC 3262): 1, 2, 3 and so on.
  unsigned int rzSipGetRSeqValue();
  // The interval at which a 2xx to an INVITE is being repeated, in milliseconds.
  void rzSipSetInviteExpires(unsigned int milliseconds) { m_inviteExpires = milliseconds; }
  unsigned int inviteExpires() const { return m_inviteExpires; }

 private:
  // Room inside the companion for a remote address of the usual length.
  using AddressText = vesk::ShortText<35>;
  // Room inside the companion for the branches that this side makes.
  using BranchText = vesk::ShortText<kOwnBranchLength>;

  static const char* nullIfEmpty(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }
  template <std::size_t kInline>
  static const char* nullIfEmpty(const vesk::ShortText<kInline>& text) {
    return text.empty() ? nullptr : text.c_str();
  }

  SipConnection* m_parent;
  vesk::Weak<SipConnection> m_matchingConnection;
  vesk::HeaderPairs m_tempHeaders;
  // With its NUL, the value stays within 255 bytes. Each rzSipIMSGeneratePAccessNetworkInfo writes it whole before
  // handing it out, so a companion that never builds one leaves it as it came.
  std::array<char, 255> m_accessNetworkInfo;
  // Filled in place from the registration record each time that it is asked for.
  std::array<char, kKelAddressTextSize> m_localAddress{};
  std::string m_contactFeatureTags;
  BranchText m_branch;
  AddressText m_pSipRemoteAddress;
  std::string m_remoteParameters;
  std::string m_inviteRoute;
  std::string m_subscribeEvent;
  // The Vias of an INVITE, kept for each repeat of its answer: inside the companion for the usual lengths.
  vesk::ShortText<95> m_inviteVias;
  std::string m_recordRoute;
  std::uint32_t m_rseq = 0;
  unsigned int m_inviteExpires = 0;
  int m_isReInvite = 0;
  int m_portNumber = 0;
  unsigned short m_localPort = 0;
  unsigned short m_contactLocalPort = 0;
  unsigned short m_remotePort = 0;
  bool m_localAddressLost = false;
};
