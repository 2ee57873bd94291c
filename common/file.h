// Opening and reading files as bytes.
#ifndef DBRUNNER_COMMON_FILE_H_
#define DBRUNNER_COMMON_FILE_H_

#include <cstdio>
#include <optional>
#include <string>

namespace dbrunner {

// `path` opened for reading in binary mode if it is a regular file; nullptr
// otherwise, with errno set (EINVAL for a FIFO, socket, device or directory).
// Opening a FIFO would wait for a writer that may never come, and a batch job
// with it. On Windows, where a path names no FIFO, any file that opens.
std::FILE* OpenRegularFile(const std::string& path);

// The bytes of the file at `path`, exactly as stored; nullopt when it cannot
// be opened or a read fails (a directory opens on some systems, then fails),
// so that a file that cannot be read is never taken for a shorter one. A pipe
// is read to its end, so that a person may hand one over.
std::optional<std::string> ReadWholeFile(const std::string& path);

// As ReadWholeFile, for a regular file only (see OpenRegularFile).
std::optional<std::string> ReadWholeRegularFile(const std::string& path);

}  // namespace dbrunner

#endif  // DBRUNNER_COMMON_FILE_H_
