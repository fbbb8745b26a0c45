# cmake -DANTLR=... -DDLG=... -DLEXER=<class> -DTOKENS=<header> -DOUT=<dir> -DGRAMMARS=<a.g,b.g> -P

function(refuse reason)
  # What has been written must not pass for up to date.
  file(REMOVE ${OUT}/${TOKENS})
  message(FATAL_ERROR "Error in the grammar:\n${reason}")
endfunction()

# Both tools exit with 0 after an ambiguity or an undefined rule, so anything that they print beyond
# their banner is an error.
function(run_quietly)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  string(REGEX REPLACE "^[^\n]*Version 1\\.33[^\n]*\n" "" said "${said}")
  if(NOT status EQUAL 0 OR NOT said STREQUAL "")
    refuse("${said}")
  endif()
endfunction()

# A misspelt token is silently taken for a new one.
function(check_every_token_has_a_pattern)
  file(READ ${OUT}/parser.dlg patterns)
  file(STRINGS ${OUT}/${TOKENS} definitions REGEX "^\t[A-Za-z0-9_]+=[0-9]+,$")
  list(FILTER definitions EXCLUDE REGEX "DLGminToken")
  foreach(definition IN LISTS definitions)
    string(REGEX MATCH "[A-Za-z0-9_]+" token "${definition}")
    string(FIND "${patterns}" "return ${token};" found)
    if(found EQUAL -1)
      refuse("the token ${token} has no pattern")
    endif()
  endforeach()
endfunction()

string(REPLACE "," ";" grammars ${GRAMMARS})
run_quietly(${ANTLR} -CC -k 1 -gl -nopurify -ft ${TOKENS} -o ${OUT} ${grammars})
check_every_token_has_a_pattern()
run_quietly(${DLG} -CC -C2 -cl ${LEXER} -o ${OUT} ${OUT}/parser.dlg)
