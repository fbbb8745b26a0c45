# rv_status_header(<table> <facility> <prefix> <template> <output>)
#
# Makes the public header of a facility's statuses from its table: one #define <prefix><NAME> a row,
# put in the template where it says @STATUSES@.
function(rv_status_header table facility prefix template output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(READ ${table} rows)
  string(REGEX MATCHALL "RV_STATUS\\([0-9]+, [A-Z], [A-Z0-9_]+" rows "${rows}")
  set(severities W S E I F)
  set(STATUSES "")
  foreach(row IN LISTS rows)
    string(REGEX MATCH "([0-9]+), ([A-Z]), ([A-Z0-9_]+)" row "${row}")
    list(FIND severities ${CMAKE_MATCH_2} severity)
    math(EXPR code "(${facility} << 16) | 0x8000 | (${CMAKE_MATCH_1} << 3) | ${severity}"
         OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND STATUSES "#define ${prefix}${CMAKE_MATCH_3} ${code}u\n")
  endforeach()
  configure_file(${template} ${output} @ONLY)
endfunction()
