#!/usr/bin/env bash
# One sheet of the rendered previews of every bundled sample (by default docs/previews.png):
# renders the glTF assets `make demo` exported (BUILD/samples/preview/*/) again with
# tools/web/render.mjs, in small tiles. Needs make demo first.
# usage: scripts/previews_sheet.sh [BUILD_DIR] [OUT.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$(realpath -m "${2:-$root/docs/previews.png}")
shopt -s nullglob
assets=("$build"/samples/preview/*/*.gltf)
[ ${#assets[@]} -gt 0 ] || { echo "previews_sheet: no assets in $build/samples/preview/*/; run make demo first" >&2; exit 2; }
chromium=${MATIMPORT_CHROMIUM:-$(command -v chromium || true)}
[ -n "$chromium" ] || { echo "previews_sheet: no Chromium (bash scripts/setup.sh web)" >&2; exit 2; }

# Each asset with the caption and failure matimport preview gave it, from its folder's
# material.json: a material that failed shows as failed here too, not as its placeholder.
mapfile -d '' args < <(python3 - "$build"/samples/preview/*/ <<'PY'
import json, os, sys
for folder in sys.argv[1:]:
    with open(os.path.join(folder, 'material.json'), encoding='utf-8') as f:
        document = json.load(f)
    for m in document['materials']:
        if not m.get('gltf'):
            continue
        out = ['--caption', m['name'] or '(no name)']
        if m['status'] < 0:
            codes = [f['code'] for f in m['report'] if f['severity'] == 'error'][:1]
            out += ['--failed', ', '.join(['status ' + m['status_hex']] + codes)]
        out += ['--asset', os.path.join(folder, m['gltf'])]
        sys.stdout.write(''.join(a + '\0' for a in out))
PY
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node "$root/tools/web/render.mjs" --chromium "$chromium" --out "$work" --size 256 --tile 160 --columns 7 \
  --no-viewer "${args[@]}" > /dev/null
cp "$work/previews.png" "$out"
echo "previews_sheet: wrote $out"
