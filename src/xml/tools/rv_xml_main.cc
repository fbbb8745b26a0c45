/*
 * Hands the process's arguments and exit status to rv::XmlTool_Main unchanged.
 */
#include "xml/tools/xml_tool.h"

int main(int argc, char** argv) { return rv::XmlTool_Main(argc, argv); }
