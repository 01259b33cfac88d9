# Shared by scripts/windows-sdk and scripts/windows-check: Debian's own
# qt6-base source of the installed version, and the options Qt is configured
# with for Windows. Source it with `name`, `work` and `version` set.

# The source, from the archive the machine already installs from, checked
# against the archive's checksums, unpacked to $work/src/qtbase
# (scripts/lib/debian-source.sh). A source already unpacked for this version
# is used as it is.
. "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"
fetch_qt_source() {
  src_dir=$work/src
  fetch_debian_source "$name" qt6-base-dev "$src_dir/qtbase" || exit 1
}

# Only what the client and its tests use. Bundled copies of zlib, PCRE2,
# libpng, FreeType and HarfBuzz; no OpenGL, D-Bus, SQL or TLS.
qt_mingw_options=(
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_pkg_config=OFF -DFEATURE_androiddeployqt=OFF
  -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF
  -DFEATURE_openssl=OFF -DFEATURE_schannel=OFF -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF
  -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_jpeg=OFF -DFEATURE_etw=OFF
  -DFEATURE_direct2d=OFF -DFEATURE_sspi=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF
)
