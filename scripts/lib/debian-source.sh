# Fetches the Debian source package that an installed binary package was built
# from, of exactly the installed version, from the archive the machine already
# installs from. A private apt configuration is used (the system's own sources
# and lists are left alone); every file is checked against the archive's
# SHA-256 from its signed index before it is unpacked.
#
#   fetch_debian_source NAME BINARY DEST
#     NAME    prefix of the messages (the calling script's name)
#     BINARY  an installed binary package, e.g. qt6-base-dev
#     DEST    folder the source is unpacked to; one already unpacked for the
#             same source version (DEST/.roz-version) is used as it is
#   $work     scratch folder for apt's lists and the downloaded files
fetch_debian_source() {
  local name=$1 binary=$2 dest=$3
  local source version
  version=$(dpkg-query -W -f='${Version}' "$binary" 2>/dev/null) || {
    echo "$name: $binary is not installed (scripts/install-deps)" >&2; return 1; }
  source=$(dpkg-query -W -f='${source:Package}' "$binary")
  # A binary rebuilt without a new source (binNMU) names its source version.
  local source_version
  source_version=$(dpkg-query -W -f='${source:Version}' "$binary")
  # (A stamp of the version alone is an earlier script's, of the same source.)
  local stamp
  stamp=$(cat "$dest/.roz-version" 2>/dev/null || true)
  if [ "$stamp" = "$source $source_version" ] || [ "$stamp" = "$source_version" ]; then
    echo "$name: resuming with the $source source already checked and unpacked in $dest"
    return 0
  fi
  local apt_dir=$work/apt-$source
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.d"
  # Every archive line that serves the installed binary, e.g.
  # "500 http://deb.debian.org/debian bookworm/main amd64 Packages".
  local archives
  archives=$(apt-cache policy "$binary" | awk '
    /\*\*\*/ { mine = 1; next }
    mine && /^ +[0-9]+ [a-z]+:\/\// { print $2, $3; next }
    mine && /^ +[0-9]+ \// { next }
    mine { exit }')
  [ -n "$archives" ] || {
    echo "$name: no archive serves $binary $version; is the apt list current (apt-get update)?" >&2
    return 1; }
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg uri suite_component suite component
  while read -r uri suite_component; do
    suite=${suite_component%%/*}
    component=${suite_component#*/}
    if [ -f "$keyring" ]; then
      echo "deb-src [signed-by=$keyring] $uri $suite $component"
    else
      echo "deb-src $uri $suite $component"
    fi
  done <<<"$archives" | sort -u >"$apt_dir/sources.list"
  local apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.d"
                  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
                  -o "APT::Sandbox::User=$(id -un)")
  echo "$name: fetching $source $source_version source from: $(cut -d' ' -f2- "$apt_dir/sources.list" | sed 's/^\[[^]]*\] //' | tr '\n' ';')"
  apt-get -q "${apt_opts[@]}" update >/dev/null

  local fetch=$work/fetch-$source
  rm -rf "$fetch" "$dest"
  mkdir -p "$fetch" "$(dirname "$dest")"
  # The archive's SHA-256 of each file (from its signed index), checked here
  # explicitly; apt checks them on download as well, dpkg-source the .dsc's own.
  (cd "$fetch" &&
    apt-get -q "${apt_opts[@]}" source --print-uris "$source=$source_version" |
      awk -F"'" '/^'"'"'/ { split($3, f, " "); sub(/^SHA256:/, "", f[3]); print f[3] "  " f[1] }' >checksums)
  grep -q . "$fetch/checksums" || { echo "$name: the archive names no files for $source $source_version" >&2; return 1; }
  if grep -qv '^[0-9a-f]\{64\}  ' "$fetch/checksums"; then
    echo "$name: the archive gives no SHA-256 for every file:" >&2; cat "$fetch/checksums" >&2; return 1
  fi
  (cd "$fetch" && apt-get -q "${apt_opts[@]}" source --download-only "$source=$source_version" >/dev/null &&
    sha256sum --quiet -c checksums) || { echo "$name: fetching or checking $source failed" >&2; return 1; }
  # Without the Debian keyring installed it only warns that the maintainer's
  # signature cannot be checked; the checksums above and its own are.
  (cd "$fetch" && dpkg-source -x ./*.dsc "$dest") >"$work/unpack-$source.log" 2>&1 || {
    echo "$name: unpacking $source failed; see $work/unpack-$source.log" >&2; return 1; }
  echo "$name: $source source checked against the archive's checksums and unpacked"
  echo "$source $source_version" >"$dest/.roz-version"
}
