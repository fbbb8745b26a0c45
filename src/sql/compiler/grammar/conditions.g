// Search conditions and their predicates.

class SQLParser {

wholeCondition
  : << Do(RvSQLBeginCondition); >> searchCondition << Do(RvSQLEndCondition); >>
  ;

searchCondition
  : << const Nesting nesting(*this); >>
    andCondition ( PK_OR << Do(RvSQLAddOrOperator); >> andCondition )*
  ;

andCondition
  : notCondition ( PK_AND << Do(RvSQLAddAndOperator); >> notCondition )*
  ;

notCondition
  : { PK_NOT << Do(RvSQLToggleNegation); >> } booleanTest
  ;

booleanTest
  : << bool negated = false; bool is_not = false; bool truth = true; >>
    << Do(RvSQLBeginTruthTest, negated); >>
    booleanPrimary
    { PK_IS { PK_NOT << is_not = true; >> }
      ( ( PK_TRUE | PK_FALSE << truth = false; >> )
        << Do(RvSQLApplyTruthTest, negated, truth, is_not); >>
      | PK_UNKNOWN << Do(RvSQLApplyUnknownTest, negated, is_not); >>
      )
    }
  ;

booleanPrimary
  : << tokens().AtConditionGroup() >>?
    PK_O_PAR << Do(RvSQLBeginCondition); >>
    searchCondition
    PK_C_PAR << Do(RvSQLCloseConditionGroup); >>
  | predicate
  ;

predicate
  : << Do(RvSQLEndNotPredicate); >>
    ( navigationPredicate | expression << Do(RvSQLBeginComparison); >> predicateTail )
    << Do(RvSQLEndPredicate); >>
  ;

predicateTail
  : comparisonOperator comparisonRight
  | isPredicate
  | { PK_NOT << Do(RvSQLToggleNegation); >> } ( inPredicate | likePredicate | betweenPredicate )
  ;

comparisonOperator
  : PK_EQ
  | PK_NOT_EQ << Do(RvSQLSetCompareOp, RvSQLCompareOp::kNotEqual); >>
  | PK_LESS_T << Do(RvSQLSetCompareOp, RvSQLCompareOp::kLess); >>
  | PK_LT_EQ << Do(RvSQLSetCompareOp, RvSQLCompareOp::kLessOrEqual); >>
  | PK_GREATER_T << Do(RvSQLSetCompareOp, RvSQLCompareOp::kGreater); >>
  | PK_GT_EQ << Do(RvSQLSetCompareOp, RvSQLCompareOp::kGreaterOrEqual); >>
  ;

comparisonRight
  : expression << Do(RvSQLEndComparison); >>
  | ( PK_ALL << Do(RvSQLToggleComparisonNegation); >> | PK_ANY ) valueList
  ;

valueList
  : PK_O_PAR listedValue ( PK_COMMA listedValue )* PK_C_PAR
  ;

listedValue
  : expression << Do(RvSQLAddInListValue); >>
  ;

// A parenthesis opens a list of values, except in x IN (name AS class).member.
inPredicate
  : PK_IN
    ( << tokens().Peek(1) == PK_O_PAR && tokens().Peek(3) != PK_AS >>? valueList
    | expression << Do(RvSQLMakeIn); >>
    )
  ;

likePredicate
  : like:PK_LIKE << SetLine($like); >>
    expression
    { PK_ESCAPE mark:PK_QUOTED_ESC << SetLine($mark); Do(RvSQLSetEscapeChar, Text($mark)); >> }
    << Do(RvSQLMakeLike); >>
  ;

betweenPredicate
  : PK_BETWEEN expression << Do(RvSQLEndComparison); >>
    PK_AND expression << Do(RvSQLMakeBetween); >>
  ;

isPredicate
  : PK_IS { PK_NOT << Do(RvSQLToggleNegation); >> }
    ( PK_NULL << Do(RvSQLMakeIsNull); >>
    | PK_DEFAULT << Do(RvSQLMakeIsDefault); >>
    | PK_UNKNOWN << Do(RvSQLMakeIsUnknown); >>
    | PK_OF PK_O_PAR isOfClass ( PK_COMMA isOfClass )* PK_C_PAR
    )
  ;

isOfClass
  : << std::string class_name; bool only = false; >>
    { PK_ONLY << only = true; >> } qualifiedName > [class_name]
    << Do(RvSQLAddIsOfClass, class_name, only); >>
  ;

navigationPredicate
  : << Do(RvSQLBeginQuantifiedIn); >>
    ( PK_ALL << Do(RvSQLSetQuantifierAll); >> | PK_ANY )
    navigationOperand << Do(RvSQLSetQuantifiedLeft); >>
    PK_IN
    navigationOperand << Do(RvSQLSetQuantifiedRight); Do(RvSQLMakeQuantifiedIn); >>
  ;

navigationOperand
  : << RvSQLPathShape shape; >>
    path > [shape] << Do(RvSQLResolveNavigationOperand, shape); >>
  | selectionValue
  ;

}
