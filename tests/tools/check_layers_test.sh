#!/usr/bin/env bash
# tools/check-layers on small trees of its own: each case writes one source file into a tree
# with sub-layer ranks and says whether the check must pass or fail.
set -uo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/tools/check-layers"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

write_ranks() {
  mkdir -p "$1/tools"
  cat > "$1/tools/layer-ranks" <<'RANKS'
maths
display/device
display/startup
= media
engine/core
engine/world
engine/physics
engine/objects
RANKS
  : > "$1/tools/layer-exceptions"
}

failures=0
# name | file | the line it holds | pass or fail
cases=(
  "sub-layer includes a lower sub-layer|engine/world/node.cpp|#include \"engine/core/mode.h\"|pass"
  "sub-layer includes a higher sub-layer|engine/world/node.cpp|#include \"engine/physics/body.h\"|fail"
  "sub-layer includes its own folder|engine/world/node.cpp|#include \"engine/world/other.h\"|pass"
  "nested folder belongs to its sub-layer|engine/physics/world/step.cpp|#include \"engine/objects/object.h\"|fail"
  "nested folder includes lower|engine/physics/world/step.cpp|#include \"engine/world/node.h\"|pass"
  "layer includes a higher layer's sub-layer|maths/vector.cpp|#include \"engine/core/mode.h\"|fail"
  "a layer beside another includes its lowest sub-layer|media/sound.cpp|#include \"display/device/device.h\"|fail"
  "a layer beside another includes its top sub-layer|media/sound.cpp|#include \"display/startup/start.h\"|fail"
  "a sub-layer includes the layer beside its layer|display/startup/start.cpp|#include \"media/sound.h\"|fail"
  "a higher layer includes any sub-layer of a lower one|engine/core/mode.cpp|#include \"display/startup/start.h\"|pass"
  "a lower sub-layer includes a higher layer|display/device/device.cpp|#include \"engine/core/mode.h\"|fail"
  "system header ignored|engine/core/mode.cpp|#include <windows.h>|pass"
  "unlisted folder ignored|engine/core/mode.cpp|#include \"tests/support/x.h\"|pass"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name file text expect <<< "$entry"
  tree="$work/case"
  rm -rf "$tree"
  write_ranks "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$text" > "$tree/$file"
  if "$check" --root "$tree" > "$work/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$expect" ]; then
    echo "FAILED: $name: expected $expect, got $got"; cat "$work/out"; failures=$((failures + 1))
  elif [ "$got" = fail ] && ! grep -q "^$file:1: includes" "$work/out"; then
    echo "FAILED: $name: the failure does not name $file and its line"; cat "$work/out"; failures=$((failures + 1))
  fi
done

# An exception lets its include through; once the include is gone the exception fails.
tree="$work/exception"
write_ranks "$tree"
mkdir -p "$tree/engine/world"
printf '#include "engine/physics/body.h"\n' > "$tree/engine/world/node.cpp"
echo "engine/world/node.cpp engine/physics/body.h  # the reason" > "$tree/tools/layer-exceptions"
"$check" --root "$tree" > "$work/out" 2>&1 || { echo "FAILED: a listed exception is refused"; cat "$work/out"; failures=$((failures + 1)); }
printf '\n' > "$tree/engine/world/node.cpp"
if "$check" --root "$tree" > "$work/out" 2>&1 || ! grep -q "no longer matches" "$work/out"; then
  echo "FAILED: a stale exception passes"; cat "$work/out"; failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "check-layers: all cases passed"
exit "$failures"
