#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/Export.h"
#include "base/Memory.h"
#include "base/Retire.h"
#include "framework/coreutils/LoopbackLink.h"
#include "framework/inc/mirelConfig/MirelTypes.h"
#include "imscore/inc/ServiceListeners.h"
#include "imscore/sipcore/inc/IMSListeners.h"
#include "imscore/sipcore/inc/ServiceTypes.h"
#include "platform/KelNet.h"
#include "sip/inc/syntax/VeskExceptionCodes.h"

class SipHeader;
class SipMultipartMessageBody;
class SipRequestProcessor;
enum RzeQoSProfileMode : std::int32_t;

namespace vesk {
class DialogOwner;
}

// What every object has through which a component sends or answers requests: the headers and the body of its current
// message, the listeners, and some utilities. Each wraps one SIP core service, which does the work.
//
// Order of calls:
//   1. Construct the service with its RequestProcessor, set the listeners, Open.
//   2. For each request: its Ex operation, the header and body setters, its ExSend operation.
//   3. When the outcome is reported: Receive, then the getters.
//   4. Close and delete, at any time, also inside a listener. A RequestHandler is only closed, never deleted.
//
// Open takes "private-id?target", as in "alice@ims.example?sip:bob@ims.example". The private id is the user name for
// credentials; left empty, it is the processor's.
//
// All calls are made on the library's task. A returned text belongs to the service and lasts until its message changes.
// `dialogId` picks one of a SessionService's dialogs, where null is the only one; the other services ignore it.
// A service that was made without a processor does nothing: its getters give 0 or null.
class VESK_API CommonComponentsBase : public IMSResponseListener, public IMSRequestListener, public vesk::Retirable {
 public:
  VESK_TRACKED(kIms);

  ~CommonComponentsBase() override;

  // The listeners are not owned. Null is refused with kErrInvalidArgument.
  void SetResponseListener(ResponseListener* listener);
  void SetRequestListener(RequestListener* listener);

  vesk::ServiceType GetObjectType() const;
  // Why the last operation failed. The code is kept with the connection: kErrGeneral before Open and after Close.
  VESK_EXCEPTION_CODES GetLastErrorCode();
  void SetLastErrorCode(VESK_EXCEPTION_CODES code);

  // --- Taking a response ---

  // Makes the oldest reported response, or the newest, the message that the getters read. 1 done, 0 there is none.
  int Receive();
  int rzReceiveLastConnection();
  // A header of the response that is being reported, which need not be taken for this.
  const char* GetHdrFrmResponse(const char* name);

  // --- Reading the current message: 0 or null for what it lacks ---

  virtual int GetStatusCode(const char* dialogId = nullptr);
  virtual const char* GetReasonPhrase(const char* dialogId = nullptr);
  virtual const char* GetMethod(const char* dialogId = nullptr);
  virtual const char* GetResponseStartLine(const char* dialogId = nullptr);
  // The first value. Only a SubscribeService looks at `which`.
  virtual const char* GetHeader(const char* name, int which = vesk::kOwnMessage, const char* dialogId = nullptr);
  // At most 20 values, ended by a null entry when there are fewer.
  virtual const char* const* GetHeaders(const char* name, const char* dialogId = nullptr);
  // A parameter of the given header value, without its quotes.
  const char* GetParameterValue(const char* headerName, const char* headerValue, const char* parameterName);
  virtual const char* GetRemoteContactValue();
  virtual const char* GetDialogID();
  virtual const char* GetReferredDialogID();

  virtual unsigned int GetContentLen(const char* dialogId = nullptr);
  // Copies the body, without a NUL, and gives its length; 0 when it does not fit.
  virtual unsigned int GetContent(char* buffer, unsigned int size, const char* dialogId = nullptr);
  // The parts of the body in a null-terminated array, until the next call or ReleaseMultipart. `buffer` is not used.
  virtual SipMultipartMessageBody** GetMultiPartContent(const char* dialogId = nullptr, unsigned char* buffer = nullptr,
                                                        unsigned int size = 0);
  int GetNumBodyParts();
  int ReleaseMultipart();

  // --- Building a message ---

  // A header that is set or added also goes on the later requests of the service, until CleanAdditionalArray.
  virtual void SetHeader(const char* name, const char* value, const char* dialogId = nullptr);
  virtual void AddHeader(const char* name, const char* value, const char* dialogId = nullptr);
  virtual void RemoveHeader(const char* name, const char* dialogId = nullptr);
  virtual void RemoveHeaderAllValues(const char* name, const char* dialogId = nullptr);
  virtual void CleanAdditionalArray();
  // Sets name=value on the value `headerValue` of a header. 1 done, 0 refused.
  virtual int SetParameter(const char* header, const char* headerValue, const char* name, const char* value,
                           const char* dialogId = nullptr);
  // The display name of From.
  void SetDisplayName(const char* name);
  // Sets P-Preferred-Identity to the public user id. 1 done; 0 without one, or when the network has associated no URI.
  unsigned int SetPPreferredId();
  // The device's P-Access-Network-Info value, or null; valid until the next call.
  virtual const char* rzIMSGeneratePAccessNetworkInfo();

  virtual void SetMessageBody(const char* body);
  virtual void SetMessageBody(const char* body, unsigned int length);

  // A multipart body, piece by piece. 1 done, 0 refused.
  int SetPreamble(const char* text);
  int Openboundary(const char* boundary);
  int SetMultipartMsgBodyHeaders(SipHeader** headers);
  int SetMultipartMsgbody(const unsigned char* data, unsigned int length);
  int Closeboundary(const char* boundary);
  int SetEpilogue(const char* text);

  // Only a RequestHandler has a port of its own, and only sessions have a QoS mode.
  virtual void SetLocalPort(unsigned short port);
  virtual void SetQoSMode(RzeQoSProfileMode /*mode*/) {}

  // --- The progress of a REFER (RFC 3515, 2.4.4) ---

  // The body and the Subscription-State of its NOTIFY. Both are copied.
  void SetReferNotifyBody(const char* body);
  void SetSubscriptionStateHeader(const char* value);
  // Ends the link that SessionService::SetReferParentObject has made to this object, whatever the argument.
  void SetReferChildSessionService(CommonComponentsBase* /*child*/ = nullptr) { m_pReferChildSessionService.reset(); }
  // The session that follows this object's REFER, or null.
  CommonComponentsBase* referChild() const { return m_pReferChildSessionService.get(); }

  // --- Registration and identities ---

  // RZE_REGISTERED, kUeNotRegistered or kRegistrationUnknown. Only the second keeps requests from being sent.
  int GetSipRegistrationStatus();
  // Takes the configuration's value, not one of those: 0 is not registered, any other is registered.
  void SetSipRegistrationStatus(int status);
  // 1 when the body of a 504 asks for a new initial registration (3GPP TS 24.229, 5.1.2A.1.6), else 0.
  unsigned int ValidateXMLForRegRestoration(const char* body);

  // Copies the processor's private id, public id and home domain. 1 done, 0 when it lacks one.
  unsigned int rzSipGetISIMParameters();
  // For a card without an ISIM: derives the three from the IMSI, MIN or IRM (3GPP TS 23.003, 13) and gives them to the
  // processor, which stays as it is when they cannot be derived.
  void rzSipGenerateISIMParams();

  // The processor's; without one they give null, kMirelIdCount and 0.
  RzDcmProfile* GetDCMProfileId();
  RZ_SIP_MIREL_ID GetMirelConfigId();
  std::uint32_t GetPDPID();
  std::uint32_t GetIPAdressType();

  // --- gzip bodies. Both give the length of `*out`, which the caller frees with __free; 0 leaves `*out` alone ---

  // Fails for a member that is damaged or cut short, or that grows beyond the configured multiple of `length`.
  unsigned int DeCompressGzipData(const unsigned char* in, unsigned short length, unsigned char** out);
  // Fails when the result would be longer than the input.
  unsigned int compMessageWithDeflate(const char* in, unsigned char** out, unsigned int length);

  // --- Keep-alive ---

  // Asks the dispatcher to send a packet along the path of the current INVITE. 1 asked, 0 not.
  unsigned int SendDummyPacketFromApp();
  // Opens the link to the dispatcher, which the former does by itself, and then closes. 1 open, 0 not.
  unsigned int InitAndOpenDispSSRHConnProfile();

  // Null unless this object has dialogs, inside which a subscription can be made.
  virtual vesk::DialogOwner* asDialogOwner() { return nullptr; }

  // Called by the SIP core service.
  void NotifyRequest(SipRequestHandler* /*handler*/, rzErrorCodes /*code*/) override {}

 protected:
  explicit CommonComponentsBase(SipRequestProcessor* processor);

  // Neither is owned by this class, and each is null once it is gone.
  SipRequestProcessor* sipProcessor() const { return m_pSipRequestProcessor.get(); }
  SipCommonComponentsBase* wrapped() const { return m_pSipCommonComponent.get(); }
  void wrap(SipCommonComponentsBase* service);
  // Makes the SIP core service in `owner`, and wraps it. False without a processor or without memory.
  template <typename Core, typename... Arguments>
  bool makeWrapped(std::unique_ptr<Core>& owner, const char* operation, Arguments... arguments) {
    if (!sipProcessor()) return false;
    owner = vesk::make<Core>(sipProcessor(), arguments...);
    return adopt(owner.get(), operation);
  }
  void closeWrapped();
  void becomeReferChildOf(CommonComponentsBase& parent) { parent.m_pReferChildSessionService = this; }
  // What the virtual accessors pass on to the wrapped service for a caller's dialog id.
  virtual const char* forwardedDialogId(const char* /*dialogId*/) const { return nullptr; }
  // What an accessor logs when there is no wrapped service. One that is not listed logs nothing.
  struct AbsenceLog {
    std::string_view accessor;
    enum { kTrace, kError } level;
    const char* text;
  };
  virtual std::span<const AbsenceLog> absenceLogs() const;

  ResponseListener* responseListener() const { return m_pResponseListener; }
  RequestListener* requestListener() const { return m_pRequestListener; }
  const std::optional<std::string>& referNotifyBody() const { return m_pReferNotifyBody; }
  const std::optional<std::string>& subscriptionState() const { return m_pSubscriptionState; }

  // The checks before a request. One that fails logs it behind `operation` ("Class::Operation") and sets the last
  // error. The registration gate refuses early an operation that starts a new request, which the send path would
  // refuse; answers and the requests that end or cancel what exists do not ask it.
  bool passesRegistrationGate(const char* operation);
  bool hasCommonData(const char* operation);
  // The same for the argument of Open, without a last error.
  static bool isSetupUri(const char* uri, const char* operation);
  // Sets the last error and gives vesk::kRequestFailed.
  int fail(VESK_EXCEPTION_CODES code);

  // Sets Require and Proxy-Require to "sec-agree" (RFC 3329); the first only when a Security-Verify is stored.
  void requireSecAgreeIfVerified(const char* dialogId = nullptr);
  void requireSecAgree(const char* dialogId = nullptr);
  // Whether the body of the 504 that `source` reports as CC_REG_RESTORATION bears that out.
  bool confirmsRestoration(SipCommonComponentsBase& source);
  // `code`, unless it is a CC_REG_RESTORATION that the body does not bear out: then the request's own failure.
  rzErrorCodes restorationOrFailure(SipCommonComponentsBase& source, rzErrorCodes code);
  // Tells the response listener, after which this object may be gone. Without a listener it drops the response.
  void passOn(SipCommonComponentsBase& source, rzErrorCodes code, const char* operation);

 private:
  RZ_SIP_MIREL_ID configIdOrNormal() const;
  SipCommonComponentsBase* serviceFor(std::string_view accessor) const;
  bool adopt(SipCommonComponentsBase* service, const char* operation);

  RequestListener* m_pRequestListener = nullptr;
  ResponseListener* m_pResponseListener = nullptr;
  vesk::Weak<SipRequestProcessor> m_pSipRequestProcessor;
  vesk::Weak<SipCommonComponentsBase> m_pSipCommonComponent;

  std::string m_pIMPI;
  std::string m_pIMPU;
  std::string m_pHomeDomain;
  std::string m_pPANI;
  std::optional<std::string> m_pReferNotifyBody;
  std::optional<std::string> m_pSubscriptionState;
  vesk::Weak<CommonComponentsBase> m_pReferChildSessionService;
  vesk::LoopbackLink m_DispConnProfile;
};
