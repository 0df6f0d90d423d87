# The release, from its one place each, for the packaging scripts to source
# with source_dir set: version, CMake's project version, which the changelog's
# top entry must have too; release_date, that entry's date (YYYY-MM-DD);
# release_time, the same as a touch -d time for the packages' files.
version=$(sed -n 's/^project(linelist VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
changelog_version=$(sed -n '1s/^linelist (\([^)]*\)).*/\1/p' "$source_dir/packaging/changelog")
if [ -z "$version" ] || [ "$version" != "$changelog_version" ]; then
  echo "CMakeLists.txt says version $version, packaging/changelog $changelog_version" >&2
  exit 1
fi
changelog_date=$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$source_dir/packaging/changelog" | head -n 1)
release_date=$(date -u -d "$changelog_date" +%Y-%m-%d)
release_time="$release_date 00:00:00 UTC"
