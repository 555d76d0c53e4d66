# Runs the application's interface walk once, headless, and checks how it ended:
#   cmake -DAPPLICATION=<VintraOffline> -DBUILD_DIR=<build tree> -P RunWalk.cmake
# The exit status, the one result line and what the run leaves in its temporary folder all count, which a
# plain pass expression on the output would not see.
foreach(required APPLICATION BUILD_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "RunWalk.cmake needs -D${required}=...")
  endif()
endforeach()

set(snapshots "${BUILD_DIR}/ui-smoke")
set(log "${BUILD_DIR}/ui-smoke.log")
set(errors "${BUILD_DIR}/ui-smoke.stderr.log")
# A home of its own: no preferences, caches or runtime files of the person running the tests.
set(home "${BUILD_DIR}/ui-smoke-home")
file(REMOVE_RECURSE "${snapshots}" "${home}")
file(REMOVE "${log}" "${errors}")
foreach(dir "${home}" "${home}/config" "${home}/data" "${home}/cache" "${home}/state" "${home}/runtime" "${home}/tmp")
  file(MAKE_DIRECTORY "${dir}")
endforeach()
file(CHMOD "${home}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env --unset=LC_ALL --unset=LANGUAGE --unset=DISPLAY --unset=WAYLAND_DISPLAY
    "QT_QPA_PLATFORM=offscreen:configfile=${BUILD_DIR}/ui-smoke-screen.json"
    "LANG=C.UTF-8"
    "HOME=${home}"
    "XDG_CONFIG_HOME=${home}/config"
    "XDG_DATA_HOME=${home}/data"
    "XDG_CACHE_HOME=${home}/cache"
    "XDG_STATE_HOME=${home}/state"
    "XDG_RUNTIME_DIR=${home}/runtime"
    "TMPDIR=${home}/tmp"
    "${APPLICATION}" --ui-smoke-test --snapshot-directory "${snapshots}"
  OUTPUT_FILE "${log}"
  ERROR_FILE "${errors}"
  RESULT_VARIABLE status
  TIMEOUT 235)

set(faults "")
if(NOT status STREQUAL "0")
  list(APPEND faults "the walk ended with status ${status}")
endif()
file(STRINGS "${log}" result_lines REGEX "^UI_SMOKE_")
list(LENGTH result_lines result_count)
if(NOT result_count EQUAL 1)
  list(APPEND faults "${result_count} lines begin with UI_SMOKE_, not one: ${result_lines}")
elseif(NOT result_lines MATCHES "^UI_SMOKE_OK screenshots=45 records=[0-9]+$")
  list(APPEND faults "the result line reads: ${result_lines}")
endif()
file(STRINGS "${log}" preview_failures REGEX "UI_PLAYBACK_PREVIEW_FAILED")
if(preview_failures)
  list(APPEND faults "the playback preview failed: ${preview_failures}")
endif()
file(GLOB left_behind LIST_DIRECTORIES true "${home}/tmp/VintraOffline-Preview-*")
if(left_behind)
  list(APPEND faults "preview data left behind: ${left_behind}")
endif()

if(faults)
  file(READ "${errors}" error_output LIMIT 20000)
  file(READ "${log}" console_output LIMIT 20000)
  list(JOIN faults "\n  " listed)
  message(FATAL_ERROR "ui-smoke walk failed:\n  ${listed}\n--- stdout (${log}):\n${console_output}\n--- stderr (${errors}):\n${error_output}")
endif()
message(STATUS "ui-smoke walk: ${result_lines}; snapshots in ${snapshots}")
