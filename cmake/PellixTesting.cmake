# Test helpers shared by every tests/<module> folder.
#
#   pellix_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [DATABASE] [SPEC_ONLY] [CLUSTER] [FTP])
#   pellix_add_spec_only_run(<name> [EXCLUDE <gtest filter>])
#
# DATABASE: the test runs against the private MariaDB that the `testdb` fixture
# starts (scripts/dbserver) and gets ODBCINI / PELLIX_CONFIG pointing at it.
# Database tests share one server and one pair of databases, so they hold the
# `testdb` resource lock and run one after the other.
# CLUSTER: the test runs against the three-node cluster that the `testcluster`
# fixture starts (scripts/cluster); ODBCINI points at the cluster's proxy,
# PELLIX_TESTDB_DIR (TestDb's checks) at node 1, PELLIX_CLUSTER_DIR at the
# cluster. Cluster tests hold the `testcluster` lock.
# SPEC_ONLY: the same against the second private MariaDB (`testdb_spec`, lock
# `testdb_spec`), whose test-log database has the plant's tables alone, without
# any object of the program (PELLIX_SPEC_ONLY is set). pellix_add_spec_only_run
# runs a DATABASE test's executable once more that way, without the cases of
# the EXCLUDE filter (those about the program's own objects).
set(PELLIX_TESTDB_DIR ${CMAKE_BINARY_DIR}/testdb CACHE INTERNAL "")
set(PELLIX_TESTDB_SPEC_DIR ${CMAKE_BINARY_DIR}/testdb-spec CACHE INTERNAL "")
set(PELLIX_TESTCLUSTER_DIR ${CMAKE_BINARY_DIR}/testcluster CACHE INTERNAL "")

function(pellix_add_test name)
  cmake_parse_arguments(T "DATABASE;SPEC_ONLY;CLUSTER;FTP" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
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
  if(T_SPEC_ONLY)
    list(APPEND env ${PELLIX_SPEC_ONLY_ENV})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED testdb_spec
                                            RESOURCE_LOCK testdb_spec)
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

set(PELLIX_SPEC_ONLY_ENV
    "ODBCINI=${PELLIX_TESTDB_SPEC_DIR}/odbc.ini"
    "PELLIX_CONFIG=${PELLIX_TESTDB_SPEC_DIR}/pellix.ini"
    "PELLIX_TESTDB_DIR=${PELLIX_TESTDB_SPEC_DIR}"
    "PELLIX_SPEC_ONLY=1")

function(pellix_add_spec_only_run name)
  cmake_parse_arguments(S "" "EXCLUDE" "" ${ARGN})
  set(args)
  if(S_EXCLUDE)
    set(args "--gtest_filter=-${S_EXCLUDE}")
  endif()
  add_test(NAME ${name}_spec_only COMMAND ${name} ${args})
  get_test_property(${name} LABELS labels)
  get_test_property(${name} TIMEOUT timeout)
  if(NOT labels)
    set(labels "")
  endif()
  set(env
      "QT_QPA_PLATFORM=offscreen"
      "PELLIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      "PELLIX_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/${name}_spec_only.tmp"
      ${PELLIX_SPEC_ONLY_ENV})
  set_tests_properties(${name}_spec_only PROPERTIES ENVIRONMENT "${env}"
                       LABELS "${labels};spec_only" TIMEOUT ${timeout}
                       FIXTURES_REQUIRED testdb_spec RESOURCE_LOCK testdb_spec)
endfunction()
