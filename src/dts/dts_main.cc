// rv_dts: moves class data between a database and CSV files, and links relationships from an
// XML Relationship Descriptors file.

#include <cstdio>

#include "dts/manager.h"
#include "platform/file.h"

int main(int argc, char** argv) {
  rv::fail_writes_beyond_the_size_limit();
  rv::dts::DTSmanager manager;
  manager.run.report = true;
  if (const int status = manager.ParseArguments(argc, argv)) return status;
  for (int (rv::dts::DTSmanager::*phase)() :
       {&rv::dts::DTSmanager::CheckFiles, &rv::dts::DTSmanager::LoadOptions}) {
    if (const int status = (manager.*phase)()) {
      std::fprintf(stderr, "%s\n\n", manager.FailureMessage().c_str());
      return status;
    }
  }
  if (const int status = manager.ProcessData()) {
    std::fprintf(stderr, "%s\n\n", manager.FailureMessage().c_str());
    manager.Cleanup();
    return status;
  }
  if (manager.run.report) std::fprintf(stderr, "%s\n\n", manager.CompletionMessage().c_str());
  return 0;
}
