// The program's version as a text of its own, "flogscan X.Y.Z+COMMIT": the version of project()
// in CMakeLists.txt and, as semantic versioning's build metadata, the first 12 hexadecimal
// digits of the commit it was built from (only "flogscan X.Y.Z" where the build knows no
// commit). Nothing prints it: the program's one argument is always a file name, and the Linux
// program has no version resource, so this is where a user (or `strings`) finds which version
// and commit a program is. Marked used, so that no optimisation drops it.
namespace {
[[gnu::used]] constexpr char version_text[] = "flogscan " FLOGSCAN_VERSION;
}  // namespace
