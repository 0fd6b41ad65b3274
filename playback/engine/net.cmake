# The engine's network side: stream download, byte ring, in-band metadata
# and playlists. Included by this folder's CMakeLists.txt.
find_package(CURL REQUIRED)

add_library(sorvela_engine_net STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/cancel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/ring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/icy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/playlist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/http_source.cpp
)
target_include_directories(sorvela_engine_net PUBLIC
  ${CMAKE_CURRENT_LIST_DIR}/include
  ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(sorvela_engine_net PUBLIC CURL::libcurl Threads::Threads)
sorvela_target(sorvela_engine_net)

add_executable(engine_net_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/net_ring_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/net_icy_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/net_playlist_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/net_http_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/net_https_test.cpp
)
target_link_libraries(engine_net_tests PRIVATE sorvela_engine_net sorvela_teststation GTest::gtest_main)
sorvela_target(engine_net_tests)
add_test(NAME engine_net_tests COMMAND engine_net_tests)
# A developer's proxy must not swallow the loopback station.
set_tests_properties(engine_net_tests PROPERTIES
  TIMEOUT 300
  LABELS threads
  ENVIRONMENT "no_proxy=127.0.0.1,localhost;NO_PROXY=127.0.0.1,localhost")
