# The Debian package: what `cmake --install` puts where, and CPack's DEB generator that
# makes huzoflash_<version>_<arch>.deb of it (`cmake --build --preset linux --target package`).
# The package version is the program's (project() in the top CMakeLists.txt); its
# dependencies are computed from the installed programs by dpkg-shlibdeps.
include(GNUInstallDirs)

set(HUZO_APP_ID org.huzoflash.HUZOFlash)
set(dist ${CMAKE_SOURCE_DIR}/dist)
set(generated ${CMAKE_BINARY_DIR}/dist)

# The installed huzoflash carries no firmware of its own and asks for a firmware file: the
# sample is for trying the program on simulated drives (huzoflash-sim keeps it), never for a
# real drive. A build given a real package (HUZOFLASH_PACKAGE) installs the program that
# carries it; HUZOFLASH_INSTALL_SAMPLE installs the sample-carrying one of the developer build.
option(HUZOFLASH_INSTALL_SAMPLE "Install the huzoflash that carries the sample firmware" OFF)
if(HUZOFLASH_PACKAGE OR HUZOFLASH_INSTALL_SAMPLE)
  set(installed_huzoflash huzoflash)
else()
  set(installed_huzoflash huzoflash-without-firmware)
endif()
install(TARGETS ${installed_huzoflash} huzoflash-sim huzo-pkg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Full RELRO for the installed programs: every symbol bound at start, the tables then read-only.
foreach(program ${installed_huzoflash} huzoflash-sim huzo-pkg)
  target_link_options(${program} PRIVATE LINKER:-z,relro LINKER:-z,now)
endforeach()

# Desktop entry, AppStream metadata and icons (hicolor PNGs drawn from the Windows icon's artwork).
install(FILES ${dist}/linux/${HUZO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${dist}/linux/${HUZO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The firmware package's type, so that a file manager opens package files with the program.
# shared-mime-info's file trigger on this folder updates the MIME database on install and
# removal (and desktop-file-utils' the desktop entries' type cache): no maintainer script.
install(FILES ${dist}/linux/${HUZO_APP_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ${HUZO_APP_ID}.xml)
set(icon_sizes 16 22 24 32 48 64 128 256)
set(icon_files)
foreach(size IN LISTS icon_sizes)
  list(APPEND icon_files ${generated}/icons/${size}x${size}/apps/${HUZO_APP_ID}.png)
  install(FILES ${generated}/icons/${size}x${size}/apps/${HUZO_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(icon_script ${CMAKE_SOURCE_DIR}/src/app/win32/make_png_icons.py)
add_custom_command(OUTPUT ${icon_files}
  COMMAND Python3::Interpreter ${icon_script} ${generated}/icons ${HUZO_APP_ID} ${icon_sizes}
  DEPENDS ${icon_script} ${CMAKE_SOURCE_DIR}/src/app/win32/make_icon.py
  COMMENT "Drawing the program's icon as hicolor PNGs")

# Manual pages and the changelog, compressed as Debian wants them (gzip -9, no name or time).
set(compressed)
foreach(page huzoflash huzoflash-sim huzo-pkg)
  add_custom_command(OUTPUT ${generated}/man/${page}.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${dist}/man/${page}.1 ${generated}/man/${page}.1
    COMMAND gzip -9nf ${generated}/man/${page}.1
    DEPENDS ${dist}/man/${page}.1
    VERBATIM)
  list(APPEND compressed ${generated}/man/${page}.1.gz)
  install(FILES ${generated}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_command(OUTPUT ${generated}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${dist}/debian/changelog ${generated}/changelog
  COMMAND gzip -9nf ${generated}/changelog
  DEPENDS ${dist}/debian/changelog
  VERBATIM)
list(APPEND compressed ${generated}/changelog.gz)
add_custom_target(huzo_dist_files ALL DEPENDS ${icon_files} ${compressed})

set(docdir ${CMAKE_INSTALL_DATADIR}/doc/huzoflash)
install(FILES ${dist}/debian/copyright ${generated}/changelog.gz DESTINATION ${docdir})
# lintian finds no warning to override; a tag carried on purpose would go in
# ${dist}/debian/lintian-overrides, installed as ${CMAKE_INSTALL_DATADIR}/lintian/overrides/huzoflash.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME huzoflash)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR HUZO)
set(CPACK_PACKAGE_CONTACT "HUZOFlash developers <huzoflash@huzoflash.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for ATAPI optical drives")
# CPack puts the summary first; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "HUZOFlash updates the firmware of one maker's ATAPI optical drives (CD
rewriters, DVD readers, combo drives and DVD writers). It carries its
firmware package in its own image, lists the drives the firmware fits and,
on Start, checks the drive, runs its safety checks, writes the flash banks,
commits them and reads the flash back to verify it.
.
The package also holds huzoflash-sim, which runs the same program logic on
simulated drives without a window, and huzo-pkg, which builds and checks
firmware packages.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://huzoflash.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
