// Literals, and the constants that may follow DEFAULT. Each becomes the context's current value.

class SQLParser {

// -- Numbers

numericLiteral[bool negative]
  : decimalNumber[negative]
  | number:PK_NUM_HEX
    << BeginNumber(negative); Do(RvSQLMakeHexLiteral, Text($number)); SetLine($number); >>
  ;

numberLiteral
  : decimalNumber[false]
  ;

signedNumber
  : sign:PK_SIGN decimalNumber[IsMinus($sign)]
  ;

decimalNumber[bool negative]
  : << BeginNumber(negative); >>
    integer:PK_NUM_INT << Do(RvSQLMakeIntegerLiteral, Text($integer)); SetLine($integer); >>
  | real:RealNumber << Do(RvSQLMakeRealLiteral, Text($real)); SetLine($real); >>
  ;

// -- All others

literal
  : stringLiteral | nationalStringLiteral | bytesLiteral | booleanLiteral
  | timestampLiteral | dateLiteral | intervalLiteral
  ;

stringLiteral
  : PK_S_QUOTE text:PK_TEXT_QUOTE << Do(RvSQLMakeStringLiteral, Text($text)); SetLine($text); >>
  ;

nationalStringLiteral
  : << auto encoding = SqlEncoding::kUtf16; >>
    ( PK_N | PK_U_UTF16 | PK_U_UTF8 << encoding = SqlEncoding::kUtf8; >> )
    PK_S_QUOTE text:PK_TEXT_QUOTE
    << Do(RvSQLMakeNationalStringLiteral, Text($text), encoding); SetLine($text); >>
  ;

bytesLiteral
  : PK_X PK_S_QUOTE text:PK_TEXT_QUOTE << SetLine($text); Do(RvSQLMakeBytesLiteral, Text($text)); >>
  ;

booleanLiteral
  : yes:PK_TRUE << SetLine($yes); Do(RvSQLMakeBooleanLiteral, true); >>
  | no:PK_FALSE << SetLine($no); Do(RvSQLMakeBooleanLiteral, false); >>
  ;

timestampLiteral
  : << bool is_local = true; >>
    PK_TIMESTAMP PK_S_QUOTE text:PK_TEXT_QUOTE
    << Do(RvSQLMakeTimestampLiteral, Text($text)); SetLine($text); >>
    { PK_AT ( PK_LOCAL | ( PK_UTC | PK_GMT ) << is_local = false; >> ) }
    << if (is_local) Do(RvSQLConvertLocalTimestamp); >>
  | ( current:PK_CURRENT_TS << SetLine($current); >> { PK_O_PAR PK_C_PAR }
    | now:PK_NOW_TS << SetLine($now); >> PK_O_PAR PK_C_PAR
    )
    << Do(RvSQLMakeBuiltinCall, RvSQLBuiltin::kCurrentTimestamp); >>
  ;

dateLiteral
  : PK_DATE PK_S_QUOTE text:PK_TEXT_QUOTE
    << Do(RvSQLMakeDateLiteral, Text($text)); SetLine($text); >>
  | ( current:PK_CURRENT_DATE << SetLine($current); >> { PK_O_PAR PK_C_PAR }
    | today:PK_CURDATE << SetLine($today); >> PK_O_PAR PK_C_PAR
    )
    << Do(RvSQLMakeBuiltinCall, RvSQLBuiltin::kCurrentDate); >>
  ;

intervalLiteral
  : PK_INTERVAL PK_S_QUOTE text:PK_TEXT_QUOTE
    << SetLine($text); Do(RvSQLMakeIntervalLiteral, Text($text)); >>
  ;

// -- Defaults of attributes and variables

constantValue
  : constantLiteral | selectionValue | listConstant
  ;

constantLiteral
  : literal | numberLiteral | signedNumber
  ;

listConstant
  : << RvSQLTypeDesc type; >>
    listType > [type] << Do(RvSQLBeginListConstant, type); >>
    PK_O_PAR { listElement ( PK_COMMA listElement )* } PK_C_PAR << Do(RvSQLEndListConstant); >>
  ;

listElement
  : constantLiteral << Do(RvSQLAddListElement); >>
  ;

}
