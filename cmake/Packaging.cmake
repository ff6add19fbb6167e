# Installing Zembrik (cmake --install, GNUInstallDirs layout), which the Debian package's build
# (debian/) uses too. The files installed beside the program live in packaging/.
# The package's documents go to share/doc/zembrik, as Debian names them, not after the project.
if(NOT CMAKE_INSTALL_DOCDIR)
    set(CMAKE_INSTALL_DOCDIR share/doc/zembrik)
endif()
include(GNUInstallDirs)

set(ZEMBRIK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ZEMBRIK_APP_ID org.zembrik.Zembrik)

# Programs.
install(TARGETS zembrik zembrik-chatstub RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The capture helper, the only program that holds a privilege. Only root and the group
# zembrik may run it; grant-capture-helper.sh (run by the package as root) creates the group
# and gives the helper its group and capabilities, which an unprivileged install cannot.
install(TARGETS zembrik-capture RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zembrik
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
install(PROGRAMS ${ZEMBRIK_PACKAGING_DIR}/grant-capture-helper.sh
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zembrik)
# The program finds the helper from its own directory, so an installed tree can be moved, and
# the build tree's helper when it runs from the build tree.
file(RELATIVE_PATH installed_capture_helper ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/zembrik/zembrik-capture)
target_compile_definitions(zb_sensors PRIVATE
    ZEMBRIK_INSTALLED_CAPTURE_HELPER="${installed_capture_helper}"
    ZEMBRIK_BUILD_CAPTURE_HELPER="$<TARGET_FILE:zembrik-capture>"
    ZEMBRIK_BUILD_PROGRAM_DIR="$<TARGET_FILE_DIR:zembrik>")

# Help and documents. The program finds them from its own directory, so an installed tree can
# be moved, and falls back to the source tree's copy when run from the build directory.
# The map of the code is for developers, not for the user help the program opens.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zembrik/docs
        PATTERN ARCHITECTURE.md EXCLUDE)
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

# systemd units, below which system/ and user/; Debian 12 keeps them in /lib/systemd, where its
# packaging tools look for them.
set(ZEMBRIK_SYSTEMD_DIR lib/systemd CACHE STRING
    "Where the systemd units are installed (system/ and user/ below it), relative to the prefix")
# The units name the program and the service's settings by their installed paths, which are
# only known at install time (`cmake --install --prefix` may choose another prefix).
foreach(unit zembrik.service:system zembrik-user.service:user)
    string(REPLACE ":" ";" unit ${unit})
    list(GET unit 0 source_name)
    list(GET unit 1 kind)
    set(installed ${CMAKE_BINARY_DIR}/packaging/systemd/${kind}/zembrik.service)
    install(CODE "
        set(ZEMBRIK_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        set(ZEMBRIK_SYSCONFDIR \"${CMAKE_INSTALL_SYSCONFDIR}\")
        if(NOT IS_ABSOLUTE \"\${ZEMBRIK_SYSCONFDIR}\")
            set(ZEMBRIK_SYSCONFDIR \"\${CMAKE_INSTALL_PREFIX}/\${ZEMBRIK_SYSCONFDIR}\")
        endif()
        configure_file(\"${ZEMBRIK_PACKAGING_DIR}/systemd/${source_name}.in\" \"${installed}\" @ONLY)
    ")
    install(FILES ${installed} DESTINATION ${ZEMBRIK_SYSTEMD_DIR}/${kind})
endforeach()

# The system service's settings, which an administrator edits and the service only reads, and
# the rotation of its log files.
install(FILES ${ZEMBRIK_PACKAGING_DIR}/etc/registry DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/zembrik)
install(FILES ${ZEMBRIK_PACKAGING_DIR}/logrotate/zembrik
        DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/logrotate.d)

# The Debian package is built from debian/ with dpkg-buildpackage, which installs through the
# rules above.
