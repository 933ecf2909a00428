#!/usr/bin/env bash
# Installs the Video Background Remover & Changer page into the target folder, with the
# segmentation model it needs, so the first launch works offline.
# Usage: install.sh <target folder> <resource folder>
set -euo pipefail
# shellcheck source=SCRIPTDIR/../lib/install-common.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/../lib/install-common.sh"

readonly model_name="u2net"

begin_install "$@"
make_venv

# rembg keeps its models under U2NET_HOME; the launch points it at the same folder.
export U2NET_HOME="$target/models"
"$py" -c 'import sys
from rembg import new_session
new_session(sys.argv[1])' "$model_name"

cp -- "$resources/gradio_app.py" "$target/gradio_app.py"
finish_install "Video Background Remover & Changer" vbremover "$model_name"
