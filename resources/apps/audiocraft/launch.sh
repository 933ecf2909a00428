#!/usr/bin/env bash
# Starts the MusicGen web demo on the loopback interface, port 7860.
# Usage: launch.sh <target folder>
set -euo pipefail

target="${1:?target folder missing}"
cd -- "$target"
exec "$target/venv/bin/python" "$target/audiocraft/demos/musicgen_app.py" \
  --listen 127.0.0.1 --server_port 7860
