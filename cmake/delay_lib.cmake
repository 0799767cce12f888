# Makes a delay-load import library of one system DLL from the toolchain's
# import library: every function it imports, loaded on first use.
#   cmake -DNM=.. -DDLLTOOL=.. -DIMPORT_LIB=libx.a -DDLL=x.dll -DOUT=libx_delayed.a
#         [-DKILL_AT=ON] -P delay_lib.cmake
execute_process(COMMAND ${NM} --defined-only ${IMPORT_LIB} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${IMPORT_LIB}")
endif()
# The import slots: "__imp_Name" (x86_64), "__imp__Name@n" (i686).
string(REGEX MATCHALL " I __imp_[^\r\n]+" slots "${symbols}")
set(def "LIBRARY ${DLL}\nEXPORTS\n")
foreach(slot IN LISTS slots)
  string(REGEX REPLACE "^ I __imp_" "" name "${slot}")
  if(KILL_AT)
    string(REGEX REPLACE "^_" "" name "${name}")
  endif()
  string(APPEND def "  ${name}\n")
endforeach()
list(LENGTH slots count)
if(count EQUAL 0)
  message(FATAL_ERROR "no imports found in ${IMPORT_LIB}")
endif()
file(WRITE ${OUT}.def "${def}")
set(options)
if(KILL_AT)
  # The decorated names link; the DLL exports them undecorated.
  set(options --kill-at)
endif()
execute_process(COMMAND ${DLLTOOL} ${options} --input-def ${OUT}.def --dllname ${DLL}
                        --output-delaylib ${OUT}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} failed for ${DLL}")
endif()
