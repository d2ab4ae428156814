/*
 * Follows a publication through its life: the first PUBLISH, the refreshes that the service sends
 * by itself, modification and removal. Each grant carries an entity tag and a lifetime. The tag
 * has to appear in the next request's SIP-If-Match, and the lifetime sets the time of the next
 * refresh. The service also answers challenges and a 423 on its own, so tests mostly let bob reply
 * and wait for the next PUBLISH, then compare the outcomes in `above`.
 */
#include "imscore/sipcore/inc/SipPublishService.h"
#include "tests/support/ServiceFlow.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The two headers that a 200 needs to be taken as a grant.
Extras granted(const std::string& tag, int expires) {
  return {.headers = {"SIP-ETag: " + tag, "Expires: " + std::to_string(expires)}};
}

class Publish : public ServiceFlow {
 protected:
  Publish() {
    start();
    service = open<SipPublishService>();
  }

  // The length is passed as text, next to the document. Event has to be set before the send, or
  // the service refuses a first publication.
  int tryPublish(const std::string& document) {
    EXPECT_EQ(service->PublishEx(), 0);
    service->SetHeader("Event", "presence", nullptr);
    return service->PublishExSend("application/pidf+xml", document.c_str(), std::to_string(document.size()).c_str());
  }

  SipText publish(const std::string& document) {
    EXPECT_EQ(tryPublish(document), 0);
    return bob.expect("PUBLISH");
  }

  // A removal takes no document, tag or lifetime from the caller: the service supplies what it
  // needs.
  SipText remove() {
    EXPECT_EQ(service->UnPublishEx(), 0);
    EXPECT_EQ(service->UnPublishExSend(), 0);
    return bob.expect("PUBLISH");
  }

  // A new publication that the server has granted for two minutes.
  void establish() {
    // A new service has no tag and no refresh timer from the case before.
    service = open<SipPublishService>();
    bob.reply(publish("<open/>"), 200, granted("tag1", 120));
    EXPECT_THAT(above.takeReports(), ElementsAre(kCcPublishOk));
  }

  std::unique_ptr<SipPublishService> service;
};

TEST_F(Publish, APublicationIsRefreshedModifiedAndRemoved) {
  const SipText first = publish("<open/>");
  bob.reply(first, 423, {.headers = {"Min-Expires: 1800"}});
  // The service repeats the request by itself with the lifetime that the 423 demanded.
  SipText request = bob.expect("PUBLISH");
  bob.reply(request, 407, proxy.challenge("auth-int"));
  request = bob.expect("PUBLISH");
  EXPECT_TRUE(proxy.accepts(request));
  EXPECT_THAT(request.values("Expires"), ElementsAre("1800"));
  EXPECT_EQ(request.body(), "<open/>");
  EXPECT_EQ(request.header("Content-Type"), "application/pidf+xml");
  // The tag contains percent signs, which must come back undecoded.
  const SipText granting = bob.reply(request, 200, granted("dx%41%250D", 1800));
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcPublishOk));

  request = bob.expect("PUBLISH", 1h);
  // 600 s before the end of the granted 1800.
  EXPECT_EQ(request.time - granting.time, 1200s);
  EXPECT_THAT(request.values("SIP-If-Match"), ElementsAre("dx%41%250D"));
  EXPECT_EQ(request.header("Event"), "presence");
  // A refresh names the publication by its tag and leaves the document out.
  EXPECT_EQ(request.body(), "");
  bob.reply(request, 200, granted("tag2", 1800));
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcPublishRefreshOk));

  // Sent on the same service, so this replaces the document under the latest tag, tag2, and not
  // the first one.
  request = publish("<closed/>");
  EXPECT_THAT(request.values("SIP-If-Match"), ElementsAre("tag2"));
  EXPECT_EQ(request.body(), "<closed/>");
  bob.reply(request, 200, granted("tag3", 1800));

  request = remove();
  bob.reply(request, 401, server.challenge());
  request = bob.expect("PUBLISH");
  EXPECT_TRUE(server.accepts(request));
  EXPECT_THAT(request.values("Expires"), ElementsAre("0"));
  EXPECT_THAT(request.values("SIP-If-Match"), ElementsAre("tag3"));
  EXPECT_EQ(request.body(), "");
  EXPECT_EQ(request.callId(), first.callId());
  bob.reply(request, 200);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcPublishOk, kCcUnpublishOk));

  bob.expectSilence(1h);
  // After the removal no refresh may follow within the hour, and just clean-ups may still arrive.
  EXPECT_THAT(above.reports, testing::AllOf(testing::Not(IsEmpty()), testing::Each(CC_GENERIC_CLEANUP)));
}

// Once a removal has been answered, with a 2xx or a plain refusal, the listener hears when its transaction is over
// too; after a 403 or 412, and for the publication's other requests, it hears only how each ended.
TEST_F(Publish, OnlyTheEndOfARemovalIsFollowedByItsCleanUp) {
  const struct {
    const char* name;
    bool removes;
    int status;
    std::vector<rzErrorCodes> reports;
  } cases[] = {
      {"removal granted", true, 200, {kCcUnpublishOk, CC_GENERIC_CLEANUP}},
      {"removal refused", true, 486, {kCcUnpublishFailed, CC_GENERIC_CLEANUP}},
      {"removal forbidden", true, 403, {kCcUnpublishFailed}},
      {"removal with an unknown tag", true, 412, {kCcPublishTagUnknown}},
      {"modification with an unknown tag, which makes the next request a removal", false, 412, {kCcPublishTagUnknown}},
      {"modification refused", false, 486, {kCcPublishFailed}},
      {"modification forbidden", false, 403, {kCcPublishFailed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    establish();
    // Outlasts the transaction that established the publication, so its end cannot be mixed up
    // with the case. No refresh is due yet: a grant of 120 s brings none within 59 s.
    world.runFor(30s);
    above.reports.clear();
    bob.reply(c.removes ? remove() : publish("<closed/>"), c.status);
    world.runFor(30s);
    EXPECT_EQ(above.takeReports(), c.reports);
  }
}

TEST_F(Publish, TheRefreshTimeFollowsTheOperator) {
  // In the first mode 3600 gives 90 percent, 600 and 121 give 120 s before the end, and 120 or
  // less gives half. The PRESA rows leave 600 s, as 1199 gives 599, but 1 s gives half of it, so
  // the delay has to be kept in milliseconds.
  const struct {
    KelOperationMode mode;
    int expires;
    host::Millis delay;
  } cases[] = {
      {RZ_CONFIG_IMS_OPRT_KALON_MODE, 3600, 3240s}, {RZ_CONFIG_IMS_OPRT_KALON_MODE, 600, 480s},
      {RZ_CONFIG_IMS_OPRT_KALON_MODE, 121, 1s},     {RZ_CONFIG_IMS_OPRT_KALON_MODE, 120, 60s},
      {RZ_CONFIG_IMS_OPRT_KALON_MODE, 100, 50s},    {RZ_CONFIG_IMS_OPRT_DOVRA_MODE, 3600, 3060s},
      {RZ_CONFIG_IMS_OPRT_SOREL_MODE, 3600, 2880s}, {RZ_CONFIG_IMS_OPRT_PRESA_MODE, 1199, 599s},
      {RZ_CONFIG_IMS_OPRT_PRESA_MODE, 3600, 3000s}, {RZ_CONFIG_IMS_OPRT_PRESA_MODE, 1, 500ms},
  };
  for (const auto& [mode, expires, delay] : cases) {
    task.device().config.operationMode = mode;
    service = open<SipPublishService>();
    const SipText granting = bob.reply(publish("<open/>"), 200, granted("tag", expires));
    const SipText refresh = bob.expect("PUBLISH", 1h);
    EXPECT_EQ(refresh.time - granting.time, delay) << mode;
    // A refused refresh ends this publication before the next case.
    bob.reply(refresh, 500);
  }
}

TEST_F(Publish, NoPublicationLapsesUnreported) {
  // The grants lack a usable tag or lifetime: no tag, two values, no Expires, zero, or 4294967295,
  // which is too large for a signed 32-bit number. The 423 and 401 do not say what a retry should
  // contain.
  const std::pair<int, std::vector<std::string>> cases[] = {
      {200, {"Expires: 60"}},
      {200, {"SIP-ETag: a, b", "Expires: 60"}},
      {200, {"SIP-ETag: a"}},
      {200, {"SIP-ETag: a", "Expires: 0"}},
      {200, {"SIP-ETag: a", "Expires: 4294967295"}},
      {423, {}},
      {401, {}},
  };
  for (const auto& [status, headers] : cases) {
    service = open<SipPublishService>();
    bob.reply(publish("<open/>"), status, {.headers = headers});
    bob.expectSilence(1h);
    EXPECT_THAT(above.takeReports(), ElementsAre(kCcPublishFailed)) << status << testing::PrintToString(headers);
  }

  SipText request = publish("<open/>");
  for (int round = 1; round <= KeptRequest::kMaxResends; ++round) {
    // The demand rises each time, 100, 200 and so on, so each 423 deserves a retry until the limit
    // on resends is reached.
    bob.reply(request, 423, {.headers = {"Min-Expires: " + std::to_string(round * 100)}});
    request = bob.expect("PUBLISH");
  }
  bob.reply(request, 423, {.headers = {"Min-Expires: 9000"}});
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcPublishFailed));

  // The credentials make the retry too long to send.
  bob.reply(publish(std::string(63'000, 'x')), 401, server.challenge("auth", std::string(3000, 'n')));
  // The body and the echoed nonce alone make 66,000 bytes, more than the 65,535 of a UDP datagram,
  // while the first request still fitted.
  bob.expectSilence(1s);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcPublishFailed));

  establish();
  loseRegistration();
  bob.expectSilence(1h);
  // The refresh falls due without a registration and is reported once instead of being dropped.
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcPublishRefreshFailed));
}

TEST_F(Publish, RequestsThatDoNotFitThePublicationAreRefused) {
  EXPECT_EQ(service->Publish("application/pidf+xml", "<open/>", "7"), 1) << "no Event";
  service->SetHeader("Event", "presence", nullptr);
  EXPECT_EQ(service->Publish(nullptr, nullptr, nullptr), 1) << "nothing to refresh";
  ASSERT_EQ(service->UnPublishEx(), 0);
  // Opening a removal succeeds even with no tag; it is the send that finds nothing to remove.
  EXPECT_EQ(service->UnPublishExSend(), 1) << "nothing to remove";
  bob.expectSilence();

  bob.reply(publish("<open/>"), 200, granted("tag1", 120));
  bob.reply(publish("<closed/>"), 412);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcPublishOk, kCcPublishTagUnknown));
  // After a 412 the service takes no new document until it has been closed and opened again, which
  // also drops the old tag.
  EXPECT_EQ(tryPublish("<open/>"), 1);

  service->Close();
  ASSERT_EQ(service->Open(setupUri().c_str(), kCcClientConnection), 0);
  EXPECT_EQ(publish("<open/>").header("SIP-If-Match"), "");
}

TEST_F(Publish, TheAnswerToAnOvertakenRefreshIsIgnored) {
  for (const bool removes : {false, true}) {
    establish();
    const SipText refresh = bob.expect("PUBLISH", 1h);
    const SipText later = removes ? remove() : publish("<closed/>");
    bob.reply(refresh, 200, granted("tag2", 120));
    // The late grant carries tag2, but a newer request is already on its way, so neither a report
    // nor a new state may come from it.
    EXPECT_THAT(above.reports, IsEmpty());
    bob.reply(later, 200, granted("tag3", 120));
    EXPECT_THAT(above.takeReports(), ElementsAre(removes ? kCcUnpublishOk : kCcPublishOk));
  }
}

TEST_F(Publish, CloseEndsTheRefreshesAndARefreshByHandRestartsThem) {
  establish();
  world.runFor(30s);
  ASSERT_EQ(service->Publish(nullptr, nullptr, nullptr), 0);
  bob.reply(bob.expect("PUBLISH"), 200, granted("tag2", 120));
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcPublishRefreshOk));
  // The old timer would have fired about 30 s after the refresh by hand. Silence for 59 s shows
  // that the new grant replaced it.
  bob.expectSilence(59s);

  service->Close();
  // The transactions are long over by now, so the refresh timer is the one that Close has to stop.
  EXPECT_EQ(task.runningTimers(), 0u);
}

}  // namespace
}  // namespace vesk::test
