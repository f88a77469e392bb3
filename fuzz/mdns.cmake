# The DNS packet parser, fed anything; a short bounded run from the seed corpus.
# Built from its own sources, so that it needs nothing else of the program.
orvelle_fuzz(dns_message_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dns_message_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/dns_message.cpp
             DEPS fmt::fmt)
target_include_directories(dns_message_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/base/include)
add_test(NAME fuzz.dns_message
         COMMAND dns_message_fuzz -max_total_time=20 -rss_limit_mb=1024 -timeout=5
                 ${CMAKE_CURRENT_BINARY_DIR}/dns_message_corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/dns_message)
set_tests_properties(fuzz.dns_message PROPERTIES LABELS "fuzz" TIMEOUT 60)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/dns_message_corpus)
