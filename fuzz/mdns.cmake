# The DNS packet parser, fed anything. Built from its own sources, so that it needs nothing
# else of the program.
orvelle_fuzz(dns_message_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dns_message_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/dns_message.cpp
             DEPS fmt::fmt)
target_include_directories(dns_message_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/base/include)
orvelle_fuzz_run(dns_message_fuzz ${CMAKE_SOURCE_DIR}/fuzz/corpus/dns_message)
