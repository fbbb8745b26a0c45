/*
 * Hands the process's arguments and exit status to rv::Xsr_Main unchanged.
 */
#include "xml/tools/xml_tool.h"

int main(int argc, char** argv) { return rv::Xsr_Main(argc, argv); }
