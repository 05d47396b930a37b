# Test helpers shared by every tests/<module> folder.
#
#   pellix_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [DATABASE] [CLUSTER] [FTP]
#                   [NOT_ON_WINDOWS <reason>])
#
# NOT_ON_WINDOWS: the test is neither built nor run in the Windows build (the
# suite under Wine); the reason says why, where the test is declared.
# DATABASE: the test runs against the private MariaDB that the `testdb` fixture
# starts (scripts/dbserver) and gets ODBCINI / PELLIX_CONFIG pointing at it.
# Database tests share one server and one pair of databases, so they hold the
# `testdb` resource lock and run one after the other.
# CLUSTER: the test runs against the three-node cluster that the `testcluster`
# fixture starts (scripts/cluster); ODBCINI points at the cluster's proxy,
# PELLIX_TESTDB_DIR (TestDb's checks) at node 1, PELLIX_CLUSTER_DIR at the
# cluster. Cluster tests hold the `testcluster` lock.
set(PELLIX_TESTDB_DIR ${CMAKE_BINARY_DIR}/testdb CACHE INTERNAL "")
set(PELLIX_TESTCLUSTER_DIR ${CMAKE_BINARY_DIR}/testcluster CACHE INTERNAL "")

function(pellix_add_test name)
  cmake_parse_arguments(T "DATABASE;CLUSTER;FTP" "TIMEOUT;NOT_ON_WINDOWS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(WIN32 AND T_NOT_ON_WINDOWS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} pellix_testsupport GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set(env
      "QT_QPA_PLATFORM=offscreen"
      "PELLIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      "PELLIX_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp")
  if(T_DATABASE)
    list(APPEND env
         "ODBCINI=${PELLIX_TESTDB_DIR}/odbc.ini"
         "PELLIX_CONFIG=${PELLIX_TESTDB_DIR}/pellix.ini"
         "PELLIX_TESTDB_DIR=${PELLIX_TESTDB_DIR}")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED testdb RESOURCE_LOCK testdb)
  endif()
  if(T_CLUSTER)
    list(APPEND env
         "ODBCINI=${PELLIX_TESTCLUSTER_DIR}/odbc.ini"
         "PELLIX_CONFIG=${PELLIX_TESTCLUSTER_DIR}/pellix.ini"
         "PELLIX_TESTDB_DIR=${PELLIX_TESTCLUSTER_DIR}/node1"
         "PELLIX_CLUSTER_DIR=${PELLIX_TESTCLUSTER_DIR}")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED testcluster
                                            RESOURCE_LOCK testcluster)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
endfunction()
