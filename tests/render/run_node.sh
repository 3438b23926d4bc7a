#!/usr/bin/env bash
# Runs a node script of the render tests; skipped (77) where there is no node.
# usage: run_node.sh SCRIPT ARG...
command -v node >/dev/null || { echo "skipped: no node on PATH (bash scripts/setup.sh web)"; exit 77; }
exec node "$@"
