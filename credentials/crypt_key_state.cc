// The subkeys of the built-in key, computed by the compiler. A run that keyed
// Blowfish itself spent half its instructions on the schedule; here it is
// constant data, with no code run at start-up (constinit).
#include "credentials/blowfish.h"
#include "credentials/hex_decrypt.h"

namespace dbrunner {

constinit const BlowfishContext kCryptKeyContext = BlowfishKeyed(kCryptKey);

}  // namespace dbrunner
