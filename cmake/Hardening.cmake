# The hardening a Debian package's binaries carry (what dpkg-buildflags gives with
# hardening=+all), on every program, module and test: stack protector, fortified glibc calls
# where the build optimises, read-only relocations bound at start (relro, bindnow). Builds
# with sanitizers leave fortify out: their run-time library intercepts the same calls.

add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  # -O0 has nothing to fortify, and glibc warns about it: Debug builds go without.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
