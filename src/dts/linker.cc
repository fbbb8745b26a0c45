#include "dts/linker.h"

#include "dts/messages.h"

namespace rv::dts {

DTSlinker::DTSlinker(const char* xrd_path, LinkParameters& parameters, bool report)
    : xrd_path_(xrd_path), parameters_(parameters), report_(report) {}

DTSlinker::~DTSlinker() = default;

int DTSlinker::Run(RvContext, const char*) { return dts_set_message(kInvalidContent, "TODO"); }

}  // namespace rv::dts
