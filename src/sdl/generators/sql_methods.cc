#include "sdl/generators/sql_methods.h"

#include <ravonel/context.h>
#include <ravonel/utilities.h>

#include "sdl/model/elements.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

// Frees what the client library handed out, whatever the outcome.
struct PrototypeBlocks {
  char* method_name = nullptr;
  char* class_name = nullptr;
  RvSQLParamInfo* infos = nullptr;
  RvSQLParamMode* modes = nullptr;
  char** names = nullptr;

  ~PrototypeBlocks() {
    for (void* block :
         {static_cast<void*>(method_name), static_cast<void*>(class_name),
          static_cast<void*>(infos), static_cast<void*>(modes), static_cast<void*>(names)}) {
      if (block) (void)RvMFree(block);
    }
  }
};

MethodParameter parameter_of(const RvSQLParamInfo& info, const char* name) {
  return {name ? name : "", info.type, info.class_name, static_cast<uint32_t>(info.encoding)};
}

struct JavaSqlType {
  RvTypeCode code;
  const char* name;
};

constexpr JavaSqlType kJavaSqlTypes[] = {
    {RV_ANY, "byte[]"},
    {RV_NULL, "byte[]"},
    {RV_AUDIO, "byte[]"},
    {RV_IMAGE, "byte[]"},
    {RV_VIDEO, "byte[]"},
    {RV_BYTES, "byte[]"},
    {RV_TEXT, "String"},
    {RV_STRING, "String"},
    {RV_CHAR, "Character"},
    {RV_BOOLEAN, "Boolean"},
    {RV_BOOLEAN_LIST, "boolean[]"},
    {RV_STRING_LIST, "String[]"},
    {RV_DOUBLE, "Double"},
    {RV_DOUBLE_LIST, "double[]"},
    {RV_FLOAT, "Float"},
    {RV_FLOAT_LIST, "float[]"},
    {RV_DATE, "java.sql.Date"},
    {RV_DATE_LIST, "java.sql.Date[]"},
    {RV_TIMESTAMP, "java.sql.Timestamp"},
    {RV_TIMESTAMP_LIST, "java.sql.Timestamp[]"},
    {RV_INTERVAL, "Long"},
    {RV_LONG, "Long"},
    {RV_INTERVAL_LIST, "long[]"},
    {RV_LONG_LIST, "long[]"},
    {RV_BYTE, "Byte"},
    {RV_SHORT, "Short"},
    {RV_SHORT_LIST, "short[]"},
    {RV_INTEGER, "Integer"},
    {RV_INTEGER_LIST, "int[]"},
    {RV_NUMERIC, "java.math.BigDecimal"},
    {RV_NUMERIC_LIST, "java.math.BigDecimal[]"},
};

}  // namespace

std::optional<MethodPrototype> odl_method_prototype(SDLManager& session,
                                                    const OdlRvMethod& method) {
  const OdlLiteralValue* source = method.LiteralValue("RvSource");
  const char* text = source ? source->text() : nullptr;
  sts_status status = RvCtxAllocateContext(&session.context);
  if (!sdl_check_status(session.log, status, session.context, method.lineNo)) return std::nullopt;
  PrototypeBlocks blocks;
  RvBoolean is_static = 0;
  uint32_t count = 0;
  status =
      RvCtxSQLMGetMethodPrototype(session.context, text, &blocks.method_name, &blocks.class_name,
                                  &is_static, &count, &blocks.infos, &blocks.modes, &blocks.names);
  const bool compiled = sdl_check_status(session.log, status, session.context, method.lineNo);
  const sts_status freed = RvCtxFreeContext(session.context);
  session.context = nullptr;
  if (!compiled || !sdl_check_status(session.log, freed, nullptr) || count == 0)
    return std::nullopt;

  MethodPrototype prototype;
  prototype.name = blocks.method_name ? blocks.method_name : "";
  prototype.className = blocks.class_name ? blocks.class_name : "";
  prototype.isStatic = is_static != 0;
  prototype.result = parameter_of(blocks.infos[0], nullptr);
  for (uint32_t i = 1; i < count; ++i) {
    prototype.parameters.push_back(parameter_of(blocks.infos[i], blocks.names[i]));
  }
  return prototype;
}

std::string JavaSqlTypeName(const MethodParameter& value) {
  if (value.type == RV_OID) return value.className.empty() ? "Object" : value.className;
  if (value.type == RV_SELECTION) {
    return (value.className.empty() ? std::string("Object") : value.className) + "[]";
  }
  for (const JavaSqlType& row : kJavaSqlTypes) {
    if (row.code == value.type) return row.name;
  }
  return "Object";
}

}  // namespace rv
