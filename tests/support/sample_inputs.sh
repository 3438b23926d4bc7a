# Sourced by the test scripts that run matimport over every bundled sample.
# pack_sample_inputs BIN_DIR SOURCE_DIR INPUT_DIR [MANIFEST...]: packs the bundled AxF
# manifests, and any further ones given, with axfpack into INPUT_DIR, and sets `inputs` to
# the packed files followed by the bundled MDL modules. Returns 1 when axfpack fails.
pack_sample_inputs() {
  local bin=$1 source=$2 dir=$3 manifest packed
  shift 3
  inputs=()
  for manifest in "$source"/samples/axf/*.json "$@"; do
    packed="$dir/$(basename "$manifest" .json).axf"
    "$bin/axfpack" "$manifest" "$packed" || { echo "axfpack failed on $manifest"; return 1; }
    inputs+=("$packed")
  done
  inputs+=("$source"/samples/mdl/*.mdl)
}

# require_gltf_validator SOURCE_DIR: exits 77 (the test is skipped) where node or the
# validator package of tools/web is missing.
require_gltf_validator() {
  if ! command -v node > /dev/null; then echo "no node: skipped"; exit 77; fi
  if [ ! -f "$1/tools/web/node_modules/gltf-validator/package.json" ]; then
    echo "no gltf-validator in tools/web/node_modules (bash scripts/setup.sh web): skipped"
    exit 77
  fi
}
