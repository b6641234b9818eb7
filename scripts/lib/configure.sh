# Shared by the test scripts: how they configure a preset's build folder.
# configure_preset PRESET: configures build/PRESET with every warning an error under CI
# (CI=true) and a warning elsewhere. Both values are passed on every configure, so that a
# folder keeps the value of the last script that configured it (CMake keeps it in the
# folder's cache for the builds that follow), never one that an earlier CI run left there.
configure_preset() {
  local as_errors=OFF
  [ "${CI:-}" = true ] && as_errors=ON
  cmake --preset "$1" -DCMAKE_COMPILE_WARNING_AS_ERROR="$as_errors" >/dev/null
}
