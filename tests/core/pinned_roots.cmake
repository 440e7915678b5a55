# The app's own pinned-roots check: chains of certificates made at test time, and the backend
# client against a real HTTPS server.
velmor_add_test(test_pinned_roots QT SOURCES test_pinned_roots.cpp LIBS velmor_core velmor_test_backend_support TIMEOUT 60)
