#!/usr/bin/env bash
# The folders of app/src in layers, the lowest first. A file includes headers of its own folder
# and of folders in lower layers only; the folders of one layer include none of each other's, so
# no cycle of folders can form. An include against that fails the check, named by its file and
# line; so does a folder that no layer names.
#   scripts/check_layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
script_name="layers"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh

LAYERS=(
  "base"                                              # text, numbers, environment, threads
  "io"                                                # the system's files and errors
  "failure"                                           # fatal failures and their report
  "logging"                                           # the diagnostic log
  "runtime"                                           # the asynchronous runtime and its strands
  "history tracing http"                              # the histories, spans, the HTTP client
  "export"                                            # what the exporters share
  "export/console export/otlp export/span_processors" # the exporters and processors
  "sessions"                                          # the pass over the history
  "."                                                 # the composition root: main, cli, trace
)

layer_of() {  # folder; prints its layer's index, nothing where no layer names it
  local i folder
  for i in "${!LAYERS[@]}"; do
    for folder in ${LAYERS[$i]}; do
      [ "$folder" = "$1" ] && { echo "$i"; return; }
    done
  done
}

failures=0
while IFS= read -r file; do
  folder=$(dirname "${file#app/src/}")
  own=$(layer_of "$folder")
  if [ -z "$own" ]; then
    echo "$file: its folder $folder is in no layer (scripts/check_layers.sh)" >&2
    failures=$((failures + 1))
    continue
  fi
  while IFS=: read -r line included; do
    target=$(dirname "$included")
    [ "$target" = "$folder" ] && continue
    layer=$(layer_of "$target")
    if [ -z "$layer" ]; then
      echo "$file:$line: includes \"$included\", of a folder that is in no layer" >&2
      failures=$((failures + 1))
    elif [ "$layer" -ge "$own" ]; then
      echo "$file:$line: includes \"$included\": $target is not below $folder" >&2
      failures=$((failures + 1))
    fi
  done < <(grep -n '^#include "' "$file" | sed 's/^\([0-9]*\):#include "\([^"]*\)".*/\1:\2/')
done < <(find app/src -name '*.cpp' -o -name '*.hpp' | sort)
[ "$failures" -eq 0 ] || fail "$failures includes go against the layers"
echo "layers: every include of app/src goes to its own folder or a lower layer"
