// The ODL schema loader: writes a parsed ODL model into the database named by the session, in one
// transaction, creating what is missing, updating what differs and removing what the text no
// longer says.
//
// Classes and namespaces are never deleted by a load, only unlinked; a change that the client
// refuses (a type change on a class with instances, say) fails the whole load and nothing is
// committed.

#pragma once

namespace rv {

class OdlParseContext;

// 1 when the schema was loaded and committed; 0 with the failure logged and the transaction
// undone.
int odl_load_schema(OdlParseContext& context);

}  // namespace rv
