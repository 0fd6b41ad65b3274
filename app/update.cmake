# The update check, the installer download and the About dialog: the main
# window's handlers and TForm4. Included from this folder's CMakeLists.txt.
target_sources(sorvela_app PRIVATE form1_update.cpp form4.cpp form4.h)
target_link_libraries(sorvela_app PUBLIC sorvela_update)

add_executable(app_update_tests tests/update_form_test.cpp tests/form_test_main.cpp)
target_include_directories(app_update_tests PRIVATE tests)
target_link_libraries(app_update_tests PRIVATE
  sorvela_app sorvela_fake_engine sorvela_testsupport sorvela_testsupport_https GTest::gtest)
target_compile_definitions(app_update_tests PRIVATE SORVELA_SHIPPED_SKINS="${PROJECT_SOURCE_DIR}/skins")
sorvela_target(app_update_tests)
add_test(NAME app_update_tests COMMAND app_update_tests)
set_tests_properties(app_update_tests PROPERTIES
  TIMEOUT 300
  LABELS threads
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${SORVELA_QT_TSAN_OPTIONS}")
