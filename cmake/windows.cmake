# Windows build (mingw-w64): the two GUI programs, statically linked so that
# they import only DLLs that ship with Windows.
enable_language(RC)

add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601)
set(MV_WIN_LINK -municode -mwindows -static -static-libgcc -static-libstdc++
                -Wl,--no-insert-timestamp -Wl,--build-id=none)
if(CMAKE_BUILD_TYPE STREQUAL "MinSizeRel" OR CMAKE_BUILD_TYPE STREQUAL "Release")
  # Stripped, and without the functions and data that nothing calls.
  add_compile_options(-ffunction-sections -fdata-sections)
  list(APPEND MV_WIN_LINK -s -Wl,--gc-sections)
endif()
if(CMAKE_BUILD_TYPE STREQUAL "MinSizeRel")
  # The shipped i686 programs: whole-program optimisation drops what only
  # unused virtual members reach. GNU ld keeps every function that has unwind
  # data, so only code that may throw gets it. One partition: GCC 12 fails
  # internally when it partitions these programs.
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  add_compile_options(-fno-asynchronous-unwind-tables)
  add_link_options(-flto-partition=one)
endif()
# Each program's own replacement of the C++ runtime's terminate handler, and
# the loading of DLLs from System32 only.
set(MV_PROGRAM_RUNTIME_SOURCES ${CMAKE_SOURCE_DIR}/os/win32/entry/QuietTerminate.cpp
                               ${CMAKE_SOURCE_DIR}/os/win32/entry/SystemDlls.cpp)
# No absolute build paths in the programs: two builds of a commit are identical.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)

mv_sources(MV_WIN32_LAYER_SOURCES ui/win32 os/win32 net/win32)
mv_sources(MV_INSTALLER_WIN32_SOURCES installer/win32)
mv_sources(MV_AUTORUN_WIN32_SOURCES autorun/win32)

# WINHTTP, WINTRUST and CRYPT32 are no known DLLs: the two programs (target
# property MV_DELAY_LOAD) delay-load WINHTTP, WINTRUST and CREDUI and look CRYPT32's one
# function up, all from System32 only (os/win32/entry/SystemDlls.cpp,
# os/win32/SystemLibrary.cpp); the test tools import them as usual.
string(REGEX REPLACE "g\\+\\+(-posix)?$" "" MV_TOOL_PREFIX "${CMAKE_CXX_COMPILER}")
find_program(MV_DLLTOOL ${MV_TOOL_PREFIX}dlltool REQUIRED)
find_program(MV_NM ${MV_TOOL_PREFIX}nm REQUIRED)
set(MV_KILL_AT OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(MV_KILL_AT ON)
endif()
set(MV_NOT_KNOWN_DLLS winhttp wintrust credui)
set(MV_DELAY_LIBS)
foreach(dll IN LISTS MV_NOT_KNOWN_DLLS)
  find_library(MV_IMPORT_LIB_${dll} ${dll} REQUIRED)
  set(out ${CMAKE_BINARY_DIR}/delayed/lib${dll}_delayed.a)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/delayed
    COMMAND ${CMAKE_COMMAND} -DNM=${MV_NM} -DDLLTOOL=${MV_DLLTOOL}
            -DIMPORT_LIB=${MV_IMPORT_LIB_${dll}} -DDLL=${dll}.dll -DOUT=${out}
            -DKILL_AT=${MV_KILL_AT} -P ${CMAKE_SOURCE_DIR}/cmake/delay_lib.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/delay_lib.cmake ${MV_IMPORT_LIB_${dll}}
    VERBATIM)
  list(APPEND MV_DELAY_LIBS ${out})
endforeach()
add_custom_target(mv_delay_libs DEPENDS ${MV_DELAY_LIBS})
set(MV_DELAY_LOAD $<BOOL:$<TARGET_PROPERTY:MV_DELAY_LOAD>>)

add_library(mv_layers STATIC ${MV_PORTABLE_SOURCES} ${MV_WIN32_LAYER_SOURCES})
target_include_directories(mv_layers PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mv_layers PUBLIC comctl32 ole32 shell32 uuid
                      "$<${MV_DELAY_LOAD}:${MV_DELAY_LIBS}>"
                      "$<$<NOT:${MV_DELAY_LOAD}>:${MV_NOT_KNOWN_DLLS};crypt32>")

# The installer's decisions, also linked by the Wine test tools.
add_library(mv_installer_core STATIC ${MV_INSTALLER_SOURCES})
target_compile_definitions(mv_installer_core PUBLIC ${MV_SETTING_DEFINITIONS})
target_link_libraries(mv_installer_core PUBLIC mv_layers)

# The .def exports the wizard window's global as _InstallerForm.
add_executable(MoriVaneInstaller WIN32 ${MV_INSTALLER_WIN32_SOURCES} ${MV_PROGRAM_RUNTIME_SOURCES}
                                       installer/win32/MoriVaneInstaller.rc)
target_link_libraries(MoriVaneInstaller PRIVATE mv_installer_core)
set_target_properties(MoriVaneInstaller PROPERTIES MV_DELAY_LOAD ON)
add_dependencies(MoriVaneInstaller mv_delay_libs)
target_link_options(MoriVaneInstaller PRIVATE ${MV_WIN_LINK}
                    ${CMAKE_SOURCE_DIR}/installer/win32/MoriVaneInstaller.def)
set_property(TARGET MoriVaneInstaller APPEND PROPERTY LINK_DEPENDS
             ${CMAKE_SOURCE_DIR}/installer/win32/MoriVaneInstaller.def)
set_property(SOURCE installer/win32/MoriVaneInstaller.rc APPEND PROPERTY OBJECT_DEPENDS
             ${CMAKE_SOURCE_DIR}/installer/win32/MoriVane.ico
             ${CMAKE_SOURCE_DIR}/installer/win32/MoriVaneInstaller.manifest)

# The .def exports the launcher window's global as _AutoRunForm.
add_executable(MoriVaneAutoRun WIN32 ${MV_AUTORUN_SOURCES} ${MV_AUTORUN_WIN32_SOURCES}
                                     ${MV_PROGRAM_RUNTIME_SOURCES} autorun/win32/MoriVaneAutoRun.rc)
target_link_libraries(MoriVaneAutoRun PRIVATE mv_layers)
set_target_properties(MoriVaneAutoRun PROPERTIES MV_DELAY_LOAD ON)
add_dependencies(MoriVaneAutoRun mv_delay_libs)
target_link_options(MoriVaneAutoRun PRIVATE ${MV_WIN_LINK}
                    ${CMAKE_SOURCE_DIR}/autorun/win32/MoriVaneAutoRun.def)
set_property(TARGET MoriVaneAutoRun APPEND PROPERTY LINK_DEPENDS
             ${CMAKE_SOURCE_DIR}/autorun/win32/MoriVaneAutoRun.def)
set_property(SOURCE autorun/win32/MoriVaneAutoRun.rc APPEND PROPERTY OBJECT_DEPENDS
             ${CMAKE_SOURCE_DIR}/installer/win32/MoriVane.ico
             ${CMAKE_SOURCE_DIR}/autorun/win32/MoriVaneAutoRun.manifest)

# Programs of the Wine tests (UI driver, stand-ins); never shipped.
option(MV_TEST_TOOLS "Build the Wine tests' helper programs" ON)
if(MV_TEST_TOOLS AND EXISTS ${CMAKE_SOURCE_DIR}/tests/e2e/tools/CMakeLists.txt)
  add_subdirectory(tests/e2e/tools)
endif()
