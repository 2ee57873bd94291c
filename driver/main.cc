// Entry point: one run per process.
#include "common/status.h"
#include "driver/run_sequence.h"

int main(int argc, char** argv) {
  return dbrunner::ToExitCode(dbrunner::RunSequence(argc, argv, stdout));
}
