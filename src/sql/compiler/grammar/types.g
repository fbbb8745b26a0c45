// Data types.

class SQLParser {

// The type of a parameter, a result, a variable or a column.
typeOrClass > [RvSQLTypeDesc type]
  : dataType > [$type]
  | qualifiedName > [$type.class_name]
  ;

dataType > [RvSQLTypeDesc type]
  : commonType > [$type]
  | largeType > [$type]
  | characterType > [$type]
  | listType > [$type]
  | tableType > [$type]
  | ( PK_BYTE | PK_TINYINT ) << $type.type = TypeCode::kByte; >>
  | PK_DOUBLE { PK_PRECISION } << $type.type = TypeCode::kDouble; >>
  | PK_NULL << $type.type = TypeCode::kNull; >>
  | PK_ANY
    << $type = {.type = TypeCode::kAny, .max_size = kNoLimit, .max_elements = kNoLimit,
                .encoding = SqlEncoding::kAscii}; >>
  | PK_SELECTION PK_O_PAR qualifiedName > [$type.class_name] PK_C_PAR
    << $type.type = TypeCode::kSelection; >>
  ;

// The types that are written alike on their own and as the elements of a list.
commonType > [RvSQLTypeDesc type]
  : PK_BOOLEAN << $type.type = TypeCode::kBoolean; >>
  | PK_TIMESTAMP << $type.type = TypeCode::kTimestamp; >>
  | PK_DATE << $type.type = TypeCode::kDate; >>
  | PK_INTERVAL << $type.type = TypeCode::kInterval; >>
  | ( PK_SHORT | PK_SMALLINT ) << $type.type = TypeCode::kShort; >>
  | ( PK_INT | PK_INTEGER ) << $type.type = TypeCode::kInteger; >>
  | ( PK_LONG | PK_BIGINT ) << $type.type = TypeCode::kLong; >>
  | ( PK_FLOAT | PK_REAL ) << $type.type = TypeCode::kFloat; >>
  | numericPrecision > [$type]
  | ( PK_STRING | PK_VARCHAR { size > [$type.max_size] } )
    << $type.type = TypeCode::kString; $type.encoding = SqlEncoding::kAscii; >>
    { characterSet > [$type.encoding] }
  ;

numericPrecision > [RvSQLTypeDesc type]
  : ( PK_NUMERIC | PK_DECIMAL )
    << $type = {.type = TypeCode::kNumeric, .precision = kDefaultPrecision,
                .scale = kDefaultScale};
       numeric_unsized_ = true; >>
    { PK_O_PAR precision:PK_NUM_INT
      << $type.precision = Digits($precision); $type.scale = 0; numeric_unsized_ = false; >>
      { PK_COMMA scale:PK_NUM_INT << $type.scale = Digits($scale); >> }
      PK_C_PAR
    }
  ;

// Only here do K and M multiply the size.
largeType > [RvSQLTypeDesc type]
  : ( PK_AUDIO << $type.type = TypeCode::kAudio; >>
    | PK_IMAGE << $type.type = TypeCode::kImage; >>
    | PK_VIDEO << $type.type = TypeCode::kVideo; >>
    | ( PK_BYTES | PK_BLOB ) << $type.type = TypeCode::kBytes; >>
    | ( PK_TEXT | PK_CLOB )
      << $type = {.type = TypeCode::kText, .encoding = SqlEncoding::kAscii}; >>
    | PK_NTEXT << $type = {.type = TypeCode::kText, .encoding = SqlEncoding::kUtf16}; >>
    )
    { PK_O_PAR bytes:PK_NUM_INT << $type.max_size = ScaledNumber($bytes); >> PK_C_PAR }
    { characterSet > [$type.encoding] }
  ;

characterType > [RvSQLTypeDesc type]
  : << $type = {.type = TypeCode::kChar, .encoding = SqlEncoding::kAscii}; >>
    PK_CHARACTER { PK_VARYING << $type.type = TypeCode::kString; >> }
  | ( PK_CHAR | PK_NCHAR << $type.encoding = SqlEncoding::kUtf16; >> )
    { size > [$type.max_size] << if ($type.max_size > 1) $type.type = TypeCode::kString; >> }
  | nationalString > [$type]
  ;

nationalString > [RvSQLTypeDesc type]
  : PK_NVARCHAR << $type = {.type = TypeCode::kString, .encoding = SqlEncoding::kUtf16}; >>
    { size > [$type.max_size] }
  ;

size > [int32_t value = 0]
  : PK_O_PAR number:PK_NUM_INT << $value = Number($number); >> PK_C_PAR
  ;

characterSet > [SqlEncoding encoding = SqlEncoding::kUtf8]
  : PK_CHARACTER PK_SET ( PK_UTF8 | PK_UTF16 << $encoding = SqlEncoding::kUtf16; >> )
  ;

listType > [RvSQLTypeDesc type]
  : PK_LIST PK_O_PAR
    ( commonType > [$type]
    | PK_DOUBLE << $type.type = TypeCode::kDouble; >>
    | ( PK_CHARACTER PK_VARYING << $type.type = TypeCode::kString; >> | nationalString > [$type] )
      { characterSet > [$type.encoding] }
    )
    << $type.type = RvSQLListOf($type.type); >>
    { PK_COMMA elements:PK_NUM_INT << $type.max_elements = Number($elements); >> }
    PK_C_PAR
  ;

// The commas may be left out.
tableType > [RvSQLTypeDesc type]
  : << const Nesting nesting(*this); >>
    PK_TABLE PK_O_PAR << $type.type = TypeCode::kTable; >>
    ( tableColumn[$type] { PK_COMMA } )+
    PK_C_PAR
  ;

tableColumn[RvSQLTypeDesc& table]
  : << RvSQLTypeDesc type; >>
    name:PK_NAME
    ( dataType > [type] | qualifiedName > [type.class_name] << type.type = TypeCode::kOid; >> )
    << Do(RvSQLAddColumnDescription, table, Text($name), type); >>
  ;

}
