// The input is the body of a registration NOTIFY, and of a 504.

#include "base/BoundedCopy.h"
#include "imscore/inc/RegEventNotifyProcessor.h"

// Parses the body with one processor, first as a restore and then as a full notification, removes
// the last active contact listed, and traps if an aor in the remaining list is longer than the
// whole input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(vesk::asText({data, size}));
  RegEventNotifyProcessor processor;
  processor.ParseRegRestoreNotifyXmlBody(body.c_str());

  uint8_t count = 0;
  processor.GetRegInfoContactList(static_cast<int>(processor.ParseNotifyXmlBody(body.c_str())), &count);
  rzRegInfoContactList** found = processor.GetRegInfoContactListWithSubState(kAorActive, &count);
  if (count > 0) processor.RemoveRegContactListNode(found[count - 1]);
  for (const auto* node = found[0]; node; node = node->next) {
    if (node->aor.size() > size) __builtin_trap();
  }
  return 0;
}
