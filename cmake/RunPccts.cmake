# cmake -DANTLR=... -DDLG=... -DLEXER=<class> -DTOKENS=<header> -DOUT=<dir> -DGRAMMARS=<a.g,b.g> -P
#
# Both tools exit with 0 after an ambiguity or an undefined rule, so here anything that they print
# beyond their banner is an error.

function(run_quietly)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  string(REGEX REPLACE "^[^\n]*Version 1\\.33[^\n]*\n" "" said "${said}")
  if(NOT status EQUAL 0 OR NOT said STREQUAL "")
    # What they wrote must not pass for up to date.
    file(REMOVE ${OUT}/${TOKENS})
    message(FATAL_ERROR "${ARGV0} found an error in the grammar:\n${said}")
  endif()
endfunction()

string(REPLACE "," ";" grammars ${GRAMMARS})
run_quietly(${ANTLR} -CC -k 1 -gl -nopurify -ft ${TOKENS} -o ${OUT} ${grammars})
run_quietly(${DLG} -CC -C2 -cl ${LEXER} -o ${OUT} ${OUT}/parser.dlg)
