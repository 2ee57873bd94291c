// Finding a file by name in a folder the way Windows does, where names
// differ only in case, on platforms whose names do not.
#ifndef DBRUNNER_STATEMENT_FILE_NAME_LOOKUP_H_
#define DBRUNNER_STATEMENT_FILE_NAME_LOOKUP_H_

#include <filesystem>

namespace dbrunner {

enum class NameMatch {
  kExact,      // an entry of exactly that name
  kOtherCase,  // no exact one, and exactly one that differs only in ASCII case
  kNone,       // neither
  kAmbiguous,  // no exact one, and two or more that differ only in case
};

struct FoundFile {
  NameMatch match = NameMatch::kNone;
  // The entry to open: the one found, or `path` as given when none or more
  // than one was found.
  std::filesystem::path path;
};

// Looks `path` up as Windows would: an entry of its exact name first, else
// the entry of its folder whose name equals its name but for ASCII case.
// Files that users bring from Windows were written under that rule. Only the
// last component is looked up this way; the folder is taken as given.
FoundFile FindFileIgnoringCase(const std::filesystem::path& path);

}  // namespace dbrunner

#endif  // DBRUNNER_STATEMENT_FILE_NAME_LOOKUP_H_
