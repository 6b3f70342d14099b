# The Debian package: `cpack -G DEB` in the build folder makes quorvel_<version>_<arch>.deb from
# the install rules, installed under /usr. Runtime libraries become dependencies through
# dpkg-shlibdeps; what the program loads as plugins is listed by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_CONTACT "Quorvel <quorvel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Music player for live events")
set(CPACK_PACKAGE_DESCRIPTION
    "Plays local songs one after another through a chosen output, shows their waveform, tempo and time left, and switches a song to its instrumental made on the machine.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its window-system plugins at run time, unseen by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The desktop's package service updates the installed package; without it updates are off. Qt's
# Russian texts for its standard dialogs; without them those dialogs speak English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "packagekit, qt6-translations-l10n")
include(CPack)
