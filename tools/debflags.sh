# Sourced: sets CXXFLAGS and LDFLAGS to Debian's hardening flags, as a package build gets
# them. The package is stripped, so no debug information is compiled.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
CXXFLAGS="$(echo "$CXXFLAGS $CPPFLAGS" | sed 's/\(^\| \)-g\( \|$\)/ /')"
# The build type adds nothing of its own: the optimisation level is Debian's.
DEB_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG"
