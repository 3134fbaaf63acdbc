# The HTTP back-end tests run their own TLS server (renegotiation, CBC suites) on OpenSSL.
if(TARGET test_security_http)
  find_package(OpenSSL 3 REQUIRED)
  target_link_libraries(test_security_http PRIVATE OpenSSL::SSL OpenSSL::Crypto)
endif()
