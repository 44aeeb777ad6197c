/*
 * Tells whether a nick opted out by looking up a keyed hash of its case-folded form in a set.
 * load() takes the key and the set from the archive, add() makes a key if there is none and writes
 * to the archive before the set, and out() remembers its answers in seen_, which load() and add()
 * clear.
 */
#include "import/opt_outs.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace loquax::import {

namespace {

constexpr int kKeyBytes = 32;

}  // namespace

bool OptOuts::load(Archive& archive, std::string& error) {
  std::vector<std::string> hashes;
  if (!archive.opt_outs(key_, hashes, error)) return false;
  hashes_ = std::unordered_set<std::string>(hashes.begin(), hashes.end());
  seen_.clear();
  return true;
}

bool OptOuts::make_key(Archive& archive, std::string& error) {
  if (!key_.empty()) return true;
  std::string key(kKeyBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyBytes) != 1) {
    error = "cannot make the key of the archive's opt-outs: no random bytes";
    return false;
  }
  // key_ is set only once the archive holds the key: hashes under a key that was not stored could
  // not be matched by a later run.
  if (!archive.set_opt_out_key(key, error)) return false;
  key_ = std::move(key);
  return true;
}

std::string OptOuts::hash(std::string_view nick) const {
  std::string folded = irc_folded(nick);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), reinterpret_cast<const unsigned char*>(folded.data()),
       folded.size(), out, &n);
  return std::string(reinterpret_cast<const char*>(out), n);
}

bool OptOuts::add(Archive& archive, std::string_view nick, std::string& error) {
  if (!make_key(archive, error)) return false;
  std::string h = hash(nick);
  if (!archive.add_opt_out(h, error)) return false;
  hashes_.insert(std::move(h));
  // An answer of false remembered earlier may be for the nick just added.
  seen_.clear();
  return true;
}

bool OptOuts::out(std::string_view nick, const People* people) {
  auto [at, added] = seen_.try_emplace(std::string(nick), false);
  if (added) {
    at->second = hashes_.count(hash(nick)) != 0;
    if (!at->second && people != nullptr) {
      std::string_view canonical = people->canonical(nick);
      if (canonical != nick) at->second = hashes_.count(hash(canonical)) != 0;
    }
  }
  return at->second;
}

}  // namespace loquax::import
