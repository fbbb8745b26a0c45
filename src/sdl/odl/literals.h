// The literal converters: they turn the texts of a literal that the parser has left on the
// token-text stack into an OdlLiteralValue and store it on the current element.
//
// Stack protocol: the property name, a marker, then the literal's texts (none for some forms).

#pragma once

namespace rv {

class OdlParseContext;

// Runs the converter of the context's literal kind and shape. A text that does not convert is
// logged as an error and nothing is stored.
void OdlConvertLiteral(OdlParseContext& context);

}  // namespace rv
