#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Export.h"
#include "base/Memory.h"
#include "base/Retire.h"
#include "base/ShortText.h"
#include "framework/inc/mirelConfig/MirelTypes.h"
#include "imscore/sipcore/inc/Authenticator.h"
#include "imscore/sipcore/inc/IMSListeners.h"
#include "imscore/sipcore/inc/InDialogRequest.h"
#include "imscore/sipcore/inc/ServiceTypes.h"
#include "sip/inc/connection/HeaderPairs.h"
#include "sip/inc/connection/SipListeners.h"
#include "sip/inc/syntax/VeskExceptionCodes.h"

class Connector;
class MirelConfig;
class Outputstream;
class SipHeader;
class SipMultipartMessageBody;
class SipRequestProcessor;
struct rzCredentialsStruct;

// What every SIP core service has: a main client connection, the headers that the application wants on each request,
// the responses that wait to be taken, authentication, and the listeners above.
//
// Order of calls: construct with the request processor, set the listeners, Open; for each request its Ex operation,
// the header and body setters, its ExSend operation; in NotifyResponse the getters with vesk::kActiveResponse, then
// Receive; at last Close and delete.
//
// A returned text belongs to the service or its connection and lasts until the next change, unless said otherwise.
// The last error lives in the connection. `dialogId` picks one of a session's dialogs; other services ignore it.
class VESK_API SipCommonComponentsBase : public SipConnectionListener, public vesk::Retirable {
 public:
  VESK_TRACKED(kIms);

  // Releases whatever Close would.
  ~SipCommonComponentsBase() override;

  // --- Life cycle ---

  // `uri` is "[scheme:]private-id?parameter?unused?target"; the last field given is the target, and an empty private id
  // stands for the endpoint's. 0, or a VESK_EXCEPTION_CODES value. Opening an open service does nothing and gives 0.
  virtual int Open(const char* uri, rzCCConnType type);
  virtual void Close();
  // 1 when the service is open with a main client connection.
  int CheckConnection() const { return m_openState == OpenState::kConnected; }
  vesk::ServiceType GetObjectType() const { return m_objectType; }

  // Both refuse null with kErrInvalidArgument.
  void SetResponseListener(IMSResponseListener* listener);
  void SetRequestListener(IMSRequestListener* listener);
  // Both at once, as a wrapper takes them: one success reported, as each setter reports.
  void listenWith(IMSRequestListener& requests, IMSResponseListener& responses);
  IMSResponseListener* GetResponseListener() const { return m_pResponseListener; }
  void forgetListeners();

  // Drops the request unanswered. Services that expect requests override it.
  void notifyRequest(SipConnectionNotifier* notifier) override;

  // kErrGeneral when there is no connection.
  virtual VESK_EXCEPTION_CODES GetLastErrorCode();
  virtual void SetLastErrorCode(VESK_EXCEPTION_CODES code, SipConnection* connection = nullptr);

  // --- Reading a message: 0 or null when it, or what is asked for, is absent ---

  virtual int GetStatusCode(const char* dialogId, int which);
  virtual const char* GetResponseStartLine(const char* dialogId, int which);
  virtual const char* GetReasonPhrase(const char* dialogId, int which);
  virtual const char* GetMethod(const char* dialogId, int which);
  virtual const char* GetHeader(const char* name, int which, const char* dialogId);
  // At most 20 values, ended by a null entry when fewer.
  virtual const char* const* GetHeaders(const char* name, int which, const char* dialogId);
  // A new text, which the caller frees with __free.
  char* GetHeaderValuesAsCommaList(const char* name, int which);
  virtual unsigned int GetContentLen(int which, const char* dialogId);
  // Copies the body without a NUL and gives its length; 0 when it does not fit.
  virtual unsigned int GetContent(char* buffer, unsigned int size, int which, const char* dialogId);
  // The parts of the main connection's body in a null-terminated array, until the next call or ReleaseMultipart.
  virtual SipMultipartMessageBody** GetMultiPartContent(const char* dialogId, int which, unsigned char* buffer,
                                                        unsigned int size);
  virtual int GetNumBodyParts(const char* dialogId);
  // 1, or 0 without a connection.
  virtual int ReleaseMultipart(const char* dialogId);
  virtual const char* getRemoteContactValue();
  // A parameter of the given header, without its quotes; valid until the next call.
  virtual const char* getParameterValue(const char* headerName, const char* headerValue, const char* parameterName,
                                        const char* dialogId);
  // The number behind the first "expires=" of the text.
  int getMinExpiresInContact(const char* contact);
  static rzErrorCodes GetCCErrorCode(short status);

  // --- Taking responses ---

  // Moves the oldest reported response, or the active one, into the connection of its request. 1 taken, 0 none.
  virtual int Receive();
  int rzReceiveLastConnection();
  // Drops the active response.
  void DeleteTailChildConnection();
  // Stores the Service-Route of the active response for a configuration.
  void SetServiceRoute(RZ_SIP_MIREL_ID id);
  // 1 when the active response, a 504, asks the device to register again.
  int rzCheckForRegRestoration();
  // The code that the last CC_REG_RESTORATION stands in for: the request's own failure.
  rzErrorCodes failureBehindRestoration() const { return m_failureBehindRestoration; }

  // --- Building a request ---

  // These change the request, and with it the additional headers, which go on every later request and re-send.
  virtual void SetHeader(const char* name, const char* value, const char* dialogId);
  virtual void AddHeader(const char* name, const char* value, const char* dialogId);
  virtual void RemoveHeader(const char* name, const char* dialogId);
  virtual void RemoveHeaderAllValues(const char* name, const char* dialogId);
  // 1 done, 0 refused.
  virtual int SetParameter(const char* header, const char* value, const char* name, const char* parameterValue,
                           const char* dialogId);
  void SetDisplayName(const char* name);
  const char* GenerateContactHeader();
  virtual const char* rzIMSGeneratePAccessNetworkInfo();
  virtual void setLocalPort(unsigned short port);

  virtual Outputstream* OpenContentOutputStream() { return nullptr; }
  void setMessageBody(const char* body);
  void setMessageBody(const char* body, unsigned int length);

  // A multipart body, piece by piece. 1 done, 0 refused.
  virtual int SetPreamble(const char* text, const char* dialogId);
  virtual int Openboundary(const char* boundary, const char* dialogId);
  virtual int SetMultipartMsgBodyHeaders(SipHeader** headers, const char* dialogId);
  virtual int SetMultipartMsgbody(const unsigned char* data, unsigned int length, const char* dialogId);
  virtual int Closeboundary(const char* boundary, const char* dialogId);
  virtual int SetEpilogue(const char* text, const char* dialogId);

  // --- The additional headers: at most 25, by exact name ---

  // Route, and a header that is stored already with this value, are not added.
  void AddHeaderInAddArray(const char* name, const char* value);
  // These two act on the newest header of the name.
  void SetHeaderInAddArray(const char* name, const char* value);
  void RemoveHeaderInAddArray(const char* name);
  void RemoveMultipleHeaderInAddArray(const char* name);
  void CleanAdditionalArray() { m_additionalHeaders.clear(); }
  // From, To and Contact replace the connection's; all others are added.
  void AttachAdditionalHeaders(SipConnection* connection);

  // --- Kept bodies ---

  // Keeps a body in `record` and writes it into the connection. 0 done, 1 failed.
  static int FillUseMsgBodyStructure(SipConnection* connection, rzMessageBodyInfo* record, unsigned int length,
                                     const char* contentType, const char* body);
  static void CleanMsgBodyStructure(rzMessageBodyInfo* record);

  // --- Dialog, endpoint and registration ---

  virtual SipConnection* getConnection();
  virtual const char* GetDialogID();
  const char* GetReferredDialogID();
  // The dialog that the current report is about.
  const char* getSipDialogID() const { return m_pSipDialogID ? m_pSipDialogID->c_str() : nullptr; }
  void setSipDialogID(const char* dialogId);

  // Each is null once it is gone.
  SipRequestProcessor* processor() const { return m_processor.get(); }
  SipConnectionNotifier* notifier() const { return m_pSipConectionNotifier.get(); }
  RZ_SIP_MIREL_ID configId() const { return m_eMirelConfigId; }

  // RZE_REGISTERED, kUeNotRegistered or kRegistrationUnknown. An endpoint in IETF mode counts as registered.
  int GetSipRegistrationStatus(RZ_SIP_MIREL_ID id);
  // Takes the configuration's value, in which 0 is not registered.
  void SetSipRegistrationStatus(int status, RZ_SIP_MIREL_ID id);

  // --- The pieces of authentication ---

  const char* privateUserId() const { return m_pPrivateUserId ? m_pPrivateUserId->c_str() : nullptr; }
  // The same for all requests of this service.
  const char* GetCnonceStr() const;
  // 1 filled, 0 not. The password and the body may be absent.
  static int rzSipFillCredentialStr(rzCredentialsStruct* record, const char* challenge, const char* userName,
                                    const char* password, unsigned int passwordLength, const char* clientNonce,
                                    const char* digestUri, const char* nonceCount, const char* method,
                                    std::string_view entityBody);
  // 1 when the SIM has taken the challenge, 0 when not. Close cancels the callback.
  int rzImsInitiateAKA(const char* challenge, const RzAUTHUserData* userData, rze_auth_algo algorithm);
  int rzImsInitiateCAVE(const char* challenge, const RzAUTHUserData* userData);
  // 1: a RAND that repeats the previous one is logged.
  virtual int CheckForRANDRepetition() { return 1; }
  // Builds the credentials of a request that has met no challenge (3GPP TS 24.229, 5.1.1.2). 0 built, 1 not.
  int rzGenerateInitialAuthHeader();
  const char* initialAuthHeader() const { return m_initialAuthHeader.c_str(); }

 protected:
  // `processor` may be null; the service then has no endpoint and cannot be opened.
  SipCommonComponentsBase(SipRequestProcessor* processor, vesk::ServiceType type, const vesk::AuthPolicy& policy);

  // Close for a service that ends with it: what a later Open would set again is left to the destructor.
  void closeForGood();

  // The connection that an accessor works on: here the main one for `which` 0, else the active response.
  virtual SipConnection* selectConnection(const char* dialogId, int which);
  // Called when a getter finds none.
  virtual void noteMissingConnection() {}
  // The same for getters: it clears the last error first.
  SipConnection* readFrom(const char* dialogId, int which);
  SipMultipartMessageBody** listBodyParts(SipConnection& connection, unsigned char* buffer, unsigned int size);

  // The common start of a service's own Open: refuses an empty URI and drops the additional headers.
  int openAfresh(const char* uri, rzCCConnType type);
  Connector* connector() const;
  // For a service that belongs to a received request, and so is not opened.
  void takeIdentityOf(SipConnectionNotifier& notifier);
  void setPrivateUserId(const char* id);
  // The target given to Open, or null.
  const char* connectionUri() const { return m_pConnectionUri ? m_pConnectionUri->c_str() : nullptr; }
  unsigned short localPort() const { return m_localPort; }
  void storeLocalPort(unsigned short port) { m_localPort = port; }
  IMSRequestListener* requestListener() const { return m_pRequestListener; }
  const vesk::HeaderPairs& additionalHeaders() const { return m_additionalHeaders; }
  // Whether `request` may be sent again by itself: the send path's own registration gate, with a log line when not.
  bool mayResend(const SipConnection& request);

  // Owned by the connector, or as an in-dialog request.
  SipClientConnection* mainConnection() const { return m_pSipClientConnection.get(); }
  void setMainConnection(SipClientConnection* connection);
  // Starts a request without a body on the main connection; null when there is none.
  SipClientConnection* startRequest(const char* method);
  // Keeps `content`, or else what was written into the request's stream, as the request's body. False, with a log line
  // that begins with `sender`, when a body lacks its Content-Type or cannot be written.
  bool takeBody(const char* sender, SipConnection& request, rzMessageBodyInfo& kept, std::string_view content);
  // Authenticator::authorize, with such a log line when it fails.
  bool addCredentials(const char* sender, SipClientConnection& request, vesk::KeptRequest& kept);
  // Makes the service the request's listener and sends it. A result of SipConnection::send.
  int transmit(SipClientConnection& request);

  // False, with a log line, for a null response and for one whose request is gone.
  bool isAnswerable(SipClientConnection* response);
  // Makes `response` the active one and lists it for Receive.
  void activateResponse(SipClientConnection& response);
  SipClientConnection* activeResponse() const { return m_pActiveResponseClientConn.get(); }
  bool hasWaitingResponse() const;
  // Drops the active response unreported, or one that has not been activated.
  void dropResponse();
  static void discardResponse(SipClientConnection& response);
  // For an active 504: CC_REG_RESTORATION when it asks for that, else `failure`.
  rzErrorCodes codeForServerTimeout(rzErrorCodes failure);
  // Tells the response listener. The service may be gone afterwards.
  void report(rzErrorCodes code);
  // Tells the response listener how `request` ended, and marks the request: whatever else ends it later (a clean-up
  // after its answer, a late response, the stack's shut-down, a timer) tells nothing, and drops the response that it
  // brought. False when the end had been told already. The service may be gone afterwards.
  bool reportEnd(SipClientConnection& request, rzErrorCodes code);

  vesk::Authenticator& authenticator() { return m_authenticator; }
  // Has the SIM work on the request's newest challenge; rzSipHandleAKAAuth follows. 1 started, 0 not.
  int rzImsCalculateAkaResponse(vesk::KeptRequest& request);
  // The SIM has answered, and the request's next credentials will show it: send the request again, or report failure.
  virtual void rzSipHandleAKAAuth(vesk::KeptRequest& /*request*/, vesk::SimOutcome /*outcome*/) {}

  // The in-dialog requests. A connection that is listed belongs to the service; null when it cannot be, and is closed.
  vesk::InDialogRequest* AddClientConnInList(SipClientConnection& connection);
  vesk::InDialogRequest* findInDialogRequest(const SipConnection* connection) const;
  // Closes those whose final response has been taken. BYE, REFER and SUBSCRIBE stay until Close.
  void rzRemoveGetNewClientConnInList();
  // Unlists the responses to a request, which go with its connection.
  void forgetResponsesTo(const SipClientConnection& request);

 private:
  // Room inside the service for a dialog id of the usual length: a Call-ID and two tags.
  using DialogIdText = vesk::ShortText<95>;

  enum class OpenState { kClosed, kOpened, kConnected };

  static void rzImsProcessAuthCallBack(eAUTH_MSG outcome, RzAuthResult* result, void* request);

  void InitMembers();
  void readSetupUri(std::string_view uri);
  int openMainConnection();
  void releaseConnections();
  SipConnection* buildOn(const char* operation, bool hasInput, const char* dialogId);
  SipClientConnection* RemoveClientConnInList(SipClientConnection& response);
  bool isFinished(const vesk::InDialogRequest& request) const;
  void CleanUpResponseClientConnInList();
  void CleanUpGetNewClientConnInList();
  bool repeatsPreviousRand(std::string_view rand);

  const vesk::ServiceType m_objectType;
  OpenState m_openState = OpenState::kClosed;
  IMSResponseListener* m_pResponseListener = nullptr;
  IMSRequestListener* m_pRequestListener = nullptr;
  vesk::Weak<SipRequestProcessor> m_processor;
  vesk::Weak<SipConnectionNotifier> m_pSipConectionNotifier;
  RZ_SIP_MIREL_ID m_eMirelConfigId = kMirelNormal;

  std::optional<std::string> m_pPrivateUserId;
  std::optional<std::string> m_pConnectionUri;
  std::optional<DialogIdText> m_pSipDialogID;
  unsigned short m_localPort = 0;
  vesk::HeaderPairs m_additionalHeaders;
  std::vector<SipMultipartMessageBody*> m_bodyParts;
  std::string m_parameterValue;

  vesk::Authenticator m_authenticator;
  // The client nonce comes from the time when the service was made. Few services ever answer a challenge, so its
  // text is written when first asked for.
  const std::uint32_t m_clientNonceNumber;
  mutable std::string m_clientNonce;
  std::string m_previousRand;
  std::string m_initialAuthHeader;

  vesk::Weak<SipClientConnection> m_pSipClientConnection;
  std::vector<std::unique_ptr<vesk::InDialogRequest>> m_inDialogRequests;
  rzErrorCodes m_failureBehindRestoration = kCcOtherResponse;
  // Oldest first. Each belongs to the connection of its request.
  std::vector<vesk::Weak<SipClientConnection>> m_responses;
  vesk::Weak<SipClientConnection> m_pActiveResponseClientConn;
};
