#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts the program: the main window
# when a display is there, otherwise the command-line tool on the bundled sample document.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh --runtime-only

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

bin=build/release/bin
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -x "$bin/titlepage" ]]; then
  exec "$bin/titlepage"
fi
echo "Нет дисплея: показываю свойства образца examples/diploma.docx через titlepage-cli."
exec "$bin/titlepage-cli" show examples/diploma.docx
