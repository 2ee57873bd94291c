// Reading a whole file as bytes.
#ifndef DBRUNNER_COMMON_FILE_H_
#define DBRUNNER_COMMON_FILE_H_

#include <optional>
#include <string>

namespace dbrunner {

// The bytes of the file at `path`, exactly as stored; nullopt when it cannot
// be opened or a read fails (a directory opens on some systems, then fails),
// so that a file that cannot be read is never taken for a shorter one.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace dbrunner

#endif  // DBRUNNER_COMMON_FILE_H_
