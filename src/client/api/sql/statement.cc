#include "client/api/sql/statement.h"

#include <fmt/core.h>

#include "client/api/frame.h"
#include "client/api/sql/result_provider.h"
#include "client/objects/schema/class.h"

namespace rv {

RvStatement::RvStatement(RvUserAppli& app, Kind kind, oid_t class_oid, bool allows_duplicates)
    : app_(app), kind_(kind), allows_duplicates_(allows_duplicates), class_oid_(class_oid) {}

RvStatement::~RvStatement() = default;

std::string RvStatement::Describe() const { return fmt::format("<Selection \"{}\">", name_); }

std::string RvStatement::Label() const {
  return name_.empty()
             ? handle_label(kind_ == Kind::kStatement ? kStatementLabel : kSelectionLabel, handle_)
             : name_;
}

sts_status RvStatement::CheckNoOpenStream() const {
  return has_open_stream() ? app_.Fail(sts::SELECTIONSTREAMOPEN, Label()) : sts::SUCCESS;
}

sts_status RvStatement::Free() {
  RV_TRY(CheckNoOpenStream());
  // First, because a result may own selections that were made after this record.
  ClearResult();
  app_.set_current_selection(previous_current_);
  app_.statements().Release(handle_);
  return sts::SUCCESS;
}

sts_status RvStatement::SetName(std::string_view name) {
  const std::string wanted(name);
  if (const RvStatement* holder = FindStatement(app_, wanted.c_str())) {
    return app_.Fail(sts::SELECTIONEXISTS, name, holder->Describe());
  }
  if (!name.empty()) {
    RvClass* cls = nullptr;
    const sts_status status = app_.FindClassByName(wanted.c_str(), cls);
    if (succeeded(status)) return app_.Fail(sts::CLASSEXISTS, name, cls->Describe(app_));
    const bool names_no_class =
        status == sts::NOSUCHCLASS || status == sts::NOSUCHNAMSPC || status == sts::INVALSTRINGSIZE;
    if (!names_no_class) return status;
  }
  name_ = wanted;
  return sts::SUCCESS;
}

// -- The objects

RvOidArray& RvStatement::mutable_objects() {
  members_.reset();
  return objects_;
}

void RvStatement::AddObject(oid_t oid) {
  if (!allows_duplicates_) {
    if (!members_) members_.emplace(objects_.begin(), objects_.end());
    if (!members_->insert(oid).second) return;
  }
  objects_.Append(oid);
}

void RvStatement::AddObjects(Ids oids) {
  objects_.Append(oids);
  if (members_) members_->insert(oids.begin(), oids.end());
}

sts_status RvStatement::CopyObjects(const RvStatement& other) {
  RV_TRY(CheckNoOpenStream());
  if (&other == this) return sts::SUCCESS;
  class_oid_ = other.class_oid_;
  mutable_objects().clear();
  for (const oid_t oid : other.objects_) AddObject(oid);
  return sts::SUCCESS;
}

// -- The last run

void RvStatement::SetInfo(RvSQLStmtInfo field, std::string_view text) {
  constexpr size_t kMaxStackTraceLength = 2047;
  info_.at(field) = field == RVSQL_INFO_STACK_TRACE ? text.substr(0, kMaxStackTraceLength) : text;
}

const std::string* RvStatement::GetInfo(RvSQLStmtInfo field) const {
  return field < info_.size() && info_[field] ? &*info_[field] : nullptr;
}

void RvStatement::ClearInfo() { info_.fill(std::nullopt); }

void RvStatement::set_result(std::unique_ptr<RvSQLResultProvider> result) {
  result_ = std::move(result);
}

void RvStatement::ClearResult() {
  result_.reset();
  mutable_objects().clear();
}

// -- The statement table

RvStatement& NewStatement(RvUserAppli& app, oid_t class_oid, RvStatement::Kind kind,
                          bool allows_duplicates) {
  auto owned = std::make_unique<RvStatement>(app, kind, class_oid, allows_duplicates);
  RvStatement& statement = *owned;
  statement.previous_current_ = app.current_selection();
  statement.handle_ = app.statements().Register(std::move(owned));
  app.set_current_selection(statement.handle_);
  return statement;
}

RvStatement* GetStatement(RvUserAppli& app, RvCtxHandle handle) {
  return static_cast<RvStatement*>(app.statements().Get(handle));
}

RvStatement* GetStatement(RvContext context, RvCtxHandle handle) {
  return GetStatement(*appli_of(context), handle);
}

RvStatement* FindStatement(RvUserAppli& app, const char* name) {
  if (!name) return GetStatement(app, app.current_selection());
  return static_cast<RvStatement*>(app.FindStatementByName(name));
}

}  // namespace rv
