/*
 * Passes the arguments and both output handles to runDump(), whose result becomes the exit status.
 */
#include "dump_run.h"
#include "system_io.h"
#include "tool_command.h"

int main(int argc, char** argv) {
  return vozavav::runDump(vozavav::commandLineArguments(argc, argv), vozavav::standardOutput(),
                          vozavav::standardError());
}
