// Writes the benchmark's credential files: filler records first, the four
// wanted records last, so every lookup reads the whole file.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "credentials/credential_text.h"
#include "credentials/hex_decrypt.h"

namespace {

bool WriteAll(std::FILE* out, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

}  // namespace

// Usage: make_fixtures FILE FILLER_RECORDS DBNAME DBSYS [USER PASSWORD]
int main(int argc, char** argv) {
  if (argc != 5 && argc != 7) {
    std::fputs("usage: make_fixtures FILE FILLER_RECORDS DBNAME DBSYS [USER PASSWORD]\n", stderr);
    return 2;
  }
  char* end = nullptr;
  const unsigned long long fillers = std::strtoull(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0') {
    std::fputs("make_fixtures: FILLER_RECORDS is not a number\n", stderr);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  // One filler value, encrypted once: a million key schedules would take
  // longer than the benchmark. Fillers have non-zero numbers and keys that no
  // lookup asks for, so none of them answers.
  const std::string filler_value = dbrunner::EncryptHexString("filler value of a record");
  bool ok = true;
  for (unsigned long long i = 1; ok && i <= fillers; ++i) {
    const std::string number = std::to_string(i);
    ok = WriteAll(out, dbrunner::CredentialRecordHex(number, "FILL" + number, filler_value));
  }
  const dbrunner::DbLogin wanted{argv[3], argc == 7 ? argv[5] : "bench",
                                 argc == 7 ? argv[6] : "secret", argv[4]};
  ok = ok && WriteAll(out, dbrunner::CredentialFileText(wanted, "\n", fillers + 1));
  ok = std::fclose(out) == 0 && ok;
  if (!ok) std::perror(argv[1]);
  return ok ? 0 : 1;
}
