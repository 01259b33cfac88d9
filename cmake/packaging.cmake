# Installing the client the way Debian desktops expect, and the DEB package
# (scripts/package). Only the client goes in; the simulator and the test tools do not.
include(GNUInstallDirs)
set(pkg ${CMAKE_SOURCE_DIR}/packaging)
set(appid de.rozuzerodavazavo.Client)
set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/rozuzerodavazavo)

install(TARGETS rozuzerodavazavo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
install(FILES ${pkg}/${appid}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT client)
install(FILES ${pkg}/${appid}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT client)
install(FILES ${pkg}/${appid}.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps COMPONENT client)
# The administrator's mask: a conffile, so dpkg keeps local edits on upgrade.
install(FILES ${CMAKE_SOURCE_DIR}/data/maske.txt DESTINATION /etc/xdg/rozuzerodavazavo COMPONENT client)
install(FILES ${pkg}/patienten.ini DESTINATION ${docdir}/examples COMPONENT client)
install(FILES ${pkg}/copyright DESTINATION ${docdir} COMPONENT client)

# Generated: the icon in the usual sizes, the compressed changelog and manual page.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)
set(gen ${CMAKE_BINARY_DIR}/packaging)
set(generated)
foreach(size 16 24 32 48 64 128 256)
  set(png ${gen}/icons/${size}x${size}/${appid}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} ${pkg}/${appid}.svg -o ${png}
    DEPENDS ${pkg}/${appid}.svg)
  list(APPEND generated ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps COMPONENT client)
endforeach()
add_custom_command(OUTPUT ${gen}/changelog.gz
  COMMAND ${GZIP} -9n -c ${pkg}/changelog > ${gen}/changelog.gz
  DEPENDS ${pkg}/changelog)
add_custom_command(OUTPUT ${gen}/rozuzerodavazavo.1.gz
  COMMAND ${GZIP} -9n -c ${pkg}/rozuzerodavazavo.1 > ${gen}/rozuzerodavazavo.1.gz
  DEPENDS ${pkg}/rozuzerodavazavo.1)
# maske.txt(5), written by tools/maskref from the client's tables.
add_custom_command(OUTPUT ${gen}/maske.txt.5.gz
  COMMAND ${GZIP} -9n -c ${ROZ_REFERENCE_DIR}/maske.txt.5 > ${gen}/maske.txt.5.gz
  DEPENDS ${ROZ_REFERENCE_DIR}/maske.txt.5 mask_reference)
list(APPEND generated ${gen}/changelog.gz ${gen}/rozuzerodavazavo.1.gz ${gen}/maske.txt.5.gz)
add_custom_target(package_files ALL DEPENDS ${generated})
install(FILES ${gen}/changelog.gz DESTINATION ${docdir} COMPONENT client)
install(FILES ${gen}/rozuzerodavazavo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT client)
install(FILES ${gen}/maske.txt.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5 COMPONENT client)
install(FILES ${CMAKE_SOURCE_DIR}/docs/mask-reference.md DESTINATION ${docdir} COMPONENT client)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rozuzerodavazavo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Rozuzerodavazavo-Team <team@rozuzerodavazavo.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL client)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://rozuzerodavazavo.example.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Firebird client is loaded at run time, so no tool finds it among the links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfbclient2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird3.0-server-core")
# An administrator reads the station's journal with it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sqlite3")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "enter patients into a QAV deployment
Rozuzerodavazavo is the workstation at which emergency-service staff enter
patient records into a deployment that a central QAV server manages. It builds
its data-entry form from a mask description, lists the open deployments and
stores each patient in a Firebird database. Typed values survive a crash, and
patients are kept locally while the database cannot be reached.

The package also holds the administrators' tools to check and preview a mask.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${pkg}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
