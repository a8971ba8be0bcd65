// Known-answer self-test of the crypto code, run by --selftest.
#pragma once

namespace crypto {

// True when SHA-256, the AEAD known answer, a seal/open round trip and a
// wrong-key refusal all pass.
bool selftest();

} // namespace crypto
