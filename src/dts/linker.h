// Relationship linking from an XML Relationship Descriptors file.

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dts/options.h"
#include "ravonel/ravonel.h"

namespace rv::dts {

class DTSlinker {
 public:
  DTSlinker(const char* xrd_path, LinkParameters& parameters, bool report);
  virtual ~DTSlinker();

  int Run(RvContext context, const char* xrd_path);

 private:
  std::string xrd_path_;
  LinkParameters& parameters_;
  bool report_;
};

}  // namespace rv::dts
