# Sourced by CI for its test build: CXXFLAGS and LDFLAGS are Debian's hardening flags, as
# the package's build gets them. The tests need no debug information, so none is compiled
# (the package's own build keeps it for its -dbgsym package).
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
CXXFLAGS="$(echo "$CXXFLAGS $CPPFLAGS" | sed 's/\(^\| \)-g\( \|$\)/ /')"
# The build type adds nothing of its own: the optimisation level is Debian's.
DEB_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG"
