/*
 * Starts the checker with the command line and the standard streams, and makes its result the exit
 * status.
 */
#include "check_run.h"
#include "system_io.h"
#include "tool_command.h"

int main(int argc, char** argv) {
  const vozavav::FileHandle errFd = vozavav::standardError();
  return vozavav::runWithinMemory(errFd, "vozavav-check", [&] {
    return vozavav::runCheck(vozavav::commandLineArguments(argc, argv), vozavav::standardOutput(),
                             errFd);
  });
}
