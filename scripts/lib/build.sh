# Shared by the test scripts: the options of every configure they run. Under CI (CI=true) the
# warnings of flogscan's own code are errors.
if [ "${CI:-}" = true ]; then
  configure_options=(-DFLOGSCAN_WERROR=ON)
else
  configure_options=(-DFLOGSCAN_WERROR=OFF)
fi
