# Shared helpers for the project's targets.

set(VARNULO_PCH_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QDateTime>
  <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QJsonValue> <QtCore/QUuid>
  <QtCore/QPointer> <QtCore/QList> <QtCore/QHash> <QtCore/QMap>
  <qcoro/qcorotask.h> <memory> <optional> <functional> <vector> <string> <stop_token>)

# Every test suite's: TestSupport.h brings GoogleTest the printers of Qt's types, so each suite
# prints them the same way.
set(VARNULO_TEST_PCH_HEADERS ${VARNULO_PCH_HEADERS} <gtest/gtest.h> ${PROJECT_SOURCE_DIR}/tests/TestSupport.h)

# varnulo_add_library(<name> [DEPENDS <targets>...] [PRIVATE_DEPENDS <targets>...])
# Builds every .cpp of the calling folder into a static library. DEPENDS are what its headers
# need and pass on to every user; PRIVATE_DEPENDS only its sources need (libplist, xcb, X11).
function(varnulo_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Qt6::Core QCoro6::Core ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  target_precompile_headers(${name} PRIVATE ${VARNULO_PCH_HEADERS})
endfunction()

# varnulo_add_test(<name> SOURCES <files>... DEPENDS <targets>... [ENVIRONMENT <k=v>...]
#                  [RESOURCE_LOCK <name>] [TIMEOUT <seconds>])
# TIMEOUT (default 120) is for suites whose work is long by nature (documents of the 16 MiB
# limit), so that a loaded machine does not decide their verdict.
# Suites that switch or count the shared display's desktops take RESOURCE_LOCK desktops,
# so ctest never runs two of them at once.
function(varnulo_add_test name)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK;TIMEOUT" "SOURCES;DEPENDS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(lock_property)
  if(ARG_RESOURCE_LOCK)
    set(lock_property RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE varnulo_testsupport ${ARG_DEPENDS} GTest::gtest GTest::gmock)
  target_precompile_headers(${name} PRIVATE ${VARNULO_TEST_PCH_HEADERS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}" TIMEOUT ${ARG_TIMEOUT} ${lock_property})
endfunction()
