# Shell functions for the scripts that run the module on a real MDL SDK (sourced by
# scripts/test-real-mdl.sh and scripts/bench.sh): finding the SDK's releases, unpacking
# their libraries into a build folder and assembling a host folder beside them.
#
# MATIMPORT_MDL_SDK_DIR names the SDK: a folder with include/ and lib/ (or lib.tar.xz), or a
# folder of such folders, one per release; by default ../shared/vendor/mdl-sdk beside the
# clone, which holds 2020.0.2/ and 2025/.

# The release a folder's headers describe, as the module's builds name it: 2020.0.2 or 2025
# ("unsupported:VERSION" for another).
mdl_release_of() {
  local version
  version="$(sed -n 's/^#define MI_NEURAYLIB_PRODUCT_VERSION_STRING *"\(.*\)"/\1/p' \
    "$1/include/mi/neuraylib/version.h" 2>/dev/null)"
  case "$version" in
    2020.0.2) echo 2020.0.2 ;;
    2025.*) echo 2025 ;;
    *) echo "unsupported:${version:-unknown}" ;;
  esac
}

mdl_is_sdk() { [ -f "$1/include/mi/neuraylib/version.h" ] && { [ -d "$1/lib" ] || [ -f "$1/lib.tar.xz" ]; }; }

# Fills the associative array mdl_sdk_folder (release -> folder) from the SDK folder $1.
# Fails, saying why, for a release the module is not built for.
mdl_find_releases() {
  local sdk_dir="$1" candidate release
  local folders=()
  if [ -d "$sdk_dir" ] && mdl_is_sdk "$sdk_dir"; then
    folders=("$sdk_dir")
  elif [ -d "$sdk_dir" ]; then
    for candidate in "$sdk_dir"/*/; do
      candidate="${candidate%/}"
      if mdl_is_sdk "$candidate"; then folders+=("$candidate"); fi
    done
  fi
  for candidate in ${folders[@]+"${folders[@]}"}; do
    release="$(mdl_release_of "$candidate")"
    if [ "${release#unsupported:}" != "$release" ]; then
      echo "$candidate holds MDL SDK release ${release#unsupported:}; the module builds for 2020.0.2 and 2025" >&2
      return 1
    fi
    mdl_sdk_folder[$release]="$candidate"
  done
}

# The SDK's lib/ folder: its own, or lib.tar.xz unpacked into BUILD/real-mdl/RELEASE/sdk.
mdl_libraries_of() {
  local folder="$1" build="$2" release="$3"
  if [ -d "$folder/lib" ]; then
    echo "$folder/lib"
    return
  fi
  local unpacked="$build/real-mdl/$release/sdk"
  if [ ! -d "$unpacked/lib" ] || [ "$folder/lib.tar.xz" -nt "$unpacked/lib" ]; then
    rm -rf "$unpacked"
    mkdir -p "$unpacked"
    tar -xJf "$folder/lib.tar.xz" -C "$unpacked"
  fi
  echo "$unpacked/lib"
}

# mdl_host_folder BUILD HOST PROGRAM... -- LIBRARY...: a host folder made anew with the
# build's programs named and its shared libraries but for our SDK stand-in's, and the
# libraries given (an SDK's lib/ files, or its one library) linked in.
mdl_host_folder() {
  local build="$1" host="$2" file name
  shift 2
  rm -rf "$host"
  mkdir -p "$host"
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    cp "$build/bin/$1" "$host/"
    shift
  done
  [ $# -gt 0 ] && shift
  for file in "$build"/bin/lib*.so*; do
    name="$(basename "$file")"
    case "$name" in libmdl_sdk.so* | *nv_freeimage.so*) continue ;; esac
    cp -P "$file" "$host/"
  done
  for file in "$@"; do ln -s "$(realpath "$file")" "$host/$(basename "$file")"; done
}
