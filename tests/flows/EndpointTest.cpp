// Opening endpoints, their identities, and what they and the dispatcher tell each other.

#include "base/BoundedCopy.h"
#include "base/Record.h"
#include "host/kel/Profiles.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "tests/support/ConnectionFlow.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;
using Notifier = std::unique_ptr<SipConnectionNotifier>;

class Endpoint : public ConnectionFlow {
 protected:
  // Priority 7 and pdpId 3 have no meaning of their own here; the registration test reads them
  // back from the block sent to the dispatcher.
  SipConnection* open(const std::string& uri, const char* method = nullptr, RZ_SIP_MIREL_ID id = kMirelNormal) {
    const rzSipConnectorInitParams params{.uri = uri.c_str(), .priority = 7, .configId = id, .pdpId = 3};
    return connector->open(&params, method);
  }

  // Takes ownership of what open returns, so the URI must be a listening one: the cast is
  // unchecked. A refused URI gives a null Notifier.
  Notifier listen(const std::string& uri, const char* method = nullptr, RZ_SIP_MIREL_ID id = kMirelNormal) {
    return Notifier(static_cast<SipConnectionNotifier*>(open(uri, method, id)));
  }

  // Settling the world before returning lets a test check the effects of the message right after
  // the call.
  void tell(FromDispatcher message, std::uint32_t parameter, std::string payload = {}) {
    dispatcher.tell({.id = static_cast<int8_t>(message), .payload = std::move(payload), .param1 = parameter});
    world.settle();
  }

  std::vector<std::string> identitiesIn(RecordType type) const {
    std::vector<std::string> identities;
    for (const Record& record : recordsOf(type)) identities.emplace_back(record.head().app.appIdentity);
    return identities;
  }

  // Builds a payload as the dispatcher lays it out: the identity filled up with NULs to its fixed
  // size, then the rest. An empty identity still takes up the full field.
  static std::string addressed(std::string identity, std::string_view rest) {
    identity.resize(sizeof(RZ_DISP_APP_IDENTITY));
    return identity.append(rest);
  }
};

// The port stays 0 when the URI names none, except that sips gives 5061. Digits or colons in the
// user part, as in "+15555060" or "bob:secret", must not be taken for a port. Of the two emergency
// services, sos.police is kept while sos.other falls back to plain sos.
TEST_F(Endpoint, PeerUriBecomesTargetPortAndTransport) {
  start();
  const struct {
    const char* uri;
    const char* target;
    int port;
    rzTransportCodes transport = kTransportUdp;
    std::string_view parameters = {};
  } kCases[] = {
      {"sip:bob@example.com", "sip:bob@example.com", 0},
      {"sip:bob@example.com:5060", "sip:bob@example.com", 5060},
      {"sip:+15555060@example.com", "sip:+15555060@example.com", 0},
      {"sips:bob:secret@example.com", "sips:bob:secret@example.com", 5061},
      {"sip:[2001:db8::1]:5070;transport=TCP", "sip:[2001:db8::1]", 5070, kTransportTcp, "transport=TCP"},
      {"tel:+15550100", "tel:+15550100", 0},
      {"tel:911;phone-context=example.com", "tel:911", 0, kTransportUdp, "phone-context=example.com"},
      {"sip:urn:service:sos.police@example.com", "sip:urn:service:sos.police@example.com", 0},
      {"sip:urn:service:sos.other@example.com;lr", "sip:urn:service:sos@example.com", 0, kTransportUdp, "lr"},
  };
  for (const auto& expected : kCases) {
    SCOPED_TRACE(expected.uri);
    SipConnection* client = open(expected.uri);
    ASSERT_TRUE(client && client->isOutgoing());
    EXPECT_STREQ(client->rzSipGetRemoteAddress(), expected.target);
    EXPECT_EQ(client->rzSipGetRemotePort(), expected.port);
    EXPECT_EQ(client->transportType(), expected.transport);
    EXPECT_EQ(viewOf(client->rzSipGetParamNameVal()), expected.parameters);
  }
}

// The long cases sit near the limits: "sip:" with 509 letters makes 513 characters and is too
// long. A parameter part of 100 characters ("x=" and 98) is refused, while one of 99 passes.
TEST_F(Endpoint, BadUriIsRefusedWithItsError) {
  start();
  const std::pair<std::string, VESK_EXCEPTION_CODES> kCases[] = {
      {"", kErrInvalidArgument},
      {"sip:" + std::string(509, 'a'), kErrTooLong},
      {"http:8080", kErrUnsupportedScheme},
      {"mailto:bob@example.com", kErrUnsupportedScheme},
      {"sip:0", kErrInvalidArgument},
      {"tel:xyz", kErrInvalidArgument},
      {"sip:bob@example.com;transport=ws", kErrUnsupportedTransport},
      {"sip:bob@example.com;x=" + std::string(98, 'y'), kErrInvalidArgument},
      {"sip:bob@example.com;x=" + std::string(97, 'y'), kErrNone},
  };
  for (const auto& [uri, error] : kCases) {
    EXPECT_EQ(open(uri) != nullptr, error == kErrNone) << uri;
    // The last case succeeds after a failure, so this also checks that a good open clears the
    // earlier error.
    EXPECT_EQ(connector->GetLastErrorCode(), error) << uri;
  }
}

TEST_F(Endpoint, ListeningUriBecomesARegistrationAndGetsItsRequests) {
  start();
  // The type is unescaped to "c;a;b" and then stored in sorted order as "a;b;c", so the order in
  // which an application writes its features does not matter.
  const Notifier second = listen(R"(sip:*;type="c%3Ba%3Bb";header="Event:reg")", "MESSAGE");
  // The fixture's notifier has registered before, hence the last record is the one for this
  // notifier, and its index is 2.
  const Record registration = recordsOf(RecordType::kRegisterApp).back();
  const AppInformation_t block = registration.head().app;
  EXPECT_THAT(registration.message.payload, SizeIs(1553));
  EXPECT_STREQ(block.appIdentity, "a;b;c");
  EXPECT_STREQ(block.routingMethod, "MESSAGE");
  EXPECT_STREQ(block.routingHeaderName, "Event");
  EXPECT_STREQ(block.routingHeaderValue, "reg");
  // "sip:*" names no port, so the block gets the default one.
  EXPECT_EQ(std::tuple(block.attribute, block.port, block.priority, block.pdpId, block.notifierIndex),
            std::tuple(5, kSipPort, 7, 3u, 2u));

  RecordingApp other;
  second->setListener(&other);
  // The MESSAGE matches both the method and the Event header of the second registration. The
  // OPTIONS does not and goes to the fixture's notifier.
  bob.request("MESSAGE", {.headers = {"Event: reg"}});
  bob.request("OPTIONS");
  EXPECT_THAT(other.methods, ElementsAre("MESSAGE"));
  EXPECT_THAT(app.methods, ElementsAre("OPTIONS"));

  // Without a usable index it is the identity that finds the notifier.
  const std::string text = bob.composeRequest("PUBLISH") + std::string(2, '\0');
  // 11 lies beyond the ten notifier slots, so the lookup goes by identity. The one given has a
  // feature more than "a;b;c", and the request still has to reach an application.
  tell(FromDispatcher::kSipMessage, 11, addressed("x;a;b;c", text));
  EXPECT_EQ(app.methods.size() + other.methods.size(), 3u);
  // The local other is destroyed before second, so its requests are let go while both still exist.
  other.releaseRequests();
}

TEST_F(Endpoint, RequestLeavesTheNotifiersOwnPortAndAddressAlone) {
  start();
  const std::string peer = std::string("sip:bob@") + kBobIp + ":5070";
  // The request is sent through the notifier but has a peer port of its own. Were 5070 written
  // into the notifier's block, the registration below would announce it as the listening port.
  SipClientConnection* request = newRequest("OPTIONS", peer);
  EXPECT_EQ(request->rzSipGetRemotePort(), 5070);
  const AppInformation_t& block = *notifier->rzSipGetDispAppInfo();
  EXPECT_EQ(block.port, kSipPort);
  EXPECT_STREQ(block.remoteAddress, "");

  notifier->rzSipRegisterWithDispatcher("tag");
  EXPECT_EQ(recordsOf(RecordType::kRegisterApp).back().head().app.port, kSipPort);
  connector->close(request);
}

TEST_F(Endpoint, EleventhNotifierIsRefusedAndSlotsKeepTheirNumbers) {
  // The fixture's start is not used, since this test needs the whole table of slots for its own
  // notifiers.
  task.start();
  connector = make<Connector>();
  std::vector<Notifier> notifiers;
  for (std::uint32_t slot = 0; slot < kMaxNotifiers; ++slot) notifiers.push_back(listen("sip:5060"));
  EXPECT_EQ(listen("sip:5060"), nullptr);
  EXPECT_EQ(connector->GetLastErrorCode(), kErrGeneral);
  EXPECT_EQ(dispatcher.endpointCount(), kMaxNotifiers);

  // All of this happens before the first message has created the active object.
  VeskSipLib& stack = *VeskSipLib_SO::Instance();
  std::vector<SipConnection*> clients;
  for (int count = 0; count < 7; ++count) {
    clients.push_back(open("sip:bob@example.com"));
    clients.back()->initRequest("MESSAGE", notifiers[0].get());
  }
  // Seven clients still refer to the first notifier at this point. Its slot must go on giving them
  // something valid to point to.
  notifiers[0].reset();
  notifiers[1].reset();
  world.settle();
  // Slots are not closed up when earlier ones become free: the tenth notifier keeps index 9 after
  // the first two have gone.
  EXPECT_EQ(stack.rzSipFindNotifierIndex(notifiers[9].get()), 9u);
  for (SipConnection* client : clients) {
    EXPECT_TRUE(stack.rzSipIsClientConnectionPresent(static_cast<SipClientConnection*>(client)));
    EXPECT_EQ(client->notifier(), stack.rzSipFindNotifierFromIndex(0));
    EXPECT_STREQ(client->notifier()->rzGetAppIdentity(), "DummyApp-ID");
  }
}

TEST_F(Endpoint, DedicatedPortsArriveLater) {
  struct Listener : SipConnectorEventListener {
    void notifyConnectorEvent(Connector* source) override { events.push_back(source->getConnectorEvent()); }
    std::vector<VESK_SIP_GENERIC_STACK_EVENT> events;
  } listener;
  start();
  // The listener has to be set before the notifier is opened, because the opening already reports
  // that ports were requested.
  connector->setConnectorEventListener(&listener);
  // A bare "sip:" asks for dedicated ports, so the server port reads 0 until they arrive.
  const Notifier dedicated = listen("sip:");
  EXPECT_EQ(dedicated->GetUEServerPort(), 0);

  // Both answers report success, but the first lacks its second port and therefore counts as a
  // failure. The later complete pair is still accepted.
  for (const RzCSPorts ports : {RzCSPorts{6000, 0}, RzCSPorts{6000, 6001}}) {
    Connector::rzDedicatedPortsCallback(kGetPortSuccess, &ports,
                                        new Connector::PortRequest{connector.get(), dedicated.get()});
  }
  EXPECT_THAT(listener.events,
              ElementsAre(kDedicatedPortsRequestedEvent, kDedicatedPortsFailedEvent, kDedicatedPortsReadyEvent));
  // Both getters return 6001, the second port of the pair.
  EXPECT_EQ(std::pair(dedicated->GetUEServerPort(), dedicated->GetUEClientPort()),
            (std::pair<uint16_t, uint16_t>(6001, 6001)));
}

TEST_F(Endpoint, ConfiguredIdentitiesAreCheckedAndCompleted) {
  start(kPlainMode);
  const struct {
    const char* publicId;
    const char* privateId;
    const char* storedPublicId;
    const char* storedPrivateId;
  } kCases[] = {
      {"sip:carol@example.com", "carol@example.com", "sip:carol@example.com", "carol@example.com"},
      {"sip:carol", "carol1", "sip:carol@home.example.com", "carol1"},
      {"tel:+15550100", "carol.x@example.com", "tel:+15550100", ""},
      {"mailto:carol@example.com", "carol@", "", ""},
      {"sip:carol@", "sip:carol", "", ""},
  };
  for (const auto& expected : kCases) {
    RzStructAppConfigParams params{};
    params.publicUserId = expected.publicId;
    params.privateUserId = expected.privateId;
    params.homeDomain = "home.example.com";
    // Without this reset a refused identity could hide behind the value left by the case before.
    notifier->ReSetConfigurationParams();
    notifier->SetConfigurationParams(&params);
    EXPECT_STREQ(notifier->GetSipPublicUserId(), expected.storedPublicId);
    EXPECT_STREQ(notifier->GetSipPrivateUserId(), expected.storedPrivateId);
    EXPECT_STREQ(notifier->GetSipRealm(), "home.example.com");
  }

  RzStructAppConfigParams params{};
  params.password = std::string_view("a\0cdefg", 7);
  // The password contains a NUL, so its length matters. Given 0, it is measured up to the NUL and
  // one character is stored; given 5, the NUL is kept as part of it. 61 is refused and leaves the
  // five characters of the previous step, so the order of these pairs matters.
  for (const auto& [given, stored] : {std::pair(0, 1), std::pair(5, 5), std::pair(61, 5)}) {
    params.passwordLength = static_cast<uint8_t>(given);
    notifier->SetConfigurationParams(&params);
    EXPECT_EQ(std::string_view(notifier->GetSipUserPassword(), notifier->GetSipUserPasswdLength()),
              std::string_view("a\0cdefg", stored));
  }
}

TEST_F(Endpoint, MissingIdentitiesComeFromTheRegistrationOrThePlatform) {
  start(kIetfMode);
  // The address is taken out of the display form, and its domain becomes the home domain. No
  // private identity is derived from it.
  notifier->SetSipPublicUserId("Carol <sip:carol@example.org>");
  EXPECT_STREQ(notifier->GetSipHomeDomainAddress(), "example.org");
  EXPECT_STREQ(notifier->GetSipPrivateUserId(), "");

  // Once the registration record lists associated identities, the first of them takes the place of
  // the one set above.
  task.device().config.normal.associatedUri = "<sip:first@example.com>,<tel:+15550100>";
  EXPECT_STREQ(notifier->GetSipPublicUserId(), "sip:first@example.com");
  // With this flag set, an identity chosen by the application wins over the associated ones.
  notifier->SetConfigCalledFlag(1);
  notifier->SetSipPublicUserId("sip:chosen@example.com");
  EXPECT_STREQ(notifier->GetSipPublicUserId(), "sip:chosen@example.com");

  notifier->ReSetConfigParams();
  // Changing to IMS also empties the associated identities in the shared record. With nothing
  // configured either, all three values then come from the device's identity.
  notifier->SetRegistrationMode(RZE_IMS);
  EXPECT_TRUE(task.device().config.normal.associatedUri.empty());
  EXPECT_EQ(notifier->GetSipPublicUserId(), task.device().identity.publicUserId);
  EXPECT_EQ(notifier->GetSipPrivateUserId(), task.device().identity.privateUserId);
  EXPECT_EQ(notifier->GetSipHomeDomainAddress(), task.device().identity.homeDomain);
}

TEST_F(Endpoint, SecurePortsAreTakenOnlyAsASet) {
  start();
  KelSharedRegConfig& record = task.device().config.normal;
  // The server port of this side is still missing from the record. The client port is used
  // already, but both server ports stay at the default until the set is complete.
  record.ueClientPort = 6001;
  record.pcscfServerPort = 7000;
  const auto ports = [&] {
    return std::vector<int>{notifier->GetUEServerPort(), notifier->GetUEClientPort(), notifier->GetPCSCFServerPort()};
  };
  EXPECT_EQ(notifier->SetRegistrationMode(RZE_IMS), 1);
  EXPECT_THAT(ports(), ElementsAre(kSipPort, 6001, kSipPort));
  record.ueServerPort = 6000;
  // The record is shared memory to the test, so the message is what tells the notifier to look at
  // it again.
  tell(FromDispatcher::kConfigChanged, 0);
  EXPECT_THAT(ports(), ElementsAre(6000, 6001, 7000));
}

TEST_F(Endpoint, EachIdentityIsDeregisteredOnce) {
  start();
  const char* tag = R"(+g.3gpp.icsi-ref="urn%3Aurn-7%3Ammtel")";
  // Together with the empty identity from the opening, the notifier now holds three.
  for (const char* identity : {tag, "third"}) {
    notifier->rzSipSetAppIdentity(identity);
    notifier->rzSipRegisterWithDispatcher(identity);
  }

  // "unknown" matches no identity of the notifier and must post nothing. The second tag matches
  // the registered one although it writes URN in capitals and leaves the colons unescaped.
  for (const char* offered : {"unknown", R"(+g.3gpp.icsi-ref="URN:urn-7:mmtel")"}) {
    RZ_APP_CAPABILITY capability{};
    storeText(capability.featureTags[0], offered);
    notifier->UpdateAppCapability(&capability);
  }
  ASSERT_THAT(recordsOf(RecordType::kAppCapability), SizeIs(1));
  // The tag goes out with its colons escaped but in the capitals in which it was offered.
  EXPECT_THAT(records.back().message.payload, testing::AllOf(SizeIs(3852), HasSubstr("URN%3Aurn-7%3Ammtel")));

  // The unknown identity posts no record. After both calls the notifier goes by the tag.
  notifier->rzSipDeRegisterWithDispatcher("unknown");
  notifier->rzSipDeRegisterWithDispatcher("");
  EXPECT_STREQ(notifier->rzGetAppIdentity(), tag);
  // Closing gives up what is still registered. The later registration of "late" and the
  // destruction of the notifier must therefore add no record under its name.
  notifier->close();
  notifier->rzSipRegisterWithDispatcher("late");
  notifier.reset();
  EXPECT_THAT(identitiesIn(RecordType::kDeregisterApp), ElementsAre("", tag, "third"));
  // "DummyApp-ID" is registered by the stack itself; no call in this test names it.
  EXPECT_THAT(identitiesIn(RecordType::kRegisterApp), ElementsAre("", tag, "third", "DummyApp-ID"));
}

TEST_F(Endpoint, ConnectionsOutliveTheirNotifier) {
  start();
  bob.request("MESSAGE");
  sendRequest("OPTIONS");
  const SipText options = bob.expect("OPTIONS");
  // One transaction is open in each direction when the notifier goes. Both must still finish:
  // Bob's 200 reaches the application, and the application's 200 reaches Bob.
  notifier.reset();

  bob.reply(options, 200);
  EXPECT_THAT(app.statuses, ElementsAre(200));
  respond(app.lastRequest(), 200);
  bob.expect(200);
  // Nobody could ever answer a new request.
  bob.request("INVITE");
  bob.expectAfterTrying(481);
}

TEST_F(Endpoint, CallIdIsBoundUntilItsLastUserGoes) {
  start();
  // 257 is one more than a single byte can count, so a narrow counter of users would show up here.
  for (int count = 0; count < 257; ++count) {
    bob.request("MESSAGE", {.headers = {"Call-ID: shared"}});
    respond(app.lastRequest(), 200);
  }
  for (const auto& request : app.requests) {
    // Checked before each retirement, the last included: the binding stays while even one request
    // uses the Call-ID.
    EXPECT_EQ(dispatcher.boundCallIds(), 1u);
    request->retire();
  }
  // The dispatcher hears of the Call-ID once at its first use and once after its last, not once
  // per request.
  EXPECT_THAT(recordsOf(RecordType::kAddCallId), SizeIs(1));
  EXPECT_THAT(recordsOf(RecordType::kRemoveCallId), SizeIs(1));
}

TEST_F(Endpoint, DispatcherAsksForAndDeletesTransactions) {
  start();
  // Asks as the dispatcher would, with an empty identity followed by the two bytes of the port. If
  // the newest record is not a count, the result is the largest unsigned value, which no expected
  // number can match.
  const auto pendingOn = [&](uint16_t port) {
    tell(FromDispatcher::kQueryPendingCount, kMirelNormal, addressed("", asText(bytesOf(port))));
    return records.back().type() == RecordType::kPendingCount ? records.back().message.param1 : ~0u;
  };
  EXPECT_EQ(pendingOn(kSipPort), 0u);
  bob.request("MESSAGE");
  EXPECT_EQ(pendingOn(kSipPort), 1u);
  EXPECT_EQ(pendingOn(0), 0u);
  // The one pending request is ended here, so the check for idleness at the end depends on the
  // deletion alone.
  app.lastRequest()->closeAndRelease();

  // Weak references show whether the closed requests still exist without keeping them alive.
  // Though closed by the application, they wait for the end of their transactions.
  std::vector<Weak<SipClientConnection>> closed;
  for (int count = 0; count < 300; ++count) {
    closed.emplace_back(sendRequest("MESSAGE"));
    connector->close(closed.back().get());
  }
  // The deletion is limited to one registration kind: the emergency one leaves these requests in
  // place, the normal one ends them.
  tell(FromDispatcher::kDeleteTransactions, kMirelEmergency);
  EXPECT_TRUE(closed.front() && closed.back());
  tell(FromDispatcher::kDeleteTransactions, kMirelNormal);
  expectIdle(task, dispatcher);
}

TEST_F(Endpoint, DeletedClientTransactionsEndAsTheirTimersWould) {
  task.device().config.operationMode = RZ_CONFIG_IMS_OPRT_KALON_MODE;
  start();
  // This request is answered before the deletion, so it must not be reported a second time. Its
  // status is cleared to leave only those of the four below.
  bob.reply(bob.expect(sendRequest("MESSAGE")->method()), 200);
  app.statuses.clear();

  std::vector<Weak<SipClientConnection>> requests;
  for (const char* method : {"INVITE", "UPDATE", "MESSAGE", "REGISTER"}) requests.emplace_back(sendRequest(method));
  world.settle();
  app.onResponse = [&](SipClientConnection&) {
    // Checked inside the callback: the transactions of all four requests must be gone before the
    // application hears of the first, since it may act on any of them from there.
    for (const auto& request : requests) EXPECT_TRUE(request && request->transactions().empty());
  };
  tell(FromDispatcher::kDeleteTransactions, kMirelNormal);
  // The statuses follow the order of sending, so INVITE and UPDATE end with 999, MESSAGE with 777
  // and REGISTER with 805.
  EXPECT_THAT(app.statuses, ElementsAre(999, 999, 777, 805));
  // A minute is longer than the 32 s for which SIP waits by default, so a timer left running would
  // add a fifth status.
  world.runFor(1min);
  EXPECT_THAT(app.statuses, SizeIs(4));
}

TEST_F(Endpoint, ShortOrForgedDispatcherMessagesAreDropped) {
  start();
  // An open INVITE gives the malformed messages something that they could wrongly change.
  sendRequest("INVITE");
  world.settle();
  const std::size_t posted = records.size();
  // The sizes include an empty payload, a single byte and both sides of 512. Posting even an error
  // in reply would raise the record count checked at the end.
  for (const int id : {6, 13, 18, 19, 20, -128}) {
    for (const std::size_t size : {0, 1, 43, 512, 513})
      tell(static_cast<FromDispatcher>(id), 1, std::string(size, 'x'));
  }

  auto& profiles = task.service<host::Profiles>();
  // This message has the form of a real request and is sent to the notifier's own profile, but
  // from another address than the dispatcher's. The sender alone must be reason enough to drop it.
  profiles.send(profiles.idOf(notifier->rzSipGetDispConnProfile()),
                {.id = static_cast<int8_t>(FromDispatcher::kSipMessage),
                 .payload = addressed("", bob.composeRequest("INVITE") + std::string(2, '\0')),
                 .param1 = 1},
                host::makeAddress("::1", 4444));
  world.settle();
  EXPECT_THAT(app.methods, IsEmpty());
  EXPECT_EQ(records.size(), posted);
}

TEST_F(Endpoint, StoppingTheLibraryDropsAllCallIdsAndWhatWasClosed) {
  start();
  const Weak<SipClientConnection> closed = sendRequest("MESSAGE");
  connector->close(closed.get());
  const std::string first(sendRequest("MESSAGE")->callId());
  const SipText second = bob.request("INVITE");

  task.stop();
  // A request that the application has closed belongs to the library, which frees it when it
  // stops.
  EXPECT_FALSE(closed);
  const auto dropped = recordsOf(RecordType::kDropAllCallIds);
  ASSERT_THAT(dropped, SizeIs(1));
  // The list follows the message header, with a comma after each Call-ID and a NUL at the end. It
  // starts with the incoming call, although that came last, and leaves out the request that was
  // closed.
  EXPECT_EQ(dropped[0].message.payload.substr(sizeof(RZ_DISP_MSG_DATA)), second.callId() + "," + first + "," + '\0');
  // The fixture now ends the application's objects, after the library.
}

TEST_F(Endpoint, ARequestThatEndsAfterTheLibrarySaysTheLibraryIsGone) {
  start();
  bob.request("MESSAGE");
  // The application still owns this connection, so stopping the library must not delete it.
  const Weak<SipServerConnection> request = app.lastRequest();
  task.stop();
  ASSERT_TRUE(request);
  // Clearing the log ties the message checked below to the destructor that runs on release, rather
  // than to the stop.
  log.clear();
  request->closeAndRelease();
  EXPECT_FALSE(request);
  EXPECT_TRUE(log.contains("SipConnection::~SipServerConnection() pVeskSipLib is NULL"));
}

}  // namespace
}  // namespace vesk::test
