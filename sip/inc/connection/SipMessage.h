#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/Export.h"
#include "base/ShortText.h"
#include "sip/inc/connection/SipMessageContent.h"

class SipConnection;
class SipReqConnection;

namespace vesk {

// Deletes a connection's companion, or only ends it where it shares the allocation of its connection.
struct VESK_API CompanionRelease {
  bool isInside = false;
  // The room for the received headers of its connection lies behind it, in its allocation.
  bool holdsHeaderRoom = false;
  // Room for the output stream of its connection lies behind it, in the allocation that holds both.
  bool holdsStreamRoom = false;
  void operator()(SipReqConnection* companion) const;
};

}  // namespace vesk

class SipString;

// The message that a SipConnection holds: headers and bodies (the base classes), the start line, the
// application's view of the headers, and the request companion. It knows nothing of notifiers,
// dialogs or transactions.
//
// Texts that are returned belong to the message unless a comment says otherwise.
class VESK_API SipMessage : public SipMessageContent {
 public:
  // The start line. Setters ignore null, and refuse a text with a line break (last error 3).

  void rzSipSetMethodName(const char* method);
  void rzSipSetReqURI(const char* uri);
  // The same for a text that is built or cut out elsewhere; it ends at a NUL as a C text would.
  void setRequestUri(std::string_view uri);
  void rzSipSetResponseCode(const char* decimal);
  void rzSipSetResponsePhrase(const char* phrase);
  // The status line from the code on.
  void rzSipSetResponseLine(const char* line);
  void rzSipSetStatusCode(short code) { m_statusCode = code; }
  // The same for the parser, which has made sure that the start line holds no line break.
  void setReceivedMethod(std::string_view method) { m_strMethodName = method; }
  void setReceivedRequestUri(std::string_view uri) { m_pRequestURI = uri; }
  void setReceivedResponseLine(std::string_view line) { setResponseLine(line); }
  void setReceivedReasonPhrase(std::string_view phrase) { setReasonPhrase(phrase); }
  // The code, the phrase and the status line of a response that the stack builds. The phrase holds no line break.
  void setOwnStatus(short code, std::string_view phrase);
  // The same with the phrase that the table of reasons gives the code, empty for one outside 100 to 699. That phrase,
  // a literal, is kept where it lies, and the line, which only the application reads, is written when it is first read.
  void setOwnStatus(short code);

  // These are null when unset. The forms without a prefix are the application's, and all but
  // getRequestURI clear the last error.
  const char* rzSipGetMethod() const { return nullIfEmpty(m_strMethodName); }
  const char* rzSipGetRequestURI() const { return nullIfEmpty(m_pRequestURI); }
  const char* responseLine() const;
  const char* reasonPhrase() const { return m_strReasonPhrase ? m_strReasonPhrase->c_str() : m_ownPhrase; }
  const char* getMethod();
  const char* getRequestURI() const { return rzSipGetRequestURI(); }
  const char* getReasonPhrase();
  // 0 for a request that has no response yet.
  short rzSipGetStatusCode() const { return m_statusCode < 0 ? short{0} : m_statusCode; }
  short getStatusCode();

  // These are empty when unset.
  std::string_view method() const { return m_strMethodName; }
  std::string_view requestUri() const { return m_pRequestURI.view(); }

  void clearRequestUri() { m_pRequestURI.clear(); }
  // Forgets the reason phrase and the response line.
  void clearResponseTexts();

  // The CSeq number that the next request counts on from. Parsing a message does not set it.

  void rzSipSetCSeqNum(const char* cseq);
  // The same from the message's own CSeq header.
  void rzSipSetCSeqNum();
  void rzSipSetCallCSeqNum(int number) { m_cseqNumber = static_cast<std::uint32_t>(number); }
  std::uint32_t cseqNumber() const { return m_cseqNumber; }

  // A Contact value that is kept apart from the headers: the peer's remote target.

  // Keeps the topmost Contact value, when there is one.
  void rzSipSetContactValue();
  void rzSipSetContactValue(const char* contact);
  // Null when none is kept.
  const char* keptContact() const { return nullIfEmpty(m_strContact); }

  // The application's header operations. What it sets or adds is also remembered in the companion's
  // temporary header array, from where rzAttachTempHeaders puts it into a request that is built again.

  // Checks the value and puts it in front of those stored. 0 added, 1 refused.
  int addHeader(const char* name, const char* value);
  // Checks the value and replaces the topmost one. 0 set, 1 refused.
  int setHeader(const char* name, const char* value);
  const char* getHeader(const char* name) { return rzSipGetHeader(name); }
  const char* getHeader(const vesk::HeaderKey& name) { return rzSipGetHeader(name); }
  char** getHeaders(const char* name);
  // The values that getHeaders copies, read in place with the same trace; they last until the next change of a header.
  vesk::HeaderStore::Values readHeaders(const vesk::HeaderKey& name);
  // Removes the topmost value, also from the temporary header array.
  void removeHeader(const char* name);
  // All values joined by ",". The caller frees the text with __free.
  char* GetHeaderValuesAsCommaList(const char* name);
  // One SipHeader per value, closed by a null entry; `*count` is -1 when the header is absent. The
  // caller deletes the headers and frees the array with __free.
  SipHeader** GetSplitSipHeaders(const char* name, signed char* count);
  // Sets a parameter on the stored value that equals `value`, or on the topmost one when that is null.
  // 1 done, 0 refused.
  int SetParameter(const char* header, const char* value, const char* name, const char* parameterValue);
  // The parameters of `header` as text, valid until the next call; null when it has none.
  const char* rzSipGetHeaderParamValues(SipHeader* header);
  // `text` without its enclosing double quotes, valid until the next call.
  const char* rzSipRemoveQoutes(const SipString* text);

  void rzSetHeaderInTempArray(const char* name, const char* value);
  void rzRemoveHeaderInTempArray(const char* name);
  void rzAttachTempHeaders();
  // Does nothing: the header builders keep no working text that could be freed.
  void rzInitTempMemory() {}

  // The request companion. A carrier of a received response has none: then setters do nothing, and
  // getters answer 0 or null.

  SipReqConnection* companion() const { return m_pSipReqConn.get(); }

  const char* rzSipGetRemoteAddress() const;
  int rzSipGetPortNum() const;
  const char* rzSipGetParamNameVal() const;
  unsigned short rzSipGetRemotePort() const;
  void rzSipSetRemotePort(unsigned short port);
  unsigned short getSipLocalPort() const;
  void setSipLocalPort(unsigned short port);
  unsigned short rzSipGetContactLocalPort() const;
  void rzSipSetContactLocalPort(unsigned short port);

  const char* GetInviteRoute() const;
  // The first route stays.
  void SetInviteRoute(const char* route);
  int rzSipGetReInviteConn() const;
  void rzSipSetReInviteConn(int isReInvite);
  // Null also when that connection is gone.
  SipConnection* rzSipGetRequestMatchingConnection() const;
  void rzSipSetRequestMatchingConnection(SipConnection* connection);
  const char* rzSipGetSubscribeEvent() const;
  // The branch of the last Via that this connection made.
  const char* rzSipGetBranchValue() const;
  // The next RSeq: 1, 2, 3 and so on.
  unsigned int rzSipGetRSeqValue();
  void rzSipStoreInviteViaHeaders();
  void rzSipInitRecordRouteHeader();
  // A P-Access-Network-Info value, valid until the next call; null when none can be built now.
  const char* rzSipIMSGeneratePAccessNetworkInfo();

 protected:
  SipMessage();
  ~SipMessage();

  // Frees the texts, headers, bodies and streams, and cleans the companion.
  void clearMessage();
  // Ends the companion. Where the received headers may still lie in the room behind it, the header store takes over
  // their allocation, and frees it when they go.
  void dropCompanion();
  // A companion with `roomBytes` behind it, aligned as the heap aligns, for the received headers of `parent`: one
  // allocation for both, which `{.holdsHeaderRoom = true}` releases. Null when there is no memory.
  static SipReqConnection* makeCompanionWithRoom(SipConnection* parent, std::size_t roomBytes);
  // The room behind such a companion; empty without one.
  std::span<std::byte> headerRoomBehindCompanion(std::size_t roomBytes) const;
  // The room that a connection's own allocation gives a companion inside it: the companion and, behind it, room for
  // the message's output stream.
  static std::size_t companionInsideBytes();
  // Tells a companion inside its connection that it has that room behind it.
  void giveStreamRoomToCompanion();
  // That room for the stream; null without it, and while the message's stream lies there.
  void* streamRoom() const;
  // Frees all but the method, the status code and the given headers.
  void keepOnly(std::initializer_list<vesk::HeaderKey> headers);

  // Room inside the message for a Contact of the usual length.
  using InlineText = vesk::ShortText<35>;
  // The same for a Request-URI, which may hold an IPv6 address and a port.
  using RequestUri = vesk::ShortText<47>;
  // The same for a response line and its reason phrase.
  using ResponseLine = vesk::ShortText<27>;
  using ReasonPhrase = vesk::ShortText<19>;

  static const char* nullIfEmpty(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }
  template <std::size_t kInline>
  static const char* nullIfEmpty(const vesk::ShortText<kInline>& text) {
    return text.empty() ? nullptr : text.c_str();
  }

  std::unique_ptr<SipReqConnection, vesk::CompanionRelease> m_pSipReqConn;

 private:
  struct Results;

  Results& results();
  bool fitsStartLine(std::string_view text);
  void setReasonPhrase(std::string_view phrase);
  void setResponseLine(std::string_view line) {
    m_pResponseLine = line;
    m_isOwnResponseLineDue = false;
  }
  void writeOwnResponseLine() const;
  void writeResponseLine(short code, std::string_view phrase) const;
  SipReqConnection* companionFor(const char* operation, const char* complaint = "m_pSipReqConn is NULL") const;
  void addHeaderInTempArray(const char* name, const char* value);
  void rememberHeader(const char* name, const char* value,
                      void (SipReqConnection::*remember)(const char*, const char*));
  int setParameterOnTop(const char* header, const char* name, const char* parameterValue);

  std::string m_strMethodName;
  RequestUri m_pRequestURI;
  std::optional<ReasonPhrase> m_strReasonPhrase;
  // The phrase that setOwnStatus takes from the table, while no other is set; null otherwise.
  const char* m_ownPhrase = nullptr;
  // Written by the first read after setOwnStatus, from the code that it was given.
  mutable ResponseLine m_pResponseLine;
  InlineText m_strContact;
  std::unique_ptr<Results> m_results;
  std::uint32_t m_cseqNumber = 0;
  short m_statusCode = 0;
  short m_ownResponseLineCode = 0;
  mutable bool m_isOwnResponseLineDue = false;
};
