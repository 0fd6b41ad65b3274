if(SORVELA_SANITIZE AND SORVELA_TSAN)
  message(FATAL_ERROR "SORVELA_SANITIZE and SORVELA_TSAN cannot be combined")
endif()
if(SORVELA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(SORVELA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# For tests that run Qt: Debian's Qt is not instrumented, so ThreadSanitizer
# cannot see its locking; our own code stays checked. die_after_fork=0 lets
# the process tests start programs from a test that already runs threads.
set(SORVELA_QT_TSAN_OPTIONS "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/qt-tsan.supp:die_after_fork=0")
