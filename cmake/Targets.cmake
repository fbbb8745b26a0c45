# One folder is one target. Below a folder, `*_test.cc` files make its test program, `*_main.cc`
# files are the entry points of programs, and every other `*.cc` file belongs to its library. A
# sub-folder with a CMakeLists.txt of its own is another target.

function(rv_glob result pattern)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  file(GLOB_RECURSE own_targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(target_file IN LISTS own_targets)
    get_filename_component(directory ${target_file} DIRECTORY)
    list(FILTER files EXCLUDE REGEX "^${directory}/")
  endforeach()
  set(${result} ${files} PARENT_SCOPE)
endfunction()

# rv_library(<name> [LINKS <target>...] [TEST_LINKS <target>...] [TEST_RUNS <program>...])
#
# The static library of the current folder and, when the folder has tests, <name>_test.
function(rv_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINKS;TEST_LINKS;TEST_RUNS")
  rv_glob(sources *.cc)
  list(FILTER sources EXCLUDE REGEX "_(test|main)\\.cc$")
  rv_glob(headers *.h)
  add_library(${name} STATIC ${sources} ${headers})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
                                            $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  target_link_libraries(${name} PUBLIC ${arg_LINKS})
  rv_tests(${name}_test LINKS ${name} ${arg_TEST_LINKS} RUNS ${arg_TEST_RUNS})
endfunction()

# All that a user runs, without the tests.
add_custom_target(programs)

# rv_program(<name> <source> LINKS <target>...)
#
# A program of the installation.
function(rv_program name source)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LINKS")
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${arg_LINKS})
  add_dependencies(programs ${name})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# rv_exports(<shared library> SYMBOLS <C name pattern>... [CPP <C++ name>...])
#
# Lets the library export only the C names that match SYMBOLS and the C++ functions, objects and
# type records of each name of CPP: a namespace such as rv (which the other libraries and the
# programs of the installation call) or the prefix of class names ending in '*', such as RvXML*.
# Everything else that its archives hold, template instances and the code of the libraries it is
# built from, stays inside it. The C++ names are matched in their mangled form, which every linker
# reads alike.
function(rv_exports target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SYMBOLS;CPP")
  set(patterns ${arg_SYMBOLS})
  foreach(name IN LISTS arg_CPP)
    if(name MATCHES "^(.*)\\*$")
      set(encoded "[1-9]${CMAKE_MATCH_1}*" "[1-9][0-9]${CMAKE_MATCH_1}*")
    else()
      string(LENGTH "${name}" length)
      set(encoded "${length}${name}*")
    endif()
    foreach(form IN LISTS encoded)
      # Members and nested names, type records, vtables, guard and static local variables.
      foreach(prefix _ZN _ZNK _ZTIN _ZTSN _ZTVN _ZTTN _ZGVN _ZGVZN _ZZN _ZZNK _ZTI _ZTS _ZTV _ZTT)
        list(APPEND patterns "${prefix}${form}")
      endforeach()
    endforeach()
  endforeach()
  list(JOIN patterns ";\n    " names)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(CONFIGURE OUTPUT ${script} CONTENT
       "RAVONEL_${PROJECT_VERSION_MAJOR} {\n  global:\n    ${names};\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE LINKER:--version-script=${script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# rv_tests(<name> LINKS <target>... [RUNS <program>...] [ENVIRONMENT <var>=<value>...])
#
# One program from the tests below the current folder. RUNS names the programs that they start;
# ENVIRONMENT is set for each of its tests.
function(rv_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINKS;RUNS;ENVIRONMENT")
  rv_glob(sources *_test.cc)
  if(NOT BUILD_TESTING OR NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/test)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${arg_LINKS} GTest::gmock GTest::gtest_main)
  if(NOT RAVONEL_SANITIZE)
    # Test bodies are slow to optimise and gain nothing from it.
    target_compile_options(${name} PRIVATE -O0)
  endif()
  if(arg_RUNS)
    add_dependencies(${name} ${arg_RUNS})
  endif()
  set(properties TIMEOUT 600)
  if(arg_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ${properties})
endfunction()

# rv_sanitizer_preload(<variable>)
#
# Sets <variable> to the ':'-separated sanitizer runtimes of this build, empty when it has none: a
# program that is not built here, such as the Java virtual machine, must load them first to host a
# sanitized library of ours.
function(rv_sanitizer_preload variable)
  set(preload "")
  foreach(sanitizer address undefined)
    if(RAVONEL_SANITIZE MATCHES ${sanitizer})
      string(REPLACE address asan runtime ${sanitizer})
      string(REPLACE undefined ubsan runtime ${runtime})
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${runtime}.so
                      OUTPUT_VARIABLE library OUTPUT_STRIP_TRAILING_WHITESPACE)
      list(APPEND preload ${library})
    endif()
  endforeach()
  list(JOIN preload ":" preload)
  set(${variable} "${preload}" PARENT_SCOPE)
endfunction()

# rv_test_preload(<test> <library> <definition> <source>...)
#
# Builds <library>, a module that <test> loads with LD_PRELOAD into the programs it runs, and gives
# the test its path, after this build's sanitizer runtimes, as the macro <definition>.
function(rv_test_preload test library definition)
  add_library(${library} MODULE ${ARGN})
  target_include_directories(${library} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${library} PRIVATE ${CMAKE_DL_LIBS})
  if(TARGET ${test})
    add_dependencies(${test} ${library})
    rv_sanitizer_preload(preload)
    set(path $<TARGET_FILE:${library}>)
    if(preload)
      set(path "${preload}:${path}")
    endif()
    target_compile_definitions(${test} PRIVATE ${definition}="${path}")
  endif()
endfunction()
