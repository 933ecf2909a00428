#!/usr/bin/env bash
# Starts the ComfyUI model service on the loopback interface, port 8188, for the front end.
# Usage: launch_model.sh <target folder>
set -euo pipefail

target="${1:?target folder missing}"
cd -- "$target"
exec "$target/venv/bin/python" "$target/ComfyUI/main.py" --listen 127.0.0.1 --port 8188
