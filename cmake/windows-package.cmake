# The folder that runs on Windows (scripts/windows zips it): the client, the Qt
# and MinGW runtime DLLs it loads, Qt's Windows platform and style plugins, the
# Firebird client and SQLite with their licences, the sample mask, example
# settings and a short note on the Firebird client.
# Only the client goes in; the simulator and the tests do not.
set(win ${CMAKE_SOURCE_DIR}/packaging/windows)
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
  get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(qt_bin ${qt_core_dll} DIRECTORY)
get_filename_component(qt_prefix ${qt_bin} DIRECTORY)
# The compiler's own DLLs (libstdc++, libgcc) and the thread library's.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE stdcxx_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE pthread_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(gcc_bin ${stdcxx_dll} DIRECTORY)
get_filename_component(pthread_bin ${pthread_dll} DIRECTORY)
file(REAL_PATH ${pthread_bin} pthread_bin)

install(TARGETS rozuzerodavazavo RUNTIME_DEPENDENCY_SET roz_runtime RUNTIME DESTINATION . COMPONENT client)
# Qt's DLLs of the modules the client links, from the cross build's own targets
# (the import tables name them in lower case, which a Linux file system does not
# find), and its Windows platform and style plugins.
foreach(module Core Gui Widgets Network)
  install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION . COMPONENT client)
endforeach()
install(FILES ${qt_prefix}/plugins/platforms/qwindows.dll DESTINATION platforms COMPONENT client)
install(FILES ${qt_prefix}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles COMPONENT client)
# The compiler's and the thread library's DLLs, as the import tables name them,
# followed through each DLL. Everything else they import is the system's own.
install(RUNTIME_DEPENDENCY_SET roz_runtime DESTINATION . COMPONENT client
  PRE_INCLUDE_REGEXES "^libgcc_s_seh-1\\.dll$" "^libstdc\\+\\+-6\\.dll$" "^libwinpthread-1\\.dll$"
  PRE_EXCLUDE_REGEXES ".*"
  DIRECTORIES ${gcc_bin} ${pthread_bin})
install(FILES ${CMAKE_SOURCE_DIR}/data/maske.txt ${win}/patienten.ini ${win}/LIESMICH.txt
        DESTINATION . COMPONENT client)
# The reference of the markup and the settings, as text beside the sample mask.
install(FILES ${CMAKE_SOURCE_DIR}/docs/mask-reference.md DESTINATION . RENAME Maskenreferenz.txt COMPONENT client)
# The Firebird client library (scripts/windows-fbclient builds it from Firebird's
# source) beside the client, where it is looked for first, with its licences.
set(ROZ_FBCLIENT_DIR "" CACHE PATH "Folder with the Windows fbclient.dll and its licence texts")
if(ROZ_FBCLIENT_DIR)
  if(NOT EXISTS ${ROZ_FBCLIENT_DIR}/fbclient.dll)
    message(FATAL_ERROR "no fbclient.dll in ${ROZ_FBCLIENT_DIR} (scripts/windows-fbclient)")
  endif()
  if(NOT EXISTS ${ROZ_FBCLIENT_DIR}/firebird.msg)
    message(FATAL_ERROR "no firebird.msg in ${ROZ_FBCLIENT_DIR} (scripts/windows-fbclient)")
  endif()
  # The library formats its messages from firebird.msg beside it.
  install(FILES ${ROZ_FBCLIENT_DIR}/fbclient.dll ${ROZ_FBCLIENT_DIR}/firebird.msg DESTINATION . COMPONENT client)
  install(FILES ${ROZ_FBCLIENT_DIR}/IDPLicense.txt ${ROZ_FBCLIENT_DIR}/IPLicense.txt
                ${ROZ_FBCLIENT_DIR}/libtommath-LICENSE.txt
          DESTINATION Lizenzen/fbclient COMPONENT client)
endif()
# SQLite (scripts/windows-sqlite builds it from Debian's sqlite3 source; the
# imported target of cmake/windows-sqlite.cmake) beside the client, where Windows
# looks for a DLL first, with Debian's copyright file as its notice.
install(FILES $<TARGET_FILE:SQLite::SQLite3> DESTINATION . COMPONENT client)
install(FILES ${ROZ_SQLITE_DIR}/copyright.txt DESTINATION Lizenzen/sqlite COMPONENT client)
# Liberation Sans stands in where the system has no MS Sans Serif (ui::useClassicFont
# looks in the program's fonts folder): the free font the Linux build uses, from
# Debian's fonts-liberation2, with its licence. The build tree gets the same folder
# beside the client and the tests, which run under Wine and Qt's offscreen platform.
set(liberation_dir /usr/share/fonts/truetype/liberation2)
file(GLOB liberation_sans ${liberation_dir}/LiberationSans-*.ttf)
if(NOT liberation_sans)
  message(FATAL_ERROR "no Liberation Sans in ${liberation_dir} (scripts/install-deps: fonts-liberation2)")
endif()
install(FILES ${liberation_sans} DESTINATION fonts COMPONENT client)
install(FILES /usr/share/doc/fonts-liberation2/copyright DESTINATION Lizenzen/fonts-liberation
        RENAME copyright.txt COMPONENT client)
foreach(dir ${CMAKE_BINARY_DIR}/src/app ${CMAKE_BINARY_DIR}/tests)
  file(COPY ${liberation_sans} DESTINATION ${dir}/fonts)
endforeach()
