# The window and the program: Propagation on the widget kit, and the
# dns-propagation executable with what it ships.
add_library(dns_propagation_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/result_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/type_picker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program.cpp)
target_link_libraries(dns_propagation_window PUBLIC dns_propagation quorcore_ui)
set_target_properties(dns_propagation_window PROPERTIES AUTOMOC OFF)

add_executable(dns-propagation WIN32 ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(dns-propagation PRIVATE dns_propagation_window)

# The shipped data files go where quorcore::ui::resource looks for them in
# an installed program: <datadir>/quorvel-dns-propagation, found relative to
# <bindir> (quorcore/ui/CMakeLists.txt).
# Component dns-propagation: the window program alone, also installable with
# `cmake --install <build> --component dns-propagation`.
set(QUORVEL_INSTALL_DATA ${CMAKE_INSTALL_DATADIR}/quorvel-dns-propagation)
install(TARGETS dns-propagation RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dns-propagation)
install(FILES ${PROJECT_SOURCE_DIR}/icon.ico DESTINATION ${QUORVEL_INSTALL_DATA} COMPONENT dns-propagation)
if(UNIX AND NOT APPLE)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/quorvel-dns-propagation.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT dns-propagation)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icon-256.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
          RENAME quorvel-dns-propagation.png COMPONENT dns-propagation)
endif()
