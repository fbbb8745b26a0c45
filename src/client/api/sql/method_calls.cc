// The exported calls that describe SQL methods.

#include "client/api/sql/compilation.h"
#include "client/api/sql/schema_names.h"
#include "client/api/sql/signature.h"
#include "client/api/sql/statement_call.h"
#include "client/api/sql/text_block.h"
#include "client/api/utility_frame.h"
#include "ravonel/objects.h"
#include "runtime/text.h"
#include "sql/compiler/ddl/description.h"

using namespace rv;

namespace {

// Applications read this struct by its layout, so a change of its size has to stop the build.
static_assert(sizeof(RvSQLParamInfo) == 292);

sts_status read_signature(RvUserAppli& app, oid_t method, RvSQLSignature& signature) {
  oid_t its_class = 0;
  RV_TRY(RvCtxGetObjectClass(context_of(app), &its_class, method));
  // The class must be the method meta-class itself; an object of another class gives
  // METHODEXPECTED with the object's id as its argument.
  if (its_class != app.predefined(Predefined::kMethod)) {
    return app.Fail(sts::METHODEXPECTED, oid_text(method));
  }
  return RvSQLReadSignature(context_of(app), method, signature);
}

RvSQLParamInfo param_info_of(const RvSQLTypeDesc& desc) {
  // An object is reported with the type kOid, whatever desc.type holds, and its class goes into
  // class_oid and class_name.
  RvSQLParamInfo info = {
      .type = static_cast<RvTypeCode>(desc.is_object() ? TypeCode::kOid : desc.type),
      .class_oid = desc.class_id,
      .class_name = {},
      .precision = desc.precision,
      .scale = desc.scale,
      .max_size = static_cast<uint32_t>(desc.max_size),
      .max_elements = static_cast<uint32_t>(desc.max_elements),
      .encoding = static_cast<RvCharacterEncoding>(desc.encoding)};
  aocncpyn_f(info.class_name, desc.class_name);
  return info;
}

// Parses as much of a CREATE METHOD as `modes` ask for.
sts_status parse_head(RvUserAppli& app, std::string_view source, RvSQLModes modes,
                      RvSQLMethodDescription& head) {
  // Errors and positions of this parse are marked on the scratch statement, not on one of the
  // application's. It is declared before the context, so it is freed only after the context is
  // gone.
  const ScratchStatement statement(app);
  RvSQLCompCtx ctx(*statement, modes);
  const sts_status status = compile_text(ctx, source);
  // SQLRUNTIMEERR is how a parse that `modes` cut short shows here, so it is the outcome that is
  // wanted. A text that parses to its end, or that leaves no method description, is refused with
  // INVALID_REQUEST.
  const bool was_stopped = status == sts::SQLRUNTIMEERR;
  if (!was_stopped) RV_TRY(status);
  if (!was_stopped || !ctx.ddl || !ctx.ddl->method()) return app.Fail(sts::INVALID_REQUEST);
  head = std::move(*ctx.ddl->method());
  return sts::SUCCESS;
}

// Only the source has the names. `index` counts from 0.
sts_status read_parameter_name(RvUserAppli& app, oid_t method, size_t index, std::string& name) {
  StoredMethod stored;
  RV_TRY(stored.Read(context_of(app), method));
  // Has to stay alive across parse_head, because names in the source are looked up in the
  // application's current namespace, which this sets to that of the method's class.
  const auto in_namespace = stored.EnterNamespace(app);
  RvSQLMethodDescription head;
  RV_TRY(parse_head(app, stored.source, {.parse_only = true, .parameter_info = true}, head));
  const std::vector<RvSQLParameter>& parameters = head.signature.parameters;
  if (index >= parameters.size()) return app.Fail(sts::INVALARG, parameters.size());
  name = parameters[index].name;
  return sts::SUCCESS;
}

template <class T, class Value>
void put(T* output, Value value) {
  if (output) *output = value;
}

}  // namespace

sts_status RvCtxSQLNumMethodParams(RvContext context, uint32_t* count, RvOid method) {
  return api_call(context, nullptr, kSqlCall, [&](RvUserAppli& app) {
    // Without an output there is nothing to look up, so the call succeeds whatever `method` is.
    if (!count) return sts::SUCCESS;
    RvSQLSignature signature;
    RV_TRY(read_signature(app, method, signature));
    *count = static_cast<uint32_t>(signature.parameters.size());
    return sts::SUCCESS;
  });
}

sts_status RvCtxSQLGetMethodParamInfo(RvContext context, RvSQLParamInfo* info, RvSQLParamMode* mode,
                                      char* name, uint32_t name_size, RvOid method,
                                      uint32_t parameter) {
  return api_call(context, nullptr, kSqlCall, {info}, [&](RvUserAppli& app) {
    *info = {};
    RvSQLSignature signature;
    RV_TRY(read_signature(app, method, signature));
    const size_t count = signature.parameters.size();
    // Parameters count from 1: with two of them, 2 reads index 1 and 3 is INVALARG.
    if (parameter > count) return app.Fail(sts::INVALARG, count);
    if (parameter == RVSQL_RESULT) {
      *info = param_info_of(signature.result);
      // For the result, `mode` and `name` are left as they were.
      return sts::SUCCESS;
    }

    const RvSQLParameter& described = signature.parameters[parameter - 1];
    *info = param_info_of(described.type);
    put(mode, described.mode);
    // Finding the name means parsing the stored source, so it is done only when asked for. `info`
    // and `mode` are already set if it fails.
    if (!name) return sts::SUCCESS;
    std::string text;
    RV_TRY(read_parameter_name(app, method, parameter - 1, text));
    if (succeeded(deliver_text(text, name, name_size))) return sts::SUCCESS;
    // The argument is the room needed with the terminator: a name of 5 characters gives 6.
    return app.Fail(sts::NOTENOUGHSPACE, text.size() + 1);
  });
}

sts_status RvCtxSQLMGetMethodPrototype(RvContext context, const char* source, char** method_name,
                                       char** class_name, RvBoolean* is_static, uint32_t* count,
                                       RvSQLParamInfo** infos, RvSQLParamMode** modes,
                                       char*** names) {
  return api_call(context, nullptr, kSqlCall, {source, infos, modes, names}, [&](RvUserAppli& app) {
    // Outputs are cleared first, so that a failed parse leaves nulls and zeros and not the
    // caller's old values.
    put(method_name, nullptr);
    put(class_name, nullptr);
    put(is_static, 0);
    put(count, 0);
    *infos = nullptr;
    *modes = nullptr;
    *names = nullptr;

    RvSQLMethodDescription head;
    std::string qualified;
    RV_TRY(parse_head(app, source, {.parse_only = true, .prototype = true}, head));
    RV_TRY(RvSQLQualifyName(context, head.class_name, qualified));

    std::vector<RvSQLParameter>& entries = head.signature.parameters;
    // The result becomes entry 0 as an output, so a method with two parameters gives a count of 3,
    // and its parameters start at entry 1.
    entries.insert(entries.begin(), {.type = head.signature.result, .mode = RVSQL_OUT});
    auto entry_infos = allocate_array_for_caller<RvSQLParamInfo>(entries.size());
    auto entry_modes = allocate_array_for_caller<RvSQLParamMode>(entries.size());
    std::vector<std::string> entry_names;
    for (size_t i = 0; i < entries.size(); ++i) {
      entry_infos[i] = param_info_of(entries[i].type);
      entry_modes[i] = entries[i].mode;
      entry_names.push_back(entries[i].name);
    }
    auto name_block = make_text_block(entry_names);
    auto method_name_copy = copy_for_caller(head.name);
    auto class_name_copy = copy_for_caller(qualified);

    // Nothing is handed out before everything is allocated.
    if (method_name) *method_name = method_name_copy.release();
    // When the caller left this output out, the copy stays with its owner and is freed on return.
    if (class_name) *class_name = class_name_copy.release();
    put(is_static, head.is_static);
    put(count, static_cast<uint32_t>(entries.size()));
    *infos = entry_infos.release();
    *modes = entry_modes.release();
    *names = name_block.release();
    return sts::SUCCESS;
  });
}
