/*
 * Links the contexts of one compilation: the outermost owns the shared record, and a nested one
 * borrows it from its parent. Questions about the surroundings are answered by walking the parent
 * links until a context passes a test.
 */
#include "sql/compiler/core/context.h"

#include "client/api/sql/statement.h"

namespace rv {
namespace {

// Eight times the values that a plan can hold: constants fold, and equal ones are shared.
constexpr uint32_t kMaxOperations = 4096;

template <class Test>
const RvSQLCompCtx* find_outwards(const RvSQLCompCtx* ctx, Test test) {
  while (ctx && !test(*ctx)) ctx = ctx->parent();
  return ctx;
}

}  // namespace

// shared_ is bound to what owned_ points to, which relies on owned_ being declared first.
RvSQLCompCtx::RvSQLCompCtx(RvStatement& statement, RvSQLModes modes)
    : owned_(std::make_unique<RvSQLCompilation>(statement, modes)), shared_(*owned_) {}

RvSQLCompCtx::RvSQLCompCtx(RvSQLCompCtx* parent) : shared_(parent->shared_), parent_(parent) {}

RvSQLCompCtx::~RvSQLCompCtx() = default;

RvUserAppli& RvSQLCompCtx::app() const { return statement().app(); }

RvContext RvSQLCompCtx::api_context() const { return statement().context(); }

RvSQLCompCtx& RvSQLCompCtx::root() { return parent_ ? parent_->root() : *this; }

RvSQLQueryBlock* RvSQLCompCtx::nearest_block() const {
  const RvSQLCompCtx* owner = find_outwards(this, [](const auto& ctx) { return ctx.block; });
  return owner ? owner->block : nullptr;
}

bool RvSQLCompCtx::in_psm() const {
  return find_outwards(this, [](const auto& ctx) { return ctx.psm.is_statement; });
}

bool RvSQLCompCtx::in_psm_query() const {
  return find_outwards(this, [](const auto& ctx) { return ctx.psm.in_query; });
}

sts_status RvSQLCompCtx::CountOperation() {
  // The counter is shared, so nested contexts use up the same allowance. Operation 4096 passes and
  // 4097 fails.
  if (++shared_.operation_counter > kMaxOperations) {
    return Fail(sts::STMT_TOO_COMPLEX, sts_format("more than %d operators", kMaxOperations));
  }
  return sts::SUCCESS;
}

sts_status RvSQLCompCtx::RunExecutor() {
  // The executor is taken out before it runs, so a second call fails even if the first one did.
  const Executor executor = std::exchange(executor_, nullptr);
  return executor ? executor(*this, statement()) : Fail(sts::INVALID_REQUEST);
}

void RvSQLAppendName(std::string& dotted, std::string_view name) {
  if (!dotted.empty()) dotted += '.';
  dotted += name;
}

}  // namespace rv
