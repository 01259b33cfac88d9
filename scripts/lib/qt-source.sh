# Shared by scripts/windows-sdk and scripts/windows-check: Debian's own
# qt6-base source of the installed version, and the options Qt is configured
# with for Windows. Source it with `name`, `work` and `version` set.

# The source, from the archive the machine already installs from, through a
# private apt configuration (the system's own sources and lists are left
# alone), checked against the archive's checksums, unpacked to $work/src/qtbase.
# A source already unpacked for this version is used as it is.
fetch_qt_source() {
  src_dir=$work/src
  if [ "$(cat "$src_dir/qtbase/.roz-version" 2>/dev/null)" != "$version" ]; then
    apt_dir=$work/apt
    rm -rf "$apt_dir"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.d"
    # Every archive line that serves the installed qt6-base-dev, e.g.
    # "500 http://deb.debian.org/debian bookworm/main amd64 Packages".
    archives=$(apt-cache policy qt6-base-dev | awk '
      /\*\*\*/ { mine = 1; next }
      mine && /^ +[0-9]+ [a-z]+:\/\// { print $2, $3; next }
      mine && /^ +[0-9]+ \// { next }
      mine { exit }')
    [ -n "$archives" ] || {
      echo "$name: no archive serves qt6-base-dev $version; is the apt list current (apt-get update)?" >&2
      exit 1; }
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    while read -r uri suite_component; do
      suite=${suite_component%%/*}
      component=${suite_component#*/}
      if [ -f "$keyring" ]; then
        echo "deb-src [signed-by=$keyring] $uri $suite $component"
      else
        echo "deb-src $uri $suite $component"
      fi
    done <<<"$archives" | sort -u >"$apt_dir/sources.list"
    apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.d"
              -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
              -o "APT::Sandbox::User=$(id -un)")
    echo "$name: fetching qt6-base $version source from: $(cut -d' ' -f2- "$apt_dir/sources.list" | sed 's/^\[[^]]*\] //' | tr '\n' ';')"
    apt-get -q "${apt_opts[@]}" update >/dev/null

    rm -rf "$src_dir"
    mkdir -p "$src_dir"
    cd "$src_dir"
    # The archive's SHA-256 of each file (from its signed index), checked here
    # explicitly; apt checks them on download as well, dpkg-source the .dsc's own.
    apt-get -q "${apt_opts[@]}" source --print-uris "qt6-base=$version" |
      awk -F"'" '/^'"'"'/ { split($3, f, " "); sub(/^SHA256:/, "", f[3]); print f[3] "  " f[1] }' >checksums
    grep -q . checksums || { echo "$name: the archive names no files for qt6-base $version" >&2; exit 1; }
    grep -qv '^[0-9a-f]\{64\}  ' checksums && {
      echo "$name: the archive gives no SHA-256 for every file:" >&2; cat checksums >&2; exit 1; }
    apt-get -q "${apt_opts[@]}" source --download-only "qt6-base=$version" >/dev/null
    sha256sum --quiet -c checksums
    dsc=$(ls ./*.dsc)
    # Without the Debian keyring installed it only warns that the maintainer's
    # signature cannot be checked; the checksums above and its own are.
    dpkg-source -x "$dsc" qtbase >"$work/unpack.log" 2>&1 || {
      echo "$name: unpacking failed; see $work/unpack.log" >&2; exit 1; }
    echo "$name: source checked against the archive's checksums and unpacked"
    echo "$version" >"$src_dir/qtbase/.roz-version"
  else
    echo "$name: resuming with the source already checked and unpacked in $src_dir"
  fi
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
