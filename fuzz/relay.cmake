# The relay's fuzzers. The relay sources are compiled into each target so they are instrumented.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
set(velmor_relay_fuzz_sources ${PROJECT_SOURCE_DIR}/relay/proto.cpp ${PROJECT_SOURCE_DIR}/relay/crypto_openssl.cpp)
foreach(name open window key)
  velmor_add_fuzzer(relay_${name} ${CMAKE_CURRENT_LIST_DIR}/relay/${name}_fuzz.cpp ${velmor_relay_fuzz_sources})
  target_include_directories(fuzz_relay_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_relay_${name} PRIVATE OpenSSL::Crypto)
endforeach()
