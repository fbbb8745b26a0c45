#pragma once

#include "client/objects/schema/predefined.h"
#include "runtime/status.h"

namespace rv {

// All that tells the six kinds of named schema object apart in lookups and name checks.
struct SchemaKind {
  RvObjectKind kind;
  Predefined namespace_of;  // the relationship by which an object names its namespace
  sts_status expected;      // an id is that of something else
  sts_status undefined;     // no object has a name
  sts_status exists;        // another object has the name
  sts_status multiply_defined;
};

inline constexpr SchemaKind kSchemaKinds[] = {
    {RvObjectKind::kClass, Predefined::kNamespaceClassOf, sts::CLASSEXPECTED, sts::NOSUCHCLASS,
     sts::CLASSEXISTS, sts::MULTIDEFINEDCLS},
    {RvObjectKind::kAttribute, Predefined::kNamespaceAttributeOf, sts::ATTEXPECTED, sts::NOSUCHATT,
     sts::MULTIDEFINEDPROP, sts::MULTIDEFINEDPROP},
    {RvObjectKind::kRelationship, Predefined::kNamespaceRelationshipOf, sts::RELEXPECTED,
     sts::NOSUCHREL, sts::MULTIDEFINEDPROP, sts::MULTIDEFINEDPROP},
    {RvObjectKind::kIndex, Predefined::kNamespaceIndexOf, sts::INDEXEXPECTED, sts::NOSUCHINDEX,
     sts::INDEXEXISTS, sts::MULTIDEFINEDIDX},
    {RvObjectKind::kEntryPointDictionary, Predefined::kNamespaceDictionaryOf, sts::NOSUCHEPDICT,
     sts::NOSUCHEPDICT, sts::EPDICTEXISTS, sts::MULTIDEFINEDEPD},
    {RvObjectKind::kNamespace, Predefined::kNamespaceOf, sts::NAMSPCEXPECTED, sts::NOSUCHNAMSPC,
     sts::NAMSPCEXISTS, sts::MULTIDEFINEDNAMSPC},
};

// `kind` is one of the six.
constexpr const SchemaKind& schema_kind(RvObjectKind kind) {
  const SchemaKind* row = kSchemaKinds;
  while (row->kind != kind) ++row;
  return *row;
}

}  // namespace rv
