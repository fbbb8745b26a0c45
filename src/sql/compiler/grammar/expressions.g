// Expressions, paths, functions with a syntax of their own, and selections.

class SQLParser {

// -- Expressions. The actions give the operators their precedence.

expression
  : << Do(RvSQLPushOperandFrame); >> operandChain << Do(RvSQLEndExpression); >>
  ;

operandChain
  : << const Nesting nesting(*this); SqlOperator op{}; >>
    operand ( arithmeticOperator > [op] << Do(RvSQLAddOperator, op); >> operand )*
  ;

arithmeticOperator > [SqlOperator op = SqlOperator::kAdd]
  : sign:PK_SIGN << if (IsMinus($sign)) $op = SqlOperator::kSubtract; >>
  | PK_ASTERISK << $op = SqlOperator::kMultiply; >>
  | PK_DIV << $op = SqlOperator::kDivide; >>
  | PK_MOD << $op = SqlOperator::kMod; >>
  | PK_BIT_AND << $op = SqlOperator::kBitAnd; >>
  | PK_BIT_OR << $op = SqlOperator::kBitOr; >>
  | PK_BIT_XOR << $op = SqlOperator::kBitXor; >>
  | PK_LSHIFT << $op = SqlOperator::kShiftLeft; >>
  | PK_RSHIFT << $op = SqlOperator::kShiftRight; >>
  ;

// The sign of a number belongs to the literal, so that the least LONG can be written.
operand
  : { PK_INV_BITS << Do(RvSQLInvertBitsOperand); >> }
    ( sign:PK_SIGN
      ( numericLiteral[IsMinus($sign)] << Do(RvSQLEndOperand); >>
      | << if (IsMinus($sign)) Do(RvSQLNegateOperand); >> primary
      )
    | ( numericLiteral[false] | literal ) << Do(RvSQLEndOperand); >>
    | primary
    )
  ;

primary
  : ( pathOperand | builtinFunction | listConstructor | selectionValue ) << Do(RvSQLEndOperand); >>
  | subexpression
  ;

subexpression
  : << std::string class_name; bool is_call = false; >>
    PK_O_PAR << Do(RvSQLPushSubexpression); >>
    operandChain
    { PK_AS qualifiedName > [class_name] << Do(RvSQLMakeCastToClass, class_name); >> }
    PK_C_PAR
    { PK_DOT member:PK_NAME << Do(RvSQLResetNamePath); >>
      { methodArguments << is_call = true; >> }
      << Do(RvSQLApplyPostfixMember, Text($member), is_call); >>
    }
    << Do(RvSQLEndSubexpression); >>
  ;

expressionList > [uint32_t count = 1]
  : expression ( PK_COMMA expression << ++$count; >> )*
  ;

// -- Names and paths

qualifiedName > [std::string name]
  : first:PK_NAME << SetLine($first); $name = Text($first); >>
    ( PK_DOT next:PK_NAME << SetLine($next); $name.append(".").append(Text($next)); >> )*
  ;

pathOperand
  : << RvSQLPathShape shape; >>
    path > [shape] << Do(RvSQLResolvePathByShape, shape); >>
  ;

// Leaves its steps in the context's name path.
path > [RvSQLPathShape shape]
  : << Do(RvSQLResetNamePath); bool is_static = false; >>
    pathEnd[$shape]
  | pathStart[$shape]
    ( ( PK_DOT | PK_DCOLON << is_static = true; >> ) pathStep[$shape, is_static] )*
  ;

pathStart[RvSQLPathShape& shape]
  : name:PK_NAME
    { PK_O_PAR expressionList > [shape.argument_count] PK_C_PAR
      << shape.end = RvSQLPathEnd::kFunction; >>
    | subscript << shape.end = RvSQLPathEnd::kSubscript; >>
    }
    << SetLine($name); PushName(Text($name)); >>
  | self:PK_SELF << SetLine($self); PushName(kSelfName); >>
  ;

pathStep[RvSQLPathShape& shape, bool is_static]
  : << std::string class_name; bool only = false; >>
    name:PK_NAME << shape.end = RvSQLPathEnd::kName; >>
    { methodArguments << shape.end = RvSQLPathEnd::kMethod; shape.has_method = true; >>
    | subscript << shape.end = RvSQLPathEnd::kSubscript; >>
    }
    << SetLine($name);
       Do(RvSQLPushPathName, Text($name), shape.end == RvSQLPathEnd::kMethod, is_static);
       if (is_static) shape.end = RvSQLPathEnd::kStaticMethod; >>
  | PK_O_PAR ( PK_ONLY << only = true; >> | PK_CLASS ) qualifiedName > [class_name] PK_C_PAR
    << Do(RvSQLPushPathClassFilter, class_name, only); >>
  | pathEnd[shape]
  ;

pathEnd[RvSQLPathShape& shape]
  : << std::string dictionary; >>
    PK_ASTERISK << Do(RvSQLPushPathStar); >>
  | PK_ENTRY_POINT PK_O_PAR qualifiedName > [dictionary] PK_C_PAR
    << PushName(dictionary); shape.end = RvSQLPathEnd::kEntryPoint; >>
  ;

subscript
  : PK_O_BRACKET expression PK_C_BRACKET
  ;

methodArguments
  : PK_O_PAR { methodArgument ( PK_COMMA methodArgument )* } PK_C_PAR
  ;

methodArgument
  : << PushContext(); >> expression << AddMethodArgument(); >>
  ;

// -- Functions. Those whose name is no keyword are paths.

builtinFunction
  : << ExtractField field{}; std::string class_name; RvSQLTypeDesc type; >>
    PK_PI PK_O_PAR PK_C_PAR << Do(RvSQLMakeBuiltinCall, RvSQLBuiltin::kPi); >>
  | PK_CARDINALITY PK_O_PAR expression PK_C_PAR
    << Do(RvSQLMakeBuiltinCall, RvSQLBuiltin::kCountList); >>
  | PK_REF PK_O_PAR expression PK_C_PAR << Do(RvSQLMakeBuiltinCall, RvSQLBuiltin::kRef); >>
  | PK_EXTRACT PK_O_PAR name:PK_NAME
    << SetLine($name); Do(RvSQLParseExtractField, Text($name), field); >>
    PK_FROM expression PK_C_PAR << Do(RvSQLMakeExtract, field); >>
  | PK_LOOKUP PK_O_PAR qualifiedName > [class_name] PK_COMMA expression PK_C_PAR
    << Do(RvSQLMakeClassCall, RvSQLBuiltin::kLookup, class_name); >>
  | PK_CAST PK_O_PAR expression PK_AS
    ( dataType > [type] PK_C_PAR << Do(RvSQLMakeCast, type); >>
    | qualifiedName > [class_name] PK_C_PAR
      << Do(RvSQLMakeClassCall, RvSQLBuiltin::kCastToClass, class_name); >>
    )
  ;

// The elements of LIST(NUMERIC) keep their own precision and scale until a target takes them.
listConstructor
  : << RvSQLTypeDesc type; uint32_t count = 0; bool unsized = false; >>
    listType > [type] << unsized = type.type == TypeCode::kNumericList && numeric_unsized_; >>
    PK_O_PAR { expressionList > [count] } PK_C_PAR
    << Do(RvSQLMakeListConstructor, count, type, unsized); >>
  ;

// -- Selections. The actions give INTERSECT its precedence.

selectionValue
  : << Do(RvSQLBeginQueryExpression); >> selectionConstructor << Do(RvSQLFinishQueryExpression); >>
  ;

selectionConstructor
  : PK_SELECTION << Do(RvSQLBeginSelectionConstructor); >>
    PK_O_PAR { selectionElement ( PK_COMMA selectionElement )* } PK_C_PAR
    << Do(RvSQLEndSelectionConstructor); >>
  ;

selectionElement
  : ( << !tokens().AtPath() >>? << Do(RvSQLBeginQueryExpression); >> selectionExpression
    | pathOperand
    | PK_S_QUOTE id:PK_TEXT_QUOTE
      << Do(RvSQLBeginNumericLiteral); Do(RvSQLMakeQuotedIntegerLiteral, Text($id)); >>
    )
    << Do(RvSQLAddSelectionElement); >>
  ;

selectionExpression
  : << const Nesting nesting(*this); >>
    selectionPrimary ( setOperator selectionPrimary )*
  ;

setOperator
  : PK_UNION << Do(RvSQLAddSetOperation, RvSQLSelectionOp::kUnion); >>
  | PK_EXCEPT << Do(RvSQLAddSetOperation, RvSQLSelectionOp::kExcept); >>
  | PK_INTERSECT << Do(RvSQLAddSetOperation, RvSQLSelectionOp::kIntersect); >>
  ;

selectionPrimary
  : name:PK_NAME << Do(RvSQLSetSelectionElementName, Text($name)); >>
  | selectionConstructor
  | PK_O_PAR << Do(RvSQLOpenQueryParenthesis); >>
    selectionExpression
    PK_C_PAR << Do(RvSQLCloseQueryParenthesis); >>
  ;

}
