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
# history_size=5: with the default trace, long tests that start one worker
# after another (the reconnect tests) got reports with unrestorable stacks
# and garbage mutex ids on a deque guarded by one mutex on every access;
# with a longer trace they do not appear (0 in 5 runs against 3 in 3).
set(SORVELA_QT_TSAN_OPTIONS
    "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/qt-tsan.supp:die_after_fork=0:history_size=5")
