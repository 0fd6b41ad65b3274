# Tests of the station list, volume, mute and the status tick on the main
# window. Included from this folder's CMakeLists.txt.
set(_sorvela_form_env "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;${SORVELA_APP_TSAN_OPTIONS}")

add_executable(app_stations_tests stations_commands_test.cpp station_volume_fixture.h)
target_link_libraries(app_stations_tests PRIVATE sorvela_app sorvela_fake_engine sorvela_testsupport
                                                 sorvela_testsupport_posix GTest::gtest)
sorvela_target(app_stations_tests)
add_test(NAME app_stations_tests COMMAND app_stations_tests)
set_tests_properties(app_stations_tests PROPERTIES TIMEOUT 300 ENVIRONMENT "${_sorvela_form_env}")

add_executable(app_volume_tests volume_mute_test.cpp station_volume_fixture.h)
target_link_libraries(app_volume_tests PRIVATE sorvela_app sorvela_fake_engine sorvela_testsupport GTest::gtest)
sorvela_target(app_volume_tests)
add_test(NAME app_volume_tests COMMAND app_volume_tests)
set_tests_properties(app_volume_tests PROPERTIES TIMEOUT 300 ENVIRONMENT "${_sorvela_form_env}")

# Against a local Icecast server through the real engine.
add_executable(app_status_tick_tests status_tick_test.cpp station_volume_fixture.h)
target_link_libraries(app_status_tick_tests PRIVATE sorvela_app sorvela_playback_real sorvela_testsupport
                                                    GTest::gtest)
sorvela_target(app_status_tick_tests)
add_test(NAME app_status_tick_tests COMMAND app_status_tick_tests)
set_tests_properties(app_status_tick_tests PROPERTIES
  TIMEOUT 300 LABELS threads ENVIRONMENT "${_sorvela_form_env}")
