#!/usr/bin/env bash
# Installs the Video Background Remover & Changer page into the target folder, with the
# segmentation model it needs, so the first launch works offline.
# Usage: install.sh <target folder> <resource folder>
# corvilan.txt is written last: it exists only when every step succeeded.
set -euo pipefail

readonly model_name="u2net"

target="${1:?target folder missing}"
resources="${2:?resource folder missing}"
marker="$target/corvilan.txt"
py="$target/venv/bin/python"

mkdir -p -- "$target"
# A marker left by an earlier run must not vouch for this one.
rm -f -- "$marker"

python3 -m venv -- "$target/venv"
"$py" -m pip install --upgrade pip==24.2
"$py" -m pip install -r "$resources/requirements.txt"

# rembg keeps its models under U2NET_HOME; the launch points it at the same folder.
export U2NET_HOME="$target/models"
"$py" -c 'import sys
from rembg import new_session
new_session(sys.argv[1])' "$model_name"

cp -- "$resources/gradio_app.py" "$target/gradio_app.py"

printf 'vbremover %s\n' "$model_name" >"$marker"
echo "Video Background Remover & Changer is installed in $target"
