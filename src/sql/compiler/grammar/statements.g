// The start rule, and the statements that are neither queries nor definitions.
//
// In a rule, { } is an optional part. An action that opens a rule or a pair of brackets runs before
// any of its alternatives is chosen. README.md has the conventions.

class SQLParser : public RvSQLRuleSupport {

// A statement's last action waits for its semicolon. Only blanks and comments may follow that.
sqlStatement
  : << bool inserts_object = false; std::optional<std::string> version; >>
    ( selectStatement semicolons << Do(RvSQLEndQueryStatement); >>
    | deleteStatement semicolons << Do(RvSQLEndDeleteStatement); >>
    | updateStatement semicolons << Do(RvSQLEndUpdateStatement); >>
    | insertStatement > [inserts_object] semicolons
      << if (inserts_object) Do(RvSQLEndInsertStatement); >>
    | createStatement semicolons << Do(RvSQLSetCreateExecutor); >>
    | alterStatement semicolons
    | dropStatement semicolons
    | psmBlock semicolons << Do(RvSQLEndPsmBlockStatement); >>
    | callStatement semicolons << Do(RvSQLEndCallStatement); >>
    | compileStatement semicolons << Do(RvSQLSetCompileExecutor); >>
    | eventStatement semicolons
    | setCommand semicolons
    | commitStatement > [version] semicolons << Do(RvSQLEndCommitStatement, version); >>
    | rollbackStatement semicolons << Do(RvSQLEndRollbackStatement); >>
    | semicolons
    )
    Eof
  ;

semicolons
  : ( PK_SEMI_COLON )+
  ;

// -- COMPILE and CALL

compileStatement
  : << std::string class_name; >>
    PK_COMPILE << Do(RvSQLBeginImplicitDDLTransaction); >>
    ( PK_ALL { PK_METHODS }
      << Do(RvSQLBeginDDLDescription, RvSQLDDLKind::kMethod);
         Do(RvSQLSetMethodName, "", false); >>
    | PK_METHOD name:PK_NAME PK_FOR qualifiedName > [class_name]
      << Do(RvSQLBeginDDLDescription, RvSQLDDLKind::kMethod);
         Do(RvSQLSetMethodName, Text($name), false);
         Do(RvSQLResolveMethodClass, class_name); >>
    )
  ;

callStatement
  : PK_CALL << Do(RvSQLBeginImplicitDMLTransaction, true); >>
    ( calledClass PK_DCOLON calledMethod[true] << Do(RvSQLBeginMethodCall, true); >>
    | PK_LOOKUP PK_O_PAR calledClass PK_COMMA PK_S_QUOTE id:PK_TEXT_QUOTE PK_C_PAR
      PK_DOT calledMethod[false] << Do(RvSQLBeginObjectLiteralCall, Text($id)); >>
    )
  ;

calledClass
  : << std::string name; >>
    qualifiedName > [name] << PushName(name); >>
  ;

calledMethod[bool is_static]
  : name:PK_NAME methodArguments
    << SetLine($name); Do(RvSQLPushPathName, Text($name), true, is_static); >>
  ;

// -- EVENT

eventStatement
  : << RvSQLEventOperation operation{}; >>
    PK_EVENT
    ( PK_SUBSCRIBE numberLiteral << operation = RvSQLEventOperation::kSubscribe; >>
    | PK_UNSUBSCRIBE << operation = RvSQLEventOperation::kUnsubscribe; >>
    | PK_NOTIFY numberLiteral << operation = RvSQLEventOperation::kNotify; >>
    | PK_WAIT ( numberLiteral | signedNumber ) << operation = RvSQLEventOperation::kWait; >>
    )
    << Do(RvSQLSetEventExecutor, operation); >>
  ;

// -- SET

setCommand
  : PK_SET
    ( setExplain | setTransaction | setConnection | setConnectionOption | setMemoryQuota
    | setCurrentNamespace | setOptimize
    )
  ;

setExplain
  : PK_EXPLAIN
    ( PK_EXPLAIN_ON << Do(RvSQLSetExplainOption, 1); >>
    | PK_OFF << Do(RvSQLSetExplainOption, 0); >>
    )
  ;

setTransaction
  : PK_TRANSACTION PK_READ ( readOnly | readWrite )
  ;

readOnly
  : << std::optional<std::string> version; >>
    PK_ONLY { name:PK_NAME << version = Text($name); >> } << Do(RvSQLSetReadOnly, version); >>
  ;

// A negative priority is read, so that it is refused as a priority.
readWrite
  : << int64_t priority = 0; bool negative = false; >>
    PK_WRITE { { PK_MINUS << negative = true; >> } number:PK_U_INT << priority = Number($number); >> }
    << Do(RvSQLSetReadWrite, negative ? -priority : priority); >>
  ;

// Has no executor, so running it is an invalid request.
setConnection
  : PK_CONNECTION PK_NAME
  ;

setConnectionOption
  : PK_CONNECTION_OPTION ( dataAccessMode | lockingPolicy | lockWaitTime )
  ;

dataAccessMode
  : PK_DATA_ACCESS_MODE
    ( PK_DATA_READONLY << Do(RvSQLSetDataAccessMode, DATA_READONLY); >>
    | PK_DATA_DEFINITION << Do(RvSQLSetDataAccessMode, DATA_DEFINITION); >>
    | ( PK_DATA_MODIFICATION | PK_DEFAULT ) << Do(RvSQLSetDataAccessMode, DATA_MODIFICATION); >>
    )
  ;

lockingPolicy
  : PK_LOCKING_POLICY
    ( PK_ACCESS_FOR_UPDATE << Do(RvSQLSetLockingPolicy, ACCESS_FOR_UPDATE); >>
    | ( PK_DEFAULT_ACCESS | PK_DEFAULT ) << Do(RvSQLSetLockingPolicy, DEFAULT_ACCESS); >>
    )
  ;

lockWaitTime
  : PK_LOCK_WAIT_TIME
    ( PK_NO_WAIT << Do(RvSQLSetLockWaitTime, 0); >>
    | ( PK_WAIT_FOREVER | PK_DEFAULT ) << Do(RvSQLSetLockWaitTime, kLockWaitForever); >>
    | time:PK_U_INT << SetLine($time); Do(RvSQLSetLockWaitTime, Number($time)); >>
    )
  ;

setMemoryQuota
  : PK_MEMORY_QUOTA megabytes:PK_U_INT << Do(RvSQLSetMemoryQuota, Number($megabytes)); >>
  ;

setCurrentNamespace
  : << std::string path; >>
    PK_CURRENT_NAMESPACE ( qualifiedName > [path] | root:PK_DEFAULT << SetLine($root); >> )
    << Do(RvSQLSetNamespacePath, path); >>
  ;

setOptimize
  : << auto kind = RvSQLOptimizeKind::kAll; bool enable = false; >>
    PK_OPTIMIZE
    ( PK_DEFAULT
    | PK_OPT_RELATIONSHIP << kind = RvSQLOptimizeKind::kRelationship; >>
      ( PK_DEFAULT | PK_OPT_DIRECT << enable = true; >> )
    | PK_OPT_INDEX << kind = RvSQLOptimizeKind::kIndex; >>
      ( PK_DEFAULT | PK_OPT_IGNORE << enable = true; >> )
    )
    << Do(RvSQLSetOptimizeOption, kind, enable); >>
  ;

// -- COMMIT and ROLLBACK

commitStatement > [std::optional<std::string> version]
  : PK_COMMIT { PK_WORK } { PK_VERSION name:PK_NAME << SetLine($name); $version = Text($name); >> }
  ;

rollbackStatement
  : PK_ROLLBACK { PK_WORK }
  ;

}
