// Changing the shared registration records.

#include "base/BoundedCopy.h"
#include "base/ConfigGroup.h"
#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"

using namespace vesk;

namespace {

using Record = KelSharedRegConfig;

// One change to a record. It works on a copy of its own, because the new value may lie in the getters' buffer.
class RecordEdit {
 public:
  // A failure to read or write is logged with the prefix, and at the level, that are given here.
  explicit RecordEdit(RZ_SIP_MIREL_ID id, const char* logPrefix = "", int logLevel = kKelLogSerious)
      : m_id(id), m_logPrefix(logPrefix), m_logLevel(logLevel) {
    // The range check comes first, so the platform is not asked for an invalid id; both cases end
    // in the same log line.
    m_fetched = id < kMirelIdCount && rzKelGetSharedRegConfig(&m_record, id);
    if (!m_fetched) VESK_LOG(m_logLevel, kFramework, "%sFailed to get Shared config", m_logPrefix);
  }

  // Nothing else may be called when this is false.
  bool fetched() const { return m_fetched; }
  RZ_SIP_MIREL_ID id() const { return m_id; }
  const Record& record() const { return m_record; }

  // These answer whether the value differs from the stored one.
  template <size_t N>
  bool set(KelText<N> Record::*field, std::string_view text) {
    // The whole new text is compared, though storing may cut it. In a field with room for three
    // characters "abcd" is stored as "abc", so the same call differs again next time and causes
    // another write.
    if ((m_record.*field).view() == text) return false;
    storeText((m_record.*field).bytes, text);
    return true;
  }

  // `type_identity_t` keeps the value out of deduction: Number comes from the field alone, and the
  // argument is converted to it before the comparison.
  template <class Number>
  bool set(Number Record::*field, std::type_identity_t<Number> value) {
    // This changes the edit's copy only; the shared record stays as it is until `write`.
    return std::exchange(m_record.*field, value) != value;
  }

  // The record goes back whole, so fields that were not set are written with the values the
  // constructor read. Changes that belong together should share one edit.
  bool write() const {
    if (MirelConfig::StoreRecord(m_record, m_id)) return true;
    VESK_LOG(m_logLevel, kFramework, "%sFailed to Set Shared config", m_logPrefix);
    return false;
  }

 private:
  Record m_record;
  RZ_SIP_MIREL_ID m_id;
  const char* m_logPrefix;
  int m_logLevel;
  bool m_fetched;
};

// Writes one field if its value differs, and answers whether it did differ. `trace`, if given, is logged with the id.
template <class Field, class Value>
bool updateField(RecordEdit&& edit, Field Record::*field, Value value, const char* trace = nullptr) {
  if (!edit.fetched()) return false;
  // `trace` is the format string itself, so it needs exactly one integer conversion, for the id.
  if (trace) MAF_TRACE(trace, edit.id());
  if (!edit.set(field, value)) return false;
  // A failed write is logged by the edit but does not alter the answer: true means that the value
  // differed, not that the platform took it.
  edit.write();
  return true;
}

template <size_t N>
bool updateText(KelText<N> Record::*field, const char* text, RZ_SIP_MIREL_ID id, const char* trace = nullptr) {
  // Null ends this before the edit is built, so it costs no read of the record.
  return text && updateField(RecordEdit(id), field, text, trace);
}

template <size_t N>
bool updateIdentity(KelText<N> Record::*field, const char* text, RZ_SIP_MIREL_ID id, const char* trace) {
  // Null becomes the empty text, so clearing takes the same path as setting, and clearing an
  // identity that is already empty writes nothing.
  return updateText(field, text ? text : "", id, trace);
}

template <size_t N>
bool fits(KelText<N> Record::* /*field*/, const char* text) {
  // Null does not fit either, which lets callers refuse both cases with one test. The empty text
  // fits, as does one of exactly kMaxLength characters.
  return text && viewOf(text).size() <= KelText<N>::kMaxLength;
}

// The group is read first and written back with one field changed, which keeps its other values.
// If it cannot be read, nothing is written.
void publishToUtGroup(const char* associatedUri) {
  BorrowedConfigGroup<KelUtGroup> borrowed;
  auto group = borrowed.read();
  if (!group) {
    IMS_SERIOUS("MirelConfig::Init() FATAL error: Unable to get UTConfig");
    return;
  }
  storeText(group->associatedUri.bytes, associatedUri);
  if (!borrowed.write(*group)) IMS_SERIOUS("MirelConfig::Init() FATAL error: Unable to set UTConfig");
}

}  // namespace

void MirelConfig::SetAuthHeader(const char* value, RZ_SIP_MIREL_ID id) {
  updateText(&Record::authHeader, value, id, "MirelConfig::SetAuthHeader | for Mirel Config type %d");
}

void MirelConfig::SetNc(const char* nonceCount, RZ_SIP_MIREL_ID id) {
  updateText(&Record::nonceCount, nonceCount, id, "MirelConfig::SetNc |For Mirel Config type %d");
}

void MirelConfig::SetServiceRoute(const char* value, RZ_SIP_MIREL_ID id) {
  updateText(&Record::serviceRoute, value, id, "MirelConfig::SetServiceRoute | for Mirel Config type %d");
}

void MirelConfig::SetAssociatedUri(const char* value, RZ_SIP_MIREL_ID id) {
  // This returns on null, on a failed read and on an unchanged URI. So `value` can be dereferenced
  // below, and an unchanged URI does not rewrite the UT group.
  if (!updateText(&Record::associatedUri, value, id, "MirelConfig::SetAssociatedUri | for Mirel Config type %d"))
    return;
  *value ? MAF_TRACE("setting puri - %s", value) : MAF_ERROR("pAssociatedURI is null!");
  // The URI of the emergency registration stays out of the group. The normal one is published even
  // if the write of the record failed, since updateText answers only that it differed.
  if (id == kMirelNormal) publishToUtGroup(value);
}

void MirelConfig::SetSecurityVerify(const char* value, RZ_SIP_MIREL_ID id) {
  updateText(&Record::securityVerify, value, id, "MirelConfig::SetSecurityVerify | for Mirel Config type %d");
}

void MirelConfig::SetServiceUri(const char* value, RZ_SIP_MIREL_ID id) {
  updateText(&Record::serviceUri, value, id, "MirelConfig::SetServiceUri| For Mirel Config type %d");
}

// This differs from the single setters in two ways: null leaves an identity as it is instead of
// clearing it, and a new associated URI goes to the record but not to the UT group.
void MirelConfig::UpdateConfig(RzeSharedConfigParam field, const char* value, RZ_SIP_MIREL_ID id) {
  // A generic lambda, because the size of a field is part of its type and the members below need
  // not share one.
  const auto update = [=](auto member) { updateText(member, value, id); };
  // There is no default: a value outside the list changes nothing.
  switch (field) {
    case kSharedAuthHeader:
      return update(&Record::authHeader);
    case kSharedNonceCount:
      return update(&Record::nonceCount);
    case kSharedServiceRoute:
      return update(&Record::serviceRoute);
    case kSharedAssociatedUri:
      return update(&Record::associatedUri);
    case kSharedSecurityVerify:
      return update(&Record::securityVerify);
    case kSharedServiceUri:
      return update(&Record::serviceUri);
    case kSharedPublicUserId:
      return update(&Record::publicUserId);
    case kSharedPrivateUserId:
      return update(&Record::privateUserId);
    case kSharedDomainName:
      return update(&Record::homeDomain);
    case kSharedUserPassword:
      return update(&Record::password);
  }
}

void MirelConfig::SetPublicUserId(const char* value, RZ_SIP_MIREL_ID id) {
  if (updateIdentity(&Record::publicUserId, value, id, "MirelConfig::SetPublicUserId | for Mirel Config type %d")) {
    // `value` may be null here, when a stored id has just been cleared, so the trace goes through
    // viewOf.
    MAF_TRACE("MirelConfig::SetPublicUserId | %s", viewOf(value));
  }
}

void MirelConfig::SetPrivateUserId(const char* value, RZ_SIP_MIREL_ID id) {
  if (updateIdentity(&Record::privateUserId, value, id, "MirelConfig::SetPrivateUserId | for Mirel Config type %d")) {
    MAF_TRACE("MirelConfig::SetPrivateUserId | %s", viewOf(value));
  }
}

void MirelConfig::SetDomainName(const char* value, RZ_SIP_MIREL_ID id) {
  if (updateIdentity(&Record::homeDomain, value, id, "MirelConfig::SetDomainName | for Mirel Config type %d")) {
    MAF_TRACE("MirelConfig::SetDomainName | %s", viewOf(value));
  }
}

void MirelConfig::SetUserPassword(const char* value, RZ_SIP_MIREL_ID id) {
  // The answer is not used to trace the new value, as it is for the other identities, so this
  // setter does not put the password into the log.
  updateIdentity(&Record::password, value, id, "MirelConfig::SetUserPassword | for Mirel Config type %d");
}

void MirelConfig::SetSipOutBoundProxyIp(const char* address, RZ_SIP_MIREL_ID id) {
  // An empty address is refused as well, so a stored proxy can be replaced here but not cleared.
  if (viewOf(address).empty()) {
    MAF_ERROR("MirelConfig::SetSipOutBoundProxyIp :: Input Parameter is NULL ..not setting SipOutBoundProxyIp");
    return;
  }
  // Checked beforehand because storing would cut the text, and a cut address would name another
  // host or none.
  if (!fits(&Record::outboundProxy, address)) {
    MAF_ERROR("SetSipOutBoundProxyIp::n_pProxyName too long %s", address);
    return;
  }
  RecordEdit edit(id, "MirelConfig::SetSipOutBoundProxyIp ");
  if (!edit.fetched()) return;
  MAF_TRACE("MirelConfig::SetSipOutBoundProxyIp | proxy %s mirelId %d", address, id);
  if (edit.set(&Record::outboundProxy, address)) edit.write();
}

void MirelConfig::SetSipOutBoundProxyPort(unsigned short port, RZ_SIP_MIREL_ID id) {
  updateField(RecordEdit(id, "MirelConfig::SetSipOutBoundProxyPort "), &Record::outboundProxyPort, port,
              "MirelConfig::SetSipOutBoundProxyPort | For Mirel Config type %d");
}

void MirelConfig::SetPublicIPAddressAndPort(const char* address, unsigned short port, RZ_SIP_MIREL_ID id) {
  // The port is dropped together with an address that does not fit, without a log line. An empty
  // address passes and clears the stored one.
  if (!fits(&Record::publicAddress, address)) return;
  RecordEdit edit(id, "MirelConfig::SetPublicIPAddressAndPort | ");
  if (!edit.fetched()) return;
  const bool newAddress = edit.set(&Record::publicAddress, address);
  // Both sets must run before the test: joined directly with ||, a changed address would skip the
  // port. This way a new pair goes out in one write.
  const bool newPort = edit.set(&Record::publicPort, port);
  if (newAddress || newPort) edit.write();
}

void MirelConfig::SetLocalHostIPAddress(const char* address, RZ_SIP_MIREL_ID id) {
  // An empty address fits and clears the stored one, after which GetLocalHostIPAddress turns to
  // the profile.
  if (!fits(&Record::localAddress, address)) {
    MAF_SERIOUS("MirelConfig::SetLocalHostIPAddress | Failed");
    return;
  }
  RecordEdit edit(id, "MirelConfig::SetLocalHostIPAddress | ");
  if (!edit.fetched()) return;
  MAF_TRACE("MirelConfig::SetLocalHostIPAddress = %s", address);
  if (edit.set(&Record::localAddress, address)) edit.write();
}

void MirelConfig::SetPubGruu(const char* gruu, RZ_SIP_MIREL_ID id) {
  if (viewOf(gruu).empty()) {
    MAF_ERROR("MirelConfig::SetPubGruu | Invalid input");
    return;
  }
  RecordEdit edit(id, "MirelConfig::SetPubGruu | ", kKelLogError);
  if (!edit.fetched()) return;
  if (!edit.record().publicGruu.empty()) {
    MAF_TRACE("MirelConfig::SetPubGruu | PubGruu already present");
    return;
  }
  // The answer needs no test: the stored GRUU is empty here and the new one is not, so they
  // differ.
  edit.set(&Record::publicGruu, gruu);
  MAF_TRACE("MirelConfig::SetPubGruu | as %s", gruu);
  edit.write();
}

// Unlike the public GRUU, a stored temporary one is replaced by each new one that differs.
void MirelConfig::SetTempGruu(const char* gruu, RZ_SIP_MIREL_ID id) {
  if (viewOf(gruu).empty()) {
    MAF_ERROR("MirelConfig::SetTempGruu | Invalid input");
  } else if (updateField(RecordEdit(id, "MirelConfig::SetTempGruu | ", kKelLogError), &Record::temporaryGruu, gruu)) {
    MAF_TRACE("MirelConfig::SetTempGruu | as %s", gruu);
  }
}

void MirelConfig::ResetPubAndTempGruu(RZ_SIP_MIREL_ID id) {
  RecordEdit edit(id, "MirelConfig::ResetPubAndTempGruuInSharedConfig | ", kKelLogError);
  if (!edit.fetched()) return;
  edit.set(&Record::publicGruu, "");
  edit.set(&Record::temporaryGruu, "");
  MAF_TRACE("MirelConfig::ResetPubAndTempGruuInSharedConfig | Resetting Pub-gruu and temp-gruu, if present");
  // Written without looking at what `set` answered, so this costs a write even when both were
  // empty. Once it succeeds, SetPubGruu accepts a public GRUU again.
  edit.write();
}

void MirelConfig::SetSipRegistrationStatus(int status, RZ_SIP_MIREL_ID id) {
  updateField(RecordEdit(id), &Record::registrationStatus, status,
              "MirelConfig::SetSipRegistrationStatus | For Mirel Config type %d");
}

void MirelConfig::SetUEBehindNAT(int behindNat, RZ_SIP_MIREL_ID id) {
  updateField(RecordEdit(id, "MirelConfig::SetUEBehindNAT | "), &Record::behindNat, behindNat);
}

void MirelConfig::SetIsKalonTimerEnabled(int enabled, RZ_SIP_MIREL_ID id) {
  if (updateField(RecordEdit(id), &Record::kalonTimerEnabled, enabled))
    MAF_TRACE("SetIsKalonTimerEnalbed - : %d", enabled);
}

void MirelConfig::InitializeSharedConfig() {
  Record blank{};
  // Digest authentication writes its nonce count as eight hexadecimal digits, so zero is a text of
  // eight zeros.
  blank.nonceCount = "00000000";
  for (const RZ_SIP_MIREL_ID id : {kMirelNormal, kMirelEmergency}) {
    // The read decides only whether this trace appears; the blank record is written either way. It
    // does refill the getters' buffer, so texts they returned before are no longer valid.
    if (!fetch(id))
      MAF_TRACE("MirelConfig::InitializeSharedConfig | InitializeSharedConfig returned error, will continue");
    // The normal record comes first, so when the emergency one fails, the normal one is already
    // blank, and this call leaves m_sharedConfigInitialized as it was.
    if (!StoreRecord(blank, id)) {
      MAF_ERROR("MirelConfig::InitializeSharedConfig | InitializeSharedConfig returned error");
      return;
    }
  }
  // Reached only when the platform has taken both records.
  m_sharedConfigInitialized = true;
}
