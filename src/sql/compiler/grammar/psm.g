// The procedural statements of blocks and methods. Each but DECLARE is compiled in a context of its
// own, which ends up in the statement list of the enclosing one.

class SQLParser {

psmBlock
  : begin:PK_BEGIN
    << Do(RvSQLBeginImplicitDMLTransaction, true); SetLine($begin); Do(RvSQLBeginPsmStatement); >>
    statementList PK_END
  ;

statementList
  : ( psmStatement semicolons )*
  ;

psmStatement
  : << const Nesting nesting(*this); >>
    declareStatement
  | << PushContext(); SetLine(LT(1)); Do(RvSQLBeginPsmStatement); >>
    ( << tokens().Peek(1) != PK_NAME || tokens().Peek(2) == PK_COLON >>? compoundStatement
    | simpleStatement
    )
    << PopContext(); >>
  ;

compoundStatement
  : { label:PK_NAME PK_COLON << SetLine($label); Do(RvSQLSetBeginLabel, Text($label)); >> }
    ( psmBlock | forStatement | whileStatement | loopStatement | repeatStatement )
    { end:PK_NAME << SetLine($end); Do(RvSQLCheckEndLabel, Text($end)); >> }
  ;

simpleStatement
  : setStatement | leaveStatement | iterateStatement | returnStatement | ifStatement
  | signalStatement | resignalStatement | listProcedureStatement | outputStatement | psmQuery
  | expression << Do(RvSQLSetExpressionStatement); >>
  ;

psmQuery
  : << Do(RvSQLBeginPsmQuery); bool inserts_object = false; >>
    ( selectStatement << Do(RvSQLEndQueryStatement); >>
    | updateStatement << Do(RvSQLEndUpdateStatement); >>
    | deleteStatement << Do(RvSQLEndDeleteStatement); >>
    | insertStatement > [inserts_object] << if (inserts_object) Do(RvSQLEndInsertStatement); >>
    )
    << Do(RvSQLEndPsmQuery); >>
  ;

// -- Declarations

// The first name is a variable until CONDITION says otherwise.
declareStatement
  : declare:PK_DECLARE << SetLine($declare); >>
    ( handlerDeclaration
    | name:PK_NAME << Do(RvSQLDeclareVariableName, Text($name)); >>
      ( conditionDeclaration | variableDeclaration[$name] )
    )
  ;

conditionDeclaration
  : PK_CONDITION << Do(RvSQLDeclareCondition); >>
    { PK_FOR code:PK_NUM_INT << Do(RvSQLSetConditionCode, Number($code)); >> }
  ;

variableDeclaration[ANTLRTokenPtr first]
  : << RvSQLTypeDesc type; >>
    ( PK_COMMA name:PK_NAME << Do(RvSQLDeclareVariableName, Text($name)); >> )*
    ( dataType > [type]
      { PK_DEFAULT constantValue
        << SetLine(first); Do(RvSQLSetVariableDefault, type, Text(first)); >>
      }
    | qualifiedName > [type.class_name]
    )
    << Do(RvSQLSetVariableType, type); >>
  ;

handlerDeclaration
  : ( PK_CONTINUE << Do(RvSQLBeginHandler, RvSQLHandlerKind::kContinue); >>
    | PK_EXIT << Do(RvSQLBeginHandler, RvSQLHandlerKind::kExit); >>
    )
    PK_HANDLER PK_FOR conditionValue ( PK_COMMA conditionValue )*
    psmStatement << Do(RvSQLSetHandlerStatement); >>
  ;

conditionValue
  : PK_RVEXCEPTION << Do(RvSQLAddHandlerCondition, sts::rvs::SQLEXCEPTION); >>
  | PK_DIVISION_BY_ZERO << Do(RvSQLAddHandlerCondition, sts::rvs::SQLDIVBYZERO); >>
  | PK_NULL_OBJECT << Do(RvSQLAddHandlerCondition, sts::rvs::SQLNULLOBJECT); >>
  | name:PK_NAME << Do(RvSQLAddHandlerConditionName, Text($name)); >>
  ;

// -- Simple statements

setStatement
  : PK_SET name:PK_NAME << SetLine($name); Do(RvSQLSetAssignmentTarget, Text($name)); >>
    { subscript << Do(RvSQLSetAssignmentSubscript); >> }
    PK_EQ
    ( << tokens().Peek(1) == PK_SELECTION >>?
      selectionValue << Do(RvSQLSetAssignmentSourceNode); >>
    | expression << Do(RvSQLSetAssignmentSource); >>
    | PK_NULL << Do(RvSQLSetAssignmentSourceNull); >>
    )
    << Do(RvSQLCheckAssignment); >>
  ;

leaveStatement
  : PK_LEAVE label:PK_NAME
    << SetLine($label); Do(RvSQLSetJumpLabel, Text($label), RvSQLStatementKind::kLeave); >>
  ;

iterateStatement
  : PK_ITERATE label:PK_NAME
    << SetLine($label); Do(RvSQLSetJumpLabel, Text($label), RvSQLStatementKind::kIterate); >>
  ;

returnStatement
  : << bool no_value = true; >>
    keyword:PK_RETURN { expression << no_value = false; >> | PK_NULL }
    << SetLine($keyword); Do(RvSQLSetReturn, no_value); >>
  ;

signalStatement
  : PK_SIGNAL name:PK_NAME << SetLine($name); Do(RvSQLSetSignalCondition, Text($name)); >>
    { PK_SET PK_MESSAGE_TEXT PK_EQ
      ( expression << Do(RvSQLSetAssignmentSource); >>
      | null:PK_NULL << SetLine($null); Do(RvSQLSetAssignmentSourceNull); >>
      )
      << Do(RvSQLCheckSignalMessage); >>
    }
  ;

resignalStatement
  : keyword:PK_RESIGNAL << SetLine($keyword); Do(RvSQLSetResignal); >>
  ;

// The third procedure is a form of insertStatement.
listProcedureStatement
  : PK_ADD listProcedureArguments << Do(RvSQLCheckListAdd); >>
  | PK_REMOVE listProcedureArguments << Do(RvSQLCheckListRemove); >>
  ;

listProcedureArguments
  : PK_O_PAR expression << Do(RvSQLSetFirstProcedureArgument); >> PK_COMMA expression PK_C_PAR
  ;

outputStatement
  : << bool has_argument = false; >>
    PK_PSM_OUTPUT PK_DOT name:PK_NAME PK_O_PAR { expression << has_argument = true; >> } PK_C_PAR
    << Do(RvSQLSetOutputCall, Text($name), has_argument); >>
  ;

// -- Control statements

ifStatement
  : PK_IF ifClause PK_END PK_IF
  ;

// The statement list becomes the THEN statements and an empty context; then either the context of
// the ELSEIF, or another empty context and the ELSE statements.
ifClause
  : << const Nesting nesting(*this); Do(RvSQLSetPsmStatementKind, RvSQLStatementKind::kIf); >>
    wholeCondition PK_THEN statementList << PushContext(); PopContext(); >>
    { else_if:PK_ELSEIF << PushContext(); SetLine($else_if); >> ifClause << PopContext(); >>
    | otherwise:PK_ELSE << PushContext(); SetLine($otherwise); PopContext(); >> statementList
    }
  ;

whileStatement
  : PK_WHILE << Do(RvSQLSetPsmStatementKind, RvSQLStatementKind::kWhile); >>
    wholeCondition PK_DO statementList PK_END PK_WHILE
  ;

loopStatement
  : PK_LOOP << Do(RvSQLSetPsmStatementKind, RvSQLStatementKind::kLoop); >>
    statementList PK_END PK_LOOP
  ;

repeatStatement
  : PK_REPEAT << Do(RvSQLSetPsmStatementKind, RvSQLStatementKind::kRepeat); >>
    statementList PK_UNTIL wholeCondition PK_END PK_REPEAT
  ;

forStatement
  : PK_FOR variable:PK_NAME PK_AS << Do(RvSQLBeginForLoop, Text($variable)); >>
    selectStatement << Do(RvSQLEndPsmQuery); >>
    PK_DO statementList PK_END PK_FOR
  ;

}
