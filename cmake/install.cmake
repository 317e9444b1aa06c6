# The install: the program's own folder, which self-update replaces as a whole, and the files
# that tell the desktop about it, all below CMAKE_INSTALL_PREFIX (given at install time too:
# cmake --install <build> --prefix <prefix>):
#   opt/kelvo/.kelvo-install                    the marker: "kelvo-desktop <version> <platform>"
#   opt/kelvo/kelvo-desktop                     the program (everything else it needs is built in)
#   share/applications/kelvo-desktop.desktop    the application menu's entry
#   share/icons/hicolor/<size>/apps/kelvo-desktop.png, and every icons/*-symbolic.svg under
#   share/icons/hicolor/symbolic/apps
# All in the component "kelvo" (cmake --install <build> --component kelvo); its install manifest
# (install_manifest_kelvo.txt in the build folder) lists exactly these files.
file(READ ${PROJECT_SOURCE_DIR}/src/context/kelvo.json _config)
string(JSON _package_name GET "${_config}" package packageName)
string(JSON _product_name GET "${_config}" productName)
string(JSON _description GET "${_config}" package description)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(KELVO_PLATFORM "linux-x86_64")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(KELVO_PLATFORM "linux-aarch64")
else()
  set(KELVO_PLATFORM "linux-${CMAKE_SYSTEM_PROCESSOR}")
endif()

set(KELVO_INSTALL_FOLDER "opt/kelvo")
set(_marker ${CMAKE_CURRENT_BINARY_DIR}/install/.kelvo-install)
file(WRITE ${_marker} "${_package_name} ${KELVO_VERSION} ${KELVO_PLATFORM}\n")

install(TARGETS kelvo-desktop RUNTIME DESTINATION ${KELVO_INSTALL_FOLDER} COMPONENT kelvo)
install(FILES ${_marker} DESTINATION ${KELVO_INSTALL_FOLDER} COMPONENT kelvo)

# The application icon at the sizes drawn in icons/ (128x128@2x is the 256-pixel one).
foreach(_icon 32x32:32x32 128x128:128x128 128x128@2x:256x256)
  string(REPLACE ":" ";" _icon "${_icon}")
  list(GET _icon 0 _file)
  list(GET _icon 1 _size)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${_file}.png
          DESTINATION share/icons/hicolor/${_size}/apps RENAME ${_package_name}.png
          COMPONENT kelvo)
endforeach()
file(GLOB _symbolic CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/icons/*-symbolic.svg)
if(_symbolic)
  install(FILES ${_symbolic} DESTINATION share/icons/hicolor/symbolic/apps COMPONENT kelvo)
endif()

# The menu entry names the program by its absolute path, known only at install time
# (cmake/install_entry.cmake writes it then).
set(KELVO_PRODUCT_NAME "${_product_name}")
set(KELVO_DESCRIPTION "${_description}")
set(KELVO_ICON "${_package_name}")
set(KELVO_WM_CLASS "${_package_name}")
set(KELVO_EXEC "@KELVO_EXEC@")  # left for the install step
configure_file(${PROJECT_SOURCE_DIR}/packaging/kelvo-desktop.desktop.in
               ${CMAKE_CURRENT_BINARY_DIR}/install/entry.desktop.in @ONLY)
install(CODE "set(KELVO_ENTRY_TEMPLATE \"${CMAKE_CURRENT_BINARY_DIR}/install/entry.desktop.in\")
set(KELVO_ENTRY_FILE \"${CMAKE_CURRENT_BINARY_DIR}/install/${_package_name}.desktop\")
set(KELVO_PROGRAM_PATH \"${KELVO_INSTALL_FOLDER}/${_package_name}\")" COMPONENT kelvo)
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_entry.cmake COMPONENT kelvo)
