/*
 * Feeds registration-information and restoration bodies to a RegEventNotifyProcessor and checks
 * what it keeps of them. A parse returns a mask of the contact events found, and a mask given back
 * to the processor selects the matching records. The records stay inside the processor, so the
 * tests read them through pointers while it lives. Bodies come from the fuzz corpus or are built
 * in place.
 */
#include <gtest/gtest.h>

#include "imscore/inc/RegEventNotifyProcessor.h"
#include "tests/support/Files.h"

namespace vesk::test {
namespace {

std::string sample(const std::string& name) { return readFile(VESK_TESTS_DIR "/fuzz/corpus/XmlBody/" + name); }

std::string repeated(const std::string& text, int times) {
  std::string all;
  while (times-- > 0) all += text;
  return all;
}

TEST(RegEvent, GivesEachAddressWithItsLastContact) {
  RegEventNotifyProcessor processor;
  const uint32_t mask = processor.ParseNotifyXmlBody(sample("reginfo").c_str());
  EXPECT_EQ(mask, 0x103u);
  EXPECT_EQ(processor.version(), 3u);

  uint8_t count = 0;
  rzRegInfoContactList** found = processor.GetRegInfoContactList(static_cast<int>(mask), &count);
  ASSERT_EQ(count, 2);
  const rzRegInfoContactList& alice = *found[0];
  EXPECT_EQ(alice.aorState, kAorActive);
  EXPECT_EQ(alice.contactUri, "sip:alice@192.0.2.1?a=1&b=2");
  EXPECT_EQ(alice.expires, 3599u);
  EXPECT_EQ(alice.publicGruu, "sip:alice@example.com;gr=1");
  EXPECT_EQ(alice.temporaryGruu, "sip:tgruu.7@example.com;gr");
  EXPECT_EQ(alice.sipInstance, "<urn:gsma:imei:49015420-323751-8>");

  // The records are linked, so the second can be reached from the first as well as from the array.
  const rzRegInfoContactList& number = *alice.next;
  EXPECT_EQ(number.aor, "tel:+15550100");
  EXPECT_EQ(number.contactEvent, kContactRejected);
  EXPECT_EQ(number.contactUri, "sip:last@192.0.2.9");
  EXPECT_FALSE(number.publicGruu || number.sipInstance);

  processor.GetRegInfoContactList(0, &count);
  // Compares addresses: a selection by state hands out the same record that the earlier selection
  // did, not a copy.
  EXPECT_EQ(processor.GetRegInfoContactListWithSubState(kAorTerminated, &count)[0], &number);
  EXPECT_EQ(count, 1);
}

TEST(RegEvent, WalksLongListsAndReportsTenAtMost) {
  const std::string registration = R"(<registration aor="a"><contact event="registered"/></registration>)";
  const std::string body = "<reginfo>" + repeated(registration, 300) + R"(<registration aor="z">)" +
                           repeated(R"(<contact event="created"/>)", 300) +
                           R"(<contact event="expired"/></registration></reginfo>)";
  RegEventNotifyProcessor processor;
  // 0x13 covers the 300 records of "a" and the "z" record, whose last contact alone is expired.
  EXPECT_EQ(processor.ParseNotifyXmlBody(body.c_str()), 0x13u);
  uint8_t count = 0;
  processor.GetRegInfoContactList(0x13, &count);
  EXPECT_EQ(count, 10);
  // Record 301 is beyond the ten reported for 0x13, yet bit 0x10 alone still finds it.
  EXPECT_EQ(processor.GetRegInfoContactList(0x10, &count)[0]->aor, "z");
}

TEST(RegEvent, RefusesWhatIsNotAReginfoDocument) {
  const std::string registration = R"(<registration aor="a"><contact event="created"/></registration>)";
  // Each body holds one good registration, and still nothing of it may count.
  for (const std::string& body :
       {"<reginfo>" + registration, "<other>" + registration + "</other>",
        "<reginfo>" + registration + "<registration/></reginfo>",
        "<reginfo>" + registration + repeated("<a>", 5000) + repeated("</a>", 5000) + "</reginfo>"}) {
    EXPECT_EQ(RegEventNotifyProcessor().ParseNotifyXmlBody(body.c_str()), 0u) << body.substr(0, 100);
  }
  EXPECT_EQ(RegEventNotifyProcessor().ParseNotifyXmlBody(nullptr), 0u);
}

TEST(RegEvent, ReadsTheAlternativeService) {
  RegEventNotifyProcessor processor;
  EXPECT_EQ(processor.ParseRegRestoreNotifyXmlBody("<ims-3gpp"), -1);
  // 0 means only that the XML was read; an empty element yields no service.
  EXPECT_EQ(processor.ParseRegRestoreNotifyXmlBody("<ims-3gpp><alternative-service/></ims-3gpp>"), 0);
  EXPECT_EQ(processor.alternativeService(), nullptr);

  EXPECT_EQ(processor.ParseRegRestoreNotifyXmlBody(sample("restoration").c_str()), 0);
  ASSERT_NE(processor.alternativeService(), nullptr);
  EXPECT_EQ(processor.alternativeService()->type, "restoration");
  EXPECT_EQ(processor.alternativeService()->action, "initial-registration");
}

}  // namespace
}  // namespace vesk::test
