# What `cmake --install` puts in place: the application, its stand-in programs under libexec
# (found relative to the installed program), the desktop entry and the icon, scalable and in the
# usual bitmap sizes (rendered from the SVG) for desktops that look for those.
install(TARGETS varnulo RUNTIME DESTINATION bin)
install(TARGETS varnulo-osascript varnulo-defaults varnulo-shortcuts RUNTIME DESTINATION libexec/varnulo)
install(FILES ${PROJECT_SOURCE_DIR}/data/varnulo.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/src/Platform/Desktop/icons/varnulo.svg
        DESTINATION share/icons/hicolor/scalable/apps)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/icons/hicolor/ DESTINATION share/icons/hicolor
        FILES_MATCHING PATTERN "*.png")
