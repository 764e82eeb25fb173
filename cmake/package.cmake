# What `cmake --install` puts where, and the Debian package CPack makes of it
# (scripts/package.sh). The layout is the installed one the client looks for:
# the programs in <prefix>/games, the read-only game data in
# <prefix>/share/cragmoor, each player's own files in their home.
include(GNUInstallDirs)

set(CRAGMOOR_DATA_DEST ${CMAKE_INSTALL_DATADIR}/cragmoor)
set(CRAGMOOR_DOC_DEST ${CMAKE_INSTALL_DATADIR}/doc/cragmoor)
set(package_dir ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${package_dir})

install(TARGETS cragmoor cragmoor-server RUNTIME DESTINATION games)
install(DIRECTORY ${CRAGMOOR_RUN_DIR}/kv6 ${CRAGMOOR_RUN_DIR}/png ${CRAGMOOR_RUN_DIR}/wav
        DESTINATION ${CRAGMOOR_DATA_DEST})
# The fonts stay the font packages' own files: links to them, and a
# dependency on those packages, instead of copies.
file(MAKE_DIRECTORY ${package_dir}/fonts)
foreach(font FIXEDSYS TERMINAL)
  file(RELATIVE_PATH link ${CMAKE_INSTALL_FULL_DATADIR}/cragmoor/fonts ${CRAGMOOR_FONT_${font}})
  string(TOLOWER ${font} name)
  string(SUBSTRING ${name} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${name} 1 -1 rest)
  file(CREATE_LINK ${link} ${package_dir}/fonts/${first}${rest}.ttf SYMBOLIC)
endforeach()
install(DIRECTORY ${package_dir}/fonts DESTINATION ${CRAGMOOR_DATA_DEST})
install(FILES ${CRAGMOOR_RUN_DIR}/fonts/README.txt ${CRAGMOOR_RUN_DIR}/fonts/Fixedsys-COPYRIGHT.txt
              ${CRAGMOOR_RUN_DIR}/fonts/Terminal-COPYRIGHT.txt DESTINATION ${CRAGMOOR_DATA_DEST}/fonts)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-liberation2")
install(FILES ${CMAKE_SOURCE_DIR}/data/config.ini DESTINATION ${CRAGMOOR_DATA_DEST})
install(FILES ${CMAKE_SOURCE_DIR}/data/package/cragmoor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CRAGMOOR_RUN_DIR}/png/icon.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps
        RENAME cragmoor.png)

# Man pages from each program's --help, and the Debian changelog, gzipped
# without a time stamp so the package is the same from the same sources.
set(manpages)
foreach(program cragmoor cragmoor-server)
  if(program STREQUAL cragmoor)
    set(summary "team-based voxel shooter: dig, build and fight on game servers")
    set(files "\\fI$XDG_DATA_HOME/cragmoor\\fR (default \\fI~/.local/share/cragmoor\\fR): the player's settings (config.ini), logs, map cache, screenshots, demos and maps. \\fI/usr/share/cragmoor\\fR: the game data, searched after the player's folder.")
  else()
    set(summary "practice game server for Cragmoor on a loopback address")
    set(files "\\fI/usr/share/doc/cragmoor\\fR: this package's documents.")
  endif()
  add_custom_command(OUTPUT ${package_dir}/${program}.6.gz
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program} -DSUMMARY=${summary}
            -DVERSION=${PROJECT_VERSION} -DFILES=${files} -DOUT=${package_dir}/${program}.6
            -P ${CMAKE_SOURCE_DIR}/cmake/manpage.cmake
    COMMAND gzip -9nf ${package_dir}/${program}.6
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/manpage.cmake
    COMMENT "Writing the man page of ${program}"
    VERBATIM)
  list(APPEND manpages ${package_dir}/${program}.6.gz)
endforeach()
string(TIMESTAMP CRAGMOOR_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/data/package/changelog ${package_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${package_dir}/changelog.gz
  COMMAND gzip -9nkf ${package_dir}/changelog
  DEPENDS ${package_dir}/changelog
  VERBATIM)
add_custom_target(package_files ALL DEPENDS ${manpages} ${package_dir}/changelog.gz)
install(FILES ${manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${package_dir}/changelog.gz DESTINATION ${CRAGMOOR_DOC_DEST})
install(FILES ${CMAKE_SOURCE_DIR}/data/package/copyright DESTINATION ${CRAGMOOR_DOC_DEST})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cragmoor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Cragmoor developers <developers@cragmoor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "team-based multiplayer shooter in a destructible voxel world")
# CPack puts the summary first and indents each line; an empty line becomes " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Join a game server, pick a team and a weapon, then walk, dig, build, shoot
and throw grenades in a world of 512 x 512 columns of blocks, to capture
the enemy's intel or hold territories. Structures that lose their hold on
the ground break off and fall.

The package holds the client, cragmoor-server (a practice server with bots
for playing offline or on the local network) and the game's models, images,
sounds and fonts.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
