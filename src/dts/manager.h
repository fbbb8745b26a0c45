// One run of the data transformation services: import, export or link.
//
// The manager holds the run's parameters, the option groups and the three drivers, and runs its
// phases in order: CheckFiles, LoadOptions, ProcessData. rv_dts fills the parameters from its
// command line, the exports of libravonelDTS from their arguments.

#pragma once

#include <optional>
#include <string>

#include "dts/loader.h"
#include "dts/options.h"
#include "ravonel/ravonel.h"

namespace rv::dts {

struct DTSparameters {
  std::optional<std::string> host, database, user, password;
  bool password_mode = false;
  int port = 0;
  Operation operation = Operation::kNone;
  std::optional<std::string> csv_path, xrd_path, options_path;
  bool report = false;
};

// A driver owns the run's client context from Connect to Disconnect.
class DTSdriver {
 public:
  virtual ~DTSdriver();
  int Connect(const DTSparameters& run, bool memory_transport, int buffer_size, bool read_only,
              bool access_for_update);
  int Disconnect();

 protected:
  RvContext context_ = nullptr;
};

class DTSimport : public DTSdriver {
 public:
  int Run(const DTSparameters& run, ImportParameters& group);
  // What the load's commits kept, also when it failed.
  const DtsCommitted& committed() const { return committed_; }

 private:
  DtsCommitted committed_;
};
class DTSexport : public DTSdriver {
 public:
  int Run(const DTSparameters& run, ExportParameters& group);
};
class DTSlink : public DTSdriver {
 public:
  int Run(const DTSparameters& run, LinkParameters& group);
  // What the link's commits kept, also when it failed.
  const DtsCommitted& committed() const { return committed_; }

 private:
  DtsCommitted committed_;
};

// Ends what a context has open, disconnects it and frees it: 0 or 2.
int dts_cleanup_context(RvContext context);

class DTSmanager {
 public:
  static constexpr const char* kName = "Data Transformation Services";

  virtual ~DTSmanager() = default;

  // 0, or 5 after printing why.
  int ParseArguments(int argc, char** argv);
  int CheckFiles();
  int LoadOptions();
  int ProcessData();
  std::string CompletionMessage() const;
  std::string FailureMessage() const;
  void Cleanup();
  static void Usage(const char* program, int level);

  DTSparameters run;
  DTSoptions options;

 private:
  int ParseCommand(Operation operation, int argc, char** argv);
  int CheckDatabaseName(const char* text);
  const std::optional<std::string>& operation_file() const;
  // The end of a failure message: what became of the operation's file.
  std::string FailureOutcome(const std::string& file, const char* verb) const;

  DTSimport import_;
  DTSexport export_;
  DTSlink link_;
  // The phase reached, which decides the file that a failure message names.
  enum class Phase { kNone, kCheckingFiles, kLoadingOptions, kProcessingData };
  Phase phase_ = Phase::kNone;
};

}  // namespace rv::dts
