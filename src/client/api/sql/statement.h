// An SQL statement or a selection of a context: a list of objects, and what the last run left.

#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "client/objects/session/basic_statement.h"
#include "client/objects/values/oid_array.h"
#include "ravonel/sql.h"

namespace rv {

class RvSQLResultProvider;
class RvUserAppli;

// The bits that SET OPTIMIZE changes.
inline constexpr uint32_t kOptimizeRelationship = 1;
inline constexpr uint32_t kOptimizeIndex = 2;

// What SET statements keep in their statement for those that it runs later.
struct RvStatementOptions {
  uint32_t explain = 0;
  std::FILE* explain_output = stdout;
  uint32_t optimize = 0;
};

// How messages name the handles of statements and selections.
inline constexpr std::string_view kStatementLabel = "RvStatement";
inline constexpr std::string_view kSelectionLabel = "RvSelection";

class RvStatement final : public RvBasicStatement {
 public:
  enum class Kind { kSelection, kStatement };
  static constexpr size_t kMaxNameLength = 32;

  // Use NewStatement.
  RvStatement(RvUserAppli& app, Kind kind, oid_t class_oid, bool allows_duplicates);
  ~RvStatement() override;

  // Destroys the record and makes current the one that was so before it. SELECTIONSTREAMOPEN while
  // a stream is open on it.
  sts_status Free();

  RvUserAppli& app() const { return app_; }
  RvContext context() const { return reinterpret_cast<RvContext>(&app_); }
  RvCtxHandle handle() const { return handle_; }
  Kind kind() const { return kind_; }
  bool survives_abort() const override { return kind_ == Kind::kStatement; }

  std::string_view name() const override { return name_; }
  // How messages name the record: its name, or else its handle.
  std::string Label() const;
  // SELECTIONEXISTS, also for its own name, or CLASSEXISTS. An empty name is no name.
  sts_status SetName(std::string_view name);

  // -- The objects

  oid_t class_oid() const { return class_oid_; }
  void set_class_oid(oid_t class_oid) { class_oid_ = class_oid; }

  const RvOidArray& objects() const { return objects_; }
  // Do not keep the reference across AddObject.
  RvOidArray& mutable_objects();
  // Leaves out a duplicate, unless those are allowed.
  void AddObject(oid_t oid);
  // Adds them all.
  void AddObjects(Ids oids);
  // Takes the class and the objects of `other`. SELECTIONSTREAMOPEN while a stream is open.
  sts_status CopyObjects(const RvStatement& other);

  // -- The last run

  RvSQLStmtType type() const { return type_; }
  void set_type(RvSQLStmtType type) { type_ = type; }
  bool has_failed() const { return type_ == RVSQL_FAILED; }

  void SetInfo(RvSQLStmtInfo field, std::string_view text);
  void SetInfo(RvSQLStmtInfo field, int64_t number) { SetInfo(field, std::to_string(number)); }
  // Null when the field is not set, or is no field.
  const std::string* GetInfo(RvSQLStmtInfo field) const;
  void ClearInfo();

  RvSQLResultProvider* result() const { return result_.get(); }
  void set_result(std::unique_ptr<RvSQLResultProvider> result);
  // Drops the objects and the provider.
  void ClearResult();

  RvStatementOptions& options() { return options_; }
  const RvStatementOptions& options() const { return options_; }

  // -- Streams

  bool has_open_stream() const { return open_streams_ != 0; }
  // Of the stream opened last; 0 before any.
  RvCtxHandle stream_handle() const { return stream_handle_; }

 private:
  friend class RvStatementStream;
  friend RvStatement& NewStatement(RvUserAppli&, oid_t, Kind, bool);

  std::string Describe() const;
  sts_status CheckNoOpenStream() const;

  RvUserAppli& app_;
  const Kind kind_;
  const bool allows_duplicates_;
  RvCtxHandle handle_ = 0;
  RvCtxHandle previous_current_ = 0;
  std::string name_;
  oid_t class_oid_;
  RvOidArray objects_;
  std::optional<std::unordered_set<oid_t>> members_;  // of `objects_`, from the first AddObject on
  RvSQLStmtType type_ = RVSQL_ALLOCATED;
  std::array<std::optional<std::string>, RVSQL_INFO_DICTIONARY + 1> info_;
  RvStatementOptions options_;
  uint32_t open_streams_ = 0;
  RvCtxHandle stream_handle_ = 0;
  std::unique_ptr<RvSQLResultProvider>
      result_;  // last: it may use the others while it is destroyed
};

// Makes a record, which the context owns, and makes it the current selection.
RvStatement& NewStatement(RvUserAppli& app, oid_t class_oid, RvStatement::Kind kind,
                          bool allows_duplicates = false);

// Null when there is none; nothing is recorded.
RvStatement* GetStatement(RvUserAppli& app, RvCtxHandle handle);
RvStatement* GetStatement(RvContext context, RvCtxHandle handle);
// A null name stands for the current selection.
RvStatement* FindStatement(RvUserAppli& app, const char* name);

}  // namespace rv
