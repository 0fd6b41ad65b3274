# Under Wine the Unix locale picks the ANSI code page: a Windows test of the
# narrow texts runs once in a Western (1252) and once in a Cyrillic (1251)
# one, as <target>_1252 and <target>_1251. SORVELA_EXPECT_ACP tells the
# test which code page it should find.
function(sorvela_code_page_tests target)
  foreach(run IN ITEMS "1252;en_US.UTF-8" "1251;ru_RU.UTF-8")
    list(GET run 0 codePage)
    list(GET run 1 locale)
    add_test(NAME ${target}_${codePage} COMMAND ${target})
    set_tests_properties(${target}_${codePage} PROPERTIES TIMEOUT 300
      ENVIRONMENT "LANG=${locale};LC_ALL=${locale};SORVELA_EXPECT_ACP=${codePage}")
  endforeach()
endfunction()
