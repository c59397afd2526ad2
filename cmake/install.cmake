# Installing and packaging: `cmake --install` lays out the programs, the asset
# tree, the demo map, the desktop entry, the icons, the AppStream metadata,
# the man pages and the server's systemd units under the prefix; `cpack -G DEB`
# (scripts/package) turns the same tree into two Debian packages:
#   cubequarrier         the client, its assets and the desktop integration
#   cubequarrier-server  the game server, the list service, the map generator,
#                        their units and configuration; no graphics or sound
# Included from the top of CMakeLists.txt; the rules that name targets run
# once every target exists (cmake_language(DEFER)).
include(GNUInstallDirs)

# The version is the client's own version text, written once in the source.
file(GLOB_RECURSE CQ_VERSION_HEADERS ${CMAKE_SOURCE_DIR}/src/*.h)
foreach(header ${CQ_VERSION_HEADERS})
  file(STRINGS ${header} line REGEX "APP_VERSION = \"v[0-9]+\\.[0-9]+\\.[0-9]+\"")
  if(line)
    string(REGEX REPLACE ".*\"v([0-9.]+)\".*" "\\1" CQ_VERSION_NUMBER "${line}")
    break()
  endif()
endforeach()
if(NOT CQ_VERSION_NUMBER)
  message(FATAL_ERROR "the client's version text (APP_VERSION) was not found under src/")
endif()
# What --version prints in the server and the tools.
add_compile_definitions(CQ_VERSION="v${CQ_VERSION_NUMBER}")

set(CQ_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(CQ_DATADIR ${CMAKE_INSTALL_DATADIR}/cubequarrier)

function(cq_install_rules)
  # ---------------------------------------------------------------- the client
  install(TARGETS cubequarrier RUNTIME DESTINATION ${CQ_GAMES_BINDIR} COMPONENT client)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/resources/ DESTINATION ${CQ_DATADIR} COMPONENT client)
  install(FILES ${CMAKE_BINARY_DIR}/demo.vxl DESTINATION ${CQ_DATADIR} COMPONENT client)
  install(FILES ${CQ_PACKAGING}/cubequarrier.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
  install(FILES ${CMAKE_BINARY_DIR}/cubequarrier.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT client)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT client)

  # ---------------------------------------------------------------- the servers
  install(TARGETS cubequarrier-server cubequarrier-lists RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT server)
  install(PROGRAMS $<TARGET_FILE:mkmap> RENAME cubequarrier-mkmap
          DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  # Stripped like the targets when the packages are made (install(PROGRAMS)
  # files are not).
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/cubequarrier-mkmap\")
    endif()" COMPONENT server)
  # Units and configuration belong to the system: /lib/systemd/system and
  # /etc whatever the prefix, below DESTDIR.
  install(FILES ${CMAKE_BINARY_DIR}/units/cubequarrier-server.service
                ${CMAKE_BINARY_DIR}/units/cubequarrier-lists.service
          DESTINATION ${CQ_SYSTEMD_UNIT_DIR} COMPONENT server)
  install(FILES ${CQ_PACKAGING}/server.ini ${CQ_PACKAGING}/lists.ini
          DESTINATION ${CQ_SYSCONF_DIR}/cubequarrier COMPONENT server)

  # ---------------------------------------------------------------- manuals, documents
  foreach(page cubequarrier:client cubequarrier-server:server cubequarrier-lists:server
               cubequarrier-mkmap:server)
    string(REPLACE ":" ";" pair ${page})
    list(GET pair 0 name)
    list(GET pair 1 component)
    install(FILES ${CMAKE_BINARY_DIR}/man/${name}.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6
            COMPONENT ${component})
  endforeach()
  foreach(package cubequarrier:client cubequarrier-server:server)
    string(REPLACE ":" ";" pair ${package})
    list(GET pair 0 name)
    list(GET pair 1 component)
    install(FILES ${CQ_PACKAGING}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name} COMPONENT ${component})
  endforeach()
endfunction()

# Units and configuration live in the system's places even under another
# prefix; a test or a package stages them below DESTDIR.
set(CQ_SYSTEMD_UNIT_DIR /lib/systemd/system CACHE PATH "Where the systemd units are installed")
set(CQ_SYSCONF_DIR /etc CACHE PATH "Where the server's configuration is installed")
# The game itself goes where Debian keeps games (games/ under the prefix, on
# the PATH); it finds its assets from there in ../share/cubequarrier.
set(CQ_GAMES_BINDIR games CACHE STRING "Where the client is installed, relative to the prefix")

# Man pages and the changelog, compressed as Debian wants them (no time
# stamp, so the packages repeat byte for byte).
set(CQ_MAN_PAGES cubequarrier cubequarrier-server cubequarrier-lists cubequarrier-mkmap)
set(CQ_DOC_OUTPUTS)
foreach(name ${CQ_MAN_PAGES})
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/man/${name}.6.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9n -c ${CQ_PACKAGING}/man/${name}.6 > ${CMAKE_BINARY_DIR}/man/${name}.6.gz
    DEPENDS ${CQ_PACKAGING}/man/${name}.6
    VERBATIM)
  list(APPEND CQ_DOC_OUTPUTS ${CMAKE_BINARY_DIR}/man/${name}.6.gz)
endforeach()
# The units name the programs where this prefix puts them (the packages': /usr/bin).
set(CQ_FULL_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
foreach(unit cubequarrier-server.service cubequarrier-lists.service)
  configure_file(${CQ_PACKAGING}/${unit} ${CMAKE_BINARY_DIR}/units/${unit} @ONLY)
endforeach()
configure_file(${CQ_PACKAGING}/cubequarrier.metainfo.xml.in ${CMAKE_BINARY_DIR}/cubequarrier.metainfo.xml @ONLY)
configure_file(${CQ_PACKAGING}/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/changelog
  VERBATIM)
list(APPEND CQ_DOC_OUTPUTS ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_target(install_documents ALL DEPENDS ${CQ_DOC_OUTPUTS})

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL cq_install_rules)

# ---------------------------------------------------------------- Debian packages
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cubequarrier)
set(CPACK_PACKAGE_VERSION ${CQ_VERSION_NUMBER})
# .invalid: the project has no mail host of its own.
set(CPACK_PACKAGE_CONTACT "Cubequarrier developers <developers@cubequarrier.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
# Files are owned by root whatever the builder is.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME cubequarrier)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION games)
# The first line is the synopsis; CPack indents the rest and marks empty lines.
set(CPACK_DEBIAN_CLIENT_DESCRIPTION
  "team-based voxel shooter in a destructible world
Cubequarrier is the game client of a team-based multiplayer first-person
shooter in a destructible voxel world: find a server in the built-in server
browser, join a team, then dig, build and fight with a spade, blocks, three
guns and grenades in capture-the-intel and territory-control games.

The package holds the client, its pictures, models, sounds and fonts, a demo
map, the desktop entry (which also opens tqn:// links) and the icons.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME cubequarrier-server)
# Programs of section games live in games/; the servers are network daemons.
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVER_DESCRIPTION
  "game server and server-list service of Cubequarrier
The LAN game server of Cubequarrier (cubequarrier-server), the service that
lists game servers and serves the version and news to the server browser
(cubequarrier-lists), and the procedural map generator (cubequarrier-mkmap).

Both services come with systemd units that run them as the system user
cubequarrier, configured in /etc/cubequarrier/.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${CQ_PACKAGING}/debian/server/conffiles ${CQ_PACKAGING}/debian/server/postinst
  ${CQ_PACKAGING}/debian/server/prerm ${CQ_PACKAGING}/debian/server/postrm)

set(CPACK_PACKAGE_FILE_NAME cubequarrier-${CQ_VERSION_NUMBER})
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
