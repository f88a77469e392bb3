# The portable foundations under Windows: errors, UTF-8, the strict JSON reader, logging.
orvelle_windows_test(windows_base_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../base/error_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../base/json_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../base/pixel_pool_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../base/utf8_test.cpp
  DEPS orvelle_base)
