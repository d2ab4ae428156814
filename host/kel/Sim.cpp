/*
 * Plays the SIM for the library's authentication requests. A request is checked and its answer
 * settled at once, from the script or by Milenage, and an alarm then delivers it through the
 * callback inside the task. The card's sequence number therefore moves when the request starts,
 * and cancelling does not move it back.
 */
#include "host/kel/Sim.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "base/Text.h"
#include "host/kel/Milenage.h"

namespace vesk::host {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads as many bytes as the field has; the caller vouches that they are there.
template <typename Field>
Field fieldAt(const uint8_t* bytes) {
  Field field;
  std::copy_n(bytes, field.size(), field.begin());
  return field;
}

Bytes join(std::initializer_list<std::span<const uint8_t>> parts) {
  Bytes joined;
  for (const auto part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// Nothing for text that is not hex or does not give exactly one block.
std::optional<Milenage::Block> readKey(std::string_view hex) {
  const auto bytes = decodeHex(hex);
  if (!bytes || bytes->size() != sizeof(Milenage::Block)) return std::nullopt;
  return fieldAt<Milenage::Block>(bytes->data());
}

// The first byte is the highest: a sequence that ends in 01 02, with zeros before, is 258.
uint64_t toNumber(const Milenage::Sequence& sequence) {
  uint64_t number = 0;
  for (const uint8_t byte : sequence) number = number << 8 | byte;
  return number;
}

// The inverse, filled from the last byte. Bits that do not fit the sequence are dropped.
Milenage::Sequence toSequence(uint64_t number) {
  Milenage::Sequence sequence;
  for (auto byte = sequence.rbegin(); byte != sequence.rend(); ++byte, number >>= 8) *byte = number & 0xFF;
  return sequence;
}

// RFC 4169, section 3: HMAC-MD5 of the label, keyed with RES, IK and CK.
Sim::Answer akaV2Answer(const Milenage& milenage, std::string_view label) {
  const Bytes key = join({milenage.res(), milenage.ik(), milenage.ck()});
  Bytes password(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (!HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const uint8_t*>(label.data()),
            label.size(), password.data(), &size)) {
    return {kKelAuthFailed};
  }
  password.resize(size);
  return {kKelAuthResponse, password};
}

// 3GPP TS 33.102, 6.3.3. AUTN is the concealed SQN, the AMF and the MAC.
Sim::Answer runAka(const Milenage& milenage, const KelAuthRequest& request, SimCard& card) {
  // The SQN is concealed by an exclusive or with AK, so a second one brings it back.
  const auto sqn = exclusiveOr(fieldAt<Milenage::Sequence>(request.autn), milenage.ak());
  const auto amf = fieldAt<Milenage::Amf>(request.autn + sqn.size());
  const Milenage::Mac mac = milenage.macA(sqn, amf);
  // The MAC is checked before the SQN, so a challenge that fails it neither moves the card's
  // number nor draws an AUTS.
  if (CRYPTO_memcmp(mac.data(), request.autn + sqn.size() + amf.size(), mac.size()) != 0) {
    return {kKelAuthNetworkRejected};
  }

  // Only a higher number is fresh. With the card at 32, a challenge with 32 is answered with the
  // card's own number for resynchronisation, while 33 is accepted and becomes the card's.
  if (toNumber(sqn) <= card.sequenceNumber) {
    const Milenage::Sequence own = toSequence(card.sequenceNumber);
    return {kKelAuthResynchronise, join({exclusiveOr(own, milenage.akStar()), milenage.macS(own, {})})};
  }

  card.sequenceNumber = toNumber(sqn);
  if (request.algorithm == kKelAuthAkaV2) return akaV2Answer(milenage, {request.label, request.labelLength});
  return {kKelAuthResponse, join({milenage.res()})};
}

// CAVE needs only its RAND. For AKA, the version must agree with the label: v2 with a label that
// is not empty, v1 without one.
bool isWellFormed(const KelAuthRequest& request) {
  if (!request.userData.callback || !request.rand) return false;
  if (request.algorithm == kKelAuthCave) return request.randLength == kKelCaveRandSize;

  const bool hasLabel = request.label && request.labelLength > 0;
  return request.randLength == kKelAkaRandSize && request.autn && request.autnLength == kKelAkaAutnSize &&
         request.algorithm == (hasLabel ? kKelAuthAkaV2 : kKelAuthAkaV1);
}

}  // namespace

bool Sim::start(const KelAuthRequest& request) {
  // The answer is complete before the call returns, so the request's pointers need not outlive it.
  std::optional<Answer> answer = isWellFormed(request) ? answerTo(request) : std::nullopt;
  if (!answer) return false;

  const auto pending = m_pending.emplace(m_pending.end());
  pending->userData = request.userData;
  pending->answer = std::move(*answer);
  // The alarm belongs to the entry, so removing the entry in cancel() takes the alarm along.
  pending->alarm.set(m_task.world(), Millis(m_task.device().sim.answerDelayMs), [this, pending] { deliver(pending); });
  return true;
}

void Sim::cancel(const RzAUTHUserData& userData) {
  m_pending.remove_if([&](const Pending& pending) { return pending.userData == userData; });
}

std::optional<Sim::Answer> Sim::answerTo(const KelAuthRequest& request) {
  // Scripted answers come before the keys are looked at, but a malformed request is refused
  // earlier and uses none up.
  if (!m_script.empty()) {
    std::optional<Answer> scripted = m_script.front();
    m_script.pop_front();
    return scripted;
  }

  SimCard& card = m_task.device().sim;
  const auto key = readKey(card.key);
  const auto opc = readKey(card.opc);
  // Without usable keys the request is refused, and no callback follows. A CAVE request is
  // accepted instead, and its callback hears the failure.
  if (!key || !opc) return std::nullopt;
  if (request.algorithm == kKelAuthCave) return Answer{kKelAuthFailed};
  return runAka(Milenage(*key, *opc, fieldAt<Milenage::Block>(request.rand)), request, card);
}

void Sim::deliver(std::list<Pending>::iterator pending) {
  const RzAUTHUserData userData = pending->userData;
  const Answer answer = std::move(pending->answer);
  // The entry goes first, so that the callback finds the request already settled. The result
  // record points into the local answer and is good only during the callback.
  m_pending.erase(pending);

  RzAuthResult result{};
  if (answer.data) {
    const bool isAuts = answer.outcome == kKelAuthResynchronise;
    (isAuts ? result.auts : result.response) = answer.data->data();
    (isAuts ? result.autsLength : result.responseLength) = static_cast<uint32_t>(answer.data->size());
  }
  m_task.run([&] { userData.callback(answer.outcome, answer.data ? &result : nullptr, userData.owner); });
}

}  // namespace vesk::host

using vesk::host::Sim;
using vesk::host::Task;

int rzKelGetAuthenticationInfo(const KelAuthRequest* request) {
  return request && Task::current().service<Sim>().start(*request) ? 0 : WT_AKA_AUTH_FAILURE;
}

void rzKelCancelAuthenticationInfo(const RzAUTHUserData* userData) {
  if (userData) Task::current().service<Sim>().cancel(*userData);
}
