#include "host/kel/Milenage.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace vesk::host {
namespace {

Milenage::Block rotateLeft(Milenage::Block block, size_t bytes) {
  std::rotate(block.begin(), block.begin() + static_cast<ptrdiff_t>(bytes), block.end());
  return block;
}

template <typename Part>
Part slice(const Milenage::Block& block, size_t offset) {
  Part part;
  std::copy_n(block.data() + offset, part.size(), part.begin());
  return part;
}

}  // namespace

Milenage::Milenage(const Block& key, const Block& opc, const Block& rand)
    : m_key(key), m_opc(opc), m_temp(encrypt(exclusiveOr(rand, opc))) {}

Milenage::Mac Milenage::macA(const Sequence& sqn, const Amf& amf) const { return slice<Mac>(out1(sqn, amf), 0); }
Milenage::Mac Milenage::macS(const Sequence& sqn, const Amf& amf) const { return slice<Mac>(out1(sqn, amf), 8); }
Milenage::Mac Milenage::res() const { return slice<Mac>(out(0, 1), 8); }
Milenage::Block Milenage::ck() const { return out(4, 2); }
Milenage::Block Milenage::ik() const { return out(8, 4); }
Milenage::Sequence Milenage::ak() const { return slice<Sequence>(out(0, 1), 0); }
Milenage::Sequence Milenage::akStar() const { return slice<Sequence>(out(12, 8), 0); }

Milenage::Block Milenage::out1(const Sequence& sqn, const Amf& amf) const {
  Block input;
  for (uint8_t* half : {input.data(), input.data() + 8}) {
    std::copy(amf.begin(), amf.end(), std::copy(sqn.begin(), sqn.end(), half));
  }
  return exclusiveOr(encrypt(exclusiveOr(m_temp, rotateLeft(exclusiveOr(input, m_opc), 8))), m_opc);
}

// OUT2 to OUT5, which differ in their rotation r and their constant c.
Milenage::Block Milenage::out(size_t rotateBytes, uint8_t constant) const {
  Block input = rotateLeft(exclusiveOr(m_temp, m_opc), rotateBytes);
  input.back() ^= constant;
  return exclusiveOr(encrypt(input), m_opc);
}

Milenage::Block Milenage::encrypt(const Block& input) const {
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> cipher(EVP_CIPHER_CTX_new(),
                                                                               EVP_CIPHER_CTX_free);
  Block output{};
  int written = 0;
  const bool done = cipher && EVP_EncryptInit_ex(cipher.get(), EVP_aes_128_ecb(), nullptr, m_key.data(), nullptr) &&
                    EVP_EncryptUpdate(cipher.get(), output.data(), &written, input.data(), input.size());
  // Only a lack of memory or an OpenSSL without AES gets here. Going on would hand out OPc as a key.
  if (!done) std::abort();
  return output;
}

}  // namespace vesk::host
