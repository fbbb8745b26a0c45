// CREATE, ALTER and DROP. The actions fill in one description, which an executor applies later.

class SQLParser {

createStatement
  : PK_CREATE << Do(RvSQLBeginCreate); >>
    ( classDefinition | indexOrDictionaryDefinition | methodDefinition | namespaceDefinition )
  ;

alterStatement
  : PK_ALTER << Do(RvSQLBeginImplicitDDLTransaction); >> ( alterClass | alterNamespace )
  ;

dropStatement
  : PK_DROP ( dropSchemaObject | dropSelection )
  ;

dropSchemaObject
  : << Do(RvSQLBeginImplicitDDLTransaction); >>
    ( classHead | dropIndex | dropDictionary | dropMethod | namespaceDefinition )
    << Do(RvSQLSetDropExecutor); >>
  ;

dropSelection
  : PK_SELECTION << Do(RvSQLBeginImplicitDMLTransaction, false); >>
    name:PK_NAME << Do(RvSQLSetDropSelectionExecutor, Text($name)); >>
  ;

// What follows the keyword that names the kind of object.
description[RvSQLDDLKind kind]
  : << Do(RvSQLBeginDDLDescription, kind); >> { existenceCondition }
  ;

existenceCondition
  : << bool must_exist = true; >>
    PK_IF { PK_NOT << must_exist = false; >> } PK_EXISTS
    << Do(RvSQLSetExistenceCondition, must_exist); >>
    { schemaObjectCondition }
  ;

schemaObjectCondition
  : << RvSQLDDLKind kind{}; std::string name; >>
    PK_SCHEMA_OBJECT PK_O_PAR
    ( PK_NAMESPACE << kind = RvSQLDDLKind::kNamespace; >>
    | ( PK_CLASS | PK_TABLE ) << kind = RvSQLDDLKind::kClass; >>
    | PK_INDEX << kind = RvSQLDDLKind::kIndex; >>
    | PK_ENTRY_POINT PK_DICTIONARY << kind = RvSQLDDLKind::kDictionary; >>
    | PK_METHOD << kind = RvSQLDDLKind::kMethod; >>
    | PK_ATTRIBUTE << kind = RvSQLDDLKind::kAttribute; >>
    | PK_RELATIONSHIP << kind = RvSQLDDLKind::kRelationship; >>
    )
    PK_COMMA qualifiedName > [name] PK_C_PAR
    << Do(RvSQLSetConditionObjectKind, kind); Do(RvSQLSetConditionObjectName, name); >>
  ;

// -- Classes

classHead
  : << std::string name; >>
    ( PK_CLASS | PK_TABLE ) description[RvSQLDDLKind::kClass]
    qualifiedName > [name] << Do(RvSQLSetClassName, name); >>
  ;

classDefinition
  : classHead
    { underKeyword superclass ( PK_COMMA superclass )* }
    PK_O_PAR { propertyDefinition ( PK_COMMA ( propertyDefinition | tableConstraint ) )* } PK_C_PAR
  ;

underKeyword
  : PK_UNDER | PK_INHERIT
  ;

relationshipKeyword
  : PK_RELATIONSHIP | PK_REFERENCES
  ;

superclass
  : << std::string name; >>
    qualifiedName > [name] << Do(RvSQLAddSuperclass, name); >>
  ;

propertyDefinition
  : name:PK_NAME ( attributeDefinition[$name] | relationshipDefinition[$name] )
    << Do(RvSQLAddPropertyToClass); >>
  ;

attributeDefinition[ANTLRTokenPtr name]
  : << RvSQLTypeDesc type; >>
    dataType > [type] << Do(RvSQLBeginAttribute, Text(name), type); SetLine(name); >>
    { PK_DEFAULT
      ( constantValue << Do(RvSQLSetDefaultValue); >> | PK_NULL << Do(RvSQLSetDefaultNull); >> )
    }
    { { PK_NOT << Do(RvSQLSetNotNull); >> } PK_NULL }
  ;

relationshipDefinition[ANTLRTokenPtr name]
  : << bool read_only = false, kind_written = false, ordered = true; std::string successor; >>
    { PK_READONLY << read_only = true; >> }
    { relationshipKeyword
      { ( PK_LIST | PK_SET << ordered = false; >> ) << kind_written = true; >> }
    }
    << SetLine(name); Do(RvSQLBeginRelationship, Text(name), read_only, kind_written, ordered); >>
    PK_O_PAR qualifiedName > [successor] << Do(RvSQLAddSuccessorClass, successor); >> PK_C_PAR
    { cardinality }
    { PK_INVERSE owner:PK_NAME PK_DOT inverse:PK_NAME
      << SetLine($owner); Do(RvSQLSetInverseRelationship, Text($owner), Text($inverse)); >>
    }
  ;

cardinality
  : << int32_t factor = 1; >>
    PK_CARDINALITY PK_O_PAR minimum:PK_NUM_INT PK_COMMA
    { sign:PK_SIGN << if (IsMinus($sign)) factor = -1; >> } maximum:PK_NUM_INT PK_C_PAR
    << SetLine($minimum); Do(RvSQLSetCardinality, Number($minimum), factor * Number($maximum)); >>
  ;

tableConstraint
  : << std::string_view name; >>
    { PK_CONSTRAINT given:PK_NAME << name = Text($given); >> }
    ( uniqueConstraint[name] | foreignKey )
  ;

uniqueConstraint[std::string_view name]
  : ( PK_UNIQUE | PK_PRIMARY PK_KEY ) PK_O_PAR
    first:PK_NAME << Do(RvSQLAddUniqueConstraint, name, Text($first)); >> constraintKeyOrder
    ( PK_COMMA next:PK_NAME << Do(RvSQLAddConstraintKey, Text($next)); >> constraintKeyOrder )*
    PK_C_PAR
  ;

constraintKeyOrder
  : { PK_ASC | PK_DESC << Do(RvSQLSetConstraintKeyDescending); >> }
  ;

// Only the first column of each list counts.
foreignKey
  : << std::string target; >>
    PK_FOREIGN PK_KEY PK_O_PAR column:PK_NAME ( PK_COMMA PK_NAME )* PK_C_PAR
    PK_REFERENCES qualifiedName > [target] PK_O_PAR referenced:PK_NAME
    << Do(RvSQLAddForeignKey, target, Text($referenced), Text($column)); >>
    ( PK_COMMA PK_NAME )* PK_C_PAR
  ;

alterClass
  : classHead
    ( alterClassRename << Do(RvSQLSetRenameExecutor); >>
    | alterClassDrop << Do(RvSQLSetAlterDropExecutor); >>
    | alterClassAdd << Do(RvSQLSetAlterAddExecutor); >>
    | alterClassModify << Do(RvSQLSetAlterModifyExecutor); >>
    )
  ;

propertyKeyword > [RvSQLDDLKind kind = RvSQLDDLKind::kAttribute]
  : PK_ATTRIBUTE | relationshipKeyword << $kind = RvSQLDDLKind::kRelationship; >>
  ;

propertyReference[RvSQLDDLKind kind]
  : name:PK_NAME << Do(RvSQLAddPropertyReference, Text($name), kind); >>
  ;

classReference
  : << std::string name; >>
    qualifiedName > [name] << Do(RvSQLAddPropertyReference, name, RvSQLDDLKind::kClass); >>
  ;

alterClassRename
  : << RvSQLDDLKind kind{}; >>
    PK_RENAME
    ( propertyKeyword > [kind] propertyReference[kind] PK_TO propertyReference[kind]
    | PK_TO classReference
    )
  ;

alterClassDrop
  : << auto kind = RvSQLDDLKind::kClass; >>
    PK_DROP ( propertyKeyword > [kind] | underKeyword ) propertyReference[kind]
  ;

alterClassAdd
  : PK_ADD ( anyProperty | underKeyword classReference )
  ;

alterClassModify
  : PK_ALTER anyProperty
  ;

// The definition decides the kind of the property, whatever the keyword.
anyProperty
  : ( PK_ATTRIBUTE | relationshipKeyword ) propertyDefinition
  ;

// -- Namespaces

namespaceDefinition
  : PK_NAMESPACE description[RvSQLDDLKind::kNamespace]
    first:PK_NAME << Do(RvSQLBeginNamespacePath, Text($first)); SetLine($first); >>
    ( PK_DOT next:PK_NAME << Do(RvSQLAppendNamespacePath, Text($next)); >> )*
  ;

alterNamespace
  : namespaceDefinition PK_RENAME PK_TO name:PK_NAME
    << Do(RvSQLSetNewName, Text($name)); SetLine($name); Do(RvSQLSetRenameExecutor); >>
  ;

// -- Indexes and entry-point dictionaries

indexOrDictionaryDefinition
  : << bool unique = false; >>
    { PK_UNIQUE << unique = true; >> } ( indexDefinition | dictionaryDefinition )
    << Do(RvSQLSetUnique, unique); >>
  ;

indexHead > [std::string name]
  : PK_INDEX description[RvSQLDDLKind::kIndex] qualifiedName > [$name]
  ;

indexDefinition
  : << std::string name, class_name; >>
    indexHead > [name] PK_ON qualifiedName > [class_name]
    << Do(RvSQLSetIndexNames, name, class_name); >>
    PK_O_PAR indexKey ( PK_COMMA indexKey )* PK_C_PAR
  ;

indexKey
  : << bool ascending = true; int32_t length = kNoLimit; >>
    attribute:PK_NAME
    { PK_ASC | PK_DESC << ascending = false; >> }
    { number:PK_NUM_INT << length = Number($number); >> }
    << Do(RvSQLSetIndexKey, Text($attribute), ascending, length); >>
  ;

dropIndex
  : << std::string name; >>
    indexHead > [name] << Do(RvSQLSetIndexNames, name, ""); >>
  ;

dictionaryHead > [std::string name]
  : PK_ENTRY_POINT PK_DICTIONARY description[RvSQLDDLKind::kDictionary] qualifiedName > [$name]
  ;

dictionaryDefinition
  : << std::string name, class_name; bool case_sensitive = false; std::string_view make_entry; >>
    dictionaryHead > [name] PK_ON qualifiedName > [class_name] PK_O_PAR attribute:PK_NAME PK_C_PAR
    { PK_CASE PK_SENSITIVE << case_sensitive = true; >> }
    { PK_MAKE_ENTRY function:PK_NAME << make_entry = Text($function); >> }
    << Do(RvSQLBeginImplicitDDLTransaction);
       Do(RvSQLSetDictionaryNames, name, Text($attribute), class_name, case_sensitive,
          make_entry); >>
  ;

dropDictionary
  : << std::string name; >>
    dictionaryHead > [name] << Do(RvSQLSetDictionaryNames, name, "", "", false, ""); >>
  ;

// -- Methods

methodHead[bool is_static]
  : PK_METHOD description[RvSQLDDLKind::kMethod]
    name:PK_NAME << Do(RvSQLSetMethodName, Text($name), is_static); >>
  ;

methodDefinition
  : << bool is_static = false; RvSQLTypeDesc result; std::string class_name; >>
    { PK_INSTANCE | PK_STATIC << is_static = true; >> } methodHead[is_static]
    PK_O_PAR { methodParameter ( PK_COMMA methodParameter )* } PK_C_PAR
    << Do(RvSQLStopAfterParameters); >>
    PK_RETURNS typeOrClass > [result] PK_FOR qualifiedName > [class_name]
    << Do(RvSQLEndMethodHead, result, class_name); >>
    psmBlock << Do(RvSQLCheckMethodReturns); >>
  ;

methodParameter
  : << RvSQLParamMode mode = RVSQL_IN; RvSQLTypeDesc type; >>
    { PK_IN | PK_OUT << mode = RVSQL_OUT; >> | PK_INOUT << mode = RVSQL_INOUT; >> }
    name:PK_NAME typeOrClass > [type] << Do(RvSQLAddMethodParameter, Text($name), mode, type); >>
  ;

dropMethod
  : << std::string class_name; >>
    methodHead[false] PK_FOR qualifiedName > [class_name]
    << Do(RvSQLResolveMethodClass, class_name); >>
  ;

}
