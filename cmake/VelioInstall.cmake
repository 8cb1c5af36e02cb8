# cmake --install: the program as bin/velio-manager, its pictures and manual in
# share/velio-manager/ (where ResourceManager looks from bin/), the desktop
# entry and icon, and the udev rule that gives the desktop user the device.
install(PROGRAMS $<TARGET_FILE:VelioManagerApp> DESTINATION bin RENAME velio-manager)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/Resource/ DESTINATION share/velio-manager/Resource
    FILES_MATCHING PATTERN "*.png")
install(FILES ${VELIO_MANUAL_PDF} DESTINATION share/velio-manager/Manual/English)
install(FILES ${CMAKE_SOURCE_DIR}/platform/desktop/velio-manager.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/platform/desktop/velio-manager.png DESTINATION share/icons/hicolor/256x256/apps)
install(FILES ${CMAKE_SOURCE_DIR}/platform/udev/70-velio.rules DESTINATION lib/udev/rules.d)
