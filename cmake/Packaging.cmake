# Installing Zembrik (cmake --install, GNUInstallDirs layout) and packaging it for Debian
# (cpack -G DEB). The files installed beside the program live in packaging/.
# The package's documents go to share/doc/zembrik, as Debian names them, not after the project.
if(NOT CMAKE_INSTALL_DOCDIR)
    set(CMAKE_INSTALL_DOCDIR share/doc/zembrik)
endif()
include(GNUInstallDirs)

set(ZEMBRIK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ZEMBRIK_APP_ID org.zembrik.Zembrik)

# Programs.
install(TARGETS zembrik zembrik-chatstub RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Help and documents. The program finds them from its own directory, so an installed tree can
# be moved, and falls back to the source tree's copy when run from the build directory.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zembrik/docs)
file(RELATIVE_PATH installed_docs_dir ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/zembrik/docs)
target_compile_definitions(zb_app PRIVATE
    ZEMBRIK_SOURCE_DOCS_DIR="${PROJECT_SOURCE_DIR}/docs"
    ZEMBRIK_INSTALLED_DOCS_DIR="${installed_docs_dir}")
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/contrib/fail2ban)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/contrib/fail2ban/
            DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/fail2ban)
endif()
# The CrowdSec parser, scenarios and collection, which README tells how to enable.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/contrib/crowdsec/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zembrik/crowdsec)

# The launcher's entry and the software centre's description.
install(FILES ${ZEMBRIK_PACKAGING_DIR}/${ZEMBRIK_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZEMBRIK_PACKAGING_DIR}/${ZEMBRIK_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons in the hicolor theme: the drawing, and bitmaps made from it for the usual sizes.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_source ${ZEMBRIK_PACKAGING_DIR}/icons/zembrik.svg)
set(icon_bitmaps)
foreach(size 16 22 24 32 48 64 128 256)
    set(bitmap ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}/zembrik.png)
    add_custom_command(
        OUTPUT ${bitmap}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}
        COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${bitmap} ${icon_source}
        DEPENDS ${icon_source}
        VERBATIM)
    list(APPEND icon_bitmaps ${bitmap})
    install(FILES ${bitmap} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(zembrik_icons ALL DEPENDS ${icon_bitmaps})
install(FILES ${icon_source} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages, written in scdoc and turned into troff at build time; installed compressed, as
# Debian ships them.
find_program(SCDOC scdoc REQUIRED)
set(manual_pages)
foreach(page zembrik zembrik-chatstub)
    set(source ${ZEMBRIK_PACKAGING_DIR}/man/${page}.1.scd)
    set(troff ${CMAKE_BINARY_DIR}/packaging/man/${page}.1)
    add_custom_command(
        OUTPUT ${troff} ${troff}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/man
        COMMAND sh -c "${SCDOC} < \"$1\" > \"$2\" && gzip -9nc \"$2\" > \"$2.gz\""
                scdoc ${source} ${troff}
        DEPENDS ${source}
        VERBATIM)
    list(APPEND manual_pages ${troff})
    install(FILES ${troff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(zembrik_manual_pages ALL DEPENDS ${manual_pages})

# systemd units. They name the program by its installed path, which is only known at install
# time: cpack installs under its own prefix (/usr), not the configured one.
foreach(unit zembrik.service:system zembrik-user.service:user)
    string(REPLACE ":" ";" unit ${unit})
    list(GET unit 0 source_name)
    list(GET unit 1 kind)
    set(installed ${CMAKE_BINARY_DIR}/packaging/systemd/${kind}/zembrik.service)
    install(CODE "
        set(ZEMBRIK_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        configure_file(\"${ZEMBRIK_PACKAGING_DIR}/systemd/${source_name}.in\" \"${installed}\" @ONLY)
    ")
    install(FILES ${installed} DESTINATION lib/systemd/${kind})
endforeach()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zembrik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop intrusion alarm watching unused ports")
set(CPACK_PACKAGE_DESCRIPTION
    "Zembrik listens on up to 50 TCP and UDP ports that nothing legitimate uses and treats\n"
    "every connection or datagram arriving there as an attack: it logs the attacker's address\n"
    "and host name, counts the attack and reacts as chosen per port. It runs on a desktop with\n"
    "a tray icon or headless as a systemd service.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zembrik developers <zembrik@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libcap2-bin, xdg-utils, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
configure_file(${ZEMBRIK_PACKAGING_DIR}/debian/postinst.in
               ${CMAKE_BINARY_DIR}/packaging/debian/postinst @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
