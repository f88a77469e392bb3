# The system facilities under Windows: environment, the file writer's Windows side, known
# folders, mapped files, locale, random, package, theme, the clock, and the settings file on
# top of them. (The portable tests of files and the file writer are in tests/os/.)
set(ORVELLE_SYS_TESTS ${CMAKE_CURRENT_LIST_DIR}/..)

orvelle_windows_test(windows_sys_os_test
  SOURCES ${ORVELLE_SYS_TESTS}/os/windows/sys_test.cpp
  DEPS orvelle_os orvelle_test_support)
add_executable(windows_sys_termination_helper ${ORVELLE_SYS_TESTS}/os/windows/termination_helper.cpp)
target_link_libraries(windows_sys_termination_helper PRIVATE orvelle_flags orvelle_os)
add_dependencies(windows_sys_os_test windows_sys_termination_helper)

# The settings file, the language lookup and the numbered saved files.
orvelle_windows_test(windows_sys_settings_test
  SOURCES ${ORVELLE_SYS_TESTS}/program/windows/settings_test.cpp ${ORVELLE_SYS_TESTS}/program/windows/unique_file_test.cpp
  DEPS orvelle_program)

# The local time once per zone; Wine takes the time zone from TZ. These zones keep one
# offset all year, so the offset in force now is the offset of every case.
orvelle_windows_test(windows_sys_clock_test
  SOURCES ${ORVELLE_SYS_TESTS}/os/windows/clock_test.cpp
  DEPS orvelle_os)
set_tests_properties(windows.windows_sys_clock_test PROPERTIES ENVIRONMENT "TZ=UTC0;ORVELLE_TEST_ZONE=utc")
foreach(zone "india|IST-5:30" "minus0330|<-0330>3:30")
  string(REPLACE "|" ";" zone "${zone}")
  list(GET zone 0 zone_name)
  list(GET zone 1 zone_tz)
  add_test(NAME windows.windows_sys_clock_test.${zone_name} COMMAND windows_sys_clock_test)
  set_tests_properties(windows.windows_sys_clock_test.${zone_name} PROPERTIES
                       ENVIRONMENT "TZ=${zone_tz};ORVELLE_TEST_ZONE=${zone_name}" LABELS windows TIMEOUT 300
                       FIXTURES_REQUIRED wine_prefix)
endforeach()

# The user locale and the language it gives, once per locale.
foreach(locale "de|de_DE.UTF-8|de-DE de" "zh_tw|zh_TW.UTF-8|zh-TW zh-Hant" "zh_cn|zh_CN.UTF-8|zh-CN zh-Hans"
               "pt_pt|pt_PT.UTF-8|pt-PT pt-BR" "nl|nl_NL.UTF-8|nl-NL en")
  string(REPLACE "|" ";" locale "${locale}")
  list(GET locale 0 locale_name)
  list(GET locale 1 locale_unix)
  list(GET locale 2 locale_expected)
  add_test(NAME windows.windows_sys_settings_test.locale_${locale_name} COMMAND windows_sys_settings_test
           --gtest_filter=UserLocale.*)
  set_tests_properties(windows.windows_sys_settings_test.locale_${locale_name} PROPERTIES
                       ENVIRONMENT "LC_ALL=${locale_unix};ORVELLE_TEST_LOCALE=${locale_expected}" LABELS windows
                       TIMEOUT 300 FIXTURES_REQUIRED wine_prefix)
endforeach()
