# The Linux program as a Debian package: bash scripts/package.sh runs CPack on these rules.
include(GNUInstallDirs)

install(TARGETS morvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/morvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Made from morvane.svg by scripts/make_icons.sh.
file(GLOB icon_sizes RELATIVE ${PROJECT_SOURCE_DIR}/packaging/linux/icons ${PROJECT_SOURCE_DIR}/packaging/linux/icons/*)
foreach(size IN LISTS icon_sizes)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/icons/${size}/morvane.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/morvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copies the files listed in a spreadsheet's column A")
set(CPACK_PACKAGE_DESCRIPTION "Morvane reads the file names in column A of a workbook's first sheet (.xlsx, .xlsm, .xls)
and copies those files from a source folder to a target folder, logging the names it could not copy.
Its user interface is Chinese (表格名单复制工具).")
set(CPACK_PACKAGE_CONTACT "Morvane developers <morvane@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries (Qt 6, zlib) come from dpkg-shlibdeps; what is loaded by name is added here: Qt's
# Chinese texts and a font for the Chinese captions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
include(CPack)
