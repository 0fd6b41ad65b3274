# What a Windows program carries in its file: the icon (made at build time
# from data/icons/org.sorvela.RadioPlayer-*.png with icoutils' icotool) and a
# VERSIONINFO resource with the project's version, so the file properties
# and the installer (scripts/package-windows.sh) show the one number kept in
# the top-level project().
#   sorvela_windows_resources(target "description")
# Included on Windows only.
set(SORVELA_PRODUCT_NAME "Sorvela Radio Player 3")
# As debian/copyright names them.
set(SORVELA_PUBLISHER "The Sorvela developers")
set(SORVELA_COPYRIGHT_YEAR 2026)
# Windows wants four numbers: 3.15 is 3.15.0.0.
set(SORVELA_RC_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")
set(SORVELA_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0")

find_program(SORVELA_ICOTOOL icotool REQUIRED)
set(SORVELA_ICON ${CMAKE_BINARY_DIR}/windows/sorvela-radio-player.ico)
set(icon_sizes 16 32 48 64 128 256)
set(icon_pngs)
foreach(size IN LISTS icon_sizes)
  list(APPEND icon_pngs ${CMAKE_SOURCE_DIR}/data/icons/org.sorvela.RadioPlayer-${size}.png)
endforeach()
# 256 pixels go in as PNG (--raw), as Windows Vista and later read them; the
# smaller ones as bitmaps, which every reader takes.
list(POP_BACK icon_pngs icon_256)
add_custom_command(OUTPUT ${SORVELA_ICON}
  COMMAND ${SORVELA_ICOTOOL} -c -o ${SORVELA_ICON} ${icon_pngs} --raw=${icon_256}
  DEPENDS ${icon_pngs} ${icon_256}
  COMMENT "Making the program's icon"
  VERBATIM)
add_custom_target(sorvela_windows_icon DEPENDS ${SORVELA_ICON})

# What the installer script takes from the build: the version and names.
configure_file(${CMAKE_SOURCE_DIR}/data/windows/build.nsh.in ${CMAKE_BINARY_DIR}/windows/build.nsh @ONLY)

function(sorvela_windows_resources target description)
  set(SORVELA_RC_NAME ${target})
  set(SORVELA_RC_FILE ${target}.exe)
  set(SORVELA_RC_DESCRIPTION "${description}")
  set(SORVELA_RC_ICON ${SORVELA_ICON})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/data/windows/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reads the icon, which CMake's scan of the .rc does not see.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${SORVELA_ICON})
  add_dependencies(${target} sorvela_windows_icon)
endfunction()
