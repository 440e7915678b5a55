# Secure store and backend client.
velmor_add_test(test_secure_store QT SOURCES test_secure_store.cpp LIBS velmor_core velmor_test_doubles velmor_keychain velmor_test_backend_support TIMEOUT 30)

# The real keyring: three processes, one phase each, under a private D-Bus session.
add_executable(test_secure_store_keyring test_secure_store_keyring.cpp)
target_link_libraries(test_secure_store_keyring PRIVATE velmor_core velmor_keychain velmor_test_backend_support velmor_qt_test_main GTest::gtest velmor_warnings)
add_test(NAME secure_store_keyring
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/with_keyring.sh $<TARGET_FILE:test_secure_store_keyring>)
set_tests_properties(secure_store_keyring PROPERTIES TIMEOUT 60 LABELS keyring)

velmor_add_test(test_api QT SOURCES test_api.cpp LIBS velmor_core velmor_test_backend_support TIMEOUT 30)
