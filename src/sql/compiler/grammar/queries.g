// SELECT, INSERT, UPDATE and DELETE.

class SQLParser {

// -- SELECT

selectStatement
  : PK_SELECT << Do(RvSQLBeginQueryBlock, RvSQLBlockMode::kQuery); Do(RvSQLBeginSelectList); >>
    { parallelClause }
    { PK_FILTERED << Do(RvSQLSetFilterMode, RvSQLFilterMode::kFiltered); >>
    | PK_UNFILTERED << Do(RvSQLSetFilterMode, RvSQLFilterMode::kUnfiltered); >>
    }
    { PK_DISTINCT << Do(RvSQLSetDistinct); >> }
    selectItem ( PK_COMMA selectItem )*
    { intoVariableList }
    PK_FROM fromClause
    { whereClause } << Do(RvSQLCompleteSourcesAndFilter, LA(1) == PK_GROUP); >>
    { groupByClause }
    { havingClause }
    { orderByClause } << Do(RvSQLCompleteProjection); >>
    { limitClause }
    { offsetClause }
    { PK_INTO selection:PK_NAME << Do(RvSQLSetIntoSelection, Text($selection)); >> }
  ;

parallelClause
  : << RvSQLCount degree; >>
    PK_PARALLEL PK_O_PAR count > [degree] PK_C_PAR
    << Do(RvSQLSetParallel, degree.number, degree.variable); >>
  ;

limitClause
  : << RvSQLCount limit; bool all = false; >>
    PK_LIMIT ( count > [limit] | PK_ALL << all = true; >> )
    << Do(RvSQLSetLimit, limit.number, limit.variable, all); >>
  ;

offsetClause
  : << RvSQLCount offset; >>
    PK_OFFSET count > [offset] << Do(RvSQLSetOffset, offset.number, offset.variable); >>
  ;

count > [RvSQLCount result]
  : number:PK_NUM_INT << $result.number = Number($number); >>
  | variable:PK_NAME << $result.variable = Text($variable); >>
  ;

selectItem
  : ( expression << Do(RvSQLAddSelectItem, false); >>
    | PK_NULL << Do(RvSQLAddSelectItem, true); >>
    )
    { { PK_AS } label:PK_NAME << Do(RvSQLSetSelectItemAlias, Text($label)); >> }
  ;

intoVariableList
  : PK_INTO << Do(RvSQLBeginIntoVariables); >> intoVariable ( PK_COMMA intoVariable )*
  ;

intoVariable
  : name:PK_NAME << SetLine($name); Do(RvSQLAddIntoVariable, Text($name)); >>
  ;

whereClause
  : PK_WHERE << Do(RvSQLBeginWhereClause); >> wholeCondition
  ;

groupByClause
  : PK_GROUP PK_BY groupByItem ( PK_COMMA groupByItem )*
  ;

groupByItem
  : pathOperand << Do(RvSQLAddGroupByItem); >>
  ;

havingClause
  : PK_HAVING << Do(RvSQLBeginHaving); >> wholeCondition << Do(RvSQLEndHaving); >>
  ;

orderByClause
  : PK_ORDER PK_BY orderByItem ( PK_COMMA orderByItem )*
  ;

orderByItem
  : pathOperand << Do(RvSQLSetOrderAscending); >>
    { PK_ASC | PK_DESC << Do(RvSQLSetOrderDescending); >> }
    << Do(RvSQLAddOrderByItem); >>
  ;

// -- FROM

fromClause
  : << Do(RvSQLBeginFromItem); >>
    ( classSourceList | singleSource )
    << Do(RvSQLEndFromList); >>
  ;

// A chain of joins or a list with commas, never both.
classSourceList
  : classSource ( joinClauses << Do(RvSQLEndJoinCondition); >> | ( PK_COMMA classSource )* )
  | nestedJoin joinClauses << Do(RvSQLEndJoinCondition); >>
  ;

singleSource
  : PK_SELF << Do(RvSQLAddSelfSource); >>
  | changeSource
  | selectionSource
  ;

nestedJoin
  : << const Nesting nesting(*this); >>
    PK_O_PAR ( classSource | nestedJoin ) joinClauses PK_C_PAR
  ;

joinClauses
  : ( joinClause )+
  ;

joinClause
  : { PK_NATURAL } { PK_INNER } PK_JOIN classSource
    { PK_ON << Do(RvSQLBeginJoinCondition); >> joinCondition << Do(RvSQLCheckJoinCondition); >> }
  ;

// One predicate, in at most one pair of parentheses.
joinCondition
  : << tokens().AtConditionGroup() >>?
    PK_O_PAR << Do(RvSQLBeginCondition); >> predicate PK_C_PAR << Do(RvSQLCloseConditionGroup); >>
  | predicate
  ;

classSource
  : << std::string class_name; >>
    { PK_ONLY << Do(RvSQLMarkOnlySource); >> }
    qualifiedName > [class_name] << Do(RvSQLAddFromClass, class_name); >>
    { { PK_AS } alias:PK_NAME << Do(RvSQLAddSourceAlias, class_name, Text($alias)); >> }
  ;

changeSource
  : << RvSQLVersionTravel travel{}; bool after = false; std::string_view version; >>
    ( PK_INSERTED << travel = RvSQLVersionTravel::kInserted; >>
    | PK_DELETED << travel = RvSQLVersionTravel::kDeleted; >>
    | PK_UPDATED << travel = RvSQLVersionTravel::kUpdatedBefore; >>
    )
    PK_O_PAR classSource PK_COMMA
    ( PK_BEFORE
    | PK_AFTER
      << after = true;
         if (travel == RvSQLVersionTravel::kUpdatedBefore) {
           travel = RvSQLVersionTravel::kUpdatedAfter;
         } >>
    )
    ( name:PK_NAME << version = Text($name); >> | PK_CURRENT )
    << Do(RvSQLSetVersionTravel, travel, version, after); >>
    PK_C_PAR
  ;

// The alias of a selection is the name of a class that its objects belong to.
selectionSource
  : << oid_t class_id = 0; >>
    selectionValue
    ( { PK_AS } alias:PK_NAME
      << Do(RvSQLCheckSelectionAliasClass, Text($alias), class_id);
         Do(RvSQLAddSelectionExprSource, class_id);
         Do(RvSQLAddSourceAlias, Text($alias), Text($alias)); >>
    | << Do(RvSQLAddSelectionExprSource, class_id); >>
    )
  ;

// -- INSERT, UPDATE and DELETE

deleteStatement
  : PK_DELETE from:PK_FROM << Do(RvSQLBeginQueryBlock, RvSQLBlockMode::kModify); SetLine($from); >>
    fromClause { whereClause }
  ;

updateStatement
  : update:PK_UPDATE << Do(RvSQLBeginUpdate); SetLine($update); >>
    fromClause setClause { whereClause } { returningClause }
  ;

// Or the procedure INSERT(list, value, position).
insertStatement > [bool inserts_object = false]
  : << bool columns_given = false; >>
    insert:PK_INSERT
    ( PK_INTO << Do(RvSQLBeginQueryBlock, RvSQLBlockMode::kModify); SetLine($insert); >>
      insertTarget
      { insertColumnList << columns_given = true; >> }
      values:PK_VALUES << Do(RvSQLBeginValues, columns_given); SetLine($values); >>
      valuesList { returningClause }
      << $inserts_object = true; >>
    | PK_O_PAR expression << Do(RvSQLSetFirstProcedureArgument); >>
      PK_COMMA expression << Do(RvSQLSetAssignmentSource); >>
      PK_COMMA expression PK_C_PAR << Do(RvSQLCheckListInsert); >>
    )
  ;

// A FROM clause without joins, whose last name would take the column list for its arguments.
insertTarget
  : << Do(RvSQLBeginFromItem); >>
    ( classSource ( PK_COMMA classSource )* | singleSource )
    << Do(RvSQLEndFromList); >>
  ;

insertColumnList
  : PK_O_PAR targetItem ( PK_COMMA targetItem )* PK_C_PAR
  ;

valuesList
  : PK_O_PAR valueItem ( PK_COMMA valueItem )* PK_C_PAR
  ;

setClause
  : PK_SET setItem ( PK_COMMA setItem )*
  ;

setItem
  : targetItem PK_EQ valueItem
  ;

targetItem
  : pathOperand << Do(RvSQLAddTargetItem); >>
  ;

valueItem
  : expression << Do(RvSQLAssignTargetValue, false); >>
  | PK_DEFAULT << Do(RvSQLAssignDefault); >>
  | PK_NULL << Do(RvSQLAssignNull); >>
  ;

returningClause
  : << std::string ignored; >>
    PK_RETURNING { PK_REF PK_O_PAR qualifiedName > [ignored] PK_C_PAR }
    PK_INTO name:PK_NAME << SetLine($name); Do(RvSQLSetIntoSelection, Text($name)); >>
  ;

}
