// The synopses and help screens of rv_xml and rv_xsr, as the programs print them.

#pragma once

#include <string_view>

namespace rv::xml_tool_texts {

// The global options, the same in both programs.
#define RV_XML_TOOLS_GLOBAL_OPTIONS                                                          \
  "  -d, --database [<user>:]<dbname>[@<host>[:<port>]]\n"                                   \
  "        the database (an IPv6 host: <host>[/<port>], or the address in brackets).\n"      \
  "  -p, --passwd\n"                                                                         \
  "        the current system user must be known to the database; a password is asked.\n"    \
  "        Without -p a user given with -d is used and a password is asked; with neither,\n" \
  "        the current system user is assumed and no password is needed.\n"                  \
  "  -v, --verbose [<n>]\n"                                                                  \
  "        more output; repeated options add up.\n"                                          \
  "  -h, --help\n"                                                                           \
  "        this text.\n"                                                                     \
  "\n"

inline constexpr std::string_view kImportSynopsis =
    "[OPTIONS] import {-f <xmlfile> | -i} [-n <nsname>] [-d <nsname>] [-p <n>] [-x <n>] [-u] "
    "[-c <n> | -o] [-h]";
inline constexpr std::string_view kExportSynopsis =
    "[OPTIONS] export {-f <xmlfile> [-s <size>[M|G]] | -o} [-e] [-k] [-p <n> | -t <n>] [-l <n>] "
    "[-x <n>] [-n <nsname>] [-d|-m] {-a | -q <stmt> | -i <oid>} [-h]";
inline constexpr std::string_view kParseSynopsis = "parse {-f <xml_file> | -i} [-x <n>] [-t] [-h]";
inline constexpr std::string_view kDtdSynopsis = "dtd -f <xml_file> [-h]";

inline constexpr std::string_view kPublishSynopsis =
    "[OPTIONS] publish -f <xmlfile> [-s <size>[M|G]] [-p <n>] [-l <n>] [-x <n>] [-n <nsname>] "
    "[-d|-m] -a|-i [-h]";
inline constexpr std::string_view kXsrGlobalHelp = RV_XML_TOOLS_GLOBAL_OPTIONS
    "  Possible commands: (use 'rv_xsr <command> -h' for additional command options)\n"
    "    publish            Generate a XML-based Snapshot Replication document from\n"
    "                       the database\n"
    "    subscribe          Load a XML-based Snapshot Replication document into the\n"
    "                       database\n"
    "    describe           Provide information about the publisher or subscriber\n"
    "                       database as well as about the XML-based Snapshot\n"
    "                       Replication document\n"
    "    unpublish          Remove the publisher settings from the database\n"
    "    unsubscribe        Remove the subscriber settings from the database\n";
inline constexpr std::string_view kPublishHelp =
    "  -f, --file <xmlfile>   the snapshot document; its segments are "
    "<xmlfile>_xsr_do<docid>.xml,\n"
    "                         <xmlfile>_xds_ia<docid>.xml, <xmlfile>_xsr_ir<docid>.xml,\n"
    "                         <xmlfile>_xds_ua<docid>.xml and <xmlfile>_xsr_ur<docid>.xml\n"
    "  -s, --size <size>      the largest segment, in M or G (the default), at least 64M\n"
    "  -p, --parallel <n>     extract with n tasks\n"
    "  -l, --split <n>        split a class of at least n objects between tasks (at least 100)\n"
    "  -x, --prefetch <n>     objects fetched per server call, 1 to 128; the default is 128\n"
    "  -n, --ns <nsname>      publish only this namespace\n"
    "  -d, --iobuffer         buffered direct file output\n"
    "  -m, --iostream         stream output\n"
    "  -a, --full             Publish the entire database.\n"
    "  -i, --increment        Publish what changed since the last publication.\n"
    "  -h, --help             this text\n";

inline constexpr std::string_view kSubscribeSynopsis =
    "[OPTIONS] subscribe -f <xmlfile> [-n <nsname>] [-p <n>] [-x <n>] [-h]";
inline constexpr std::string_view kSubscribeHelp =
    "  -f, --file <xmlfile>   the snapshot document; its segments lie in its directory\n"
    "  -n, --ns <nsname>      import into this namespace; without it each object is\n"
    "                         imported into the namespace of its class\n"
    "  -p, --parallel <n>     import with n tasks\n"
    "  -x, --parse <n>        objects parsed per batch, 1 to 2048; the default is 256 (1024 in\n"
    "                         parallel mode)\n"
    "  -h, --help             this text\n";
inline constexpr std::string_view kDescribeSynopsis =
    "[OPTIONS] describe [-a|-p|-s] [-f <xml_file>] [-h]";
inline constexpr std::string_view kDescribeHelp =
    "  -a, --all              describe the publisher and the subscriber settings\n"
    "  -p, --publisher        list the snapshot versions of the database\n"
    "  -s, --subscriber       list the snapshots that the database has applied\n"
    "  -f, --file <xml_file>  describe a snapshot document; needs no database\n"
    "  -h, --help             this text\n";
inline constexpr std::string_view kUnpublishSynopsis = "[OPTIONS] unpublish -a | -n <nsname> [-h]";
inline constexpr std::string_view kUnpublishHelp =
    "  -a, --all              remove every snapshot version\n"
    "  -n, --ns <nsname>      remove the snapshot versions of a namespace\n"
    "  -h, --help             this text\n";
inline constexpr std::string_view kUnsubscribeSynopsis =
    "[OPTIONS] unsubscribe -a | -n <nsname> [-h]";
inline constexpr std::string_view kUnsubscribeHelp =
    "  -a, --all              remove the settings of every subscription\n"
    "  -n, --ns <nsname>      remove the settings of the subscriptions into a namespace\n"
    "  -h, --help             this text\n";

inline constexpr std::string_view kGlobalHelp = RV_XML_TOOLS_GLOBAL_OPTIONS
    "  Possible commands: (use 'rv_xml <command> -h' for additional command options)\n"
    "    import    load an XML data document into the database\n"
    "    export    write objects of the database as an XML data document\n"
    "    parse     check an XML data document without a database\n";

inline constexpr std::string_view kImportHelp =
    "  -f, --file <xmlfile>   the document to read\n"
    "  -i, --in               read the document from the standard input\n"
    "  -n, --fn <nsname>      the namespace the document's objects come from\n"
    "  -d, --dn <nsname>      the namespace to import into\n"
    "  -p, --parallel <n>     import a parallel document with n tasks\n"
    "  -x, --parse <n>        objects parsed per batch, 1 to 2048; the default is 256 (1024 in\n"
    "                         parallel mode)\n"
    "  -u, --update           update existing objects of classes with a RvPrimaryKey attribute\n"
    "  -c, --commit <n>       commit once n objects are counted, each new one twice (about\n"
    "                         every n/2 new objects); the default is 20480\n"
    "  -o, --onecommit        import in one transaction\n"
    "  -b, --buffer <KB>      the connection buffer: 64, 128, 256 or 512. The default value is "
    "128 Kbytes.\n"
    "  -h, --help             this text\n";

inline constexpr std::string_view kExportHelp =
    "  -f, --file <xmlfile>   the document to write\n"
    "  -s, --size <size>      the largest document, in M or G (the default), at least 64M\n"
    "  -o, --out              write the document to the standard output\n"
    "  -e, --emedia [<n>]     write media inside the document, those up to n bytes with n\n"
    "  -k, --pkoid            write the object id in every object's tag\n"
    "  -p, --parallel <n>     export with n tasks in the format for parallel import\n"
    "  -t, --task <n>         export with n tasks\n"
    "  -l, --split <n>        split a class of at least n objects between tasks (at least 100)\n"
    "  -x, --prefetch <n>     objects fetched per server call, 1 to 128; the default is 128\n"
    "  -n, --ns <nsname>      the namespace to export\n"
    "  -d, --iobuffer         buffered direct file output\n"
    "  -m, --iostream         stream output\n"
    "  -a, --full             export the whole database; always with object ids in the tags\n"
    "  -q, --sql <stmt>       export the objects that a SELECT statement chooses\n"
    "  -i, --oid <oid>        export this object (repeatable)\n"
    "  -b, --buffer <KB>      the connection buffer: 64, 128, 256 or 512. The default value is "
    "128 Kbytes.\n"
    "  -z, --force <flags>    Flag 1: Do not create temporary version name for parallel mode "
    "(unsafe).\n"
    "                         Flag 2: Ignore errors and discard invalid objects (unsafe).\n"
    "  -h, --help             this text\n";

inline constexpr std::string_view kParseHelp =
    "  -f, --file <xml_file>  the document to check\n"
    "  -i, --in               read the document from the standard input\n"
    "  -x, --parse <n>        objects parsed per batch, 1 to 2048; the default is 256\n"
    "  -t, --info             a progress line after every batch\n"
    "  -h, --help             this text\n";

inline constexpr std::string_view kDtdHelp =
    "  -f, --file <xml_file>  the DTD file\n"
    "  -h, --help             this text\n";

}  // namespace rv::xml_tool_texts
