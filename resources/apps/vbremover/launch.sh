#!/usr/bin/env bash
# Starts the Video Background Remover & Changer page on the loopback interface, port 7860.
# Usage: launch.sh <target folder>
set -euo pipefail

target="${1:?target folder missing}"
cd -- "$target"
export U2NET_HOME="$target/models"
exec "$target/venv/bin/python" "$target/gradio_app.py" --host 127.0.0.1 --port 7860
